// The heart-rate algorithm's one-second pipeline on generated seconds of
// PPG and accelerometer (rest, and a run with an arm artefact), as a share
// of real time; and the 256-point complex Q15 FFT of the DSP stand-in
// against FFTW's 256-point complex FFT in the same process.

#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "arm_math.h"
#include "hr_test_run.h"
#include "hr_test_signals.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "wellness/hr_algo.h"

// Registers four benchmarks and turns their times into two ratios. RunSeconds drives the
// heart-rate pipeline over a generated trace for the rest and run cases, while the two FFT cases
// transform the same signal from Signal(). main runs them through RunTimed, which fills a map from
// benchmark name to nanoseconds. The lookups there carry the "/real_time" suffix that UseRealTime
// adds, so a renamed or filtered-out benchmark drops its ratio without an error.
VEK_BENCH_DRIVES(
    "the heart-rate algorithm's one-second pipeline on generated PPG and accelerometer seconds, "
    "and the DSP stand-in's 256-point complex Q15 FFT",
    "real time, and FFTW's 256-point complex FFT");

// C linkage keeps the name unmangled, so code compiled as C can link to this handler.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}

namespace {

constexpr int kSeconds = 120;

void RunSeconds(benchmark::State& state, const hr_test::TraceOptions& o, uint8_t mode) {
  const auto trace = hr_test::MakeTrace(kSeconds, o);
  // Static, so both pipeline benchmarks share it; the init at the top of each iteration makes
  // every pass start from the same state.
  static hr_state_t s;
  for (auto _ : state) {
    hr_algo_init(&s);
    for (const auto& sec : trace) {
      const hr_input_t in =
          hr_test::MakeInput(mode, sec.ppg, sec.changed, sec.x, sec.y, sec.z, sec.steps_10s);
      benchmark::DoNotOptimize(hr_algo_process_samples_1Hz(&s, &in, hralgo_get_config_constants()));
    }
  }
}

void BM_HrRest(benchmark::State& state) {
  RunSeconds(state, hr_test::TraceOptions{}, HR_MODE_DEFAULT);
}
BENCHMARK(BM_HrRest)->UseRealTime();

void BM_HrRun(benchmark::State& state) {
  hr_test::TraceOptions o;
  o.bpm = [](double) { return 150.0; };
  o.cadence_spm = 170;
  o.artefact_counts = 4000;
  RunSeconds(state, o, HR_MODE_RUN);
}
BENCHMARK(BM_HrRun)->UseRealTime();

std::vector<int16_t> Signal() {
  std::vector<int16_t> v(512);
  for (int t = 0; t < 256; ++t) {
    // 12.3 cycles fall between two bins and 29 exactly on one. The amplitudes sum to at most
    // 12000, which fits int16_t.
    v[2 * t] = static_cast<int16_t>(9000.0 * std::sin(2 * M_PI * 12.3 * t / 256) +
                                    3000.0 * std::sin(2 * M_PI * 29.0 * t / 256));
    v[2 * t + 1] = 0;
  }
  return v;
}

void BM_CfftQ15_256(benchmark::State& state) {
  arm_cfft_instance_q15 fft;
  arm_cfft_init_256_q15(&fft);
  const std::vector<int16_t> signal = Signal();
  std::vector<int16_t> data(512);
  for (auto _ : state) {
    // The transform overwrites its buffer, so each iteration restores the input first; without
    // this it would transform the previous output. The copy is timed.
    data = signal;
    arm_cfft_q15(&fft, data.data(), 0, 1);
    benchmark::DoNotOptimize(data.data());
  }
}
BENCHMARK(BM_CfftQ15_256)->UseRealTime();

void BM_Fftw256(benchmark::State& state) {
  fftwf_complex* in = fftwf_alloc_complex(256);
  fftwf_complex* out = fftwf_alloc_complex(256);
  // FFTW_MEASURE may overwrite both arrays while planning, so the input is filled only afterwards.
  fftwf_plan plan = fftwf_plan_dft_1d(256, in, out, FFTW_FORWARD, FFTW_MEASURE);
  const std::vector<int16_t> signal = Signal();
  for (auto _ : state) {
    for (int t = 0; t < 256; ++t) {
      in[t][0] = signal[2 * t];
      in[t][1] = signal[2 * t + 1];
    }
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(BM_Fftw256)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> ns;
  if (!vek::bench::RunTimed(&argc, argv, &ns)) return 1;
  for (const char* name : {"BM_HrRest/real_time", "BM_HrRun/real_time"}) {
    const auto it = ns.find(name);
    if (it != ns.end()) {
      // One iteration covers 120 seconds of signal, so 1.2 ms per iteration is 1.2e6 / 1.2e11 =
      // 0.00001.
      std::printf("%s: heart-rate pipeline, share of real time: %.6f\n", name,
                  it->second / (kSeconds * 1e9));
    }
  }
  const auto ours = ns.find("BM_CfftQ15_256/real_time");
  const auto fftw = ns.find("BM_Fftw256/real_time");
  if (ours != ns.end() && fftw != ns.end() && fftw->second > 0) {
    std::printf("256-point complex Q15 FFT, stand-in / FFTW: %.3f\n", ours->second / fftw->second);
  }
  return 0;
}
