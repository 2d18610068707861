#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <optional>

#include "link_doubles.h"
#include "pw_rpc/client.h"
#include "pw_rpc/echo_service.h"
#include "pw_rpc/internal/packet.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/mf_services/pellak_data_link/pellak_data_link_worker_service.h"
#include "vek/mf_services/pw_rpc_server.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kLogPacketBytes;
using vek::shared::data_link::kRpcPacketBytes;

namespace vek::mf_services {
namespace {

using msgframework::Message;
using pellak_data_link::PellakDataLinkWorkerService;
using Worker = PellakDataLinkWorkerService::MessageType;
using shared::data_link::DataLinkRpcConfig;
using shared::data_link::McuPellakDataLinkWithStorage;
using shared::data_link::McuPellakDataLinkWorker;
using shared::data_link::testing::Bytes;
using shared::data_link::testing::FakeTransport;
using shared::data_link::testing::QueueRouter;
using shared::data_link::testing::ScriptedPeer;

uint16_t SessionId() { return 0x2000; }

// The application processor's RPC client on one link: each request goes out
// as one data-link packet; the answer is fed back from the peer's packets.
class PeerOutput : public pw::rpc::ChannelOutput {
 public:
  explicit PeerOutput(ScriptedPeer& peer) : ChannelOutput("peer"), peer_(peer) {}
  pw::Status Send(pw::span<const std::byte> packet) override {
    const Bytes bytes(packet.begin(), packet.end());
    EXPECT_EQ(peer_.SendPacket(bytes), shared::data_link::DatagramsForPacketSize(bytes.size()));
    return pw::OkStatus();
  }

 private:
  ScriptedPeer& peer_;
};

Bytes EchoMessage(size_t length) {
  Bytes message = {std::byte{0x0A}, std::byte(static_cast<uint8_t>(length))};
  for (size_t i = 0; i < length; ++i) message.push_back(std::byte('a' + i % 26));
  return message;
}

class RpcOverDataLinkTest : public ::testing::Test {
 protected:
  using RpcLink = McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes, 2>;

  RpcOverDataLinkTest() {
    router_.Add(worker_);
    router_.Add(server_);
    server_.Setup();
    Connect(rpc0_peer_);
    Connect(rpc1_peer_);
  }

  ~RpcOverDataLinkTest() override {
    // Teardown waits for each link's close, which runs on the worker's
    // messages that this thread dispatches meanwhile.
    router_.PumpWhile([this] { server_.Teardown(); });
    EXPECT_FALSE(server_.server().CloseChannel(22).ok()) << "the RPC channels are closed";
  }

  void Connect(ScriptedPeer& peer) {
    peer.Pump();
    peer.SendInit();
    Settle();
    ASSERT_TRUE(peer.connected());
  }

  // Runs every queued service message and answers the link's datagrams.
  void Settle() {
    for (int i = 0; i < 10; ++i) {
      router_.Pump();
      rpc0_peer_.Pump();
      rpc1_peer_.Pump();
    }
  }

  // Calls Echo through `peer` with the client's channel `channel_id`.
  void CallEcho(ScriptedPeer& peer, uint32_t channel_id, const Bytes& request) {
    PeerOutput output(peer);
    ASSERT_EQ(client_.OpenChannel(channel_id, output), pw::OkStatus());
    response_.reset();
    error_.reset();
    const size_t before = peer.packets().size();
    ASSERT_EQ(client_.InvokeUnary(
                  call_, channel_id, pw::rpc::EchoService::kServiceId,
                  pw::rpc::EchoService::kEchoMethodId, request,
                  [this](pw::ConstByteSpan payload, pw::Status) {
                    response_ = Bytes(payload.begin(), payload.end());
                  },
                  [this](pw::Status status) { error_ = status; }),
              pw::OkStatus());
    Settle();
    if (peer.packets().size() == before + 1) {
      last_answer_ = peer.packets().back();
      EXPECT_EQ(client_.ProcessPacket(peer.packets().back()), pw::OkStatus());
    }
    ASSERT_EQ(client_.CloseChannel(channel_id), pw::OkStatus());
  }

  QueueRouter router_;
  FakeTransport transport_;
  std::array<McuPellakDataLinkWorker::Client*, 7> slots_{};
  PellakDataLinkWorkerService worker_{slots_};
  RpcLink rpc0_link_{worker_, transport_, shared::data_link::testing::Service(8), 22, SessionId};
  RpcLink rpc1_link_{worker_, transport_, shared::data_link::testing::Service(9), 23, SessionId};
  std::array<std::byte, kRpcPacketBytes> rpc0_buffer_{};
  std::array<std::byte, kRpcPacketBytes> rpc1_buffer_{};
  const std::array<DataLinkRpcConfig, 2> links_{{
      {"RPC0", 22, 22, rpc0_buffer_, &rpc0_link_},
      {"RPC1", 23, 22, rpc1_buffer_, &rpc1_link_},
  }};
  PwRpcServer::DataLinkRpcConfig<2> config_{links_.data()};
  pw::rpc::EchoService echo_;
  const std::array<std::reference_wrapper<pw::rpc::Service>, 1> services_{{echo_}};
  PwRpcServer server_{PwRpcServer::kServiceId, "PwRpcServer", services_, config_, router_};

  ScriptedPeer rpc0_peer_{transport_, 8, 22, 0x0100, 5, kRpcPacketBytes};
  ScriptedPeer rpc1_peer_{transport_, 9, 23, 0x0200, 5, kRpcPacketBytes};
  std::array<std::byte, 800> client_buffer_{};
  pw::rpc::Client client_{client_buffer_};
  pw::rpc::RawUnaryReceiver call_;
  std::optional<Bytes> response_;
  std::optional<pw::Status> error_;
  Bytes last_answer_;
};

TEST_F(RpcOverDataLinkTest, EchoOnRpc0) {
  const Bytes request = EchoMessage(40);
  CallEcho(rpc0_peer_, 22, request);
  ASSERT_TRUE(response_.has_value());
  EXPECT_EQ(*response_, request);

  // A request of several datagrams, on the same session.
  CallEcho(rpc0_peer_, 22, EchoMessage(200));
  ASSERT_TRUE(response_.has_value());
  EXPECT_EQ(*response_, EchoMessage(200));
}

TEST_F(RpcOverDataLinkTest, Rpc1ServesTheApplicationProcessorsChannelId) {
  CallEcho(rpc1_peer_, 22, EchoMessage(10));
  ASSERT_TRUE(response_.has_value());
  EXPECT_EQ(*response_, EchoMessage(10));
  // The answer carries the application processor's id, 22, not 23.
  const auto packet = pw::rpc::internal::Packet::FromBuffer(last_answer_);
  ASSERT_TRUE(packet.ok());
  EXPECT_EQ(packet->channel_id(), 22u);
}

TEST_F(RpcOverDataLinkTest, RequestsAreServedAgainAfterThePeerReopens) {
  CallEcho(rpc0_peer_, 22, EchoMessage(5));
  ASSERT_TRUE(response_.has_value());
  rpc0_peer_.SendInit(0x0101);  // the application processor restarted its end
  // The MCU closes the old session and opens a new one by itself.
  Settle();
  ASSERT_TRUE(rpc0_peer_.connected());
  EXPECT_EQ(rpc0_peer_.mcu_session(), 0x2001);  // NOLINT(number-tables): a session id
  CallEcho(rpc0_peer_, 22, EchoMessage(6));
  ASSERT_TRUE(response_.has_value());
  EXPECT_EQ(*response_, EchoMessage(6));
}

// The application processor's link pool opens a session per call; the
// link's worker id changes with each session and must never land on the id
// of RPC1, whose session lasts.
TEST_F(RpcOverDataLinkTest, AThousandSessionsInARowEachEcho) {
  for (uint16_t session = 1; session <= 1000; ++session) {
    rpc0_peer_.SendInit(static_cast<uint16_t>(0x0100 + session));
    Settle();
    ASSERT_TRUE(rpc0_peer_.connected()) << "session " << session;
    ASSERT_EQ(rpc0_peer_.mcu_session(), 0x2000 + session);
    ASSERT_NE(rpc0_link_.worker_id(), rpc1_link_.worker_id()) << "session " << session;
    const Bytes request = EchoMessage(1 + session % 64);
    CallEcho(rpc0_peer_, 22, request);
    ASSERT_EQ(response_, request) << "session " << session;
    CallEcho(rpc1_peer_, 22, request);
    ASSERT_EQ(response_, request) << "RPC1 during session " << session;
  }
}

// The peer restarts its end over and over while the RPC server's thread is
// busy: the link's worker keeps closing and reopening the link, and the
// server finds one status event, not one per change.
TEST_F(RpcOverDataLinkTest, SessionChurnQueuesOneStatusEventAtTheServer) {
  for (uint16_t session = 1; session <= 300; ++session) {
    rpc0_peer_.SendInit(static_cast<uint16_t>(0x0100 + session));
    router_.PumpOnly(PellakDataLinkWorkerService::kServiceId);
    rpc0_peer_.Pump();  // the MCU's new INIT; the peer's INIT again
    ASSERT_TRUE(rpc0_peer_.connected()) << "session " << session;
    ASSERT_LE(router_.queued(), 1u) << "session " << session;
  }
  Settle();
  ASSERT_TRUE(rpc0_peer_.connected());
  EXPECT_EQ(rpc0_peer_.mcu_session(), 0x2000 + 300);
  CallEcho(rpc0_peer_, 22, EchoMessage(12));
  EXPECT_EQ(response_, EchoMessage(12));

  // The peer goes away mid-handshake: the server closes the channel.
  rpc0_peer_.SendInit(0x0900);
  router_.PumpOnly(PellakDataLinkWorkerService::kServiceId);
  router_.Pump();
  EXPECT_FALSE(server_.server().CloseChannel(22).ok()) << "closed with the session";
}

TEST_F(RpcOverDataLinkTest, UndecodablePacketsAreDroppedAndServingGoesOn) {
  for (const Bytes& garbage :
       {Bytes{std::byte{0xFF}, std::byte{0xFF}}, Bytes{std::byte{0x08}, std::byte{0x00}}}) {
    rpc1_peer_.SendPacket(garbage);
    rpc0_peer_.SendPacket(garbage);
    Settle();
  }
  EXPECT_TRUE(rpc0_peer_.connected());
  CallEcho(rpc1_peer_, 22, EchoMessage(7));
  ASSERT_TRUE(response_.has_value());
  CallEcho(rpc0_peer_, 22, EchoMessage(7));
  ASSERT_TRUE(response_.has_value());
}

TEST_F(RpcOverDataLinkTest, ResponseAboveThePeersPacketSizeIsNotSent) {
  // A new session in which the peer takes packets of 64 bytes only.
  rpc0_peer_.set_max_receive_size(64);
  rpc0_peer_.SendInit(0x0300);
  Settle();
  ASSERT_TRUE(rpc0_peer_.connected());
  CallEcho(rpc0_peer_, 22, EchoMessage(100));
  EXPECT_FALSE(response_.has_value());
  EXPECT_EQ(error_, pw::Status::ResourceExhausted());
}

TEST(PwRpcServerDeathTest, OtherMessageTypesAreFatal) {
  QueueRouter router;
  FakeTransport transport;
  std::array<McuPellakDataLinkWorker::Client*, 7> slots{};
  PellakDataLinkWorkerService worker(slots);
  McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes, 2> link(
      worker, transport, shared::data_link::testing::Service(8), 22, SessionId);
  std::array<std::byte, kRpcPacketBytes> buffer{};
  const std::array<DataLinkRpcConfig, 1> links{{{"RPC0", 22, 22, buffer, &link}}};
  PwRpcServer::DataLinkRpcConfig<1> config{links.data()};
  PwRpcServer server(PwRpcServer::kServiceId, "PwRpcServer", {}, config, router);
  const Message other(0x1802, 0u);
  EXPECT_DEATH(server.Dispatch(&other),
               "Check failed: msg->Type\\(\\) == MessageType::kRpcEventFromDataLink. PwRpcServer "
               "does not support message 6146");
}

// A worker client that counts the work it is given.
class CountingClient : public McuPellakDataLinkWorker::Client {
 public:
  using Client::Client;
  int reads = 0;
  int writes = 0;
  int closes = 0;

 protected:
  void DoRead() override { ++reads; }
  void DoWrite() override { ++writes; }
  void DoClose() override { ++closes; }
};

TEST(PellakDataLinkWorkerServiceTest, UnknownMessagesAndCookiesDoNothing) {
  QueueRouter router;
  std::array<McuPellakDataLinkWorker::Client*, 7> slots{};
  PellakDataLinkWorkerService worker(slots);
  router.Add(worker);
  CountingClient client(worker);
  worker.Register(client);
  const uint8_t id = client.worker_id();
  const auto other = static_cast<uint8_t>(id + 1);
  worker.ScheduleRead(client);
  worker.ScheduleWrite(client);
  worker.ScheduleClose(client);
  ASSERT_EQ(router.queued(), 3u);

  // Another type, and the right types for an id nobody holds: nothing runs,
  // and the client's requests stay pending.
  for (const Message& message : {Message(MessageTypeOf(kDataLinkWorkerService, 0x04), uint32_t{id}),
                                 Message(Worker::kPellakDataLinkWorkerRead, uint32_t{other}),
                                 Message(Worker::kPellakDataLinkWorkerWrite, uint32_t{other}),
                                 Message(Worker::kPellakDataLinkWorkerClose, uint32_t{other})}) {
    worker.Dispatch(&message);
  }
  EXPECT_EQ(client.reads + client.writes + client.closes, 0);

  // The client's own id runs its work once per request: a second read
  // message, and the queued one, find no read left.
  const Message read(Worker::kPellakDataLinkWorkerRead, uint32_t{id});
  worker.Dispatch(&read);
  worker.Dispatch(&read);
  EXPECT_EQ(client.reads, 1);
  router.Pump();
  EXPECT_EQ(client.reads, 1);
  EXPECT_EQ(client.writes, 1);
  EXPECT_EQ(client.closes, 1);

  // A close drops the requests still pending.
  worker.ScheduleWrite(client);
  worker.ScheduleClose(client);
  const Message close(Worker::kPellakDataLinkWorkerClose, uint32_t{id});
  worker.Dispatch(&close);
  router.Pump();
  EXPECT_EQ(client.writes, 1);
  EXPECT_EQ(client.closes, 2);
  worker.Deregister(client);
}

// A peer that announced a window of one datagram and never reads the log
// stream sends SYNC after SYNC: each asks for the paused write to go on, and
// each used to post a message until the message pool ran out.
TEST(PellakDataLinkWorkerServiceTest, ASyncFloodPostsOneWriteMessage) {
  constexpr uint8_t kLogsService = 19;
  constexpr uint8_t kLogsChannel = 33;
  QueueRouter router;
  FakeTransport transport;
  std::array<McuPellakDataLinkWorker::Client*, 7> slots{};
  PellakDataLinkWorkerService worker(slots);
  router.Add(worker);
  McuPellakDataLinkWithStorage<kLogPacketBytes, 0, 0> logs(
      worker, transport, shared::data_link::testing::Service(kLogsService), kLogsChannel,
      SessionId);
  shared::data_link::testing::RecordingClient client;
  ScriptedPeer peer(transport, kLogsService, kLogsChannel, 0x0400, 1, kLogPacketBytes);
  logs.Open(client);
  ASSERT_TRUE(peer.Handshake());

  std::optional<pw::multibuf::MultiBuf> buffer = logs.GetWriteBuffer(kLogPacketBytes);
  ASSERT_TRUE(buffer.has_value());
  ASSERT_EQ(logs.Write(std::move(*buffer)), pw::OkStatus());
  router.Pump();
  EXPECT_EQ(transport.pending(kLogsChannel), 1u) << "a window of one datagram";

  size_t most_queued = 0;
  for (int i = 0; i < 10000; ++i) {
    peer.SendSync(1);
    most_queued = std::max(most_queued, router.queued());
  }
  EXPECT_EQ(most_queued, 1u);
  router.Pump();
  EXPECT_EQ(transport.pending(kLogsChannel), 4u) << "the packet's other three datagrams";
  EXPECT_EQ(client.writes, std::vector<pw::Status>{pw::OkStatus()});

  // Idle, the link posts nothing for more SYNCs.
  for (int i = 0; i < 10000; ++i) peer.SendSync(1);
  EXPECT_EQ(router.queued(), 0u);
  logs.Close();
  router.Pump();
  EXPECT_EQ(logs.link_state(), shared::data_link::PellakDataLink::LinkState::kClosed);
}

}  // namespace
}  // namespace vek::mf_services
