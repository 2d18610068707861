#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "hr_test_signals.h"
#include "wellness/hr_algo.h"

namespace {

struct Output {
  int bpm, confidence, source;
  uint8_t path, reason;
};

std::vector<Output> RunTrace(hr_state_t* s, const std::vector<hr_test::Second>& trace, uint8_t mode) {
  std::vector<Output> out;
  for (const hr_test::Second& sec : trace) {
    hr_input_t in{};
    in.mode = mode;
    in.ppg = sec.ppg;
    in.changed = sec.changed;
    in.x = sec.x;
    in.y = sec.y;
    in.z = sec.z;
    in.steps_10s = sec.steps_10s;
    in.resting_hr = 60;
    in.age = 35;
    const uint32_t r = hr_algo_process_samples_1Hz(s, &in, hralgo_get_config_constants());
    if (std::getenv("HR_TRACE")) {
      std::printf("%3zu truth %5.1f bpm %3u conf %u src %u path %2u reason %2u obs %6.1f kf %6.1f gain %d ratio %d range %d td %d m %d v0 %d\n",
                  out.size(), sec.truth_bpm, r & 0xFF, (r >> 8) & 0xFF, (r >> 16) & 0xFF,
                  s->book.last_path, s->book.last_reason, s->kf.history[9] / 256.0, s->kf.x / 256.0,
                  (int)s->norm.gain, s->book.ratio, (int)(s->pda.estimate), s->td_estimate, s->timedomain.matches, s->previous_raw[0]);
    }
    out.push_back({static_cast<int>(r & 0xFF), static_cast<int>((r >> 8) & 0xFF),
                   static_cast<int>((r >> 16) & 0xFF), s->book.last_path, s->book.last_reason});
  }
  return out;
}

class HrPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { hr_algo_init(&state_); }
  hr_state_t state_;
};

TEST_F(HrPipelineTest, RestAt72IsTrackedWithConfidence) {
  hr_test::TraceOptions o;
  const auto trace = hr_test::MakeTrace(60, o);
  const auto out = RunTrace(&state_, trace, HR_MODE_DEFAULT);
  for (int s = 30; s < 60; ++s) {
    EXPECT_NEAR(out[s].bpm, 72, 3) << "second " << s;
    EXPECT_GE(out[s].confidence, 2) << "second " << s;
  }
}

TEST_F(HrPipelineTest, RampFrom70To120IsFollowed) {
  hr_test::TraceOptions o;
  o.bpm = [](double t) { return t < 20 ? 70.0 : t < 80 ? 70.0 + 50.0 * (t - 20) / 60.0 : 120.0; };
  const auto trace = hr_test::MakeTrace(100, o);
  const auto out = RunTrace(&state_, trace, HR_MODE_DEFAULT);
  // Each second's spectrum spans the last 10 s, so its rate is the rate at
  // the centre of that window (4.2 bpm behind the current rate on this
  // 0.83 bpm/s ramp); the estimate is compared with it. Below 100 bpm the
  // resting Kalman filter's steady gain (measurement noise at least 200,
  // process noise at most 2560: a gain of at most 0.2) lags it by up to
  // 5 bpm, up to 9 bpm behind the current rate; above 100 bpm the variance
  // floor of 51200 makes the track catch up, and it settles on the final
  // rate.
  for (int s = 30; s < 100; ++s) {
    EXPECT_NEAR(out[s].bpm, trace[s - 5].truth_bpm, 5) << "second " << s;
  }
  for (int s = 90; s < 100; ++s) EXPECT_NEAR(out[s].bpm, 120, 2) << "second " << s;
}

TEST_F(HrPipelineTest, RunWithArmArtefactStaysOffTheCadence) {
  // Rest, then a run at 170 steps/min whose arm swing leaks into the PPG at
  // the cadence; the heart rate rises from 75 to 150 bpm over 150 s.
  hr_test::TraceOptions rest;
  rest.bpm = [](double) { return 75.0; };
  const auto before = hr_test::MakeTrace(40, rest);
  RunTrace(&state_, before, HR_MODE_DEFAULT);
  hr_algo_restart_trackers(&state_);  // entering a running mode
  hr_test::TraceOptions o;
  o.bpm = [](double t) { return t < 150 ? 75.0 + 75.0 * t / 150.0 : 150.0; };
  o.cadence_spm = 170;
  o.artefact_counts = 4000;
  o.seed = 3;
  const auto trace = hr_test::MakeTrace(300, o);
  const auto out = RunTrace(&state_, trace, HR_MODE_RUN);
  int within = 0, total = 0;
  for (int s = 30; s < 300; ++s) {
    ++total;
    if (std::abs(out[s].bpm - trace[s].truth_bpm) <= 8) ++within;
  }
  for (int s = 0; s < 300; ++s) {
    EXPECT_GT(std::abs(out[s].bpm - 170), 3) << "locked on the cadence at second " << s;
    EXPECT_LE(out[s].confidence, 2);
  }
  EXPECT_GE(within * 100, 80 * total) << within << " of " << total;
}

// The largest change between neighbouring samples of the spectrum buffer.
int32_t LargestBufferStep(const hr_state_t& s) {
  int32_t top = 0;
  for (int i = 1; i < HR_SPECTRUM_SAMPLES; ++i) {
    top = std::max(top, std::abs(s.ppg_buffer[i] - s.ppg_buffer[i - 1]));
  }
  return top;
}

// A setting change steps the drive by 40000 counts and scales the pulse, at
// the start, the middle or the end of a second (or, with scale 1, only
// steps it): the second before it is filtered again in the new terms and
// stitched in, and the buffer joins without a step.
TEST_F(HrPipelineTest, SettingChangeMakesNoSpectralPeak) {
  struct Case {
    double at, scale;
  };
  for (const Case c : {Case{40.48, 1.0}, Case{40.0, 1.6}, Case{40.48, 1.6}, Case{40.96, 0.6}}) {
    SCOPED_TRACE(testing::Message() << "change at " << c.at << " scale " << c.scale);
    hr_algo_init(&state_);
    hr_test::TraceOptions o;
    o.setting_change_at = c.at;
    o.setting_change_scale = c.scale;
    const auto trace = hr_test::MakeTrace(80, o);
    const std::vector<hr_test::Second> before(trace.begin(), trace.begin() + 40);
    const std::vector<hr_test::Second> after(trace.begin() + 40, trace.end());
    auto out = RunTrace(&state_, before, HR_MODE_DEFAULT);
    const int32_t quiet_step = LargestBufferStep(state_);
    // Through the change and the next second: no sample-to-sample jump
    // beyond the pulse's own slope (scaled as the pulse is).
    const std::vector<hr_test::Second> change(after.begin(), after.begin() + 2);
    const auto during = RunTrace(&state_, change, HR_MODE_DEFAULT);
    EXPECT_LE(LargestBufferStep(state_), quiet_step * std::max(1.0, c.scale) * 1.3);
    const std::vector<hr_test::Second> rest(after.begin() + 2, after.end());
    const auto later = RunTrace(&state_, rest, HR_MODE_DEFAULT);
    out.insert(out.end(), during.begin(), during.end());
    out.insert(out.end(), later.begin(), later.end());
    for (int s = 30; s < 80; ++s) EXPECT_NEAR(out[s].bpm, 72, 3) << "second " << s;
    // The drive step leaves no low-frequency peak: the buffer's range stays that of the pulse.
    EXPECT_LT(hralgo_spectrum_buffer_maxmin(&state_.spectrum), 20000);
  }
}

TEST_F(HrPipelineTest, SaturatedBufferKeepsTheTrackersValue) {
  hr_test::TraceOptions o;
  const auto rest = hr_test::MakeTrace(40, o);
  const auto before = RunTrace(&state_, rest, HR_MODE_DEFAULT);
  o.cardiac_counts = 400000;  // a pulse far beyond the buffer's range
  o.seed = 2;
  const auto loud = hr_test::MakeTrace(3, o);
  const auto after = RunTrace(&state_, loud, HR_MODE_DEFAULT);
  EXPECT_EQ(after.back().reason, 11);
  EXPECT_EQ(after.back().bpm, before.back().bpm);
}

}  // namespace

namespace {

class HrModesTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(HrModesTest, SteadyRateIsTrackedInEveryMode) {
  static hr_state_t state;
  hr_algo_init(&state);
  hr_test::TraceOptions o;
  o.bpm = [](double) { return 96.0; };
  const auto trace = hr_test::MakeTrace(60, o);
  const auto out = RunTrace(&state, trace, GetParam());
  int within = 0;
  for (int s = 30; s < 60; ++s) within += std::abs(out[s].bpm - 96) <= 4;
  EXPECT_GE(within, 27) << "mode " << int(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, HrModesTest, ::testing::Values(0, 1, 2, 3, 5, 6));

}  // namespace
