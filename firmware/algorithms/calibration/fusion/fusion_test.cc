/*
 * Drives the fusion filter with simulated IMU samples and checks attitude, gravity and refusals.
 * Turntable produces consistent gyroscope, magnetometer and accelerometer readings for a flat
 * device with a known heading, and the helpers turn published quaternions back into headings for
 * comparison with that truth. Other tests call the filter's handlers directly with exact vectors
 * to reach single limits.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "calibration/fusion/fusion.h"
#include "calibration/fusion/fusion_sensor.h"
#include "calibration/testing/imu_streams.h"
#include "gtest/gtest.h"

namespace {

using calibration_testing::kAccelNoise;
using calibration_testing::kGyroNoise;
using calibration_testing::kMagNoise;
using calibration_testing::kMillisecond;
using calibration_testing::kSecond;
using calibration_testing::Noise;

constexpr double kPi = 3.14159265358979;
constexpr double kDeg = kPi / 180.0;
constexpr uint64_t kImuPeriod = 5 * kMillisecond;         // 200 Hz
// The total is sqrt(20^2 + 40^2) = 44.7 uT, inside the 20 to 75 uT the filter accepts.
constexpr double kFieldNorth = 20.0, kFieldDown = -40.0;  // uT

// A flat device turning about the vertical: heading psi(t) = psi0 + rate t,
// counter-clockwise seen from above.
struct Turntable {
  double psi0 = 0;
  double rate = 0;  // rad/s
  double gyro_bias_z = 0;
  // Every table starts from the same value; the comparison of two runs in
  // GameRotationVectorIgnoresTheMagnetometer depends on both drawing the same noise.
  Noise noise{5};
  uint64_t t = kSecond;
  uint64_t start = kSecond;  // psi0 holds at this time

  // Both times become double before the subtraction, so an `at` earlier than `start` gives a
  // negative interval instead of wrapping around.
  double Heading(uint64_t at) const { return psi0 + rate * (double(at) - double(start)) * 1e-9; }

  // Starts turning at `new_rate` from now on.
  void Turn(double new_rate) {
    // Must come first: Heading still needs the old start and rate, and this keeps the heading
    // continuous across the change.
    psi0 = Heading(t);
    start = t;
    rate = new_rate;
  }

  // Feeds `duration` of gyroscope and accelerometer at 200 Hz and the
  // magnetometer at 50 Hz; every output goes to `outputs`.
  void Run(FusionSensorInstance* s, uint64_t duration, std::vector<FusionSensorOutput>* outputs,
           bool with_mag = true) {
    // t carries over between calls, so a second Run continues the same timeline.
    for (uint64_t end = t + duration; t < end; t += kImuPeriod) {
      FusionSensorOutput out;
      fusionSensorOnSample(s, kFusionInputGyro, t, float(noise.Gauss(kGyroNoise)),
                           float(noise.Gauss(kGyroNoise)),
                           float(rate + gyro_bias_z + noise.Gauss(kGyroNoise)), 0, &out);
      // At the default start of 1 s the tick number is 200, so the first pass already feeds the
      // magnetometer.
      if ((t / kImuPeriod) % 4 == 0) {
        // At psi = 40 degrees the noise-free horizontal field is mx = 12.9 and my = 15.3 uT.
        const double psi = Heading(t);
        // World (east, north, up) field in the device frame; drawn even
        // when not fed, so that both runs see the same IMU noise.
        const float mx = float(std::sin(psi) * kFieldNorth + noise.Gauss(kMagNoise));
        const float my = float(std::cos(psi) * kFieldNorth + noise.Gauss(kMagNoise));
        const float mz = float(kFieldDown + noise.Gauss(kMagNoise));
        if (with_mag) fusionSensorOnSample(s, kFusionInputMag, t + 1, mx, my, mz, 3, &out);
      }
      if (fusionSensorOnSample(s, kFusionInputAccel, t + 2, float(noise.Gauss(kAccelNoise)),
                               float(noise.Gauss(kAccelNoise)),
                               float(9.81 + noise.Gauss(kAccelNoise)), 3, &out)) {
        outputs->push_back(out);
      }
    }
  }
};

// Heading of a quaternion output about the vertical (counter-clockwise).
double QuatHeading(const FusionSensorOutput& o) {
  const Quat q = {o.values[0], o.values[1], o.values[2], o.values[3]};
  Mat33 R;
  quatToMatrix(&R, &q);
  // Row 0 of R is the device's x axis in the world, (cos psi, sin psi, 0) when flat, hence psi.
  // The published azimuth has the opposite sign.
  return std::atan2(R.elem[0][1], R.elem[0][0]);
}

// The heading change over the outputs, unwrapped.
double TotalTurn(const std::vector<FusionSensorOutput>& outputs) {
  // Adds up the steps between neighbours, each brought into -pi to pi, so the total can exceed a
  // full turn. This holds while neighbours differ by less than half a turn; at 30 deg/s and 200 Hz
  // they differ by 0.15 degrees. Fewer than two outputs give 0.
  double total = 0;
  for (size_t i = 1; i < outputs.size(); ++i) {
    double d = QuatHeading(outputs[i]) - QuatHeading(outputs[i - 1]);
    while (d > kPi) d -= 2 * kPi;
    while (d < -kPi) d += 2 * kPi;
    total += d;
  }
  return total;
}

double AngleDiff(double a, double b) {
  // fmod leaves a value within one full turn of zero, so a single fold is enough: 350 minus 10
  // degrees is 340, folded to -20.
  double d = std::fmod(a - b, 2 * kPi);
  if (d > kPi) d -= 2 * kPi;
  if (d < -kPi) d += 2 * kPi;
  return d;
}

// Without a magnetometer the starting heading is arbitrary, so the test measures the change: 10 s
// at 30 deg/s is 300 degrees.
TEST(FusionTest, GameRotationVectorFollowsAConstantYawRate) {
  FusionSensorInstance s;
  ASSERT_TRUE(fusionSensorInit(&s, kFusionGameRotationVector));
  Turntable table;
  std::vector<FusionSensorOutput> outputs;
  table.Run(&s, kSecond / 2, &outputs);  // at rest: the filter initialises
  ASSERT_FALSE(outputs.empty());
  EXPECT_EQ(outputs.back().value_count, 4u);
  table.Turn(30 * kDeg);
  const size_t before = outputs.size();
  table.Run(&s, 10 * kSecond, &outputs);
  // Starts one output early, at the last one at rest, so that the first step of the turn is
  // counted. The check for a non-empty list above makes `before` at least 1.
  const std::vector<FusionSensorOutput> turn(outputs.begin() + long(before) - 1, outputs.end());
  EXPECT_NEAR(TotalTurn(turn) / kDeg, 300.0, 1.0);
}

// With a magnetometer the heading is absolute, so it is compared with the table's own angle rather
// than with a change.
TEST(FusionTest, RotationVectorFindsMagneticNorth) {
  FusionSensorInstance s;
  ASSERT_TRUE(fusionSensorInit(&s, kFusionRotationVector));
  Turntable table;
  table.psi0 = 40 * kDeg;
  std::vector<FusionSensorOutput> outputs;
  table.Run(&s, 2 * kSecond, &outputs);
  ASSERT_FALSE(outputs.empty());
  EXPECT_NEAR(AngleDiff(QuatHeading(outputs.back()), 40 * kDeg) / kDeg, 0.0, 2.0);
  EXPECT_EQ(outputs.back().value_count, 5u);
  EXPECT_FLOAT_EQ(outputs.back().values[4], 1.0471976f);  // accuracy 3
  // And keeps it while turning: each magnetometer sample moves the heading
  // by its noise (about a degree), so the error is taken on average.
  table.Turn(30 * kDeg);
  // Drops the outputs at rest, so the average covers the turn alone.
  outputs.clear();
  table.Run(&s, 5 * kSecond, &outputs);
  ASSERT_GT(outputs.size(), 200u);
  double sum = 0;
  // The last 200 outputs are the final second, long after the turn began. Each is compared at its
  // own timestamp because the true heading keeps moving.
  for (size_t i = outputs.size() - 200; i < outputs.size(); ++i) {
    sum += std::fabs(AngleDiff(QuatHeading(outputs[i]), table.Heading(outputs[i].time)));
  }
  EXPECT_LT(sum / 200 / kDeg, 2.0);
}

TEST(FusionTest, OrientationGivesCompassAzimuth) {
  FusionSensorInstance s;
  ASSERT_TRUE(fusionSensorInit(&s, kFusionOrientation));
  Turntable table;
  table.psi0 = 40 * kDeg;  // turned 40 deg west of north
  std::vector<FusionSensorOutput> outputs;
  table.Run(&s, 2 * kSecond, &outputs);
  ASSERT_FALSE(outputs.empty());
  // Azimuth runs clockwise, so 40 degrees west of north reads 360 - 40 = 320.
  EXPECT_NEAR(outputs.back().values[0], 320.0f, 2.0f);
  EXPECT_NEAR(outputs.back().values[1], 0.0f, 1.0f);
  EXPECT_NEAR(outputs.back().values[2], 0.0f, 1.0f);
}

// Runs the same tilted, resting device through both sensors: one must return the tilted gravity
// vector, the other almost nothing.
TEST(FusionTest, GravityAndLinearAccelerationOfATiltedDevice) {
  for (uint32_t id : {kFusionGravity, kFusionLinearAccel}) {
    FusionSensorInstance s;
    ASSERT_TRUE(fusionSensorInit(&s, id));
    Noise noise(9);
    const double tilt = 30 * kDeg;  // about the device's x axis
    // Gives ay = 4.905 and az = 8.496, whose norm is 9.81, so initialisation accepts the samples
    // as at rest.
    const double ay = 9.81 * std::sin(tilt), az = 9.81 * std::cos(tilt);
    FusionSensorOutput out{}, last{};
    int published = 0;
    for (uint64_t t = kSecond; t < 4 * kSecond; t += kImuPeriod) {
      fusionSensorOnSample(&s, kFusionInputGyro, t, float(noise.Gauss(kGyroNoise)),
                           float(noise.Gauss(kGyroNoise)), float(noise.Gauss(kGyroNoise)), 0, &out);
      if (fusionSensorOnSample(&s, kFusionInputAccel, t + 1, float(noise.Gauss(kAccelNoise)),
                               float(ay + noise.Gauss(kAccelNoise)),
                               float(az + noise.Gauss(kAccelNoise)), 0, &out)) {
        // `out` is only filled when the call returns true, so the last published value is kept
        // apart.
        last = out;
        ++published;
      }
    }
    ASSERT_GT(published, 0);
    ASSERT_EQ(last.value_count, 3u);
    const double norm =
        std::sqrt(last.values[0] * last.values[0] + last.values[1] * last.values[1] +
                  last.values[2] * last.values[2]);
    if (id == kFusionGravity) {
      EXPECT_NEAR(norm, 9.81, 0.05);
      EXPECT_NEAR(last.values[0], 0.0, 0.05);
      EXPECT_NEAR(last.values[1], ay, 0.05);
      EXPECT_NEAR(last.values[2], az, 0.05);
    } else {
      EXPECT_LT(norm, 0.05);
    }
  }
}

// Both runs get the same IMU samples and differ only in the magnetometer being fed. The comparison
// is bit for bit, so even a rounding-level influence would fail it.
TEST(FusionTest, GameRotationVectorIgnoresTheMagnetometer) {
  FusionSensorInstance plain, with_mag;
  ASSERT_TRUE(fusionSensorInit(&plain, kFusionGameRotationVector));
  ASSERT_TRUE(fusionSensorInit(&with_mag, kFusionGameRotationVector));
  Turntable a, b;
  a.rate = b.rate = 30 * kDeg;
  std::vector<FusionSensorOutput> out_a, out_b;
  a.Run(&plain, 3 * kSecond, &out_a, false);
  b.Run(&with_mag, 3 * kSecond, &out_b, true);
  ASSERT_EQ(out_a.size(), out_b.size());
  ASSERT_FALSE(out_a.empty());
  for (size_t i = 0; i < out_a.size(); ++i) {
    ASSERT_EQ(std::memcmp(out_a[i].values, out_b[i].values, sizeof(float) * 4), 0) << i;
  }
}

// A filter initialised flat and at rest.
Fusion InitialisedFusion(uint32_t flags) {
  // f starts uninitialised, which is why FUSION_REINITIALIZE is always added.
  Fusion f;
  initFusion(&f, FUSION_REINITIALIZE | flags);
  const Vec3 w = {0, 0, 0}, a = {0, 0, 9.81f}, m = {0, 20, -40};
  // Eight rounds match the eight accelerometer samples required. The accelerometer comes last in
  // each round, so its eighth sample completes the initialisation and is also the first to update
  // the filter.
  for (int i = 0; i < 8; ++i) {
    if ((flags & FUSION_USE_GYRO) != 0) fusionHandleGyro(&f, &w, 0.005f);
    if ((flags & FUSION_USE_MAG) != 0) fusionHandleMag(&f, &m, 0.02f);
    fusionHandleAcc(&f, &a, 0.005f);
  }
  return f;
}

TEST(FusionTest, InitialisationNeedsEightSamplesAtRest) {
  Fusion f;
  initFusion(&f, FUSION_REINITIALIZE | FUSION_USE_GYRO);
  // 9.8 squared is 96.04, inside the limits for rest; 9.95 squared is 99.0, above the upper one of
  // 98.17.
  const Vec3 w = {0, 0, 0}, a = {0, 0, 9.8f}, heavy = {0, 0, 9.95f};
  EXPECT_EQ(fusionHandleGyro(&f, &w, 0.005f), 0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(fusionHandleAcc(&f, &a, 0.005f), kFusionRefused);
  EXPECT_EQ(fusionHandleAcc(&f, &heavy, 0.005f), kFusionRefused);  // restarts the average
  EXPECT_EQ(f.mCount[0], 1u);
  // The heavy sample counts as the first of the new average, so these six bring it to seven and
  // the next one completes it.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fusionHandleAcc(&f, &a, 0.005f), kFusionRefused);
  EXPECT_FALSE(fusionHasEstimate(&f));
  EXPECT_EQ(fusionHandleAcc(&f, &a, 0.005f), 0);
  EXPECT_TRUE(fusionHasEstimate(&f));
  EXPECT_EQ(f.mInitState, ACC | GYRO);
}

TEST(FusionTest, RefusedSamples) {
  Fusion f = InitialisedFusion(FUSION_USE_GYRO | FUSION_USE_MAG);
  ASSERT_TRUE(fusionHasEstimate(&f));
  const Quat before = f.x0;
  // The squared norm is 0.25, below the free-fall limit of 0.96.
  const Vec3 falling = {0.5f, 0, 0};
  EXPECT_EQ(fusionHandleAcc(&f, &falling, 0.005f), kFusionRefused);
  // 80 uT exceeds the 75 uT limit.
  const Vec3 strong = {0, 80, 0};
  EXPECT_EQ(fusionHandleMag(&f, &strong, 0.02f), kFusionRefused);
  EXPECT_TRUE(f.magSensorRejected);
  // 45 uT is within the norm limits, so it is the test for a horizontal part that refuses this
  // one.
  const Vec3 vertical = {0, 0, -45};  // no horizontal component
  EXPECT_EQ(fusionHandleMag(&f, &vertical, 0.02f), kFusionRefused);
  // None of the three refusals may have touched the attitude.
  EXPECT_EQ(std::memcmp(&before, &f.x0, sizeof(before)), 0);
  const Vec3 good = {0, 20, -40};
  EXPECT_EQ(fusionHandleMag(&f, &good, 0.02f), 0);
  EXPECT_FALSE(f.magSensorRejected);
}

TEST(FusionTest, TinyRatesPredictNothing) {
  Fusion f = InitialisedFusion(FUSION_USE_GYRO);
  const Quat before = f.x0;
  // The norm is about 7.1e-5 rad/s, under the filter's 1e-4 limit, so even 100 samples must leave
  // the quaternion identical.
  const Vec3 tiny = {5e-5f, 0, 5e-5f};
  for (int i = 0; i < 100; ++i) fusionHandleGyro(&f, &tiny, 0.005f);
  EXPECT_EQ(std::memcmp(&before, &f.x0, sizeof(before)), 0);
}

TEST(FusionTest, UnknownSensorsAreNotFusionSensors) {
  FusionSensorInstance s;
  // An input identifier is not an output sensor, so initialisation has to refuse it.
  EXPECT_FALSE(fusionSensorInit(&s, kFusionInputAccel));
  EXPECT_EQ(fusionHeadingAccuracy(0), -1.0f);
  EXPECT_EQ(fusionHeadingAccuracy(4), 0.52359879f);
}

}  // namespace
