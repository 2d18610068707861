// The elevation nanoapp on the nanoapp harness, over the elevation
// algorithm's stand-in: inputs on the virtual clock, outputs as the
// algorithm reports them.

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "elevation/elevation_app.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/workout_mode.h"
#include "fitness_doubles/elevation_double.h"
#include "fitness_testing/fitness_testing.h"
#include "fitness_testing/health_service.h"
#include "fitness_testing/recording_consumer.h"
#include "gtest/gtest.h"
#include "morvel/sensors/elevation/absolute_elevation_estimator.h"
#include "morvel/sensors/elevation/elevation_gain.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pw_log/host_sink.h"

namespace {

using chre::elevation::ElevationApp;
using chre::elevation::ElevationAppManager;
using chre::elevation::ElevationParts;
using fitness::CanonicalType;
using fitness::RecordingConsumer;
using fitness::ToHmo;
using fitness::doubles::ElevationDouble;
using fitness::testing::AsBytes;
using fitness::testing::Exercise;
using fitness::testing::SamplesOf;
using nanoapp_test::Harness;

constexpr int64_t kMinute = 60'000'000'000;

// Starts the nanoapp over a scripted algorithm and recording consumers. Tests play the algorithm
// by calling its listener, which is the manager, and read what the consumers captured. Derived
// fixtures swap the parts by overriding Parts().
class ElevationTest : public ::testing::Test {
 protected:
  // What the manager is built from (a derived fixture gives other
  // consumers).
  virtual ElevationParts Parts() { return {algorithm_, telemetry_, gain_, floors_, absolute_}; }

  // Parts() is called here and not in a constructor, so that a derived fixture's override is
  // reached and its members already exist. Sample capture is switched on before the nanoapp
  // starts.
  void SetUp() override {
    fitness::testing::CaptureSamples();
    instance_ = harness_.Start(app_.emplace(Parts()));
    ASSERT_NE(instance_, 0);
  }
  // Runs the function as the started nanoapp, the context in which the manager and its CHRE calls
  // normally run.
  void InApp(std::function<void()> fn) { harness_.runtime().RunInNanoapp(instance_, fn); }
  ElevationAppManager& manager() { return *ElevationApp::manager(); }
  void StartTracking(uint8_t exercise, bool use_location = false) {
    InApp([&] {
      manager().StartTracking(ToHmo(CanonicalType::kElevationGain), Exercise(exercise),
                              use_location);
    });
  }
  void StopTracking() {
    // Stops with floors although StartTracking above used gain: the manager ignores the type, and
    // one stop ends the workout.
    InApp([&] { manager().StopTracking(ToHmo(CanonicalType::kFloors)); });
  }

  // The order of the members matters: the app comes after the harness, the algorithm and the
  // consumers it is built on, so it is destroyed before them.
  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  ElevationDouble algorithm_;
  fitness::doubles::ElevationTelemetryDouble telemetry_;
  RecordingConsumer gain_{CanonicalType::kElevationGain};
  RecordingConsumer floors_{CanonicalType::kFloors};
  RecordingConsumer absolute_{CanonicalType::kAbsoluteElevation};
  std::optional<fitness::testing::Testable<ElevationApp>> app_;
  uint16_t instance_ = 0;
};

TEST_F(ElevationTest, StartsTheBarometerAt8HzAndReportsCapabilities) {
  const auto barometer = sensors_.Configures(CHRE_SENSOR_TYPE_PRESSURE);
  ASSERT_EQ(barometer.size(), 1u);
  EXPECT_EQ(barometer[0].interval, ElevationAppManager::kBarometerIntervalNs);
  EXPECT_EQ(barometer[0].latency, ElevationAppManager::kBarometerLatencyNs);
  // Capabilities are reported during the start, so SetUp has already caused them. The two sizes
  // differ because absolute elevation has its own, shorter list of exercise types.
  EXPECT_EQ(gain_.capabilities().size(), 96u);
  EXPECT_EQ(absolute_.capabilities().size(), 20u);
}

TEST_F(ElevationTest, PressureReadingsReachTheAlgorithmWithTheirOwnTimes) {
  // Makes the telemetry double claim that it sent something, which is what triggers the log line
  // checked at the end.
  telemetry_.send = true;
  pw::log_host::ScopedCapture logs;
  // The readings carry deltas: base 1000 with 0 and 125 must arrive as 1000 and 1125.
  harness_.PostEvent(instance_, fitness::kEventPressure,
                     nanoapp_test::FloatBatch(1000, 1, 3, {{0, 1013.0f}, {125, 1013.1f}}));
  ASSERT_EQ(algorithm_.log.Count(ElevationDouble::kAddBarometerSample), 2u);
  // Indexing from 0 also requires that the start itself left no earlier entry in the algorithm's
  // log.
  EXPECT_EQ(algorithm_.log[0].args[0], 1000);
  EXPECT_EQ(algorithm_.log[1].args[0], 1125);
  EXPECT_FLOAT_EQ(static_cast<float>(algorithm_.log[1].args[1]), 1013.1f);
  EXPECT_EQ(algorithm_.log[1].args[2], 3);  // the batch's accuracy
  EXPECT_TRUE(logs.Contains("Telemetry data sent."));
}

TEST_F(ElevationTest, AbsoluteElevationMovesOfOneFootOrLessAreNotPublished) {
  StartTracking(fitness::kExerciseHiking);
  InApp([&] {
    auto* listener = algorithm_.listener();
    // From 0 m the one-foot step is exact in floats.
    listener->OnAbsoluteElevationEvent(1, 0.0f);      // first after the start
    listener->OnAbsoluteElevationEvent(2, 0.3048f);   // one foot: not published
    // Measured from the published 0 m. Had the dropped 0.3048 become the reference, this would be
    // a move of 0.6096 m and would be published.
    listener->OnAbsoluteElevationEvent(3, -0.3048f);  // nor down
    // Just over one foot from 0 m, so it is published and becomes the new reference.
    listener->OnAbsoluteElevationEvent(4, 0.31f);
    // Back to 0 m is a move of 0.31 m from that reference, so it is published as the third sample.
    listener->OnAbsoluteElevationEvent(5, 0.0f);
  });
  auto absolute = SamplesOf(CanonicalType::kAbsoluteElevation);
  ASSERT_EQ(absolute.size(), 3u);
  EXPECT_EQ(absolute[1].sample.timestamp_ns, 4);
  EXPECT_EQ(absolute[2].sample.timestamp_ns, 5);

  // A new workout publishes its first value whatever it is.
  StopTracking();
  // The last published value was 0 m and the next one is 0 m again, so it gets through only
  // because the start of a workout forgets that a value was published.
  StartTracking(fitness::kExerciseHiking);
  InApp([&] { algorithm_.listener()->OnAbsoluteElevationEvent(6, 0.0f); });
  absolute = SamplesOf(CanonicalType::kAbsoluteElevation);
  ASSERT_EQ(absolute.size(), 4u);
  EXPECT_EQ(absolute[3].sample.timestamp_ns, 6);
}

TEST_F(ElevationTest, GainAndFloorsAfterASwimAreDroppedFor15Minutes) {
  StartTracking(fitness::kExerciseIndoorSwimming);
  EXPECT_EQ(manager().workout_mode(), fitness::kSwimming);
  const auto now = [&] { return static_cast<int64_t>(harness_.NowNs()); };
  // The drop period begins when the swim stops, so a gain during the swim is still reported.
  InApp([&] { algorithm_.listener()->OnElevationGainEvent(now(), 1.0f); });
  auto gain = SamplesOf(CanonicalType::kElevationGain);
  ASSERT_EQ(gain.size(), 1u);
  EXPECT_FALSE(gain[0].passive);  // reported, not counted as passive

  StopTracking();
  const int64_t stop = now();
  // The sample times are passed in directly, so the virtual clock need not move; the manager
  // compares these times with the end of the period.
  InApp([&] {
    algorithm_.listener()->OnElevationGainEvent(stop + 14 * kMinute, 1.0f);
    // One nanosecond before the end is dropped, while the next sample, exactly at 15 minutes, is
    // kept. That is why the surviving floors value is 2.
    algorithm_.listener()->OnFlightsOfStairsEvent(stop + 15 * kMinute - 1, 1);
    algorithm_.listener()->OnFlightsOfStairsEvent(stop + 15 * kMinute, 2);
  });
  EXPECT_EQ(SamplesOf(CanonicalType::kElevationGain).size(), 1u);
  const auto floors = SamplesOf(CanonicalType::kFloors);
  ASSERT_EQ(floors.size(), 1u);
  EXPECT_FLOAT_EQ(floors[0].sample.value, 2.0f);
  // The workout is over by now, and samples outside a workout count as passive.
  EXPECT_TRUE(floors[0].passive);
}

TEST_F(ElevationTest, ASecondStartDoesNotRestartTheWorkoutAndLocationFollowsTheFlag) {
  StartTracking(fitness::kExerciseRunning, true);
  // The same flag and a running workout: neither a second location request nor a second workout
  // start may follow.
  StartTracking(fitness::kExerciseRunning, true);
  EXPECT_EQ(algorithm_.log.Count(ElevationDouble::kStartWorkout), 1u);
  EXPECT_TRUE(manager().gnss());
  // One request in total, at the 1000 ms interval.
  EXPECT_EQ(harness_.GnssLocationStartsMs(), std::vector<uint64_t>{1000});
  StopTracking();
  EXPECT_FALSE(manager().gnss());
  EXPECT_EQ(algorithm_.log.Count(ElevationDouble::kStopWorkout), 1u);
  StopTracking();  // no workout: nothing
  EXPECT_EQ(algorithm_.log.Count(ElevationDouble::kStopWorkout), 1u);
}

TEST_F(ElevationTest, ThePressureBiasIsPersistedAndRestored) {
  distance_elevation_ElevationConfiguration configuration =
      distance_elevation_ElevationConfiguration_init_zero;
  configuration.has_pressure_bias = true;
  configuration.pressure_bias = 3.5f;
  InApp([&] { algorithm_.listener()->OnElevationConfigurationEvent(configuration); });
  const std::vector<uint8_t> bytes(gain_.persistent_configuration().begin(),
                                   gain_.persistent_configuration().end());
  ASSERT_EQ(bytes.size(), ElevationAppManager::kPressureBiasSize);
  // The protobuf tag of field 1 with a 32-bit value: (1 << 3) | 5 is 0x0D. The four bytes of the
  // float follow it, five in all.
  EXPECT_EQ(bytes[0], 0x0D);
  EXPECT_EQ(fitness::testing::ProtocDecode(bytes, PROTO_DIR, "pressure_bias_config.proto",
                                           "chre.elevation.PressureBiasConfig"),
            "pressure_bias: 3.5\n");
  // The raw form of 3.5f: an exponent of 128 gives a factor of 2, and the mantissa is 1.75.
  EXPECT_EQ(fitness::testing::ProtocDecodeRaw(bytes), "1: 0x40600000\n");

  pw::log_host::ScopedCapture logs;
  // The bytes are valid but belong to another metric, so the algorithm must not be configured.
  InApp(
      [&] { manager().OnPersistentConfiguration(ToHmo(CanonicalType::kFloors), AsBytes(bytes)); });
  EXPECT_EQ(algorithm_.log.Count(ElevationDouble::kSetElevationEstimatorConfiguration), 0u);
  // No bytes at all still decode, as an empty message; the missing field is what gets reported.
  InApp([&] { manager().OnPersistentConfiguration(ToHmo(CanonicalType::kElevationGain), {}); });
  EXPECT_TRUE(logs.Contains("Missing required field in PressureBiasConfig"));
  // The same bytes under the gain type complete the round trip and reach the algorithm exactly
  // once.
  InApp([&] {
    manager().OnPersistentConfiguration(ToHmo(CanonicalType::kElevationGain), AsBytes(bytes));
  });
  ASSERT_EQ(algorithm_.log.Count(ElevationDouble::kSetElevationEstimatorConfiguration), 1u);
  EXPECT_TRUE(algorithm_.last_configuration.has_pressure_bias);
  EXPECT_FLOAT_EQ(algorithm_.last_configuration.pressure_bias, 3.5f);
  // Restoring the bias must not pass off a zero geoid height as a real one.
  EXPECT_FALSE(algorithm_.last_configuration.has_expiring_geoid_height);
}

TEST_F(ElevationTest, GeoidHeightPollsGoToTheHostAndAnswersToTheAlgorithm) {
  distance_elevation_Response_ElevationConfigurationPoll poll =
      distance_elevation_Response_ElevationConfigurationPoll_init_zero;
  InApp([&] { algorithm_.listener()->OnElevationConfigurationPollEvent(poll); });
  EXPECT_EQ(gain_.geoid_polls(), 0u);  // no position: nothing to ask
  poll.has_expiring_geoid_height_poll = true;
  // Flag and value pairs for latitude and longitude; the manager asks only when both are present.
  poll.expiring_geoid_height_poll = {true, 473000000, true, 85000000};
  InApp([&] { algorithm_.listener()->OnElevationConfigurationPollEvent(poll); });
  EXPECT_EQ(gain_.geoid_polls(), 1u);
  // Plays the host's answer by calling the manager directly; height, expiration distance and
  // position must land in one configuration.
  InApp([&] { manager().OnSetGeoidHeight(48.5f, 1000.0f, 473000000, 85000000); });
  const auto& geoid = algorithm_.last_configuration.expiring_geoid_height;
  EXPECT_TRUE(algorithm_.last_configuration.has_expiring_geoid_height);
  EXPECT_FLOAT_EQ(geoid.geoid_height_m, 48.5f);
  EXPECT_EQ(geoid.lat_deg_e7, 473000000);
  EXPECT_FALSE(algorithm_.last_configuration.has_pressure_bias);
}

TEST_F(ElevationTest, TheDebugDumpShowsTheThreeSensorsStatistics) {
  // One batch of accuracy 3 gives a single count in the fourth of the bins numbered from 0, hence
  // "0 0 0 1 0 0" in the dump.
  harness_.PostEvent(instance_, fitness::kEventPressure,
                     nanoapp_test::FloatBatch(1000, 1, 3, {{0, 1013.0f}}));
  // The GNSS and step sections are expected even though neither sensor has delivered anything.
  const std::string dump = fitness::testing::DebugDump(harness_);
  for (const char* text :
       {"--- Elevation start ---", "\nBarometer Stats", "\nGNSS Stats", "\nStep Counter Stats",
        "\n  Accuracy: 0 0 0 1 0 0", "--- Elevation end ---"}) {
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
  }
}

// The manager over the health metrics library's consumers of the image,
// driven by the health service's messages.
class ElevationLibraryTest : public ElevationTest {
 protected:
  // Replaces the recording consumers with real ones while keeping the algorithm double, so results
  // can still be scripted.
  ElevationParts Parts() override { return metrics_.Parts(algorithm_, telemetry_); }

  chre::elevation::ElevationMetrics metrics_;
  fitness::testing::HealthService service_{harness_, fitness::kElevationAppId};
};

// The health service names itself and starts a run with location: the
// workout and the GNSS session start, gain and absolute elevation reach the
// host and the offload data provider, and the pressure bias and the geoid
// height go to the host and come back to the algorithm.
TEST_F(ElevationLibraryTest, AHostStartedRunReachesTheHostAndTheOffloadDataProvider) {
  // The service introduces itself before it makes any request.
  service_.SetHostId();
  EXPECT_EQ(service_.Capabilities(),
            (std::vector<CanonicalType>{CanonicalType::kElevationGain, CanonicalType::kFloors,
                                        CanonicalType::kAbsoluteElevation}));
  EXPECT_EQ(harness_.GnssLocationStartsMs().size(), 0u);
  service_.StartTracking(CanonicalType::kElevationGain, {20, 21}, fitness::kExerciseRunning,
                         /*flag=*/true);
  // A second metric of the same run: it joins the running workout and location session, so both
  // counts below stay at 1.
  service_.StartTracking(CanonicalType::kAbsoluteElevation, {10}, fitness::kExerciseRunning, true);
  EXPECT_EQ(algorithm_.log.Count(ElevationDouble::kStartWorkout), 1u);
  EXPECT_EQ(harness_.GnssLocationStartsMs().size(), 1u);

  // Moves the clock on, so the samples are later than the start of the tracking.
  harness_.AdvanceBy(std::chrono::seconds(1));
  InApp([&] {
    const auto now = static_cast<int64_t>(harness_.NowNs());
    algorithm_.listener()->OnElevationGainEvent(now, 2.5f);
    algorithm_.listener()->OnAbsoluteElevationEvent(now, 420.0f);
  });
  const auto gain = service_.Updates(CanonicalType::kElevationGain);
  ASSERT_EQ(gain.size(), 2u);  // all-day and workout totals
  // The single 2.5 m sample counts in full in each of the two totals.
  EXPECT_FLOAT_EQ(gain[0].cumulative_passive_count_value_float(), 2.5f);
  EXPECT_FLOAT_EQ(gain[1].cumulative_exercise_count_value_float(), 2.5f);
  const auto absolute = service_.Updates(CanonicalType::kAbsoluteElevation);
  ASSERT_EQ(absolute.size(), 1u);
  EXPECT_FLOAT_EQ(absolute[0].volatile_base_value_float(), 420.0f);
  // The offload side gets the same number of items as the host: two for gain, one for absolute
  // elevation.
  EXPECT_EQ(service_.Offloaded(CanonicalType::kElevationGain).size(), 2u);
  ASSERT_EQ(service_.Offloaded(CanonicalType::kAbsoluteElevation).size(), 1u);
  EXPECT_FLOAT_EQ(service_.Offloaded(CanonicalType::kAbsoluteElevation)[0].float_value, 420.0f);

  // The pressure bias is stored by the host and handed back.
  distance_elevation_ElevationConfiguration bias =
      distance_elevation_ElevationConfiguration_init_zero;
  bias.has_pressure_bias = true;
  bias.pressure_bias = 3.5f;
  InApp([&] { algorithm_.listener()->OnElevationConfigurationEvent(bias); });
  const auto stored = service_.Messages(5);
  ASSERT_EQ(stored.size(), 1u);
  hmo::msg::SetConfigurations restore;
  // The stored message parses directly as an entry of the restore request, so the host can return
  // the bytes without understanding them.
  ASSERT_TRUE(restore.add_persistent_configuration()->ParseFromString(stored[0]));
  EXPECT_EQ(restore.persistent_configuration(0).canonical_type(),
            static_cast<int>(CanonicalType::kElevationGain));
  EXPECT_EQ(restore.persistent_configuration(0).data().size(),
            ElevationAppManager::kPressureBiasSize);
  // Cleared so that the bias checked below can only come from the restore.
  algorithm_.last_configuration = distance_elevation_ElevationConfiguration_init_zero;
  service_.Send(static_cast<uint32_t>(hmo::HostMessageType::kSetConfigurations), restore);
  EXPECT_TRUE(algorithm_.last_configuration.has_pressure_bias);
  EXPECT_FLOAT_EQ(algorithm_.last_configuration.pressure_bias, 3.5f);

  // The geoid height is asked of the host and its answer configures the
  // algorithm.
  distance_elevation_Response_ElevationConfigurationPoll poll =
      distance_elevation_Response_ElevationConfigurationPoll_init_zero;
  poll.has_expiring_geoid_height_poll = true;
  poll.expiring_geoid_height_poll = {true, 473000000, true, 85000000};
  InApp([&] { algorithm_.listener()->OnElevationConfigurationPollEvent(poll); });
  const auto polls = service_.Messages(6);
  ASSERT_EQ(polls.size(), 1u);
  hmo::msg::PollGeoidHeight asked;
  ASSERT_TRUE(asked.ParseFromString(polls[0]));
  // The question goes out under the gain type, because the manager sends it through the gain
  // consumer.
  EXPECT_EQ(asked.canonical_type(), static_cast<int>(CanonicalType::kElevationGain));
  EXPECT_EQ(asked.latitude(), 473000000);
  EXPECT_EQ(asked.longitude(), 85000000);
  hmo::msg::SetGeoidHeight answer;
  // The first value arrives as the geoid height and the second as the expiration distance, as the
  // checks below show.
  answer.set_geoid_value_1(48.5f);
  answer.set_geoid_value_2(1000.0f);
  // The answer repeats the position that was asked about.
  answer.set_latitude(asked.latitude());
  answer.set_longitude(asked.longitude());
  service_.Send(static_cast<uint32_t>(hmo::HostMessageType::kSetGeoidHeight), answer);
  EXPECT_TRUE(algorithm_.last_configuration.has_expiring_geoid_height);
  EXPECT_FLOAT_EQ(algorithm_.last_configuration.expiring_geoid_height.geoid_height_m, 48.5f);
  EXPECT_FLOAT_EQ(algorithm_.last_configuration.expiring_geoid_height.expiration_distance_m,
                  1000.0f);
}

// The image's elevation algorithm under the nanoapp: a walked climb of
// three floors (3 m each, one per 15 s, a step every 0.5 s, the barometer
// at 8 Hz) reaches the health service as floors and gain.
class ElevationAlgorithmTest : public ElevationTest {
 protected:
  // Uses the real algorithm and telemetry logger, so this test has no scripted results: it feeds
  // sensor events only and reads what reaches the service.
  ElevationParts Parts() override {
    return metrics_.Parts(real_,
                          morvel::sensors::elevation::ElevationTelemetryLogger::GetSingleton());
  }

  morvel::sensors::elevation::ElevationGainWrapper real_;
  chre::elevation::ElevationMetrics metrics_;
  fitness::testing::HealthService service_{harness_, fitness::kElevationAppId};
};

// The 90 s run has 20 s on the level, 45 s of climbing and 25 s on the level again, so the climb
// has a steady stretch on both sides.
TEST_F(ElevationAlgorithmTest, AThreeFloorClimbReachesTheHostAsFloors) {
  service_.SetHostId();
  service_.StartTracking(CanonicalType::kFloors, {20, 21}, fitness::kExerciseWalking);
  const uint64_t start = harness_.NowNs();
  for (int second = 0; second < 90; ++second) {
    // Climbing from 20 s to 65 s.
    const auto height = [&](double s) { return 3.0 * std::clamp(s - 20.0, 0.0, 45.0) / 15.0; };
    std::vector<nanoapp_test::FloatReading> pressures;
    const uint64_t base = start + static_cast<uint64_t>(second) * 1'000'000'000ull;
    // Eight readings 0.125 s apart. Each delta counts from the reading before it, so the first is
    // 0 and the last falls 0.875 s after the base. The height is added to 200 m and turned into a
    // pressure: at 35 s it is 3 m, one floor up, and from 65 s on it stays at 9 m.
    for (int i = 0; i < 8; ++i) {
      const double s = second + i * 0.125;
      pressures.push_back(
          {i == 0 ? 0u : 125'000'000u, morvel::sensors::elevation::ElevationMToPressureHpa(
                                           static_cast<float>(200.0 + height(s)))});
    }
    harness_.PostEvent(instance_, fitness::kEventPressure,
                       nanoapp_test::FloatBatch(base, 1, 3, pressures));
    // The counter is cumulative, two steps a second: second 10 sends 20 and 21, and the next batch
    // goes on with 22.
    harness_.PostEvent(
        instance_, fitness::kEventStepCounter,
        nanoapp_test::Uint64Batch(
            base, 2, 3, {{0, uint64_t(2 * second)}, {500'000'000u, uint64_t(2 * second + 1)}}));
    // Keeps the virtual clock in step with the base time of the next batch.
    harness_.AdvanceBy(std::chrono::seconds(1));
  }
  const auto floors = service_.Updates(CanonicalType::kFloors);
  ASSERT_FALSE(floors.empty());
  // Updates carry running totals, and one may hold either the passive or the exercise total, the
  // other reading as 0. The greatest value seen is therefore the final floor count.
  float most = 0;
  for (const auto& update : floors) {
    most = std::max({most, update.cumulative_passive_count_value_float(),
                     update.cumulative_exercise_count_value_float()});
  }
  // Exact comparison works here because small whole numbers are exact in a float.
  EXPECT_EQ(most, 3.0f);
}

}  // namespace
