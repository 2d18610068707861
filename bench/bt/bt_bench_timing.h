#pragma once

// What the Bluetooth throughput benchmarks share: the seconds each named run
// took per iteration (timed around the data only), the memcpy reference of
// the same chunks, and the printed ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bt_bench {

inline std::map<std::string, double>& SecondsPerRun() {
  static std::map<std::string, double> seconds;
  return seconds;
}

inline void Record(const benchmark::State& state, const char* name, double seconds) {
  if (state.iterations() > 0)
    SecondsPerRun()[name] = seconds / static_cast<double>(state.iterations());
}

// `chunks` memcpys of `size` bytes each, recorded as "memcpy".
inline void ReferenceMemcpy(benchmark::State& state, uint32_t chunks, uint32_t size) {
  std::vector<uint8_t> from(static_cast<size_t>(chunks) * size, 0x5A);
  std::vector<uint8_t> to(from.size());
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < chunks; ++i) {
      std::memcpy(to.data() + static_cast<size_t>(i) * size,
                  from.data() + static_cast<size_t>(i) * size, size);
    }
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunks * size);
  Record(state, "memcpy", seconds);
}

// Runs the benchmarks and prints `name`'s time against the memcpy's.
inline int RunAndPrintRatio(int argc, char** argv, const char* name, uint32_t chunks,
                            uint32_t size) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& seconds = SecondsPerRun();
  if (seconds.count(name) && seconds.count("memcpy")) {
    std::printf("%u x %u bytes: %s %.6f s, memcpy %.6f s, ratio %.1f\n", chunks, size, name,
                seconds[name], seconds["memcpy"], seconds[name] / seconds["memcpy"]);
  }
  return 0;
}

}  // namespace bt_bench
