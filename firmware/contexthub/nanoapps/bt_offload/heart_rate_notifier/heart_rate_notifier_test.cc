// The heart-rate broadcast nanoapp on the nanoapp harness: the host's
// requests as nanopb writes them, heart-rate batches in their CHRE layout,
// notifications through a recording BLE link, and the host messages read
// back with nanopb.

#include <chrono>
#include <vector>

#include "fitness_common/chre_services.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "heart_rate_notifier/heart_rate_notifier_app.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"

namespace chre::bt_offload::heart_rate_notifier {
namespace {

using std::chrono::milliseconds;

// The tests drive the nanoapp by posting raw events and messages, so the event and endpoint values
// are written out here instead of coming from the app's header.
constexpr uint16_t kHeartRateEvent = 0x01C1;
constexpr uint16_t kHostEndpoint = 0x0042;
// The sender's endpoint decides how a message is read: the last test sends type 1 from here and
// its bytes are taken as a nanoapp_cli_util_Request, not as one of the host's own messages.
constexpr uint16_t kUtilityEndpoint = 0x9027;
constexpr uint8_t kContinuous = 1, kOff = 0;  // chre::SensorMode

struct Notification {
  uint16_t conn_handle;
  uint16_t att_handle;
  std::vector<uint8_t> bytes;
};
// Stands in for the Bluetooth link. A notification is recorded before the result is returned, so
// sent counts attempts, including those answered with an error. A result of 0 means success; a
// test sets another value to play a refusal.
struct RecordingBle : BleNotifier {
  uint8_t Notify(uint16_t conn, uint16_t att, pw::ConstByteSpan packet) override {
    const auto* p = reinterpret_cast<const uint8_t*>(packet.data());
    // The packet is a view of the caller's memory, so its bytes are copied to stay readable after
    // Notify returns.
    sent.push_back({conn, att, {p, p + packet.size()}});
    return result;
  }
  size_t To(uint16_t conn) const {
    size_t n = 0;
    for (const Notification& s : sent) n += s.conn_handle == conn ? 1 : 0;
    return n;
  }
  std::vector<Notification> sent;
  uint8_t result = 0;
};

// Encodes into a 64-byte buffer and then cuts it to the bytes written. The size is a ceiling: a
// longer message makes pb_encode return false, which fails the test here and not later in the
// nanoapp.
template <typename Message>
std::vector<uint8_t> Encode(const pb_msgdesc_t* fields, const Message& message) {
  std::vector<uint8_t> bytes(64);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, fields, &message));
  bytes.resize(stream.bytes_written);
  return bytes;
}

// An empty optional clears the has_ flag, so the field is left out of the encoded message. That
// differs from passing 0, which sends the field with the value 0; the refusal test uses both forms
// for the attribute handle.
std::vector<uint8_t> StartRemote(std::optional<uint32_t> conn, std::optional<uint32_t> att,
                                 std::optional<uint32_t> interval) {
  bt_offload_HeartRateNotifierTXStartRemoteBroadcast m =
      bt_offload_HeartRateNotifierTXStartRemoteBroadcast_init_zero;
  m.has_conn_handle = conn.has_value();
  m.conn_handle = conn.value_or(0);
  m.has_att_handle = att.has_value();
  m.att_handle = att.value_or(0);
  m.has_tx_interval_ms = interval.has_value();
  m.tx_interval_ms = interval.value_or(0);
  return Encode(bt_offload_HeartRateNotifierTXStartRemoteBroadcast_fields, m);
}
std::vector<uint8_t> StartLocal(uint32_t interval) {
  bt_offload_HeartRateNotifierTXStartLocalBroadcast m = {true, interval};
  return Encode(bt_offload_HeartRateNotifierTXStartLocalBroadcast_fields, m);
}
// An empty list leaves conn_handles_count at 0 and encodes to no bytes, giving a stop request that
// names no connection.
std::vector<uint8_t> StopRemote(std::vector<uint32_t> handles) {
  bt_offload_HeartRateNotifierTXStopRemoteBroadcast m =
      bt_offload_HeartRateNotifierTXStopRemoteBroadcast_init_zero;
  for (uint32_t h : handles) m.conn_handles[m.conn_handles_count++] = h;
  return Encode(bt_offload_HeartRateNotifierTXStopRemoteBroadcast_fields, m);
}

// Runs the nanoapp on the harness with a simulated clock. Members are built in declaration order:
// log capture comes first so that it covers the rest, sensors_ needs harness_, and app_ needs
// ble_. Destruction runs in reverse, so the app goes before the link and harness it uses.
class HeartRateNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A broadcast's last-sent time 0 means never sent: samples come later.
    harness_.AdvanceBy(milliseconds(1'000));
    instance_ = harness_.Start(app_);
    // A fatal failure in SetUp keeps the test body from running, so no test posts events to
    // instance 0.
    ASSERT_NE(instance_, 0);
  }
  HeartRateNotifierAppManager& manager() { return *BtOffloadHeartRateNotifierApp::manager(); }
  void Host(uint32_t type, const std::vector<uint8_t>& bytes = {}) {
    harness_.SendFromHost(kHeartRateNotifierAppId, type, kHostEndpoint, bytes);
  }
  // Posts a batch of one sample stamped with the harness's current time. The clock moves only
  // through AdvanceBy, so two calls without it between them carry the same timestamp.
  void HeartRate(float bpm, uint8_t accuracy = 3) {
    uint32_t handle = 0;
    // The sensor lookup is a CHRE call, so it runs in the nanoapp's context; the handle it yields
    // is put in the batch.
    harness_.RunIn(instance_, [&] { chreSensorFindDefault(fitness::kSensorHeartRate, &handle); });
    harness_.PostEvent(instance_, kHeartRateEvent,
                       nanoapp_test::FloatBatch(harness_.NowNs(), handle, accuracy, {{0, bpm}}));
  }
  // The state reports the host received, in order.
  std::vector<bt_offload_HeartRateNotifierTXState> States() const {
    std::vector<bt_offload_HeartRateNotifierTXState> states;
    for (const auto& m : harness_.host_messages()) {
      // Heart-rate data and state reports arrive in the same message list, so other types are
      // skipped before decoding.
      if (m.message_type != kMessageTxState) continue;
      bt_offload_HeartRateNotifierTXState state = bt_offload_HeartRateNotifierTXState_init_zero;
      pb_istream_t stream = pb_istream_from_buffer(m.bytes.data(), m.bytes.size());
      EXPECT_TRUE(pb_decode(&stream, bt_offload_HeartRateNotifierTXState_fields, &state));
      // Holds for reports the nanoapp sends unasked as well as for replies to kMessageTxStateGet.
      EXPECT_EQ(m.host_endpoint, kHostEndpoint);
      states.push_back(state);
    }
    return states;
  }
  // The heart rates sent to the host for the local broadcast, in order; remote broadcasts show up
  // in ble_.sent instead.
  std::vector<uint32_t> LocalSamples() const {
    std::vector<uint32_t> samples;
    for (const auto& m : harness_.host_messages()) {
      if (m.message_type != kMessageData) continue;
      bt_offload_HeartRateNotifierData data = bt_offload_HeartRateNotifierData_init_zero;
      pb_istream_t stream = pb_istream_from_buffer(m.bytes.data(), m.bytes.size());
      EXPECT_TRUE(pb_decode(&stream, bt_offload_HeartRateNotifierData_fields, &data));
      samples.push_back(data.heart_rate_bpm);
    }
    return samples;
  }

  pw::log_host::ScopedCapture logs_;
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  RecordingBle ble_;
  fitness::testing::Testable<BtOffloadHeartRateNotifierApp> app_{ble_};
  uint16_t instance_ = 0;
};

TEST_F(HeartRateNotifierTest, ARemoteBroadcastNotifiesTheTruncatedHeartRate) {
  Host(kMessageTxStartRemote, StartRemote(0x41, 0x2A, std::nullopt));
  const auto configures = sensors_.Configures(fitness::kSensorHeartRate);
  ASSERT_EQ(configures.size(), 1u);
  EXPECT_EQ(configures[0].mode, kContinuous);
  // The start left its interval out, so the default applies. Both figures are nanoseconds: 1 s
  // between samples and 0.5 s of batching latency.
  EXPECT_EQ(configures[0].interval, 1'000'000'000u);
  EXPECT_EQ(configures[0].latency, 500'000'000u);

  HeartRate(72.9f);
  ASSERT_EQ(ble_.sent.size(), 1u);
  EXPECT_EQ(ble_.sent[0].conn_handle, 0x41);
  EXPECT_EQ(ble_.sent[0].att_handle, 0x2A);
  // The second byte is the rate: 72.9 becomes 72, which is 0x48; rounding would have given 0x49.
  EXPECT_EQ(ble_.sent[0].bytes, (std::vector<uint8_t>{0x00, 0x48}));
  // The default interval is a second; out-of-range values are no heart rate.
  harness_.AdvanceBy(milliseconds(500));
  HeartRate(80.0f);
  harness_.AdvanceBy(milliseconds(600));
  HeartRate(0.5f);
  HeartRate(300.0f);
  EXPECT_EQ(ble_.sent.size(), 1u);
  // Sent at the same instant as the two rejected samples, 1,100 ms after the first notification.
  // It goes out because a rejected sample does not use up the interval.
  HeartRate(81.0f);
  EXPECT_EQ(ble_.sent.size(), 2u);
  // A refused notification is logged and the broadcast goes on.
  ble_.result = 3;
  harness_.AdvanceBy(milliseconds(1'100));
  HeartRate(82.0f);
  EXPECT_TRUE(logs_.Contains("chrexBleSendNotify failed with error 3"));

  // Stopping the only broadcast switches the sensor off.
  Host(kMessageTxStopRemote, StopRemote({0x41}));
  // Exactly two configurations in the whole test: one on start, one on stop. Samples and the
  // failed notification cause none.
  ASSERT_EQ(sensors_.Configures(fitness::kSensorHeartRate).size(), 2u);
  EXPECT_EQ(sensors_.Configures(fitness::kSensorHeartRate)[1].mode, kOff);
}

TEST_F(HeartRateNotifierTest, InvalidStartsAndStopsAreRefusedWithTheirError) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* log;
  };
  // The first case is one millisecond over the 24-hour limit. 0x0F00 lies just above 0x0EFF, the
  // highest Bluetooth connection handle, and 0 is never a valid attribute handle. Absent and
  // out-of-range handles give the same error.
  for (const Case& c : std::vector<Case>{
           {StartRemote(0x41, 0x2A, 86'400'001), "proto error 3 <Invalid TX interval>"},
           {StartRemote(std::nullopt, 0x2A, 1000), "proto error 1 <Invalid connection handle>"},
           {StartRemote(0x41, std::nullopt, 1000), "proto error 2 <Invalid attribute handle>"},
           {StartRemote(0x0F00, 0x2A, 1000), "proto error 1 <Invalid connection handle>"},
           {StartRemote(0x41, 0, 1000), "proto error 2 <Invalid attribute handle>"},
       }) {
    Host(kMessageTxStartRemote, c.bytes);
    EXPECT_TRUE(logs_.Contains(c.log)) << c.log;
  }
  // A refused start must leave no trace: no broadcast stored and the sensor never configured.
  EXPECT_FALSE(manager().broadcasts().OngoingBroadcast());
  EXPECT_TRUE(sensors_.Configures(fitness::kSensorHeartRate).empty());
  // The limit is inclusive: exactly 86,400,000 ms is accepted.
  Host(kMessageTxStartRemote, StartRemote(0x41, 0x2A, 86'400'000));
  EXPECT_EQ(manager().broadcasts().size(), 1u);

  // {5, 0x0F00} is refused as a whole.
  Host(kMessageTxStartRemote, StartRemote(5, 0x2B, 1000));
  // The valid handle stands first, so removing handles while still checking the list would drop
  // connection 5 and leave one broadcast instead of two.
  Host(kMessageTxStopRemote, StopRemote({5, 0x0F00}));
  EXPECT_TRUE(logs_.Contains("Invalid TxStopRemoteBroadcast proto error 1"));
  EXPECT_EQ(manager().broadcasts().size(), 2u);
  // A stop without handles removes nothing; it does not mean stopping everything.
  Host(kMessageTxStopRemote, StopRemote({}));
  EXPECT_EQ(manager().broadcasts().size(), 2u);
  const std::vector<uint8_t> garbage = {0x0A, 0x05};
  Host(kMessageTxStartLocal, garbage);
  EXPECT_TRUE(logs_.Contains("TxStartLocal failed to decode"));
  Host(9);
  EXPECT_TRUE(logs_.Contains("Unhandled host message: 9"));
}

// Covers slot use and timing together: two remote slots plus one local, with each broadcast
// measuring its interval separately against one stream of samples.
TEST_F(HeartRateNotifierTest, TwoRemotesAndTheLocalBroadcastEachKeepTheirInterval) {
  Host(kMessageTxStartRemote, StartRemote(1, 0x10, 1000));
  Host(kMessageTxStartRemote, StartRemote(2, 0x20, 3000));
  // The same connection again takes the new attribute and interval, no slot.
  Host(kMessageTxStartRemote, StartRemote(2, 0x21, 3000));
  Host(kMessageTxStartRemote, StartRemote(3, 0x30, 1000));
  EXPECT_TRUE(logs_.Contains("reached max connections 2"));
  Host(kMessageTxStartLocal, StartLocal(2000));
  ASSERT_EQ(manager().broadcasts().size(), 3u);
  // The local broadcast was started last yet sits at index 0, so code that indexes broadcasts()
  // cannot assume start order.
  EXPECT_EQ(manager().broadcasts()[0].mode, broadcast_handler::Mode::kLocal);

  // Samples fall at 0 to 5 s. Connection 1 (1 s) takes all six, connection 2 (3 s) those at 0 and
  // 3 s, and the local one (2 s) those at 0, 2 and 4 s, hence 100, 102, 104. A broadcast is due
  // once the elapsed time equals its interval.
  for (int s = 0; s < 6; ++s) {
    HeartRate(100.0f + static_cast<float>(s));
    harness_.AdvanceBy(milliseconds(1'000));
  }
  EXPECT_EQ(ble_.To(1), 6u);
  EXPECT_EQ(ble_.To(2), 2u);
  EXPECT_EQ(ble_.To(3), 0u);
  // The first sample notifies connection 1 and then 2, so entry 1 shows that the repeated start
  // replaced attribute 0x20.
  EXPECT_EQ(ble_.sent[1].att_handle, 0x21);
  EXPECT_EQ(LocalSamples(), (std::vector<uint32_t>{100, 102, 104}));

  Host(kMessageTxStateGet);
  const auto states = States();
  ASSERT_EQ(states.size(), 1u);
  // The state is a union, so its tag is checked before broadcasting is read.
  ASSERT_EQ(states[0].which_state, bt_offload_HeartRateNotifierTXState_broadcasting_tag);
  const auto& broadcasting = states[0].state.broadcasting;
  ASSERT_EQ(broadcasting.remote_count, 2u);
  EXPECT_EQ(broadcasting.remote[1].conn_handle, 2u);
  EXPECT_EQ(broadcasting.remote[1].tx_interval_ms, 3000u);
  EXPECT_EQ(broadcasting.local.tx_interval_ms, 2000u);
}

// Accuracy 1 counts as off the wrist, while 2 and the default 3 let samples through. The host is
// told on a change and not per sample: two off-wrist samples yield one awaiting report, and the
// return yields one broadcasting report.
TEST_F(HeartRateNotifierTest, OffTheWristSendingPausesAndTheHostIsTold) {
  Host(kMessageTxStateGet);
  Host(kMessageTxStartRemote, StartRemote(1, 0x10, 1000));
  HeartRate(90.0f);
  harness_.AdvanceBy(milliseconds(1'100));
  HeartRate(90.0f, /*accuracy=*/1);
  harness_.AdvanceBy(milliseconds(1'100));
  HeartRate(90.0f, 1);
  EXPECT_EQ(ble_.sent.size(), 1u);
  // Same instant as the last off-wrist sample, yet it is sent at once, because paused samples do
  // not restart the interval.
  HeartRate(91.0f, 2);
  EXPECT_EQ(ble_.sent.size(), 2u);

  const auto states = States();
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].which_state, bt_offload_HeartRateNotifierTXState_stopped_tag);
  EXPECT_EQ(states[0].state.stopped.reason,
            bt_offload_StopErrorReason_STOP_ERROR_REASON_NO_BROADCAST);
  EXPECT_EQ(states[1].which_state, bt_offload_HeartRateNotifierTXState_awaiting_hr_tag);
  EXPECT_EQ(states[1].state.awaiting_hr.reason,
            bt_offload_AwaitingHrReason_AWAITING_HR_REASON_OFF_WRIST);
  EXPECT_EQ(states[2].which_state, bt_offload_HeartRateNotifierTXState_broadcasting_tag);
}

TEST_F(HeartRateNotifierTest, TheUtilitysStartStaysPendingUntilTheHostMarksItReady) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_heart_rate_notifier_nanoapp_request_tag;
  // A reference into request, so changing the start command later and encoding request again sends
  // the new values.
  auto& notifier = request.request.heart_rate_notifier_nanoapp_request;
  notifier.which_command = nanoapp_cli_util_HeartRateNotifierNanoappRequest_start_tag;
  notifier.command.start = {true, 7, true, 0x70};
  harness_.SendFromHost(kHeartRateNotifierAppId, 1, kUtilityEndpoint,
                        Encode(nanoapp_cli_util_Request_fields, request));
  ASSERT_EQ(manager().broadcasts().size(), 1u);
  EXPECT_EQ(manager().broadcasts()[0].state, broadcast_handler::State::kPending);
  // The sensor is already switched on while the broadcast is pending; only sending is held back.
  EXPECT_EQ(sensors_.Configures(fitness::kSensorHeartRate).size(), 1u);
  HeartRate(90.0f);
  EXPECT_TRUE(ble_.sent.empty());

  // The host's start names connection 8, but the broadcast it turns ready is the waiting one for
  // connection 7, which then gets the next sample.
  Host(kMessageTxStartRemote, StartRemote(8, 0x80, 1000));
  EXPECT_EQ(manager().broadcasts()[0].state, broadcast_handler::State::kReady);
  harness_.AdvanceBy(milliseconds(1'100));
  HeartRate(91.0f);
  EXPECT_EQ(ble_.To(7), 1u);
  EXPECT_EQ(ble_.To(8), 0u);  // still pending

  // A start without its handles is refused.
  notifier.command.start = {true, 9, false, 0};
  harness_.SendFromHost(kHeartRateNotifierAppId, 1, kUtilityEndpoint,
                        Encode(nanoapp_cli_util_Request_fields, request));
  EXPECT_TRUE(logs_.Contains("HR connection and attribute handles must be defined"));
  // Still the broadcasts for 7 and 8: the refused start for 9 took no slot.
  EXPECT_EQ(manager().broadcasts().size(), 2u);
}

}  // namespace
}  // namespace chre::bt_offload::heart_rate_notifier
