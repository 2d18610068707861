#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"
#include "hr_test_run.h"
#include "hr_test_signals.h"
#include "wellness/hr_algo.h"

namespace {

using hr_test::RunTrace;

class HrPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { hr_algo_init(&state_); }
  hr_state_t state_;
};

TEST_F(HrPipelineTest, RestAt72IsTrackedWithConfidence) {
  const auto trace = hr_test::MakeTrace(hr_test::kRestSeconds, hr_test::RestOptions());
  const auto out = RunTrace(&state_, trace, HR_MODE_DEFAULT);
  for (int s = 30; s < hr_test::kRestSeconds; ++s) {
    EXPECT_NEAR(out[s].bpm, 72, 3) << "second " << s;
    EXPECT_GE(out[s].confidence, 2) << "second " << s;
  }
}

TEST_F(HrPipelineTest, RampFrom70To120IsFollowed) {
  const auto trace = hr_test::MakeTrace(hr_test::kRampSeconds, hr_test::RampOptions());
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
  const auto before = hr_test::MakeTrace(hr_test::kRunRestSeconds, hr_test::RunRestOptions());
  RunTrace(&state_, before, HR_MODE_DEFAULT);
  hr_algo_restart_trackers(&state_);  // entering a running mode
  const auto trace = hr_test::MakeTrace(hr_test::kRunSeconds, hr_test::RunOptions());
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
