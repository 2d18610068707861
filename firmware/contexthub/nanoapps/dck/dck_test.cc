// The car key nanoapp on the nanoapp harness: step events on the virtual
// clock, requests as the car key service encodes them, relays to the
// Bluetooth HAL and answers as the peers decode them.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chre.h"
#include "dck.pb.h"
#include "dck/dck_app.h"
#include "dck/monitors.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"

namespace {

using chre::kMotionGatingAppId;
using nanoapp_test::Harness;

constexpr uint16_t kClientEndpoint = 0x40;
// Connected in SetUp under another package name, so requests from here must not be accepted as the
// client's.
constexpr uint16_t kIntruderEndpoint = 0x41;
constexpr uint8_t kSensorStepDetector = 23;

std::vector<uint8_t> Encode(const dck_Request& request) {
  // 512 bytes is only the working size; the vector is cut to the bytes written, so no zero padding
  // reaches the decoder.
  std::vector<uint8_t> out(512);
  pb_ostream_t stream = pb_ostream_from_buffer(out.data(), out.size());
  EXPECT_TRUE(pb_encode(&stream, dck_Request_fields, &request));
  out.resize(stream.bytes_written);
  return out;
}

// The field descriptor must be the one for T, because nanopb writes into the message by the
// offsets the descriptor gives and the compiler can't check the pair.
template <typename T>
T Decode(const std::vector<uint8_t>& bytes, const pb_msgdesc_t* fields) {
  T message{};
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_decode(&stream, fields, &message));
  return message;
}

// Lays out a sensor event as one header followed directly by its readings, with the count in the
// header taken from the deltas. One delta gives 16 + 4 = 20 bytes. Copying with memcpy keeps the
// byte vector free of alignment and aliasing trouble.
std::vector<uint8_t> Steps(uint64_t base_ns, const std::vector<uint32_t>& deltas) {
  struct Reading {
    uint32_t delta;
  };
  chreSensorDataHeader header{base_ns, 1, static_cast<uint16_t>(deltas.size()), 3, 0};
  std::vector<uint8_t> bytes(sizeof(header) + deltas.size() * sizeof(Reading));
  std::memcpy(bytes.data(), &header, sizeof(header));
  for (size_t i = 0; i < deltas.size(); ++i) {
    std::memcpy(bytes.data() + sizeof(header) + i * sizeof(Reading), &deltas[i], sizeof(Reading));
  }
  return bytes;
}

// Runs the app on a virtual clock with two host endpoints, of which only kClientEndpoint belongs
// to the car key package. Tests send requests or steps through the helpers, advance the clock,
// then read the messages the harness recorded.
class DckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.ConnectHostEndpoint(kClientEndpoint, dck::kCarKeyServicePackage);
    harness_.ConnectHostEndpoint(kIntruderEndpoint, "com.example.scanner");
    instance_ = harness_.Start(app_);
    // A fatal failure here makes gtest skip the test body, so the tests can rely on a started app.
    ASSERT_NE(instance_, 0);
  }
  // Valid only once the app has started, since the pointer behind it is null before that.
  dck::AppManager& manager() { return *chre::MotionGatingApp::manager(); }

  void Request(dck_Request request, uint16_t endpoint = kClientEndpoint) {
    harness_.SendFromHost(kMotionGatingAppId, dck_MessageType_REQUEST, endpoint, Encode(request));
  }
  // Sends request id 7, which the response must echo, with a gating-off time of 10 s unless the
  // test gives another.
  void StartMotion(uint32_t gating_off_ms = 10'000) {
    dck_Request request = dck_Request_init_zero;
    request.has_request_id = true;
    request.request_id = 7;
    request.which_request = dck_Request_start_motion_detect_tag;
    request.request.start_motion_detect.has_gating_off_hysteresis_millis = true;
    request.request.start_motion_detect.gating_off_hysteresis_millis = gating_off_ms;
    Request(request);
  }
  // One step now.
  void Step() {
    // Zero delta puts the reading exactly at the header's time, which is the current virtual time.
    harness_.PostEvent(instance_, dck::kEventStepDetect, Steps(harness_.NowNs(), {0}));
  }
  std::vector<std::vector<uint8_t>> Sent(uint16_t endpoint, uint32_t type) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& message : harness_.host_messages()) {
      if (message.host_endpoint == endpoint && message.message_type == type) {
        out.push_back(message.bytes);
      }
    }
    return out;
  }
  // Gives just the kind of each event sent to the client, in recorded order, so a test can compare
  // a whole sequence at once.
  std::vector<pb_size_t> ClientEvents() const {
    std::vector<pb_size_t> out;
    for (const auto& bytes : Sent(kClientEndpoint, dck_MessageType_EVENT)) {
      out.push_back(Decode<dck_Event>(bytes, dck_Event_fields).which_event);
    }
    return out;
  }

  // The order of these members matters: sensors_ takes harness_ and app_ takes gating_, so each
  // must be built after what it uses. Destruction runs in reverse, so logs_ is the last to go and
  // app_ goes before its sink.
  pw::log_host::ScopedCapture logs_;
  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_, {kSensorStepDetector}};
  dck::RecordingMotionGating gating_;
  fitness::testing::Testable<chre::MotionGatingApp> app_{gating_};
  uint16_t instance_ = 0;
};

TEST_F(DckTest, ThreeStepsInTwoSecondsStartMotionAndTenSecondsWithoutStepsEndIt) {
  StartMotion();
  const auto responses = Sent(kClientEndpoint, dck_MessageType_RESPONSE);
  ASSERT_EQ(responses.size(), 1u);
  const auto response = Decode<dck_Response>(responses[0], dck_Response_fields);
  EXPECT_EQ(response.request_id, 7u);
  EXPECT_FALSE(response.has_error_code);
  EXPECT_TRUE(response.device_capabilities.ble_scan_supported);
  // Looks at the raw encoding as well, so the id is shown to travel as field 1 whatever the
  // generated structs say.
  EXPECT_NE(fitness::testing::ProtocDecodeRaw(responses[0]).find("1: 7"), std::string::npos);
  harness_.ClearHostMessages();

  Step();
  harness_.AdvanceBy(std::chrono::milliseconds(900));
  Step();
  // Two steps are in at 0.9 s, one short of what motion needs.
  EXPECT_FALSE(manager().moving());
  harness_.AdvanceBy(std::chrono::milliseconds(900));
  Step();
  EXPECT_TRUE(manager().moving());
  EXPECT_EQ(gating_.count, 1u);
  EXPECT_FALSE(gating_.last_idle);
  EXPECT_EQ(ClientEvents(), std::vector<pb_size_t>{dck_Event_session_start_tag});

  // A later step moves the end of motion to 10 s after it.
  harness_.AdvanceBy(std::chrono::seconds(1));
  Step();
  // Stops 1 ms short of the 10 s, so the two checks together pin the end of motion to the
  // millisecond.
  harness_.AdvanceBy(std::chrono::milliseconds(9'999));
  EXPECT_TRUE(manager().moving());
  harness_.AdvanceBy(std::chrono::milliseconds(1));
  EXPECT_FALSE(manager().moving());
  EXPECT_TRUE(gating_.last_idle);
  EXPECT_EQ(ClientEvents(),
            (std::vector<pb_size_t>{dck_Event_session_start_tag, dck_Event_session_stop_tag}));
}

// Three steps are posted, at 0, 2.1 and 4.2 s. With 2.1 s between them no two-second window holds
// more than one, so the count of three is never met.
TEST_F(DckTest, TwoStepsNeverStartMotion) {
  StartMotion();
  Step();
  harness_.AdvanceBy(std::chrono::milliseconds(2'100));
  Step();
  harness_.AdvanceBy(std::chrono::milliseconds(2'100));
  Step();
  EXPECT_FALSE(manager().moving());
}

TEST_F(DckTest, SixthIdleClientIsRefused) {
  // Handles 1 to 5 fill the detector and 6 finds no room. The requests carry no request id.
  for (uint32_t handle = 1; handle <= 6; ++handle) {
    dck_Request request = dck_Request_init_zero;
    request.which_request = dck_Request_start_idle_timeout_tag;
    request.request.start_idle_timeout.has_conn_handle = true;
    request.request.start_idle_timeout.conn_handle = handle;
    request.request.start_idle_timeout.has_idle_monitor_timeout_millis = true;
    request.request.start_idle_timeout.idle_monitor_timeout_millis = 1000;
    Request(request);
  }
  EXPECT_EQ(manager().idle_detector().GetRegisteredCount(), 5u);
  EXPECT_TRUE(logs_.Contains("Failed to register idle detector for conn_handle 6"));
  // The refusal of the sixth leaves the idle client flag set, because five registrations are still
  // live.
  EXPECT_TRUE(manager().client_flag(dck::kClientIdle));
  // Not moving: the five timers run and each reports its connection.
  harness_.ClearHostMessages();
  // Three seconds is well past the 1000 ms timeouts. A timer that reported twice in that time
  // would add a duplicate handle and fail the comparison below.
  harness_.AdvanceBy(std::chrono::seconds(3));
  std::vector<uint32_t> handles;
  for (const auto& bytes : Sent(kClientEndpoint, dck_MessageType_EVENT)) {
    const auto event = Decode<dck_Event>(bytes, dck_Event_fields);
    ASSERT_EQ(event.which_event, dck_Event_idle_timeout_tag);
    handles.push_back(event.event.idle_timeout.conn_handle);
    EXPECT_FALSE(event.event.idle_timeout.timer_restarted);
  }
  // Sorted because the test makes no demand on the order in which equal timers report.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(handles, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

// Sends a threshold of 127, above the accepted range, and expects -85 in the relay. Both times are
// sent as 8000 ms and the start scan time is expected to arrive as 8500.
TEST_F(DckTest, PresenceStartIsRelayedWithSaneThresholdAndScanTime) {
  dck_Request request = dck_Request_init_zero;
  request.which_request = dck_Request_start_proximity_monitor_tag;
  // A reference into the request, so changing the threshold through it in the loop below changes
  // what is sent next.
  auto& start = request.request.start_proximity_monitor;
  start.has_address = start.has_address_type = start.has_rssi_threshold = true;
  start.address = 0xC0FFEE123456;
  start.address_type = 1;
  start.rssi_threshold = 127;
  start.has_on_lost_timeout_ms = start.has_start_scan_time_ms = true;
  start.on_lost_timeout_ms = 8000;
  start.start_scan_time_ms = 8000;
  Request(request);
  const auto relayed = Sent(dck::kBtHalEndpoint, dck_MessageType_REQUEST);
  ASSERT_EQ(relayed.size(), 1u);
  const auto relay = Decode<dck_Request>(relayed[0], dck_Request_fields);
  ASSERT_EQ(relay.which_request, dck_Request_start_proximity_monitor_tag);
  EXPECT_EQ(relay.request.start_proximity_monitor.rssi_threshold, -85);
  EXPECT_EQ(relay.request.start_proximity_monitor.start_scan_time_ms, 8500u);
  EXPECT_EQ(relay.request.start_proximity_monitor.address, 0xC0FFEE123456u);
  // The wearer counts as moving while the scan starts.
  EXPECT_TRUE(manager().tracker().override_active());
  const auto response =
      Decode<dck_Response>(Sent(kClientEndpoint, dck_MessageType_RESPONSE)[0], dck_Response_fields);
  EXPECT_FALSE(response.has_error_code);
  EXPECT_EQ(response.address, 0xC0FFEE123456u);

  // Limits: out of range becomes -85, the ends of the range stay.
  struct Case {
    int32_t sent;
    int32_t relayed;
  };
  // Each limit is tested from both sides: -121 and 1 lie just outside the range, -120 and 0 are
  // its last accepted values.
  for (const Case c : {Case{-121, -85}, Case{1, -85}, Case{-120, -120}, Case{0, 0}}) {
    // Without clearing, the earlier relays would still be counted and the size check of one would
    // fail from the first case on.
    harness_.ClearHostMessages();
    start.rssi_threshold = c.sent;
    Request(request);
    const auto again = Sent(dck::kBtHalEndpoint, dck_MessageType_REQUEST);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(Decode<dck_Request>(again[0], dck_Request_fields)
                  .request.start_proximity_monitor.rssi_threshold,
              c.relayed)
        << c.sent;
  }
}

TEST_F(DckTest, HalReportsReachTheClientAndAnotherPackageCannotBeTheClient) {
  // Makes kClientEndpoint the current client, which gives the other endpoint something to displace
  // and the later event somewhere to go.
  StartMotion();
  ASSERT_EQ(manager().client_endpoint(), kClientEndpoint);
  dck_Request scan = dck_Request_init_zero;
  scan.which_request = dck_Request_start_proximity_monitor_tag;
  scan.request.start_proximity_monitor.has_address = true;
  scan.request.start_proximity_monitor.has_address_type = true;
  scan.request.start_proximity_monitor.address = 0x112233445566;
  harness_.ClearHostMessages();
  Request(scan, kIntruderEndpoint);
  // Empty means that the other package gets no answer and that nothing was relayed to the HAL
  // either.
  EXPECT_TRUE(harness_.host_messages().empty());
  EXPECT_EQ(manager().client_endpoint(), kClientEndpoint);

  dck_Event event = dck_Event_init_zero;
  event.which_event = dck_Event_approach_confidence_report_tag;
  event.event.approach_confidence_report.has_confidence = true;
  event.event.approach_confidence_report.confidence = dck_ApproachConfidenceLevel_CONFIDENCE_HIGH;
  std::vector<uint8_t> bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(pb_encode(&stream, dck_Event_fields, &event));
  bytes.resize(stream.bytes_written);
  // Type 1 from the HAL is an event, not a request.
  harness_.SendFromHost(kMotionGatingAppId, dck_MessageType_REQUEST, dck::kBtHalEndpoint, bytes);
  // The single event reaches the client endpoint, so the sender's endpoint decides how the bytes
  // are decoded, not the message type alone.
  EXPECT_EQ(ClientEvents(), std::vector<pb_size_t>{dck_Event_approach_confidence_report_tag});
}

// The answer is expected to carry request id 5 and no error code, so a client can match it to its
// request but can't learn of the failure from has_error_code.
TEST_F(DckTest, UndecodableRequestIsAnsweredWithoutErrorCode) {
  harness_.SendFromHost(kMotionGatingAppId, dck_MessageType_REQUEST, kClientEndpoint,
                        std::vector<uint8_t>{0x08, 0x05, 0x12, 0x7F});
  const auto responses = Sent(kClientEndpoint, dck_MessageType_RESPONSE);
  ASSERT_EQ(responses.size(), 1u);
  const auto response = Decode<dck_Response>(responses[0], dck_Response_fields);
  EXPECT_EQ(response.request_id, 5u);
  EXPECT_FALSE(response.has_error_code);
}

// --- Monitors on their own ---

class RecordingApproach : public dck::ApproachMonitorCallbackInterface {
 public:
  void OnApproachConfidenceEvent(bool, uint16_t, dck::ApproachConfidence confidence) override {
    reports.push_back(confidence);
  }
  std::vector<dck::ApproachConfidence> reports;
};

// Feeds OnRssi directly, with no timer, read request or Enable involved. AddClient seeds the
// history with one 0, so after three zeros and a 10 it is 0, 0, 0, 0, 10. The three newest sum to
// 10 and the three oldest to 0, a delta of 10 in both windows.
TEST(ApproachMonitorTest, RisingRssiGoesStraightToHighAndOutOfRangeReadingsAreIgnored) {
  dck::ApproachMonitor monitor(dck::kBleCapabilityReadRssi);
  RecordingApproach reports;
  monitor.SetCallback(&reports);
  dck::ApproachMonitorClient client;
  client.conn_handle = 0x10;
  ASSERT_TRUE(monitor.AddClient(client));
  const size_t index = monitor.FindClientIndex(0x10);
  for (int rssi : {0, 0, 0}) monitor.OnRssi(index, rssi);
  EXPECT_EQ(monitor.client(index).confidence, dck::kNone);
  monitor.OnRssi(index, 10);
  EXPECT_EQ(monitor.client(index).confidence, dck::kHigh);
  EXPECT_EQ(reports.reports, std::vector<dck::ApproachConfidence>{dck::kHigh});
  // -128 and 21 leave the history as it was; the windows still say 10.
  monitor.OnRssi(index, -128);
  monitor.OnRssi(index, 21);
  EXPECT_EQ(monitor.client(index).confidence, dck::kHigh);
  EXPECT_EQ(reports.reports.size(), 1u);
}

// ToConfidence only reads the client, so the cases don't affect each other and the starting level
// is set by hand. An exit needs both deltas under the limit: (5, 1) leaves high for medium, while
// (6, -20) stays high on the strength of one window.
TEST(ApproachMonitorTest, ConfidenceFallsByTheFirstExitRuleThatHolds) {
  dck::ApproachMonitorClient client;
  client.confidence = dck::kHigh;
  EXPECT_EQ(dck::ToConfidence(client, -13, -13), dck::kNone);
  EXPECT_EQ(dck::ToConfidence(client, 1, -20), dck::kLow);
  EXPECT_EQ(dck::ToConfidence(client, 5, 1), dck::kMedium);
  EXPECT_EQ(dck::ToConfidence(client, 6, -20), dck::kHigh);
  EXPECT_EQ(dck::ToConfidence(client, 100, 100), dck::kHigh);
  client.confidence = dck::kNone;
  // From none, one window above an entry limit is enough: 3 in the slow one gives low, 7 in the
  // fast one gives medium.
  EXPECT_EQ(dck::ToConfidence(client, 3, 0), dck::kLow);
  EXPECT_EQ(dck::ToConfidence(client, 0, 7), dck::kMedium);
}

// Records true for present and false for absent, in order, without telling devices apart.
class RecordingPresence : public dck::PresenceMonitorCallbackInterface {
 public:
  void OnPresenceStateEvent(dck::PresenceClient&, bool present) override {
    events.push_back(present);
  }
  std::vector<bool> events;
};

TEST_F(DckTest, UnheardDeviceIsAbsentWithinFiveSecondsOfTheScan) {
  RecordingPresence presence;
  // Starts as true so that the check for false also proves that Start was reached; an ASSERT
  // failing inside the lambda leaves only the lambda.
  bool started = true;
  // CHRE timers belong to the nanoapp that sets them, so the calls are made as this instance and
  // the timer event comes back to it.
  harness_.runtime().RunInNanoapp(instance_, [&] {
    auto& monitor = manager().presence_monitor();
    monitor.SetCallback(&presence);
    dck::PresenceClient device;
    const uint8_t address[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::memcpy(device.address, address, 6);
    ASSERT_TRUE(monitor.AddClient(device));
    // The harness has no BLE controller: the scan itself is refused, the
    // keepalive runs as it would while scanning.
    started = monitor.Start();
    monitor.StartKeepaliveTimer();
  });
  EXPECT_FALSE(started);
  // The device was never heard, so the first keepalive tick, at 5 s, marks it absent without
  // waiting for the lost timeout. The checks at 4,999 and 5,000 ms enclose that tick.
  harness_.AdvanceBy(std::chrono::milliseconds(4'999));
  EXPECT_TRUE(presence.events.empty());
  harness_.AdvanceBy(std::chrono::milliseconds(1));
  EXPECT_EQ(presence.events, std::vector<bool>{false});
  harness_.runtime().RunInNanoapp(
      instance_, [&] { EXPECT_EQ(manager().presence_monitor().GetAbsentClientsCount(), 1u); });
}

}  // namespace
