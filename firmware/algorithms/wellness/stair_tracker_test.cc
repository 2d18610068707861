#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo.h"
#include "wellness/stair_tracker.h"
#include "wellness_internal.h"

namespace {

constexpr int32_t kFt = STAIR_FT;
constexpr double kSeaLevelPa = 101325.0;
constexpr double kPaPerMetre = 12.0;

// Drives the tracker tick by tick: a step every `step_ticks` while walking,
// the pressure answered on the tick after it was asked for.
struct Driver {
  stair_tracker_t t{};
  bool want = false;
  uint32_t tick = 0;
  Driver() {
    TxalgStairTracker_Initialize(&t);
    t.mode = 1;
  }
  // One tick at pressure `pa`; returns the tracker's answer.
  int Tick(double pa, bool walking, uint32_t step_ticks = 10, bool unusable = false) {
    stair_tracker_input_t in{};
    in.steps_counting = walking;
    in.step_detected = walking && tick % step_ticks == 0;
    if (want) {
      in.pressure_present = 1;
      in.sample_unusable = unusable;
      in.pressure = static_cast<int32_t>(std::lround(pa));
    }
    ++tick;
    want = TxalgStairTracker_Run(&t, &in) == 1;
    return want;
  }
  void Run(uint32_t ticks, double pa, bool walking) {
    for (uint32_t i = 0; i < ticks; ++i) Tick(pa, walking);
  }
};

double PaAtMetres(double m) { return kSeaLevelPa - m * kPaPerMetre; }

TEST(StairTrackerTest, PressureToHeightFollowsTheSlopeTable) {
  // 10 Pa lower at the table's 101300 Pa point: 10 x 4476 (Q14 ft).
  EXPECT_EQ(Altimeter_ComputeElevation(101290, 101300),
            10 * 4476 + (-10 * (4476 - 4068) / -12600) * 10);
  EXPECT_EQ(Altimeter_ComputeElevation(120000, 120100), 100 * 4068);
  EXPECT_EQ(Altimeter_ComputeElevation(20000, 20100), 100 * 11769);
  // Halfway between two points the slope is halfway.
  EXPECT_EQ(Altimeter_ComputeElevation(95590, 95591), (4476 + 4932) / 2);
  EXPECT_EQ(Altimeter_ComputeElevation(101300, 101300), 0);
}

TEST(StairTrackerTest, FirstAndEveryEleventhIdleSampleReadZero) {
  Driver d;
  // The first idle measurement comes at once: it becomes the reference.
  EXPECT_EQ(d.Tick(PaAtMetres(100), false), 1);
  d.Tick(PaAtMetres(100), false);
  EXPECT_EQ(d.t.reference_pressure, static_cast<int32_t>(std::lround(PaAtMetres(100))));
  EXPECT_EQ(d.t.latest_height, 0);
  // Idle measurements follow, one per 1200 ticks, each 1 m higher; the
  // eleventh in a row takes a new reference and reads 0 again.
  std::vector<int32_t> heights;
  for (int m = 1; m <= 12; ++m) {
    for (uint32_t i = 0; i < STAIR_PRESSURE_PERIOD; ++i) {
      const bool asked = d.want;
      d.Tick(PaAtMetres(100 + m), false);
      if (asked) heights.push_back(d.t.latest_height);
    }
  }
  ASSERT_GE(heights.size(), 11u);
  EXPECT_GT(heights[0], 3 * kFt);   // 1 m = 3.3 ft
  EXPECT_GT(heights[8], 25 * kFt);  // the tenth, 9 m up
  EXPECT_EQ(heights[9], 0);         // the eleventh in a row
  EXPECT_GT(heights[10], 3 * kFt);
}

TEST(StairTrackerTest, OneJumpWhileWalkingIsIgnoredTwoResetTheFilter) {
  Driver d;
  d.Run(400, PaAtMetres(0), true);  // settle on the level
  const int32_t before = d.t.raw[STAIR_RAW - 1];
  // 40 ft is about 146 Pa: one measurement there, then back.
  const double jump = PaAtMetres(40 * 0.3048);
  auto measure = [&](double pa) {
    while (!d.want) d.Tick(PaAtMetres(0), true);
    d.Tick(pa, true);  // the answer
    d.Tick(pa, true);  // processed
  };
  measure(jump);
  EXPECT_EQ(d.t.raw[STAIR_RAW - 1], before);  // repeated, not taken
  EXPECT_EQ(d.t.jump_seen, 1);
  measure(PaAtMetres(0));
  EXPECT_EQ(d.t.jump_seen, 0);
  // Two in a row: the second is taken and the filter restarts there.
  measure(jump);
  measure(jump);
  const int32_t high = d.t.raw[STAIR_RAW - 1];
  EXPECT_GT(high - before, 39 * kFt);
  EXPECT_EQ(d.t.reference, high);
  EXPECT_EQ(d.t.est[STAIR_EST - 1], high);
  EXPECT_EQ(d.t.direction, 0);
  EXPECT_EQ(d.t.reported, 0);
}

TEST(StairTrackerTest, CreditsRoundToTensAndALargeCreditIsDropped) {
  struct Case {
    int32_t rise;
    uint16_t reported;
  } cases[] = {{6 * kFt, 0}, {7 * kFt, 1}, {16 * kFt, 1}, {17 * kFt, 2}};
  for (const Case& c : cases) {
    stair_tracker_t t{};
    TxalgStairTracker_Initialize(&t);
    t.reference = 100 * kFt;
    t.est[STAIR_EST - 1] = 100 * kFt + c.rise;
    altitudeGain(&t, 1);
    EXPECT_EQ(t.accumulated, static_cast<uint32_t>(c.rise));
    EXPECT_EQ(t.reported, c.reported) << c.rise / kFt;
    EXPECT_EQ(t.gain_ft, c.reported * 10u);
    EXPECT_EQ(t.reference, t.est[STAIR_EST - 1]);
    EXPECT_EQ(t.direction, 1);
    EXPECT_EQ(t.climb_timeout, 2000);
  }
  // 36 ft in one credit: the climb ends at the new level without a gain.
  {
    stair_tracker_t t{};
    TxalgStairTracker_Initialize(&t);
    t.direction = 1;
    t.est[STAIR_EST - 1] = 36 * kFt;
    stair_tracker_credit(&t, 36 * kFt, 1);
    EXPECT_EQ(t.direction, 0);
    EXPECT_EQ(t.reported, 0);
    EXPECT_EQ(t.climb_amount, 0u);
    EXPECT_EQ(t.reference, 36 * kFt);
    t.est[STAIR_EST - 1] = 36 * kFt + 35 * kFt;
    stair_tracker_credit(&t, 35 * kFt, 1);
    EXPECT_EQ(t.reported, 3);  // (35 + 3) / 10
  }
  // At 25 reported units over the minute's base no more is added.
  stair_tracker_t t{};
  TxalgStairTracker_Initialize(&t);
  t.reported = 25;
  t.est[STAIR_EST - 1] = 9 * kFt;
  altitudeGain(&t, 1);
  EXPECT_EQ(t.reported, 25);
  EXPECT_EQ(t.gain_updated, 0);
}

// A walk up ten floors of 3 m, one floor per 15 s, then on the level.
TEST(StairTrackerTest, FloorClimbGainsWithinTenPercent) {
  Driver d;
  d.Run(1200, PaAtMetres(0), true);
  const uint32_t climb_ticks = 10 * 15 * 20;
  for (uint32_t i = 0; i < climb_ticks; ++i) d.Tick(PaAtMetres(30.0 * i / climb_ticks), true);
  d.Run(2400, PaAtMetres(30), true);
  const double climbed_ft = 30 / 0.3048;
  const double gained = d.t.reported * 10.0;
  EXPECT_NEAR(gained, climbed_ft, 0.1 * climbed_ft) << "accumulated ft " << d.t.accumulated / kFt;
  // Walking on the level gains nothing.
  Driver flat;
  flat.Run(6000, PaAtMetres(0), true);
  EXPECT_EQ(flat.t.reported, 0);
}

TEST(StairTrackerTest, AverageChangeNeedsTwentyUpdates) {
  stair_tracker_t t{};
  TxalgStairTracker_Initialize(&t);
  t.mode = 1;
  for (int i = 0; i < 19; ++i) updateHeightEstBuffer(&t, 0, kFt);
  EXPECT_EQ(TxalgStairTracker_CalculateAveChangePerStep(&t), 0);
  updateHeightEstBuffer(&t, 0, kFt);
  EXPECT_EQ(TxalgStairTracker_CalculateAveChangePerStep(&t), 305);  // 1 ft = 305 mm
  for (int i = 0; i < 20; ++i) updateHeightEstBuffer(&t, 0, -3 * kFt);
  EXPECT_EQ(TxalgStairTracker_CalculateAveChangePerStep(&t), -305);
  TxalgStairTracker_Run60sEvent(&t);
  EXPECT_EQ(TxalgStairTracker_CalculateAveChangePerStep(&t), 0);
}

// The library end: enabling algorithm 9 in all-day mode joins the 20 Hz
// client and its altimeter sampler; steps and answered polls climb.
uint64_t g_ms = 1000;
uint64_t Now() { return g_ms; }

TEST(StairTrackerLibraryTest, TwentyHertzClientPollsPressureAndGains) {
  std::vector<uint64_t> storage(algo_get_context_byte_size() / 8 + 2, 0);
  auto* ctx = reinterpret_cast<sAlgorithmContext*>(storage.data());
  ASSERT_EQ(algo_init_unsafe(ctx), 0);
  ASSERT_EQ(algo_set_time_hooks_unsafe(ctx, Now, Now), 0);
  std::vector<uint8_t> stats(algo_get_persistent_stats_byte_size());
  algo_set_persistent_stats_ptr_unsafe(ctx, stats.data());
  ASSERT_EQ(algo_reset_persistent_stats_unsafe(ctx, 0, 0), 0);
  ASSERT_EQ(algo_start_unsafe(ctx), 0);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 9, 1), 0);
  wellness_client_t* c = &ctx->clients[CLIENT_ACCEL_20HZ];
  ASSERT_TRUE(c->registered & (1ull << 9));
  EXPECT_EQ(ctx->stair_tracker.mode, 1);
  uint32_t polls = 0;
  const uint32_t climb_ticks = 10 * 15 * 20;
  for (uint32_t i = 0; i < 1200 + climb_ticks + 2400; ++i) {
    g_ms += 50;
    if (i % 10 == 0) pedometer_mimic_process_step(&ctx->mimic, g_ms * 1000000ull);
    if (ctx->stair_client.poll_outstanding) {
      const double m = i < 1200 ? 0 : i < 1200 + climb_ticks ? 30.0 * (i - 1200) / climb_ticks : 30;
      algo_accel_sample_t alt{};
      alt.word = ALGO_SAMPLE_WORD(g_ms, 1);
      const int32_t pa = static_cast<int32_t>(std::lround(PaAtMetres(m)));
      std::memcpy(reinterpret_cast<uint8_t*>(&alt) + 8, &pa, sizeof pa);
      ASSERT_EQ(c->base.process_samples(ctx, &c->base, &alt, 1, ALTIMETER), 0);
      ++polls;
    }
    algo_accel_sample_t s{};
    s.word = ALGO_SAMPLE_WORD(g_ms, 1);
    s.z = 4096;
    ASSERT_EQ(c->base.process_samples(ctx, &c->base, &s, 1, ACCELEROMETER), 0);
  }
  EXPECT_GT(polls, 300u);
  const double climbed_ft = 30 / 0.3048;
  EXPECT_NEAR(algo_get_elevation_gain_ft_unsafe(ctx), climbed_ft, 0.1 * climbed_ft);
  ASSERT_EQ(algo_enable_processing_unsafe(ctx, 9, 0), 0);
  EXPECT_FALSE(c->registered & (1ull << 9));
  EXPECT_EQ(ctx->stair_tracker.mode, 0);
}

}  // namespace
