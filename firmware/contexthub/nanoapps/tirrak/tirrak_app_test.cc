// The low-SpO2 nanoapp on the nanoapp harness: host client and utility
// messages, where each answer goes, the on-wrist sensors and the gates in
// front of the PPG. The PPG client is a double; the model is scripted.

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "tirrak.pb.h"
#include "tirrak/testing/test_doubles.h"
#include "tirrak_app/tirrak_app.h"

namespace chre::tirrak {
namespace {

using std::chrono::milliseconds;

// Two different endpoints, so a test can tell an answer sent to the asker from one sent to the
// client that enabled the nanoapp.
constexpr uint16_t kClient = 0x0042, kOtherClient = 0x0043;

using FakePpg = testing::ThreeLedPpg;
using Inference = testing::PpgModelInference;

// The flag goes into the manager's dependencies below, so the same fixture covers a build with
// forced detections and one without.
template <bool kDebugCommands>
class TirrakFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.AdvanceBy(milliseconds(1'000));
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    ASSERT_NE(TirrakApp::manager(), nullptr);
  }
  void TearDown() override {
    // Runs in the nanoapp's context while the harness and the doubles still exist, since the
    // fixture's members are destroyed after TearDown. Without it the global manager pointer would
    // outlive the doubles this test handed over.
    Run([] { TirrakApp::ReleaseManager(); });
  }
  AppManager& manager() { return *TirrakApp::manager(); }
  void FromHost(uint16_t endpoint, uint32_t type, const std::vector<uint8_t>& bytes = {}) {
    harness_.SendFromHost(kTirrakAppId, type, endpoint, bytes);
  }
  template <typename T>
  std::vector<uint8_t> Encode(const pb_msgdesc_t* fields, const T& message) {
    // 256 bytes is the upper limit for a test message: pb_encode fails on a longer one and the
    // expectation reports it. The resize then cuts the buffer to the bytes written, so no trailing
    // zeros reach the decoder.
    std::vector<uint8_t> bytes(256);
    pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
    EXPECT_TRUE(pb_encode(&stream, fields, &message));
    bytes.resize(stream.bytes_written);
    return bytes;
  }
  // Sends a command as the command-line utility does. `which` selects the command, and the value
  // is written through the enable member whichever command that is.
  void Utility(pb_size_t which, bool value = true) {
    nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
    r.which_request = nanoapp_cli_util_Request_tirrak_nanoapp_request_tag;
    r.request.tirrak_nanoapp_request.which_command = which;
    r.request.tirrak_nanoapp_request.command.enable = value;
    // Type 1 is also the number of kEnableRequest, so the sending endpoint is what sets this
    // message apart from a client's enable.
    FromHost(kUtilityEndpoint, 1, Encode(nanoapp_cli_util_Request_fields, r));
  }
  // Copies out the messages of one type in the order the harness holds them. The list is not
  // cleared between steps, so the counts in the tests are running totals since the start.
  std::vector<nanoapp_test::SentHostMessage> Sent(uint32_t type) const {
    std::vector<nanoapp_test::SentHostMessage> out;
    for (const auto& m : harness_.host_messages()) {
      if (m.message_type == type) out.push_back(m);
    }
    return out;
  }
  // Gives the message as protobuf text, one "field: value" per line, which is why the tests search
  // for strings such as "final: true".
  std::string Decode(const std::vector<uint8_t>& bytes, const std::string& type) {
    return fitness::testing::ProtocDecode(bytes, VEK_TIRRAK_PROTO_DIR, "tirrak.proto",
                                          "tirrak." + type);
  }
  // Direct calls into the manager that act as the nanoapp go through here, so that they run under
  // its instance.
  void Run(std::function<void()> fn) { harness_.RunIn(instance_, std::move(fn)); }

  // Declaration order matters: sensors_ takes the harness, and app_ takes the three dependencies
  // declared above it. Destruction runs the other way round, so app_ goes first.
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{
      harness_, {CHRE_SENSOR_TYPE_ACCELEROMETER, CHRE_SENSOR_TYPE_PRESSURE, kLlobSensorType}};
  FakePpg ppg_;
  TekovaPpgPlatformUtils platform_;
  Inference inference_;
  fitness::testing::Testable<TirrakApp> app_{
      AppManager::Dependencies{ppg_, platform_, inference_, kDebugCommands}};
  uint16_t instance_ = 0;
};
using TirrakAppTest = TirrakFixture<true>;
using TirrakReleaseBuildTest = TirrakFixture<false>;

TEST_F(TirrakAppTest, EnableAppliesWholeGroupsAcknowledgesAndTurnsOnTheWristSensor) {
  tirrak_TirrakEnableRequest r = tirrak_TirrakEnableRequest_init_zero;
  // The threshold group is left incomplete on purpose, so its 0.9 and 4 must be dropped as a
  // whole. The post-check flag and the sample count below do not depend on it and are applied.
  r.has_probability_threshold = r.has_probability_min_count = true;  // no field 10
  r.probability_threshold = 0.9f;
  r.probability_min_count = 4;
  r.has_post_check_enabled = true;
  r.post_check_enabled = false;
  r.has_ppg_samples_post_detection = true;
  r.ppg_samples_post_detection = 1000;
  FromHost(kClient, kEnableRequest, Encode(tirrak_TirrakEnableRequest_fields, r));
  ASSERT_EQ(Sent(kEnableResponse).size(), 1u);
  EXPECT_EQ(Sent(kEnableResponse)[0].host_endpoint, kClient);
  EXPECT_TRUE(manager().enabled());
  EXPECT_EQ(manager().host_endpoint(), kClient);
  // Still 0.6 and 2, not the 0.9 and 4 that were sent: a group with a field absent changes
  // nothing.
  EXPECT_FLOAT_EQ(manager().wrapper().voter().probability_threshold, 0.6f);
  EXPECT_EQ(manager().wrapper().voter().min_count, 2);
  EXPECT_FALSE(manager().wrapper().voter().post_check_enabled);
  EXPECT_EQ(manager().ppg_samples_post_detection(), 1000u);
  EXPECT_EQ(sensors_.Configures(kLlobSensorType).size(), 1u);

  // A second enable (bad bytes) still acknowledges.
  FromHost(kClient, kEnableRequest, {0x0A, 0xFF});
  // Two acknowledgements in total, but still a single configuration of the wrist sensor: enabling
  // twice must not request it again.
  EXPECT_EQ(Sent(kEnableResponse).size(), 2u);
  EXPECT_EQ(sensors_.Configures(kLlobSensorType).size(), 1u);
}

TEST_F(TirrakAppTest, StatusGoesToTheAskerAndTheModelHistoryOnlyToTheEnablingClient) {
  FromHost(kClient, kEnableRequest);
  // Feeds the voter directly, without PPG or inference. The three outputs are 2.56 s apart, at
  // 1000 ns, 2.560001 s and 5.120001 s.
  Run([&] {
    for (int i = 0; i < 3; ++i) {
      manager().wrapper().voter().AddModelOutput(0.9f, 0.05f, 0.05f, 1000u + i * 2'560'000'000ull);
    }
  });
  // The asker here is not the enabling client. It gets the status, but no history, and asking must
  // not make it the manager's host endpoint.
  FromHost(kOtherClient, kStatusRequest);
  ASSERT_EQ(Sent(kStatusResponse).size(), 1u);
  EXPECT_EQ(Sent(kStatusResponse)[0].host_endpoint, kOtherClient);
  const std::string status = Decode(Sent(kStatusResponse)[0].bytes, "TirrakStatusEvent");
  EXPECT_NE(status.find("algo_version: 202510060"), std::string::npos) << status;
  EXPECT_NE(status.find("nanoapp_enabled: true"), std::string::npos);
  EXPECT_NE(status.find("sleep_gate_open: true"), std::string::npos);
  EXPECT_TRUE(Sent(kModelOutputHistoryType).empty()) << "another endpoint gets no history";
  EXPECT_EQ(manager().host_endpoint(), kClient);

  FromHost(kClient, kStatusRequest);
  EXPECT_EQ(Sent(kStatusResponse).size(), 2u);
  const auto history = Sent(kModelOutputHistoryType);
  // The probability history keeps two values per output, so 3 outputs give 6 probabilities. They
  // travel in one message and the timestamps in the next, which carries the final mark.
  ASSERT_EQ(history.size(), 2u);  // six probabilities, three timestamps
  for (const auto& m : history) EXPECT_EQ(m.host_endpoint, kClient);
  EXPECT_NE(Decode(history[1].bytes, "ModelOutputHistoryReport").find("final: true"),
            std::string::npos);
}

TEST_F(TirrakAppTest, UtilityTriggersReportAndRepeatReusesTheTimes) {
  FromHost(kClient, kEnableRequest);
  Utility(nanoapp_cli_util_TirrakNanoappRequest_trigger_detection_event_tag);
  ASSERT_EQ(Sent(kDetectionEventType).size(), 1u);
  const std::string first = Decode(Sent(kDetectionEventType)[0].bytes, "DetectionEvent");
  EXPECT_NE(first.find("forced: true"), std::string::npos) << first;
  EXPECT_NE(first.find("repeat: false"), std::string::npos);
  const auto metadata = Sent(kPostDetectionEventType);
  ASSERT_EQ(metadata.size(), 1u) << "no histories: one message";
  EXPECT_NE(Decode(metadata[0].bytes, "PostDetectionEventMetadata").find("final: true"),
            std::string::npos);
  // A forced detection starts the motion check that follows a detection, just as a voted one does.
  EXPECT_TRUE(manager().motion().active());

  // Moves the clock on, so a repeat that took the current time instead of the first event's would
  // show a different boot_time_ns.
  harness_.AdvanceBy(milliseconds(5'000));
  Utility(nanoapp_cli_util_TirrakNanoappRequest_trigger_repeat_detection_event_tag);
  ASSERT_EQ(Sent(kDetectionEventType).size(), 2u);
  const std::string repeat = Decode(Sent(kDetectionEventType)[1].bytes, "DetectionEvent");
  EXPECT_NE(repeat.find("repeat: true"), std::string::npos);
  // Cuts out the text from the key to the end of its line. With the key absent, substr throws
  // std::out_of_range, so two events without the field cannot pass as equal.
  const auto line = [](const std::string& text, const char* key) {
    const size_t at = text.find(key);
    return text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_EQ(line(repeat, "boot_time_ns"), line(first, "boot_time_ns"));

  // Disabled from another endpoint: acknowledged there, then nothing goes out.
  FromHost(kOtherClient, kDisableRequest);
  ASSERT_EQ(Sent(kDisableResponse).size(), 1u);
  EXPECT_EQ(Sent(kDisableResponse)[0].host_endpoint, kOtherClient);
  // Any endpoint may disable, and doing so forgets the enabling client. The trigger below then has
  // nowhere to report, and the total stays at 2.
  EXPECT_FALSE(manager().host_endpoint().has_value());
  Utility(nanoapp_cli_util_TirrakNanoappRequest_trigger_detection_event_tag);
  EXPECT_EQ(Sent(kDetectionEventType).size(), 2u);
}

TEST_F(TirrakReleaseBuildTest, ForcedDetectionsNeedDebugCommands) {
  FromHost(kClient, kEnableRequest);
  Utility(nanoapp_cli_util_TirrakNanoappRequest_trigger_detection_event_tag);
  Utility(nanoapp_cli_util_TirrakNanoappRequest_trigger_repeat_detection_event_tag);
  EXPECT_TRUE(Sent(kDetectionEventType).empty());
  EXPECT_TRUE(Sent(kPostDetectionEventType).empty());
  // The utility is not shut out altogether: its enable command still works without debug commands,
  // here with false to disable.
  Utility(nanoapp_cli_util_TirrakNanoappRequest_enable_tag, false);
  EXPECT_FALSE(manager().enabled());
}

TEST_F(TirrakAppTest, OnWristStartsTheGateSensorsAndOpenGatesStartPpg) {
  FromHost(kClient, kEnableRequest);
  // Posts one wrist reading, stamped with the current time: 1 is on the wrist, 0 is off.
  const auto llob = [&](float value) {
    harness_.PostEvent(instance_, kLlobDataEvent,
                       nanoapp_test::FloatBatch(harness_.NowNs(), 0, 3, {{0, value}}));
  };
  llob(1);
  EXPECT_TRUE(manager().on_wrist());
  EXPECT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER).size(), 1u);
  EXPECT_EQ(sensors_.Configures(CHRE_SENSOR_TYPE_PRESSURE).size(), 1u);
  // Being on the wrist starts the gate sensors, while PPG must wait until the gates have opened.
  EXPECT_FALSE(ppg_.started);

  // Still accelerometer and plausible pressure open the gates (the sleep
  // gate is open until the AFE control nanoapp reports a state).
  for (int w = 0; w < 3; ++w) {
    std::vector<nanoapp_test::ThreeAxisReading> still;
    // 64 readings at 40 ms make a 2.56 s window. The first delta is 0 because that reading falls
    // on the batch's base time; x alternates between 0 and 0.01, which counts as still.
    for (int i = 0; i < 64; ++i) {
      still.push_back({i == 0 ? 0u : 40'000'000u, 0.01f * static_cast<float>(i % 2), 0.1f, 9.81f});
    }
    harness_.PostEvent(instance_, kAccelDataEvent,
                       nanoapp_test::ThreeAxisBatch(harness_.NowNs(), 0, 3, still));
    std::vector<nanoapp_test::FloatReading> pressure;
    for (int i = 0; i < 20; ++i) pressure.push_back({i == 0 ? 0u : 125'000'000u, 1000.0f});
    harness_.PostEvent(instance_, kPressureDataEvent,
                       nanoapp_test::FloatBatch(harness_.NowNs(), 0, 3, pressure));
    // Equals the 64 x 40 ms just posted, so the next accelerometer batch starts one sample period
    // after the last reading of this one.
    harness_.AdvanceBy(milliseconds(2'560));
  }
  EXPECT_TRUE(manager().accel().gate_sent());
  EXPECT_TRUE(manager().barometer().gate_sent());
  EXPECT_TRUE(ppg_.started);
  // The count comes from ThreeLedPpg, which describes three channels: green, red and infrared.
  EXPECT_EQ(manager().ppg_manager().active_channels(), 3u);

  llob(0);
  EXPECT_FALSE(ppg_.started) << "off the wrist stops PPG";
  // Leaving the wrist also withdraws the gate's open state, not just the PPG.
  EXPECT_FALSE(manager().accel().gate_sent());
}

// A generated night stretch: the wearer moves for 20 s, then lies still;
// green, red and infrared carry a 66-bpm pulse and 15-per-minute breathing
// on their DC; the pressure is steady. The model is scripted: ten highs,
// ten mediums, then lows, so the level walks high, medium, falling, low.
class TirrakNightTest : public TirrakAppTest {
 protected:
  struct PpgReading {
    uint32_t delta;
    float values[90];
  };
  // Readings are copied into the event as raw bytes, so the struct must have no padding: 4 + 90 x
  // 4 = 364.
  static_assert(sizeof(PpgReading) == 364);

  // Queues `count` equal results for model 11. The three floats take up the 12 output bytes in the
  // order low, medium, high. Successive calls append, so their order is the order in which
  // inferences receive them.
  void Script(float low, float medium, float high, int count) {
    std::vector<uint8_t> out(12);
    const float p[3] = {low, medium, high};
    std::memcpy(out.data(), p, sizeof(p));
    for (int i = 0; i < count; ++i) harness_.ml_service().Script(11, {out, true});
  }
  // One second of every sensor.
  void Second(bool moving) {
    // All three sensors share this base time, and the clock moves on by one second after posting.
    // Each batch fills that second: 25 x 40 ms for PPG and accelerometer, 8 x 125 ms for pressure.
    const uint64_t base = harness_.NowNs();
    std::vector<uint8_t> ppg(sizeof(chreSensorDataHeader) + 25 * sizeof(PpgReading));
    // The reading count must agree with the 25 readings the buffer was sized for, since the
    // receiver walks the data by it.
    const chreSensorDataHeader header{base, 0, 25, 3, 0};
    std::memcpy(ppg.data(), &header, sizeof(header));
    std::vector<nanoapp_test::ThreeAxisReading> accel;
    // sample_ runs on across calls, so the sine waves continue from one second to the next without
    // a jump. The deltas use i, because they start afresh in each batch.
    for (uint32_t i = 0; i < 25; ++i, ++sample_) {
      const float t = static_cast<float>(sample_) / 25.0f;
      // 1.1 Hz is 66 beats per minute, and the 0.25 Hz below is 15 breaths per minute.
      const float pulse = 2000.0f * std::sin(2 * 3.14159265f * 1.1f * t);
      const float breath = 300.0f * std::sin(2 * 3.14159265f * 0.25f * t);
      PpgReading r{};
      r.delta = i == 0 ? 0 : 40'000'000;
      // Indices 0, 1 and 2 are where ThreeLedPpg reads its channels; the other 87 values stay
      // zero. Green swings by at most 2300 around 100000, red by 1300 around 80000 and infrared by
      // 1700 around 90000.
      r.values[0] = 100000 + pulse + breath;
      r.values[1] = 80000 + 0.5f * pulse + breath;
      r.values[2] = 90000 + 0.7f * pulse + breath;
      std::memcpy(ppg.data() + sizeof(header) + i * sizeof(r), &r, sizeof(r));
      // Moving flips x between -12 and 12 at each sample; still leaves steps of 0.02.
      const float shake = moving ? (i % 2 ? 12.0f : -12.0f) : 0.02f * static_cast<float>(i % 2);
      accel.push_back({i == 0 ? 0u : 40'000'000u, shake, 0.1f, 9.81f});
    }
    std::vector<nanoapp_test::FloatReading> pressure;
    for (uint32_t i = 0; i < 8; ++i) pressure.push_back({i == 0 ? 0u : 125'000'000u, 1001.5f});
    // The gate sensors are posted ahead of the PPG of the same second. PPG is posted even while
    // the client is stopped, as in the moving stretch.
    harness_.PostEvent(instance_, kAccelDataEvent, nanoapp_test::ThreeAxisBatch(base, 0, 3, accel));
    harness_.PostEvent(instance_, kPressureDataEvent,
                       nanoapp_test::FloatBatch(base, 0, 3, pressure));
    harness_.PostEvent(instance_, kPpgDataEvent, ppg);
    harness_.AdvanceBy(milliseconds(1'000));
  }
  uint32_t sample_ = 0;
};

TEST_F(TirrakNightTest, ScriptedLowOutputsReachADetectionWithItsContext) {
  // The whole script is queued before any sensor data. Inferences use it up in order: 16 highs, 10
  // mediums, then lows for as long as the 400 last.
  Script(0.05f, 0.05f, 0.9f, 6 + 10);  // the cold start, then highs
  Script(0.05f, 0.9f, 0.05f, 10);
  Script(0.9f, 0.05f, 0.05f, 400);
  FromHost(kClient, kEnableRequest);
  harness_.PostEvent(instance_, kLlobDataEvent,
                     nanoapp_test::FloatBatch(harness_.NowNs(), 0, 3, {{0, 1.0f}}));
  for (int s = 0; s < 20; ++s) Second(true);
  EXPECT_FALSE(ppg_.started) << "moving: the accelerometer gate stays shut";
  // Ends as soon as the motion check after the detection has reported, or after 330 s at most. If
  // it never reports, the size checks below fail rather than the loop hanging.
  for (int s = 0; s < 330 && Sent(kPostDetectionMotionType).empty(); ++s) Second(false);
  ASSERT_TRUE(ppg_.started);

  const auto detections = Sent(kDetectionEventType);
  // Exactly one, although the script keeps giving lows while the motion check runs.
  ASSERT_EQ(detections.size(), 1u);
  EXPECT_EQ(detections[0].host_endpoint, kClient);
  const std::string detection = Decode(detections[0].bytes, "DetectionEvent");
  EXPECT_NE(detection.find("forced: false"), std::string::npos) << detection;
  EXPECT_NE(detection.find("reverse_check_result: true"), std::string::npos);
  EXPECT_TRUE(Sent(kPostCheckFailureType).empty());

  // The series: the first message, probabilities, levels, raw PPG (the full
  // 7125-value ring: nine of 750 and one of 375), timestamps; one final.
  const auto series = Sent(kPostDetectionEventType);
  // At least one first message, one of probabilities, one of levels, ten of raw PPG and one of
  // timestamps: 1 + 1 + 1 + 10 + 1 = 14. Longer histories may need more.
  ASSERT_GE(series.size(), 14u);
  size_t ppg_values = 0, finals = 0, probabilities = 0, levels = 0, timestamps = 0;
  for (size_t i = 0; i < series.size(); ++i) {
    const std::string text = Decode(series[i].bytes, "PostDetectionEventMetadata");
    // A repeated field prints one line per value, so counting the key counts the values.
    const auto count = [&text](const std::string& key) {
      size_t n = 0;
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
      return n;
    };
    ppg_values += count("raw_ppg: ");
    probabilities += count("probabilities: ");
    levels += count("levels: ");
    timestamps += count("timestamps_ns: ");
    finals += count("final: true");
    if (i == 0) {
      EXPECT_NE(text.find("final: false"), std::string::npos);
      EXPECT_GT(count("accel_history: "), 0u);
      EXPECT_GT(count("barometer_history_hpa: "), 0u);
    }
  }
  // 9 x 750 + 375 = 7125 values, or 2375 samples of three channels: 95 s of PPG at 25 samples per
  // second, so the ring had filled before the detection.
  EXPECT_EQ(ppg_values, kRawPpgSize);
  EXPECT_EQ(finals, 1u);
  EXPECT_NE(Decode(series.back().bytes, "PostDetectionEventMetadata").find("final: true"),
            std::string::npos);
  // Each output adds two probabilities, one level and one timestamp. Unequal counts would mean
  // that the receiver cannot line the series up.
  EXPECT_EQ(probabilities, 2 * timestamps);
  EXPECT_EQ(levels, timestamps);
  EXPECT_GE(timestamps, 44u) << "from the first voted output on";

  // The 30-s motion check after it: still.
  const auto motion = Sent(kPostDetectionMotionType);
  ASSERT_EQ(motion.size(), 1u);
  // The wearer lies still through the whole check, since the loop above posts quiet seconds until
  // this message appears.
  EXPECT_NE(Decode(motion[0].bytes, "PostDetectionMotionCheckEvent").find("motion_detected: false"),
            std::string::npos);

  // The outputs since feed the next status's history reports.
  FromHost(kClient, kStatusRequest);
  const auto history = Sent(kModelOutputHistoryType);
  // Probabilities and timestamps go in separate messages, hence at least two; just the last is
  // checked for the final mark.
  ASSERT_GE(history.size(), 2u);
  EXPECT_NE(Decode(history.back().bytes, "ModelOutputHistoryReport").find("final: true"),
            std::string::npos);
  const std::string status = Decode(Sent(kStatusResponse).back().bytes, "TirrakStatusEvent");
  EXPECT_NE(status.find("on_wrist: true"), std::string::npos) << status;
  EXPECT_NE(status.find("accel_gate_open: true"), std::string::npos);
}

}  // namespace
}  // namespace chre::tirrak
