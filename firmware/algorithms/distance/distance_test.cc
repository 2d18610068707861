// The distance algorithm against a generated walk with known truth (a
// straight track then a turn, 1.3 m/s at 2 steps a second, GNSS at 1 Hz with
// a slowly wandering error of up to 5 m), and its edge cases.

#include <cmath>
#include <vector>

#include "algorithms/common/latlngutils.h"
#include "gtest/gtest.h"
#include "morvel/sensors/distance/trevant.h"

namespace morvel::sensors::distance::trevant {
namespace {

// Feeds synthetic steps and GNSS fixes to the distance algorithm and checks the distances, speed,
// step lengths and calibrations that come out, through the whole Trevant and on its helper classes
// alone. Walk describes a route in true metres, At turns metres into 1e-7 degree coordinates, and
// Run delivers steps and fixes in time order while summing the true length to compare with.
// Recorder keeps the last values given to the listener, and small local structs count or collect
// callback calls. Walks start at 1 s, not 0, because the calibrator reads a timestamp of 0 as not
// set.
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = 1'000'000'000;
constexpr int64_t kUtc = 1'700'000'000 * kS;
constexpr double kMetresPerDegree = 111'194.93;  // on the sphere the distances use

struct Recorder : DistanceListener {
  void OnDistance(int64_t, float always_on, float workout) override {
    always_on_m = always_on;
    workout_m = workout;
  }
  void OnSpeed(int64_t, float mps) override { speed_mps = mps; }
  void OnStepLength(int64_t, float m) override { step_length_m = m; }
  float always_on_m = 0, workout_m = 0, speed_mps = 0, step_length_m = 0;
};

struct Position {
  int32_t lat, lon;
};

// East and north metres from the start to 1e-7 degrees.
Position At(double east_m, double north_m) {
  // One metre north is about 90 units of 1e-7 degrees, so rounding moves a point by less than 1
  // cm.
  const double lat = 47.3 + north_m / kMetresPerDegree;
  // A degree of longitude shrinks with the cosine of the latitude, about 0.68 here, hence the
  // extra factor for east metres.
  const double lon = 8.5 + east_m / (kMetresPerDegree * std::cos(47.3 * M_PI / 180.0));
  return {static_cast<int32_t>(std::lround(lat * 1e7)),
          static_cast<int32_t>(std::lround(lon * 1e7))};
}

// A walk of `seconds` at `speed`: north for the first half, then east.
// Steps every 0.5 s; a fix every second.
struct Walk {
  double seconds = 600;
  double speed_mps = 1.3;
  float accuracy_m = 5.0f;
  double noise_m = 5.0;
  double step_interval_s = 0.5;

  // The true position after s seconds.
  void Truth(double s, double* east, double* north) const {
    // With the defaults this is 300 s north and 300 s east, 390 m each, 780 m in all.
    const double half = seconds / 2;
    *north = speed_mps * std::min(s, half);
    *east = speed_mps * std::max(0.0, s - half);
  }

  // Runs the walk; returns the true (great-circle) length.
  double Run(Trevant& t, int64_t start_ns = 1 * kS) const {
    double length = 0;
    Position last = At(0, 0);
    int64_t next_step = start_ns;
    for (int i = 0; i <= static_cast<int>(seconds); ++i) {
      const int64_t now = start_ns + i * kS;
      // Steps strictly before the fix go first, so events arrive in time order; a step at the same
      // instant as a fix follows it. The first fix therefore comes before any step.
      for (; next_step < now; next_step += static_cast<int64_t>(step_interval_s * 1e9)) {
        t.OnStep(next_step, 1.0f);
      }
      double east = 0, north = 0;
      Truth(i, &east, &north);
      const Position truth = At(east, north);
      length += chre::nanoapps::common::latlngutils::CalculateDistanceM(last.lat, last.lon,
                                                                        truth.lat, truth.lon);
      last = truth;
      // Each axis is off by up to 3.5 m, which together stays under noise_m (3.5 times the square
      // root of 2 is 4.95). The sine and cosine change slowly, so neighbouring fixes share nearly
      // the same error and the distance between them stays close to the truth.
      const double wander = 0.7 * noise_m;
      const Position fix =
          At(east + wander * std::sin(i / 40.0), north + wander * std::cos(i / 55.0));
      // The bearing jumps by 90 degrees at the turn, while the added swing of 2 degrees either way
      // keeps the straight parts steady enough to calibrate.
      const float bearing = i < seconds / 2 ? 0.0f : 90.0f;
      t.OnGnss(now, kUtc + i * kS, fix.lat, fix.lon, static_cast<float>(speed_mps),
               bearing + 2.0f * static_cast<float>(std::sin(i * 1.7)), accuracy_m,
               gnss_flags::kHasSpeed | gnss_flags::kHasBearing | gnss_flags::kHasAccuracy);
    }
    return length;
  }
};

// --- Against truth ---------------------------------------------------------------

TEST(DistanceTest, AGnssWalkGivesItsLengthAndLearnsTheStepLength) {
  Trevant t;
  Recorder r;
  t.SetListener(&r);
  int calibrations = 0;
  struct Count {
    int* n;
    void On(int64_t, float, float, float, int64_t, int64_t) { ++*n; }
  } count{&calibrations};
  t.RegisterCalibrationCallback(
      StepLengthCalibrator::CalibrationCallback::MemberFunction<Count, &Count::On>(&count));
  t.OnWorkoutUpdate(kWorkoutActionStart, distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN);
  const Walk walk;
  const double length = walk.Run(t);
  ASSERT_NEAR(length, 780.0, 1.0);
  // Until the first calibration a 2 Hz step counts as 0.726 m, or 0.69 m when limited, against a
  // true 0.65 m. The total therefore starts out long, and the 3% margin (about 23 m) has to cover
  // that.
  EXPECT_NEAR(r.workout_m, length, 0.03 * length);
  const float true_step_m = 1.3f * 0.5f;
  // A window spans at least 25 s, so 600 s holds 24 at most; the low bound allows for windows lost
  // at the turn.
  EXPECT_GT(calibrations, 5);
  EXPECT_NEAR(t.table().GetStepLengthM(2.0f), true_step_m, 0.05f * true_step_m);
  EXPECT_NEAR(r.step_length_m, true_step_m, 0.05f * true_step_m);
  EXPECT_NEAR(r.speed_mps, 1.3f, 0.1f);
  // The always-on distance counts every step, learned lengths included.
  EXPECT_GT(r.always_on_m, 0.9f * static_cast<float>(length));
}

// --- Cases -------------------------------------------------------------------------

TEST(DistanceTest, TheFirstFourStepsUseTheDefaultLength) {
  Trevant t;
  std::vector<float> lengths;
  std::vector<int32_t> sources;
  struct Steps {
    std::vector<float>* lengths;
    std::vector<int32_t>* sources;
    void On(int64_t, int32_t source, float, float length) {
      lengths->push_back(length);
      sources->push_back(source);
    }
  } steps{&lengths, &sources};
  t.RegisterStepCallback(StepDistance::StepCallback::MemberFunction<Steps, &Steps::On>(&steps));
  for (int i = 0; i < 6; ++i) t.OnStep(1 * kS + i * 500 * kMs, 1.0f);
  EXPECT_EQ(sources, (std::vector<int32_t>{0, 0, 0, 0, 1, 1}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lengths[static_cast<size_t>(i)], 0.74f);
  EXPECT_NEAR(lengths[4], 0.726f, 1e-5f);  // 2 Hz
  EXPECT_NEAR(t.always_on_distance_m(), 4 * 0.74f + 2 * 0.726f, 1e-4f);
}

// The cases cover both clamped ends (0.5 and 5 Hz), points on the table, and 2.15 Hz, halfway
// between 0.726 and 0.811. With an empty calibration table StepDistance must give the same
// lengths.
TEST(DistanceTest, BaselineStepLengthsByCadence) {
  const struct {
    float hz, m;
  } cases[] = {{2.0f, 0.726f}, {0.5f, 0.57f}, {5.0f, 1.321f}, {0.8f, 0.57f}, {2.15f, 0.7685f}};
  const StepCalibrationTable empty;
  StepDistance d(&empty);
  for (const auto& c : cases) {
    EXPECT_NEAR(StepBaselineTable::GetStepLengthM(c.hz), c.m, 1e-4f) << c.hz;
    EXPECT_NEAR(d.OnStep(1, c.hz), c.m, 1e-4f) << c.hz;
  }
}

TEST(DistanceTest, ANeighbourBucketShiftsTheBaseline) {
  StepCalibrationTable table;
  table.Add(2.3f, 1, 0.80f);  // the bucket above 2.1 Hz's
  const StepDistance d(&table);
  // The centre is looked up, not written out, because 2.3 Hz lies on a bucket edge where float
  // rounding decides the index.
  const float upper_centre =
      StepCalibrationTable::BucketCentre(StepCalibrationTable::BucketIndex(2.3f));
  EXPECT_NEAR(d.CalculateCalibratedStepLengthM(2.1f),
              StepBaselineTable::GetStepLengthM(2.1f) + 0.80f -
                  StepBaselineTable::GetStepLengthM(upper_centre),
              1e-5f);
}

// The two limits differ at exactly 15 m: GnssDistance refuses only larger values, while the
// calibrator resets from 15 m upwards.
TEST(DistanceTest, AFixOfFifteenMetresResetsTheCalibratorButCounts) {
  GnssDistance g;
  const Position a = At(0, 0), b = At(0, 10);
  // The first fix only sets the point to measure from; the second returns the 10 m between them.
  g.OnGnss(1, a.lat, a.lon, 1.3f, 15.0f);
  EXPECT_NEAR(g.OnGnss(2, b.lat, b.lon, 1.3f, 15.0f), 10.0f, 0.05f);
  EXPECT_EQ(g.accuracy_rejections(), 0u);
  EXPECT_EQ(g.OnGnss(3, a.lat, a.lon, 1.3f, 15.5f), 0.0f);
  EXPECT_EQ(g.accuracy_rejections(), 1u);

  for (float accuracy : {5.0f, 15.0f}) {
    SCOPED_TRACE(accuracy);
    Trevant t;
    int calibrations = 0;
    struct Count {
      int* n;
      void On(int64_t, float, float, float, int64_t, int64_t) { ++*n; }
    } count{&calibrations};
    t.RegisterCalibrationCallback(
        StepLengthCalibrator::CalibrationCallback::MemberFunction<Count, &Count::On>(&count));
    t.OnWorkoutUpdate(kWorkoutActionStart,
                      distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN);
    Walk walk;
    // Each half still lasts 30 s, longer than the 25 s a calibration window needs, so at 5 m
    // accuracy one can complete.
    walk.seconds = 60;
    walk.accuracy_m = accuracy;
    walk.Run(t);
    EXPECT_EQ(calibrations > 0, accuracy < 15.0f);
    EXPECT_GT(t.workout_distance_m(), 60.0f);  // the fixes still count
  }
}

TEST(DistanceTest, AWindowWhoseStepsSpanTwelvePercentMoreThanGnssIsRejected) {
  StepCalibrationTable table;
  StepLengthCalibrator c(&table);
  int calibrations = 0;
  struct Count {
    int* n;
    void On(int64_t, float, float, float, int64_t, int64_t) { ++*n; }
  } count{&calibrations};
  c.RegisterCalibrationCallback(
      StepLengthCalibrator::CalibrationCallback::MemberFunction<Count, &Count::On>(&count));
  // In the first case the last fix makes the GNSS span 25 s while the steps span 28 s, a ratio of
  // 1.12 against a limit of 1.1. In the second both spans reach 25 s together, and the 3 s left
  // are too short for another window.
  for (double gnss_start_s : {3.0, 0.0}) {  // steps over 28 s for 25 s of GNSS; then matched
    SCOPED_TRACE(gnss_start_s);
    // Both cases share one calibrator, so its window and moving statistics are cleared in between.
    c.Reset();
    calibrations = 0;
    const int64_t t0 = 10 * kS;
    int64_t next_fix = t0 + static_cast<int64_t>(gnss_start_s * 1e9);
    for (int64_t t = t0; t <= t0 + 28 * kS; t += 500 * kMs) {
      c.OnStep(t, 2.0f);
      if (t >= next_fix) {
        const double s = static_cast<double>(t - t0) * 1e-9;
        const Position p = At(0, 1.3 * s);
        c.OnGnss(t, kUtc + t, p.lat, p.lon, 1.3f, 0.0f, 3.0f, gnss_flags::kHasBearing);
        next_fix += kS;
      }
    }
    EXPECT_EQ(calibrations, gnss_start_s > 0 ? 0 : 1);
  }
}

TEST(DistanceTest, StepsPastTheGnssDistanceShrinkToNinetyFivePercent) {
  StepDistanceLimiter l;
  EXPECT_EQ(l.LimitDistanceDelta(1 * kS, 0.0f, 0.74f), 0.74f);  // no reference yet
  const Position a = At(0, 0), b = At(0, 10);
  // This fix only sets the starting point, so there is still no reference after it.
  l.OnGnss(0.0f, 1 * kS, a.lat, a.lon, 1.3f, 5.0f);
  l.OnGnss(0.0f, 2 * kS, b.lat, b.lon, 1.3f, 5.0f);  // reference: 0 + 10 m
  // 9.0 + 0.74 = 9.74 m stays below the 10 m reference and passes whole; 9.5 + 0.74 = 10.24 m does
  // not, and the step shrinks to 0.74 * 0.95 = 0.703 m.
  EXPECT_EQ(l.LimitDistanceDelta(2 * kS, 9.0f, 0.74f), 0.74f);
  EXPECT_NEAR(l.LimitDistanceDelta(2 * kS, 9.5f, 0.74f), 0.703f, 1e-5f);
  // More than 10 s without GNSS: the reference is dropped.
  EXPECT_EQ(l.LimitDistanceDelta(13 * kS, 12.0f, 0.74f), 0.74f);
}

TEST(DistanceTest, ANonPedestrianWorkoutIgnoresStepsAndCountsGnss) {
  Trevant t;
  Recorder r;
  t.SetListener(&r);
  t.OnWorkoutUpdate(kWorkoutActionStart, distance_elevation_Request_WorkoutMode_SWIMMING);
  // No step reaches the always-on total in this mode.
  for (int i = 0; i < 10; ++i) t.OnStep(1 * kS + i * 500 * kMs, 1.0f);
  EXPECT_EQ(t.always_on_distance_m(), 0.0f);
  for (int i = 0; i <= 40; ++i) {
    const Position p = At(0, 5.0 * i);
    // At a steady 5 m per fix the smoothing settles 2.5 m behind the true position, so the sum
    // ends near 197.5 m.
    t.OnGnss(10 * kS + i * kS, kUtc + i * kS, p.lat, p.lon, 5.0f, 0, 3.0f, 0);
  }
  // 200 m; the smoothed positions lag the last fix by a few metres.
  EXPECT_NEAR(r.workout_m, 200.0f, 4.0f);
  EXPECT_EQ(r.always_on_m, kNoDistance);
  EXPECT_NEAR(r.speed_mps, 5.0f, 1e-5f);
  // Stopping returns the final distance and does not clear it.
  EXPECT_EQ(t.OnWorkoutUpdate(kWorkoutActionStop, 0), r.workout_m);
  EXPECT_FALSE(t.HasActiveWorkout());
}

TEST(DistanceTest, TheCalibrationTableRoundTripsAndAForeignLayoutIsDiscarded) {
  Trevant a;
  distance_elevation_CalibrationModel model;
  StepCalibrationTable filled;
  filled.Add(2.0f, 5, 0.66f);
  filled.Add(1.5f, 6, 0.61f);
  // Pull writes all 18 buckets, the empty ones too, which is why buckets_count is 18 with only two
  // entries.
  filled.Pull(&model);
  a.PushCalibration(model);
  EXPECT_NEAR(a.table().GetStepLengthM(2.0f), 0.66f, 1e-6f);
  distance_elevation_CalibrationModel back;
  ASSERT_TRUE(a.PullCalibration(&back));
  EXPECT_EQ(back.buckets_count, 18u);
  EXPECT_EQ(a.table().entries(), 2u);

  Trevant b;
  // One differing layout field is enough for the whole model to be refused.
  model.bucket_size_hz = 0.25f;
  b.PushCalibration(model);
  EXPECT_EQ(b.table().entries(), 0u);
}

TEST(DistanceTest, PositionsAreSmoothedBetweenCloseFixes) {
  interface::GnssAdjuster adjuster;
  int32_t lat = 100, lon = 200;
  adjuster.Adjust(1 * kS, &lat, &lon);
  EXPECT_EQ(lat, 100);
  lat = 120;
  adjuster.Adjust(2 * kS, &lat, &lon);
  EXPECT_EQ(lat, 110);  // 120 + (100 − 120) / 2
  lat = 130;
  adjuster.Adjust(3 * kS, &lat, &lon);
  // The history holds smoothed values, 100 and 110, not the raw 120. The correction is (-40 + 10)
  // / 4, which integer division truncates to -7, giving 123.
  EXPECT_EQ(lat, 130 + (2 * (110 - 130) + (110 - 100)) / 4);
  lat = 500;
  adjuster.Adjust(6 * kS, &lat, &lon);  // more than 2.2 s later: restarts
  EXPECT_EQ(lat, 500);
}

}  // namespace
}  // namespace morvel::sensors::distance::trevant
