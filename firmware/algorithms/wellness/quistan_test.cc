#include <cmath>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/quistan.h"
#include "wellness_internal.h"

namespace {

std::vector<quistan_lap_t> g_laps;
void OnLap(void*, const quistan_lap_t* lap) { g_laps.push_back(*lap); }

// A Sprenn record the swimming rule accepts (byte 2 = 140, bytes 1 and 9 low).
const uint8_t kSwimming[15] = {0, 0, 140};
const uint8_t kWalking[15] = {0, 200, 100, 0, 0, 0, 0, 0, 0, 250};

// Pool swim at 20 Hz: `laps` laps of `lap_s` seconds of arm strokes at
// 0.8 Hz (a forearm swing on x over gravity on z), each followed by a rest
// at the wall; a Sprenn record every 1024 samples.
uint32_t Swim(quistan_state_t* q, int laps, double lap_s, double rest_s, double tail_s,
              const uint8_t* features) {
  uint32_t i = 0;
  auto push = [&](double ax) {
    const int16_t s[3] = {static_cast<int16_t>(std::lround(ax)), 300, 4096};
    Txalg_quistan_process(q, s, 100 + i / 20);
    if (++i % 1024 == 0) Txalg_quistan_pushSprennFeatures(q, features);
  };
  for (int lap = 0; lap < laps; ++lap) {
    for (int k = 0; k < lap_s * 20; ++k) push(8000 * std::sin(2 * M_PI * 0.8 * k / 20.0));
    for (int k = 0; k < rest_s * 20; ++k) push(0);
  }
  for (int k = 0; k < tail_s * 20; ++k) push(0);
  return i;
}

TEST(QuistanTest, TenLapsOfPoolSwimGiveTenLapRecords) {
  quistan_state_t q;
  g_laps.clear();
  Txalg_quistan_init(&q, 100, OnLap, nullptr);
  EXPECT_TRUE(Txalg_quistan_IsSuspended(&q));
  Swim(&q, 10, 25, 5, 240, kSwimming);
  EXPECT_NEAR(static_cast<double>(g_laps.size()), 10.0, 1.0);
  for (const quistan_lap_t& lap : g_laps) {
    EXPECT_NEAR(lap.duration_s, 25, 3);
    EXPECT_NEAR(lap.strokes, 20, 3);
    EXPECT_EQ(lap.kind, 0);
  }
  ASSERT_FALSE(g_laps.empty());
  EXPECT_NEAR(g_laps[0].start_s, 100, 2);
}

// Without a turn a lap still closes once it passes a minute, and the
// next one follows at once: strokes past the lap arrays still count.
TEST(QuistanTest, LongSwimWithoutTurnsIsCutIntoLapsOfAtMostAMinute) {
  quistan_state_t q;
  g_laps.clear();
  Txalg_quistan_init(&q, 100, OnLap, nullptr);
  Swim(&q, 1, 130, 0, 240, kSwimming);
  ASSERT_GE(g_laps.size(), 2u);
  uint32_t total = 0, strokes = 0;
  for (const quistan_lap_t& lap : g_laps) {
    EXPECT_LE(lap.duration_s, 60);
    total += lap.duration_s;
    strokes += lap.strokes;
  }
  EXPECT_NEAR(total, 130, 10);
  EXPECT_NEAR(strokes, 104, 10);
}

TEST(QuistanTest, LapsOutsideSwimmingAreDroppedAndATaggedSessionKeepsThem) {
  quistan_state_t q;
  g_laps.clear();
  Txalg_quistan_init(&q, 100, OnLap, nullptr);
  Swim(&q, 4, 25, 5, 240, kWalking);
  EXPECT_TRUE(g_laps.empty());
  // A session the user started is swimming whatever the features say.
  Txalg_quistan_init(&q, 100, OnLap, nullptr);
  Txalg_quistan_setUserInitiated(&q, 1);
  Swim(&q, 4, 25, 5, 240, kWalking);
  ASSERT_NEAR(static_cast<double>(g_laps.size()), 4.0, 1.0);
  EXPECT_EQ(g_laps[0].kind, 2);
}

TEST(QuistanTest, StillWristStaysSuspended) {
  quistan_state_t q;
  Txalg_quistan_init(&q, 0, OnLap, nullptr);
  const int16_t s[3] = {0, 0, 4096};
  for (int i = 0; i < 200; ++i) Txalg_quistan_process(&q, s, i / 20);
  EXPECT_TRUE(Txalg_quistan_IsSuspended(&q));
  EXPECT_EQ(q.lc.count, 0u);
}

// The log flush keeps swimming laps of at least 151 samples with more than
// four strokes; every flushed entry is freed.
TEST(QuistanTest, LogFlushRule) {
  struct Case {
    uint32_t duration;
    uint8_t strokes, swimming;
    bool reported;
  } cases[] = {{151, 5, 1, true}, {150, 5, 1, false}, {151, 4, 1, false}, {400, 9, 0, false}};
  for (const Case& c : cases) {
    quistan_state_t q;
    g_laps.clear();
    Txalg_quistan_init(&q, 0, OnLap, nullptr);
    q.lc.count = 2000;
    log_lap(&q.lc, 400, c.duration, c.strokes);
    EXPECT_EQ(q.lc.log[0].state, 2);  // open until the feature windows pass
    write_possible_logs(&q, 1000);
    EXPECT_TRUE(g_laps.empty());
    q.lc.log[0].state = 1;
    q.lc.log[0].swimming = c.swimming;
    write_possible_logs(&q, 1000);
    EXPECT_EQ(g_laps.size(), c.reported ? 1u : 0u) << c.duration;
    EXPECT_EQ(q.lc.log[0].state, 0);
    if (c.reported) {
      EXPECT_EQ(g_laps[0].start_s, 1000u - 100u + 20u);  // origin + start / 20
      EXPECT_EQ(g_laps[0].duration_s, c.duration / 20);
    }
  }
}

TEST(QuistanTest, RootAndPrincipalAxis) {
  EXPECT_EQ(Txalg_quistan_approxRootE(0), 0u);
  EXPECT_EQ(Txalg_quistan_approxRootE(99), 9u);
  EXPECT_EQ(Txalg_quistan_approxRootE(3ull * 32768 * 32768), 56755u);
  // Motion on y only: the component turns to the y axis.
  const int32_t cov[6] = {10, 1000000, 10, 0, 0, 0};
  int16_t pc[3] = {18918, 18918, 18918};
  Txalg_quistan_updatePrincipalComponent(cov, pc, 6);
  EXPECT_GT(pc[1], 32000);
  EXPECT_LT(std::abs(pc[0]), 200);
  // A zero matrix falls back to the diagonal.
  const int32_t zero[6] = {};
  Txalg_quistan_updatePrincipalComponent(zero, pc, 1);
  EXPECT_EQ(pc[0], 18918);
}

// The library end: algorithm 8 on the 20 Hz client during a swim the user
// started; each lap is a type-1 record of kind 2 and swim calories.
std::vector<std::vector<uint8_t>> g_records;
void OnSite(void*, uint32_t type, const void* rec, size_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(rec);
  if (type == 1) g_records.emplace_back(b, b + size);
}
uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }
int g_calorie_events = 0;
void OnEvent(void*, uint32_t id, const void*, size_t) { g_calorie_events += id == 33; }

TEST(QuistanLibraryTest, SwimSessionReportsLapRecordsAndCalories) {
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  ASSERT_EQ(algo_init_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
  ASSERT_EQ(algo_set_site_data_callback_unsafe(ctx, OnSite), 0);
  ASSERT_EQ(algo_set_event_callback_unsafe(ctx, 33, OnEvent), 0);
  ASSERT_EQ(algo_start_unsafe(ctx), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 8, 1), 0);
  wellness_client_t* c = &ctx->clients[CLIENT_ACCEL_20HZ];
  ASSERT_TRUE(c->registered & (1ull << 8));
  mode_manager_process_signal(ctx, 32);  // the user starts a swim
  ASSERT_TRUE(Txalg_quistan_IsUserInitiated(&ctx->quistan));
  g_records.clear();
  g_calorie_events = 0;
  const int laps = 3;
  const uint32_t n = (laps * 30 + 200) * 20;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t k = i % 600;
    const double ax = i < laps * 600u && k < 500 ? 8000 * std::sin(2 * M_PI * 0.8 * k / 20.0) : 0;
    g_ms = 1000 + i * 50u;
    algo_accel_sample_t s{};
    s.word = ALGO_SAMPLE_WORD(g_ms, 1);
    s.x = static_cast<int16_t>(std::lround(ax));
    s.y = 300;
    s.z = 4096;
    ASSERT_EQ(c->base.process_samples(ctx, &c->base, &s, 1, ACCELEROMETER), 0);
  }
  ASSERT_NEAR(static_cast<double>(g_records.size()), laps, 1.0);
  EXPECT_EQ(g_records[0].size(), 9u);
  EXPECT_EQ(g_records[0][7], 0);  // no stroke type
  EXPECT_EQ(g_records[0][8], 2);  // a lap of the user's session
  EXPECT_GE(g_records[0][6], 15);
  EXPECT_EQ(g_calorie_events, static_cast<int>(g_records.size()));  // each lap's swim calories
  mode_manager_process_signal(ctx, 53);
  EXPECT_FALSE(Txalg_quistan_IsUserInitiated(&ctx->quistan));
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 8, 0), 0);
  EXPECT_FALSE(c->registered & (1ull << 8));
}

}  // namespace
