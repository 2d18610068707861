/*
 * Runs the service against recording doubles for host, socket manager and listeners, with real
 * builders, registries and queues on test pools. The fixture's helpers hand in one event and then
 * run the router, so the service has handled it when they return. Tests that need several events
 * pending at once post them directly and run the router later. The recorded host messages, socket
 * writes and listener calls are then compared with what is expected.
 */
#include "vek/mf_services/wear_comms_offload/service.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/doubles.h"
#include "testing/pools.h"
#include "testing/wire.h"

namespace vek::mf_services::wear_comms_offload {
namespace {

using testing::Bytes;
using testing::HostMessage;

constexpr uint16_t kHostEndpoint = 0x0042;
constexpr uint64_t kSocketId = 77;
constexpr uint64_t kSession = 0x1234;
// Local and remote numbers differ, so a frame filed or addressed under the wrong one shows up in
// the expectations.
constexpr uint32_t kLocalIdNumber = 7;
constexpr uint32_t kRemoteIdNumber = 8;

// Keeps a copy of each payload, because the message it came in is freed when OnDataReceived
// returns.
class RecordingEndpoint final : public LocalEndpoint {
 public:
  RecordingEndpoint() : LocalEndpoint(kLocalIdNumber, "/mcu/echo_service", "com.pkg", "ab") {}
  pw::Status OnDataReceived(UniquePtr<RxMessage> message) override {
    const pw::ConstByteSpan payload = message->payload();
    const auto* data = reinterpret_cast<const uint8_t*>(payload.data());
    received.emplace_back(data, data + payload.size());
    return pw::OkStatus();
  }
  std::vector<Bytes> received;
};

// Notes the callbacks in order in one list, so tests can check both which ones came and that none
// came twice.
class RecordingListener final : public RemoteEndpointListenerInterface {
 public:
  void OnWearCommsOffloadReady() override { calls.push_back("ready"); }
  void OnWearCommsOffloadUnavailable() override { calls.push_back("unavailable"); }
  void OnWearCommsOffloadTxBlocked() override { calls.push_back("blocked"); }
  void OnWearCommsOffloadTxUnblocked() override { calls.push_back("unblocked"); }
  std::vector<std::string> calls;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recording host is one shared object, so messages left by an earlier test are removed
    // first.
    host_.Take();
    // The router has to be in place before anything is posted to the service.
    service_.SetRouter(&router_);
    service_.Setup();
    ASSERT_EQ(service_.RegisterLocalEndpointClient(local_), pw::OkStatus());
    ASSERT_EQ(service_.RegisterRemoteEndpointListener(listener_, kRemoteIdNumber,
                                                      "/android/echo_service", "com.pkg", "ab"),
              pw::OkStatus());
  }
  void TearDown() override { service_.Teardown(); }

  // Passes through the interceptor like a real host message, so the tests for app, type and
  // endpoint all apply. The defaults are the values the service accepts.
  void FromHost(const Bytes& control, uint16_t endpoint = kHostEndpoint, uint32_t type = 1,
                uint64_t app_id = kWearCommsNanoappId) {
    interceptor_.InterceptMessage(app_id, type, endpoint, control.data(),
                                  static_cast<uint32_t>(control.size()), false, 0);
    router_.Run({&service_});
  }
  // The buffer comes from the phone's own pools, so received frames do not affect the counts of
  // the service's pools. It is contiguous, as HandleSocketData requires.
  void FromPhone(const Bytes& frame) {
    std::optional<pw::multibuf::MultiBuf> buffer = phone_.frames.AllocateContiguous(frame.size());
    ASSERT_TRUE(buffer.has_value());
    std::memcpy(buffer->ContiguousSpan()->data(), frame.data(), frame.size());
    service_.SocketReadReceived({kSocketId, std::move(*buffer)});
    router_.Run({&service_});
  }
  void Offload() {
    service_.SocketOffloaded({kSocketId, 512, 512, socket_manager::kWearCommsEndpointId});
    router_.Run({&service_});
  }
  // Reports a successful write, which makes the service send the next waiting payload. No payload
  // is needed here, since it is read just for a failed write.
  void WriteDone() {
    service_.SocketWriteResponse({kSocketId, pw::OkStatus(), std::nullopt});
    router_.Run({&service_});
  }
  // Start, offload, challenge written and answered.
  void Connect() {
    // Leaves host messages, a socket write and a "ready" call behind, so tests clear what they
    // want to count from zero. A failed ASSERT in here ends this helper but not the calling test.
    FromHost(testing::InitControl());
    FromHost(testing::StartControl(kSession, &challenge_, &reply_));
    Offload();
    WriteDone();
    FromPhone(testing::HandshakeFrame(reply_));
    ASSERT_TRUE(service_.authenticated());
  }
  // Take empties the record, so each call returns the updates since the last one and discards the
  // other messages. In the expectations 1 is connected, 3 error, 4 the start response, 5
  // disconnected and 6 the stop response.
  std::vector<uint32_t> Statuses() {
    std::vector<uint32_t> statuses;
    for (const HostMessage& message : host_.Take()) {
      if (auto update = testing::StatusUpdateOf(message); update.has_value()) {
        statuses.push_back(update->status);
      }
    }
    return statuses;
  }

  const Bytes challenge_{'a', 'b', 'c'};
  const Bytes reply_{'x', 'y', 'z'};
  pw::log_host::ScopedCapture logs_;
  testing::RecordingHost& host_ = testing::RecordingHost::Get();
  testing::Pools pools_;
  testing::Pools phone_;
  TxMessageBuilder tx_builder_{pools_.tx_messages, pools_.frames};
  MessageDecoder decoder_{pools_.rx_messages, pools_.frames};
  ControlMessageBuilder control_builder_{pools_.control_messages};
  RemoteEndpointRegistry remotes_{pools_.remote_endpoints};
  TxMessageQueueRegistry queues_{pools_.tx_queues};
  testing::RecordingSocketManager sockets_;
  chre::HostLinkInterceptor interceptor_;
  testing::LoopbackRouter router_;
  RequestIdCounter request_ids_;
  // Built from the members above it, so it has to be declared after them: members are initialised
  // in the order of declaration.
  Service service_{{tx_builder_, decoder_, control_builder_, remotes_, queues_, sockets_,
                    &interceptor_, request_ids_}};
  RecordingEndpoint local_;
  RecordingListener listener_;
};

TEST_F(ServiceTest, InitAnswersWithResponseAndBothEndpointLists) {
  FromHost(testing::InitControl());
  const std::vector<HostMessage> sent = host_.Take();
  // Three replies in the order in which HandleOffloadInit sends them; their types 1, 3 and 4 are
  // checked below.
  ASSERT_EQ(sent.size(), 3u);
  for (const HostMessage& message : sent) {
    EXPECT_EQ(message.app_id, kWearCommsNanoappId);
    EXPECT_EQ(message.host_endpoint, kHostEndpoint);
  }
  EXPECT_EQ(sent[0].type, 1u);
  // The first value is zero and takes no bytes, so just the 1 and the 3 are seen on the wire.
  EXPECT_EQ(sent[0].bytes, (Bytes{0x0A, 0x04, 0x10, 0x01, 0x18, 0x03}));  // 0, 1, 3
  EXPECT_EQ(sent[1].type, 3u);
  EXPECT_NE(testing::ProtocDecode("OffloadEventMessage", sent[1].bytes).find("/mcu/echo_service"),
            std::string::npos);
  EXPECT_EQ(sent[2].type, 4u);
  EXPECT_NE(
      testing::ProtocDecode("OffloadEventMessage", sent[2].bytes).find("/android/echo_service"),
      std::string::npos);
  EXPECT_TRUE(logs_.Contains("- /android/echo_service"));
}

TEST_F(ServiceTest, ChallengeAndMatchingReplyConnect) {
  FromHost(testing::InitControl());
  FromHost(testing::StartControl(kSession, &challenge_, &reply_));
  EXPECT_EQ(Statuses(), std::vector<uint32_t>{4});
  Offload();
  ASSERT_EQ(sockets_.writes.size(), 1u);
  // The whole frame as written to the socket; it ends with the challenge, "abc".
  EXPECT_EQ(sockets_.writes[0],
            (Bytes{0x00, 0x0B, 0x00, 0x00, 0x3A, 0x05, 0x0A, 0x03, 0x61, 0x62, 0x63}));
  WriteDone();
  FromPhone(testing::HandshakeFrame(reply_));
  EXPECT_TRUE(service_.authenticated());
  EXPECT_EQ(Statuses(), std::vector<uint32_t>{1});
  EXPECT_EQ(listener_.calls, std::vector<std::string>{"ready"});
  EXPECT_TRUE(logs_.Contains("Authentication successful!"));
}

TEST_F(ServiceTest, FailedRepliesAndEarlyDataDoNotAuthenticate) {
  FromHost(testing::InitControl());
  FromHost(testing::StartControl(kSession, &challenge_, &reply_));
  Offload();
  WriteDone();
  host_.Take();
  // A data frame first: refused without a status update.
  FromPhone(testing::MessageFrame(kLocalIdNumber, {1}));
  EXPECT_TRUE(logs_.Contains("Unexpected message while waiting for challenge"));
  EXPECT_TRUE(Statuses().empty());
  EXPECT_TRUE(local_.received.empty());
  // One byte short, then one byte off.
  FromPhone(testing::HandshakeFrame({'x', 'y'}));
  // Right length but a different last byte, so the byte comparison has to catch it, where the
  // reply before was already caught by its length.
  FromPhone(testing::HandshakeFrame({'x', 'y', 'Z'}));
  EXPECT_FALSE(service_.authenticated());
  EXPECT_EQ(Statuses(), (std::vector<uint32_t>{3, 3}));
  // Two failures are still below the limit. The early data frame is not counted, or the socket
  // would be closed by now.
  EXPECT_TRUE(sockets_.closes.empty());
  // The third failure closes the socket.
  FromPhone(testing::HandshakeFrame({}));
  // An empty reply counts as a failure like any other and brings the count to three.
  EXPECT_EQ(sockets_.closes, std::vector<uint64_t>{kSocketId});
  EXPECT_TRUE(listener_.calls.empty());
}

TEST_F(ServiceTest, WithoutConfigurationAnEmptyReplyDoesNotAuthenticate) {
  FromHost(testing::InitControl());
  FromHost(testing::StartControl(kSession));  // no challenge, no expected reply
  Offload();
  WriteDone();
  host_.Take();
  // The expected reply is empty as well, so the comparison alone would accept this one. It is
  // refused because authentication was not configured.
  FromPhone(testing::HandshakeFrame({}));
  EXPECT_FALSE(service_.authenticated());
  EXPECT_EQ(Statuses(), std::vector<uint32_t>{3});
}

TEST_F(ServiceTest, ControlMessagesOnlyFromTheInitialisingHostEndpoint) {
  FromHost(testing::StartControl(kSession, &challenge_, &reply_));  // before any init
  // No endpoint is bound yet, so the start message was refused and the session id is still zero.
  EXPECT_EQ(service_.session_id(), 0u);
  FromHost(testing::InitControl());
  FromHost(testing::StartControl(kSession, &challenge_, &reply_), /*endpoint=*/0x99);
  EXPECT_EQ(service_.session_id(), 0u);
  EXPECT_TRUE(logs_.Contains("Control message from host endpoint 153 refused"));
  // An init is accepted from any endpoint, so control passes to 0x99 (153 in the log), and its
  // start message now takes effect.
  FromHost(testing::InitControl(), 0x99);  // rebinds
  FromHost(testing::StartControl(kSession, &challenge_, &reply_), 0x99);
  EXPECT_EQ(service_.session_id(), kSession);
  // Other apps and types change nothing.
  host_.Take();
  // The endpoint is the bound one, so it is the type here, and the app id on the next line, that
  // gets the stop dropped.
  FromHost(testing::StopControl(kSession), 0x99, /*type=*/2);
  FromHost(testing::StopControl(kSession), 0x99, 1, /*app_id=*/kWearCommsNanoappId + 1);
  EXPECT_EQ(service_.session_id(), kSession);
  EXPECT_TRUE(host_.Take().empty());
}

TEST_F(ServiceTest, SocketWithoutSessionReportsErrorAndKeepsTheSocket) {
  FromHost(testing::InitControl());
  host_.Take();
  Offload();
  EXPECT_EQ(Statuses(), std::vector<uint32_t>{3});
  // The error does not discard the socket: its id is kept although no challenge was sent.
  EXPECT_EQ(service_.socket_id(), kSocketId);
  EXPECT_TRUE(sockets_.writes.empty());
  EXPECT_TRUE(logs_.Contains("Socket opened without session!"));
}

TEST_F(ServiceTest, EndpointTrafficAfterAuthentication) {
  Connect();
  // Changes the remote's number from 8 to 9 and moves its queue with it; the request below could
  // not be queued otherwise. The second entry is unknown and must not disturb the first.
  FromHost(testing::LookupResponseControl({{"/android/echo_service", 9}, {"/android/x", 3}}));
  EXPECT_TRUE(logs_.Contains("Remote endpoint /android/x(3) found was not requested"));
  sockets_.writes.clear();
  const std::byte payload[] = {std::byte{5}};
  ASSERT_EQ(service_.SendRequest("/android/echo_service", "/mcu/echo_service", payload),
            pw::OkStatus());
  router_.Run({&service_});
  ASSERT_EQ(sockets_.writes.size(), 1u);
  const Bytes& written = sockets_.writes[0];
  // Skips the four header bytes, since protoc can decode just the message that follows them.
  const std::string text =
      testing::ProtocDecode("WearCommsMessage", Bytes(written.begin() + 4, written.end()));
  EXPECT_NE(text.find("sequence_number: 1"), std::string::npos) << text;
  EXPECT_NE(text.find("destination_id: 9"), std::string::npos) << text;
  // This field carries the local endpoint's number, 7, to which the phone sends its answer.
  EXPECT_NE(text.find("request_id: 7"), std::string::npos) << text;
  // The phone's frames reach the local endpoint by id number.
  FromPhone(testing::ResponseFrame(kLocalIdNumber, {6, 6}));
  FromPhone(testing::MessageFrame(99, {1}));
  EXPECT_EQ(local_.received, std::vector<Bytes>{Bytes({6, 6})});
  EXPECT_TRUE(logs_.Contains("Local Endpoint 99 not found"));
  // Unknown or unlooked-up remotes cannot be sent to.
  EXPECT_EQ(service_.SendMessage("/android/none", payload), pw::Status::Unavailable());
  // The remote is known this time, so it is the missing reply endpoint that causes the refusal.
  EXPECT_EQ(service_.SendRequest("/android/echo_service", "/mcu/none", payload),
            pw::Status::Unavailable());
}

TEST_F(ServiceTest, RemoteWithIdNumberZeroCannotBeSentTo) {
  RecordingListener other;
  // Registering with 0 succeeds. No lookup response follows in this test, so the number stays 0
  // and sending is refused.
  ASSERT_EQ(service_.RegisterRemoteEndpointListener(other, 0, "/android/later", "p", "d"),
            pw::OkStatus());
  Connect();
  const std::byte payload[] = {std::byte{5}};
  EXPECT_EQ(service_.SendMessage("/android/later", payload), pw::Status::Unavailable());
  EXPECT_TRUE(logs_.Contains("Remote endpoint was not found in companion"));
}

TEST_F(ServiceTest, FlowControlKeepsNewestAndResendsAFailedWrite) {
  Connect();
  sockets_.writes.clear();
  listener_.calls.clear();
  // A failed write blocks sending; its payload comes back.
  const std::byte first[] = {std::byte{1}};
  ASSERT_EQ(service_.SendMessage("/android/echo_service", first), pw::OkStatus());
  router_.Run({&service_});
  ASSERT_EQ(sockets_.writes.size(), 1u);
  // Hands back the payload of the last write, as the service expects with a failed one.
  service_.SocketWriteResponse(
      {kSocketId, pw::Status::Unavailable(), std::move(sockets_.last_write)});
  router_.Run({&service_});
  EXPECT_FALSE(service_.write_available());
  EXPECT_EQ(listener_.calls, std::vector<std::string>{"blocked"});
  EXPECT_EQ(service_.SendMessage("/android/echo_service", first), pw::Status::Unavailable());

  service_.SocketWriteAvailable({kSocketId});
  router_.Run({&service_});
  ASSERT_EQ(sockets_.writes.size(), 2u);
  EXPECT_EQ(sockets_.writes[1], sockets_.writes[0]);  // the returned payload first
  WriteDone();
  // The write-available event sent the returned payload and left the flag false. It turned true
  // when the write response found nothing more to send.
  EXPECT_TRUE(service_.write_available());
  EXPECT_EQ(listener_.calls, (std::vector<std::string>{"blocked", "unblocked"}));

  // Three frames queued while blocked leave the last two.
  sockets_.writes.clear();
  // Posted but not handled yet, so the flag is still true and the three sends below are accepted.
  // The router then delivers the failure first, and the frames find writing blocked.
  service_.SocketWriteResponse(
      {kSocketId, pw::Status::Unavailable(), phone_.frames.AllocateContiguous(8)});
  for (uint8_t i = 1; i <= 3; ++i) {
    const std::byte payload[] = {std::byte{i}};
    ASSERT_EQ(service_.SendMessage("/android/echo_service", payload), pw::OkStatus());
  }
  router_.Run({&service_});
  EXPECT_TRUE(sockets_.writes.empty());
  service_.SocketWriteAvailable({kSocketId});
  router_.Run({&service_});
  // The resent payload is out by now. The first two responses bring out frames 2 and 3, and the
  // last one finds the queues empty.
  WriteDone();
  WriteDone();
  WriteDone();
  ASSERT_EQ(sockets_.writes.size(), 3u);  // the resent one, then frames 2 and 3
  EXPECT_EQ(sockets_.writes[1].back(), 2);
  EXPECT_EQ(sockets_.writes[2].back(), 3);
  // The queue holds two frames, so the third pushed out the first.
  EXPECT_TRUE(logs_.Contains("Overwrote old message for TX Queue 8"));
}

TEST_F(ServiceTest, ClosureAndStopResetReadiness) {
  Connect();
  host_.Take();
  // Id 78 while 77 is open: the event is ignored and the connection stays up.
  service_.SocketClosed({kSocketId + 1, 0});
  router_.Run({&service_});
  EXPECT_TRUE(service_.authenticated());
  EXPECT_TRUE(logs_.Contains("Ignoring closed event for unknown socket id: 78"));
  service_.SocketClosed({kSocketId, 0x13});
  router_.Run({&service_});
  EXPECT_FALSE(service_.authenticated());
  EXPECT_FALSE(service_.socket_id().has_value());
  EXPECT_EQ(Statuses(), std::vector<uint32_t>{5});
  EXPECT_EQ(listener_.calls, (std::vector<std::string>{"ready", "unavailable"}));
  FromHost(testing::StopControl(kSession));
  // The session outlived its socket, so the stop is still answered before the id is cleared.
  EXPECT_EQ(Statuses(), std::vector<uint32_t>{6});
  EXPECT_EQ(service_.session_id(), 0u);
}

TEST_F(ServiceTest, SendsBeforeAuthenticationAreRefused) {
  FromHost(testing::InitControl());
  FromHost(testing::StartControl(kSession, &challenge_, &reply_));
  Offload();
  WriteDone();
  const std::byte payload[] = {std::byte{1}};
  // The socket is writable, so the call itself succeeds; the refusal comes when the service
  // handles the posted frame.
  EXPECT_EQ(service_.SendMessage("/android/echo_service", payload), pw::OkStatus());  // posted
  router_.Run({&service_});
  EXPECT_TRUE(logs_.Contains("Send request before authentication"));
  // The refused frame went back to its pool when the posted record was destroyed.
  EXPECT_EQ(pools_.tx_messages.in_use(), 0u);
}

TEST(RequestIdCounter, RunsFromOneAndWrapsBeforeAllOnes) {
  RequestIdCounter fresh;
  EXPECT_EQ(fresh.Next(), 1u);
  EXPECT_EQ(fresh.Next(), 2u);
  // Starts two below the largest 32-bit value, so the next id is the last one and the one after it
  // wraps to 1, leaving out 0.
  RequestIdCounter late(0xFFFFFFFD);
  EXPECT_EQ(late.Next(), 0xFFFFFFFEu);
  EXPECT_EQ(late.Next(), 1u);
}

}  // namespace
}  // namespace vek::mf_services::wear_comms_offload

namespace vek::mf_services::wear_comms_offload {
namespace {

using ServiceDeathTest = ServiceTest;

// The failure is posted outside EXPECT_DEATH and handled inside it. The statement runs in a child
// process, so the check stops that one and the test goes on.
TEST_F(ServiceDeathTest, AFailedWriteWithoutItsPayloadStopsTheFirmware) {
  Connect();
  service_.SocketWriteResponse({kSocketId, pw::Status::Unavailable(), std::nullopt});
  EXPECT_DEATH(router_.Run({&service_}), "payload.has_value");
}

// Four bytes are exactly the header's length, the largest size that is still refused: a frame must
// have room for at least one byte more.
TEST(TxMessageDeathTest, AFrameBufferNoLongerThanTheHeaderStopsTheFirmware) {
  testing::Pools pools;
  std::optional<pw::multibuf::MultiBuf> buffer = pools.frames.AllocateContiguous(4);
  ASSERT_TRUE(buffer.has_value());
  EXPECT_DEATH(TxMessage message(std::move(*buffer)), "kWireProtocolHeaderSize");
}

}  // namespace
}  // namespace vek::mf_services::wear_comms_offload
