/*
 * Feeds synthetic accelerometer, gyroscope and temperature samples into the gyroscope calibration
 * and checks what comes out. Two tests push samples through Feeder, which tallies the update flags
 * returned for each sample, while the stillness table drives the C functions directly through
 * RawCalibrations. Simulated time runs on from phase to phase within a run, so the calibrator sees
 * one continuous, ordered stream. The offsets fed in over temperature lie on a known straight
 * line, which lets the tests compare fitted slopes and compensated offsets with the truth.
 */
#include <cmath>
#include <vector>

#include "calibration/gyro/gyro_cal.h"
#include "calibration/gyro/gyro_offset_otc_cal.h"
#include "calibration/testing/imu_streams.h"
#include "gtest/gtest.h"

namespace online_calibration {
namespace {

using calibration_testing::Dir;
using calibration_testing::kAccelNoise;
using calibration_testing::kGyroNoise;
using calibration_testing::kMillisecond;
using calibration_testing::kSecond;
using calibration_testing::Noise;

constexpr uint64_t kPeriod = 10 * kMillisecond;  // 100 Hz

// The truth: a resting gyroscope whose offset follows temperature.
constexpr Dir kOffsetAt25 = {0.01, -0.02, 0.005};
constexpr Dir kSlope = {2.0e-4, -1.5e-4, 1.0e-4};  // rad/s per deg C

// At 30 deg C the x axis gives 0.01 + 2.0e-4 * 5 = 0.011 rad/s.
Dir TrueOffset(double celsius) {
  return {kOffsetAt25.x + kSlope.x * (celsius - 25), kOffsetAt25.y + kSlope.y * (celsius - 25),
          kOffsetAt25.z + kSlope.z * (celsius - 25)};
}

// Feeds a GyroOffsetOtcCal with accelerometer, gyroscope and temperature
// samples as the manager does.
class Feeder {
 public:
  explicit Feeder(GyroOffsetOtcCal& cal) : cal_(cal) {}

  // Continues from t_, so consecutive calls to Still and Move form one stream with no gap and no
  // step back in time.
  void Still(uint64_t duration, double celsius, Dir offset) {
    for (uint64_t end = t_ + duration; t_ < end; t_ += kPeriod) {
      // t_ / kPeriod counts 10 ms steps, so a temperature goes out every 50 steps, or 0.5 s. It
      // precedes the gyroscope sample because the calibrator pairs that sample with the last
      // temperature received. As t_ starts at 1 s, which is step 100, the very first step sends
      // one.
      if ((t_ / kPeriod) % 50 == 0) Feed({t_, {float(celsius), 0, 0}, SensorType::kTemperature, 0});
      Feed({t_,
            {float(noise_.Gauss(kAccelNoise)), float(noise_.Gauss(kAccelNoise)),
             float(9.81 + noise_.Gauss(kAccelNoise))},
            SensorType::kAccelerometer,
            0});
      Feed({t_ + 1,
            {float(offset.x + noise_.Gauss(kGyroNoise)), float(offset.y + noise_.Gauss(kGyroNoise)),
             float(offset.z + noise_.Gauss(kGyroNoise))},
            SensorType::kGyroscope,
            0});
    }
  }

  // Sends no temperature, so the calibrator goes on using the last one it got from Still.
  void Move(uint64_t duration) {
    for (uint64_t end = t_ + duration; t_ < end; t_ += kPeriod) {
      Feed({t_,
            {float(noise_.Gauss(2)), float(noise_.Gauss(2)), float(9.81 + noise_.Gauss(2))},
            SensorType::kAccelerometer,
            0});
      Feed({t_ + 1,
            {float(noise_.Gauss(1)), float(noise_.Gauss(1)), float(noise_.Gauss(1))},
            SensorType::kGyroscope,
            0});
    }
  }

  int raw_offsets = 0;
  int offsets = 0;
  int models = 0;

 private:
  void Feed(const SensorData& s) {
    const CalibrationTypeFlags f = cal_.SetMeasurement(s);
    // One sample can raise several flags at once, so these tests are independent of each other.
    if (Any(f & CalibrationTypeFlags::kNewRawGyroOffset)) ++raw_offsets;
    if (Any(f & CalibrationTypeFlags::kBias)) ++offsets;
    if (Any(f & CalibrationTypeFlags::kOverTempCalibration)) ++models;
  }

  GyroOffsetOtcCal& cal_;
  Noise noise_{7};
  uint64_t t_ = kSecond;
};

TEST(GyroCalTest, TracksTheOffsetOverTemperature) {
  GyroOffsetOtcCal cal;
  cal.Initialize(kGyroCalParameters, kGyroOtcParameters);
  Feeder feed(cal);
  // The sweep visits 13 temperatures, 22 to 34 deg C inclusive. The motion after a plateau
  // separates it from the next, and its 0.5 s length keeps t_ on a multiple of 0.5 s, so the next
  // plateau opens with its own temperature sample.
  for (double celsius = 22.0; celsius <= 34.0; celsius += 1.0) {
    feed.Still(3 * kSecond, celsius, TrueOffset(celsius));
    feed.Move(kSecond / 2);
  }
  EXPECT_GE(feed.raw_offsets, 13);
  EXPECT_GT(feed.offsets, 0);
  EXPECT_GT(feed.models, 0);
  const CalibrationDataThreeAxis& model = cal.GetSensorCalibration();
  EXPECT_NEAR(model.temp_sensitivity[0], kSlope.x, 0.1 * std::fabs(kSlope.x));
  EXPECT_NEAR(model.temp_sensitivity[1], kSlope.y, 0.1 * std::fabs(kSlope.y));
  EXPECT_NEAR(model.temp_sensitivity[2], kSlope.z, 0.1 * std::fabs(kSlope.z));
  EXPECT_EQ(model.quality_level, CalibrationQualityLevel::kHighQuality);
  EXPECT_FLOAT_EQ(model.quality_value, 0.0010472f);
  EXPECT_EQ(model.otc_model_data, cal.over_temp_cal().model_data);
  // A temperature bin holds one point, so reaching 13 needs the plateaus to fall into separate
  // bins.
  EXPECT_GE(model.num_model_pts, 13u);

  // The offset follows the temperature, at rest or not.
  for (double celsius : {24.0, 32.0}) {
    // Both temperatures lie inside the fitted range. Going from 34 to 24 deg C moves the true x
    // offset by 10 * 2.0e-4 = 0.002 rad/s, four times the tolerance, so an offset left over from
    // the sweep would fail.
    feed.Still(3 * kSecond, celsius, TrueOffset(celsius));
    const Dir truth = TrueOffset(celsius);
    const CalibrationDataThreeAxis& now = cal.GetSensorCalibration();
    EXPECT_NEAR(now.offset[0], truth.x, 0.0005) << celsius;
    EXPECT_NEAR(now.offset[1], truth.y, 0.0005) << celsius;
    EXPECT_NEAR(now.offset[2], truth.z, 0.0005) << celsius;
    EXPECT_NEAR(now.offset_temp_celsius, celsius, 1e-3);
  }
}

TEST(GyroCalTest, DisabledGyroscopeOnlyKeepsTheTemperature) {
  GyroOffsetOtcCal cal;
  cal.Initialize(kGyroCalParameters, kGyroOtcParameters);
  cal.UpdateSensorEnableState(SensorType::kGyroscope, 1, false);  // another index
  cal.UpdateSensorEnableState(SensorType::kGyroscope, 0, false);
  Feeder feed(cal);
  feed.Still(5 * kSecond, 25, TrueOffset(25));
  EXPECT_EQ(feed.raw_offsets, 0);
  cal.UpdateSensorEnableState(SensorType::kGyroscope, 0, true);
  // Enabling again needs no second Initialize: time simply continues and a new still period must
  // yield an estimate.
  feed.Still(3 * kSecond, 25, TrueOffset(25));
  EXPECT_GT(feed.raw_offsets, 0);
}

// The raw calibrations of the C core for a still period of `still` with a
// constant offset, followed by motion; the temperature ramps by `ramp`.
int RawCalibrations(uint64_t still, float offset_x, float ramp, float* bias_x = nullptr) {
  GyroCal g;
  gyroCalInit(&g, &kGyroCalParameters);
  Noise noise(11);
  int count = 0;
  uint64_t t = kSecond;
  // Polled after each gyroscope sample so that several calibrations in one run are counted
  // separately; bias_x ends up with the last of them.
  auto check = [&] {
    if (gyroCalNewBiasAvailable(&g)) {
      ++count;
      float x, y, z, temp;
      uint64_t when;
      gyroCalGetBias(&g, &x, &y, &z, &temp, &when);
      if (bias_x != nullptr) *bias_x = x;
    }
  };
  const uint64_t start = t;
  for (; t < start + still; t += kPeriod) {
    const float celsius = 25.0f + ramp * float(t - start) / float(still);
    gyroCalUpdateAccel(&g, t, 0, 0, 9.81f + float(noise.Gauss(kAccelNoise)));
    gyroCalUpdateGyro(&g, t + 1, offset_x + float(noise.Gauss(kGyroNoise)),
                      float(noise.Gauss(kGyroNoise)), float(noise.Gauss(kGyroNoise)), celsius);
    check();
  }
  // Motion follows the still period so that an estimate settled only once stillness ends is polled
  // and counted too.
  for (uint64_t end = t + 2 * kSecond; t < end; t += kPeriod) {
    gyroCalUpdateAccel(&g, t, float(noise.Gauss(2)), 0, 9.81f);
    gyroCalUpdateGyro(&g, t + 1, float(noise.Gauss(1)), 0.5f, 0, 25);
    check();
  }
  return count;
}

TEST(GyroCalTest, StillnessRules) {
  struct Case {
    const char* what;
    uint64_t still;
    float offset_x;
    float ramp;
    int calibrations;
  } const cases[] = {
      {"shorter than 1.4 s", 1200 * kMillisecond, 0.01f, 0, 0},
      {"reaches 1.4 s", 2000 * kMillisecond, 0.01f, 0, 1},
      {"two full periods", 3100 * kMillisecond, 0.01f, 0, 2},
      {"temperature varies by 2.5 deg C in 1.5 s", 6000 * kMillisecond, 0.01f, 10.0f, 0},
      {"offset above the limit", 3100 * kMillisecond, 0.2005f, 0, 0},
      {"offset just within", 3100 * kMillisecond, 0.19f, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RawCalibrations(c.still, c.offset_x, c.ramp), c.calibrations) << c.what;
  }
  float bias_x = 0;
  RawCalibrations(2000 * kMillisecond, 0.01f, 0, &bias_x);
  EXPECT_NEAR(bias_x, 0.01f, 1e-4f);
}

TEST(GyroCalTest, RestoredCalibrationCarriesItsModel) {
  GyroOffsetOtcCal cal;
  cal.Initialize(kGyroCalParameters, kGyroOtcParameters);
  OverTempModelThreeAxis points[6];
  for (int i = 0; i < 6; ++i) {
    const double celsius = 20 + 2 * i;
    const Dir o = TrueOffset(celsius);
    // These points lie on the true line at 20, 22 and so on up to 30 deg C, with x running from
    // 0.009 to 0.011. Their equal ages give equal weights, so the fit must return kSlope almost
    // exactly.
    points[i] = {0, float(celsius), {float(o.x), float(o.y), float(o.z)}};
  }
  CalibrationDataThreeAxis stored;
  stored.type = SensorType::kGyroscope;
  const Dir o = TrueOffset(26);
  stored.offset[0] = float(o.x);
  stored.offset[1] = float(o.y);
  stored.offset[2] = float(o.z);
  stored.offset_temp_celsius = 26;
  stored.otc_model_data = points;
  stored.num_model_pts = 6;
  ASSERT_TRUE(cal.SetInitialCalibration(stored));
  const CalibrationDataThreeAxis& now = cal.GetSensorCalibration();
  EXPECT_EQ(now.quality_level, CalibrationQualityLevel::kMediumQuality);
  EXPECT_EQ(now.num_model_pts, 6u);
  // The published pointer has to be the calibrator's own table rather than the caller's local
  // array.
  EXPECT_EQ(now.otc_model_data, cal.over_temp_cal().model_data);
  EXPECT_NEAR(cal.over_temp_cal().temp_sensitivity[0], kSlope.x, 1e-6);

  // Nothing but the type changes, so a refusal here can only come from the type check.
  stored.type = SensorType::kAccelerometer;
  EXPECT_FALSE(cal.SetInitialCalibration(stored));
}

}  // namespace
}  // namespace online_calibration
