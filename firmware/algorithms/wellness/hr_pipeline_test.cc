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
      std::printf("%3zu truth %5.1f bpm %3u conf %u src %u path %2u reason %2u obs %6.1f kf %6.1f gain %d ratio %d range %d\n",
                  out.size(), sec.truth_bpm, r & 0xFF, (r >> 8) & 0xFF, (r >> 16) & 0xFF,
                  s->book.last_path, s->book.last_reason, s->kf.history[9] / 256.0, s->kf.x / 256.0,
                  (int)s->norm.gain, s->book.ratio, (int)hralgo_spectrum_buffer_maxmin(&s->spectrum));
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
  for (int s = 30; s < 100; ++s) EXPECT_NEAR(out[s].bpm, trace[s].truth_bpm, 5) << "second " << s;
}

TEST_F(HrPipelineTest, RunWithArmArtefactStaysOffTheCadence) {
  hr_test::TraceOptions o;
  o.bpm = [](double) { return 150.0; };
  o.cadence_spm = 170;
  o.artefact_counts = 4000;
  const auto trace = hr_test::MakeTrace(120, o);
  const auto out = RunTrace(&state_, trace, HR_MODE_RUN);
  int within = 0, total = 0;
  for (int s = 30; s < 120; ++s) {
    ++total;
    if (std::abs(out[s].bpm - 150) <= 8) ++within;
    EXPECT_GT(std::abs(out[s].bpm - 170), 5) << "locked on the cadence at second " << s;
    EXPECT_LE(out[s].confidence, 2);
  }
  EXPECT_GE(within * 100, 80 * total) << within << " of " << total;
}

TEST_F(HrPipelineTest, SettingChangeMakesNoSpectralPeak) {
  hr_test::TraceOptions o;
  o.setting_change_at = 40.48;
  const auto trace = hr_test::MakeTrace(80, o);
  const auto out = RunTrace(&state_, trace, HR_MODE_DEFAULT);
  for (int s = 30; s < 80; ++s) EXPECT_NEAR(out[s].bpm, 72, 3) << "second " << s;
  // The drive step leaves no low-frequency peak: the buffer's range stays that of the pulse.
  EXPECT_LT(hralgo_spectrum_buffer_maxmin(&state_.spectrum), 20000);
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
