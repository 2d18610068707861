// Loading a 64 KiB nanoapp binary (the large test nanoapp, about 3000
// relocations): checking its signature, and mapping and relocating it
// (dlopenbuf, then dlclose), each against a memcpy of the whole signed image
// measured in the same run. After the run each ratio (time per load step
// over time per memcpy) is printed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "chre/loader/nanoapp_loader.h"
#include "chre/loader/nanoapp_signature.h"
#include "pw_log/host_sink.h"
#include "vek_bench/drives.h"

// Measures two load steps and a reference copy on one shared image, which SignedImage reads from
// the fixture directory. Each benchmark fetches the image before starting its clock and then
// passes its start time to Record, which keeps the seconds per iteration by name. After the run
// main divides the two load steps by the "memcpy" entry, so the names must match on both sides.
VEK_BENCH_DRIVES(
    "loading a 64 KiB nanoapp binary: its signature checked, then mapped and relocated (dlopenbuf, "
    "dlclose)",
    "a memcpy of the whole signed image");

namespace {

std::map<std::string, double> gSecondsPerOp;

// The file is read on the first call and kept until the program ends. Callers take the reference
// before starting the clock, so file access stays out of the measured time.
const std::vector<uint8_t>& SignedImage() {
  static const std::vector<uint8_t> image = [] {
    std::ifstream in(std::string(CHRE_LOADER_FIXTURE_DIR) + "/large_nanoapp.so.signed",
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
  }();
  return image;
}

void Record(benchmark::State& state, const char* name,
            std::chrono::steady_clock::time_point start) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (state.iterations() > 0) gSecondsPerOp[name] = elapsed.count() / state.iterations();
  // Counts the whole signed image for each benchmark, also for mapping, which is given the image
  // without its trailer.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SignedImage().size()));
}

void BM_Verify(benchmark::State& state) {
  const auto& image = SignedImage();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    size_t length = 0;
    const bool ok = chre::authenticateNanoappBinary(image.data(), image.size(), &length);
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError("signature refused");
  }
  Record(state, "verify", start);
}
BENCHMARK(BM_Verify);

void BM_MapAndRelocate(benchmark::State& state) {
  // Drops log entries so that writing them does not count as load time. Being static, the sink is
  // set once although the library may call this function repeatedly.
  static const auto quiet = pw::log_host::SetSink([](const pw::log_host::Entry&) {});
  (void)quiet;
  const auto& image = SignedImage();
  // The signature trailer sits at the end of the image; the loader gets just the bytes before it.
  const size_t elfLength = image.size() - chre::kNanoappSignatureTrailerSize;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    void* handle = chre::dlopenbuf(image.data(), elfLength, false);
    if (handle == nullptr) {
      state.SkipWithError("dlopenbuf refused the image");
      // SkipWithError does not leave a range-based loop by itself; the break also keeps the null
      // handle from reaching dlclose.
      break;
    }
    // Unloading inside the loop keeps mappings from piling up and makes its time part of the
    // result.
    chre::dlclose(handle);
  }
  Record(state, "map and relocate", start);
}
BENCHMARK(BM_MapAndRelocate);

void BM_Memcpy(benchmark::State& state) {
  const auto& image = SignedImage();
  std::vector<uint8_t> to(image.size());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::memcpy(to.data(), image.data(), image.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  Record(state, "memcpy", start);
}
BENCHMARK(BM_Memcpy);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("signed image: %zu bytes\n", SignedImage().size());
  if (gSecondsPerOp.count("memcpy") && gSecondsPerOp["memcpy"] > 0) {
    for (const char* op : {"verify", "map and relocate"}) {
      if (gSecondsPerOp.count(op)) {
        std::printf("%s of a 64 KiB nanoapp / memcpy of it: %.1f\n", op,
                    gSecondsPerOp[op] / gSecondsPerOp["memcpy"]);
      }
    }
  }
  return 0;
}
