/*
 * Tests the magnetometer calibration both as a whole and part by part. The fixture sends a
 * simulated field, swept over a sphere and shifted by a known offset, through MagGyroDiverseCal
 * and records the configuration requests it makes. The remaining tests drive the batch fit,
 * diversity checker, anomaly detector, state machine, gyroscope-aided fit and shake detector
 * directly. Time is simulated throughout, so expected moments can be compared exactly.
 */
#include <cmath>
#include <vector>

#include "calibration/mag/mag_cal.h"
#include "calibration/mag/mag_gyro_cal.h"
#include "calibration/mag/mag_gyro_diverse_cal.h"
#include "calibration/mag/mag_gyro_support.h"
#include "calibration/testing/imu_streams.h"
#include "gtest/gtest.h"
#include "pw_assert/check.h"

// The container assertions' handler, which the image takes from its crash
// handler.
extern "C" void __xrb_assert_func(const char* file, int line, const char* expression) {
  PW_CRASH("%s:%d: %s", file, line, expression);
}

namespace online_calibration {
namespace {

using calibration_testing::Dir;
using calibration_testing::kMagNoise;
using calibration_testing::kMillisecond;
using calibration_testing::kSecond;
using calibration_testing::Noise;

constexpr uint64_t kMagPeriod = 20 * kMillisecond;  // 50 Hz
constexpr Dir kHardIron = {20, -10, 5};             // uT
constexpr double kField = 50;                       // uT
constexpr double kPi = 3.14159265358979;

// The field seen by a device turned through many directions: a spiral over
// the sphere every 4 s.
Dir SweptField(uint64_t t) {
  // z falls evenly from 1 to -1 during a sweep, which covers equal areas of the sphere in equal
  // times, while phi makes seven turns. At t = 1 s, u is 0.25, z is 0.5 and phi is 3.5 pi, which
  // gives the field (0, -43.3, 25) of length 50.
  const double u = std::fmod(double(t) * 1e-9 / 4.0, 1.0);
  const double z = 1 - 2 * u, phi = 2 * kPi * 7 * u, s = std::sqrt(1 - z * z);
  return {kField * s * std::cos(phi), kField * s * std::sin(phi), kField * z};
}

// The noise source is passed by reference so that its sequence moves on from sample to sample,
// with a separate draw per axis.
SensorData Mag(uint64_t t, Dir f, Noise& noise, Dir offset = kHardIron) {
  return {t,
          {float(f.x + offset.x + noise.Gauss(kMagNoise)),
           float(f.y + offset.y + noise.Gauss(kMagNoise)),
           float(f.z + offset.z + noise.Gauss(kMagNoise))},
          SensorType::kMagnetometer,
          0};
}

// Keeps the configuration requests in order of arrival, so tests can check their number as well as
// their content. Calibration events are ignored.
struct Requests : ConfigCallback {
  void UpdateConfiguration(ConfigChangeType type, uint8_t value) override {
    seen.push_back({type, value});
  }
  void SetCalibrationEvent(uint64_t, SensorType, uint8_t, uint8_t, CalibrationTypeFlags,
                           const CalibrationDataThreeAxis&) override {}
  std::vector<std::pair<ConfigChangeType, uint8_t>> seen;
};

class MagGyroDiverseCalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 9 has no meaning of its own here; the fast-sampling test expects it back as the value of
    // the request.
    cal_.Initialize(kMagGyroDiverseCalParameters, true, true, 9);
    cal_.set_config_callback(&requests_);
  }

  // Feeds the swept field until `until`; the flags of every result.
  std::vector<CalibrationTypeFlags> Sweep(uint64_t until, Dir offset = kHardIron) {
    std::vector<CalibrationTypeFlags> results;
    // t_ is a member, so successive calls continue one timeline and until is an absolute time, not
    // a duration.
    for (; t_ < until; t_ += kMagPeriod) {
      const CalibrationTypeFlags f = cal_.SetMeasurement(Mag(t_, SweptField(t_), noise_, offset));
      if (Any(f)) results.push_back(f);
    }
    return results;
  }

  MagGyroDiverseCal cal_;
  Requests requests_;
  Noise noise_{3};
  uint64_t t_ = kSecond;
};

TEST_F(MagGyroDiverseCalTest, SphereFitFindsTheHardIronOffset) {
  // Time starts at 1 s, so this feeds 11 s, or 550 samples.
  const std::vector<CalibrationTypeFlags> results = Sweep(12 * kSecond);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.front(), CalibrationTypeFlags::kBias);
  const CalibrationDataThreeAxis& c = cal_.GetSensorCalibration();
  EXPECT_NEAR(c.offset[0], kHardIron.x, 1.0);
  EXPECT_NEAR(c.offset[1], kHardIron.y, 1.0);
  EXPECT_NEAR(c.offset[2], kHardIron.z, 1.0);
  EXPECT_EQ(c.quality_level, CalibrationQualityLevel::kHighQuality);
  EXPECT_EQ(c.quality_value, 5.0f);
  EXPECT_NEAR(cal_.mag_cal().radius, kField, 1.0);
}

TEST_F(MagGyroDiverseCalTest, AnAnomalyDropsTheQuality) {
  ASSERT_FALSE(Sweep(8 * kSecond).empty());
  // 300 ms in a 500 uT field, then the normal field again.
  for (uint64_t end = t_ + 300 * kMillisecond; t_ < end; t_ += kMagPeriod) {
    EXPECT_EQ(cal_.SetMeasurement(Mag(t_, {500, 0, 0}, noise_)), CalibrationTypeFlags::kNone);
  }
  const uint64_t ended = t_;
  std::vector<std::pair<uint64_t, CalibrationTypeFlags>> changes;
  for (; t_ < ended + 6 * kSecond; t_ += kMagPeriod) {
    // The field now keeps one direction. Its points have almost no spread, which fails the
    // eigenvalue test in MagCalUpdate, so no new sphere fit lifts the quality again.
    const CalibrationTypeFlags f = cal_.SetMeasurement(Mag(t_, {0, 0, 50}, noise_));
    if (Any(f & CalibrationTypeFlags::kQualityChange)) changes.push_back({t_, f});
  }
  ASSERT_EQ(changes.size(), 1u);
  // ended is the time of the first normal sample, and 5 s is a whole number of sample periods, so
  // the change can be expected at an exact time.
  EXPECT_EQ(changes[0].first, ended + 5 * kSecond);
  EXPECT_EQ(cal_.GetSensorCalibration().quality_level, CalibrationQualityLevel::kLowQuality);
  EXPECT_EQ(cal_.GetSensorCalibration().quality_value, 1000.0f);
}

TEST_F(MagGyroDiverseCalTest, FastSamplingIsAskedWhileTheMagGyroModeMayRun) {
  cal_.UpdateDeviceIsInMotion(true);
  Sweep(t_ + 2 * kMagPeriod);  // the first sample drops the quality, the next runs the machine
  ASSERT_EQ(requests_.seen.size(), 1u);
  EXPECT_EQ(requests_.seen[0].first, ConfigChangeType::kFastMagGyroSampling);
  EXPECT_EQ(requests_.seen[0].second, 9);
  ASSERT_FALSE(Sweep(8 * kSecond).empty());  // a high-quality offset ends it
  // The list still holds the first request, so exactly one more was made during the whole sweep.
  ASSERT_EQ(requests_.seen.size(), 2u);
  EXPECT_EQ(requests_.seen[1].first, ConfigChangeType::kReleaseFastMagGyroSampling);
}

TEST_F(MagGyroDiverseCalTest, RestoredOffsetHasNoConfidence) {
  CalibrationDataThreeAxis stored;
  stored.type = SensorType::kMagnetometer;
  stored.offset[0] = 12;
  ASSERT_TRUE(cal_.SetInitialCalibration(stored));
  EXPECT_EQ(cal_.GetSensorCalibration().quality_level, CalibrationQualityLevel::kUndetermined);
  // The restored offset has to reach both estimators, or they would continue from different
  // starting points.
  EXPECT_EQ(cal_.mag_cal().x_bias, 12.0f);
  EXPECT_EQ(cal_.mag_gyro_cal().offset.x, 12.0f);
  stored.type = SensorType::kGyroscope;
  EXPECT_FALSE(cal_.SetInitialCalibration(stored));
}

TEST(MagCalTest, ABatchUnderTwentySixPointsIsDroppedAfterFifteenSeconds) {
  MagCal cal;
  InitMagCal(&cal, &kMagGyroDiverseCalParameters.mag_cal, &kMagGyroDiverseCalParameters.diversity);
  Noise noise(1);
  uint64_t t_us = 0;
  // Steps of 0.7 s put the 22nd sample at 14.7 s and the next at 15.4 s. With 23 points the batch
  // is still below 26, so only the time limit can end it.
  for (int i = 0; i < 22; ++i, t_us += 700000) {
    const Dir f = SweptField(t_us * 1000);
    EXPECT_FALSE(MagCalUpdate(&cal, t_us, float(f.x), float(f.y), float(f.z)));
  }
  // 22 points over 14.7 s so far; the next one is beyond 15 s.
  EXPECT_EQ(cal.kasa.nsamples, 22u);
  MagCalUpdate(&cal, t_us, 1, 2, 3);
  // Zero rather than one, because the late sample is added first and then dropped together with
  // its batch.
  EXPECT_EQ(cal.kasa.nsamples, 0u);
  EXPECT_FALSE(cal.batching);
}

TEST(DiversityCheckerTest, NormQualityNeedsMoreThanFifteenPoints) {
  for (uint32_t n : {15u, 16u}) {
    DiversityChecker checker;
    diversityCheckerInit(&checker, &kMagGyroDiverseCalParameters.diversity);
    // n points on a 48 uT sphere, far enough apart.
    for (uint32_t i = 0; i < n; ++i) {
      // Spreads the points in a spiral with even steps in z. The added half keeps them off the
      // poles, and turning by 2.4 rad, close to the golden angle, keeps neighbours apart.
      const double z = 1 - 2 * (i + 0.5) / n, phi = 2.4 * i, s = std::sqrt(1 - z * z);
      diversityCheckerUpdate(&checker, float(48 * s * std::cos(phi)), float(48 * s * std::sin(phi)),
                             float(48 * z));
    }
    // Confirms that no point was refused as too near or too far; otherwise the comparison of 15
    // with 16 would not test the count limit.
    ASSERT_EQ(checker.num_points, n);
    EXPECT_EQ(diversityCheckerNormQuality(&checker, 0, 0, 0), n == 16u) << n;
    // Seen from 10 uT off the centre, distances range from about 38 to 58 instead of all being 48.
    EXPECT_FALSE(diversityCheckerNormQuality(&checker, 10, 0, 0));  // off-centre
  }
}

TEST(NormThresholdDetectTest, AnomalyDurations) {
  struct Case {
    uint64_t anomaly_ms;
    uint64_t result_at_ms;  // after the anomaly ends; 0: none
    // An anomaly of 150 ms is too short to be reported at all, while one of 300 ms is reported
    // once the field has been normal for 5 s.
    int result;
  } const cases[] = {{150, 0, 0}, {300, 5000, kNormAnomalyEnded}};
  for (const Case& c : cases) {
    NormThresholdDetector d;
    NormThresholdDetectInit(&d, &kMagGyroDiverseCalParameters.norm_threshold);
    uint64_t t = kSecond;
    for (uint64_t end = t + c.anomaly_ms * kMillisecond; t < end; t += kMagPeriod) {
      EXPECT_EQ(NormThresholdDetectUpdate(&d, t, 450, 0, 0), kNormAnomalyNone);
    }
    const uint64_t ended = t;
    std::vector<std::pair<uint64_t, int>> results;
    for (; t < ended + 8 * kSecond; t += kMagPeriod) {
      const int r = NormThresholdDetectUpdate(&d, t, 50, 0, 0);
      if (r != kNormAnomalyNone) results.push_back({t - ended, r});
    }
    if (c.result == 0) {
      EXPECT_TRUE(results.empty()) << c.anomaly_ms;
    } else {
      ASSERT_EQ(results.size(), 1u) << c.anomaly_ms;
      // Times are counted from the first normal sample, which comes one period after the last
      // anomalous one.
      EXPECT_EQ(results[0].first, c.result_at_ms * kMillisecond);
      EXPECT_EQ(results[0].second, c.result);
    }
  }
  // A long anomaly reports 2 once while it lasts.
  NormThresholdDetector d;
  NormThresholdDetectInit(&d, &kMagGyroDiverseCalParameters.norm_threshold);
  int longs = 0;
  // The norm stays at 420 for 24 s, and the detector must not repeat its report in that time.
  for (uint64_t t = kSecond; t < 25 * kSecond; t += kMagPeriod) {
    if (NormThresholdDetectUpdate(&d, t, 0, 0, 420) == kNormAnomalyLong) ++longs;
  }
  EXPECT_EQ(longs, 1);
}

TEST(MagGyroStateMachineTest, TheBudgetLastsFortyFiveMinutesPerPeriod) {
  MagGyroStateMachine m;
  MagGyroStateMachineInitialize(&m, &kMagGyroDiverseCalParameters.state_machine);
  m.enabled = true;
  // A quality value of 1000 stands for a poor offset, as in the anomaly test, and gives the
  // machine a reason to run.
  MagGyroStateMachineUpdateCalQuality(&m, 1000);
  constexpr uint64_t kMinute = 60 * kSecond;
  MagGyroStateMachineUpdateTimestamp(&m, kMinute);
  EXPECT_TRUE(m.active);
  // The period began with the first timestamp at minute 1, so 44 minutes are used here and the
  // full 45 at minute 46.
  MagGyroStateMachineUpdateTimestamp(&m, 45 * kMinute);
  EXPECT_TRUE(m.active);
  MagGyroStateMachineUpdateTimestamp(&m, 46 * kMinute);
  EXPECT_FALSE(m.active);
  EXPECT_TRUE(m.budget_exhausted);
  // Only 11 h 59 min have passed since the period began; the next step completes 12 hours and
  // renews the budget.
  MagGyroStateMachineUpdateTimestamp(&m, 12 * 60 * kMinute);
  EXPECT_FALSE(m.active);
  MagGyroStateMachineUpdateTimestamp(&m, 12 * 60 * kMinute + kMinute);  // a new period
  EXPECT_TRUE(m.period_restarted);
  EXPECT_TRUE(m.active);
  // A good offset stops the machine even though the new period has budget left.
  MagGyroStateMachineUpdateCalQuality(&m, 5.0f);
  MagGyroStateMachineUpdateTimestamp(&m, 12 * 60 * kMinute + 2 * kMinute);
  EXPECT_FALSE(m.active);
}

TEST(MagGyroCalTest, AMediumOffsetIsFollowedByAHighOneOnlyNearIt) {
  struct Case {
    float jump;
    uint32_t result;
    float offset_after;
  } const cases[] = {{10.0f, kMagGyroHighQualityOffset, 30.0f}, {20.0f, 0u, 20.0f}};
  for (const Case& c : cases) {
    MagGyroCal cal;
    MagGyroCalInit(&cal, &kMagGyroDiverseCalParameters.mag_gyro);
    Mat33 medium, high;
    initDiagonalMatrix(&medium, 0.0002f);
    initDiagonalMatrix(&high, 0.0001f);
    // The offset is the matrix times this vector: 20 / 0.0002 = 100000, and 100000 * 0.0002 gives
    // back 20. A smaller diagonal means a more certain solution, which is why 0.0001 can rate as
    // high quality.
    cal.accumulated_rhs = {20.0f / 0.0002f, 0, 0};
    EXPECT_EQ(MagGyroCalBiasUpdate(&cal, &medium), kMagGyroMediumQualityOffset);
    EXPECT_NEAR(cal.offset.x, 20.0f, 1e-3f);
    // A jump of 10 gives 300000 * 0.0001 = 30 and is accepted. A jump of 20 would give 40, but it
    // is refused and the offset stays at 20.
    cal.accumulated_rhs = {(20.0f + c.jump) / 0.0001f, 0, 0};
    EXPECT_EQ(MagGyroCalBiasUpdate(&cal, &high), c.result) << c.jump;
    EXPECT_NEAR(cal.offset.x, c.offset_after, 1e-3f) << c.jump;
  }
}

TEST(MagGyroCalTest, FindsTheOffsetFromTheRotatingField) {
  MagGyroCal cal;
  MagGyroCalInit(&cal, &kMagGyroDiverseCalParameters.mag_gyro);
  Noise noise(4);
  // The device frame turns at w(t); the field in it obeys dF/dt = -w x F.
  double F[3] = {0, 20, -45};
  uint64_t found_at = 0;
  const double dt = 0.02;
  for (uint64_t t = kSecond; t < 400 * kSecond && found_at == 0; t += kMagPeriod) {
    const double s = double(t) * 1e-9;
    // The rotation axis has to change over time. Turning about one fixed axis would leave the
    // offset along that axis without any effect on the field's rate of change.
    const double w[3] = {1.0 * std::sin(0.5 * s), 1.2 * std::cos(0.3 * s), 0.8};
    // Each 20 ms sample is integrated in 1 ms steps to keep the simulated field close to a pure
    // rotation. The whole cross product is taken before F changes, so all three axes use the same
    // old values.
    for (int k = 0; k < 20; ++k) {  // fine integration steps
      const double h = dt / 20;
      const double c[3] = {w[1] * F[2] - w[2] * F[1], w[2] * F[0] - w[0] * F[2],
                           w[0] * F[1] - w[1] * F[0]};
      for (int i = 0; i < 3; ++i) F[i] -= h * c[i];
    }
    const uint32_t r = MagGyroCalRun(&cal, float(F[0] + kHardIron.x + noise.Gauss(0.05)),
                                     float(F[1] + kHardIron.y + noise.Gauss(0.05)),
                                     float(F[2] + kHardIron.z + noise.Gauss(0.05)), float(w[0]),
                                     float(w[1]), float(w[2]), t);
    // The result is a set of bits, so the wanted one is masked out rather than compared for
    // equality.
    if ((r & kMagGyroHighQualityOffset) != 0) found_at = t;
    magGyroGyroDifferentiator(&cal.batch, &cal, t, float(w[0]), float(w[1]), float(w[2]));
  }
  // Zero can mean "not found" because the simulated time starts at 1 s.
  ASSERT_NE(found_at, 0u);
  EXPECT_NEAR(cal.offset.x, kHardIron.x, 1.0);
  EXPECT_NEAR(cal.offset.y, kHardIron.y, 1.0);
  EXPECT_NEAR(cal.offset.z, kHardIron.z, 1.0);
}

TEST(MagGyroCalTest, ASampleGapFormsNoDerivative) {
  MagGyroCal cal;
  MagGyroCalInit(&cal, &kMagGyroDiverseCalParameters.mag_gyro);
  // The first sample has no predecessor, so no derivative can be formed and no gap is reported.
  EXPECT_EQ(MagGyroCalRun(&cal, 0, 20, -40, 0, 0, 1, kSecond), 0u);
  EXPECT_EQ(MagGyroCalRun(&cal, 1, 20, -40, 0, 0, 1, kSecond + 150 * kMillisecond),
            kMagGyroSampleGap);
  EXPECT_EQ(cal.batch.field_ratio_count, 0u);
  // The sample after the gap serves as the new starting point, so this one, 20 ms later, already
  // forms a derivative.
  EXPECT_EQ(MagGyroCalRun(&cal, 2, 20, -40, 0, 0, 1, kSecond + 170 * kMillisecond), 0u);
  EXPECT_EQ(cal.batch.field_ratio_count, 1u);
}

TEST(HighFrequencyDetectorTest, ReportsEachOnsetAndEndOnce) {
  HighFrequencyDetector d;
  HighFrequencyDetectorInit(&d, &kMagGyroDiverseCalParameters.high_frequency);
  std::vector<std::pair<int, int>> events;
  for (int i = 0; i < 200; ++i) {
    const uint64_t t = uint64_t(i) * 10 * kMillisecond;
    // Shaking (alternating +-3 m/s^2) from sample 50 to 99.
    const float shake = (i >= 50 && i < 100) ? (i % 2 == 0 ? 3.0f : -3.0f) : 0.0f;
    // Gravity stays constant on the third axis and must not be reported; only the shaking, which
    // changes sign with each 10 ms sample, may be.
    const int r = HighFrequencyDetectorSetSensorData(&d, t, shake, 0, 9.81f);
    if (i < 6) {
      EXPECT_EQ(r, kHighFrequencyNone);
    }
    if (r != kHighFrequencyNone) events.push_back({i, r});
  }
  // Exactly two events in 200 samples shows that neither state is reported again while it lasts.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].second, kHighFrequencyBegan);
  EXPECT_GE(events[0].first, 50);
  EXPECT_EQ(events[1].second, kHighFrequencyEnded);
  EXPECT_GE(events[1].first, 100 + 20);  // 200 ms hold
}

}  // namespace
}  // namespace online_calibration
