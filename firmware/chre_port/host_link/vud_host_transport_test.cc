// The "ChreMsg" server: acknowledgement before decoding, the connected host
// transport, write failures, and time-sync requests on the virtual clock.

#include "chre/host_link/vud_host_transport.h"

#include <mutex>
#include <vector>

#include "chre/host_link/chre_msg_server.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "chre_test/recorded_host_messages.h"
#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_msg.h"
#include "vud/vud_tx_msg.h"

namespace {

using Bytes = std::vector<uint8_t>;
using refcount::AdoptRef;
using refcount::reffed_ptr;
namespace fbs = chre::fbs;

// The host's end: records what the server sends on it, can refuse.
class HostSide : public vud::VudTransport {
 public:
  HostSide() : VudTransport(vud::kVudTransportKindAp) {}
  // A refused message is not recorded. Finish has to come before the buffer is read, because it
  // completes the message whose bytes are copied.
  vud::VudErr SendMsg(vud::VudTxMsg* msg) override {
    std::lock_guard lock(mutex_);
    if (refuse) return vud::kErrNoSpace;
    msg->Finish();
    sent_.emplace_back(msg->GetBufferPointer(), msg->GetBufferPointer() + msg->GetSize());
    return vud::kErrNone;
  }
  vud::VudErr FlushTxMsgQueue() override { return vud::kErrNone; }
  // Returns a copy and leaves the record in place, so a test calls clear() before it counts
  // afresh.
  std::vector<Bytes> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }
  bool refuse = false;

 private:
  std::mutex mutex_;
  std::vector<Bytes> sent_;
};

// The result points into `bytes`, which must outlive it. After `sent` is assigned again, a message
// read from it earlier can no longer be used.
const vud::VudMsg* ReadMsg(const Bytes& bytes) {
  const vud::VudMsg* msg = nullptr;
  EXPECT_EQ(vud::VudMsgGet(bytes.data(), bytes.size(), &msg), vud::kErrNone);
  return msg;
}

// Addressed from client 5, which is the 5 in the recorded call "hub info 5".
Bytes HubInfoRequest() {
  flatbuffers::FlatBufferBuilder builder;
  chre::HostProtocolChre::finalize(builder, fbs::ChreMessage::HubInfoRequest,
                                   fbs::CreateHubInfoRequest(builder).Union(), 5);
  return Bytes(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
}

class VudHostTransportTest : public vud::testing::VudTestEnv {
 protected:
  // The server manager is up before the transport that will register with it is made. AdoptRef
  // takes over the reference each new object starts with instead of adding one. The time-sync
  // state is static in ChreMsgServer, so it would carry over between tests without the reset.
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(vud::VudServerMgr::Init(), vud::kErrNone);
    host_ = AdoptRef(new HostSide());
    ASSERT_EQ(host_->Init(), vud::kErrNone);
    transport_ = AdoptRef(new chre::VudHostTransport());
    chre_test::ResetRecorded();
    chre::ChreMsgServer::resetTimeSyncForTest();
  }
  void TearDown() override {
    // The hook may hold references to locals of the finished test body, so it goes first.
    chre_test::Recorded().onCall = nullptr;
    transport_->Deinit();  // the server manager lets go of it
    transport_.reset();
    host_.reset();
    vud::VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }

  // A request of `type` to the server, as if it had come on the host's end.
  void Deliver(int32_t type, const Bytes& data) {
    // Builds two layers: the payload inside a request table, and that table inside a VUD message.
    // The server's handle routes the request, and host_ is passed as the transport it came on, so
    // it is what connectHost attaches.
    flatbuffers::FlatBufferBuilder req(256);
    auto bytes = req.CreateVector(data);
    req.Finish(vud::CreateVudMsgReq(req, type, ++req_id_,
                                    static_cast<int32_t>(transport_->handle()), bytes));
    vud::VudTxMsg msg;
    msg.SetMsgType(vud::VudMsgType::Req);
    msg.SetData(req.GetBufferPointer(), req.GetSize());
    msg.Finish();
    const vud::VudMsg* in = nullptr;
    ASSERT_EQ(vud::VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in), vud::kErrNone);
    // Succeeds even when the server fails the request: the error goes back to the host as a
    // response, not to this caller.
    ASSERT_EQ(vud::VudServerMgr::ProcessReq(host_.get(), in), vud::kErrNone);
    Settle();
  }

  pw::Status Write(uint8_t byte) {
    const uint8_t data[] = {byte};
    return transport_->Write(chre::HostTransport::kHostProtocolMessageType, data, true);
  }

  reffed_ptr<HostSide> host_;
  reffed_ptr<chre::VudHostTransport> transport_;
  chre::ChreMsgServer server_;
  pw::log_host::ScopedCapture logs_;
  int32_t req_id_ = 0;
};

TEST_F(VudHostTransportTest, RegistersUnderItsNameAndIdentifier) {
  ASSERT_TRUE(server_.Start(transport_.get(), nullptr).ok());
  vud::VudUuid uuid;
  std::memcpy(&uuid, chre::VudHostTransport::kChreMsgServerUuid, sizeof(uuid));
  reffed_ptr<vud::VudServer> found;
  ASSERT_EQ(vud::VudServerMgr::FindServer(&uuid, &found), vud::kErrNone);
  EXPECT_EQ(found.get(), static_cast<vud::VudServer*>(transport_.get()));
  EXPECT_STREQ(found->name(), "ChreMsg");
  // A null transport is refused with an error, not a crash.
  EXPECT_EQ(server_.Start(nullptr, nullptr), pw::Status::InvalidArgument());
}

TEST_F(VudHostTransportTest, AcknowledgesBeforeDecoding) {
  ASSERT_TRUE(server_.Start(transport_.get(), nullptr).ok());
  size_t sentWhenDecoded = 0;
  // Runs when the decoded request reaches its recorded handler and notes how many messages the
  // host had by then.
  chre_test::Recorded().onCall = [&] { sentWhenDecoded = host_->sent().size(); };
  Deliver(chre::HostTransport::kHostProtocolMessageType, HubInfoRequest());
  EXPECT_EQ(chre_test::Recorded().calls, std::vector<std::string>{"hub info 5"});
  // The one message already sent is the acknowledgement, so it went out before the request was
  // handled.
  EXPECT_EQ(sentWhenDecoded, 1u);
  auto sent = host_->sent();
  ASSERT_EQ(sent.size(), 1u);
  const vud::VudMsg* msg = ReadMsg(sent[0]);
  ASSERT_EQ(msg->msg_type(), vud::VudMsgType::Resp);
  const vud::VudMsgResp* resp = nullptr;
  ASSERT_EQ(vud::VudMsgGet(msg->data(), &resp), vud::kErrNone);
  EXPECT_EQ(resp->resp_type(), 6);
  EXPECT_EQ(static_cast<int>(resp->err()), 0);

  // Bytes that do not decode are acknowledged all the same, then the
  // generic error follows.
  host_->clear();
  Deliver(chre::HostTransport::kHostProtocolMessageType, Bytes{1, 2, 3});
  sent = host_->sent();
  // The first response is the acknowledgement with error 0; the second reports the failed status
  // that the receive function returned.
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(vud::VudMsgGet(ReadMsg(sent[0])->data(), &resp), vud::kErrNone);
  EXPECT_EQ(static_cast<int>(resp->err()), 0);
  ASSERT_EQ(vud::VudMsgGet(ReadMsg(sent[1])->data(), &resp), vud::kErrNone);
  EXPECT_EQ(static_cast<int>(resp->err()), vud::kErrUnknown);
  EXPECT_TRUE(logs_.Contains("Dropping invalid/corrupted message from host (length 3)"));
}

TEST_F(VudHostTransportTest, OtherRequestTypesGetThePlainServerHandling) {
  ASSERT_TRUE(server_.Start(transport_.get(), nullptr).ok());
  Deliver(2, Bytes{});
  EXPECT_TRUE(logs_.Contains("Received unsupported VUD request type 2."));
  auto sent = host_->sent();
  ASSERT_EQ(sent.size(), 1u);
  const vud::VudMsgResp* resp = nullptr;
  ASSERT_EQ(vud::VudMsgGet(ReadMsg(sent[0])->data(), &resp), vud::kErrNone);
  EXPECT_EQ(static_cast<int>(resp->err()), vud::kErrNotSupported);
  // The type is checked before the sender is attached, so this request left no transport to write
  // to.
  EXPECT_FALSE(transport_->isHostConnected());
}

TEST_F(VudHostTransportTest, WritesGoToTheHostThatLastSent) {
  ASSERT_TRUE(server_.Start(transport_.get(), nullptr).ok());
  // No request has come in yet, so there is no transport. The write fails without touching the
  // error count.
  EXPECT_EQ(Write(1), pw::Status::FailedPrecondition());
  EXPECT_EQ(transport_->errorCount(), 0u);

  host_->SetIsConnected(true);
  Deliver(chre::HostTransport::kHostProtocolMessageType, HubInfoRequest());
  EXPECT_TRUE(logs_.Contains("CHRE HAL is connected to the message server!"));
  host_->clear();
  ASSERT_TRUE(Write(7).ok());
  auto sent = host_->sent();
  ASSERT_EQ(sent.size(), 1u);
  const vud::VudMsg* msg = ReadMsg(sent[0]);
  // A write uses the host protocol type as the type of the message itself, whereas an
  // acknowledgement is a Resp message that holds the 6 inside.
  EXPECT_EQ(static_cast<int>(msg->msg_type()), 6);
  ASSERT_EQ(msg->data()->size(), 1u);
  EXPECT_EQ(msg->data()->Get(0), 7);

  // Changing the state raises the connection event that makes the transport drop its host.
  host_->SetIsConnected(false);
  EXPECT_TRUE(logs_.Contains("CHRE HAL is disconnected from the message server!"));
  EXPECT_EQ(Write(1), pw::Status::FailedPrecondition());
  // A new request is enough to attach the host again, with no connected event before it.
  Deliver(chre::HostTransport::kHostProtocolMessageType, HubInfoRequest());
  EXPECT_TRUE(Write(1).ok());
}

TEST_F(VudHostTransportTest, TenFailedWritesAreToleratedAndASuccessResetsTheCount) {
  ASSERT_TRUE(server_.Start(transport_.get(), nullptr).ok());
  Deliver(chre::HostTransport::kHostProtocolMessageType, HubInfoRequest());
  host_->refuse = true;
  // The counts before these failures run from 0 to 9, all below the limit.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Write(1), pw::Status::Internal());
  EXPECT_EQ(transport_->errorCount(), 10u);
  host_->refuse = false;
  EXPECT_TRUE(Write(1).ok());
  EXPECT_EQ(transport_->errorCount(), 0u);

  host_->refuse = true;
  // Ten more failures pass only because the success in between set the count back to 0.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Write(1), pw::Status::Internal());
  // In this style gtest runs the binary again for the death check, so the child process repeats
  // the test from its start and reaches the eleventh failure by itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)Write(1), "errorCount < kMaxTxErrorCount");
}

TEST_F(VudHostTransportTest, AnUnacknowledgedRequestStopsTheFirmware) {
  // This receiver reports success but neither calls nor empties the callback, which is what trips
  // the check.
  ASSERT_TRUE(transport_
                  ->Start([](uint32_t, std::span<const uint8_t>,
                             chre::HostTransport::ResponseCallback&) { return pw::OkStatus(); })
                  .ok());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is a regular expression, so the dot in "didn.t" matches the apostrophe.
  EXPECT_DEATH(Deliver(chre::HostTransport::kHostProtocolMessageType, HubInfoRequest()),
               "Check failed: !respToContextHubCb. ChreMsgServer didn.t ack request");
}

TEST_F(VudHostTransportTest, MessageServerRefusesUnknownTypesAndUnhandledPlatformMessages) {
  ASSERT_TRUE(server_.Start(transport_.get(), nullptr).ok());
  chre::HostTransport::ResponseCallback none;
  // Type 3 is refused for its type, before the empty callback matters; type 6 is known and fails
  // only for lack of a callback.
  EXPECT_EQ(server_.RecvMsgFromHost(3, {}, none), pw::Status::InvalidArgument());
  EXPECT_TRUE(logs_.Contains("Received invalid message type 3."));
  EXPECT_EQ(server_.RecvMsgFromHost(6, {}, none), pw::Status::InvalidArgument());
  EXPECT_TRUE(logs_.Contains("Null response callback."));
  EXPECT_EQ(server_.RecvMsgFromHost(0, {}, none), pw::Status::NotFound());
  EXPECT_TRUE(logs_.Contains("Received platform message but handler not registered."));
  chre::ChreMsgServer unstarted;
  // A server that was not started has no transport to send on.
  EXPECT_EQ(unstarted.SendMsgToHost({}, true, true), pw::Status::FailedPrecondition());
}

// Time-sync requests the host got (top-level messages of type 6 carrying
// one), since the last clear.
size_t TimeSyncRequests(HostSide& host) {
  size_t count = 0;
  for (const Bytes& bytes : host.sent()) {
    const vud::VudMsg* msg = ReadMsg(bytes);
    // Acknowledgements are Resp messages, so they are passed over here and their bytes are not
    // read as a host protocol container.
    if (static_cast<int>(msg->msg_type()) != 6) continue;
    const auto* container = fbs::GetMessageContainer(msg->data()->data());
    if (container->message_type() == fbs::ChreMessage::TimeSyncRequest) ++count;
  }
  // Clearing makes the next call count only what follows this one.
  host.clear();
  return count;
}

TEST_F(VudHostTransportTest, AsksForTimeSyncAtMostOncePerHour) {
  ASSERT_TRUE(server_.Start(transport_.get(), nullptr).ok());
  constexpr uint64_t kSecond = hostsim::kTicksPerSecond;
  // One second short of the hour, so the request that follows must not cause a time-sync request.
  AdvanceTicks(3599 * kSecond);
  Deliver(chre::HostTransport::kHostProtocolMessageType, HubInfoRequest());
  EXPECT_EQ(TimeSyncRequests(*host_), 0u);

  // Brings the clock to 3600 seconds and one tick, just past the hour. The extra tick makes the
  // result the same whether or not the limit itself counts.
  AdvanceTicks(1 * kSecond + 1);
  Deliver(chre::HostTransport::kHostProtocolMessageType, HubInfoRequest());
  EXPECT_EQ(TimeSyncRequests(*host_), 1u);
  const uint64_t stamp = chre::ChreMsgServer::lastTimeSyncRequestNanos();
  EXPECT_GT(stamp, 3600ull * 1000000000ull);

  // The hour is now measured from the stamp of the last request: 3599 seconds later is still too
  // early, and one second and a tick more is enough.
  AdvanceTicks(3599 * kSecond);
  Deliver(chre::HostTransport::kHostProtocolMessageType, HubInfoRequest());
  EXPECT_EQ(TimeSyncRequests(*host_), 0u);
  AdvanceTicks(1 * kSecond + 1);
  Deliver(chre::HostTransport::kHostProtocolMessageType, HubInfoRequest());
  EXPECT_EQ(TimeSyncRequests(*host_), 1u);
}

}  // namespace
