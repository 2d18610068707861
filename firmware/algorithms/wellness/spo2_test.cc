#include "wellness/spo2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "spo2_test_signals.h"

namespace {

using spo2_test::OximetrySignal;

struct Recorder {
  std::vector<spo2_minute_record_t> minutes;
  std::vector<spo2_summary_t> summaries;
};
Recorder* g_rec = nullptr;
void OnMinute(void* ctx, const spo2_minute_record_t* r) {
  static_cast<Recorder*>(ctx)->minutes.push_back(*r);
}
void OnSummary(void*, const spo2_summary_t* s) { g_rec->summaries.push_back(*s); }

class Spo2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = std::make_unique<spo2_context_t>();
    ASSERT_EQ(txalg_spo2_init(ctx_.get()), sizeof(spo2_context_t));
    txalg_spo2_register_minute_callback(ctx_.get(), OnMinute, &rec_);
    txalg_spo2_register_summary_callback(ctx_.get(), OnSummary);
    g_rec = &rec_;
  }

  // Feeds `seconds` seconds of channel 0 in batches of one second.
  void Feed(const OximetrySignal& s, uint32_t seconds) {
    for (uint32_t k = 0; k < seconds; ++k, ++second_) {
      spo2_batch_t b = spo2_test::Batch(s, second_);
      last_result_ = txalg_spo2_process_unsynchronized_data(ctx_.get(), &b, 0);
    }
  }

  std::unique_ptr<spo2_context_t> ctx_;
  Recorder rec_;
  uint32_t second_ = 0;
  int last_result_ = 0;
};

TEST_F(Spo2Test, FixedRatioGivesTheRegressionOfTheTrueFeatures) {
  txalg_spo2_process_state_change(ctx_.get(), 1);
  OximetrySignal s;
  Feed(s, 30 * 60 + 30);
  txalg_spo2_process_state_change(ctx_.get(), 0);
  // The true features: R, perfect correlations, the amplitude slope, C ≤ 1.
  float truth[7];
  spo2_test::TrueFeatures(s, truth);
  const float want = spo2_regression(98.49f, truth);
  ASSERT_GE(rec_.minutes.size(), 30u);
  // The values once the five-minute averages have settled; the confidence a
  // little later (and after the hold that follows the last doubtful minute).
  for (size_t i = 5; i < 30; ++i) {
    const spo2_minute_record_t& m = rec_.minutes[i];
    EXPECT_NEAR(50.0f + static_cast<float>(m.code & 0x1FF) / 10.0f, want, 0.01 * want) << i;
  }
  for (size_t i = 14; i < 30; ++i) {
    const spo2_minute_record_t& m = rec_.minutes[i];
    const float spo2 = 50.0f + static_cast<float>(m.code & 0x1FF) / 10.0f;
    EXPECT_NEAR(spo2, want, 0.01 * want) << i;
    EXPECT_EQ(m.flags & 1, 1) << i;    // valid (status 3)
    EXPECT_GE(m.flags >> 2, 55) << i;  // accepted seconds
    EXPECT_GE(m.code >> 9, 50) << i;   // confidence code
  }
  ASSERT_EQ(rec_.summaries.size(), 1u);
  const spo2_summary_t& sum = rec_.summaries[0];
  // Minutes starting from session start + 1500 s (the open minute at stop
  // is not closed): 1500, 1560, ..., 1740.
  EXPECT_EQ(sum.valid_minutes, 5u);
  EXPECT_NEAR(sum.average, 10 * want, 10 * 0.01 * want);
  EXPECT_LE(sum.lower, sum.average);
  EXPECT_GE(sum.upper, sum.average);
  EXPECT_EQ(sum.records, rec_.minutes.size());
}

// A wrist's pulse as the front end reads it once its LED controller has
// set the light: each beat the light falls within a tenth of the beat and
// recovers over the rest, by `ir_swing` of its level peak to peak in the
// infrared and R times that in the red (the third channel as the
// infrared); at 70 bpm and 2 % of 530,000 counts the fall is some 3,900
// counts a sample, past the reconstruction's 2,000. From `step_at_s` the
// red LED gives `red_step` times its light, unannounced.
struct WristPulse {
  double bpm = 70, r = 0.65, ir_swing = 0.02;
  double dc[3] = {530000, 530000, 530000};
  double step_at_s = 1e9, red_step = 1.0;

  uint32_t Ppg(int c, double t) const {
    const double beat = 60.0 / bpm;
    const double phase = std::fmod(t, beat) / beat;
    // 0 at the beat, falling to -1 over its first fifth, back over the rest.
    const double dip = phase < 0.2 ? 0.5 - 0.5 * std::cos(spo2_test::kPi * phase / 0.2)
                                   : 0.5 + 0.5 * std::cos(spo2_test::kPi * (phase - 0.2) / 0.8);
    const double swing = (c == 0 ? r : 1.0) * ir_swing;
    const double level = dc[c] * (c == 0 && t >= step_at_s ? red_step : 1.0);
    return static_cast<uint32_t>(std::lround(level * (1.0 - swing * dip)));
  }
  spo2_batch_t Batch(uint32_t second) const {
    spo2_batch_t b;
    std::memset(&b, 0, sizeof b);
    b.accel_count = b.ppg_count = 25;
    for (int i = 0; i < 25; ++i) {
      const uint64_t ms = 1000000 + 1000ull * second + 40ull * static_cast<uint64_t>(i);
      b.ppg[i].time_ms = ms;
      const double t = static_cast<double>(second) + 0.04 * static_cast<double>(i);
      for (int c = 0; c < 3; ++c) b.ppg[i].ppg[c] = Ppg(c, t);
      b.accel[i] = {ms + 5, static_cast<int16_t>((i % 3) - 1), 0, 4096};
    }
    return b;
  }
};

// The reconstruction's clamp keeps a sudden step of the light out of it,
// and gives back what it held back: a pulse whose fall is steeper than the
// clamp (its excess held back every beat, none of its rise) does not carry
// the light's level away over a night, and after a step of the red LED
// that no driver change announced the level is the red's new one. Either
// way the minutes hold the wearer's SpO2: no drift, no offset after the
// step.
TEST_F(Spo2Test, APulseSteeperThanTheClampAndAnUnannouncedStepLeaveTheMinutesWhereTheyWere) {
  struct Case {
    const char* what;
    WristPulse pulse;
  };
  WristPulse steep;
  WristPulse stepped;
  stepped.bpm = 55;
  stepped.ir_swing = 0.01;
  stepped.step_at_s = 10 * 60;
  stepped.red_step = 1.2;
  for (const Case& c : {Case{"a steep pulse", steep}, Case{"a step of the red", stepped}}) {
    rec_ = Recorder{};
    SetUp();
    second_ = 0;
    txalg_spo2_process_state_change(ctx_.get(), 1);
    for (uint32_t k = 0; k < 40 * 60; ++k, ++second_) {
      spo2_batch_t b = c.pulse.Batch(second_);
      txalg_spo2_process_unsynchronized_data(ctx_.get(), &b, 0);
    }
    txalg_spo2_process_state_change(ctx_.get(), 0);
    ASSERT_GE(rec_.minutes.size(), 39u) << c.what;
    auto spo2_of = [&](size_t i) {
      return 50.0f + static_cast<float>(rec_.minutes[i].code & 0x1FF) / 10.0f;
    };
    // The minute before the step (or the night's sixth) against every
    // minute five minutes after it to the end.
    const float before = spo2_of(c.pulse.step_at_s < 1e9 ? 9 : 5);
    float lo = 100, hi = 0;
    for (size_t i = c.pulse.step_at_s < 1e9 ? 15 : 6; i < 39; ++i) {
      lo = std::min(lo, spo2_of(i));
      hi = std::max(hi, spo2_of(i));
    }
    std::printf("[ %s ] %zu minutes, before %.1f, after %.1f-%.1f\n", c.what, rec_.minutes.size(),
                before, lo, hi);
    EXPECT_LE(hi - lo, 0.5f) << c.what;
    EXPECT_NEAR(lo, before, 0.5f) << c.what;
    EXPECT_NEAR(hi, before, 0.5f) << c.what;
  }
}

TEST_F(Spo2Test, MotionBurstsAreRejected) {
  txalg_spo2_process_state_change(ctx_.get(), 1);
  OximetrySignal s;
  s.motion = {{900, 1080}};  // minutes 15-17 move
  Feed(s, 20 * 60);
  txalg_spo2_process_state_change(ctx_.get(), 0);
  ASSERT_GE(rec_.minutes.size(), 19u);
  for (size_t i = 15; i < 18; ++i) {
    const spo2_minute_record_t& m = rec_.minutes[i];
    // The moving seconds are rejected: the minute carries hardly any.
    EXPECT_LE(m.flags >> 2, 10) << i;
  }
  EXPECT_EQ(rec_.minutes[14].flags & 1, 1);
}

TEST_F(Spo2Test, NothingUntilFiftySamplesAreQueued) {
  txalg_spo2_process_state_change(ctx_.get(), 1);
  OximetrySignal s;
  Feed(s, 1);
  EXPECT_EQ(last_result_, 0);
  EXPECT_EQ(ctx_->channel[0].sync.ppg_len, 25u);
  EXPECT_FALSE(ctx_->session_started);
  Feed(s, 1);
  EXPECT_TRUE(ctx_->session_started);
  // Refused batches.
  spo2_batch_t b;
  std::memset(&b, 0, sizeof b);
  b.ppg_count = 26;
  EXPECT_EQ(txalg_spo2_process_unsynchronized_data(ctx_.get(), &b, 0), 1);
  b.ppg_count = 1;  // time 0: not later than the last queued record
  EXPECT_EQ(txalg_spo2_process_unsynchronized_data(ctx_.get(), &b, 0), 1);
  EXPECT_EQ(txalg_spo2_process_unsynchronized_data(ctx_.get(), &b, 2), 1);
  EXPECT_EQ(txalg_spo2_process_unsynchronized_data(ctx_.get(), nullptr, 0), 2);
}

TEST_F(Spo2Test, NanStatisticsGiveAnInvalidMinuteThatStillTakesItsEntry) {
  spo2_intermediate_t acc;
  txalg_intermediate_init(&acc);
  float spo2 = -1, confidence = -1;
  uint8_t status = 9;
  txalg_spo2_calculation(&acc, &spo2, &confidence, &status);
  EXPECT_EQ(spo2, 0.0f);
  EXPECT_EQ(confidence, 0.0f);
  EXPECT_EQ(status, SPO2_STATUS_INVALID);
  // A session that moves all the time: every minute is delivered, invalid.
  txalg_spo2_process_state_change(ctx_.get(), 1);
  OximetrySignal s;
  s.motion = {{0, 400}};
  Feed(s, 200);
  txalg_spo2_process_state_change(ctx_.get(), 0);
  ASSERT_EQ(rec_.minutes.size(), 3u);  // the three closed minutes
  EXPECT_EQ(rec_.minutes[0].code, 0);
  EXPECT_EQ(rec_.minutes[0].flags, 0);
  ASSERT_EQ(rec_.summaries.size(), 1u);
  EXPECT_EQ(rec_.summaries[0].average, 0);
  EXPECT_EQ(rec_.summaries[0].lower, 0);
  EXPECT_EQ(rec_.summaries[0].upper, 0);
  EXPECT_EQ(rec_.summaries[0].valid_minutes, 0);
}

TEST(Spo2CodesTest, CoefficientSetsAndCodes) {
  EXPECT_EQ(spo2_coefficient_set(0.89f), 0);
  EXPECT_EQ(spo2_coefficient_set(0.9f), 1);
  EXPECT_EQ(spo2_coefficient_set(1.09f), 1);
  EXPECT_EQ(spo2_coefficient_set(1.1f), 2);
  EXPECT_EQ(spo2_coefficient_set(5.0f), 2);
  EXPECT_EQ(spo2_code(45.0f), 0);
  EXPECT_EQ(spo2_code(100.4f), 500);
  EXPECT_EQ(spo2_code(97.25f), 473);
  EXPECT_EQ(spo2_code(50.06f), 1);
  EXPECT_EQ(spo2_confidence_code(1.7f), 100);
  EXPECT_EQ(spo2_confidence_code(0.495f), 50);
  EXPECT_EQ(spo2_confidence_code(-1.0f), 0);
}

TEST(Spo2SyncTest, StartLatencyIsRemovedAndAccelerationInterpolated) {
  spo2_sync_t s;
  std::memset(&s, 0, sizeof s);
  spo2_sync_init(&s);
  spo2_second_t out;
  int result = 0;
  // The accelerometer starts 200 ms before the PPG, at 20 ms steps.
  for (int batch = 0; batch < 3; ++batch) {
    spo2_batch_t b;
    std::memset(&b, 0, sizeof b);
    b.accel_count = b.ppg_count = 25;
    for (int i = 0; i < 25; ++i) {
      const int n = batch * 25 + i;
      b.ppg[i].time_ms = 10000 + 40ull * n;
      b.ppg[i].ppg[0] = 50000;
      b.accel[i].time_ms = 9800 + 20ull * n;
      b.accel[i].x = static_cast<int16_t>(n * 10);
    }
    result = spo2_sync(&s, &b, &out);
  }
  ASSERT_EQ(result, SPO2_SYNC_SECOND_READY);
  EXPECT_EQ(out.time_ms[0], 10000u);
  // Accelerometer sample n at 9800 + 20 n: x at 10000 + 40 i is 100 + 20 i.
  for (int i = 0; i < 25; i += 6) EXPECT_EQ(out.accel[0][i], 100 + 20 * i) << i;
}

}  // namespace
