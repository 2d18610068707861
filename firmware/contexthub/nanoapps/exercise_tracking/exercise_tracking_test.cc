// The exercise tracking nanoapp on the nanoapp harness over the workout
// tracker's stand-in: the health HAL's requests as the HAL encodes them,
// the answers as protoc reads them with the .proto.

#include <cstring>

#include "chre.h"
#include "event_manager/event_manager.h"
#include "exercise_tracking/exercise_tracking_app.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/workout_mode.h"
#include "fitness_doubles/workout_tracker_double.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "hsvq_hal_ar.pb.h"
#include "nanoapp_test/harness.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "workout_algos/interfaces/activity_types.h"

namespace {

using chre::ExerciseTrackingApp;
using fitness::doubles::WorkoutTrackerDouble;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;
namespace sa = tarvix::research::sensor_algorithms;

// The 256-byte buffer is scratch space that is cut down to the bytes actually written. A request
// that did not fit would make pb_encode return false and fail the test, though the helper still
// returns what was written so far.
std::vector<uint8_t> Encode(const hsvq_hal_ar_Request& request) {
  std::vector<uint8_t> bytes(256);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, hsvq_hal_ar_Request_fields, &request));
  bytes.resize(stream.bytes_written);
  return bytes;
}

// Optional fields are encoded only when their has_ flag is set, so both flags here are needed.
// With them set, an id of 0 still goes out on the wire as an explicit zero, which the test of id
// zero relies on.
hsvq_hal_ar_Request StartWorkout(uint64_t id, uint8_t exercise) {
  hsvq_hal_ar_Request request = hsvq_hal_ar_Request_init_zero;
  request.has_request_id = true;
  request.request_id = id;
  request.which_request = hsvq_hal_ar_Request_start_workout_tag;
  request.request.start_workout.has_exercise_type = true;
  request.request.start_workout.exercise_type = static_cast<exercise_type_ExerciseType>(exercise);
  return request;
}

std::string DecodeResponse(const std::vector<uint8_t>& bytes) {
  return fitness::testing::ProtocDecode(bytes, PROTO_DIR, "hsvq_hal_ar.proto",
                                        "hsvq_hal.ar.Response");
}

// Member order matters in this fixture: app_ is built from tracker_ and telemetry_, and sensors_
// from harness_, so those must be declared first. Destruction runs in reverse, so the app goes
// before the doubles it was given.
class ExerciseTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recording nanoapp starts first so that the registration event the app sends while
    // starting finds a receiver. Swapping these two lines would leave
    // RegistersForLowLatencyPredictionsAndHeartRate with nothing recorded.
    ar_id_ = harness_.Start(activity_recognition_);
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  void Hal(const hsvq_hal_ar_Request& request) {
    harness_.SendFromHost(fitness::kExerciseTrackingAppId, 0, fitness::kHalEndpoint,
                          Encode(request));
  }
  // The tracker's callback makes the app send host messages and publish events, which the runtime
  // attributes to the running nanoapp, so the call is made in the app's own context.
  void Emit(uint32_t event, uint8_t workout, uint64_t timestamp_ns) {
    harness_.runtime().RunInNanoapp(instance_,
                                    [&] { tracker_.Emit(event, workout, timestamp_ns); });
  }
  // Collects the answers since the harness started, not since the previous call, so a test that
  // calls this twice sees the earlier answers again at the front.
  std::vector<std::vector<uint8_t>> HalAnswers() const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& message : harness_.host_messages()) {
      if (message.host_endpoint == fitness::kHalEndpoint && message.message_type == 0) {
        out.push_back(message.bytes);
      }
    }
    return out;
  }

  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  WorkoutTrackerDouble tracker_;
  fitness::doubles::WorkoutTelemetryDouble telemetry_;
  fitness::testing::Testable<ExerciseTrackingApp> app_{tracker_, telemetry_};
  RecordingNanoapp activity_recognition_{"ar", fitness::kActivityRecognitionAppId};
  uint16_t instance_ = 0;
  uint16_t ar_id_ = 0;
};

TEST_F(ExerciseTrackingTest, RegistersForLowLatencyPredictionsAndHeartRate) {
  ASSERT_EQ(activity_recognition_.events.size(), 1u);
  EXPECT_EQ(activity_recognition_.events[0].event_type, fitness::kEventLowLatencyRegister);
  EXPECT_FALSE(activity_recognition_.events[0].has_data);
  const auto heart_rate = sensors_.Configures(fitness::kSensorHeartRate);
  ASSERT_EQ(heart_rate.size(), 1u);
  // One second in nanoseconds, the manager's kHeartRateIntervalNs.
  EXPECT_EQ(heart_rate[0].interval, 1'000'000'000u);
}

TEST_F(ExerciseTrackingTest, AHalRequestWithIdZeroChangesNothing) {
  Hal(StartWorkout(0, fitness::kExerciseRunning));
  // An empty log shows that the request was dropped before it reached the tracker, and the next
  // check shows that its id was not stored either.
  EXPECT_EQ(tracker_.log.total(), 0u);
  EXPECT_EQ(app_.manager()->hal_request_id(), 0u);
  EXPECT_FALSE(app_.manager()->workout_active());

  // The same request with a nonzero id is the control case: it proves that the id alone caused the
  // first one to be ignored.
  Hal(StartWorkout(5, fitness::kExerciseRunning));
  EXPECT_EQ(tracker_.log.Count(WorkoutTrackerDouble::kBeginWorkout), 1u);
  EXPECT_EQ(tracker_.log[0].args[0], sa::kRunning);
  EXPECT_TRUE(app_.manager()->workout_active());
  hsvq_hal_ar_Request stop = hsvq_hal_ar_Request_init_zero;
  stop.has_request_id = true;
  stop.request_id = 6;
  stop.which_request = hsvq_hal_ar_Request_stop_workout_tag;
  Hal(stop);
  EXPECT_EQ(tracker_.log.Count(WorkoutTrackerDouble::kEndWorkout), 1u);
  EXPECT_FALSE(app_.manager()->workout_active());
}

TEST_F(ExerciseTrackingTest, AutoStartConfigurationsOutsideTheTableAreSkipped) {
  hsvq_hal_ar_Request request = hsvq_hal_ar_Request_init_zero;
  request.has_request_id = true;
  request.request_id = 9;
  request.which_request = hsvq_hal_ar_Request_push_configuration_tag;
  auto& push = request.request.push_configuration;
  push.auto_start_configurations_count = 3;
  // The initialisers are positional pairs of a has_ flag and its value. Running carries the number
  // 120000, which must arrive unchanged as the third argument of the allow call.
  push.auto_start_configurations[0] = {
      true, exercise_type_ExerciseType_RUNNING, true, 120000, false, false, false, false};
  push.auto_start_configurations[1] = {
      true, exercise_type_ExerciseType_GOLF, true, 1000, false, false, false, false};
  // Walking leaves the number absent and sets the third pair instead, which must turn into a
  // prevent call rather than an allow call.
  push.auto_start_configurations[2] = {
      true, exercise_type_ExerciseType_WALKING, false, 0, true, true, false, false};
  push.has_user_parameters = true;
  push.user_parameters = {true, 0x1234, true, 0x56};
  Hal(request);
  // Three configurations and one set of user parameters give three calls, because golf produces
  // none. The log also fixes the order: configurations in the order sent, then the user
  // parameters.
  ASSERT_EQ(tracker_.log.size(), 3u);
  EXPECT_EQ(tracker_.log[0].slot, WorkoutTrackerDouble::kAllowStartDetection);
  EXPECT_EQ(tracker_.log[0].args[0], sa::kRunning);
  EXPECT_EQ(tracker_.log[0].args[2], 120000);
  EXPECT_EQ(tracker_.log[1].slot, WorkoutTrackerDouble::kPreventStartDetection);
  EXPECT_EQ(tracker_.log[1].args[0], sa::kWalking);
  EXPECT_EQ(tracker_.log[2].slot, WorkoutTrackerDouble::kHandleHeartRateUserConfig);
  // The two user parameters are packed into one argument: 0x56 shifted left by 16 bits, combined
  // with 0x1234, gives 0x561234.
  EXPECT_EQ(tracker_.log[2].args[0], 0x561234);
}

TEST_F(ExerciseTrackingTest, ATreadmillWorkoutEventReportsExerciseTypeZero) {
  Hal(StartWorkout(7, fitness::kExerciseRunningTreadmill));
  // The event carries no request id of its own. The answer takes it from the start request above,
  // hence the 7 expected below.
  Emit(sa::kConfirmed, sa::kRunningTreadmill, 1'000);
  const auto answers = HalAnswers();
  ASSERT_EQ(answers.size(), 1u);
  const std::string text = DecodeResponse(answers[0]);
  EXPECT_NE(text.find("request_id: 7"), std::string::npos) << text;
  EXPECT_NE(text.find("state: CONFIRMED"), std::string::npos) << text;
  EXPECT_NE(text.find("exercise_type: NONE"), std::string::npos) << text;
  // The raw decode ignores field names, so this pins the request id to field number 1
  // independently of the .proto text.
  EXPECT_NE(fitness::testing::ProtocDecodeRaw(answers[0]).find("1: 7"), std::string::npos);

  // Rowing is emitted although a treadmill workout was started, which shows that the reported type
  // comes from the event and not from the active workout.
  Emit(sa::kDetected, sa::kRowing, 2'000);
  Emit(sa::kAutostop, sa::kRowing, 3'000);
  const auto more = HalAnswers();
  // The treadmill answer is still at index 0, so the two new answers are at 1 and 2.
  ASSERT_EQ(more.size(), 3u);
  EXPECT_NE(DecodeResponse(more[1]).find("exercise_type: ROWING_MACHINE"), std::string::npos);
  EXPECT_NE(DecodeResponse(more[2]).find("auto_stop_event {"), std::string::npos);
}

TEST_F(ExerciseTrackingTest, AnEventAbove3StillPublishes0x8300AndAnswersWithoutAnEvent) {
  RecordingNanoapp subscriber("dev", fitness::kActivityDevCommsAppId, sizeof(sa::WorkoutEventData));
  const uint16_t subscriber_id = harness_.Start(subscriber);
  // A subscription belongs to the nanoapp that makes the call, so it has to run as the subscriber
  // and not as the app under test.
  harness_.RunIn(subscriber_id, [] {
    EXPECT_TRUE(chre::activity_wear::EventManager::Subscribe(true, fitness::kEventWorkout));
  });
  EXPECT_EQ(app_.manager()->event_manager().SubscriberCount(fitness::kEventWorkout), 1u);
  // The host time offset is read from the runtime instead of being assumed zero. Published time
  // must be the tracker's time plus this offset, for example 5,000 + offset.
  int64_t offset = 0;
  harness_.RunIn(ar_id_, [&] { offset = chreGetEstimatedHostTimeOffset(); });

  Emit(7, sa::kRunning, 5'000);
  ASSERT_EQ(subscriber.events.size(), 1u);
  EXPECT_EQ(subscriber.events[0].event_type, fitness::kEventWorkout);
  sa::WorkoutEventData data;
  std::memcpy(&data, subscriber.events[0].data.data(), sizeof(data));
  EXPECT_EQ(data.event, 7u);
  EXPECT_EQ(data.workout_type, sa::kRunning);
  EXPECT_EQ(data.host_timestamp_ns, static_cast<uint64_t>(5'000 + offset));

  const auto answers = HalAnswers();
  ASSERT_EQ(answers.size(), 1u);
  const std::string text = DecodeResponse(answers[0]);
  // The unknown event is left out of the answer, but the answer is still sent with its timestamp,
  // so the absence of one field and the presence of the other are both checked.
  EXPECT_EQ(text.find("ar_event"), std::string::npos) << text;
  EXPECT_NE(text.find("timestamp: " + std::to_string(5'000 + offset)), std::string::npos) << text;
}

TEST_F(ExerciseTrackingTest, PredictionsReachTheTrackerAndTheFirstWritesTelemetryAtOnce) {
  const auto predict = [&](uint64_t timestamp, uint32_t activity) {
    // The result is copied into a byte vector because the harness posts raw bytes, which the app
    // then reads back as the same struct.
    tarvix::extensions::ActivityRecognitionResult result{timestamp, activity};
    std::vector<uint8_t> bytes(sizeof(result));
    std::memcpy(bytes.data(), &result, sizeof(result));
    harness_.PostEvent(instance_, fitness::kEventActivityResult, bytes);
  };
  predict(100, 8);
  EXPECT_EQ(telemetry_.workout_logs, 1u);
  ASSERT_EQ(tracker_.log.Count(WorkoutTrackerDouble::kHandleRecognizedActivityLowLatency), 1u);
  EXPECT_EQ(tracker_.log[1].args[1], 9);  // published 8 is the algorithm's 9
  // Telemetry is due one hour after the last write. At 59 minutes the count must stay at 1, and
  // one more minute reaches the full hour, so the third prediction writes again.
  harness_.AdvanceBy(std::chrono::minutes(59));
  predict(200, 1);
  EXPECT_EQ(telemetry_.workout_logs, 1u);
  harness_.AdvanceBy(std::chrono::minutes(1));
  predict(300, 1);
  EXPECT_EQ(telemetry_.workout_logs, 2u);
}

TEST_F(ExerciseTrackingTest, TestModeAllowsEveryAutoStartWorkout) {
  // The test mode events carry no payload, so the app must act on the event type alone.
  harness_.PostEvent(instance_, fitness::kEventTestModeEnable, {});
  EXPECT_EQ(tracker_.log.Count(WorkoutTrackerDouble::kAllowStartDetection), 6u);
  EXPECT_EQ(tracker_.log[1].args[2], 600'000);  // walking
  harness_.PostEvent(instance_, fitness::kEventTestModeDisable, {});
  // Leaving test mode must withdraw the same number of workouts that entering it allowed.
  EXPECT_EQ(tracker_.log.Count(WorkoutTrackerDouble::kPreventStartDetection), 6u);
}

}  // namespace
