// The engine's side of the nighttime SpO2 nanoapp: sync inputs become the
// engine's raw batches (PPG as unsigned counts in red, infrared, green
// order), and the engine's records come back in their delivered layouts.

#include "spo2/engine_adapter.h"
#include "spo2/state_machine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace chre::spo2 {
namespace {

TEST(SpO2EngineAdapterTest, SyncInputBecomesBatch) {
  SyncInput in;
  in.accel_count = 2;
  in.accel[0] = {1000, 1, -2, 8192};
  in.accel[1] = {1040, -32768, 32767, 0};
  in.ppg_count = 3;
  in.ppg[0] = {1000, 1500.7f, 20.0f, 3000.0f};
  // Values outside u32 (negative, not a number, too large) are clamped.
  in.ppg[1] = {1040, -5.0f, std::numeric_limits<float>::quiet_NaN(), 1e12f};
  in.ppg[2] = {1080, 0.0f, std::numeric_limits<float>::infinity(), 7.0f};
  in.has_settings = true;
  spo2_batch_t batch;
  ToEngineBatch(in, &batch);
  EXPECT_EQ(batch.accel_count, 2);
  EXPECT_EQ(batch.ppg_count, 3);
  EXPECT_EQ(batch.driver_change, 1);
  EXPECT_EQ(batch.accel[1].time_ms, 1040u);
  EXPECT_EQ(batch.accel[1].x, -32768);
  EXPECT_EQ(batch.accel[0].z, 8192);
  EXPECT_EQ(batch.ppg[0].ppg[0], 1500u);  // red
  EXPECT_EQ(batch.ppg[0].ppg[1], 3000u);  // infrared
  EXPECT_EQ(batch.ppg[0].ppg[2], 20u);    // green
  EXPECT_EQ(batch.ppg[1].ppg[0], 0u);
  EXPECT_EQ(batch.ppg[1].ppg[1], 0xFFFFFFFFu);
  EXPECT_EQ(batch.ppg[1].ppg[2], 0u);
  EXPECT_EQ(batch.ppg[2].ppg[2], 0u);
  EXPECT_EQ(batch.ppg[2].time_ms, 1080u);

  in.has_settings = false;
  in.accel_count = 200;  // never more than a batch
  ToEngineBatch(in, &batch);
  EXPECT_EQ(batch.driver_change, 0);
  EXPECT_EQ(batch.accel_count, kSyncBatch);
}

// The controller reports its LEDs' settings with every batch; only settings
// that differ from the last ones of the same pipeline are a new
// configuration, which restarts the engine's channel.
TEST(SpO2EngineAdapterTest, OnlyChangedSettingsAreANewConfiguration) {
  OpticalMeasurementSettings base;
  for (size_t led = 0; led < 3; ++led) {
    base.led[led] = {12000, 100, 25};
    base.present[led] = 1;
  }
  auto with = [&](auto change) {
    OpticalMeasurementSettings s = base;
    change(s);
    return s;
  };
  DriverChangeTracker tracker;
  EXPECT_TRUE(tracker.IsNewConfiguration(base, 0)) << "the first settings";
  EXPECT_FALSE(tracker.IsNewConfiguration(base, 0)) << "the same again";
  EXPECT_TRUE(tracker.IsNewConfiguration(base, 1)) << "the other pipeline's first";
  // The header (the report's time) is not part of the configuration.
  EXPECT_FALSE(tracker.IsNewConfiguration(with([](auto& s) { s.header[0] = 77; }), 0));
  const struct {
    const char* what;
    OpticalMeasurementSettings settings;
  } changes[] = {
      {"an LED current", with([](auto& s) { s.led[1].current = 12500; })},
      {"an amplifier's gain", with([](auto& s) { s.led[2].second = 50; })},
      {"an amplifier's offset", with([](auto& s) { s.led[0].third = 3; })},
      {"an LED gone", with([](auto& s) { s.present[2] = 0; })},
  };
  for (const auto& c : changes) {
    EXPECT_TRUE(tracker.IsNewConfiguration(c.settings, 0)) << c.what;
    EXPECT_FALSE(tracker.IsNewConfiguration(c.settings, 0)) << c.what << " again";
    EXPECT_TRUE(tracker.IsNewConfiguration(base, 0)) << c.what << " undone";
  }
  EXPECT_FALSE(tracker.IsNewConfiguration(base, 1));
  tracker.Reset();
  EXPECT_TRUE(tracker.IsNewConfiguration(base, 1)) << "the first after a reset";
  EXPECT_FALSE(tracker.IsNewConfiguration(base, 2)) << "no such pipeline";
}

TEST(SpO2EngineAdapterTest, RecordsKeepTheirLayouts) {
  // SpO2 95.0 % (code 450), confidence 0.80 (80), 48 accepted seconds, valid.
  spo2_minute_record_t minute{0x01020304u, static_cast<uint16_t>(450 | (80 << 9)),
                              static_cast<uint8_t>((48 << 2) | 1)};
  const MinuteRecord m = MinuteRecordBytes(minute);
  EXPECT_EQ(m, (MinuteRecord{0x04, 0x03, 0x02, 0x01, 0xC2, 0xA1, 0xC1}));
  const MinuteValues v = DecodeMinute(minute);
  EXPECT_NEAR(v.spo2, 95.0f, 1e-4f);
  EXPECT_NEAR(v.confidence, 0.80f, 1e-5f);
  EXPECT_EQ(v.coverage, 48u);

  spo2_summary_t summary{};
  summary.start_s = 100;
  summary.end_s = 200;
  summary.average = 905;
  summary.lower = 880;
  summary.upper = 930;
  summary.records = 200;
  summary.valid_minutes = 35;
  const SummaryRecord s = SummaryRecordBytes(summary);
  EXPECT_EQ(s[0], 100);
  EXPECT_EQ(s[4], 200);
  EXPECT_EQ(SummaryField(s, kSummaryAverage), 905);
  EXPECT_EQ(SummaryField(s, 10), 880);
  EXPECT_EQ(SummaryField(s, 12), 930);
  for (size_t i = 14; i < 22; ++i) EXPECT_EQ(s[i], 0) << i;
  EXPECT_EQ(SummaryField(s, kSummaryMinutesAsleep), 200);
  EXPECT_EQ(SummaryField(s, kSummaryHighConfMinutes), 35);
  EXPECT_TRUE(JudgeSummary(905, 200, 35).valid());
}

}  // namespace
}  // namespace chre::spo2
