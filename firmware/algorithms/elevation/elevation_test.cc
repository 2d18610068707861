// The elevation algorithms against generated climbs with known truth (one
// floor of 3 m per 15 s, a step every 0.5 s, barometer noise of 0.01 hPa),
// and their edge cases. Sample time is the only clock.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "morvel/sensors/elevation/absolute_elevation_estimator.h"
#include "morvel/sensors/elevation/elevation_gain.h"
#include "morvel/sensors/telemetry_wrapper.h"
#include "testing/elevation_walk.h"
#include "vek/stats/recording_atom_sink.h"

namespace morvel::sensors::elevation {
namespace {

using testing::kMs;
using testing::kS;
using testing::Noise;
using testing::Walk;

// Gains and floors are summed, but only the latest absolute elevation is kept, since that one is a
// level and not an increment.
struct Recorder : ElevationListener {
  void OnElevationGainEvent(int64_t, float m) override { gain_m += m; }
  void OnFlightsOfStairsEvent(int64_t, int32_t n) override { floors += n; }
  void OnAbsoluteElevationEvent(int64_t, float m) override {
    absolute_m = m;
    ++absolutes;
  }
  void OnElevationConfigurationEvent(const distance_elevation_ElevationConfiguration&) override {
    ++configurations;
  }
  void OnElevationConfigurationPollEvent(
      const distance_elevation_Response_ElevationConfigurationPoll& poll) override {
    ++polls;
    last_poll = poll;
  }
  float gain_m = 0;
  int32_t floors = 0;
  float absolute_m = 0;
  int absolutes = 0;
  int configurations = 0;
  int polls = 0;
  distance_elevation_Response_ElevationConfigurationPoll last_poll{};
};

class ElevationTest : public ::testing::Test {
 protected:
  ElevationTest() {
    // The outlet is global and points into this fixture, so the destructor has to unset it before
    // the member goes away. The telemetry singleton outlives each test as well, hence the clear.
    vek::stats::SetAtomOutlet(&outlet_);
    ElevationTelemetryLogger::GetSingleton().Clear();
  }
  ~ElevationTest() override { vek::stats::SetAtomOutlet(nullptr); }

  vek::stats::testing::RecordingAtomSink outlet_;
};

// --- Against truth ---------------------------------------------------------------

TEST_F(ElevationTest, TenFloorsGiveThirtyMetresAndTenFloorsAFlatWalkNothing) {
  ElevationGainWrapper w;
  Recorder r;
  w.SetListener(&r);
  Noise noise(0.01f);
  // The -1 makes the test fail if the callback is never called at exactly 31 s, which a start
  // value of 0 would hide.
  float gain_before_climb = -1.0f;
  testing::Climb(w, 10, noise, [&](int64_t t, float) {
    if (t == 31 * kS) gain_before_climb = r.gain_m;
  });
  EXPECT_EQ(gain_before_climb, 0.0f);  // the flat walk before the climb
  EXPECT_NEAR(r.gain_m, 30.0f, 1.5f);
  // The tenth floor is complete at 2.13 + 9 × 3 = 29.13 m and an eleventh would need 32.13 m, so
  // in one unbroken climb a count of 10 holds for gains between the two.
  EXPECT_EQ(r.floors, 10);
}

TEST_F(ElevationTest, AFlatWalkWithNoiseGivesNoGain) {
  ElevationGainWrapper w;
  Recorder r;
  w.SetListener(&r);
  // A slow sway of 0.3 m either way, with twice the noise of the climb test, must stay below the
  // rise that starts a climb.
  Noise noise(0.02f);
  int64_t t = 1 * kS;
  Walk(
      w, &t, 600, [](double s) { return 0.3 * std::sin(s / 20.0); }, noise);
  EXPECT_EQ(r.gain_m, 0.0f);
  EXPECT_EQ(r.floors, 0);
}

// Absolute elevation after the initial fix: five GNSS altitudes at 3 m
// accuracy pin the bias; the elevation follows the true one.
TEST_F(ElevationTest, GnssFixesGiveTheAbsoluteElevation) {
  ElevationGainWrapper w;
  Recorder r;
  w.SetListener(&r);
  w.StartWorkout(distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN);
  Noise noise(0.01f);
  int64_t t = 1 * kS;
  // The weather: the sea-level pressure is 6 hPa above the standard.
  const float true_m = 250.0f;
  // Thirty seconds of pressure at 10 Hz, with a GNSS altitude once a second from the first sample
  // on.
  for (int i = 0; i < 300; ++i) {
    t += 100 * kMs;
    // Without a learned bias, 6 hPa too much pressure would read as roughly 50 m too low, far
    // outside the 3 m allowed below.
    w.AddBarometerSample(t, ElevationMToPressureHpa(true_m) + 6.0f + noise.Next(), 0.0f);
    if (i % 10 == 0) w.AddGNSSSample(t, 473000000, 85000000, true_m + noise.Next(), 3.0f, 3.0f);
  }
  EXPECT_TRUE(w.estimator().have_initial_fix());
  EXPECT_GT(r.absolutes, 0);
  EXPECT_NEAR(r.absolute_m, true_m, 3.0f);
  EXPECT_GE(r.configurations, 1);  // the learned bias goes to the phone
  EXPECT_EQ(r.polls, 0);           // within 60 s of the first fix
}

// --- Estimator cases -------------------------------------------------------------

TEST(AbsoluteElevationEstimatorTest, StandardAtmosphere) {
  EXPECT_FLOAT_EQ(ElevationMToPressureHpa(0.0f), 1013.25f);
  EXPECT_NEAR(PressureHpaToElevationM(1013.25f), 0.0f, 1e-4f);
  EXPECT_NEAR(PressureHpaToElevationM(900.0f), 1001.9f, 0.1f);
  EXPECT_GT(PressureHpaToElevationM(0.0f), 190000.0f);  // the fixed small ratio
}

TEST(AbsoluteElevationEstimatorTest, ValidityChecks) {
  EXPECT_TRUE(IsValidPressureBiasHpa(100.0f));
  EXPECT_FALSE(IsValidPressureBiasHpa(100.5f));
  // NaN is neither above nor below a limit, so a check that only looks for values beyond the
  // limits would let it through.
  EXPECT_FALSE(IsValidPressureHpa(NAN));
  EXPECT_FALSE(IsValidPressureHpa(74.9f));
  EXPECT_FALSE(IsValidAltitudeM(-2201.0f));
  EXPECT_FALSE(IsValidVerticalAccuracyM(INFINITY));
  EXPECT_FALSE(IsValidVerticalAccuracyM(-1.0f));
  // Latitude and longitude both zero count as no location; 900000001 is one unit of 1e-7 degrees
  // beyond the pole.
  EXPECT_FALSE(IsValidLocationDegE7(0, 0));
  EXPECT_FALSE(IsValidLocationDegE7(900000001, 1));
}

TEST(AbsoluteElevationEstimatorTest, FirstBarometerSampleInitialises) {
  AbsoluteElevationEstimator e;
  e.UpdateBarometer(1 * kS, 1000.0f);
  ASSERT_TRUE(e.IsInitialized());
  // The first sample is taken over unchanged, so exact equality holds. The variance of 25 hPa²
  // below means a standard deviation of 5 hPa.
  EXPECT_EQ(e.filter().x(0), 1000.0f);
  EXPECT_EQ(e.filter().x(2), 0.0f);
  EXPECT_NEAR(e.filter().covariance.Covariance()(0, 0), 25.0f, 1e-3f);
}

TEST(AbsoluteElevationEstimatorTest, AGapOverTenSecondsIsNotPropagated) {
  AbsoluteElevationEstimator e;
  e.UpdateBarometer(1 * kS, 1000.0f);
  // Propagation couples pressure and rate; a measurement alone does not.
  e.UpdateBarometer(1 * kS + 10'000'000'001, 1000.0f);
  // The gap is 10 s and 1 ns, just over the limit, so only the measurement was applied.
  EXPECT_EQ(e.filter().covariance.Covariance()(0, 1), 0.0f);
  e.UpdateBarometer(2 * kS + 10'000'000'001, 1000.0f);
  EXPECT_NE(e.filter().covariance.Covariance()(0, 1), 0.0f);
}

TEST(AbsoluteElevationEstimatorTest, WithoutGnssForSixtySecondsTheBiasIsFrozen) {
  AbsoluteElevationEstimator e;
  e.UpdateBarometer(1 * kS, 1000.0f);
  e.UpdateGNSSAltitude(1 * kS + kMs, 473000000, 85000000, 150.0f, 3.0f);
  float bias_at_60 = 0.0f;
  float previous = e.filter().x(2);
  bool moved_while_recent = false;
  for (int s = 2; s <= 200; ++s) {
    // The slow drift gives each update a difference to work on; with constant pressure the bias
    // might stand still for lack of one and not because it is frozen.
    e.UpdateBarometer(s * kS, 1000.0f + 0.01f * static_cast<float>(s));
    if (s <= 60 && e.filter().x(2) != previous) moved_while_recent = true;
    previous = e.filter().x(2);
    // GNSS came at 1.001 s, so 61 s is still 59.999 s after it and 62 s is the first sample past
    // sixty seconds.
    if (s == 62) bias_at_60 = e.filter().x(2);
  }
  EXPECT_TRUE(moved_while_recent);
  EXPECT_EQ(e.filter().x(2), bias_at_60);
}

TEST(AbsoluteElevationEstimatorTest, InitialFixAfterFiveAccurateSamplesOrSixtySeconds) {
  for (float accuracy : {5.0f, 10.0f}) {
    SCOPED_TRACE(accuracy);
    AbsoluteElevationEstimator e;
    e.StartWarmup();
    e.UpdateBarometer(1 * kS, 1000.0f);
    int64_t fix_at = 0;
    // Samples at 5 m accuracy count towards the five, those at 10 m don't. For the latter the
    // sixty seconds run from the first GNSS sample at 2 s, which puts the fix at 62 s.
    for (int i = 1; i <= 80 && fix_at == 0; ++i) {
      const int64_t t = 1 * kS + i * kS;
      e.UpdateGNSSAltitude(t, 473000000, 85000000, 110.0f, accuracy);
      if (e.have_initial_fix()) fix_at = t;
      EXPECT_EQ(e.IsReadyForPublication(), fix_at != 0);
    }
    // The first GNSS sample initialises nothing here (the barometer did),
    // so it counts: the fifth accurate one is at 6 s.
    EXPECT_EQ(fix_at, accuracy <= 5.0f ? 6 * kS : 62 * kS);
    EXPECT_FALSE(e.in_warmup());
  }
}

TEST(AbsoluteElevationEstimatorTest, AnInvalidStateUninitialisesAndIsCounted) {
  ElevationTelemetryLogger& telemetry = ElevationTelemetryLogger::GetSingleton();
  telemetry.Clear();
  AbsoluteElevationEstimator e(kDefaultAbsoluteElevationFilterParameters, &telemetry);
  distance_elevation_ElevationConfiguration c = distance_elevation_ElevationConfiguration_init_zero;
  c.has_pressure_bias = true;
  c.pressure_bias = 100.5f;
  e.SetConfiguration(c);
  e.UpdateBarometer(1 * kS, 1000.0f);
  EXPECT_EQ(e.filter().x(2), 0.0f);  // the invalid bias was not taken
  // GNSS says 2 km below what the pressure says: the bias leaves its range.
  for (int i = 1; i <= 50 && e.IsInitialized(); ++i) {
    // The loop stops as soon as the state is lost; another barometer sample would initialise the
    // filter again and hide the loss from the check below.
    e.UpdateBarometer(1 * kS + i * kS, 1000.0f);
    e.UpdateGNSSAltitude(1 * kS + i * kS + kMs, 473000000, 85000000, -2000.0f, 1.0f);
  }
  EXPECT_FALSE(e.IsInitialized());
  EXPECT_EQ(telemetry.counter(ElevationTelemetryLogger::kInvalidEstimatorStates), 1);
  e.UpdateBarometer(100 * kS, 1000.0f);
  EXPECT_TRUE(e.IsInitialized());  // starts again from the next sample
}

TEST(AbsoluteElevationEstimatorTest, GeoidHeightOutOfRangeIsRefusedButTheBiasIsTaken) {
  auto configured = [](float geoid_m) {
    AbsoluteElevationEstimator e;
    distance_elevation_ElevationConfiguration c =
        distance_elevation_ElevationConfiguration_init_zero;
    c.has_pressure_bias = true;
    c.pressure_bias = 2.0f;
    c.has_expiring_geoid_height = true;
    c.expiring_geoid_height = {true, geoid_m, true, 5000.0f, true, 473000000, true, 85000000};
    e.UpdateBarometer(1 * kS, 1000.0f);
    e.SetConfiguration(c);
    EXPECT_EQ(e.filter().x(2), 2.0f);
    return e.GetElevationM();
  };
  // The bias of 2 hPa is taken off the measured 1000 hPa.
  const float none = PressureHpaToElevationM(998.0f);
  EXPECT_NEAR(configured(-120.0f), none, 1e-3f);
  // The geoid height is subtracted, so -50 m raises the elevation by 50 m, while the refused -120
  // m above leaves it unchanged.
  EXPECT_NEAR(configured(-50.0f), none + 50.0f, 1e-3f);
}

TEST(AbsoluteElevationEstimatorTest, ConfigurationPollAfterSixtySecondsOutsideTheRadius) {
  AbsoluteElevationEstimator e;
  e.UpdateBarometer(1 * kS, 1000.0f);
  e.UpdateGNSSAltitude(30 * kS, 473000000, 85000000, 110.0f, 3.0f);
  EXPECT_FALSE(e.ShouldPollForConfiguration());  // 30 s after the (zero) last poll
  e.UpdateGNSSAltitude(61 * kS, 473000000, 85000000, 110.0f, 3.0f);
  ASSERT_TRUE(e.ShouldPollForConfiguration());
  const auto poll = e.GetConfigurationPoll();
  EXPECT_EQ(poll.expiring_geoid_height_poll.lat_deg_e7, 473000000);
  // Fetching the poll counts as making it, so the sixty seconds start again.
  EXPECT_FALSE(e.ShouldPollForConfiguration());
}

// --- Gain, floors, activity -------------------------------------------------------

TEST(ActivityStateEstimatorTest, ActiveAtTheTenthStepOrTheFifthInAWorkout) {
  for (bool workout : {false, true}) {
    SCOPED_TRACE(workout);
    ActivityStateEstimator a;
    if (workout) a.StartWorkout(distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN);
    // A workout needs half as many steps. Checking after each step also proves that the state
    // isn't reached early.
    const int needed = workout ? 5 : 10;
    int64_t t = 1 * kS;
    for (int step = 1; step <= needed; ++step) {
      t += 500 * kMs;
      a.AddStepCountEvent(t);
      EXPECT_EQ(a.IsActive(t), step == needed) << step;
    }
    // The last step was also the last active one. The hold of 12 s includes its final nanosecond,
    // and both parameter sets use it.
    EXPECT_TRUE(a.IsActive(t + 12 * kS));
    EXPECT_FALSE(a.IsActive(t + 12 * kS + 1));
    // A 6 s pause restarts the count.
    t += 6 * kS;
    a.AddStepCountEvent(t);
    a.AddStepCountEvent(t + 500 * kMs);
    EXPECT_FALSE(a.IsActive(t + 12 * kS + kS));
  }
  ActivityStateEstimator swimming;
  swimming.StartWorkout(distance_elevation_Request_WorkoutMode_SWIMMING);
  EXPECT_FALSE(swimming.IsActive(10 * kS));
  ActivityStateEstimator cycling;
  cycling.StartWorkout(distance_elevation_Request_WorkoutMode_OUTDOOR_NON_PEDESTRIAN);
  // No step was ever added, so the mode alone makes this true.
  EXPECT_TRUE(cycling.IsActive(10 * kS));
}

TEST(ElevationGainEstimatorTest, RisingMeansStartClimbingAtTheThresholdThenGainEachRise) {
  ElevationGainEstimator g;
  std::vector<float> gains;
  // Samples one second apart each complete a mean, so every call can return a gain.
  for (int i = 0; i <= 8; ++i) gains.push_back(g.UpdateElevationGain((i + 1) * kS, 0.5f * i, true));
  // 0 … 2.0 m: no climb; 2.5 m: the whole rise; then 0.5 m each.
  const std::vector<float> expected = {0, 0, 0, 0, 0, 2.5f, 0.5f, 0.5f, 0.5f};
  ASSERT_EQ(gains.size(), expected.size());
  for (size_t i = 0; i < gains.size(); ++i) EXPECT_NEAR(gains[i], expected[i], 1e-5f) << i;
}

TEST(ElevationGainEstimatorTest, ALargeJumpEmptiesTheBufferAlwaysOnButNotInAWorkout) {
  for (bool workout : {false, true}) {
    SCOPED_TRACE(workout);
    ElevationTelemetryLogger& telemetry = ElevationTelemetryLogger::GetSingleton();
    telemetry.Clear();
    ElevationGainEstimator g(&telemetry);
    if (workout) g.SetParameters(kPedestrianWorkoutElevationGainParameters);
    g.UpdateElevationGain(1 * kS, 0.0f, true);
    g.UpdateElevationGain(2 * kS, 0.5f, true);
    // The step of 0.5 m before it passes under both parameter sets; 1.2 m is too much only for the
    // always-on one.
    g.UpdateElevationGain(3 * kS, 1.7f, true);  // a 1.2 m jump
    EXPECT_EQ(telemetry.counter(ElevationTelemetryLogger::kGainBufferResets), workout ? 0 : 1);
  }
}

TEST(FlightsOfStairsEstimatorTest, FirstFloorNeedsLessAndAPauseStartsANewClimb) {
  FlightsOfStairsEstimator f;
  EXPECT_EQ(f.UpdateFlightsOfStairsCnt(1 * kS, 1.0f), 0);
  // 1.0 + 1.2 = 2.2 m passes the first floor's 2.13 m and leaves 0.07 m, which the next gain
  // raises to 1.07 m.
  EXPECT_EQ(f.UpdateFlightsOfStairsCnt(5 * kS, 1.2f), 1);
  EXPECT_EQ(f.UpdateFlightsOfStairsCnt(9 * kS, 1.0f), 0);
  EXPECT_NEAR(f.unreported_gain_m(), 1.07f, 1e-5f);
  EXPECT_EQ(f.UpdateFlightsOfStairsCnt(12 * kS, 1.9f), 0);
  EXPECT_EQ(f.UpdateFlightsOfStairsCnt(13 * kS, 0.04f), 1);  // 3.0 m reached
  // A pause of more than 10 s: the first floor needs 2.13 m again.
  EXPECT_EQ(f.UpdateFlightsOfStairsCnt(24 * kS, 2.1f), 0);
  // With nothing kept from the previous climb, 2.1 + 0.05 = 2.15 m reaches the 2.13 m.
  EXPECT_EQ(f.UpdateFlightsOfStairsCnt(25 * kS, 0.05f), 1);
  EXPECT_EQ(f.UpdateFlightsOfStairsCnt(26 * kS, -1.0f), 0);
}

TEST_F(ElevationTest, TheFirstTelemetryReportComesAtSixHours) {
  ElevationTelemetryLogger& telemetry = ElevationTelemetryLogger::GetSingleton();
  telemetry.Increment(ElevationTelemetryLogger::kGainBufferResets);
  const int64_t six_hours = 6 * 3600 * kS;
  // The fixture has cleared the singleton, so the interval runs from time zero; one millisecond
  // short isn't enough.
  EXPECT_FALSE(telemetry.TrySendTelemetryData(six_hours - kMs));
  EXPECT_TRUE(telemetry.TrySendTelemetryData(six_hours));
  EXPECT_FALSE(telemetry.TrySendTelemetryData(six_hours + 3600 * kS));
  EXPECT_TRUE(telemetry.TrySendTelemetryData(2 * six_hours));
  // Refused attempts write nothing, so only the reports at six and twelve hours are on record.
  ASSERT_EQ(outlet_.records.size(), 2u);
  uint32_t id = 0;
  // The record is raw bytes with the atom id in the first four, so the id is copied out; casting
  // the pointer could break alignment and aliasing rules.
  std::memcpy(&id, outlet_.records[0].data(), 4);
  EXPECT_EQ(id, 100084u);
  EXPECT_EQ(outlet_.records[0][4], 14);  // time, last time, twelve counters
  EXPECT_EQ(telemetry.counter(ElevationTelemetryLogger::kGainBufferResets), 0);
}

}  // namespace
}  // namespace morvel::sensors::elevation
