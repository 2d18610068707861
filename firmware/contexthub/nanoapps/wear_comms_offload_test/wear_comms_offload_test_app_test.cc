// The wear-comms test nanoapp on the nanoapp harness, over a wear-comms
// service double that records sends and hands the app received frames
// through its local endpoint adapter.

#include "wear_comms_offload_test/wear_comms_offload_test_app.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "chre.h"
#include "gtest/gtest.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_test/harness.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "vek/mf_services/wear_comms_offload/budget.h"

namespace chre::wcomms_offload::test {
namespace {

namespace wc = vek::mf_services::wear_comms_offload;
using nanoapp_test::Harness;

// One SendMessage or SendRequest call. The bytes are copied because the app frees its packet
// buffer as soon as the call returns.
struct Sent {
  bool request;
  std::vector<uint8_t> bytes;
};

// Stands in for the service: it keeps the registered endpoint and listener so that tests can call
// them as the service would, and lets a test script the results of coming sends through statuses.
class FakeApi final : public wc::WearCommsOffloadApiInterface {
 public:
  pw::Status RegisterLocalEndpointClient(wc::LocalEndpoint& endpoint) override {
    local = &endpoint;
    return pw::OkStatus();
  }
  pw::Status UnregisterLocalEndpointClient(std::string_view) override { return pw::OkStatus(); }
  pw::Status RegisterRemoteEndpointListener(wc::RemoteEndpointListenerInterface& l,
                                            uint32_t id_number, std::string_view id,
                                            std::string_view, std::string_view) override {
    listener = &l;
    remote_id_number = id_number;
    remote_id = std::string(id);
    return pw::OkStatus();
  }
  pw::Status UnregisterRemoteEndpointListener(wc::RemoteEndpointListenerInterface&) override {
    return pw::OkStatus();
  }
  pw::Status SendMessage(std::string_view, pw::ConstByteSpan data) override {
    return Record(false, data);
  }
  pw::Status SendRequest(std::string_view, std::string_view, pw::ConstByteSpan data) override {
    return Record(true, data);
  }
  pw::Status SendResponse(std::string_view local_id, uint32_t request_id,
                          pw::ConstByteSpan data) override {
    // Responses succeed without using up an entry of statuses, so scripted results apply to
    // messages and requests alone.
    responses.push_back({std::string(local_id), request_id, data.size()});
    return pw::OkStatus();
  }
  // Shared by both send calls. The packet is recorded before its result is chosen, so sent counts
  // attempts: a scripted failure still adds an entry.
  pw::Status Record(bool request, pw::ConstByteSpan data) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    sent.push_back({request, std::vector<uint8_t>(bytes, bytes + data.size())});
    // Results are taken from the front, one per send; once the list is empty, sends succeed.
    if (!statuses.empty()) {
      const pw::Status status = statuses.front();
      statuses.erase(statuses.begin());
      return status;
    }
    return pw::OkStatus();
  }

  struct Response {
    std::string local_id;
    uint32_t request_id;
    size_t size;
  };
  // Both pointers are borrowed from the app and stay null until its Initialize registers them.
  wc::LocalEndpoint* local = nullptr;
  wc::RemoteEndpointListenerInterface* listener = nullptr;
  uint32_t remote_id_number = 0;
  std::string remote_id;
  std::vector<Sent> sent;
  std::vector<pw::Status> statuses;  // the next sends' results
  std::vector<Response> responses;
};

// The app as a built-in nanoapp of its own for each test.
class AppNanoapp final : public vek::chre::StaticNanoapp {
 public:
  explicit AppNanoapp(wc::WearCommsOffloadApiInterface& api)
      : StaticNanoapp("WearCommsOffloadTestApp", kAppId), app(api) {}
  bool DoStart() override { return app.Initialize(); }
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override {
    app.HandleEvent(sender, type, data);
  }
  // Held as a member, so each test gets a new app bound to its own FakeApi. The production wrapper
  // keeps its app in a file-wide pointer, which would carry state and the first API from test to
  // test.
  WearCommsOffloadTestApp app;
};

// Encodes a configure request as the host would send it. An empty mode or start leaves that field
// unset, which is how the tests reach the "not set" errors; count, size and interval are marked as
// set in all cases. Mode 1 starts a request session and mode 2 a message session.
std::vector<uint8_t> Configure(std::optional<uint32_t> mode, std::optional<bool> start,
                               uint32_t count, uint32_t size, uint64_t interval_ms) {
  nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
  request.which_request = nanoapp_cli_util_Request_wear_comms_test_nanoapp_request_tag;
  auto& inner = request.request.wear_comms_test_nanoapp_request;
  inner.which_request = nanoapp_cli_util_WearCommsTestNanoappRequest_send_configure_tag;
  auto& configure = inner.request.send_configure;
  configure.has_mode = mode.has_value();
  configure.mode = static_cast<nanoapp_cli_util_WearCommsTestNanoappRequest_SendConfigure_Mode>(
      mode.value_or(0));
  configure.has_start = start.has_value();
  configure.start = start.value_or(false);
  configure.has_packet_count = configure.has_packet_size = configure.has_interval_ms = true;
  configure.packet_count = count;
  configure.packet_size = size;
  configure.interval_ms = interval_ms;
  std::vector<uint8_t> out(512);
  pb_ostream_t stream = pb_ostream_from_buffer(out.data(), out.size());
  EXPECT_TRUE(pb_encode(&stream, nanoapp_cli_util_Request_fields, &request));
  // Cut to the encoded length, so the unused rest of the 512 bytes is not sent as part of the
  // message.
  out.resize(stream.bytes_written);
  return out;
}

// Starts the app on the harness before each test, so the endpoints are registered by the time a
// test body runs. Time moves just when a test advances it, which makes the number of timer ticks
// exact.
class WearCommsTestAppTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(harness_.Start(nanoapp_), 0); }
  void FromCli(const std::vector<uint8_t>& bytes) {
    harness_.SendFromHost(kAppId, kCliHostMessageType, 0x0010, bytes);
  }
  // One period of the sessions' 10 ms timer, and a little more (the
  // period is rounded up to whole clock ticks).
  void Tick() { harness_.AdvanceBy(std::chrono::milliseconds(11)); }
  // Covers the given number of 10 ms periods plus 1 ms of slack: Periods(300) advances 3001 ms. It
  // fits sessions configured with a 10 ms interval.
  void Periods(int count) { harness_.AdvanceBy(std::chrono::milliseconds(10 * count + 1)); }
  // A frame from the phone for the app's local endpoint.
  void Deliver(wc::RxMessageKind kind, std::vector<uint8_t> payload, uint32_t request_id = 0) {
    // The frame holds 16 bytes, so the payload must not be longer than that.
    std::optional<pw::multibuf::MultiBuf> buffer = budget_.frames.AllocateContiguous(16);
    ASSERT_TRUE(buffer.has_value());
    wc::UniquePtr<wc::RxMessage> message = budget_.rx_messages.MakeUnique(std::move(*buffer));
    std::memcpy(message->GetWritablePayloadBuffer().data(), payload.data(), payload.size());
    ASSERT_EQ(message->set_payload_length(static_cast<uint16_t>(payload.size())), pw::OkStatus());
    message->set_kind(kind);
    message->set_request_id(request_id);
    // Ownership of the message passes to the endpoint here, so the test cannot touch it
    // afterwards.
    ASSERT_EQ(api_.local->OnDataReceived(std::move(message)), pw::OkStatus());
    // Lets the posted event reach the app without moving the clock, so no send timer comes due.
    harness_.AdvanceBy(std::chrono::nanoseconds(0));
  }

  pw::log_host::ScopedCapture logs_;
  Harness harness_;
  wc::Budget budget_;
  FakeApi api_;
  // Declared after api_ because it is constructed with it and has to be destroyed first.
  AppNanoapp nanoapp_{api_};
};

TEST_F(WearCommsTestAppTest, RegistersItsEndpointsAtStart) {
  ASSERT_NE(api_.local, nullptr);
  EXPECT_EQ(wc::View(api_.local->id), "/mcu/echo_service");
  EXPECT_EQ(api_.local->id_number, 7u);
  // The app registers itself as the listener, not a separate object.
  EXPECT_EQ(api_.listener, &nanoapp_.app);
  EXPECT_EQ(api_.remote_id, "/android/echo_service");
  EXPECT_EQ(api_.remote_id_number, 8u);
}

TEST_F(WearCommsTestAppTest, MessageSessionSendsNumberedPackets) {
  FromCli(Configure(2, true, 3, 995, 10));
  EXPECT_TRUE(logs_.Contains("Requested packet size too large!"));
  EXPECT_EQ(nanoapp_.app.mode(), SendMode::kNone);
  FromCli(Configure(std::nullopt, true, 3, 4, 10));
  EXPECT_TRUE(logs_.Contains("Send mode not set"));

  // The largest accepted size, with more than 256 packets so that the fill byte wraps around.
  FromCli(Configure(2, true, 300, 994, 10));
  // Refused while the first session runs; the 300 sends expected below show that it did not
  // replace the count of 300 with 3.
  FromCli(Configure(2, true, 3, 4, 10));
  EXPECT_TRUE(logs_.Contains("Send session already in progress!"));
  Periods(300);
  ASSERT_EQ(api_.sent.size(), 300u);
  EXPECT_FALSE(api_.sent[0].request);
  EXPECT_EQ(api_.sent[0].bytes.size(), 994u);
  EXPECT_EQ(api_.sent[1].bytes.front(), 1);
  EXPECT_EQ(api_.sent[257].bytes.back(), 1);  // 257 mod 256
  EXPECT_TRUE(logs_.Contains("===Send Test Completed: SUCCESS==="));
  EXPECT_EQ(nanoapp_.app.mode(), SendMode::kNone);
  Tick();
  EXPECT_EQ(api_.sent.size(), 300u);  // the timer stopped
}

TEST_F(WearCommsTestAppTest, RequestSessionCountsAFailedSendAsLostAndAnswered) {
  // The second of three sends fails with a status other than Unavailable, so the session goes on.
  api_.statuses = {pw::OkStatus(), pw::Status::Internal(), pw::OkStatus()};
  FromCli(Configure(1, true, 3, 2, 10));
  Periods(3);
  ASSERT_EQ(api_.sent.size(), 3u);
  EXPECT_TRUE(api_.sent[0].request);
  EXPECT_TRUE(logs_.Contains("Could not send test packet! Skipping packet 2"));
  // The failed send already counts as one answer, so responses_ is 1 of 3 and two real responses
  // are still needed: the first makes it 2, the second 3, which ends the session.
  EXPECT_EQ(nanoapp_.app.mode(), SendMode::kRequests);  // waiting for responses
  Deliver(wc::RxMessageKind::kResponse, {0});
  EXPECT_EQ(nanoapp_.app.mode(), SendMode::kRequests);
  Deliver(wc::RxMessageKind::kResponse, {2});
  EXPECT_EQ(nanoapp_.app.mode(), SendMode::kNone);
  EXPECT_TRUE(logs_.Contains("===Send Test Completed: SUCCESS==="));
  EXPECT_TRUE(logs_.Contains("===Total Lost Packets: 1==="));
}

TEST_F(WearCommsTestAppTest, UnavailableEndsTheSessionWithError) {
  // Unavailable on the first send ends the session at once, with four of the five packets unsent.
  api_.statuses = {pw::Status::Unavailable()};
  FromCli(Configure(2, true, 5, 2, 10));
  Tick();
  EXPECT_TRUE(logs_.Contains("===Send Test Completed: ERROR==="));
  EXPECT_EQ(nanoapp_.app.mode(), SendMode::kNone);
}

TEST_F(WearCommsTestAppTest, RequestsFromThePhoneAreEchoedAndFramesFreed) {
  Deliver(wc::RxMessageKind::kRequest, {9, 8, 7}, /*request_id=*/42);
  ASSERT_EQ(api_.responses.size(), 1u);
  EXPECT_EQ(api_.responses[0].local_id, "/mcu/echo_service");
  EXPECT_EQ(api_.responses[0].request_id, 42u);
  EXPECT_EQ(api_.responses[0].size, 3u);
  Deliver(wc::RxMessageKind::kMessage, {0xAB});
  EXPECT_TRUE(logs_.Contains("Got a Message. Size: 1, First byte: ab"));
  // Both frames have gone back to their pools once the events were handled, though the app itself
  // frees nothing.
  EXPECT_EQ(budget_.rx_messages.in_use(), 0u);
  EXPECT_EQ(budget_.frames.buffers_in_use(), 0u);
}

TEST_F(WearCommsTestAppTest, BlockedPausesAndUnblockedResumes) {
  FromCli(Configure(2, true, 10, 2, 10));
  Tick();
  // Called on the listener as the service would; the adapter turns it into an event, which the
  // zero advance then delivers.
  api_.listener->OnWearCommsOffloadTxBlocked();
  harness_.AdvanceBy(std::chrono::nanoseconds(0));
  EXPECT_TRUE(logs_.Contains("Rcvd tx blocked! Pausing sends"));
  Periods(5);
  // Just the packet sent before the block: five periods pass without a tick.
  EXPECT_EQ(api_.sent.size(), 1u);
  api_.listener->OnWearCommsOffloadTxUnblocked();
  harness_.AdvanceBy(std::chrono::nanoseconds(0));
  Tick();
  // The session picks up where it was, one interval after the unblock, as the new timer starts a
  // full period.
  EXPECT_EQ(api_.sent.size(), 2u);
  // A stop request; the zero count, size and interval are not looked at.
  FromCli(Configure(2, false, 0, 0, 0));
  EXPECT_EQ(nanoapp_.app.mode(), SendMode::kNone);
}

TEST(ChreAdapters, WithoutInstanceIdEventsAreDroppedAndFramesFreed) {
  pw::log_host::ScopedCapture logs;
  Harness harness;
  wc::Budget budget;
  // Used directly, with no nanoapp to call set_instance_id, so there is no instance to address
  // events to.
  wc::ChreLocalEndpoint endpoint(1, "/mcu/x", "p", "d");
  std::optional<pw::multibuf::MultiBuf> buffer = budget.frames.AllocateContiguous(8);
  ASSERT_TRUE(buffer.has_value());
  EXPECT_EQ(endpoint.OnDataReceived(budget.rx_messages.MakeUnique(std::move(*buffer))),
            pw::Status::DataLoss());
  EXPECT_TRUE(logs.Contains("Instance ID was not set"));
  EXPECT_TRUE(logs.Contains("Could not post data to CHRE"));
  // The endpoint had taken ownership of the message, so it must free it even when the event cannot
  // be posted.
  EXPECT_EQ(budget.rx_messages.in_use(), 0u);
  wc::ChreRemoteEndpointListener listener;
  listener.OnWearCommsOffloadReady();
  EXPECT_TRUE(logs.Contains("Could not post ready state to CHRE"));
}

}  // namespace
}  // namespace chre::wcomms_offload::test
