// The fall detection nanoapp on the nanoapp harness over a recording
// detector: host requests as the host encodes them, inference results and
// detector events, responses as protoc reads them.

#include <cstring>
#include <string>
#include <vector>

#include "fall_detection.pb.h"
#include "falldetection/fall_detection_app.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "morvel/sensors/falldetection/fall_detection.h"
#include "morvel/sensors/falldetection/fall_traces.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"

namespace {

using chre::FallDetectionApp;
using chre::falldetection::FallDetectionAppManager;

// Keeps the calls whose order or presence the tests check as strings, and counts samples and
// results. It also stores the registered listener, through which a test can play the detector and
// raise events itself.
struct RecordingDetector : morvel::sensors::FallDetector {
  uint16_t GetVersion() const override { return 0x0102; }
  void RegisterListener(morvel::sensors::FallDetectorListener* l) override { listener = l; }
  void Start() override { calls.push_back("Start"); }
  void Stop() override { calls.push_back("Stop"); }
  void AddAccelerometerSample(int64_t, float, float, float) override { ++accel; }
  void AddBarometerSample(int64_t, float, float) override {}
  void AddLLOBSample(int64_t, bool) override {}
  void OnInferenceResult(int64_t tag, const uint8_t*, uint32_t) override {
    ++results;
    last_tag = tag;
  }
  void SetFallScoreThreshold(float v) override {
    // std::to_string prints six decimals, so 0.5 is recorded as "FallScore 0.500000".
    calls.push_back("FallScore " + std::to_string(v));
  }
  void SetStillnessThresholdMps2(float) override {}
  void SetStabilizationTimeMilliseconds(uint32_t) override {}
  void SetStillnessTimeMilliseconds(uint32_t) override {}
  void SetDecisionThreshold(float) override {}
  void SetStrictStillnessTimeMilliseconds(uint32_t) override {}
  void SetStrictStillnessThresholdMps2(float) override {}
  void LogThresholdsViaTelemetry() override { calls.push_back("Telemetry"); }
  void SetBarometerSampleRateHz(float) override {}
  void EnableEarlyMotionCheck(bool e) override { calls.push_back(e ? "Early on" : "Early off"); }
  void SetUIFeedback(uint32_t) override {}
  morvel::sensors::FallDetectorListener* listener = nullptr;
  std::vector<std::string> calls;
  int accel = 0;
  int results = 0;
  int64_t last_tag = 0;
};

// detector_ and inference_ are declared before app_ because the app is constructed from them and
// must be destroyed first.
class FallDetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  void Send(const fall_detection_Request& request) {
    std::vector<uint8_t> bytes(64);
    pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
    // A failed ASSERT leaves this helper only, not the calling test, so the test would carry on
    // without its message being sent.
    ASSERT_TRUE(pb_encode(&stream, fall_detection_Request_fields, &request));
    bytes.resize(stream.bytes_written);
    // Endpoint 0x0071 becomes the address for later events, because the manager remembers the
    // sender of each host message.
    harness_.SendFromHost(chre::falldetection::kFallDetectionAppId, 0, 0x0071, bytes);
  }
  // Listener callbacks send host messages and request inferences, which need a current nanoapp, so
  // tests raise them through this.
  void Run(std::function<void()> fn) { harness_.RunIn(instance_, std::move(fn)); }

  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  RecordingDetector detector_;
  chre::falldetection::ExtensionFallInference inference_;
  fitness::testing::Testable<FallDetectionApp> app_{detector_, inference_};
  uint16_t instance_ = 0;
};

TEST_F(FallDetectionTest, EventsBeforeAnyHostMessageAreNotSent) {
  // No host has written yet, so there is no endpoint to send to. The event is dropped, not queued:
  // after the START below, the message count is 1 and not 2.
  Run([&] { detector_.listener->OnFallDetectedEvent(1, 0.9f); });
  EXPECT_TRUE(harness_.host_messages().empty());
  fall_detection_Request request = fall_detection_Request_init_default;
  request.has_control = true;
  // The pair is the has_type flag followed by the type.
  request.control = {true, fall_detection_Request_Control_Type_START};
  Send(request);
  EXPECT_TRUE(FallDetectionApp::manager()->sensors_enabled());
  EXPECT_EQ(detector_.calls.back(), "Start");
  Run([&] { detector_.listener->OnFallDetectedEvent(1, 0.5f); });
  ASSERT_EQ(harness_.host_messages().size(), 1u);
  const auto& bytes = harness_.host_messages()[0].bytes;
  // Nine bytes is the size of the response buffer, which an event with a score fills.
  EXPECT_LE(bytes.size(), 9u);
  const std::string raw = fitness::testing::ProtocDecodeRaw(bytes);
  EXPECT_NE(raw.find("1: 1"), std::string::npos) << raw;
}

TEST_F(FallDetectionTest, AnInferenceResultOfTheWrongSizeIsLoggedAndDropped) {
  // Opened before the event is posted so that the handler's log line falls inside the capture.
  pw::log_host::ScopedCapture logs;
  const uint8_t four[4] = {};
  // Repeats the field order and types of the struct the manager casts to; a change there has to be
  // made here too. The size of 4 is wrong on purpose, while success is true and the output is not
  // null, so the size check alone rejects it.
  struct {
    const void* cookie;
    bool success;
    uint32_t size;
    const void* output;
  } result{nullptr, true, 4, four};
  std::vector<uint8_t> bytes(sizeof(result));
  // Copies the pointer and not the four bytes behind it, so the array must live until the event
  // has been handled.
  std::memcpy(bytes.data(), &result, sizeof(result));
  harness_.PostEvent(instance_, 0x7000, bytes);
  EXPECT_TRUE(logs.Contains("Received inference results with 4 bytes. Expected 8 bytes."));
  EXPECT_EQ(detector_.results, 0);
}

// The detector's model runs go through the runtime's inference extension:
// model 2 on the 1,800 input bytes, the result back to the detector with its
// request tag; a refused request is reported to the detector as refused.
TEST_F(FallDetectionTest, ModelRequestsGoThroughTheInferenceExtension) {
  nanoapp_test::MlServiceDouble& ml = harness_.ml_service();
  // One scripted answer of 8 bytes, the exact output size the manager accepts, is enough for one
  // request. The second request below finds none left and is refused.
  ml.Script(CHREX_TFLM_MODEL_FALL_DETECTION, {std::vector<uint8_t>(8, 0x11), true});
  // 450 floats of 4 bytes make the 1,800 bytes checked below.
  const std::vector<float> input(450, 0.25f);
  bool accepted = false;
  Run([&] { accepted = detector_.listener->OnSubmitInferenceRequest(5, 42, input.data()); });
  EXPECT_TRUE(accepted);
  ASSERT_EQ(ml.requests.size(), 1u);
  EXPECT_EQ(ml.requests[0].model_id, CHREX_TFLM_MODEL_FALL_DETECTION);
  EXPECT_EQ(ml.requests[0].input.size(), 1800u);
  EXPECT_EQ(detector_.results, 1);
  // Tag 42 went out as a cookie and came back unchanged, so the conversion works in both
  // directions.
  EXPECT_EQ(detector_.last_tag, 42);

  pw::log_host::ScopedCapture logs;
  Run([&] { accepted = detector_.listener->OnSubmitInferenceRequest(6, 43, input.data()); });
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(logs.Contains("Failed to request inference via CHRE API."));
  // A refused request yields no result event, so the count stays at 1 and the detector learns of
  // the refusal from the return value alone.
  EXPECT_EQ(detector_.results, 1);
}

TEST_F(FallDetectionTest, ConfigurationCallsTheSettersAndTheEarlyMotionCheck) {
  fall_detection_Request request = fall_detection_Request_init_default;
  request.has_configure = true;
  request.configure.has_fall_score_threshold = true;
  request.configure.fall_score_threshold = 0.5f;
  request.configure.has_early_motion_check = true;
  request.configure.early_motion_check = false;
  Send(request);
  // "Early off" appears because DoStart enabled the feature; with it disabled the check would not
  // be passed on. Telemetry comes last, after the setters. Starting the app leaves no entry, so
  // the whole list can be compared.
  EXPECT_EQ(detector_.calls,
            (std::vector<std::string>{"FallScore 0.500000", "Early off", "Telemetry"}));
}

// The image's detector under the nanoapp: a generated fall's samples as
// sensor events, the model's three-plus-two runs through the inference
// extension; the host hears the early fall and the fall. Failed model runs
// leave the candidate unconfirmed: the host hears nothing.
class RealDetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    fall_detection_Request request = fall_detection_Request_init_default;
    request.has_control = true;
    request.control = {true, fall_detection_Request_Control_Type_START};
    std::vector<uint8_t> bytes(64);
    pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
    ASSERT_TRUE(pb_encode(&stream, fall_detection_Request_fields, &request));
    bytes.resize(stream.bytes_written);
    harness_.SendFromHost(chre::falldetection::kFallDetectionAppId, 0, 0x0071, bytes);
    // Clears anything sent during set-up so that the tests count only what the trace produces.
    harness_.ClearHostMessages();
  }
  // Turns a trace sample into the sensor event the manager expects. The event number is 0x0100
  // plus the sensor type given to the batch: type 1 gives 0x0101, 10 gives 0x010A and 196 gives
  // 0x01C4.
  void Post(const morvel::sensors::testing::Sample& s) {
    using Kind = morvel::sensors::testing::Sample::Kind;
    const auto t = static_cast<uint64_t>(s.t_ns);
    switch (s.kind) {
      case Kind::kAccel:
        harness_.PostEvent(instance_, 0x0101,
                           nanoapp_test::ThreeAxisBatch(t, 1, 3, {{0, s.v[0], s.v[1], s.v[2]}}));
        break;
      case Kind::kBaro:
        harness_.PostEvent(instance_, 0x010A, nanoapp_test::FloatBatch(t, 10, 3, {{0, s.v[0]}}));
        break;
      case Kind::kLlob:
        harness_.PostEvent(instance_, 0x01C4, nanoapp_test::FloatBatch(t, 196, 3, {{0, s.v[0]}}));
        break;
    }
  }
  void ScriptModel(float probability, bool success) {
    // The two outputs add up to 1, with the given probability second: 0.9f gives about {0.1, 0.9}.
    // Two floats are 8 bytes, so they pass the manager's size check.
    const float output[2] = {1.0f - probability, probability};
    std::vector<uint8_t> bytes(sizeof(output));
    std::memcpy(bytes.data(), output, sizeof(output));
    // One answer for each of the five runs a confirmed fall takes; with fewer, the later requests
    // would be refused.
    for (int i = 0; i < 5; ++i) {
      harness_.ml_service().Script(CHREX_TFLM_MODEL_FALL_DETECTION, {bytes, success});
    }
  }
  std::vector<std::string> HostEvents() const {
    std::vector<std::string> events;
    for (const auto& m : harness_.host_messages()) {
      events.push_back(fitness::testing::ProtocDecodeRaw(m.bytes));
    }
    return events;
  }

  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  morvel::sensors::MLFallDetector detector_;
  chre::falldetection::ExtensionFallInference inference_;
  fitness::testing::Testable<FallDetectionApp> app_{detector_, inference_};
  uint16_t instance_ = 0;
};

TEST_F(RealDetectorTest, AFallReachesTheHostAfterTheModelConfirmsIt) {
  ScriptModel(0.9f, true);
  const auto trace = morvel::sensors::testing::Fall(40.0f, 0.3f);
  for (const auto& s : trace.samples()) Post(s);
  // All five scripted answers were used, so both groups of model runs took place.
  EXPECT_EQ(harness_.ml_service().requests.size(), 5u);
  const auto events = HostEvents();
  ASSERT_EQ(events.size(), 2u);
  // The order matters: the early event must reach the host before the confirmed one.
  EXPECT_NE(events[0].find("1: 5"), std::string::npos) << events[0];  // early fall
  EXPECT_NE(events[1].find("1: 1"), std::string::npos) << events[1];  // fall
}

TEST_F(RealDetectorTest, FailedModelRunsLeaveTheCandidateUnconfirmed) {
  pw::log_host::ScopedCapture logs;
  // The same probability as in the confirmed case, so the failure flag is the only difference
  // between the two tests.
  ScriptModel(0.9f, false);
  const auto trace = morvel::sensors::testing::Fall(40.0f, 0.3f);
  for (const auto& s : trace.samples()) Post(s);
  EXPECT_TRUE(HostEvents().empty());
  // A lower bound, so the test does not depend on how many runs the detector still asks for after
  // a failure.
  EXPECT_GE(detector_.detection().failed_inferences(), 1u);
  EXPECT_TRUE(logs.Contains("fall not confirmed"));
}

}  // namespace
