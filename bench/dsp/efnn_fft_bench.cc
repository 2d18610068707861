// Cost of the EF/NN mixed-radix complex FFT (80, 160 and 320 points, the
// lengths with a factor of 5) as a ratio to a double-precision complex FFT of
// the same size (FFTW) measured in the same run. Every benchmark reports
// "tsc_per_op"; the ratios are printed after the run.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tsc_ticks.h"

#include "counter_reporter.h"
#include "efnn_fft.h"
#include "vek_bench/drives.h"

// Times the fixed-point transform and FFTW's on the same test signal at three sizes, counting
// ticks around the whole loop and dividing by the iterations. The custom main keeps that counter
// by benchmark name, and after the run it pairs the two results of each size and prints their
// ratio.
VEK_BENCH_DRIVES("the EF/NN mixed-radix complex FFT at 80, 160 and 320 points",
                 "FFTW's double-precision complex FFT of the same size");

namespace {

// M complex values: a tone plus a little noise, below 2^28.
std::vector<int32_t> TestSignal(int m) {
  std::vector<int32_t> x(2 * m);
  uint32_t s = 1;
  for (int t = 0; t < m; ++t) {
    s = s * 1664525u + 1013904223u;
    // The noise is a signed value shifted down by 8, so it stays within 2^23, and the sum stays
    // within 2^27 + 2^23, below 2^28.
    x[2 * t] = (int32_t)std::lround((1 << 27) * std::sin(2 * M_PI * 7 * t / m)) + ((int32_t)s >> 8);
    x[2 * t + 1] = (int32_t)std::lround((1 << 27) * std::cos(2 * M_PI * 3 * t / m));
  }
  return x;
}

void SetTicks(benchmark::State& state, uint64_t ticks) {
  // The counter carries no rate or average flag, so the division by the iterations has to happen
  // here.
  state.counters["tsc_per_op"] = benchmark::Counter((double)ticks / (double)state.iterations());
}

void BM_Cfft_FftwDouble(benchmark::State& state) {
  const int m = (int)state.range(0);
  fftw_complex* in = fftw_alloc_complex(m);
  fftw_complex* out = fftw_alloc_complex(m);
  // FFTW_MEASURE tries out transforms on these arrays and overwrites them, so the input may only
  // be filled in after planning.
  fftw_plan plan = fftw_plan_dft_1d(m, in, out, FFTW_FORWARD, FFTW_MEASURE);
  const std::vector<int32_t> x = TestSignal(m);
  for (int t = 0; t < m; ++t) {
    // Dividing by 2^31 turns the fixed-point values into fractions; the tone's peak of 2^27
    // becomes 0.0625.
    in[t][0] = x[2 * t] / 2147483648.0;
    in[t][1] = x[2 * t + 1] / 2147483648.0;
  }
  const uint64_t t0 = Ticks();
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out[m / 8][0]);
    benchmark::ClobberMemory();
  }
  SetTicks(state, Ticks() - t0);
  fftw_destroy_plan(plan);
  fftw_free(out);
  fftw_free(in);
}

void BM_Cfft_MixedRadix(benchmark::State& state) {
  const int m = (int)state.range(0);
  efnn_fft_plan_t plan{};
  std::vector<int32_t> work(2 * m), out(2 * m);
  // The planner is given twice the number of complex points, 160 for m = 80. It fills in the
  // tables and returns the number of stages.
  plan.stages = efnn_fft_plan(2u * m, &plan.radices, &plan.strides, &plan.stage_twiddles, nullptr);
  // The plan keeps only a raw pointer, so work must live until the last run.
  plan.work = work.data();
  const std::vector<int32_t> x = TestSignal(m);
  const uint64_t t0 = Ticks();
  for (auto _ : state) {
    efnn_cfft_run(x.data(), out.data(), &plan, m, 0, 1);
    benchmark::DoNotOptimize(out[m / 4]);
    benchmark::ClobberMemory();
  }
  SetTicks(state, Ticks() - t0);
}

BENCHMARK(BM_Cfft_FftwDouble)->Arg(80)->Arg(160)->Arg(320);
BENCHMARK(BM_Cfft_MixedRadix)->Arg(80)->Arg(160)->Arg(320);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CounterReporter reporter("tsc_per_op");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& t = reporter.values();
  std::printf("\nRatios to the double-precision complex FFT of the same size (FFTW):\n");
  for (const int m : {80, 160, 320}) {
    // The library names a run by function and argument, such as "BM_Cfft_MixedRadix/80". A size is
    // skipped when a filter left out either side.
    const auto fixed = t.find("BM_Cfft_MixedRadix/" + std::to_string(m));
    const auto ref = t.find("BM_Cfft_FftwDouble/" + std::to_string(m));
    if (fixed == t.end() || ref == t.end() || ref->second <= 0) continue;
    // With 1500 ticks against FFTW's 500 the line shows 3.000 x.
    std::printf("  M = %-4d %10.1f ticks/op  %8.3f x FFTW (%.0f ticks)\n", m, fixed->second,
                fixed->second / ref->second, ref->second);
  }
  return 0;
}
