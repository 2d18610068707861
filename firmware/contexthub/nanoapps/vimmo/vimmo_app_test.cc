// The loss-of-pulse nanoapp on the nanoapp harness: generated 25-Hz PPG and
// accelerometer with a known truth (a pulse that stops on a still wrist)
// and its look-alikes, the decision's model vote (results scripted, as
// events), the model-run cap, and the host, health-service and utility
// messages. The PPG client is a double.

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "hsvq_hal_oem_udpa.pb.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "vimmo_app/vimmo_app.h"
#include "vimmo_testing.h"

namespace chre::vimmo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::FakePpg;
using testing::Reading;
using vek::device::palvine::system::kVimmoPpgPhaseConfig;

// Two different host endpoints: tests enable from the first and use the second to show that
// another client cannot disable.
constexpr uint16_t kClient = 0x0042, kOtherClient = 0x0043;
// Sensor data events are numbered 0x0100 plus the sensor type, so the accelerometer (type 1) is
// 0x0101 and kSensorPpg (201, 0xC9) is 0x01C9. They have to stay in step with kSensorPpg.
constexpr uint16_t kAccelEvent = 0x0101, kPpgEvent = 0x01C9, kGatingOn = 0x7010,
                   kGatingOff = 0x7011, kSamplingEvent = 0x0200;
constexpr uint8_t kSensorPpg = 201;
// 40 ms per sample, which is the 25 Hz that Second and FillFrames assume when they count 25
// samples as one second.
constexpr uint64_t kSampleNs = 40'000'000;

// Records each model request; results are posted by the test (or, with
// `forward`, the harness's ML service answers through the extension).
struct ScriptedInference : tarvix::inference::AsynchronousInference {
  ScriptedInference() : AsynchronousInference(MicroInference::kModel) {}
  // The request is recorded before the outcome is chosen, so refused and forwarded requests show
  // up in the lists too. Tests count requests through cookies.size() and answer them through the
  // newest cookie.
  bool RequestInference(std::span<const uint8_t> input, const void* cookie) override {
    inputs.push_back(input.size());
    cookies.push_back(cookie);
    if (forward) return AsynchronousInference::RequestInference(input, cookie);
    return accept;
  }
  std::vector<size_t> inputs;
  std::vector<const void*> cookies;
  // False makes each request fail at once, as if the service had refused it; it has no effect
  // while forward is set.
  bool accept = true;
  bool forward = false;
};

// Ignores its argument and reports success, so the gating dependency never holds a test back.
bool RecordGating(bool) { return true; }

// The flag is passed on as the last member of Dependencies, which lets the same fixture drive the
// app with and without debug commands.
template <bool kDebugCommands>
class VimmoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.AdvanceBy(milliseconds(1'000));
    instance_ = harness_.Start(app_);
    // A fatal failure here makes gtest skip the test body, so no test goes on to use a manager
    // that was not started.
    ASSERT_NE(instance_, 0);
  }
  VimmoAppManager& manager() { return *VimmoApp::manager(); }
  void Post(uint16_t type, const std::vector<uint8_t>& bytes) {
    harness_.PostEvent(instance_, type, bytes);
  }
  void FromHost(uint16_t endpoint, uint32_t type, const std::vector<uint8_t>& bytes = {}) {
    harness_.SendFromHost(kVimmoAppId, type, endpoint, bytes);
  }
  template <typename T>
  std::vector<uint8_t> Encode(const pb_msgdesc_t* fields, const T& message) {
    // 512 bytes is the upper bound for an encoded request. A larger message makes pb_encode fail
    // and the expectation report it; otherwise the buffer is cut down to the bytes written, so no
    // trailing zeros reach the decoder.
    std::vector<uint8_t> bytes(512);
    pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
    EXPECT_TRUE(pb_encode(&stream, fields, &message));
    bytes.resize(stream.bytes_written);
    return bytes;
  }
  // The id and its presence flag are separate, so a test can send an id that is present but zero
  // as well as one that is absent. In these tests delivery types 1 and 2 enable and 4 stops.
  void Hal(uint64_t id, bool has_id, uint32_t delivery) {
    hsvq_hal_oem_udpa_Request r = hsvq_hal_oem_udpa_Request_init_zero;
    r.has_request_id = has_id;
    r.request_id = id;
    r.which_request = hsvq_hal_oem_udpa_Request_request_data_tag;
    r.request.request_data.has_delivery_type = true;
    r.request.request_data.delivery_type = static_cast<hsvq_hal_DataDeliveryType>(delivery);
    FromHost(kHalEndpoint, 1, Encode(hsvq_hal_oem_udpa_Request_fields, r));
  }
  void Utility(uint32_t which, uint32_t value) {
    nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
    r.which_request = nanoapp_cli_util_Request_udpa_nanoapp_request_tag;
    r.request.udpa_nanoapp_request.which_command = static_cast<pb_size_t>(which);
    // Also numbers the enumerations do not name, as a sender may write them.
    auto& command = r.request.udpa_nanoapp_request.command;
    if (which == nanoapp_cli_util_UdpaNanoappRequest_generate_event_tag) {
      // The raw number is copied into the enum field rather than cast, and the size check keeps
      // the copy from writing past the field or leaving part of it unset.
      static_assert(sizeof(command.generate_event) == sizeof(uint32_t));
      std::memcpy(&command.generate_event, &value, sizeof(value));
    } else {
      static_assert(sizeof(command.switch_mode_event) == sizeof(uint32_t));
      std::memcpy(&command.switch_mode_event, &value, sizeof(value));
    }
    FromHost(kUtilityEndpoint, 1, Encode(nanoapp_cli_util_Request_fields, r));
  }
  // Returns copies in sending order, so a result stays valid while later steps make the app send
  // more messages. Type and endpoint must both match, which is how tests prove that the wrong
  // client got nothing.
  std::vector<nanoapp_test::SentHostMessage> Sent(uint32_t type, uint16_t endpoint) const {
    std::vector<nanoapp_test::SentHostMessage> out;
    for (const auto& m : harness_.host_messages()) {
      if (m.message_type == type && m.host_endpoint == endpoint) out.push_back(m);
    }
    return out;
  }
  size_t AccelConfigures() { return sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).size(); }
  // The sensor lookup is a CHRE call and has to run in the nanoapp's context, hence RunIn.
  uint32_t Handle(uint8_t type) {
    uint32_t handle = 0;
    harness_.RunIn(instance_, [&] { chreSensorFindDefault(type, &handle); });
    return handle;
  }

  // One second of both sensors: 25 PPG readings from `ppg(sample)` and 25
  // accelerometer readings from `accel(sample)` (m/s²).
  void Second(const std::function<PpgReading(uint32_t)>& ppg,
              const std::function<nanoapp_test::ThreeAxisReading(uint32_t)>& accel) {
    const uint64_t base = harness_.NowNs();
    std::vector<PpgReading> readings;
    std::vector<nanoapp_test::ThreeAxisReading> motion;
    for (uint32_t i = 0; i < 25; ++i) {
      // Samples are numbered across calls, not within the second, so the waveform runs on without
      // a jump at the batch border.
      readings.push_back(ppg(sample_ + i));
      nanoapp_test::ThreeAxisReading a = accel(sample_ + i);
      // The first delta is 0 and the others 40 ms, so a batch covers base to base + 960 ms. The
      // next batch starts at base + 1,000 ms, again 40 ms after the last sample.
      a.delta_ns = i == 0 ? 0 : static_cast<uint32_t>(kSampleNs);
      motion.push_back(a);
    }
    // Motion goes in before PPG, the same order as in FillFrames, because features are generated
    // when PPG is added and need the matching motion by then.
    Post(kAccelEvent,
         nanoapp_test::ThreeAxisBatch(base, Handle(CHRE_SENSOR_TYPE_ACCELEROMETER), 3, motion));
    Post(kPpgEvent, testing::PpgBatch(base, readings));
    sample_ += 25;
    // The clock moves only after both batches are posted. This also lets timers that fall due
    // within the second fire, such as the countdown after a detection.
    harness_.AdvanceBy(seconds(1));
  }
  // Gravity on z with noise scaled by 0.01 on x and y. The noise index is shifted by one for y so
  // that the two axes do not move in step.
  static nanoapp_test::ThreeAxisReading Still(uint32_t n) {
    return {0, 0.01f * testing::Noise(n), 0.01f * testing::Noise(n + 1), 9.81f};
  }
  // Swings of 4 and 3 m/s² at 0.7 and 0.3 rad per sample, about 2.8 Hz and 1.2 Hz at 25 samples a
  // second.
  static nanoapp_test::ThreeAxisReading Moving(uint32_t n) {
    return {0, 4.0f * std::sin(n * 0.7f), 3.0f * std::cos(n * 0.3f), 9.81f};
  }
  // Gating is switched on first so that the request can start the sensors straight away. Tests
  // that only need a registered client send the request alone.
  void Enable(uint16_t endpoint = kClient) {
    Post(kGatingOn, {});
    FromHost(endpoint, kEnableRequest);
  }
  // Gives the pending run's result (the newest request's cookie).
  void Answer(float output, bool success = true) {
    ASSERT_FALSE(inference_.cookies.empty());
    chrexTflmInferenceResult result{};
    result.cookie = inference_.cookies.back();
    result.success = success;
    result.outputSize = sizeof(float);
    // The posted bytes hold a pointer to this parameter, not the value, so the event has to be
    // handled before Answer returns.
    result.output = &output;
    std::vector<uint8_t> bytes(sizeof(result));
    std::memcpy(bytes.data(), &result, sizeof(result));
    Post(CHREX_EVENT_TFLM_INFERENCE_RESULT, bytes);
  }
  // 70 s of feature frames without sensor events.
  void FillFrames() {
    harness_.RunIn(instance_, [&] {
      // 1,750 samples stamped from 1 s to 70.96 s. The sine advances 0.3 rad per sample, about 1.2
      // Hz or 72 beats a minute. Values go straight into the feature store, so neither the PPG
      // handler nor the gating stage sees them.
      for (uint32_t n = 0; n < 70 * 25; ++n) {
        const uint64_t t = 1'000'000'000ull + n * kSampleNs;
        manager().features().AddAccelDatapoint({0.0f, 0.0f, 1.0f});
        manager().features().AddPpgAndGenerateFeatures(t, 100.0f * std::sin(n * 0.3f), 10.0f,
                                                       500.0f);
      }
    });
    // The model input needs at least kFrames frames; with fewer, a decision would end without a
    // request and the vote tests would have nothing to answer.
    ASSERT_GE(manager().features().frame_count(), kFrames);
  }
  // Enters the decision stage directly with a chosen gating result. Whether the model runs depends
  // on the result of the previous call, so tests make one priming call with true first.
  void Decide(bool potential) {
    harness_.RunIn(instance_, [&] { manager().FinalDecision(potential); });
  }
  std::string Decode(const std::vector<uint8_t>& bytes, const std::string& type) {
    return fitness::testing::ProtocDecode(bytes, VEK_VIMMO_PROTO_DIR, "vimmo.proto", type);
  }

  pw::log_host::ScopedCapture logs_;
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_, {CHRE_SENSOR_TYPE_ACCELEROMETER, kSensorPpg}};
  // Declared before app_, as is inference_, because the app's dependencies are built from both:
  // they must exist before it and are destroyed after it.
  FakePpg ppg_{kVimmoPpgPhaseConfig};
  ScriptedInference inference_;
  fitness::testing::Testable<VimmoApp> app_{
      kVimmoPpgPhaseConfig,
      VimmoAppManager::Dependencies{ppg_, inference_, &RecordGating, kDebugCommands}};
  uint16_t instance_ = 0;
  // Number of the next sample; Second advances it by 25, and the scenarios use it to place the
  // moment the pulse stops.
  uint32_t sample_ = 0;
};
using VimmoAppTest = VimmoFixture<true>;
using VimmoReleaseBuildTest = VimmoFixture<false>;

// --- Against truth -----------------------------------------------------------

enum class Scenario { kStops, kWeakPulse, kRemoved, kMotion };

// Holds both plain and parameterised tests so that they share Drive. GetParam may only be called
// from the TEST_P ones, as a TEST_F has no parameter set.
class VimmoTruthTest : public VimmoAppTest, public ::testing::WithParamInterface<Scenario> {
 protected:
  void Drive(Scenario scenario, int total_seconds) {
    inference_.forward = true;
    const float yes = 1.0f;
    std::vector<uint8_t> output(sizeof(yes));
    std::memcpy(output.data(), &yes, sizeof(yes));
    // The model is scripted to answer 1.0 throughout, a vote for loss of pulse. A look-alike that
    // is not detected has therefore been turned down by another stage, not by the model.
    for (int i = 0; i < 400; ++i)
      harness_.ml_service().Script(MicroInference::kModel, {output, true});
    Enable();
    // Sample 4,500, the start of second 180; the same moment is written as s == 180 and s >= 180
    // below.
    constexpr uint32_t kStop = 180 * 25;
    for (int s = 0; s < total_seconds; ++s) {
      // The signal also drops to zero here, as in kStops, so the gating event is the only thing
      // that tells a removed watch from a stopped pulse.
      if (scenario == Scenario::kRemoved && s == 180) Post(kGatingOff, {});
      const bool moving = scenario == Scenario::kMotion && s >= 180;
      Second(
          [&](uint32_t n) {
            float amplitude = 2000.0f;
            // From the stop on, only kWeakPulse keeps a signal, at 150 instead of 2,000. kMotion
            // loses its pulse just like kStops and differs by its accelerometer data alone.
            if (n >= kStop) amplitude = scenario == Scenario::kWeakPulse ? 150.0f : 0.0f;
            return Reading(n, amplitude);
          },
          moving ? &Moving : &Still);
      // Keeps the first second after which a detection message was seen; later ones do not
      // overwrite it, and it stays -1 if there is none.
      if (detection_second_ < 0 && !Sent(kDetectionEvent, kClient).empty()) detection_second_ = s;
    }
  }
  int detection_second_ = -1;
};

TEST_F(VimmoTruthTest, StoppedPulseOnAStillWristIsDetectedOnce) {
  // The length matters: a detection at second 219, the latest allowed below, still leaves the 70-s
  // countdown time to end before second 290.
  Drive(Scenario::kStops, 290);
  // The gate's 5-s windows, three decisions of votes and the 12-s phase 3.
  EXPECT_GT(detection_second_, 195);
  // With the lower bound, detection has to fall 16 to 39 s after the stop at second 180. The
  // initial -1 fails the lower bound, so a missing detection is caught too.
  EXPECT_LT(detection_second_, 220);
  const auto detections = Sent(kDetectionEvent, kClient);
  ASSERT_EQ(detections.size(), 1u);
  const std::string text = Decode(detections[0].bytes, "vimmo.LossOfPulseDetectionEvent");
  EXPECT_NE(text.find("algo_version: 202403140"), std::string::npos) << text;
  EXPECT_NE(text.find("probability: 1"), std::string::npos) << text;
  EXPECT_EQ(manager().counters().detections, 1);
  EXPECT_EQ(manager().counters().phase_3_runs, 1);
  EXPECT_TRUE(logs_.Contains("LOP confirmed by phase 3 checker."));
  EXPECT_EQ(Sent(kPreliminaryDetection, kClient).size(), 1u);

  // Raw PPG segments 0 and 1 right at the detection, 875 floats each, and
  // 2 and 3 once the 70-s post-detection countdown has run.
  const auto segments = Sent(kRawPpgSegment, kClient);
  ASSERT_EQ(segments.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    const std::string s = Decode(segments[i].bytes, "vimmo.RawPpgSegment");
    EXPECT_NE(s.find("segment_index: " + std::to_string(i)), std::string::npos) << s;
    // Compares two truth values, so the flag must be set on segments 2 and 3 and must also be
    // missing from 0 and 1.
    EXPECT_EQ(s.find("after_detection: true") != std::string::npos, i >= 2) << s;
    // 875 floats of 4 bytes are 3,500 bytes, and the other fields come on top. At 25 Hz a segment
    // is 35 s, so each pair covers 70 s.
    EXPECT_GT(segments[i].bytes.size(), 3500u);
  }
  // The motion values after the detection, once.
  const auto motion = Sent(kPostDetectionAccel, kClient);
  ASSERT_EQ(motion.size(), 1u);
  EXPECT_NE(Decode(motion[0].bytes, "vimmo.PostDetectionAccelWindowVariances")
                .find("motion_detected: false"),
            std::string::npos);
  // The algorithm events carry both post-checks' results.
  const auto algo = Sent(kAlgoEvent, kClient);
  ASSERT_FALSE(algo.empty());
  const std::string a = Decode(algo.back().bytes, "vimmo.VimmoAlgoEvent");
  EXPECT_NE(a.find("phase_2_result"), std::string::npos) << a;
  EXPECT_NE(a.find("phase_3_result"), std::string::npos) << a;
  EXPECT_FALSE(manager().phase_3_active());
}

TEST_P(VimmoTruthTest, LookAlikesAreNotDetected) {
  // 60 s past the change at second 180, while a real stop is found within 39 s, so silence here is
  // not just a run that ended too early.
  Drive(GetParam(), 240);
  EXPECT_TRUE(Sent(kDetectionEvent, kClient).empty());
  EXPECT_EQ(manager().counters().detections, 0);
  if (GetParam() == Scenario::kMotion) {
    // The gate passes, but a moving wrist is never a potential loss.
    EXPECT_TRUE(logs_.Contains("Ppg time domain filter passes"));
    EXPECT_EQ(manager().counters().gating_triggers, 0);
  }
}
INSTANTIATE_TEST_SUITE_P(LookAlikes, VimmoTruthTest,
                         ::testing::Values(Scenario::kWeakPulse, Scenario::kRemoved,
                                           Scenario::kMotion));

// --- Stages ------------------------------------------------------------------

TEST_F(VimmoAppTest, NoDecisionBeforeTheRawBufferIsFull) {
  Enable();
  // One second short of the 70 s that fill the buffer (two segments of 875 samples at 25 Hz).
  for (int s = 0; s < 69; ++s) Second([](uint32_t n) { return Reading(n, 2000.0f); }, &Still);
  EXPECT_TRUE(logs_.Contains("Skip final decision result in ppg cooldown period."));
  for (const VimmoLogEvent& e : manager().log_events()) {
    EXPECT_TRUE(e.gating_algo_trigger);
    EXPECT_FALSE(e.tflm_model_trigger);  // cooldown: only the first flag
  }
  // Takes the run to 73 s, past the full buffer, after which at least one event must carry the
  // model flag.
  for (int s = 0; s < 4; ++s) Second([](uint32_t n) { return Reading(n, 2000.0f); }, &Still);
  bool full_decision = false;
  for (const VimmoLogEvent& e : manager().log_events()) full_decision |= e.tflm_model_trigger;
  EXPECT_TRUE(full_decision);
}

TEST_F(VimmoAppTest, TooFewFramesRunNoModelButCountAgainstTheCap) {
  Decide(true);   // no earlier potential result: no run
  Decide(false);  // the earlier one counts
  // The decision uses up one run of the daily cap although no request reaches the model and
  // nothing is left pending.
  EXPECT_EQ(manager().counters().model_runs, 1);
  EXPECT_TRUE(inference_.cookies.empty());
  EXPECT_FALSE(manager().decision_pending());
}

// Three decisions' votes: 3 + 3 + 1 detect (then phase 2 runs), 3 + 2 + 1
// do not.
TEST_F(VimmoAppTest, SevenVotesOfNineDetect) {
  FillFrames();
  struct Case {
    std::vector<int> votes;
    bool detected;
  };
  Decide(true);  // primes the gating history: no run
  // The cases sit on both sides of the threshold: 3 + 2 + 1 = 6 votes, 3 + 3 + 1 = 7.
  for (const Case& c : {Case{{3, 2, 1}, false}, Case{{3, 3, 1}, true}}) {
    for (int i = 0; i < 3; ++i) {  // a history of no votes
      // Three decisions with zero votes push out what the previous case left; without them, its
      // votes could add to the next case's total.
      Decide(true);
      // One answer per run: each makes the manager request the next offset, so the following
      // Answer finds a new cookie.
      Answer(0.0f), Answer(0.0f), Answer(0.0f);
    }
    const int phase_2_before = manager().counters().phase_2_runs;
    for (int v : c.votes) {
      Decide(true);
      // With v = 2 the runs return 0.95, 0.95 and 0.5, so two count as votes; 0.5 must not.
      for (int run = 0; run < 3; ++run) Answer(run < v ? 0.95f : 0.5f);
      EXPECT_FALSE(manager().decision_pending());
    }
    EXPECT_EQ(manager().counters().phase_2_runs - phase_2_before, c.detected ? 1 : 0);
  }
  EXPECT_EQ(inference_.inputs.back(), kModelInputFloats * sizeof(float));
}

TEST_F(VimmoAppTest, ModelRunsAreCappedAt801PerDay) {
  // No frames are filled in, so each decision ends at once and the loop needs no answers. The
  // first of the 802 only primes the history, which leaves exactly 801 runs.
  for (int i = 0; i < 802; ++i) Decide(true);  // 801 runs after the first
  EXPECT_EQ(manager().counters().model_runs, 801);
  EXPECT_FALSE(logs_.Contains("Skip ML runs as the number of runs exceeds the cap within 24h."));
  Decide(true);
  EXPECT_EQ(manager().counters().model_runs, 801);
  EXPECT_EQ(logs_.Count("Skip ML runs as the number of runs exceeds the cap within 24h."), 1u);
  harness_.AdvanceBy(std::chrono::hours(24));
  Decide(true);  // a new window
  // The counter is a running total: the new window allows another run but does not set it back to
  // zero.
  EXPECT_EQ(manager().counters().model_runs, 802);
}

// --- Fault: asynchronous inference ---------------------------------------------

TEST_F(VimmoAppTest, PendingRunLeavesTheEventLoopFlowing) {
  nanoapp_test::RecordingNanoapp other("Other", 0x1234);
  const uint16_t other_instance = harness_.Start(other);
  FillFrames();
  Decide(true);  // no earlier potential result: no run
  Decide(true);
  ASSERT_TRUE(manager().decision_pending());
  // Taken while the first run is pending; the same count at the end shows that new sensor data
  // started no second request.
  const size_t requests = inference_.cookies.size();
  // Other nanoapps and this one's own sensor events go on meanwhile.
  harness_.PostEvent(other_instance, 0x9000, std::vector<uint8_t>{1});
  EXPECT_EQ(other.events.size() > 0, true);
  Enable();
  Second([](uint32_t n) { return Reading(n, 2000.0f); }, &Still);
  EXPECT_GT(manager().ppg_handler().raw_count(), 0u);
  EXPECT_TRUE(manager().decision_pending());
  EXPECT_EQ(inference_.cookies.size(), requests);
}

TEST_F(VimmoAppTest, AResultThatNeverComesIsAFailedRun) {
  FillFrames();
  Decide(true);  // no earlier potential result: no run
  Decide(true);
  ASSERT_EQ(inference_.cookies.size(), 1u);
  // Kept so that the answer can be sent after the run has been given up; Answer would use the
  // newest cookie instead.
  const void* late = inference_.cookies.back();
  // 9,999 ms passes without effect and 2 ms more crosses the limit, which pins the timeout to
  // about 10 s.
  harness_.AdvanceBy(milliseconds(9'999));
  EXPECT_EQ(inference_.cookies.size(), 1u);
  harness_.AdvanceBy(milliseconds(2));
  EXPECT_TRUE(logs_.Contains("ML model inference #0 fail!"));
  ASSERT_EQ(inference_.cookies.size(), 2u);  // the next offset
  // The late result is stale and changes nothing.
  chrexTflmInferenceResult result{};
  float yes = 1.0f;
  result.cookie = late;
  result.success = true;
  result.outputSize = sizeof(float);
  result.output = &yes;
  std::vector<uint8_t> bytes(sizeof(result));
  std::memcpy(bytes.data(), &result, sizeof(result));
  Post(CHREX_EVENT_TFLM_INFERENCE_RESULT, bytes);
  EXPECT_TRUE(logs_.Contains("Ignoring stale inference result"));
  // The timed-out run was offset 0, so two answers, for offsets 1 and 2, complete the decision.
  Answer(0.0f);
  Answer(0.0f);
  EXPECT_FALSE(manager().decision_pending());
  // Two entries for two decisions: the priming one is in the history as well, though it ran no
  // model.
  ASSERT_EQ(manager().vote_history().count(), 2u);
  // Starts at -1 so that a failed read cannot pass for zero votes. The 0 shows that the late 1.0
  // was not counted.
  int last = -1;
  manager().vote_history().GetLatestValueWithOffset(0, &last);
  EXPECT_EQ(last, 0);
  // A refused request fails at once.
  inference_.accept = false;
  Decide(true);
  EXPECT_EQ(logs_.Count("ML model inference #2 fail!"), 1u);
  // Three requests from the decision before plus three refused ones. A refusal moves on to the
  // next offset without waiting for the timeout.
  EXPECT_EQ(inference_.cookies.size(), 6u);  // each offset tried once
  EXPECT_FALSE(manager().decision_pending());
}

// --- Host messages -------------------------------------------------------------

TEST_F(VimmoAppTest, RepeatedEnableIsADuplicate) {
  Enable();
  ASSERT_TRUE(manager().sensors_started());
  FromHost(kClient, kEnableRequest);
  EXPECT_TRUE(logs_.Contains("Received duplicate enable request from host client"));
  // The duplicate is answered like the first request, but the sensors are configured and started
  // only once.
  EXPECT_EQ(Sent(kEnableResponse, kClient).size(), 2u);
  EXPECT_EQ(AccelConfigures(), 1u);
  EXPECT_EQ(ppg_.starts, 1);
}

TEST_F(VimmoAppTest, DisableWhileTheHalIsEnabledKeepsSensorsOn) {
  Enable();
  // The HAL becomes a second user of the sensors, independent of the registered client.
  Hal(7, true, 1);
  FromHost(kClient, kDisableRequest);
  EXPECT_TRUE(logs_.Contains("Keep Vimmo on because there is still active host client."));
  EXPECT_TRUE(Sent(kDisableResponse, kClient).empty());
  EXPECT_TRUE(manager().sensors_started());
  // Endpoint 0 means that no client is registered: the client is dropped although the sensors stay
  // on and no response is sent.
  EXPECT_EQ(manager().host_endpoint(), 0);
  // The HAL's stop then stops them.
  Hal(8, true, 4);
  EXPECT_FALSE(manager().sensors_started());
}

TEST_F(VimmoAppTest, OnlyTheRegisteredClientDisables) {
  Enable();
  FromHost(kOtherClient, kDisableRequest);
  EXPECT_EQ(manager().host_endpoint(), kClient);
  EXPECT_TRUE(manager().sensors_started());
  EXPECT_TRUE(Sent(kDisableResponse, kOtherClient).empty());
  FromHost(kClient, kDisableRequest);
  EXPECT_EQ(manager().host_endpoint(), 0);
  EXPECT_FALSE(manager().sensors_started());
  EXPECT_EQ(Sent(kDisableResponse, kClient).size(), 1u);
}

TEST_F(VimmoAppTest, HalRequestsNeedANonZeroId) {
  Post(kGatingOn, {});
  // One request has an id of zero, the next has none; both must be refused without changing any
  // state.
  Hal(0, true, 1);
  Hal(0, false, 1);
  EXPECT_EQ(logs_.Count("HAL request ID is missing or invalid. Ignoring."), 2u);
  EXPECT_FALSE(manager().hal_enabled());
  EXPECT_EQ(manager().request_id(), 0u);
  Hal(5, true, 2);
  EXPECT_TRUE(manager().hal_enabled());
  EXPECT_EQ(manager().request_id(), 5u);
  EXPECT_TRUE(manager().sensors_started());
  // A stop with a zero id is ignored as well, so the earlier id 5 and the enabled state remain.
  Hal(0, true, 4);
  EXPECT_EQ(manager().request_id(), 5u);
  EXPECT_TRUE(manager().hal_enabled());
  // Undecodable bytes are logged and dropped.
  FromHost(kHalEndpoint, 1, {0xFF, 0xFF, 0xFF});
  EXPECT_TRUE(logs_.Contains("Failed to decode request"));
}

TEST_F(VimmoAppTest, StatusInquiryReportsAndEmptiesTheHistories) {
  Enable();
  for (int s = 0; s < 3; ++s) Second([](uint32_t n) { return Reading(n, 2000.0f); }, &Still);
  FromHost(kClient, kStatusInquiry);
  const auto responses = Sent(kStatusInquiryResponse, kClient);
  ASSERT_EQ(responses.size(), 1u);
  const std::string text = Decode(responses[0].bytes, "vimmo.VimmoStatusInquiryResponse");
  EXPECT_NE(text.find("enabled: true"), std::string::npos) << text;
  EXPECT_NE(text.find("led_current: 10"), std::string::npos) << text;
  EXPECT_NE(text.find("on_wrist: true"), std::string::npos) << text;
  EXPECT_NE(text.find("op_mode: 50"), std::string::npos) << text;
  FromHost(kClient, kStatusInquiry);
  const std::string again =
      Decode(Sent(kStatusInquiryResponse, kClient)[1].bytes, "vimmo.VimmoStatusInquiryResponse");
  // The second inquiry follows without new sensor data, so a history still listed here would mean
  // that the first reply had not emptied it.
  EXPECT_EQ(again.find("led_current_updates"), std::string::npos) << again;
}

TEST_F(VimmoAppTest, UnexpectedPpgRateStopsSampling) {
  Enable();
  // An interval of 20 ms is 50 Hz, twice the expected rate.
  chreSensorSamplingStatusEvent event{Handle(kSensorPpg), {20'000'000, 0, true}};
  std::vector<uint8_t> bytes(sizeof(event));
  std::memcpy(bytes.data(), &event, sizeof(event));
  Post(kSamplingEvent, bytes);
  EXPECT_FALSE(manager().sensors_started());
  event.status.interval = 40'000'000;
  // The vector holds a copy, so the changed event has to be copied in again. A report of the right
  // interval starts the sensors again without a new enable request.
  std::memcpy(bytes.data(), &event, sizeof(event));
  Post(kSamplingEvent, bytes);
  EXPECT_TRUE(manager().sensors_started());
}

TEST_F(VimmoAppTest, FakeDetectionInADebugBuild) {
  // Registers the client that is to receive the fake event; gating stays untouched, as no sensors
  // are needed.
  FromHost(kClient, kEnableRequest);
  hsvq_hal_oem_udpa_Request push = hsvq_hal_oem_udpa_Request_init_zero;
  push.which_request = hsvq_hal_oem_udpa_Request_push_configuration_tag;
  push.request.push_configuration.has_host_boot_timestamp_ns = true;
  push.request.push_configuration.host_boot_timestamp_ns = 1000;
  FromHost(kHalEndpoint, 1, Encode(hsvq_hal_oem_udpa_Request_fields, push));
  EXPECT_EQ(manager().wall_clock_offset(), 1000u);
  Utility(nanoapp_cli_util_UdpaNanoappRequest_generate_event_tag, 3);
  const auto hal = Sent(kHalResponseType, kHalEndpoint);
  ASSERT_EQ(hal.size(), 1u);
  const std::string text = fitness::testing::ProtocDecode(
      hal[0].bytes, VEK_HEALTH_PROTO_DIR, "hsvq_hal_oem_udpa.proto", "hsvq_hal.oem.udpa.Response");
  int64_t offset = 0;
  harness_.RunIn(instance_, [&] { offset = chreGetEstimatedHostTimeOffset(); });
  // The fake detection time is all ones, and unsigned addition wraps around: 2^64 - 1 + offset +
  // 1000 comes to offset + 999. The HAL gets this converted time, while the client's event carries
  // the unconverted value.
  const uint64_t expected = ~uint64_t{0} + static_cast<uint64_t>(offset) + 1000;
  EXPECT_NE(text.find("detection_time_ns: " + std::to_string(expected)), std::string::npos) << text;
  const auto events = Sent(kDetectionEvent, kClient);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(Decode(events[0].bytes, "vimmo.LossOfPulseDetectionEvent")
                .find("detection_host_time: 18446744073709551615"),
            std::string::npos);
}

TEST_F(VimmoReleaseBuildTest, FakeDetectionIsRefused) {
  FromHost(kClient, kEnableRequest);
  Utility(nanoapp_cli_util_UdpaNanoappRequest_generate_event_tag, 3);
  // The total equals the number of enable responses, so nothing else was sent to any endpoint.
  EXPECT_TRUE(harness_.host_messages().size() == Sent(kEnableResponse, kClient).size());
  EXPECT_TRUE(logs_.Contains("Fake detection events need a build with debug commands."));
}

TEST_F(VimmoAppTest, UtilityEnablesAndDisables) {
  Post(kGatingOn, {});
  Utility(nanoapp_cli_util_UdpaNanoappRequest_generate_event_tag, 1);
  // The utility endpoint registers as the client itself, so command 2 can later clear it.
  EXPECT_EQ(manager().host_endpoint(), kUtilityEndpoint);
  EXPECT_TRUE(manager().sensors_started());
  Utility(nanoapp_cli_util_UdpaNanoappRequest_generate_event_tag, 1);
  EXPECT_TRUE(logs_.Contains("Nanoapp is already enabled."));
  Utility(nanoapp_cli_util_UdpaNanoappRequest_generate_event_tag, 2);
  EXPECT_EQ(manager().host_endpoint(), 0);
  EXPECT_FALSE(manager().sensors_started());
  Utility(nanoapp_cli_util_UdpaNanoappRequest_generate_event_tag, 9);
  EXPECT_TRUE(logs_.Contains("Unknown generate event request: 9"));
  Utility(nanoapp_cli_util_UdpaNanoappRequest_switch_mode_event_tag, 7);
  EXPECT_TRUE(logs_.Contains("Unknown switch mode event request: 7"));
}

TEST_F(VimmoAppTest, SleepStateOnlyFromTheWellnessNanoapp) {
  nanoapp_test::RecordingNanoapp wellness("TarvixAlgolibApp", kWellnessAppId);
  nanoapp_test::RecordingNanoapp stranger("Stranger", 0x99);
  const uint16_t w = harness_.Start(wellness);
  const uint16_t x = harness_.Start(stranger);
  auto send = [&](uint16_t from, uint8_t state) {
    // Run in the sender's context so that the event carries that nanoapp's instance id, by which
    // the app tells the wellness nanoapp from the stranger.
    harness_.RunIn(from, [&] {
      // A 24-byte payload, zero except for the state at byte 20. It comes from the CHRE heap
      // because it must outlive this lambda; the callback passed to chreSendEvent frees it after
      // delivery.
      auto* payload = static_cast<uint8_t*>(chreHeapAlloc(24));
      std::memset(payload, 0, 24);
      payload[20] = state;
      chreSendEvent(
          0x8004, payload, [](uint16_t, void* p) { chreHeapFree(p); }, instance_);
    });
  };
  struct Case {
    uint16_t from;
    uint8_t state;
    bool active;
  };
  // The order matters, as each case starts from the state the last one left. State 3 turns sleep
  // on, 4 is unhandled and keeps it, the stranger's 2 is ignored, and only the wellness nanoapp's
  // 2 turns it off.
  for (const Case& c : {Case{w, 3, true}, Case{w, 4, true}, Case{x, 2, true}, Case{w, 2, false}}) {
    send(c.from, c.state);
    EXPECT_EQ(manager().sleep_active(), c.active) << int(c.state);
  }
  EXPECT_TRUE(logs_.Contains("Unhandled sleep state provided."));
  EXPECT_TRUE(logs_.Contains("Sleep state update received from non-Tarvix nanoapp!"));
}

TEST_F(VimmoAppTest, DebugDumpListsCountersAndEvents) {
  const std::string dump = fitness::testing::DebugDump(harness_);
  EXPECT_NE(dump.find("--Vimmo Nanoapp Debug Dump Events--"), std::string::npos);
  EXPECT_NE(dump.find("Total number of TF model runs: 0"), std::string::npos);
}

}  // namespace
}  // namespace chre::vimmo
