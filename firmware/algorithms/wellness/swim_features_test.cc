#include <cmath>
#include <cstdint>
#include <cstring>

#include "gtest/gtest.h"
#include "wellness/steps.h"
#include "wellness/swim_features.h"

namespace {

TEST(SwimLapCheckTest, BarometerValidationLimits) {
  struct {
    int16_t s, n;
    bool kept;
  } cases[] = {{200, 0, false},  {201, 9, true},    {201, 10, false},  {300, 149, false},
               {301, 149, true}, {301, 150, false}, {500, 255, false}, {501, 255, true}};
  for (const auto& c : cases)
    EXPECT_EQ(swim_lap_barometer_valid(c.s, c.n), c.kept) << c.s << "/" << c.n;
}

TEST(SwimLapCheckTest, StrokeTypeAndMets) {
  swim_lap_check_t lap;
  // No stroke spread on either axis: unknown stroke.
  const int16_t none[STROKE_FEATURES] = {0, 0, 0, 0, 5, 250};
  ASSERT_EQ(swim_check_lap(none, 750, 12, 2500, &lap), 1);
  EXPECT_EQ(lap.stroke_type, SWIM_STROKE_UNKNOWN);
  EXPECT_EQ(lap.duration_s, 30);
  EXPECT_EQ(lap.decimet_minutes, calculate_swim_mets(30, 12, 2500));
  // At the classifier's feature offsets the class offsets decide: class 0.
  const int16_t mean[STROKE_FEATURES] = {-451, 2378, 0, 315, 63, 400};
  ASSERT_EQ(swim_check_lap(mean, 750, 12, 2500, &lap), 1);
  EXPECT_EQ(lap.stroke_type, 0);
  const int16_t dry[STROKE_FEATURES] = {-451, 2378, 0, 315, 63, 300};
  EXPECT_EQ(swim_check_lap(dry, 750, 12, 2500, &lap), 0);
}

// A 20 s lap: gyro y swinging 1000 counts, accel y 800 counts (50 after the
// shift) around 0, the barometer at 8 Hz dipping under water (+600 Pa) for
// three samples of every eight.
TEST(StrokeFeaturesTest, LapTotalsBetweenStartAndEnd) {
  stroke_features_t x;
  init_stroke_feature_extractor(&x, 0);
  const double kPi = 3.14159265358979;
  auto feed_second = [&](uint32_t sec) {
    for (int i = 0; i < 25; ++i) {
      const double t = sec + i / 25.0;
      feed_stroke_feature_imu_sample(&x, static_cast<uint32_t>(t * 1000),
                                     static_cast<int16_t>(800 * std::sin(2 * kPi * 0.5 * t)),
                                     static_cast<int16_t>(1000 * std::sin(2 * kPi * 0.5 * t)));
    }
    for (int i = 0; i < 8; ++i)
      feed_stroke_feature_altimeter_sample(&x, sec * 1000 + i * 125, 101000 + (i < 3 ? 0 : 600));
  };
  for (uint32_t s = 0; s < 5; ++s) feed_second(s);
  EXPECT_EQ(x.baseline, 101000);  // the readings in air
  feed_stroke_feature_lap_event(&x, 5000, STROKE_LAP_START);
  for (uint32_t s = 5; s < 28; ++s) feed_second(s);
  // The lap ended at 25 s: the seconds after it leave the totals again.
  ASSERT_EQ(feed_stroke_feature_lap_event(&x, 25000, STROKE_LAP_END), 1);
  int16_t f[STROKE_FEATURES];
  ASSERT_EQ(get_stroke_features(&x, f), 1);
  EXPECT_EQ(get_stroke_features(&x, f), 0);      // once per lap
  EXPECT_NEAR(f[0], 0, 30);                      // mean gyro
  EXPECT_NEAR(f[1], 1000 / std::sqrt(2.0), 40);  // its spread
  EXPECT_NEAR(f[3], 50 / std::sqrt(2.0), 4);
  // Three of eight readings lie below baseline + 325 Pa: 96 of 256.
  EXPECT_NEAR(f[4], 96, 2);
  EXPECT_GT(f[5], 201);  // the dips move the high-passed pressure
  // A discarded lap clears the totals and gives nothing.
  feed_stroke_feature_lap_event(&x, 30000, STROKE_LAP_START);
  feed_second(30);
  EXPECT_EQ(feed_stroke_feature_lap_event(&x, 31000, STROKE_LAP_DISCARD), 0);
  EXPECT_EQ(x.n, 0u);
  EXPECT_EQ(feed_stroke_feature_lap_event(&x, 32000, STROKE_LAP_END), 0);  // no lap open
}

}  // namespace

namespace {

// Strokes every 35 samples from `first`; returns the time of the last.
uint32_t Strokes(swim_lap_tracker_t* t, uint32_t first, int n, uint32_t every = 35) {
  for (int i = 0; i < n; ++i) swim_lap_tracker_push_stroke(t, first + i * every, 100, 0, 0);
  return first + (n - 1) * every;
}

TEST(SwimLapTrackerTest, MinimumDurationAndStrokes) {
  struct {
    uint32_t every;
    int strokes;  // strokes pushed; a yaw breakout on the next one closes the lap
    bool kept;
    uint32_t duration, lap_strokes;
  } cases[] = {
      // Six strokes 35 apart, the yaw breakout on the seventh counts back one
      // stroke: the lap ends at the sixth, 5 x 35 = 175 samples (7 s): discarded.
      {35, 6, false, 0, 0},
      // 44 apart: 4 x 44 = 176 samples with 5 strokes: kept.
      {44, 5, true, 176, 5},
  };
  for (const auto& c : cases) {
    swim_lap_tracker_t t;
    swim_lap_tracker_init(&t, nullptr);
    const uint32_t last = Strokes(&t, 1000, c.strokes, c.every);
    ASSERT_TRUE(t.tracking);
    swim_lap_tracker_push_stroke(&t, last + c.every, 20000, 0, 0);  // the wall turn
    EXPECT_FALSE(t.tracking);
    uint32_t start, duration, strokes;
    EXPECT_EQ(lap_counter_get_available_laps(&t, &start, &duration, &strokes), c.kept) << c.every;
    if (c.kept) {
      EXPECT_EQ(start, 1000u);
      EXPECT_EQ(duration, c.duration);
      EXPECT_EQ(strokes, c.lap_strokes);
      EXPECT_EQ(lap_counter_get_available_laps(&t, &start, &duration, &strokes), 0);
    }
  }
}

TEST(SwimLapTrackerTest, PauseClosesTheLapAtThePauseTime) {
  stroke_features_t x;
  init_stroke_feature_extractor(&x, 0);
  swim_lap_tracker_t t;
  swim_lap_tracker_init(&t, &x);
  const uint32_t last = Strokes(&t, 500, 10);
  ASSERT_TRUE(x.lap_open);  // the extractor saw the lap start
  finalize_swim_lap_counter(&t, last + 20);
  uint32_t start, duration, strokes;
  ASSERT_EQ(lap_counter_get_available_laps(&t, &start, &duration, &strokes), 1);
  EXPECT_EQ(start, 500u);
  EXPECT_EQ(duration, last + 20 - 500);
  EXPECT_EQ(strokes, 10u);
  EXPECT_FALSE(x.lap_open);
  // A glide past 180 samples breaks the next lap out at its last stroke.
  const uint32_t l2 = Strokes(&t, last + 400, 8);
  swim_lap_tracker_tick(&t, l2 + 180);
  EXPECT_TRUE(t.tracking);
  swim_lap_tracker_tick(&t, l2 + 181);
  ASSERT_EQ(lap_counter_get_available_laps(&t, &start, &duration, &strokes), 1);
  EXPECT_EQ(duration, 6u * 35u);  // counted back to the seventh stroke
  EXPECT_EQ(strokes, 7u);
  // Irregular strokes (35 then 80 samples) start no lap.
  swim_lap_tracker_t u;
  swim_lap_tracker_init(&u, nullptr);
  swim_lap_tracker_push_stroke(&u, 0, 0, 0, 0);
  swim_lap_tracker_push_stroke(&u, 35, 0, 0, 0);
  swim_lap_tracker_push_stroke(&u, 115, 0, 0, 0);
  EXPECT_FALSE(u.tracking);
}

}  // namespace
