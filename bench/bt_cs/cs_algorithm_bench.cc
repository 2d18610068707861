// One channel-sounding procedure (72 tones on channels 2 ... 73, one
// antenna path at 5 m with a weaker one at 9 m and noise) through the
// ranging algorithm as the legacy session runs it (reset, estimate,
// confidence), once per estimator. The reference, run beside it, is one
// inverse 4096-point complex FFT of Eigen's FFT module: the ratio printed
// after the run is a procedure's time over the reference's. Heap
// allocations of a procedure (malloc, calloc and realloc, which Eigen's
// and the standard library's allocations go through) are counted too.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unsupported/Eigen/FFT>
#include <vector>

#include "bluetooth_hal/legacy/ranging/channel_sounding_algorithm.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

VEK_BENCH_DRIVES(
    "one channel-sounding procedure through the ranging algorithm as the legacy session runs it "
    "(reset, estimate, confidence), per estimator",
    "one inverse 4096-point complex FFT of Eigen");

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {

using aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData;
using aidl::android::hardware::bluetooth::ranging::ComplexNumber;
using aidl::android::hardware::bluetooth::ranging::StepTonePct;
using android::hardware::bluetooth::ranging::ChannelSoundingAlgorithm;
using AlgoType = ChannelSoundingAlgorithm::AlgoType;

bool gCounting = false;
size_t gAllocations = 0;
size_t gAllocationsPerProcedure[3] = {};

ChannelSoudingRawData Procedure() {
  std::mt19937 gen(11);
  std::normal_distribution<double> noise(0.0, 0.01);
  ChannelSoudingRawData raw;
  StepTonePct tones;
  for (int channel = 2; channel < 74; ++channel) {
    raw.stepChannels.push_back(static_cast<uint8_t>(channel));
    const double f = 2402e6 + channel * 1e6;
    std::complex<double> h = std::polar(1.0, -2 * M_PI * f * 2 * 5.0 / 299792458.0) +
                             std::polar(0.3, -2 * M_PI * f * 2 * 9.0 / 299792458.0);
    h += std::complex<double>(noise(gen), noise(gen));
    tones.tonePcts.push_back(ComplexNumber{h.real(), h.imag()});
  }
  raw.initiatorData.stepTonePcts = std::vector<std::optional<StepTonePct>>{tones, StepTonePct{}};
  raw.reflectorData.stepTonePcts = std::vector<std::optional<StepTonePct>>{StepTonePct{}};
  return raw;
}

void BM_Procedure(benchmark::State& state) {
  const auto type = static_cast<AlgoType>(state.range(0));
  const ChannelSoudingRawData raw = Procedure();
  ChannelSoundingAlgorithm algo;
  algo.algo_type = type;
  double distance = 0;
  size_t allocations = 0;
  size_t runs = 0;
  for (auto _ : state) {
    gAllocations = 0;
    gCounting = true;
    algo.reset_variables();
    distance = algo.estimate_distance(raw);
    benchmark::DoNotOptimize(algo.get_confidence_level());
    gCounting = false;
    allocations += gAllocations;
    ++runs;
  }
  gAllocationsPerProcedure[state.range(0)] = runs == 0 ? 0 : allocations / runs;
  state.counters["metres"] = distance;
  state.counters["allocations"] = static_cast<double>(gAllocationsPerProcedure[state.range(0)]);
}
BENCHMARK(BM_Procedure)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_EigenFft4096(benchmark::State& state) {
  Eigen::FFT<double> fft;
  std::vector<std::complex<double>> in(4096);
  std::vector<std::complex<double>> out(4096);
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::polar(1.0, 0.01 * static_cast<double>(i));
  fft.inv(out, in);  // plans once, as a long-running user would
  for (auto _ : state) {
    fft.inv(out, in);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EigenFft4096)->Unit(benchmark::kMicrosecond);

}  // namespace

extern "C" void* malloc(size_t size) {
  if (gCounting) ++gAllocations;
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  if (gCounting) ++gAllocations;
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) {
  if (gCounting) ++gAllocations;
  return __libc_realloc(p, size);
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  const auto reference = ns.find("BM_EigenFft4096");
  if (reference == ns.end() || reference->second <= 0) return 0;
  const char* names[3] = {"ZP-IFFT", "matrix pencil", "MUSIC"};
  for (int i = 0; i < 3; ++i) {
    const auto found = ns.find("BM_Procedure/" + std::to_string(i));
    if (found == ns.end()) continue;
    std::printf("%s: one procedure %.1f us, %.1f times one 4096-point FFT; %zu heap allocations\n",
                names[i], found->second / 1e3, found->second / reference->second,
                gAllocationsPerProcedure[i]);
  }
  return 0;
}
