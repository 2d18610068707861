#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/hr_consumers.h"
#include "wellness_internal.h"

namespace {

TEST(ZoneMinutesTest, MinuteMeanAgainstTheThresholds) {
  struct {
    uint8_t seconds, bpm;
    int qualifies;
    uint8_t minutes, zone;
  } cases[] = {
      {29, 180, 1, 0, 0},  // 29 counted seconds credit nothing
      {30, 180, 1, 2, 3}, {30, 173, 1, 2, 3}, {60, 172, 1, 2, 2}, {60, 136, 1, 2, 2},
      {60, 135, 1, 1, 1}, {60, 108, 1, 1, 1}, {60, 107, 1, 0, 0}, {60, 150, 0, 0, 0},
  };
  zone_minutes_t z;
  algo_zone_minutes_init(&z, ZONE_FAT_BURN_DEFAULT, ZONE_CARDIO_DEFAULT, ZONE_PEAK_DEFAULT);
  for (const auto& c : cases) {
    for (int s = 0; s < 60; ++s)
      algo_zone_minutes_process_1_sec(&z, c.bpm, s < c.seconds ? 2 : 0);  // 0: not counted
    algo_zone_minutes_process_60_sec(&z, c.qualifies);
    EXPECT_EQ(z.minutes, c.minutes) << int(c.seconds) << " s at " << int(c.bpm);
    EXPECT_EQ(z.zone, c.zone) << int(c.seconds) << " s at " << int(c.bpm);
    EXPECT_EQ(z.seconds, 0);
  }
}

TEST(SkellinTest, ThresholdsFromAgeAndRestingRate) {
  const struct {
    uint8_t age, resting;
    float high, low;
  } cases[] = {
      {40, 60, 120.0f, 47.0f},  // 60 + 0.4 x 120 = 108, raised to 120
      {20, 80, 128.0f, 50.0f},  // 80 + 0.4 x 120; 67 lowered to 50
      {0, 60, 120.0f, 47.0f},   // no age
      {40, 0, 120.0f, 50.0f},   // no resting rate
      {10, 45, 120.0f, 36.0f},  // 45 + 0.4 x 165 = 111 -> 120; 32 -> 36
  };
  for (const auto& c : cases) {
    algo_skellin_thresholds_t t;
    algo_skellin_calc_thresholds(c.age, c.resting, &t);
    EXPECT_FLOAT_EQ(t.high_bpm, c.high) << int(c.age) << "/" << int(c.resting);
    EXPECT_FLOAT_EQ(t.low_bpm, c.low) << int(c.age) << "/" << int(c.resting);
    EXPECT_TRUE(algo_skellin_are_thresholds_valid(&t));
  }
  const algo_skellin_thresholds_t bad = {60.0f, 50.0f};  // high below 70
  EXPECT_FALSE(algo_skellin_are_thresholds_valid(&bad));
}

struct Alert {
  uint8_t kind, delivered, status;
};
std::vector<Alert> g_alerts;
void OnAlert(void*, uint8_t kind, uint8_t delivered, uint8_t, uint8_t status) {
  g_alerts.push_back({kind, delivered, status});
}

class SkellinAlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_alerts.clear();
    const algo_skellin_thresholds_t t = {120.0f, 47.0f};
    algo_skellin_init(&s_, &t, OnAlert, nullptr);
    // Resting minutes until the motion history is ready.
    Minutes(16 + SKELLIN_HISTORY_READY - 1, 70);
    ASSERT_TRUE(s_.history_ready);
  }
  void Minutes(int n, uint8_t bpm, uint8_t confidence = 3, uint8_t on_wrist = 1) {
    for (int m = 0; m < n; ++m) {
      for (int sec = 0; sec < 60; ++sec) algo_skellin_process_1_sec(&s_, bpm, confidence, on_wrist, 20);
      algo_skellin_process_sleep_coefficient(&s_, 1);
      ASSERT_EQ(algo_skellin_check_alerts(&s_, 0, now_s_ += 60), 0);
    }
  }
  skellin_t s_;
  uint32_t now_s_ = 0;
};

TEST_F(SkellinAlertTest, TenConsecutiveMinutesAlertNineAndAResetDoNot) {
  Minutes(9, 130);
  EXPECT_EQ(s_.high_count, 9);
  Minutes(1, 80);  // a normal minute resets the count
  EXPECT_EQ(s_.high_count, 0);
  EXPECT_TRUE(g_alerts.empty());
  Minutes(10, 130);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0].kind, SKELLIN_ALERT_HIGH);
  EXPECT_EQ(g_alerts[0].delivered, 1);
  EXPECT_EQ(algo_skellin_get_alert_status(&s_), SKELLIN_STATUS_DELIVERED);
  skellin_alert_info_t info;
  algo_skellin_get_alert_info(&s_, &info);
  EXPECT_EQ(info.bpm, 130);
  EXPECT_EQ(info.time_s, now_s_);
  // Within the hour's cooldown a second alert is held; a low one too,
  // unless the cooldown is overridden.
  Minutes(10, 40);
  ASSERT_EQ(g_alerts.size(), 2u);
  EXPECT_EQ(g_alerts[1].kind, SKELLIN_ALERT_LOW);
  EXPECT_EQ(g_alerts[1].status, SKELLIN_STATUS_HELD);
  algo_skellin_validation_override(&s_, 1, 0);
  Minutes(10, 40);
  ASSERT_EQ(g_alerts.size(), 3u);
  EXPECT_EQ(g_alerts[2].delivered, 1);
}

TEST_F(SkellinAlertTest, OffWristAlertIsHeldAndThresholdChangeResetsTheCount) {
  Minutes(10, 130, 3, 0);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0].status, SKELLIN_STATUS_HELD);
  Minutes(5, 130);
  const algo_skellin_thresholds_t same = {120.05f, 47.0f}, moved = {125.0f, 47.0f};
  algo_skellin_set_hr_thresholds(&s_, &same);
  EXPECT_EQ(s_.high_count, 5);
  algo_skellin_set_hr_thresholds(&s_, &moved);
  EXPECT_EQ(s_.high_count, 0);
  // Resting qualifying minutes on the wrist set the daily extremes.
  EXPECT_EQ(s_.daily.max_bpm, 130);
  EXPECT_EQ(s_.daily.min_bpm, 70);
}

// Through the library: the heart rate of a run credits zone minutes.
uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }

TEST(HrConsumersLibraryTest, ZoneMinutesAndAlertRunOnTheBoundaries) {
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  uint8_t stats[ALGO_PERSISTENT_STATS_BYTES] = {};
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  ASSERT_EQ(algo_init_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
  algo_set_persistent_stats_ptr_unsafe(ctx, stats);
  ASSERT_EQ(algo_reset_persistent_stats_unsafe(ctx, 0, 0), 0);
  ASSERT_EQ(algo_start_unsafe(ctx), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 20, 1), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 26, 1), 0);
  ctx->mode_manager.session = 1;  // an exercise is tracked
  const uint32_t before = algo_get_zone_minutes_unsafe(ctx);
  for (int sec = 0; sec < 10 * 60; ++sec) {
    ctx->hr_bpm = 150;  // cardio
    ctx->hr_confidence = 3;
    g_ms += 1000;
    ASSERT_EQ(algo_process_tick_unsafe(ctx, 1000), 0);
  }
  const uint32_t credited = algo_get_zone_minutes_unsafe(ctx) - before;
  EXPECT_GE(credited, 2u * 9u);
  EXPECT_LE(credited, 2u * 10u);
  EXPECT_EQ(algo_get_current_hr_zone(ctx), 2);
  EXPECT_TRUE(ctx->skellin.initialised);
  EXPECT_GE(ctx->skellin.ring_count, 9);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 20, 0), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 26, 0), 0);
}

}  // namespace
