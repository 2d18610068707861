// The one-second heart-rate step (hr_algo_process_samples_1Hz) on seconds
// of the physiological signal kit, against the step as it was before the
// harmonic arbitration and the pulse-presence gate (hr_reference/, built
// with the ref_ prefix), in the same run; prints the ratio new / reference.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hr_test_run.h"
#include "vek_bench/drives.h"
#include "vek_bench/time_reporter.h"
#include "wellness/hr_algo.h"
#include "wellness_testing/physio.h"

// Two builds of the same step replay identical generated seconds through one template, so the code
// around the step costs both sides the same. Seconds turns the kit's pulse into the step's integer
// input, RunSteps times a replay from a freshly initialised state, and the BM_ functions pair each
// build with a signal and a mode. Main then finds each pair by name in the reporter and divides
// their times.
VEK_BENCH_DRIVES(
    "the one-second heart-rate step (hr_algo_process_samples_1Hz) on seconds of the physiological "
    "signal kit",
    "the step as it was before the harmonic arbitration and the pulse-presence gate");

extern "C" {
// The reference takes the same hr_state_t and hr_config_t as the current step, so a change to
// either type has to suit both builds.
void ref_hr_algo_init(hr_state_t* s);
uint32_t ref_hr_algo_process_samples_1Hz(hr_state_t* s, const hr_input_t* in,
                                         const hr_config_t* cfg);
// Has C linkage so that C code can link to it by this plain name. It aborts, so a failed assertion
// ends the run before any ratio is printed.
void __xrb_assert_func(const char* file, int line, const char* expression) {
  std::fprintf(stderr, "assert %s:%d %s\n", file, line, expression);
  std::abort();
}
}

namespace {

constexpr int kSeconds = 120;

struct Input {
  uint32_t ppg[25];
  int16_t x[25], y[25], z[25];
  int16_t steps_10s;
};

std::vector<Input> Seconds(const wellness_testing::PulseOptions& o) {
  std::vector<Input> out;
  for (const auto& sec : wellness_testing::MakePulse(kSeconds, o)) {
    Input in{};
    for (int i = 0; i < 25; ++i) {
      // Shifts the baseline and drops five bits: 436906 becomes 32768, and 436906 + 3200 becomes
      // 32868, one output count per 32 input counts.
      in.ppg[i] = ((sec.ppg[i] - 436906u) >> 5) + 32768u;
      // 1.0 becomes 4096, so an int16_t has room for values just short of 8.
      in.x[i] = static_cast<int16_t>(std::lround(sec.ax[i] * 4096));
      in.y[i] = static_cast<int16_t>(std::lround(sec.ay[i] * 4096));
      in.z[i] = static_cast<int16_t>(std::lround(sec.az[i] * 4096));
    }
    in.steps_10s = static_cast<int16_t>(sec.steps_10s);
    out.push_back(in);
  }
  return out;
}

// Init and Step are template arguments, so each build gets its own instantiation and its own
// static state.
template <void (*Init)(hr_state_t*),
          uint32_t (*Step)(hr_state_t*, const hr_input_t*, const hr_config_t*)>
void RunSteps(benchmark::State& state, const wellness_testing::PulseOptions& o, uint8_t mode) {
  const auto seconds = Seconds(o);
  static hr_state_t s;
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration starts from a fresh state, with the timer stopped. Within an iteration the
    // state carries over from second to second, so the time covers the whole 120-second course.
    Init(&s);
    state.ResumeTiming();
    for (const Input& sec : seconds) {
      const hr_input_t in =
          hr_test::MakeInput(mode, sec.ppg, 0, sec.x, sec.y, sec.z, sec.steps_10s);
      benchmark::DoNotOptimize(Step(&s, &in, hralgo_get_config_constants()));
    }
  }
  state.SetItemsProcessed(state.iterations() * kSeconds);
}

wellness_testing::PulseOptions Rest() {
  wellness_testing::PulseOptions o;
  o.bpm = wellness_testing::Steady(62);
  o.harmonic2 = 0.8;
  return o;
}

wellness_testing::PulseOptions Walk() {
  wellness_testing::PulseOptions o;
  o.bpm = wellness_testing::Steady(110);
  // 1.8 Hz is 108 per minute, only 2 away from the 110 bpm pulse, so motion and pulse lie close
  // together.
  o.step_hz = 1.8;
  o.arm_hz = 1.8;
  o.arm_g = 0.3;
  o.arm_ppg_counts = 1500;
  return o;
}

void BM_StepRest(benchmark::State& st) {
  RunSteps<hr_algo_init, hr_algo_process_samples_1Hz>(st, Rest(), HR_MODE_DEFAULT);
}
void BM_StepRestReference(benchmark::State& st) {
  RunSteps<ref_hr_algo_init, ref_hr_algo_process_samples_1Hz>(st, Rest(), HR_MODE_DEFAULT);
}
void BM_StepWalk(benchmark::State& st) {
  RunSteps<hr_algo_init, hr_algo_process_samples_1Hz>(st, Walk(), HR_MODE_WALK);
}
void BM_StepWalkReference(benchmark::State& st) {
  RunSteps<ref_hr_algo_init, ref_hr_algo_process_samples_1Hz>(st, Walk(), HR_MODE_WALK);
}
void BM_StepRun(benchmark::State& st) {
  // Uses the walking signal again, so only the mode differs from BM_StepWalk.
  RunSteps<hr_algo_init, hr_algo_process_samples_1Hz>(st, Walk(), HR_MODE_RUN);
}
void BM_StepRunReference(benchmark::State& st) {
  RunSteps<ref_hr_algo_init, ref_hr_algo_process_samples_1Hz>(st, Walk(), HR_MODE_RUN);
}
BENCHMARK(BM_StepRest)->UseRealTime();
BENCHMARK(BM_StepRestReference)->UseRealTime();
BENCHMARK(BM_StepWalk)->UseRealTime();
BENCHMARK(BM_StepWalkReference)->UseRealTime();
BENCHMARK(BM_StepRun)->UseRealTime();
BENCHMARK(BM_StepRunReference)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& ns = reporter.ns();
  for (const char* name : {"BM_StepRest", "BM_StepWalk", "BM_StepRun"}) {
    // UseRealTime adds "/real_time" to the benchmark's name, so the key must carry it too.
    const auto ours = ns.find(std::string(name) + "/real_time");
    const auto ref = ns.find(std::string(name) + "Reference/real_time");
    // A run filtered to one side of a pair prints nothing for it, and a zero reference never
    // becomes a divisor.
    if (ours != ns.end() && ref != ns.end() && ref->second > 0) {
      std::printf("%s: one-second step %.2f us, reference %.2f us, new / reference %.3f\n", name,
                  ours->second / kSeconds / 1e3, ref->second / kSeconds / 1e3,
                  ours->second / ref->second);
    }
  }
  return 0;
}
