// Step counting costs.
//
// BM_StepCore: 120 s of a generated 1.8 Hz walk at 100 Hz through the
// time-domain step counter and detector; printed as the share of real time
// the core needs (time per run / 120 s).
// BM_Rfft512 vs BM_Fftw512: one 512-point real FFT by the DSP library
// stand-in and by FFTW (single precision, measured plan); printed as their
// ratio (below 1: the stand-in is faster).

#include <fftw3.h>

#include <cstdio>
#include <vector>

#include "arm_math.h"
#include "morvel/sensors/stepdetection/step_counter.h"
#include "morvel/sensors/stepdetection/step_traces.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"

// BM_StepCore replays one cached walk trace through a step counter with a detector attached, while
// the two FFT benchmarks transform an identical signal with different libraries. Each keeps its
// input generation and setup outside the timed loop. main then looks the results up by name and
// prints a line for each comparison whose results are present.
VEK_BENCH_DRIVES(
    "120 s of a generated walk through the time-domain step counter and detector, and a 512-point "
    "real FFT of the DSP library stand-in",
    "real time, and FFTW's single-precision 512-point real FFT");

namespace {

using morvel::sensors::testing::AccelSample;
using morvel::sensors::testing::Motion;
using morvel::sensors::testing::TraceGenerator;

// Sets both the length of the trace and the divisor in main, so the printed share stays right if
// it changes.
constexpr double kWalkSeconds = 120.0;

// The trace is built on the first call and reused afterwards; at 100 Hz for 120 s it holds about
// 12,000 samples.
const std::vector<AccelSample>& Walk() {
  static const std::vector<AccelSample> trace = [] {
    std::vector<AccelSample> t;
    TraceGenerator gen(100.0);
    gen.Append({Motion::kWalk, kWalkSeconds, 1.8, 1.8}, &t);
    return t;
  }();
  return trace;
}

void CountStep(void* context, StepCounterStepInfo) { ++*static_cast<int*>(context); }

void BM_StepCore(benchmark::State& state) {
  const std::vector<AccelSample>& walk = Walk();
  static float window[9];
  static int64_t stamps[9];
  static StepPeak peaks[30];
  static float periodicity[168];
  static StepPeak* candidates[10];
  // Each size stands beside the array it describes and must equal that array's length, since the
  // counter gets only pointers.
  const StepCounterBuffers buffers{9, window, stamps, 30, peaks, 168, periodicity, 10, candidates};
  StepCounterConfiguration config;
  getStepCounterWatchConfiguration(&config);
  StepDetectorParameters params;
  getStepDetectorWatchConfiguration(&params);
  // Counts steps over all iterations, not per walk; it is never reset.
  int steps = 0;
  for (auto _ : state) {
    StepCounterState counter;
    StepDetectorState detector;
    // Both states are initialized anew in each iteration, so every replay starts a fresh count
    // instead of continuing from the end of the previous walk.
    stepCounterInitialize(&counter, &config, &buffers, &CountStep, &steps);
    stepDetectorInitialize(&detector, &params, nullptr, nullptr);
    // Linked after both initializers, so neither can overwrite the pointer.
    counter.detector = &detector;
    for (const AccelSample& s : walk) {
      const float xyz[3] = {s.x, s.y, s.z};
      stepCounterProcessAccelSample(&counter, s.t_ns, xyz);
    }
    benchmark::DoNotOptimize(steps);
  }
}
BENCHMARK(BM_StepCore)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::vector<float> Signal() {
  std::vector<float> x(512);
  for (int n = 0; n < 512; ++n)
    x[n] = static_cast<float>(std::sin(0.07 * n) + 0.3 * std::cos(0.9 * n));
  return x;
}

void BM_Rfft512(benchmark::State& state) {
  arm_rfft_fast_instance_f32 fft;
  arm_rfft_fast_init_512_f32(&fft);
  const std::vector<float> signal = Signal();
  std::vector<float> in(512), out(512);
  for (auto _ : state) {
    in = signal;
    // The transform may modify its input buffer, which is why the signal is copied in again before
    // each call. The final 0 selects the forward transform.
    arm_rfft_fast_f32(&fft, in.data(), out.data(), 0);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Rfft512)->UseRealTime();

void BM_Fftw512(benchmark::State& state) {
  float* in = fftwf_alloc_real(512);
  // A real transform of 512 points has 512 / 2 + 1 = 257 distinct complex outputs.
  fftwf_complex* out = fftwf_alloc_complex(257);
  // Planning with FFTW_MEASURE overwrites both arrays, so the signal must be copied in after this
  // call.
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(512, in, out, FFTW_MEASURE);
  const std::vector<float> signal = Signal();
  for (auto _ : state) {
    // Timed here as in BM_Rfft512, so both results include one copy of the signal.
    std::copy(signal.begin(), signal.end(), in);
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_Fftw512)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&argc, argv, &ns)) return 1;
  // UseRealTime adds the "/real_time" suffix to the reported name; the lookup finds nothing
  // without it.
  const auto core = ns.find("BM_StepCore/real_time");
  if (core != ns.end()) {
    // Nanoseconds per replay over nanoseconds of walking: a replay of 12 ms would print 12e6 /
    // 120e9 = 0.000100.
    std::printf("step core at 100 Hz input, share of real time: %.6f\n",
                core->second / (kWalkSeconds * 1e9));
  }
  const auto ours = ns.find("BM_Rfft512/real_time");
  const auto fftw = ns.find("BM_Fftw512/real_time");
  if (ours != ns.end() && fftw != ns.end() && fftw->second > 0) {
    std::printf("512-point real FFT, stand-in / FFTW: %.3f\n", ours->second / fftw->second);
  }
  return 0;
}
