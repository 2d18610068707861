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
  } cases[] = {{200, 0, false},   {201, 9, true},    {201, 10, false}, {300, 149, false},
               {301, 149, true},  {301, 150, false}, {500, 255, false}, {501, 255, true}};
  for (const auto& c : cases) EXPECT_EQ(swim_lap_barometer_valid(c.s, c.n), c.kept) << c.s << "/" << c.n;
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
  EXPECT_EQ(get_stroke_features(&x, f), 0);  // once per lap
  EXPECT_NEAR(f[0], 0, 30);                    // mean gyro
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
