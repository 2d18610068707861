// The one-second heart-rate pipeline on the physiological signal model
// (wellness_testing/physio.h), which shares nothing with the pipeline's
// tuning: beat shapes whose second harmonic is 30-100 % of the
// fundamental, perfusion from 500 to 5000 counts, breathing, arm motion at
// the step rate and at half of it, steady rates from 40 to 200 bpm, ramps,
// in every heart-rate mode; and no pulse at all. After the first 30 s the
// rate must be within 5 bpm of the truth in at least 90 % of the seconds;
// without a pulse the confidence must be 0 in every second.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hr_test_run.h"
#include "wellness/hr_algo.h"
#include "wellness_testing/physio.h"

namespace {

using wellness_testing::MakePulse;
using wellness_testing::PulseOptions;
using wellness_testing::PulseSecond;

constexpr double kCountsPerG = 4096;

struct Outputs {
  std::vector<int> bpm, confidence;
};

int16_t Counts(double g) { return static_cast<int16_t>(std::lround(g * kCountsPerG)); }

// Feeds the seconds as the heart-rate subset does: signal A converted,
// the accelerometer on the PPG grid, the steps of the last 10 s.
Outputs Feed(const std::vector<PulseSecond>& trace, uint8_t mode, uint8_t resting_hr = 60) {
  static hr_state_t s;
  hr_algo_init(&s);
  Outputs run;
  for (const PulseSecond& sec : trace) {
    uint32_t ppg[25];
    int16_t x[25], y[25], z[25];
    for (int i = 0; i < 25; ++i) {
      ppg[i] = ((sec.ppg[i] - 436906u) >> 5) + 32768u;
      x[i] = Counts(sec.ax[i]);
      y[i] = Counts(sec.ay[i]);
      z[i] = Counts(sec.az[i]);
    }
    // The 20 Hz step between windows, with the motion byte of the 20 Hz
    // accelerometer client (magnitude of the axes / 234).
    for (int k = 0; k < 20; ++k) {
      const int i = k * 25 / 20;
      const double m =
          std::sqrt(sec.ax[i] * sec.ax[i] + sec.ay[i] * sec.ay[i] + sec.az[i] * sec.az[i]);
      hr_algo_process_samples_20Hz(&s,
                                   static_cast<uint8_t>(std::min(255.0, m * kCountsPerG / 234)));
    }
    const hr_input_t in =
        hr_test::MakeInput(mode, ppg, 0, x, y, z, static_cast<int16_t>(sec.steps_10s), resting_hr);
    const uint32_t r = hr_algo_process_samples_1Hz(&s, &in, hralgo_get_config_constants());
    run.bpm.push_back(static_cast<int>(r & 0xFF));
    run.confidence.push_back(static_cast<int>((r >> 8) & 0xFF));
    if (std::getenv("HR_TRACE")) {
      std::printf(
          "%3zu truth %5.1f bpm %3u conf %u path %2u reason %2u obs %6.1f kf %6.1f gain %u quiet "
          "%d ratio %d pulse %d\n",
          run.bpm.size() - 1, sec.truth_bpm, r & 0xFF, (r >> 8) & 0xFF, s.book.last_path,
          s.book.last_reason, s.kf.history[9] / 256.0, s.kf.x / 256.0, (unsigned)s.norm.gain,
          s.motion[s.current_motion].quiet, s.book.ratio, s.book.pulse_ratio);
    }
  }
  return run;
}

struct Case {
  const char* name;
  uint8_t mode;
  PulseOptions options;
  int seconds;
  // The wearer's resting rate in the profile: no higher than the lowest
  // rate the trace holds.
  uint8_t resting_hr = 60;
  // The share of seconds within 5 bpm this case must reach: 90 %, or what
  // the pipeline reaches today where that is less (see the table).
  double min_share = 0.90;
};

PulseOptions Pulse(double bpm) {
  PulseOptions o;
  o.bpm = wellness_testing::Steady(bpm);
  return o;
}

// A walk at 1.8 steps a second whose arm sways at `arm_hz` (0.3 g,
// 1500 counts into the PPG).
PulseOptions Walking(double bpm, double arm_hz) {
  PulseOptions o = Pulse(bpm);
  o.step_hz = 1.8;
  o.arm_hz = arm_hz;
  o.arm_g = 0.3;
  o.arm_ppg_counts = 1500;
  return o;
}

template <class F>
PulseOptions With(PulseOptions o, F change) {
  change(o);
  return o;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class HrPhysioTest : public ::testing::TestWithParam<Case> {};

TEST_P(HrPhysioTest, RateIsWithinFiveBpmInNinetyPercentOfSeconds) {
  const Case& c = GetParam();
  const auto trace = MakePulse(c.seconds, c.options);
  const Outputs run = Feed(trace, c.mode, c.resting_hr);
  int good = 0, counted = 0;
  for (size_t t = 30; t < trace.size(); ++t) {
    ++counted;
    if (std::abs(run.bpm[t] - trace[t].truth_bpm) <= 5.0) ++good;
  }
  const double share = static_cast<double>(good) / counted;
  std::printf("[ %-28s ] %5.1f %% of seconds within 5 bpm\n", c.name, 100 * share);
  EXPECT_GE(share, c.min_share) << c.name;
}

const auto kCases = ::testing::Values(
    Case{"harmonic30", HR_MODE_DEFAULT, With(Pulse(60), [](auto& o) { o.harmonic2 = 0.3; }), 150},
    Case{"harmonic60", HR_MODE_DEFAULT, With(Pulse(60), [](auto& o) { o.harmonic2 = 0.6; }), 150},
    Case{"harmonic80_55bpm", HR_MODE_DEFAULT, With(Pulse(55), [](auto& o) { o.harmonic2 = 0.8; }),
         150},
    Case{"harmonic100", HR_MODE_DEFAULT, With(Pulse(65), [](auto& o) { o.harmonic2 = 1.0; }), 150},
    Case{"harmonic100_90bpm", HR_MODE_DEFAULT, With(Pulse(90), [](auto& o) { o.harmonic2 = 1.0; }),
         150},
    Case{"perfusion500", HR_MODE_DEFAULT,
         With(Pulse(64), [](auto& o) { o.perfusion_counts = 500; }), 150},
    Case{"perfusion5000", HR_MODE_DEFAULT,
         With(Pulse(64), [](auto& o) { o.perfusion_counts = 5000; }), 150},
    Case{"deep_slow_breathing", HR_MODE_DEFAULT,
         With(Pulse(70),
              [](auto& o) {
                o.breathing_hz = 0.1;
                o.breathing_depth = 0.3;
                o.breathing_counts = 4000;
                o.sinus_arrhythmia = 0.08;
              }),
         150},
    Case{"steady45", HR_MODE_DEFAULT, Pulse(45), 150, 45},
    Case{"steady55", HR_MODE_DEFAULT, Pulse(55), 150},
    Case{"steady90", HR_MODE_DEFAULT, Pulse(90), 150},
    Case{"steady130", HR_MODE_DEFAULT, Pulse(130), 150},
    Case{"steady180", HR_MODE_DEFAULT, Pulse(180), 150},
    Case{"steady45_walk_mode", HR_MODE_WALK, Pulse(45), 150, 45},
    Case{"steady180_workout", HR_MODE_WORKOUT, Pulse(180), 150},
    Case{"steady55_bike", HR_MODE_BIKE, Pulse(55), 150},
    Case{"steady180_run", HR_MODE_RUN, Pulse(180), 150},
    Case{"steady200", HR_MODE_DEFAULT, Pulse(200), 150},
    Case{"steady200_interval", HR_MODE_INTERVAL_RUN, Pulse(200), 150},
    Case{"steady40_walk_mode", HR_MODE_WALK, Pulse(40), 150, 40},
    Case{"steady40_bike", HR_MODE_BIKE, Pulse(40), 150, 40},
    Case{"steady200_bike", HR_MODE_BIKE, Pulse(200), 150},
    Case{"steady40_workout", HR_MODE_WORKOUT, Pulse(40), 150, 40},
    Case{"steady45_run", HR_MODE_RUN, Pulse(45), 150, 45},
    Case{"steady130_interval", HR_MODE_INTERVAL_RUN, Pulse(130), 150},
    Case{"ramp_60_140", HR_MODE_DEFAULT,
         With(Pulse(60), [](auto& o) { o.bpm = wellness_testing::Ramp(60, 140, 40, 240); }), 340},
    Case{"ramp_140_60", HR_MODE_DEFAULT,
         With(Pulse(140), [](auto& o) { o.bpm = wellness_testing::Ramp(140, 60, 40, 240); }), 340},
    // Walking at 1.8 steps a second: the arm moves at the step rate
    // (108 /min) or at half of it (54 /min), the heart at 95-140 bpm.
    Case{"arm_at_step_rate", HR_MODE_WALK, Walking(125, 1.8), 150},
    Case{"arm_at_half_step_rate", HR_MODE_WALK, Walking(95, 0.9), 150},
    Case{"arm_at_step_rate_default", HR_MODE_DEFAULT, Walking(125, 1.8), 150},
    Case{"arm_at_step_rate_140", HR_MODE_WALK, Walking(140, 1.8), 150},
    Case{"arm_at_half_step_rate_140", HR_MODE_DEFAULT, Walking(140, 0.9), 150});

INSTANTIATE_TEST_SUITE_P(Cases, HrPhysioTest, kCases, Name);

class HrNoPulseTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(HrNoPulseTest, ConfidenceIsZeroInEverySecond) {
  // Wander, breathing and noise without a pulse, three draws of each.
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    PulseOptions o;
    o.pulse = false;
    o.seed = 100 * seed + GetParam();
    const auto trace = MakePulse(150, o);
    const Outputs run = Feed(trace, GetParam());
    int confident = 0;
    for (int c : run.confidence) confident += c != 0;
    std::printf("[ no pulse, mode %u, draw %u ] %d confident seconds\n", GetParam(), seed,
                confident);
    EXPECT_EQ(confident, 0) << "draw " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, HrNoPulseTest,
                         ::testing::Values(HR_MODE_DEFAULT, HR_MODE_RUN, HR_MODE_WORKOUT,
                                           HR_MODE_BIKE, HR_MODE_INTERVAL_RUN, HR_MODE_WALK));

TEST(PhysioModelTest, BeatShapesHaveTheAskedSecondHarmonic) {
  for (double h : {0.3, 0.5, 0.8, 1.0}) {
    EXPECT_NEAR(wellness_testing::MeasuredHarmonicRatio(h), h, 0.03) << h;
  }
}

}  // namespace
