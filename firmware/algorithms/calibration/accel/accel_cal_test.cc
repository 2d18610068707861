/*
 * Runs the accelerometer calibration on generated streams at three levels: the AccelOffsetCal
 * wrapper, the accelCal functions and the Kasa fit alone. The streams use a 20 ms period, and the
 * noisy ones take a fixed seed so that results repeat. The window tests read the stillness count
 * and the open window's sample count directly, because an offset appears only after many windows.
 */
#include <cmath>
#include <vector>

#include "calibration/accel/accel_cal.h"
#include "calibration/accel/accel_offset_cal.h"
#include "calibration/accel/kasa.h"
#include "calibration/testing/imu_streams.h"
#include "gtest/gtest.h"

namespace online_calibration {
namespace {

using calibration_testing::Dir;
using calibration_testing::kMillisecond;
using calibration_testing::kSecond;
using calibration_testing::Noise;
using calibration_testing::Sample3;

constexpr uint64_t kPeriod = 20 * kMillisecond;  // 50 Hz
// In m/s²; each axis is under the 0.981 m/s² that a fit accepts.
constexpr Dir kOffset = {0.1, -0.2, 0.05};

// Keeps a copy of each update, so the test can check both that the listener was called and how
// often.
struct Recorder : CalibrationUpdateListener<CalibrationDataThreeAxis> {
  void OnCalibrationUpdate(const CalibrationDataThreeAxis& cal,
                           CalibrationTypeFlags flags) override {
    updates.push_back(cal);
    last_flags = flags;
  }
  std::vector<CalibrationDataThreeAxis> updates;
  CalibrationTypeFlags last_flags = CalibrationTypeFlags::kNone;
};

SensorData Accel(const Sample3& s) {
  return {s.t, {float(s.x), float(s.y), float(s.z)}, SensorType::kAccelerometer, 0};
}

SensorData Temperature(uint64_t t, float celsius) {
  return {t, {celsius, 0, 0}, SensorType::kTemperature, 0};
}

// Feeds still periods in the six orientations; returns the samples fed.
std::vector<Sample3> StillStream(uint32_t seed) {
  Noise noise(seed);
  std::vector<Sample3> samples;
  uint64_t t = kSecond;
  calibration_testing::StillOrientations(noise, kOffset, 10, 2600 * kMillisecond, kPeriod, &t,
                                         [&](const Sample3& s) { samples.push_back(s); });
  return samples;
}

TEST(AccelCalTest, FindsTheOffsetFromStillOrientations) {
  AccelOffsetCal cal;
  cal.Initialize(kAccelCalParameters);
  Recorder recorder;
  cal.set_listener(&recorder);
  // Comes before the samples because each accelerometer sample is judged with the last temperature
  // received. A temperature alone yields no calibration.
  EXPECT_EQ(cal.SetMeasurement(Temperature(0, 25.0f)), CalibrationTypeFlags::kNone);
  int calibrations = 0;
  for (const Sample3& s : StillStream(1)) {
    // The flags are cleared on each call, so one fit counts once although samples keep coming
    // after it.
    if (Any(cal.SetMeasurement(Accel(s)))) ++calibrations;
  }
  ASSERT_EQ(calibrations, 1);
  ASSERT_EQ(recorder.updates.size(), 1u);
  EXPECT_EQ(recorder.last_flags, CalibrationTypeFlags::kBias);
  const CalibrationDataThreeAxis& result = cal.GetSensorCalibration();
  EXPECT_NEAR(result.offset[0], kOffset.x, 0.01);
  EXPECT_NEAR(result.offset[1], kOffset.y, 0.01);
  EXPECT_NEAR(result.offset[2], kOffset.z, 0.01);
  EXPECT_EQ(result.quality_level, CalibrationQualityLevel::kHighQuality);
  // Exact equality holds because the wrapper reports the last temperature it received, not an
  // average.
  EXPECT_EQ(result.offset_temp_celsius, 25.0f);
  EXPECT_EQ(result.type, SensorType::kAccelerometer);
  EXPECT_GT(result.cal_update_time_nanos, 0u);
  EXPECT_TRUE(cal.new_calibration());
  // Shows that the single calibration came from many accepted windows, not from a few.
  EXPECT_GE(cal.core().stillness_count, 90u);
}

TEST(AccelCalTest, AFitThatRepeatsTheReportedOffsetIsNotNew) {
  AccelCal first;
  accelCalInit(&first, &kAccelCalParameters);
  // Both runs use this one stream at the same temperature, so the second fit gives bit-identical
  // floats. That is needed because new and reported offsets are compared exactly.
  const std::vector<Sample3> stream = StillStream(2);
  for (const Sample3& s : stream) accelCalRun(&first, s.t, float(s.x), float(s.y), float(s.z), 30);
  float x, y, z;
  ASSERT_TRUE(accelCalUpdateBias(&first, &x, &y, &z));

  AccelCal again;
  accelCalInit(&again, &kAccelCalParameters);
  // Seeds the second run with the first result as already reported; the collected points are not
  // affected.
  accelCalBiasSet(&again, x, y, z);
  EXPECT_FALSE(accelCalNewBiasAvailable(&again));
  for (const Sample3& s : stream) accelCalRun(&again, s.t, float(s.x), float(s.y), float(s.z), 30);
  EXPECT_FALSE(accelCalNewBiasAvailable(&again));
}

TEST(AccelCalTest, PointsOnOnePlaneGiveNoOffset) {
  // Only x and y orientations plus z up: the bins never all fill, so even a
  // long stream gives nothing.
  AccelCal acc;
  accelCalInit(&acc, &kAccelCalParameters);
  Noise noise(3);
  uint64_t t = 0;
  for (int w = 0; w < 200; ++w) {
    // The modulo 5 leaves out the sixth orientation, so its bin stays empty and no bucket is ever
    // complete.
    const Dir g = noise.Tilted(calibration_testing::kSixOrientations[w % 5], 0.1);
    // At 20 ms a window is evaluated at 820 ms, so 1700 ms has room for up to two windows per
    // orientation.
    for (uint64_t end = t + 1700 * kMillisecond; t < end; t += kPeriod) {
      accelCalRun(&acc, t, float(g.x * 9.81), float(g.y * 9.81), float(g.z * 9.81), 25);
    }
  }
  // Makes sure the missing offset is due to the empty bin and not to a lack of still windows.
  EXPECT_GT(acc.stillness_count, 0u);
  EXPECT_FALSE(accelCalNewBiasAvailable(&acc));
}

// A still window of constant samples at `g` (in g) over `duration`.
uint32_t StillCount(float temp, float g, uint64_t duration) {
  AccelCal acc;
  accelCalInit(&acc, &kAccelCalParameters);
  // With the 840 ms used below there are 43 samples. The one at 820 ms is the first past 800 ms
  // and closes the window, and the last only opens another, so the count is 0 or 1.
  for (uint64_t t = 0; t <= duration; t += kPeriod) {
    accelCalRun(&acc, t, 0, 0, g * 9.81f, temp);
  }
  return acc.stillness_count;
}

// The temperature limits are exclusive, hence the pairs at and just inside them. The norm limits
// apply to the square: 0.68 g gives 0.46 and fails, 1.1 g gives 1.21 and passes.
TEST(AccelCalTest, StillWindowGates) {
  struct Case {
    float temp;
    float g;
    uint32_t windows;
  } const cases[] = {
      {20.0f, 1.0f, 0},   // at the lower temperature limit: ignored
      {45.0f, 1.0f, 0},   // at the upper limit
      {20.01f, 1.0f, 1},  //
      {44.99f, 1.0f, 1},  //
      {25.0f, 0.68f, 0},  // too light a mean
      {25.0f, 1.2f, 0},   // 1.44 g^2: too heavy
      {25.0f, 1.1f, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StillCount(c.temp, c.g, 840 * kMillisecond), c.windows) << c.temp << " " << c.g;
  }
}

TEST(AccelCalTest, AWindowOfExactlyTheMinimumSamplesWaitsForOneMore) {
  struct Case {
    uint64_t sixth_sample_ms;
    // The sixth sample must arrive before 900 ms, the 800 ms minimum plus 100 ms. At 899 the
    // window is evaluated, at 900 it is thrown away.
    uint32_t windows;
  } const cases[] = {{850, 1}, {899, 1}, {900, 0}, {950, 0}};
  for (const Case& c : cases) {
    AccelCal acc;
    accelCalInit(&acc, &kAccelCalParameters);
    for (uint64_t ms : {0, 200, 400, 600, 810})
      accelCalRun(&acc, ms * kMillisecond, 0, 0, 9.81f, 25);
    EXPECT_EQ(acc.asd.nsamples, 5u);  // more than 800 ms, but only 5 samples: waits
    accelCalRun(&acc, c.sixth_sample_ms * kMillisecond, 0, 0, 9.81f, 25);
    EXPECT_EQ(acc.stillness_count, c.windows) << c.sixth_sample_ms;
    // The count is zero either way, so only the stillness count above tells the two outcomes
    // apart.
    EXPECT_EQ(acc.asd.nsamples, 0u);  // evaluated or restarted
  }
}

TEST(AccelCalTest, MovingDeviceHasNoStillWindows) {
  AccelCal acc;
  accelCalInit(&acc, &kAccelCalParameters);
  Noise noise(4);
  // The mean stays near 1 g and the temperature is in range, which leaves the variance limit to
  // reject the windows.
  for (uint64_t t = 0; t < 20 * kSecond; t += kPeriod) {
    accelCalRun(&acc, t, float(noise.Gauss(0.5)), float(noise.Gauss(0.5)),
                float(9.81 + noise.Gauss(0.5)), 25);
  }
  EXPECT_EQ(acc.stillness_count, 0u);
}

TEST(AccelCalTest, RestoredCalibrationIsLowQuality) {
  AccelOffsetCal cal;
  cal.Initialize(kAccelCalParameters);
  CalibrationDataThreeAxis stored;
  stored.offset[0] = 0.3f;
  stored.type = SensorType::kGyroscope;
  // A calibration of another sensor type is refused before anything is stored.
  EXPECT_FALSE(cal.SetInitialCalibration(stored));
  stored.type = SensorType::kAccelerometer;
  stored.quality_level = CalibrationQualityLevel::kHighQuality;
  ASSERT_TRUE(cal.SetInitialCalibration(stored));
  // The stored high quality is lowered on restore; only a fit made by this object reports high.
  EXPECT_EQ(cal.GetSensorCalibration().quality_level, CalibrationQualityLevel::kLowQuality);
  EXPECT_EQ(cal.GetSensorCalibration().offset[0], 0.3f);
  // The restored offset counts as already reported, so it does not come back as an update.
  EXPECT_FALSE(accelCalNewBiasAvailable(&cal.core()));
}

TEST(KasaTest, FitsASphereThroughExactPoints) {
  KasaFit kasa;
  kasaInit(&kasa);
  const Vec3 centre = {20, -10, 5};
  const float r = 50;
  // The two angles advance at different rates, which spreads the 40 points over the sphere instead
  // of along one circle that would leave the centre open.
  for (int i = 0; i < 40; ++i) {
    const double a = i * 0.7, b = i * 0.31 - 6;
    kasaAccumulate(&kasa, float(centre.x + r * std::cos(a) * std::cos(b)),
                   float(centre.y + r * std::sin(a) * std::cos(b)),
                   float(centre.z + r * std::sin(b)));
  }
  // kasaFit works on means, so leaving this out would give a wrong centre.
  kasaNormalize(&kasa);
  Vec3 fitted;
  float radius;
  EXPECT_TRUE(kasaFit(&kasa, &fitted, &radius, 60, 40));
  EXPECT_NEAR(fitted.x, centre.x, 1e-2);
  EXPECT_NEAR(fitted.y, centre.y, 1e-2);
  EXPECT_NEAR(fitted.z, centre.z, 1e-2);
  EXPECT_NEAR(radius, r, 1e-2);
  // The same sums still solve to a radius of 50, but that is over 49.9; the result reports the
  // range test as well as the solution.
  EXPECT_FALSE(kasaFit(&kasa, &fitted, &radius, 49.9f, 40));  // too large a radius
}

}  // namespace
}  // namespace online_calibration
