#include "wellness/spo2.h"

#include <cmath>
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
void OnMinute(void* ctx, const spo2_minute_record_t* r) { static_cast<Recorder*>(ctx)->minutes.push_back(*r); }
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
    EXPECT_EQ(m.flags & 1, 1) << i;          // valid (status 3)
    EXPECT_GE(m.flags >> 2, 55) << i;        // accepted seconds
    EXPECT_GE(m.code >> 9, 50) << i;         // confidence code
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
