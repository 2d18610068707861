// Cost of the voice DSP core's 512-point real FFT and of a block-floating-point
// multiply-add, each as a ratio to a double-precision 512-point real FFT
// (FFTW) measured in the same run.
//
// Every benchmark reports "tsc_per_op": time-stamp-counter ticks per operation
// (reference cycles on x86). After the run the ratios to the FFTW reference are
// printed.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
static uint64_t Ticks() { return __rdtsc(); }
#else
#include <chrono>
static uint64_t Ticks() {
  return (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count();
}
#endif

#include "vx_fixed.h"

namespace {

constexpr int kN = 512;
constexpr int kBfpOps = 256;  // multiply-adds per benchmark iteration

std::vector<int32_t> TestFrame() {
  std::vector<int32_t> x(kN);
  uint32_t s = 1;
  for (int t = 0; t < kN; ++t) {
    s = s * 1664525u + 1013904223u;
    x[t] = (int32_t)std::lround((1 << 28) * std::sin(2 * M_PI * 37 * t / kN)) + ((int32_t)s >> 8);
  }
  return x;
}

void SetTicks(benchmark::State& state, uint64_t ticks, double ops_per_iteration) {
  state.counters["tsc_per_op"] =
      benchmark::Counter((double)ticks / ((double)state.iterations() * ops_per_iteration));
}

void BM_RealFft512_FftwDouble(benchmark::State& state) {
  double* in = fftw_alloc_real(kN);
  fftw_complex* out = fftw_alloc_complex(kN / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(kN, in, out, FFTW_MEASURE);
  const std::vector<int32_t> x = TestFrame();
  for (int t = 0; t < kN; ++t) in[t] = x[t] / 2147483648.0;
  const uint64_t t0 = Ticks();
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out[37][0]);
    benchmark::ClobberMemory();
  }
  SetTicks(state, Ticks() - t0, 1);
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
}

void BM_RealFft512_Fixed(benchmark::State& state) {
  const std::vector<int32_t> x = TestFrame();
  std::vector<int32_t> out(kN + 2);
  const uint64_t t0 = Ticks();
  for (auto _ : state) {
    vx_rfft32_tab(x.data(), kN, vx_fft_tw512, vx_rfft_split_tw512, out.data(), 0);
    benchmark::DoNotOptimize(out[74]);
    benchmark::ClobberMemory();
  }
  SetTicks(state, Ticks() - t0, 1);
}

void BM_RealInverseFft512_Fixed(benchmark::State& state) {
  const std::vector<int32_t> x = TestFrame();
  std::vector<int32_t> bins(kN + 2), work(kN + 2), out(kN);
  vx_rfft32_tab(x.data(), kN, vx_fft_tw512, vx_rfft_split_tw512, bins.data(), 0);
  const uint64_t t0 = Ticks();
  for (auto _ : state) {
    work = bins;  // the inverse overwrites its input
    vx_rifft32_tab(work.data(), kN, vx_ifft_tw512, vx_rfft_split_tw512, out.data());
    benchmark::DoNotOptimize(out[3]);
    benchmark::ClobberMemory();
  }
  SetTicks(state, Ticks() - t0, 1);
}

// acc += a[i] * b[i] in block floating point (product, then sum).
void BM_BfpMultiplyAdd_Fixed(benchmark::State& state) {
  std::vector<int32_t> am(kBfpOps), bm(kBfpOps);
  std::vector<int16_t> ae(kBfpOps), be(kBfpOps);
  uint32_t s = 7;
  for (int i = 0; i < kBfpOps; ++i) {
    s = s * 1664525u + 1013904223u;
    am[i] = (int32_t)(s | 0x40000000u) >> 1;
    bm[i] = (int32_t)(s >> 1) | 0x40000000;
    ae[i] = (int16_t)(20 + (s >> 28));
    be[i] = (int16_t)(30 + ((s >> 24) & 7));
  }
  const uint64_t t0 = Ticks();
  for (auto _ : state) {
    vx_bfp_t acc{0, 31};
    for (int i = 0; i < kBfpOps; ++i) {
      const vx_bfp_t p = vx_bfp_mul(am[i], ae[i], bm[i], be[i]);
      acc = vx_bfp_add(acc.mantissa, acc.exponent, p.mantissa, p.exponent);
    }
    benchmark::DoNotOptimize(acc);
  }
  SetTicks(state, Ticks() - t0, kBfpOps);
}

BENCHMARK(BM_RealFft512_FftwDouble);
BENCHMARK(BM_RealFft512_Fixed);
BENCHMARK(BM_RealInverseFft512_Fixed);
BENCHMARK(BM_BfpMultiplyAdd_Fixed);

// Console output plus the per-operation tick counts of every benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("tsc_per_op");
      if (it != run.counters.end()) ticks_[run.benchmark_name()] = it->second.value;
    }
  }
  const std::map<std::string, double>& ticks() const { return ticks_; }

 private:
  std::map<std::string, double> ticks_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& t = reporter.ticks();
  const auto ref = t.find("BM_RealFft512_FftwDouble");
  if (ref == t.end() || ref->second <= 0) return 0;
  std::printf("\nRatios to the double-precision 512-point real FFT (FFTW, %.0f ticks):\n",
              ref->second);
  for (const auto& [name, ticks] : t) {
    if (name == ref->first) continue;
    std::printf("  %-34s %10.1f ticks/op  %8.3f x reference\n", name.c_str(), ticks,
                ticks / ref->second);
  }
  return 0;
}
