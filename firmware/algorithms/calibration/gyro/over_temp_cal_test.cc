/*
 * Feeds offsets that lie on a known straight line against temperature into the over-temperature
 * model and checks what it keeps, rejects and reports. The fixture initialises the model anew for
 * each test with the board's parameters, so the temperatures and times below are chosen against
 * those limits. Several tests read the model's fields directly and so depend on its table layout.
 */
#include <cmath>

#include "calibration/gyro/gyro_offset_otc_cal.h"
#include "calibration/gyro/over_temp_cal.h"
#include "gtest/gtest.h"

namespace online_calibration {
namespace {

constexpr uint64_t kSecond = 1000000000;
constexpr float kSlope = 1.0e-4f;

// The constant third axis keeps the vector from being all zero, even at 0 °C, because such an
// estimate is dropped. A non-zero extra lifts only the first axis off the line.
void Estimate(OverTempCal* otc, uint64_t t, float celsius, float extra = 0.0f) {
  const float offset[3] = {kSlope * celsius + extra, -kSlope * celsius, 0.001f};
  overTempCalUpdateSensorEstimate(otc, t, offset, celsius);
}

class OverTempCalTest : public ::testing::Test {
 protected:
  void SetUp() override { overTempCalInit(&otc_, &kGyroOtcParameters); }
  OverTempCal otc_;
};

TEST_F(OverTempCalTest, TheFortyFirstBinReplacesTheOldestPoint) {
  // The step equals the 0.75 °C bin width, so 40 estimates from -9.7 to 19.55 °C take one bin each
  // and fill the table.
  for (int i = 0; i < 40; ++i) Estimate(&otc_, (1 + i) * kSecond, -10.0f + 0.75f * i + 0.3f);
  ASSERT_EQ(otc_.num_model_pts, 40u);
  EXPECT_EQ(otc_.model_data[0].offset_temp_celsius, -9.7f);
  Estimate(&otc_, 41 * kSecond, 20.3f);
  EXPECT_EQ(otc_.num_model_pts, 40u);
  EXPECT_EQ(otc_.model_data[0].offset_temp_celsius, 20.3f);
  EXPECT_EQ(otc_.model_data[0].offset_age_nanos, 0u);
  EXPECT_EQ(otc_.latest_offset, 0);
  // The same bin again replaces its own point.
  Estimate(&otc_, 42 * kSecond, 20.5f);
  EXPECT_EQ(otc_.model_data[0].offset_temp_celsius, 20.5f);
  EXPECT_EQ(otc_.model_data[1].offset_temp_celsius, -10.0f + 0.75f + 0.3f);
}

TEST_F(OverTempCalTest, ThreeOutliersAreRejectedTheFourthIsAccepted) {
  for (int i = 0; i < 6; ++i) Estimate(&otc_, (1 + i) * kSecond, 20.0f + 2.0f * i);
  ASSERT_NEAR(otc_.temp_sensitivity[0], kSlope, 1e-6);
  const uint32_t before = otc_.num_model_pts;
  for (uint32_t k = 1; k <= 3; ++k) {
    // The extra 0.002 rad/s is more than twice the outlier limit of about 0.00087 rad/s.
    Estimate(&otc_, (10 + k) * kSecond, 40.0f + 2.0f * k, 0.002f);
    EXPECT_EQ(otc_.num_outliers, k);
    EXPECT_EQ(otc_.num_model_pts, before);
  }
  Estimate(&otc_, 20 * kSecond, 50.0f, 0.002f);
  EXPECT_EQ(otc_.num_outliers, 0u);
  EXPECT_EQ(otc_.num_model_pts, before + 1);
}

TEST_F(OverTempCalTest, EstimatesOutsideTheRangeOrAllZeroAreDropped) {
  const float zero[3] = {0, 0, 0};
  overTempCalUpdateSensorEstimate(&otc_, kSecond, zero, 0.0f);
  Estimate(&otc_, 2 * kSecond, 86.0f);
  Estimate(&otc_, 3 * kSecond, -41.0f);
  EXPECT_EQ(otc_.num_model_pts, 0u);
  Estimate(&otc_, 4 * kSecond, 85.0f);
  EXPECT_EQ(otc_.num_model_pts, 1u);
}

TEST_F(OverTempCalTest, SmallOffsetChangesAreNotNewOffsets) {
  for (int i = 0; i < 6; ++i) Estimate(&otc_, (1 + i) * kSecond, 20.0f + 2.0f * i);
  EXPECT_TRUE(overTempCalNewOffsetAvailable(&otc_));
  EXPECT_TRUE(overTempCalNewModelUpdateAvailable(&otc_));
  EXPECT_FALSE(overTempCalNewOffsetAvailable(&otc_));  // read once
  struct Case {
    float celsius;
    bool new_offset;
  } const cases[] = {{30.05f, false}, {30.2f, true}, {30.25f, false}, {31.0f, true}};
  uint64_t t = 7 * kSecond;
  // At 1e-4 rad/s per °C, the significant change of 8.7e-6 rad/s is about 0.087 °C. From 30 °C,
  // 30.05 moves the offset by 5e-6 and stays silent, 30.2 moves it by 2e-5 and is reported, and
  // 30.25 is only 5e-6 further on.
  for (const Case& c : cases) {
    t += kSecond;
    overTempCalSetTemperature(&otc_, t, c.celsius);
    EXPECT_EQ(overTempCalNewOffsetAvailable(&otc_), c.new_offset) << c.celsius;
  }
  float celsius, offset[3];
  overTempCalGetOffset(&otc_, &celsius, offset);
  EXPECT_EQ(celsius, 31.0f);
  EXPECT_NEAR(offset[0], kSlope * 31.0f, 1e-6f);
}

TEST_F(OverTempCalTest, TemperatureUpdatesAreRateLimited) {
  for (int i = 0; i < 6; ++i) Estimate(&otc_, (1 + i) * kSecond, 20.0f + 2.0f * i);
  (void)overTempCalNewOffsetAvailable(&otc_);
  overTempCalSetTemperature(&otc_, 8 * kSecond, 32.0f);
  EXPECT_TRUE(overTempCalNewOffsetAvailable(&otc_));
  // The minimum update period is 100 ms, so this reading is ignored although it would move the
  // offset by 3e-4 rad/s.
  overTempCalSetTemperature(&otc_, 8 * kSecond + 50000000, 35.0f);  // 50 ms later
  EXPECT_FALSE(overTempCalNewOffsetAvailable(&otc_));
}

TEST_F(OverTempCalTest, PointsExpireAfterTheAgeLimit) {
  for (int i = 0; i < 6; ++i) Estimate(&otc_, (1 + i) * kSecond, 20.0f + 2.0f * i);
  // This is past the 48-hour age limit for all six points.
  const uint64_t later = 49ull * 3600 * kSecond;
  overTempCalSetTemperature(&otc_, later, 25.0f);
  EXPECT_EQ(otc_.num_model_pts, 0u);
  EXPECT_EQ(otc_.latest_offset, -1);
}

}  // namespace
}  // namespace online_calibration
