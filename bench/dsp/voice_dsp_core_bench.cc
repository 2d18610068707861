// Cost of the voice DSP core's real FFTs (128, 256 and 512 points), each as a
// ratio to a double-precision real FFT of the same size (FFTW) measured in the
// same run, and of a block-floating-point multiply-add against the 512-point
// reference.
//
// Every benchmark reports "tsc_per_op": time-stamp-counter ticks per operation
// (reference cycles on x86). After the run the ratios to the FFTW reference are
// printed, and those of the real FFT run in turn with FFTW.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tsc_ticks.h"

#include "counter_reporter.h"
#include "vek_bench/drives.h"
#include "vx_fixed.h"

VEK_BENCH_DRIVES(
    "the voice DSP core's real FFTs at 128, 256 and 512 points and its block-floating-point "
    "multiply-add",
    "FFTW's double-precision real FFT of the same size");

namespace {

constexpr int kN = 512;
constexpr int kBfpOps = 256;  // multiply-adds per benchmark iteration

std::vector<int32_t> TestFrame(int n = kN) {
  std::vector<int32_t> x(n);
  uint32_t s = 1;
  for (int t = 0; t < n; ++t) {
    s = s * 1664525u + 1013904223u;
    x[t] = (int32_t)std::lround((1 << 28) * std::sin(2 * M_PI * 37 * t / n)) + ((int32_t)s >> 8);
  }
  return x;
}

void SetTicks(benchmark::State& state, uint64_t ticks, double ops_per_iteration) {
  state.counters["tsc_per_op"] =
      benchmark::Counter((double)ticks / ((double)state.iterations() * ops_per_iteration));
}

void BM_RealFft_FftwDouble(benchmark::State& state) {
  const int n = (int)state.range(0);
  double* in = fftw_alloc_real(n);
  fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  const std::vector<int32_t> x = TestFrame(n);
  for (int t = 0; t < n; ++t) in[t] = x[t] / 2147483648.0;
  const uint64_t t0 = Ticks();
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out[n / 16][0]);
    benchmark::ClobberMemory();
  }
  SetTicks(state, Ticks() - t0, 1);
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
}

void BM_RealFft_Fixed(benchmark::State& state) {
  const int n = (int)state.range(0);
  const std::vector<int32_t> x = TestFrame(n);
  std::vector<int32_t> out(n + 2);
  const uint64_t t0 = Ticks();
  for (auto _ : state) {
    vx_rfft32_tab(x.data(), n, vx_fft_tw512, vx_rfft_split_tw512, out.data(), 0);
    benchmark::DoNotOptimize(out[n / 8]);
    benchmark::ClobberMemory();
  }
  SetTicks(state, Ticks() - t0, 1);
}

void BM_RealInverseFft_Fixed(benchmark::State& state) {
  const int n = (int)state.range(0);
  const std::vector<int32_t> x = TestFrame(n);
  std::vector<int32_t> bins(n + 2), work(n + 2), out(n);
  vx_rfft32_tab(x.data(), n, vx_fft_tw512, vx_rfft_split_tw512, bins.data(), 0);
  const uint64_t t0 = Ticks();
  for (auto _ : state) {
    work = bins;  // the inverse overwrites its input
    vx_rifft32_tab(work.data(), n, vx_ifft_tw512, vx_rfft_split_tw512, out.data());
    benchmark::DoNotOptimize(out[3]);
    benchmark::ClobberMemory();
  }
  SetTicks(state, Ticks() - t0, 1);
}

// The fixed-point real FFT and FFTW's in turn, batches of kBatch calls each,
// so both see the same load on a shared machine; "ratio" is the quickest
// fixed-point batch over the quickest FFTW batch (preempted batches drop out).
constexpr int kBatch = 32;
void BM_RealFft_InTurnWithFftw(benchmark::State& state) {
  const int n = (int)state.range(0);
  double* in = fftw_alloc_real(n);
  fftw_complex* ref = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, ref, FFTW_MEASURE);
  const std::vector<int32_t> x = TestFrame(n);
  for (int t = 0; t < n; ++t) in[t] = x[t] / 2147483648.0;
  std::vector<int32_t> out(n + 2);
  uint64_t best_fixed = UINT64_MAX, best_fftw = UINT64_MAX;
  for (auto _ : state) {
    const uint64_t t0 = Ticks();
    for (int i = 0; i < kBatch; ++i) {
      fftw_execute(plan);
      benchmark::DoNotOptimize(ref[n / 16][0]);
      benchmark::ClobberMemory();
    }
    const uint64_t t1 = Ticks();
    for (int i = 0; i < kBatch; ++i) {
      vx_rfft32_tab(x.data(), n, vx_fft_tw512, vx_rfft_split_tw512, out.data(), 0);
      benchmark::DoNotOptimize(out[n / 8]);
      benchmark::ClobberMemory();
    }
    const uint64_t t2 = Ticks();
    if (t1 - t0 < best_fftw) best_fftw = t1 - t0;
    if (t2 - t1 < best_fixed) best_fixed = t2 - t1;
  }
  state.counters["ratio"] = (double)best_fixed / (double)best_fftw;
  state.counters["fixed_ticks"] = (double)best_fixed / kBatch;
  state.counters["fftw_ticks"] = (double)best_fftw / kBatch;
  fftw_destroy_plan(plan);
  fftw_free(ref);
  fftw_free(in);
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

BENCHMARK(BM_RealFft_FftwDouble)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(BM_RealFft_Fixed)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(BM_RealInverseFft_Fixed)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(BM_BfpMultiplyAdd_Fixed);
BENCHMARK(BM_RealFft_InTurnWithFftw)->Arg(128)->Arg(256)->Arg(512);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CounterReporter reporter("tsc_per_op");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Each benchmark against the FFTW run of its own size ("/N" in its name);
  // the multiply-add against the 512-point one.
  const auto& t = reporter.values();
  std::printf(
      "\nRatios to the double-precision real FFT of the same size (FFTW; goal for the real FFT: "
      "at most 3 x):\n");
  for (const auto& [name, ticks] : t) {
    if (name.rfind("BM_RealFft_FftwDouble", 0) == 0) continue;
    const size_t slash = name.find('/');
    const std::string size = slash == std::string::npos ? "/512" : name.substr(slash);
    const auto ref = t.find("BM_RealFft_FftwDouble" + size);
    if (ref == t.end() || ref->second <= 0) continue;
    std::printf("  %-34s %10.1f ticks/op  %8.3f x FFTW%s (%.0f ticks)\n", name.c_str(), ticks,
                ticks / ref->second, size.c_str(), ref->second);
  }
  std::printf("Run in turn with FFTW (quickest batches; the figure a loaded machine keeps):\n");
  for (const auto& [name, ratio] : reporter.values("ratio")) {
    std::printf("  %-34s %8.3f x FFTW\n", name.c_str(), ratio);
  }
  return 0;
}
