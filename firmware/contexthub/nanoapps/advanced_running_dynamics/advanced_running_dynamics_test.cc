// The advanced running dynamics nanoapp on the nanoapp harness over the
// algorithm's stand-in, and over the real algorithm with scripted models.

#include <cstring>
#include <optional>

#include "advanced_running_dynamics/advanced_running_dynamics_app.h"
#include "chre.h"
#include "chre/core/sensor_request.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/distance_record.h"
#include "fitness_common/workout_mode.h"
#include "fitness_doubles/running_dynamics_double.h"
#include "fitness_testing/fitness_testing.h"
#include "fitness_testing/health_service.h"
#include "fitness_testing/recording_consumer.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "workout_algos/running_dynamics.h"

namespace {

using chre::AdvancedRunningDynamicsApp;
using chre::advanced_running_dynamics::AdvancedRunningDynamicsAppManager;
using chre::advanced_running_dynamics::AdvancedRunningDynamicsTelemetryLogger;
using chre::advanced_running_dynamics::NanoappCommand;
using fitness::CanonicalType;
using fitness::RecordingConsumer;
using fitness::ToHmo;
using fitness::doubles::RunningDynamicsDouble;
using fitness::testing::Exercise;
using fitness::testing::SamplesOf;
using nanoapp_test::Harness;
using Logger = AdvancedRunningDynamicsTelemetryLogger;

class RunningDynamicsTest : public ::testing::Test {
 protected:
  // What the manager is built from (a derived fixture gives other
  // consumers).
  virtual chre::AdvancedRunningDynamicsParts Parts() {
    return {algorithm_, telemetry_, ground_contact_, oscillation_, ratio_};
  }

  void SetUp() override {
    fitness::testing::CaptureSamples();
    instance_ = harness_.Start(app_.emplace(Parts()));
    ASSERT_NE(instance_, 0);
  }
  void InApp(std::function<void()> fn) { harness_.runtime().RunInNanoapp(instance_, fn); }
  AdvancedRunningDynamicsAppManager& manager() { return *AdvancedRunningDynamicsApp::manager(); }
  void StartTracking(uint8_t exercise) {
    InApp([&] {
      manager().StartTracking(ToHmo(CanonicalType::kGroundContactTime), Exercise(exercise));
    });
  }
  template <typename T>
  void SendFrom(uint16_t sender, const T& payload) {
    harness_.RunIn(sender, [&] {
      void* copy = chreHeapAlloc(sizeof(T));
      std::memcpy(copy, &payload, sizeof(T));
      chreSendEvent(
          fitness::kEventNanoappData, copy, [](uint16_t, void* data) { chreHeapFree(data); },
          instance_);
    });
  }

  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  RunningDynamicsDouble algorithm_;
  fitness::doubles::RunningTelemetryDouble telemetry_;
  RecordingConsumer ground_contact_{CanonicalType::kGroundContactTime};
  RecordingConsumer oscillation_{CanonicalType::kVerticalOscillation};
  RecordingConsumer ratio_{CanonicalType::kVerticalRatio};
  std::optional<fitness::testing::Testable<AdvancedRunningDynamicsApp>> app_;
  uint16_t instance_ = 0;
};

TEST_F(RunningDynamicsTest, AStartForAnythingButRunningChangesNothing) {
  for (uint8_t exercise : {fitness::kExerciseWalking, fitness::kExerciseBiking,
                           fitness::kExerciseRunningTreadmill, fitness::kExerciseNone}) {
    StartTracking(exercise);
  }
  EXPECT_FALSE(manager().active());
  EXPECT_EQ(algorithm_.log.total(), 0u);
  EXPECT_TRUE(sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).empty());
}

TEST_F(RunningDynamicsTest, ARunStreamsImuAndReportsTheThreeMetrics) {
  StartTracking(fitness::kExerciseRunning);
  ASSERT_TRUE(manager().active());
  const auto accel = sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER);
  ASSERT_EQ(accel.size(), 1u);
  EXPECT_EQ(accel[0].interval, AdvancedRunningDynamicsAppManager::kImuIntervalNs);
  EXPECT_EQ(algorithm_.log.Count(RunningDynamicsDouble::kSetCadenceAvailable), 1u);
  harness_.PostEvent(instance_, fitness::kEventGyroscope,
                     nanoapp_test::ThreeAxisBatch(100, 1, 3, {{0, 1, 2, 3}, {20, 1, 2, 3}}));
  EXPECT_EQ(algorithm_.log.Count(RunningDynamicsDouble::kAddGyroscopeSample), 2u);

  InApp([&] {
    algorithm_.Emit({231.7f, 0.085f, 0.071f, true});
    algorithm_.Emit({240.0f, 0.09f, 0.0f, false});
  });
  const auto gct = SamplesOf(CanonicalType::kGroundContactTime);
  ASSERT_EQ(gct.size(), 2u);
  EXPECT_FLOAT_EQ(gct[0].sample.value, 231.0f);  // truncated
  EXPECT_FLOAT_EQ(SamplesOf(CanonicalType::kVerticalOscillation)[0].sample.value, 8.5f);
  const auto ratio = SamplesOf(CanonicalType::kVerticalRatio);
  ASSERT_EQ(ratio.size(), 1u);  // only when valid
  EXPECT_FLOAT_EQ(ratio[0].sample.value, 7.1f);

  // Outputs before any step length are counted and bin the stored 0 m.
  EXPECT_EQ(manager().telemetry_logger().outputs_without_step_length, 2u);
  EXPECT_EQ(manager().telemetry_logger().histogram(Logger::kStepLength).counts[0], 2u);

  InApp([&] { manager().StopTracking(ToHmo(CanonicalType::kGroundContactTime)); });
  EXPECT_FALSE(manager().active());
  ASSERT_EQ(telemetry_.reports, 1u);
  EXPECT_EQ(telemetry_.last.exercise_type, fitness::kExerciseRunning);
  EXPECT_EQ(telemetry_.last.outputs_without_step_length, 2u);
  EXPECT_EQ(manager().telemetry_logger().outputs_without_step_length, 0u);
  InApp([&] { algorithm_.Emit({231.7f, 0.085f, 0.071f, true}); });
  EXPECT_EQ(SamplesOf(CanonicalType::kGroundContactTime).size(), 2u);  // dropped when inactive
}

TEST_F(RunningDynamicsTest, HistogramBucketEdges) {
  const Logger logger;
  const auto& gct = logger.histogram(Logger::kGroundContactTime);
  struct Case {
    float value;
    int bucket;
  };
  for (const Case& c : {Case{100, 0}, Case{150, 0}, Case{150.5f, 1}, Case{180, 2}, Case{449, 10},
                        Case{450, 11}, Case{900, 11}}) {
    EXPECT_EQ(Logger::BucketOf(gct, c.value), c.bucket) << c.value;
  }
  const auto& ratio = logger.histogram(Logger::kVerticalRatio);
  EXPECT_EQ(Logger::BucketOf(ratio, 15.9f), 7);
  EXPECT_EQ(Logger::BucketOf(ratio, 16.0f), 8);
}

TEST_F(RunningDynamicsTest, StepLengthsComeFromTheDistanceNanoappInDeviceTime) {
  nanoapp_test::RecordingNanoapp distance("distance", fitness::kDistanceAppId);
  nanoapp_test::RecordingNanoapp other("other", fitness::AppId(0x6C009999));
  const uint16_t distance_id = harness_.Start(distance);
  const uint16_t other_id = harness_.Start(other);
  int64_t offset = 0;
  harness_.RunIn(other_id, [&] { offset = chreGetEstimatedHostTimeOffset(); });
  fitness::DistanceNanoappData record{};
  record.has_data = true;
  record.data.timestamp_ns = 5'000'000 + offset;
  record.data.step_length_m = {true, 1.2f};
  SendFrom(other_id, record);
  EXPECT_EQ(algorithm_.log.Count(RunningDynamicsDouble::kAddStepLengthSample), 0u);
  SendFrom(distance_id, record);
  ASSERT_EQ(algorithm_.log.Count(RunningDynamicsDouble::kAddStepLengthSample), 1u);
  EXPECT_EQ(algorithm_.log[0].args[0], 5'000'000);
  EXPECT_FLOAT_EQ(static_cast<float>(algorithm_.log[0].args[1]), 1.2f);
}

TEST_F(RunningDynamicsTest, AResumeForARunAfterARestartStartsAFullRun) {
  nanoapp_test::RecordingNanoapp metrics_manager("mm", fitness::kRunningMetricsManagerAppId);
  const uint16_t mm = harness_.Start(metrics_manager);
  SendFrom(mm, NanoappCommand{4, true, fitness::kExerciseWalking});
  EXPECT_FALSE(manager().active());
  SendFrom(mm, NanoappCommand{4, true, fitness::kExerciseRunning});
  EXPECT_TRUE(manager().active());
  EXPECT_EQ(algorithm_.log.Count(RunningDynamicsDouble::kHandleStartWorkout), 1u);
  SendFrom(mm, NanoappCommand{3, false, 0});
  EXPECT_EQ(algorithm_.log.Count(RunningDynamicsDouble::kHandlePauseWorkout), 1u);
  SendFrom(mm, NanoappCommand{2, false, 0});
  EXPECT_FALSE(manager().active());
}

// The manager over the health metrics library's consumers of the image,
// driven by the health service's messages.
class RunningDynamicsLibraryTest : public RunningDynamicsTest {
 protected:
  chre::AdvancedRunningDynamicsParts Parts() override {
    return metrics_.Parts(algorithm_, telemetry_);
  }

  chre::AdvancedRunningDynamicsMetrics metrics_;
  fitness::testing::HealthService service_{harness_, fitness::kAdvancedRunningDynamicsAppId};
};

// The health service names itself and starts a run: the IMU starts, the
// three metrics of an output reach the host and the offload data provider
// (ground contact time as an int), and the host's stop ends the run.
TEST_F(RunningDynamicsLibraryTest, AHostStartedRunReachesTheHostAndTheOffloadDataProvider) {
  service_.SetHostId();
  EXPECT_EQ(service_.Capabilities(),
            (std::vector<CanonicalType>{CanonicalType::kGroundContactTime,
                                        CanonicalType::kVerticalOscillation,
                                        CanonicalType::kVerticalRatio}));
  for (const std::string& bytes : service_.Messages(1)) {
    hmo::msg::CanonicalTypeCapabilities capabilities;
    ASSERT_TRUE(capabilities.ParseFromString(bytes));
    ASSERT_EQ(capabilities.exercise_types_size(), 1);  // running only
    EXPECT_EQ(capabilities.exercise_types(0), fitness::kExerciseRunning);
  }

  for (CanonicalType type : {CanonicalType::kGroundContactTime, CanonicalType::kVerticalOscillation,
                             CanonicalType::kVerticalRatio}) {
    service_.StartTracking(type, {10}, fitness::kExerciseRunning);
  }
  ASSERT_TRUE(manager().active());
  EXPECT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).size(), 1u);

  harness_.AdvanceBy(std::chrono::seconds(1));
  InApp([&] { algorithm_.Emit({231.7f, 0.085f, 0.071f, true}); });
  const auto gct = service_.Updates(CanonicalType::kGroundContactTime);
  ASSERT_EQ(gct.size(), 1u);
  EXPECT_EQ(gct[0].volatile_base_value_int(), 231u);
  const auto oscillation = service_.Updates(CanonicalType::kVerticalOscillation);
  ASSERT_EQ(oscillation.size(), 1u);
  EXPECT_FLOAT_EQ(oscillation[0].volatile_base_value_float(), 8.5f);
  const auto ratio = service_.Updates(CanonicalType::kVerticalRatio);
  ASSERT_EQ(ratio.size(), 1u);
  EXPECT_FLOAT_EQ(ratio[0].volatile_base_value_float(), 7.1f);
  const auto offloaded = service_.Offloaded(CanonicalType::kGroundContactTime);
  ASSERT_EQ(offloaded.size(), 1u);
  EXPECT_EQ(offloaded[0].int_value, 231);
  EXPECT_EQ(service_.Offloaded(CanonicalType::kVerticalRatio).size(), 1u);

  service_.StopTracking(CanonicalType::kGroundContactTime, {10}, fitness::kExerciseRunning);
  EXPECT_FALSE(manager().active());
  EXPECT_EQ(telemetry_.reports, 1u);
}

// The nanoapp over the real running dynamics: its four models go through
// the inference extension to the harness's ML service, which answers with
// scripted outputs.
namespace ard = morvel::sensors::advanced_running_dynamics;

class RunningDynamicsAlgorithmTest : public RunningDynamicsTest {
 protected:
  chre::AdvancedRunningDynamicsParts Parts() override {
    return {stub_, atom_, ground_contact_, oscillation_, ratio_};
  }
  static std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
  }
  ard::InferenceInterface encoder_{CHREX_TFLM_MODEL_RUNNING_DYNAMICS_ENCODER};
  ard::InferenceInterface vo_{CHREX_TFLM_MODEL_RUNNING_DYNAMICS_VO};
  ard::InferenceInterface gct_{CHREX_TFLM_MODEL_RUNNING_DYNAMICS_GCT};
  ard::InferenceInterface detector_model_{CHREX_TFLM_MODEL_RUN_DETECTOR};
  ard::InferenceHelper inference_;
  ard::RunningDetectorMl detector_{detector_model_, inference_};
  ard::AdvancedRunningDynamicsStub stub_{{encoder_, vo_, gct_}, detector_, inference_};
  ard::RunningTelemetryAtom atom_;
};

TEST_F(RunningDynamicsAlgorithmTest, FiveSecondsOfRunningGiveTheThreeMetrics) {
  nanoapp_test::MlServiceDouble& ml = harness_.ml_service();
  ml.Script(CHREX_TFLM_MODEL_RUN_DETECTOR, {Floats({0.9f})});
  ml.Script(CHREX_TFLM_MODEL_RUNNING_DYNAMICS_ENCODER, {Floats({0.5f, 0.25f, 0.125f, 1.0f})});
  ml.Script(CHREX_TFLM_MODEL_RUNNING_DYNAMICS_VO, {Floats({0.08f})});
  ml.Script(CHREX_TFLM_MODEL_RUNNING_DYNAMICS_GCT, {Floats({0.25f})});
  StartTracking(fitness::kExerciseRunning);
  ASSERT_TRUE(manager().active());
  // 5.5 s of accelerometer and gyroscope at 50 Hz, in alternating batches.
  for (uint64_t batch = 0; batch < 11; ++batch) {
    std::vector<nanoapp_test::ThreeAxisReading> readings(25, {20'000'000, 0.1f, 9.8f, 0.3f});
    readings[0].delta_ns = 0;
    const uint64_t base = 1'000'000'000 + batch * 25 * 20'000'000;
    harness_.PostEvent(instance_, fitness::kEventAccelerometer,
                       nanoapp_test::ThreeAxisBatch(base, 1, 3, readings));
    harness_.PostEvent(instance_, fitness::kEventGyroscope,
                       nanoapp_test::ThreeAxisBatch(base, 1, 3, readings));
  }
  // The detector's window, then the encoder on it, then both heads.
  ASSERT_EQ(ml.requests.size(), 4u);
  EXPECT_EQ(ml.requests[0].model_id, CHREX_TFLM_MODEL_RUN_DETECTOR);
  EXPECT_EQ(ml.requests[0].input.size(), 6000u);
  EXPECT_EQ(ml.requests[1].model_id, CHREX_TFLM_MODEL_RUNNING_DYNAMICS_ENCODER);
  EXPECT_EQ(ml.requests[1].input, ml.requests[0].input);
  EXPECT_EQ(ml.requests[2].model_id, CHREX_TFLM_MODEL_RUNNING_DYNAMICS_VO);
  EXPECT_EQ(ml.requests[2].input.size(), 16u);
  EXPECT_EQ(ml.requests[3].model_id, CHREX_TFLM_MODEL_RUNNING_DYNAMICS_GCT);
  const auto gct = SamplesOf(CanonicalType::kGroundContactTime);
  ASSERT_EQ(gct.size(), 1u);
  EXPECT_FLOAT_EQ(gct[0].sample.value, 250.0f);
  const auto vo = SamplesOf(CanonicalType::kVerticalOscillation);
  ASSERT_EQ(vo.size(), 1u);
  EXPECT_FLOAT_EQ(vo[0].sample.value, 8.0f);
  // No step length yet: no vertical ratio.
  EXPECT_TRUE(SamplesOf(CanonicalType::kVerticalRatio).empty());
  EXPECT_EQ(stub_.record().output_counter, 1.0f);
  InApp([&] { manager().StopTracking(ToHmo(CanonicalType::kGroundContactTime)); });
  EXPECT_EQ(atom_.reports(), 1u);
}

}  // namespace
