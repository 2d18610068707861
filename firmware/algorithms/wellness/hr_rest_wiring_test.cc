#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/msa.h"
#include "wellness_internal.h"

namespace {

uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }
int g_events80 = 0;
void OnEvent(void*, uint32_t, const void*, size_t) { ++g_events80; }

// With the stress model on, a calm wrist at 58 bpm gives the minute's
// heart-rate-at-rest features (event 80) once its rings are ready; off,
// nothing more is produced.
TEST(HrAtRestLibraryTest, RunsWithTheStressModelAndPublishesItsMinutes) {
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  ASSERT_EQ(algo_init_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
  ASSERT_EQ(algo_set_event_callback_unsafe(ctx, 80, OnEvent), 0);
  ASSERT_EQ(algo_start_unsafe(ctx), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, ALGO_ID_MSA, 1), 0);
  EXPECT_EQ(ctx->hr_rest.initialised, 1);
  g_events80 = 0;
  auto minutes = [&](int n) {
    for (int m = 0; m < n; ++m) {
      for (int s = 0; s < 60; ++s) {
        g_ms += 1000;
        ctx->hr_bpm = 58;
        ctx->hr_confidence = 3;
        broadcast_notification(ctx, 4);
        if (s == 29) {  // a Sprenn record and a sleep coefficient each half minute
          algo_sprenn_features_t f{};
          const uint32_t t = static_cast<uint32_t>(g_ms / 1000);
          std::memcpy(f.bytes, &t, sizeof t);
          f.bytes[4 + 2] = 20;  // low log energy
          set_sprenn_features(ctx, &f);
          const algo_sleep_coefficient_t c = {t, 2, 1};
          set_sleep_coefficient(ctx, &c);
        }
      }
      broadcast_notification(ctx, 5);
    }
  };
  minutes(6);
  EXPECT_GT(g_events80, 0);
  algo_hr_at_rest_features_t out;
  ASSERT_EQ(algo_get_hr_at_rest_features_unsafe(ctx, &out), 0);
  hr_rest_features_t f;
  std::memcpy(&f, out.bytes, sizeof f);
  EXPECT_FLOAT_EQ(f.bpm, 58);
  EXPECT_FLOAT_EQ(f.confidence, 3);
  EXPECT_FLOAT_EQ(f.conf3, 1);
  EXPECT_EQ(f.off_wrist, 0);
  EXPECT_EQ(f.resting, 1);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, ALGO_ID_MSA, 0), 0);
  const int before = g_events80;
  minutes(2);
  EXPECT_EQ(g_events80, before);
}

}  // namespace
