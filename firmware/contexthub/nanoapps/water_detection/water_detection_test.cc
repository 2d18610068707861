// The water detection nanoapp on the nanoapp harness over a scripted
// submersion model: settings-service and health-service messages as the
// host encodes them, barometer batches in their CHRE layout, the public
// state as protoc reads it.

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "hsvq_hal_water_detection_exercise_type.pb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "water_detection.pb.h"
#include "water_detection/water_detection_app.h"

namespace {

using chre::WaterDetectionApp;
using namespace chre::water_detection;

constexpr uint16_t kPdms = 0x0090;
constexpr uint16_t kPressureEvent = 0x010A;

// Gives the scripted answer whatever the state and pressure passed in, and records the calls so
// that tests can tell which readings and resets reached the model.
struct ScriptedModel : SubmersionModel {
  bool ProcessBarometerSample(bool, double pressure) override {
    pressures.push_back(pressure);
    return submerge;
  }
  double GetPressureBaseline() const override { return 1013.0; }
  void Reset(bool full) override { resets.push_back(full); }
  std::vector<double> pressures;
  std::vector<bool> resets;
  bool submerge = false;
};

template <typename Message>
std::vector<uint8_t> Encode(const pb_msgdesc_t* fields, const Message& message) {
  // Messages here must fit in 64 bytes; a longer one fails the expectation below.
  std::vector<uint8_t> bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, fields, &message));
  bytes.resize(stream.bytes_written);
  return bytes;
}

class WaterDetectionTest : public ::testing::Test {
 protected:
  // Stops a test early if the nanoapp did not start, since the helpers need its instance id and
  // manager.
  void SetUp() override {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  WaterDetectionAppManager& manager() { return *WaterDetectionApp::manager(); }
  void Settings(bool enabled, uint16_t endpoint = kPdms) {
    water_detection_HostToNanoapp message = water_detection_HostToNanoapp_init_default;
    message.has_settings = true;
    // Each value is preceded by its presence flag: the feature as asked, touch access true, touch
    // lock false. All three are present because the nanoapp ignores partial settings.
    message.settings = {true, enabled, true, true, true, false};
    harness_.SendFromHost(kWaterDetectionAppId, 0, endpoint,
                          Encode(water_detection_HostToNanoapp_fields, message));
  }
  // Starts a workout of the given type, or stops it when there is none. It comes from another
  // endpoint than kPdms, as the nanoapp tells workouts by content.
  void Workout(std::optional<uint32_t> type) {
    hsvq_hal_water_detection_exercise_type_Request request =
        hsvq_hal_water_detection_exercise_type_Request_init_default;
    if (type.has_value()) {
      request.which_request = hsvq_hal_water_detection_exercise_type_Request_start_workout_tag;
      request.request.start_workout = {true, static_cast<exercise_type_ExerciseType>(*type)};
    } else {
      request.which_request = hsvq_hal_water_detection_exercise_type_Request_stop_workout_tag;
    }
    harness_.SendFromHost(kWaterDetectionAppId, 0, 0x0091,
                          Encode(hsvq_hal_water_detection_exercise_type_Request_fields, request));
  }
  // Every batch starts at 1 s, and each reading's first number is its distance in nanoseconds from
  // the reading before. A second call therefore goes back in time unless its first delta is large
  // enough.
  void Pressure(std::vector<nanoapp_test::FloatReading> readings) {
    harness_.PostEvent(instance_, kPressureEvent,
                       nanoapp_test::FloatBatch(1'000'000'000, 4, 3, readings));
  }
  // An activity-recognition result of `recognized` at `t_s` seconds.
  void Activity(uint64_t t_s, uint32_t recognized) {
    // Builds the packed layout by hand: the time in the first 8 bytes, the class in the last 4.
    std::vector<uint8_t> bytes(12);
    const uint64_t t_ns = t_s * 1'000'000'000;
    std::memcpy(bytes.data(), &t_ns, 8);
    std::memcpy(bytes.data() + 8, &recognized, 4);
    harness_.PostEvent(instance_, 0x8004, bytes);
  }
  void Utility(const water_detection_WaterDetectionNanoappRequest& command) {
    water_detection_UtilityRequest request = water_detection_UtilityRequest_init_default;
    request.has_water_detection_request = true;
    request.water_detection_request = command;
    harness_.SendFromHost(kWaterDetectionAppId, 0, 0x9027,
                          Encode(water_detection_UtilityRequest_fields, request));
  }
  // Takes a plain number so that a test can also send a command the nanoapp does not know.
  static water_detection_WaterDetectionNanoappRequest Command(uint32_t command) {
    water_detection_WaterDetectionNanoappRequest request =
        water_detection_WaterDetectionNanoappRequest_init_default;
    request.has_command = true;
    request.command = command;
    return request;
  }
  void OverrideIntent(bool settings, bool state) {
    auto request = Command(water_detection_WaterDetectionNanoappRequest_Command_OVERRIDE_INTENT);
    // Both halves are marked present, as an intent with only one is refused.
    request.has_override_settings = request.has_override_state = true;
    request.override_settings = settings;
    request.override_state = state;
    Utility(request);
  }
  void UtilityState(bool submersed) {
    auto request = Command(water_detection_WaterDetectionNanoappRequest_Command_SUBMERSION_STATE);
    request.has_submersed = true;
    request.submersed = submersed;
    Utility(request);
  }
  // 1 asks for a hard reset and 2 for a soft one.
  void PdmsReset(uint32_t kind) {
    water_detection_HostToNanoapp reset = water_detection_HostToNanoapp_init_default;
    reset.has_reset = true;
    reset.reset = kind;
    harness_.SendFromHost(kWaterDetectionAppId, 0, kPdms,
                          Encode(water_detection_HostToNanoapp_fields, reset));
  }
  // One barometer batch whose single reading the model calls `submerge`.
  void Batch(bool submerge) {
    // Time moves on by one full model period per batch, so no reading is skipped as too early.
    model_.submerge = submerge;
    batch_ns_ += 125'000'000;
    harness_.PostEvent(instance_, kPressureEvent,
                       nanoapp_test::FloatBatch(batch_ns_, 4, 3, {{0, 1000}}));
  }

  // Needs at least one message to have been sent. The raw decoding reads "1: 2" for submersed and
  // "1: 1" for not submersed.
  std::string LastState() {
    const auto& m = harness_.host_messages().back();
    return fitness::testing::ProtocDecodeRaw(m.bytes);
  }

  pw::log_host::ScopedCapture logs_;
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  uint64_t batch_ns_ = 1'000'000'000;
  // Declared ahead of the app, which keeps a reference to it and so must be built after it and
  // destroyed before it.
  ScriptedModel model_;
  fitness::testing::Testable<WaterDetectionApp> app_{model_};
  uint16_t instance_ = 0;
};

TEST_F(WaterDetectionTest, ReadingsCloserThanTheToleranceAreSkipped) {
  Settings(true);
  ASSERT_TRUE(manager().enabled());
  // The first reading at 1.000 s makes the next one due at 1.125 s, and 1.110 s is just within the
  // 15 ms of slack. That moves the due time to 1.235 s.
  Pressure({{0, 1000}, {110'000'000, 1001}});
  EXPECT_EQ(model_.pressures.size(), 2u);
  // 1.500 s is well past due and is taken, which sets the next due time to 1.625 s. The reading at
  // 1.600 s plus 15 ms still falls short, so 1002 stays the last pressure seen.
  Pressure({{500'000'000, 1002}, {100'000'000, 1003}});
  EXPECT_EQ(model_.pressures.size(), 3u);
  EXPECT_EQ(model_.pressures.back(), 1002);
}

TEST_F(WaterDetectionTest, DryWorkoutsGateAndSwimmingDoesNot) {
  Settings(true);
  model_.submerge = true;
  Pressure({{0, 1100}});
  ASSERT_TRUE(manager().public_state());
  EXPECT_EQ(LastState(), "1: 2\n");
  Workout(7);  // outdoor swimming
  EXPECT_TRUE(manager().public_state());
  // Stopping a water workout changes no gate, so the drop checked below comes from the walk alone.
  Workout(std::nullopt);
  Workout(1);  // walking
  EXPECT_FALSE(manager().public_state());
  EXPECT_EQ(LastState(), "1: 1\n");
  Workout(std::nullopt);
  // The model has not run again: the submersed state was kept under the gate and shows once the
  // gate lifts.
  EXPECT_TRUE(manager().public_state());
  EXPECT_EQ(LastState(), "1: 2\n");
}

TEST_F(WaterDetectionTest, AMessageFromTheUnspecifiedEndpointMakesStatesBroadcast) {
  Settings(true, kUnspecifiedEndpoint);
  // Had the unspecified value been stored as it came, it would read as no endpoint and no state
  // would be sent.
  EXPECT_EQ(manager().pdms_endpoint(), kBroadcastEndpoint);
  model_.submerge = true;
  Pressure({{0, 1100}});
  EXPECT_EQ(harness_.host_messages().back().host_endpoint, kBroadcastEndpoint);
}

TEST_F(WaterDetectionTest, ASoftResetWhileDryChangesNothing) {
  Settings(true);
  // Enabling has already reset the model once, so the test compares against this count and not
  // against zero.
  const size_t resets = model_.resets.size();
  water_detection_HostToNanoapp reset = water_detection_HostToNanoapp_init_default;
  reset.has_reset = true;
  reset.reset = 2;
  harness_.SendFromHost(kWaterDetectionAppId, 0, kPdms,
                        Encode(water_detection_HostToNanoapp_fields, reset));
  EXPECT_EQ(model_.resets.size(), resets);
}

TEST_F(WaterDetectionTest, BikingForSeventeenSecondsGatesUntilTwoMinutesWithoutBiking) {
  Settings(true);
  model_.submerge = true;
  Pressure({{0, 1100}});
  ASSERT_TRUE(manager().public_state());
  // 17 results make 16 s, because the first one only starts the clock.
  for (uint64_t t = 100; t <= 116; ++t) Activity(t, 1);  // 16 s of biking
  EXPECT_FALSE(manager().gated_by_biking());
  // Brings the booked time to exactly 17 s, which is enough as the threshold is inclusive.
  Activity(117, 1);
  EXPECT_TRUE(manager().gated_by_biking());
  EXPECT_FALSE(manager().public_state());
  EXPECT_EQ(LastState(), "1: 1\n");
  EXPECT_TRUE(logs_.Contains("Gated on biking: true"));
  // Still results weigh a tenth: 60 s of them do not lift the gate.
  for (uint64_t t = 120; t <= 180; t += 10) Activity(t, 5);
  // The result at 120 s only restarts the clock after the flip. The six 10 s steps that follow
  // count for 1 s each, so 6 s of the 17 s needed to open the gate are booked.
  EXPECT_TRUE(manager().gated_by_biking());
  // More than 120 s after the last biking result the gate opens at once.
  Activity(238, 5);
  // The last biking result was at 117 s, so 121 s have passed and the timeout opens the gate,
  // although far too little weighted time was booked.
  EXPECT_FALSE(manager().gated_by_biking());
  EXPECT_TRUE(manager().public_state());
  EXPECT_EQ(LastState(), "1: 2\n");
}

TEST_F(WaterDetectionTest, TheUtilitySetsTheStateOnlyUnderItsOverride) {
  Settings(true);
  // No override is in force yet, so the write is refused and the state stays with the model.
  UtilityState(true);
  EXPECT_TRUE(logs_.Contains("Failed to override algorithm state."));
  EXPECT_FALSE(manager().submersed());

  // Half an intent changes nothing.
  auto half = Command(water_detection_WaterDetectionNanoappRequest_Command_OVERRIDE_INTENT);
  half.has_override_state = true;
  half.override_state = true;
  Utility(half);
  EXPECT_FALSE(manager().algorithm_overridden());

  // Works only because the feature is already on; a state override is refused while it is off.
  OverrideIntent(false, true);
  ASSERT_TRUE(manager().algorithm_overridden());
  UtilityState(true);
  EXPECT_TRUE(manager().public_state());
  EXPECT_EQ(LastState(), "1: 2\n");
  // The model's result and resets are ignored while overridden.
  Batch(false);
  // The batch did reach the model, but its result was dropped.
  EXPECT_TRUE(manager().submersed());
  const size_t resets = model_.resets.size();
  // Even a hard reset returns before touching the model or the registrations.
  PdmsReset(1);
  EXPECT_EQ(model_.resets.size(), resets);

  Utility(Command(9));
  EXPECT_TRUE(logs_.Contains("Unknown utility command: 9"));
  // A request for another nanoapp (the smart wake's field 25).
  const std::vector<uint8_t> other = {0xCA, 0x01, 0x02, 0x42, 0x00};
  harness_.SendFromHost(kWaterDetectionAppId, 0, 0x9027, other);
  // The decoder skips the unknown field without an error, so the warning is about the addressee
  // and not about a failed decode.
  EXPECT_TRUE(logs_.Contains("Incoming util request is not for Water Detection."));
}

TEST_F(WaterDetectionTest, UnderTheSettingsOverrideOnlyTheUtilitysSettingsApply) {
  // Taking over the settings alone is allowed while the feature is off; only the state half needs
  // it on.
  OverrideIntent(true, false);
  EXPECT_TRUE(manager().settings_overridden());
  Settings(true);  // from the settings service: only re-published
  EXPECT_FALSE(manager().enabled());
  auto settings = Command(water_detection_WaterDetectionNanoappRequest_Command_SETTINGS);
  settings.has_settings = true;
  // Flag and value pairs again, here with the feature on, touch access off and touch lock on, the
  // reverse of the Settings helper for the last two, so the log shows whose values applied.
  settings.settings = {true, true, true, false, true, true};
  Utility(settings);
  EXPECT_TRUE(manager().enabled());
  EXPECT_TRUE(
      logs_.Contains("Settings received: feature enabled, touch access not allowed, "
                     "touch lock active"));
  // Without the override the utility's settings do not apply.
  OverrideIntent(false, false);
  // The same request that worked above now asks for off, and the feature staying on shows that it
  // was ignored.
  settings.settings.feature_enabled = false;
  Utility(settings);
  EXPECT_TRUE(manager().enabled());
}

TEST_F(WaterDetectionTest, TransitionsAreCountedAndFlushedEvery3000Batches) {
  Settings(true);
  Batch(true);
  Batch(false);
  Batch(true);
  // The model's last answer was submersed, so the soft reset has a state to drop, and that drop
  // goes to the count after resets and not to the ordinary one.
  PdmsReset(2);  // soft: back to not submersed, after a reset
  EXPECT_EQ(manager().telemetry().to_submersed(), 2u);
  EXPECT_EQ(manager().telemetry().to_not_submersed(), 1u);
  EXPECT_EQ(manager().telemetry().after_reset(), 1u);
  // The host waking flushes only after 2800 batches.
  while (manager().telemetry().ticks() < 2799) Batch(false);
  // At exactly 2799 ticks the strict comparison still holds the report back.
  harness_.PostEvent(instance_, 0x0005, {});
  EXPECT_FALSE(logs_.Contains("LogWaterSubmersionStateTransitionCountsSinceLastReported("));
  // The 2800th batch is what lets the same wake event flush.
  Batch(false);
  harness_.PostEvent(instance_, 0x0005, {});
  EXPECT_TRUE(
      logs_.Contains("LogWaterSubmersionStateTransitionCountsSinceLastReported(2, 0, 1, 0, 1)"));
  EXPECT_EQ(manager().telemetry().ticks(), 0u);
  // At 3000 batches it flushes by itself; disabling flushes too.
  Batch(true);
  while (manager().telemetry().ticks() != 0) Batch(true);
  // The tick count only returns to zero on the 3000th batch, so the loop ends right at the
  // automatic flush. Repeated submersed answers are no transitions, hence a count of one.
  EXPECT_TRUE(
      logs_.Contains("LogWaterSubmersionStateTransitionCountsSinceLastReported(1, 0, 0, 0, 0)"));
  Batch(false);
  Settings(false);
  // The fall was already counted by the batch before; disabling reports it and adds no transition
  // of its own.
  EXPECT_TRUE(
      logs_.Contains("LogWaterSubmersionStateTransitionCountsSinceLastReported(0, 0, 1, 0, 0)"));
}

}  // namespace
