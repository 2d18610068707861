#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "testing/activity_traces.h"
#include "wellness/algo.h"
#include "wellness/sleep.h"
#include "wellness_internal.h"

namespace {

TEST(SleepLevelTest, FirstLimitAboveTheMotionSum) {
  struct {
    uint32_t sum;
    uint8_t level;
  } cases[] = {{0, 0},    {1079, 0},   {1080, 1},   {1319, 1},       {1320, 2},
               {8040, 9}, {64039, 14}, {64040, 15}, {UINT32_MAX, 15}};
  for (const auto& c : cases) EXPECT_EQ(txalg_autoSleep_LevelOfMotionSum(c.sum), c.level) << c.sum;
  // The metric of an epoch: three axes' ranges summed, on-wrist in bit 0.
  autosleep_extremes_t e;
  txalg_autoSleep_Init(&e, 1);
  txalg_autoSleep_ProcessSample(&e, 0, 0, 4096);
  txalg_autoSleep_ProcessSample(&e, 500, 300, 4376);  // 500 + 300 + 280 = 1080
  EXPECT_EQ(txalg_autoSleep_GetSleepMetricObject(&e), (1 << 1) | 1);
  txalg_autoSleep_NotifyOnWrist(&e, 0);
  txalg_autoSleep_Reset(&e);
  EXPECT_EQ(txalg_autoSleep_GetSleepMetricObject(&e), 0);  // no samples, off the wrist
}

TEST(SleepClassifierTest, WristCountAndLowPairsOverrideTheTree) {
  autosleep_classifier_t c;
  autosleep_classifier_init(&c);
  // Twenty active epochs on the wrist: awake.
  for (int i = 0; i < 20; ++i) autosleep_classifier_run(&c, 8, 1);
  EXPECT_EQ(c.state, SLEEP_AWAKE);
  // Ten quiet epochs give nine low pairs (the first pairs with an active
  // epoch): still awake; the eleventh quiet epoch makes ten: asleep.
  for (int i = 0; i < 10; ++i) EXPECT_NE(autosleep_classifier_run(&c, 0, 1), SLEEP_ASLEEP) << i;
  EXPECT_EQ(autosleep_classifier_run(&c, 0, 1), SLEEP_ASLEEP);
  // Off the wrist: once fewer than 11 of the last 20 epochs were on it the
  // state is 2 whatever the motion says.
  autosleep_classifier_t off = c;
  int epochs = 0;
  while (autosleep_classifier_run(&off, 0, 0) != SLEEP_OFF_WRIST) ++epochs;
  EXPECT_EQ(epochs, 9);  // the tenth off-wrist epoch leaves 10 of 20
  EXPECT_EQ(off.c[8], 10);
  // The tree on its two plain ends; a null argument is an error.
  const uint8_t still[5] = {20, 0, 80, 0, 0}, moving[5] = {0, 20, 0, 80, 80};
  EXPECT_EQ(autosleep_predict(still), 1);
  EXPECT_EQ(autosleep_predict(moving), 0);
  EXPECT_EQ(autosleep_predict(nullptr), 3);
}

TEST(SleepClassifierTest, MiddlePredictionCountKeepsTheState) {
  autosleep_classifier_t c;
  autosleep_classifier_init(&c);
  for (int i = 0; i < 40; ++i) autosleep_classifier_run(&c, 0, 1);
  ASSERT_EQ(c.state, SLEEP_ASLEEP);
  // Alternating levels 2 and 3: no low pair run of ten, no high pairs, so
  // the prediction count decides; with it between 10 and 30 nothing changes.
  autosleep_classifier_t k = c;
  k.n1 = 20;
  for (int i = 0; i < 40; ++i) k.predictions[i] = i < 20 ? 1 : 0;
  const uint8_t before = k.state;
  autosleep_classifier_run(&k, 3, 1);
  autosleep_classifier_run(&k, 2, 1);
  ASSERT_TRUE(k.n1 >= 10 && k.n1 <= 30 && k.c[7] <= 9 && k.c[5] <= 12 && k.c[6] <= 17);
  EXPECT_EQ(k.state, before);
}

TEST(SleepDetectionTest, QuietAndActiveCounts) {
  sleep_detection_t w;
  Txalg_SleepDetection_Init(&w);
  EXPECT_EQ(w.not_quiet, SLEEP_WINDOW);
  for (int i = 0; i < SLEEP_WINDOW - 37; ++i) Txalg_SleepDetection_UpdateBuffer(&w, (2 << 1) | 1);
  EXPECT_FALSE(w.quiet);  // 37 not-quiet entries left
  Txalg_SleepDetection_UpdateBuffer(&w, (2 << 1) | 1);
  EXPECT_TRUE(w.quiet);
  for (int i = 0; i < 85; ++i) Txalg_SleepDetection_UpdateBuffer(&w, (3 << 1) | 1);
  EXPECT_TRUE(w.active);  // 85 active entries
  EXPECT_FALSE(w.quiet);
  for (int i = 0; i < SLEEP_WINDOW; ++i) Txalg_SleepDetection_UpdateBuffer(&w, 15 << 1);
  EXPECT_FALSE(w.active);  // off the wrist nothing is active
  EXPECT_EQ(w.high, 0);
}

TEST(SleepScorerTest, WakeMagnitudeFromWeightedMinutesAndTurns) {
  sleep_scorer_t s;
  txalg_sleep_scorer_initializeSleepScorer(&s);
  EXPECT_EQ(txalg_sleep_scorer_GetWakeMagnitude(&s), 6);
  // The first minute still weighs the initial 1630s: 194 x 1630 = 316220.
  txalg_sleep_scorer_runSleepScorer60sEvent(&s);
  EXPECT_EQ(s.wake_magnitude, 2);
  for (int i = 0; i < 7; ++i) txalg_sleep_scorer_runSleepScorer60sEvent(&s);
  EXPECT_EQ(s.wake_magnitude, 1);
  // A turn of the wrist (z from +1 g to -1 g: 35 orientation counts) adds 4.
  txalg_sleep_scorer_runSleepScorer(&s, 0, 0, 4096);
  txalg_sleep_scorer_runSleepScorer60sEvent(&s);
  txalg_sleep_scorer_runSleepScorer(&s, 0, 0, -4096);
  txalg_sleep_scorer_runSleepScorer60sEvent(&s);
  EXPECT_EQ(s.wake_magnitude, 5);
  // A 2 Hz swing along x fills the minute (the band-pass passes it; a
  // minute of it weighs as an awake minute), a still wrist adds nothing.
  EXPECT_EQ(s.activity[SLEEP_SCORER_MINUTES - 1], 0);
  for (int i = 0; i < 1200; ++i)
    txalg_sleep_scorer_runSleepScorer(
        &s, static_cast<int16_t>(3000 * std::sin(2 * 3.14159265 * i / 10.0)), 0, -4096);
  EXPECT_GE(s.activity[SLEEP_SCORER_MINUTES - 1], 1200 * 5 / 2);
}

// Twelve hours through the library: two active hours, eight hours of a
// still wrist with a turnover every 40 minutes, two active hours.
uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }
std::vector<std::vector<uint8_t>> g_sleep_records;
void OnSite(void*, uint32_t type, const void* rec, size_t size) {
  if (type != 8) return;
  const uint8_t* b = static_cast<const uint8_t*>(rec);
  g_sleep_records.emplace_back(b, b + size);
}

TEST(SleepLibraryTest, StillNightIsAsleepWithinHalfAnHourAndAwakeSoonAfter) {
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  g_ms = 1000;
  ASSERT_EQ(algo_init_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
  ASSERT_EQ(algo_set_site_data_callback_unsafe(ctx, OnSite), 0);
  ASSERT_EQ(algo_start_unsafe(ctx), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, ALGO_ID_SLEEP, 1), 0);
  g_sleep_records.clear();
  wellness_client_t* c = &ctx->clients[CLIENT_ACCEL_20HZ];
  wellness_traces::Night trace;
  const uint32_t onset = trace.kOnset, end = trace.kEnd, total = trace.kTotal;
  uint32_t asleep_at = 0, awake_at = 0, asleep_seconds = 0;
  for (uint32_t sec = 0; sec < total; ++sec) {
    const bool night = trace.Asleep(sec);
    for (int i = 0; i < 20; ++i) {
      algo_accel_sample_t s = trace.Sample(sec, i);
      ASSERT_EQ(c->base.process_samples(ctx, &c->base, &s, 1, ACCELEROMETER), 0);
    }
    g_ms += 1000;
    ASSERT_EQ(algo_process_tick_unsafe(ctx, 1000), 0);
    const uint8_t state = algo_get_sleep_state_unsafe(ctx);
    if (night && state == SLEEP_ASLEEP) {
      ++asleep_seconds;
      if (asleep_at == 0) asleep_at = sec;
    }
    if (sec >= end && state == SLEEP_AWAKE && awake_at == 0) awake_at = sec;
    if (!night && sec > 600 && sec < onset) {
      ASSERT_NE(state, SLEEP_ASLEEP) << sec;
    }
  }
  ASSERT_NE(asleep_at, 0u);
  EXPECT_LE(asleep_at - onset, 30u * 60u);
  ASSERT_NE(awake_at, 0u);
  EXPECT_LE(awake_at - end, 10u * 60u);
  // The turnovers do not wake the sleeper for long.
  EXPECT_GT(asleep_seconds, (end - onset) * 9 / 10);
  // One 14-byte log every five minutes, each epoch byte with its wake
  // magnitude on the odd epochs.
  EXPECT_NEAR(static_cast<double>(g_sleep_records.size()), total / 300.0, 2);
  ASSERT_FALSE(g_sleep_records.empty());
  const auto& r = g_sleep_records[g_sleep_records.size() / 2];  // mid-night
  EXPECT_EQ(r.size(), 14u);
  for (int e = 0; e < 10; ++e) {
    EXPECT_EQ(r[4 + e] & 1, 1);          // on the wrist
    EXPECT_EQ((r[4 + e] >> 1) & 15, 0);  // still
    if (e % 2) {
      EXPECT_NE(r[4 + e] >> 5, 0);
    }
  }
  algo_sleep_coefficient_t coef;
  ASSERT_EQ(algo_get_sleep_coefficient_unsafe(ctx, &coef), 0);
  EXPECT_GE(coef.level, 3);  // the last epoch was active
}

}  // namespace
