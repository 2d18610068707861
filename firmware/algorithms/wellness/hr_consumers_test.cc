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
      for (int sec = 0; sec < 60; ++sec)
        algo_skellin_process_1_sec(&s_, bpm, confidence, on_wrist, 20);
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
  // All the activity modules at once: their boundary and wrist callbacks
  // fit the notification slots together.
  for (uint32_t id : {10u, 17u, 20u, 26u, 35u, 15u, 6u, 11u})
    ASSERT_EQ(algo_enable_processing_unsafe(ctx, id, 1), 0) << id;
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

namespace {

TEST(HrAtRestTest, RefusedUninitialisedAndTheWindowIntegral) {
  hr_at_rest_t o;
  std::memset(&o, 0, sizeof o);
  hr_rest_features_t out;
  EXPECT_EQ(txalg_hr_at_rest_process_heart_rate(&o, 60, 3), HR_REST_NOT_INITIALISED);
  EXPECT_EQ(txalg_hr_at_rest_process_60_sec(nullptr, &out, 60), HR_REST_NOT_INITIALISED);
  ASSERT_EQ(txalg_hr_at_rest_init(&o), 0);
  // 10 at t = 0 and 70 at t = 60 joined linearly: sum of 10 + t for t = 1..60.
  txalg_hr_at_rest_process_sprenn_logen(&o, 10.0f, 0);
  txalg_hr_at_rest_process_sprenn_logen(&o, 70.0f, 60);
  EXPECT_FLOAT_EQ(txalg_hr_at_rest_helper_calc_short_window_sum(&o.logen, 0, 60), 2430.0f);
  // Beyond the last entry the value holds.
  EXPECT_FLOAT_EQ(txalg_hr_at_rest_helper_calc_short_window_sum(&o.logen, 60, 120), 4200.0f);
}

// Minutes of a given heart rate, log energy and wrist state; the output of
// each minute step.
struct RestMinute {
  uint8_t bpm, on_wrist;
  float logen;
};
std::vector<int> RunRest(hr_at_rest_t* o, const std::vector<RestMinute>& minutes,
                         std::vector<hr_rest_features_t>* outs) {
  std::vector<int> results;
  uint32_t t = 1000;
  const uint8_t inputs[ACTIVITY_LR_INPUTS] = {1, 20, 5, 0, 10, 30, 40, 60, 200, 20, 0};
  for (const auto& m : minutes) {
    for (int s = 0; s < 60; ++s) {
      txalg_hr_at_rest_process_heart_rate(o, m.bpm, 3);
      txalg_hr_at_rest_process_is_onwrist(o, m.on_wrist);
      txalg_hr_at_rest_process_activity_input_1_sec(o, inputs);
      if (s % 30 == 0) txalg_hr_at_rest_process_sleep_coefficient(o, 1.0f, t + s);
    }
    txalg_hr_at_rest_process_sprenn_logen(o, m.logen, t + 30);
    t += 60;
    hr_rest_features_t out;
    results.push_back(txalg_hr_at_rest_process_60_sec(o, &out, t));
    outs->push_back(out);
  }
  return results;
}

TEST(HrAtRestTest, RestingMinutesComeOutTwoMinutesLateWithTheirFlags) {
  hr_at_rest_t o;
  ASSERT_EQ(txalg_hr_at_rest_init(&o), 0);
  std::vector<hr_rest_features_t> outs;
  const auto r = RunRest(&o, std::vector<RestMinute>(5, {58, 1, 20.0f}), &outs);
  // The oldest of three minute records and the previous call's probability
  // are needed: the first two steps are refused.
  EXPECT_EQ(r[0], HR_REST_NOT_READY);
  EXPECT_EQ(r[1], HR_REST_NOT_READY);
  for (int i = 2; i < 5; ++i) {
    ASSERT_EQ(r[i], 0) << i;
    EXPECT_FLOAT_EQ(outs[i].bpm, 58.0f);
    EXPECT_FLOAT_EQ(outs[i].conf3, 1.0f);
    EXPECT_EQ(outs[i].time, 1000u + i * 60u);  // the previous call's time
    EXPECT_EQ(outs[i].resting, 1);
    EXPECT_EQ(outs[i].off_wrist, 0);
    EXPECT_GT(outs[i].activity_probability, 0.0f);
  }
  // Hard activity (log energy above 90) or the wrist left: not resting.
  hr_at_rest_t a;
  txalg_hr_at_rest_init(&a);
  outs.clear();
  const auto ra = RunRest(&a,
                          {{58, 1, 20},
                           {58, 1, 20},
                           {58, 1, 20},
                           {120, 1, 200},
                           {120, 1, 200},
                           {58, 0, 20},
                           {58, 0, 20},
                           {58, 0, 20}},
                          &outs);
  ASSERT_EQ(ra[4], 0);
  EXPECT_EQ(outs[4].resting, 0);  // the short log-energy window of the active minute
  ASSERT_EQ(ra[7], 0);
  EXPECT_EQ(outs[7].off_wrist, 1);
  EXPECT_EQ(outs[7].resting, 0);
}

}  // namespace
