// The distance nanoapp on the nanoapp harness, over the distance algorithm's
// stand-in: steps and fixes synthesised on the virtual clock with a known
// truth (running at 3 m/s, 160 steps/min, so 1.125 m a step).

#include <cmath>
#include <cstring>
#include <optional>

#include "chre_test/firmware_doubles.h"
#include "distance/distance_app.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/workout_mode.h"
#include "fitness_doubles/trevant_double.h"
#include "fitness_testing/fitness_testing.h"
#include "fitness_testing/health_service.h"
#include "fitness_testing/recording_consumer.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_decode.h"
#include "pw_log/host_sink.h"

namespace {

using chre::distance::DistanceApp;
using chre::distance::DistanceParts;
using fitness::CanonicalType;
using fitness::RecordingConsumer;
using fitness::ToHmo;
using fitness::doubles::TrevantDouble;
using fitness::testing::AsBytes;
using fitness::testing::Exercise;
using fitness::testing::SamplesOf;
using nanoapp_test::Harness;

constexpr float kSpeedMps = 3.0f;
constexpr float kStepLengthM = 1.125f;  // 3 m/s at 160 steps/min
constexpr uint64_t kSecond = 1'000'000'000;

class DistanceTest : public ::testing::Test {
 protected:
  // What the manager is built from (a derived fixture gives other
  // consumers).
  virtual DistanceParts Parts() { return {algorithm_, distance_, pace_, speed_, &step_length_}; }

  void SetUp() override {
    fitness::testing::CaptureSamples();
    algorithm_.step_length_m = kStepLengthM;
    instance_ = harness_.Start(app_.emplace(Parts()));
    ASSERT_NE(instance_, 0);
  }

  void InApp(std::function<void()> fn) { harness_.runtime().RunInNanoapp(instance_, fn); }
  chre::distance::DistanceAppManager& manager() { return *DistanceApp::manager(); }

  void StartTracking(uint8_t exercise, bool use_location) {
    InApp([&] {
      manager().StartTracking(ToHmo(CanonicalType::kDistance), Exercise(exercise), use_location);
    });
  }

  // `count` steps spread over the next `duration_ns`, delivered as a batch.
  void Steps(int count, uint64_t duration_ns) {
    std::vector<nanoapp_test::Uint64Reading> readings;
    const uint64_t base = harness_.NowNs();
    for (int i = 0; i < count; ++i) {
      readings.push_back({static_cast<uint32_t>(duration_ns / count), ++step_count_});
    }
    harness_.PostEvent(instance_, fitness::kEventStepCounter,
                       nanoapp_test::Uint64Batch(base, 1, 3, readings));
  }

  void Fix(double north_m, float speed) {
    nanoapp_test::GnssLocation fix{};
    fix.timestamp_ms = harness_.NowNs() / 1'000'000;
    // A straight track north: 1e-7 degree of latitude is about 1.11 cm.
    fix.latitude_deg_e7 = 473'000'000 + static_cast<int32_t>(north_m / 0.0111);
    fix.longitude_deg_e7 = 85'000'000;
    fix.speed = speed;
    fix.accuracy = 5;
    fix.flags = fitness::kGnssHasSpeed | fitness::kGnssHasAccuracy;
    harness_.PostEvent(instance_, fitness::kEventGnssLocation, nanoapp_test::GnssFix(fix));
  }

  size_t GnssStarts() { return harness_.GnssLocationStartsMs().size(); }

  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  TrevantDouble algorithm_;
  RecordingConsumer distance_{CanonicalType::kDistance};
  RecordingConsumer pace_{CanonicalType::kPace};
  RecordingConsumer speed_{CanonicalType::kSpeed};
  RecordingConsumer step_length_{CanonicalType::kStepLength};
  std::optional<fitness::testing::Testable<DistanceApp>> app_;
  nanoapp_test::RecordingNanoapp running_dynamics_{"ard", fitness::kAdvancedRunningDynamicsAppId,
                                                   sizeof(fitness::DistanceNanoappData)};
  uint16_t instance_ = 0;
  uint64_t step_count_ = 0;
};

TEST_F(DistanceTest, TenMinutesOfRunningReachEveryConsumer) {
  ASSERT_NE(harness_.Start(running_dynamics_), 0);
  StartTracking(fitness::kExerciseRunning, /*use_location=*/true);
  EXPECT_EQ(GnssStarts(), 1u);
  const auto steps = sensors_.Configures(CHRE_SENSOR_TYPE_STEP_COUNTER);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].latency, chre::distance::DistanceAppManager::kStepLatencyNs);

  // 8 steps every 3 s is 160 steps/min; one fix a second.
  int batches = 0;
  for (int second = 0; second < 600; ++second) {
    Fix(kSpeedMps * second, kSpeedMps);
    if (second % 3 == 2) {
      Steps(8, 3 * kSecond);
      ++batches;
    }
    harness_.AdvanceBy(std::chrono::seconds(1));
  }

  // The first batch after subscribing reaches no OnStep.
  EXPECT_EQ(algorithm_.log.Count(TrevantDouble::kOnStep), size_t(8 * (batches - 1)));
  const auto distance = SamplesOf(CanonicalType::kDistance);
  ASSERT_EQ(distance.size(), size_t(8 * (batches - 1)));
  double total = 0;
  for (const auto& sample : distance) {
    total += sample.sample.value;
    EXPECT_TRUE(sample.passive);  // running is a pedestrian workout
    EXPECT_EQ(sample.sample.status, fitness::kSampleValid);
  }
  // 10 minutes at 3 m/s, less the one skipped batch.
  EXPECT_NEAR(total, 1800.0 - 8 * kStepLengthM, 0.5);

  const auto speed = SamplesOf(CanonicalType::kSpeed);
  const auto pace = SamplesOf(CanonicalType::kPace);
  ASSERT_EQ(speed.size(), 600u);
  ASSERT_EQ(pace.size(), 600u);
  EXPECT_FLOAT_EQ(speed.back().sample.value, kSpeedMps);
  EXPECT_NEAR(pace.back().sample.value, 1'000'000.0 / kSpeedMps, 0.1);  // ms per km
  EXPECT_TRUE(pace.back().passive);
  EXPECT_FALSE(speed.back().passive);

  const auto lengths = SamplesOf(CanonicalType::kStepLength);
  ASSERT_EQ(lengths.size(), distance.size());
  EXPECT_FLOAT_EQ(lengths.back().sample.value, kStepLengthM);

  // One message to running dynamics per batch, carrying the step length.
  size_t messages = 0;
  for (const auto& event : running_dynamics_.events) {
    if (event.event_type != fitness::kEventNanoappData) continue;
    ++messages;
    fitness::DistanceNanoappData record;
    std::memcpy(&record, event.data.data(), sizeof(record));
    EXPECT_TRUE(record.has_data);
    EXPECT_TRUE(record.data.step_length_m.has);
    EXPECT_FLOAT_EQ(record.data.step_length_m.value, kStepLengthM);
  }
  EXPECT_EQ(messages, size_t(batches - 1));
}

TEST_F(DistanceTest, AFallingWorkoutDistanceGivesNoSampleAndBecomesTheReference) {
  StartTracking(fitness::kExerciseRunning, false);
  InApp([&] {
    algorithm_.EmitDistance(1, 10, 100);
    algorithm_.EmitDistance(2, 10, 90);
    algorithm_.EmitDistance(3, 10, 95);
  });
  const auto distance = SamplesOf(CanonicalType::kDistance);
  ASSERT_EQ(distance.size(), 2u);
  EXPECT_FLOAT_EQ(distance[0].sample.value, 100);
  EXPECT_FLOAT_EQ(distance[1].sample.value, 5);
}

TEST_F(DistanceTest, ZeroSpeedsAfterAStartAreDroppedUntilTheFirstNonZeroOne) {
  pw::log_host::ScopedCapture logs;
  StartTracking(fitness::kExerciseRunning, false);
  InApp([&] {
    algorithm_.EmitSpeed(1, 0);
    algorithm_.EmitSpeed(2, 0);
    algorithm_.EmitSpeed(3, 2.5f);
    algorithm_.EmitSpeed(4, 0);
  });
  const auto speed = SamplesOf(CanonicalType::kSpeed);
  ASSERT_EQ(speed.size(), 2u);
  EXPECT_FLOAT_EQ(speed[0].sample.value, 2.5f);
  EXPECT_FLOAT_EQ(speed[1].sample.value, 0);
  EXPECT_FLOAT_EQ(SamplesOf(CanonicalType::kPace)[1].sample.value, 0);  // 0 stays 0
  EXPECT_EQ(logs.Count("Dropping undefined speed sample"), 1u);
}

TEST_F(DistanceTest, OutdoorNonPedestrianDistanceIsWorkoutOnly) {
  StartTracking(fitness::kExerciseBiking, false);
  InApp([&] { algorithm_.EmitDistance(1, 10, 50); });
  const auto distance = SamplesOf(CanonicalType::kDistance);
  ASSERT_EQ(distance.size(), 1u);
  EXPECT_FALSE(distance[0].passive);
}

TEST_F(DistanceTest, FailedGnssStartsAreRetriedEvery15SecondsUnlessDisabled) {
  algorithm_.active_workout = true;
  StartTracking(fitness::kExerciseRunning, true);
  ASSERT_EQ(GnssStarts(), 1u);
  harness_.AnswerGnssLocation(false);  // the start fails
  harness_.AdvanceBy(std::chrono::milliseconds(14'999));
  EXPECT_EQ(GnssStarts(), 1u);
  harness_.AdvanceBy(std::chrono::milliseconds(2));
  EXPECT_EQ(GnssStarts(), 2u);

  // Location off: the retry of this failure is refused as disabled, and
  // that one is not retried.
  harness_.SetSetting(chre::Setting::LOCATION, false);
  harness_.AnswerGnssLocation(false);  // the retry fails
  harness_.AnswerGnssLocation(false);  // the manager's switch-off for the setting
  harness_.AdvanceBy(std::chrono::seconds(60));
  EXPECT_EQ(GnssStarts(), 2u);
  EXPECT_EQ(harness_.GnssLocationResults(CHRE_ERROR_FUNCTION_DISABLED), 1u);
}

TEST_F(DistanceTest, TheCalibrationIsPersistedAtAStopAndPushedBack) {
  algorithm_.calibration.has_num_buckets = true;
  algorithm_.calibration.num_buckets = 18;
  StartTracking(fitness::kExerciseRunning, false);
  const size_t heap_blocks = Harness::LiveHeapBlocks();
  StartTracking(fitness::kExerciseNone, false);
  const auto bytes = distance_.persistent_configuration();
  ASSERT_FALSE(bytes.empty());
  distance_elevation_CalibrationModel model = distance_elevation_CalibrationModel_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(pb_decode(&stream, distance_elevation_CalibrationModel_fields, &model));
  EXPECT_EQ(model.num_buckets, 18u);
  EXPECT_EQ(Harness::LiveHeapBlocks(), heap_blocks);  // the buffer went back

  const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  InApp(
      [&] { manager().OnPersistentConfiguration(ToHmo(CanonicalType::kDistance), AsBytes(copy)); });
  EXPECT_EQ(algorithm_.pushed.num_buckets, 18u);
  // Another type's configuration is not the calibration.
  InApp([&] { manager().OnPersistentConfiguration(ToHmo(CanonicalType::kPace), AsBytes(copy)); });
  EXPECT_EQ(algorithm_.log.Count(TrevantDouble::kPushCalibration), 1u);
}

TEST_F(DistanceTest, SwimDistanceComesOnlyFromTheWellnessNanoappDuringASwim) {
  nanoapp_test::RecordingNanoapp wellness("wellness", fitness::kWellnessAppId);
  nanoapp_test::RecordingNanoapp other("other", fitness::AppId(0x6C009999));
  const uint16_t wellness_id = harness_.Start(wellness);
  const uint16_t other_id = harness_.Start(other);
  StartTracking(fitness::kExerciseIndoorSwimming, false);
  fitness::DistanceNanoappData record{};
  record.has_data = true;
  record.data.timestamp_ns = 7;
  record.data.workout_distance_m = {true, 25};
  const auto send_from = [&](uint16_t sender) {
    harness_.RunIn(sender, [&] {
      auto* copy = new fitness::DistanceNanoappData(record);
      chreSendEvent(
          fitness::kEventWellnessData, copy,
          [](uint16_t, void* data) { delete static_cast<fitness::DistanceNanoappData*>(data); },
          instance_);
    });
  };
  send_from(other_id);
  EXPECT_TRUE(SamplesOf(CanonicalType::kDistance).empty());
  send_from(wellness_id);
  const auto distance = SamplesOf(CanonicalType::kDistance);
  ASSERT_EQ(distance.size(), 1u);
  EXPECT_FLOAT_EQ(distance[0].sample.value, 25);
  EXPECT_FALSE(distance[0].passive);
}

}  // namespace

namespace {

TEST_F(DistanceTest, TheDebugDumpCountsCallbacksAndSubscriptions) {
  StartTracking(fitness::kExerciseRunning, true);
  InApp([&] { algorithm_.EmitSpeed(1, 2.0f); });
  const std::string dump = fitness::testing::DebugDump(harness_);
  EXPECT_NE(dump.find("--- Distance start ---\ndistance 0, speed 1\nsteps enabled, gnss enabled 0"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("--- Distance end ---"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(DistanceTest, APedestrianWorkoutTimesStepsOutAfter3Seconds) {
  StartTracking(fitness::kExerciseRunning, false);
  Steps(2, kSecond);  // the first batch after subscribing is dropped: no timer
  harness_.AdvanceBy(std::chrono::seconds(5));
  EXPECT_EQ(algorithm_.log.Count(TrevantDouble::kOnStepTimeout), 0u);
  Steps(2, kSecond);
  harness_.AdvanceBy(std::chrono::milliseconds(2'990));
  Steps(2, kSecond);  // re-arms
  harness_.AdvanceBy(std::chrono::milliseconds(2'990));
  EXPECT_EQ(algorithm_.log.Count(TrevantDouble::kOnStepTimeout), 0u);
  harness_.AdvanceBy(std::chrono::milliseconds(20));
  EXPECT_EQ(algorithm_.log.Count(TrevantDouble::kOnStepTimeout), 1u);

  // Non-pedestrian workouts have no step time-out.
  algorithm_.non_pedestrian = true;
  Steps(2, kSecond);
  harness_.AdvanceBy(std::chrono::seconds(10));
  EXPECT_EQ(algorithm_.log.Count(TrevantDouble::kOnStepTimeout), 1u);
}

// The manager over the health metrics library's consumers of the image,
// driven by the health service's messages.
class DistanceLibraryTest : public DistanceTest {
 protected:
  DistanceParts Parts() override { return metrics_.Parts(algorithm_); }

  // A test may move the host's clock.
  void TearDown() override { chre_test::SetTimeSyncOffsetNs(0); }

  chre::distance::DistanceMetrics metrics_;
  fitness::testing::HealthService service_{harness_, fitness::kDistanceAppId};
};

// The health service names itself and starts a run: the step counter is
// subscribed, the distance of the second step batch (the first is dropped)
// and the speed of a fix reach the host and the offload data provider, and
// the calibration persisted when the workout ends reaches the host.
TEST_F(DistanceLibraryTest, AHostStartedRunReachesTheHostAndTheOffloadDataProvider) {
  algorithm_.calibration.has_num_buckets = true;
  algorithm_.calibration.num_buckets = 18;
  algorithm_.active_workout = true;
  service_.SetHostId();
  EXPECT_EQ(service_.Capabilities(),
            (std::vector<CanonicalType>{CanonicalType::kDistance, CanonicalType::kPace,
                                        CanonicalType::kSpeed, CanonicalType::kStepLength}));
  EXPECT_TRUE(sensors_.Configures(CHRE_SENSOR_TYPE_STEP_COUNTER).empty());

  service_.StartTracking(CanonicalType::kDistance, {20, 21}, fitness::kExerciseRunning,
                         /*flag=*/true);
  service_.StartTracking(CanonicalType::kSpeed, {10}, fitness::kExerciseRunning, true);
  EXPECT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_STEP_COUNTER).size(), 1u);
  EXPECT_EQ(GnssStarts(), 1u);
  Steps(8, 3 * kSecond);  // dropped
  harness_.AdvanceBy(std::chrono::seconds(3));
  Steps(8, 3 * kSecond);
  Fix(0, kSpeedMps);
  harness_.AdvanceBy(std::chrono::seconds(3));

  const auto distance = service_.Updates(CanonicalType::kDistance);
  // Each step's all-day and workout totals, in that order.
  ASSERT_EQ(distance.size(), 16u);
  EXPECT_FLOAT_EQ(distance[14].cumulative_passive_count_value_float(), 8 * kStepLengthM);
  EXPECT_FLOAT_EQ(distance[15].cumulative_exercise_count_value_float(), 8 * kStepLengthM);
  const auto offloaded = service_.Offloaded(CanonicalType::kDistance);
  ASSERT_FALSE(offloaded.empty());
  EXPECT_EQ(offloaded.back().derivation,
            hmo::DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL);
  EXPECT_FLOAT_EQ(offloaded.back().float_value, 8 * kStepLengthM);
  const auto speed = service_.Updates(CanonicalType::kSpeed);
  ASSERT_EQ(speed.size(), 1u);
  EXPECT_FLOAT_EQ(speed[0].volatile_base_value_float(), kSpeedMps);
  EXPECT_EQ(service_.Offloaded(CanonicalType::kSpeed).size(), 1u);

  // The workout ends (tracking goes on all day): the calibration is stored.
  service_.StartTracking(CanonicalType::kDistance, {20}, fitness::kExerciseNone);
  const auto stored = service_.Messages(5);
  ASSERT_EQ(stored.size(), 1u);
  hmo::msg::PersistentConfiguration configuration;
  ASSERT_TRUE(configuration.ParseFromString(stored[0]));
  EXPECT_EQ(configuration.canonical_type(), static_cast<int>(CanonicalType::kDistance));
  distance_elevation_CalibrationModel model = distance_elevation_CalibrationModel_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(
      reinterpret_cast<const pb_byte_t*>(configuration.data().data()), configuration.data().size());
  ASSERT_TRUE(pb_decode(&stream, distance_elevation_CalibrationModel_fields, &model));
  EXPECT_EQ(model.num_buckets, 18u);
}

// The library moves samples to the host's clock: step lengths reach it on
// the runtime's clock like distances, so both reach the host stamped alike
// when the host's clock runs ahead; the record for running dynamics is on
// the host's clock.
TEST_F(DistanceLibraryTest, StepLengthsAndDistancesReachTheHostOnOneClock) {
  constexpr int64_t kHostAheadNs = 7 * kSecond;
  chre_test::SetTimeSyncOffsetNs(-kHostAheadNs);
  ASSERT_NE(harness_.Start(running_dynamics_), 0);
  algorithm_.active_workout = true;
  service_.SetHostId();
  service_.StartTracking(CanonicalType::kDistance, {21}, fitness::kExerciseRunning);
  service_.StartTracking(CanonicalType::kStepLength, {10}, fitness::kExerciseRunning);
  Steps(1, kSecond);  // dropped
  harness_.AdvanceBy(std::chrono::seconds(1));
  Steps(1, kSecond);
  harness_.AdvanceBy(std::chrono::seconds(1));

  const auto base_us = [&](CanonicalType type) {
    std::vector<uint64_t> times;
    for (const std::string& bytes : service_.Messages(7)) {
      hmo::msg::FlatDataUpdates message;
      EXPECT_TRUE(message.ParseFromString(bytes));
      if (message.canonical_type() == static_cast<int>(type)) {
        times.push_back(message.elapsed_time_since_boot_base_us());
      }
    }
    return times;
  };
  const std::vector<uint64_t> step_time_us{2'000'000};  // the step of the second batch
  EXPECT_EQ(base_us(CanonicalType::kDistance), step_time_us);
  EXPECT_EQ(base_us(CanonicalType::kStepLength), step_time_us);

  ASSERT_EQ(running_dynamics_.events.size(), 1u);
  fitness::DistanceNanoappData record;
  std::memcpy(&record, running_dynamics_.events[0].data.data(), sizeof(record));
  EXPECT_EQ(record.data.timestamp_ns, static_cast<int64_t>(kSecond) + kHostAheadNs);
}

}  // namespace
