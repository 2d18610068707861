// The activity recognition development link on the nanoapp harness:
// requests as a development client encodes them, responses as protoc reads
// them.

#include <cstring>

#include "ar_development_communication.pb.h"
#include "chre.h"
#include "development_comms/activity_recognition_dev_comms_app.h"
#include "fitness_common/app_ids.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "workout_algos/interfaces/activity_types.h"
#include "workout_algos/interfaces/workout_tracker.h"

namespace {

using chre::ActivityRecognitionDevCommsApp;
using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;

// Describes a request by what should be present in it. For the int fields -1 leaves the field out
// of the message, which is not the same as sending 0: an absent low_latency keeps the nanoapp's
// default, while 0 turns predictions off. A default spec is a plain REGISTER that wants an
// acknowledgement.
struct RequestSpec {
  bool has_type = true;
  ar_development_communication_RequestType type = ar_development_communication_RequestType_REGISTER;
  int client_type = -1;
  int low_latency = -1;
  bool ack = true;
};

std::vector<uint8_t> Encode(const RequestSpec& spec) {
  ar_development_communication_Request request = ar_development_communication_Request_init_zero;
  request.has_request_type = spec.has_type;
  request.request_type = spec.type;
  if (spec.client_type >= 0) {
    request.has_client_type = true;
    request.client_type = static_cast<ar_development_communication_ClientType>(spec.client_type);
  }
  if (spec.low_latency >= 0) {
    // The registration carries low_latency only, so the workout setting always falls back to its
    // default in these tests.
    request.has_client_registration = true;
    request.client_registration.has_low_latency = true;
    request.client_registration.low_latency = spec.low_latency != 0;
  }
  request.has_acknowledgement_wanted = spec.ack;
  request.acknowledgement_wanted = spec.ack;
  std::vector<uint8_t> bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, ar_development_communication_Request_fields, &request));
  // The 64 bytes are only room to encode into; trimming keeps trailing zeros out of the message.
  bytes.resize(stream.bytes_written);
  return bytes;
}

// Runs the nanoapp between two recording nanoapps that carry the app ids of its real sources. They
// are started first, so that messages addressed by app id find a receiver and can be counted
// afterwards.
class DevCommsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ar_id_ = harness_.Start(activity_recognition_);
    et_id_ = harness_.Start(exercise_tracking_);
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  void Request(uint16_t endpoint, const RequestSpec& spec) {
    harness_.SendFromHost(fitness::kActivityDevCommsAppId, 1, endpoint, Encode(spec));
  }
  // Returns the decoded messages for one endpoint in sending order. On the way it checks that each
  // has the response message type and fits the nanoapp's 51-byte buffer.
  std::vector<std::string> ResponsesTo(uint16_t endpoint) {
    std::vector<std::string> out;
    for (const auto& message : harness_.host_messages()) {
      if (message.host_endpoint != endpoint) continue;
      EXPECT_EQ(message.message_type, 2u);
      EXPECT_LE(message.bytes.size(), 51u);
      out.push_back(fitness::testing::ProtocDecode(message.bytes, PROTO_DIR,
                                                   "ar_development_communication.proto",
                                                   "ar_development_communication.Response"));
    }
    return out;
  }
  // The comparison adds 1 for a match and 0 otherwise.
  size_t EventsOfType(const RecordingNanoapp& app, uint16_t type) const {
    size_t n = 0;
    for (const auto& event : app.events) n += event.event_type == type;
    return n;
  }
  // The accessor yields null until the nanoapp has started; SetUp guarantees that it has.
  const chre::activity_recognition_dev_comms::ActivityRecognitionDevCommsAppManager& manager() {
    return *ActivityRecognitionDevCommsApp::manager();
  }

  Harness harness_;
  RecordingNanoapp activity_recognition_{"ar", fitness::kActivityRecognitionAppId};
  RecordingNanoapp exercise_tracking_{"et", fitness::kExerciseTrackingAppId, sizeof(uint32_t)};
  fitness::testing::Testable<ActivityRecognitionDevCommsApp> app_;
  uint16_t instance_ = 0;
  uint16_t ar_id_ = 0;
  uint16_t et_id_ = 0;
};

// Two clients fill the table, so 0x12 finds no slot, yet its acknowledgement looks like that of a
// successful registration.
TEST_F(DevCommsTest, AThirdClientIsRefusedAndStillAcknowledged) {
  pw::log_host::ScopedCapture logs;
  Request(0x10, {});
  Request(0x11, {});
  Request(0x12, {});
  EXPECT_EQ(manager().clients().size(), 2u);
  EXPECT_TRUE(logs.Contains("no available entries for endpoint 0x12"));
  const auto acks = ResponsesTo(0x12);
  ASSERT_EQ(acks.size(), 1u);
  // The raw form shows the numbers on the wire: response type 3, then the acknowledgement with
  // request type 2 and status 1.
  EXPECT_EQ(fitness::testing::ProtocDecodeRaw(harness_.host_messages().back().bytes),
            "1: 3\n4 {\n  1: 2\n  2: 1\n}\n");
  EXPECT_EQ(acks[0],
            "response_type: ACKNOWLEDGEMENT\nacknowledgement {\n  request_type: REGISTER\n  "
            "status: 1\n}\n");
  // The first registration subscribed to both sources, once.
  EXPECT_EQ(manager().subscribes(), 1u);
  EXPECT_EQ(EventsOfType(activity_recognition_, fitness::kEventLowLatencyRegister), 1u);
  EXPECT_EQ(EventsOfType(exercise_tracking_, fitness::kEventTestModeEnable), 1u);
  ASSERT_EQ(EventsOfType(exercise_tracking_, fitness::kEventSubscribe), 1u);
}

// The second request must overwrite the first. Had the old record stayed, the table would hold two
// entries for 0x10, with low_latency still false in the first.
TEST_F(DevCommsTest, ARegistrationAgainReplacesTheRecord) {
  Request(0x10, {.low_latency = 0});
  Request(0x10, {.low_latency = 1});
  ASSERT_EQ(manager().clients().size(), 1u);
  EXPECT_TRUE(manager().clients()[0].low_latency);
}

// The table is empty both before and after the request, and that alone triggers the upstream
// messages.
TEST_F(DevCommsTest, UnregisteringWithNoClientUnsubscribesAgain) {
  Request(0x10, {.type = ar_development_communication_RequestType_UNREGISTER});
  EXPECT_EQ(manager().unsubscribes(), 1u);
  EXPECT_EQ(EventsOfType(activity_recognition_, fitness::kEventLowLatencyUnregister), 1u);
  EXPECT_EQ(EventsOfType(exercise_tracking_, fitness::kEventTestModeDisable), 1u);
}

// The acknowledgement flag is set here, but HandleRequest returns on the absent type before it
// looks at that flag.
TEST_F(DevCommsTest, ARequestWithoutATypeGetsNoAcknowledgement) {
  Request(0x10, {.has_type = false, .ack = true});
  EXPECT_TRUE(harness_.host_messages().empty());
  EXPECT_TRUE(manager().clients().empty());
}

TEST_F(DevCommsTest, PredictionsAndWorkoutEventsReachTheirClients) {
  // No acknowledgements are requested here, so the message counts below cover forwarded events
  // only.
  Request(0x10, {.ack = false});                    // low latency and workout
  Request(0x11, {.client_type = 1, .ack = false});  // the watch's client: workout only
  // Copies the struct into a byte vector and posts it to the nanoapp under test, as an event from
  // a source would arrive.
  const auto post = [&](uint16_t type, const void* data, size_t size) {
    std::vector<uint8_t> bytes(size);
    std::memcpy(bytes.data(), data, size);
    harness_.PostEvent(instance_, type, bytes);
  };
  // Activity 3 lies within the known range and is sent as enum value 4, whose name is ACTIVITY_3.
  // Activity 11 below lies outside it and must arrive as ACTIVITY_UNKNOWN.
  const tarvix::extensions::ActivityRecognitionResult result{123, 3};
  post(fitness::kEventActivityResult, &result, sizeof(result));
  const tarvix::extensions::ActivityRecognitionResult unknown{124, 11};
  post(fitness::kEventActivityResult, &unknown, sizeof(unknown));
  tarvix::research::sensor_algorithms::WorkoutEventData event{};
  // Event 1 is sent as 2, which prints as CONFIRMED.
  event.event = 1;
  event.workout_type = tarvix::research::sensor_algorithms::kRunning;
  event.host_timestamp_ns = 999;
  post(fitness::kEventWorkout, &event, sizeof(event));

  const auto first = ResponsesTo(0x10);
  // Two predictions and one workout event, in the order they were posted.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0],
            "response_type: ACTIVITY_PREDICTION\nactivity_prediction {\n  timestamp_ns: 123\n  "
            "activity: ACTIVITY_3\n  low_latency: LOW_LATENCY\n}\n");
  EXPECT_NE(first[1].find("activity: ACTIVITY_UNKNOWN"), std::string::npos);
  EXPECT_EQ(first[2],
            "response_type: WORKOUT_EVENT\nworkout_event {\n  host_timestamp_ns: 999\n  event: "
            "CONFIRMED\n  workout_type: RUNNING\n}\n");
  const auto second = ResponsesTo(0x11);
  // Type 1 turns predictions off by default, so only the workout event gets through.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].find("WORKOUT_EVENT"), std::string::npos);
}

}  // namespace

namespace {

// The number 73 has to come back unchanged in the acknowledgement, which works because
// HandleRequest copies the field's bytes instead of translating the value. The default case only
// logs, so no client is added.
TEST_F(DevCommsTest, AnUnknownRequestTypeIsRefusedAndAcknowledgedAsReceived) {
  pw::log_host::ScopedCapture logs;
  // request_type 73 (no such type), acknowledgement wanted.
  harness_.SendFromHost(fitness::kActivityDevCommsAppId, 1, 0x10,
                        std::vector<uint8_t>{0x08, 0x49, 0x28, 0x01});
  EXPECT_TRUE(logs.Contains("invalid request type received"));
  EXPECT_TRUE(manager().clients().empty());
  ASSERT_EQ(harness_.host_messages().size(), 1u);
  EXPECT_EQ(fitness::testing::ProtocDecodeRaw(harness_.host_messages()[0].bytes),
            "1: 3\n4 {\n  1: 73\n  2: 1\n}\n");
}

}  // namespace
