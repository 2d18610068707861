#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "link_doubles.h"
#include "pw_log/host_sink.h"
#include "pw_metric/metric.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kLogPacketBytes;
using vek::shared::data_link::kRpcPacketBytes;

namespace vek::shared::data_link {
namespace {

using testing::Bytes;
using testing::FakeTransport;
using testing::ManualWorker;
using testing::RecordingClient;
using testing::ScriptedPeer;
using testing::ToBytes;
using LinkState = PellakDataLink::LinkState;

constexpr uint8_t kRpcService = 8;
constexpr uint8_t kRpcChannel = 22;

uint16_t FixedSessionId() { return 0x1234; }

Bytes Pattern(size_t size, int seed = 0) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = std::byte(static_cast<uint8_t>(i * 7 + seed));
  return bytes;
}

class McuDataLinkTest : public ::testing::Test {
 protected:
  using RpcLink = McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes, 2>;

  ~McuDataLinkTest() override {
    // Links must be closed before they go.
    link_.Close();
    worker_.RunAll();
  }

  void OpenAndConnect() {
    link_.Open(client_);
    ASSERT_TRUE(peer_.Handshake());
    ASSERT_EQ(link_.link_state(), LinkState::kOpen);
  }

  std::array<McuPellakDataLinkWorker::Client*, 7> slots_{};
  ManualWorker worker_{slots_};
  FakeTransport transport_;
  RpcLink link_{worker_, transport_, testing::Service(kRpcService), kRpcChannel, FixedSessionId};
  ScriptedPeer peer_{transport_, kRpcService, kRpcChannel, 0x0777, 5, kRpcPacketBytes};
  RecordingClient client_;
};

TEST_F(McuDataLinkTest, StorageVariantsHaveTheirWindows) {
  EXPECT_EQ((McuPellakDataLinkWithStorage<512, 512, 1>::kMaxReceiveDatagrams), 2);
  EXPECT_EQ((McuPellakDataLinkWithStorage<512, 512, 1>::kRegrantThreshold), 1);
  EXPECT_EQ(RpcLink::kRxStorageSize, 1506u);
  EXPECT_EQ(RpcLink::kMaxReceiveDatagrams, 5);
  EXPECT_EQ(RpcLink::kRegrantThreshold, 4);
  EXPECT_EQ((McuPellakDataLinkWithStorage<4096, 4096, 5>::kMaxReceiveDatagrams), 80);
  EXPECT_EQ((McuPellakDataLinkWithStorage<4096, 4096, 5>::kRegrantThreshold), 72);
  EXPECT_EQ((McuPellakDataLinkWithStorage<kLogPacketBytes, 0, 0>::kTxBufferSize), 1015u);
}

TEST_F(McuDataLinkTest, HandshakeOpensInEitherOrder) {
  // The MCU's INIT acknowledged first, then the peer's INIT.
  OpenAndConnect();
  EXPECT_EQ(peer_.mcu_session(), 0x1234);
  EXPECT_EQ(peer_.mcu_window(), 5);
  EXPECT_EQ(client_.statuses, std::vector<bool>{true});
  EXPECT_EQ(link_.connection_max_transmit_packet_size_bytes(), kRpcPacketBytes);

  // Reopened: the peer's INIT first; the MCU answers and sends its INIT again.
  link_.Close();
  worker_.RunAll();
  EXPECT_EQ(client_.statuses, (std::vector<bool>{true, false}));
  link_.Open(client_);
  ASSERT_TRUE(transport_.Take(kRpcChannel).has_value());  // the INIT, lost
  peer_.SendInit(0x0900);
  EXPECT_EQ(link_.link_state(), LinkState::kOpenRequested);
  peer_.Pump();  // INIT_ACK and the repeated INIT, which the peer acknowledges
  EXPECT_EQ(link_.link_state(), LinkState::kOpen);
  EXPECT_EQ(peer_.mcu_session(), 0x1235) << "later sessions count up";
  EXPECT_EQ(client_.statuses, (std::vector<bool>{true, false, true}));
}

TEST_F(McuDataLinkTest, InitAckForAnotherSessionIsIgnored) {
  link_.Open(client_);
  ASSERT_TRUE(transport_.Take(kRpcChannel).has_value());
  peer_.SendInitAck(0x4321);
  EXPECT_EQ(link_.link_state(), LinkState::kOpenRequested);
  peer_.SendInitAck(0x1234);
  EXPECT_EQ(link_.link_state(), LinkState::kOpenRequestAcked);
}

TEST_F(McuDataLinkTest, APeerMetAfterAnAcknowledgementGetsTheInitAgain) {
  // An earlier program acknowledged the MCU's INIT and ended before its own
  // INIT arrived; the next program never saw the MCU's INIT.
  link_.Open(client_);
  ASSERT_TRUE(transport_.Take(kRpcChannel).has_value());
  peer_.SendInitAck(0x1234);
  ASSERT_EQ(link_.link_state(), LinkState::kOpenRequestAcked);

  ScriptedPeer next(transport_, kRpcService, kRpcChannel, 0x0A00, 5, kRpcPacketBytes);
  next.SendInit();
  EXPECT_EQ(link_.link_state(), LinkState::kOpen);
  next.Pump();  // INIT_ACK, then the MCU's INIT, which it acknowledges
  EXPECT_TRUE(next.connected());
  EXPECT_EQ(next.mcu_session(), 0x1234);
  EXPECT_EQ(link_.link_state(), LinkState::kOpen);
  EXPECT_EQ(client_.statuses, std::vector<bool>{true});

  // The session carries packets both ways.
  std::array<std::byte, kRpcPacketBytes> buffer;
  ASSERT_EQ(link_.Read(buffer), pw::OkStatus());
  EXPECT_EQ(next.SendPacket(Pattern(300)), 2u);
  worker_.RunAll();
  ASSERT_EQ(client_.packets.size(), 1u);
  EXPECT_EQ(client_.packets[0], Pattern(300));
}

// A peer that sends INITs and never reads fills the transport's queue; the
// answers it refuses are dropped and counted, and the link goes on.
TEST_F(McuDataLinkTest, ControlDatagramsTheTransportRefusesAreDropped) {
  OpenAndConnect();
  transport_.set_refuse_sends(true);
  for (int i = 0; i < 1000; ++i) peer_.SendInit();
  EXPECT_EQ(link_.link_state(), LinkState::kOpen);
  EXPECT_EQ(link_.control_datagrams_dropped(), 1000u);
  transport_.set_refuse_sends(false);
  peer_.SendInit();
  EXPECT_EQ(transport_.Take(kRpcChannel), ToBytes(EncodeInitAck(peer_.session_id())));

  // Opening while the transport refuses: the INIT is lost, and the peer's
  // INIT brings it again.
  link_.Close();
  worker_.RunAll();
  transport_.set_refuse_sends(true);
  link_.Open(client_);
  EXPECT_EQ(link_.control_datagrams_dropped(), 1001u);
  transport_.set_refuse_sends(false);
  peer_.SendInit(0x0901);
  peer_.Pump();
  EXPECT_TRUE(peer_.connected());
  EXPECT_EQ(link_.link_state(), LinkState::kOpen);
  EXPECT_EQ(client_.statuses, (std::vector<bool>{true, false, true}));
}

TEST_F(McuDataLinkTest, PacketsTravelBothWaysUnderTokenFlowControl) {
  OpenAndConnect();
  std::array<std::byte, kRpcPacketBytes> buffer;

  // Peer to MCU, straight into a posted buffer: an RPC-sized packet is 3 datagrams.
  ASSERT_EQ(link_.Read(buffer), pw::OkStatus());
  const Bytes request = Pattern(kRpcPacketBytes);
  EXPECT_EQ(peer_.SendPacket(request), 3u);
  ASSERT_EQ(client_.packets.size(), 1u);
  EXPECT_EQ(client_.packets[0], request);

  // MCU to peer: the peer's window of 5 covers it.
  std::optional<pw::multibuf::MultiBuf> out = link_.GetWriteBuffer(600);
  ASSERT_TRUE(out.has_value());
  const Bytes response = Pattern(600, 3);
  std::copy(response.begin(), response.end(), out->ContiguousSpan()->begin());
  ASSERT_EQ(link_.Write(std::move(*out)), pw::OkStatus());
  worker_.RunAll();
  peer_.Pump();
  ASSERT_EQ(peer_.packets().size(), 1u);
  EXPECT_EQ(peer_.packets()[0], response);
  EXPECT_EQ(peer_.datagram_sizes(), (std::vector<size_t>{255, 255, 95}));
  EXPECT_EQ(client_.writes, std::vector<pw::Status>{pw::OkStatus()});
}

TEST_F(McuDataLinkTest, PacketOf4096BytesIs17DatagramsAndWaitsForTokens) {
  McuPellakDataLinkWithStorage<4096, 4096, 5> render(worker_, transport_, testing::Service(4), 18,
                                                     FixedSessionId);
  ScriptedPeer peer(transport_, 4, 18, 0x55, 5, 4096);
  RecordingClient client;
  render.Open(client);
  ASSERT_TRUE(peer.Handshake());
  EXPECT_EQ(peer.mcu_window(), 80);

  std::optional<pw::multibuf::MultiBuf> out = render.GetWriteBuffer(4096);
  ASSERT_TRUE(out.has_value());
  const Bytes packet = Pattern(4096, 1);
  std::copy(packet.begin(), packet.end(), out->ContiguousSpan()->begin());
  ASSERT_EQ(render.Write(std::move(*out)), pw::OkStatus());
  worker_.RunAll();
  EXPECT_EQ(transport_.pending(18), 5u) << "only the peer's window goes out";
  peer.Pump(/*regrant=*/false);
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(client.writes.empty());
    peer.SendSync(5);
    worker_.RunAll();
    peer.Pump(/*regrant=*/false);
  }
  ASSERT_EQ(peer.packets().size(), 1u);
  EXPECT_EQ(peer.packets()[0], packet);
  ASSERT_EQ(peer.datagram_sizes().size(), 17u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(peer.datagram_sizes()[i], 255u) << i;
  EXPECT_EQ(peer.datagram_sizes()[16], 4096u + 3 - 16 * 254);
  EXPECT_EQ(client.writes, std::vector<pw::Status>{pw::OkStatus()});

  // And the other way: 17 datagrams within the MCU's window of 80, queued
  // until a read is posted.
  const Bytes inbound = Pattern(4096, 9);
  EXPECT_EQ(peer.SendPacket(inbound), 17u);
  EXPECT_TRUE(client.packets.empty());
  std::vector<std::byte> buffer(4096);
  ASSERT_EQ(render.Read(buffer), pw::OkStatus());
  worker_.RunAll();
  ASSERT_EQ(client.packets.size(), 1u);
  EXPECT_EQ(client.packets[0], inbound);
  render.Close();
  worker_.RunAll();
}

TEST_F(McuDataLinkTest, ReadFromQueueGrantsTokensBack) {
  OpenAndConnect();
  // Two packets queue with no read posted: 3 + 2 datagrams use the window.
  EXPECT_EQ(peer_.SendPacket(Pattern(kRpcPacketBytes, 1)), 3u);
  EXPECT_EQ(peer_.SendPacket(Pattern(300, 2)), 2u);
  EXPECT_EQ(peer_.tokens(), 0);
  peer_.Pump();
  EXPECT_EQ(peer_.syncs_received(), 0u);

  std::array<std::byte, kRpcPacketBytes> buffer;
  ASSERT_EQ(link_.Read(buffer), pw::OkStatus());
  worker_.RunAll();
  ASSERT_EQ(client_.packets.size(), 1u);
  EXPECT_EQ(client_.packets[0], Pattern(kRpcPacketBytes, 1));
  ASSERT_EQ(link_.Read(buffer), pw::OkStatus());
  worker_.RunAll();
  ASSERT_EQ(client_.packets.size(), 2u);
  EXPECT_EQ(client_.packets[1], Pattern(300, 2));
  peer_.Pump();
  // Four of five datagrams free reach the re-grant threshold; the fifth
  // alone does not.
  EXPECT_EQ(peer_.tokens(), 4);

  // The queue is empty: the next packet goes straight into the buffer.
  ASSERT_EQ(link_.Read(buffer), pw::OkStatus());
  EXPECT_EQ(peer_.SendPacket(Pattern(10, 4)), 1u);
  ASSERT_EQ(client_.packets.size(), 3u);
  EXPECT_EQ(worker_.queued(), 0u);
}

// The display link's queue (515 bytes, a window of 2) holds only part of a
// packet of 507 to 512 bytes, which takes 3 datagrams.
TEST_F(McuDataLinkTest, PacketLargerThanTheWindowArrivesWithOrWithoutAPostedRead) {
  for (const bool posted_first : {true, false}) {
    for (size_t size = 507; size <= 512; ++size) {
      SCOPED_TRACE(::testing::Message() << size << (posted_first ? " posted" : " queued"));
      McuPellakDataLinkWithStorage<512, 512, 1> display(worker_, transport_, testing::Service(3),
                                                        17, FixedSessionId);
      ScriptedPeer peer(transport_, 3, 17, 0x0033, 2, 512);
      RecordingClient client;
      display.Open(client);
      ASSERT_TRUE(peer.Handshake());
      ASSERT_EQ(peer.mcu_window(), 2);

      std::array<std::byte, 512> buffer;
      if (posted_first) {
        ASSERT_EQ(display.Read(buffer), pw::OkStatus());
      }
      const Bytes packet = Pattern(size, static_cast<int>(size));
      size_t next = peer.SendPacket(packet);
      EXPECT_EQ(next, 2u) << "the window covers two of the three datagrams";
      if (!posted_first) {
        ASSERT_EQ(display.Read(buffer), pw::OkStatus());
      }
      worker_.RunAll();
      peer.Pump();
      next = peer.SendPacket(packet, next);
      EXPECT_EQ(next, 3u);
      worker_.RunAll();
      ASSERT_EQ(client.packets.size(), 1u);
      EXPECT_EQ(client.packets[0], packet);
      display.Close();
      worker_.RunAll();
    }
  }
}

TEST_F(McuDataLinkTest, NewPeerSessionClosesTheOldOne) {
  OpenAndConnect();
  std::array<std::byte, kRpcPacketBytes> buffer;
  ASSERT_EQ(link_.Read(buffer), pw::OkStatus());

  // The same INIT again only brings another INIT_ACK.
  peer_.SendInit();
  EXPECT_EQ(link_.link_state(), LinkState::kOpen);
  EXPECT_EQ(transport_.Take(kRpcChannel), ToBytes({0xF2, 0x77, 0x07}));

  // A new session id: the old session ends, the pending read is aborted.
  peer_.SendInit(0x0778);
  EXPECT_EQ(link_.link_state(), LinkState::kClosePending);
  worker_.RunAll();
  EXPECT_EQ(link_.link_state(), LinkState::kClosed);
  EXPECT_EQ(client_.read_statuses, std::vector<pw::Status>{pw::Status::Aborted()});
  EXPECT_EQ(client_.statuses, (std::vector<bool>{true, false}));
  EXPECT_FALSE(transport_.has_listener(testing::Service(kRpcService)));

  // The user opens again, with the next session id.
  OpenAndConnect();
  EXPECT_EQ(peer_.mcu_session(), 0x1235);
}

TEST_F(McuDataLinkTest, CloseTwiceAbortsAPendingWriteOnce) {
  OpenAndConnect();
  // The peer grants nothing back: the second packet stops after 2 of its
  // 3 datagrams.
  for (int i = 0; i < 2; ++i) {
    std::optional<pw::multibuf::MultiBuf> out = link_.GetWriteBuffer(kRpcPacketBytes);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(link_.Write(std::move(*out)), pw::OkStatus());
    worker_.RunAll();
    peer_.Pump(/*regrant=*/false);
  }
  EXPECT_EQ(client_.writes, std::vector<pw::Status>{pw::OkStatus()});
  EXPECT_EQ(peer_.datagram_sizes().size(), 5u);

  link_.Close();
  link_.Close();
  EXPECT_EQ(worker_.RunAll(), 1u);
  EXPECT_EQ(client_.writes, (std::vector<pw::Status>{pw::OkStatus(), pw::Status::Aborted()}));
  EXPECT_EQ(client_.statuses, (std::vector<bool>{true, false}));
  std::array<std::byte, kRpcPacketBytes> buffer;
  EXPECT_EQ(link_.Read(buffer), pw::Status::Unavailable());
  EXPECT_FALSE(link_.GetWriteBuffer(10).has_value());
  EXPECT_FALSE(link_.connection_max_transmit_packet_size_bytes().has_value());
}

class FakePowerMonitor : public hardware::ap::ApPowerMonitor {
 public:
  void AddHandler(Handler& handler) override { handler_ = &handler; }
  void RemoveHandler(Handler&) override { handler_ = nullptr; }
  void Set(ApPowerState state) { (*handler_)(state); }

 private:
  Handler* handler_ = nullptr;
};

TEST_F(McuDataLinkTest, OutOfTokensWithTheApplicationProcessorAsleepSendsTheInitAgain) {
  FakePowerMonitor monitor;
  pw::metric::Group group("link");
  ApWaker waker(monitor, group);
  std::array<std::byte, 2803> tx;
  std::array<std::byte, 8409> rx;
  McuPellakDataLink link(worker_, transport_, testing::Service(14), 28, tx, rx, 2800, 2800, 28,
                         FixedSessionId, &waker);
  EXPECT_EQ(link.max_receive_datagrams(), 32);
  ScriptedPeer peer(transport_, 14, 28, 0x0E0E, 2, 2800);
  RecordingClient client;
  link.Open(client);
  ASSERT_TRUE(peer.Handshake());

  const auto write = [&] {
    std::optional<pw::multibuf::MultiBuf> out = link.GetWriteBuffer(1000);  // 4 datagrams
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(link.Write(std::move(*out)), pw::OkStatus());
    worker_.RunAll();
  };
  const auto take_all = [&] {
    std::vector<Bytes> sent;
    while (std::optional<Bytes> datagram = transport_.Take(28)) sent.push_back(*datagram);
    return sent;
  };

  // Awake: the window of 2 runs out after 2 datagrams; the link just waits.
  monitor.Set(hardware::ap::ApPowerMonitor::ApPowerState::kAwake);
  write();
  EXPECT_EQ(take_all().size(), 2u);
  peer.SendSync(2);
  worker_.RunAll();
  EXPECT_EQ(take_all().size(), 2u);
  EXPECT_EQ(client.writes.size(), 1u);
  EXPECT_EQ(waker.wake_ups(), 0u);

  // Asleep with no tokens left: the INIT goes out again to wake the peer.
  monitor.Set(hardware::ap::ApPowerMonitor::ApPowerState::kAsleep);
  write();
  EXPECT_EQ(take_all(), std::vector<Bytes>{ToBytes(EncodeInit({0x1234, 32, 2800}))});
  EXPECT_EQ(waker.wake_ups(), 1u);
  peer.SendSync(4);
  worker_.RunAll();
  EXPECT_EQ(take_all().size(), 4u);
  EXPECT_EQ(client.writes.size(), 2u);
  link.Close();
  worker_.RunAll();
}

// Malformed or unexpected datagrams from the peer: some are only dropped,
// the others end the session; either way other links are not disturbed.
TEST_F(McuDataLinkTest, BadDatagramsAreRefusedWithoutDisturbingOtherLinks) {
  struct Case {
    const char* what;
    Bytes datagram;
    bool closes;
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"oversized", Bytes(256, std::byte{0xF3}), false},
      {"unknown type", ToBytes({0x42, 1, 2}), true},
      {"short INIT", ToBytes({0xF1, 0x77, 0x07, 5, 0xEE}), true},
      {"long INIT", ToBytes({0xF1, 0x77, 0x07, 5, 0xEE, 0x02, 0}), true},
      {"short INIT_ACK", ToBytes({0xF2, 0x34}), true},
      {"short SYNC", ToBytes({0xF5}), true},
      {"short first datagram", ToBytes({0xF3, 1, 0}), true},
      {"packet size 0", ToBytes({0xF3, 0, 0, 1}), true},
      {"packet size above the limit", ToBytes({0xF3, 0xEF, 0x02, 1}), true},
      {"extra bytes", ToBytes({0xF3, 1, 0, 1, 2}), true},
      {"continuation before header", ToBytes({0xF4, 1}), true},
      {"short continuation", ToBytes({0xF4}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes, 2> other(
        worker_, transport_, testing::Service(9), 23, FixedSessionId);
    ScriptedPeer other_peer(transport_, 9, 23, 0x0999, 5, kRpcPacketBytes);
    RecordingClient other_client;
    other.Open(other_client);
    ASSERT_TRUE(other_peer.Handshake());

    RecordingClient client;
    link_.Open(client);
    ASSERT_TRUE(transport_.Take(kRpcChannel).has_value());
    peer_.SendInit(static_cast<uint16_t>(peer_.session_id() + 1));
    peer_.Pump();
    ASSERT_EQ(link_.link_state(), LinkState::kOpen);

    peer_.SendRaw(c.datagram);
    worker_.RunAll();
    EXPECT_EQ(link_.link_state(), c.closes ? LinkState::kClosed : LinkState::kOpen);
    EXPECT_EQ(client.statuses,
              c.closes ? (std::vector<bool>{true, false}) : std::vector<bool>{true});

    // The other link still carries packets.
    std::array<std::byte, kRpcPacketBytes> buffer;
    ASSERT_EQ(other.Read(buffer), pw::OkStatus());
    other_peer.SendPacket(Pattern(20));
    EXPECT_EQ(other_client.packets.size(), 1u);

    link_.Close();
    other.Close();
    worker_.RunAll();
    while (transport_.Take(kRpcChannel)) {
    }
  }
}

TEST_F(McuDataLinkTest, AFloodOfRefusedDatagramsIsCountedAndLoggedOnce) {
  OpenAndConnect();
  pw::log_host::ScopedCapture log;
  // Datagrams of every length whose type is none of the protocol's. Each
  // ends the session; the owner opens the link again at once, as the RPC
  // connection does.
  for (int i = 0; i < 1000; ++i) {
    Bytes datagram = Pattern(1 + i % 255, i);
    datagram[0] = std::byte(static_cast<uint8_t>(i % 0xF1));
    peer_.SendRaw(datagram);
    worker_.RunAll();
    ASSERT_EQ(link_.link_state(), LinkState::kClosed) << i;
    link_.Open(client_);
    while (transport_.Take(kRpcChannel)) {
    }
  }
  EXPECT_EQ(link_.datagrams_refused(), 1000u);
  // The first refusal's line, the session's close (with its status) and
  // the open after it; the rest, their closes and the opens after them go
  // unlogged.
  EXPECT_EQ(log.Count("Closing link due to invalid datagram type"), 1u) << log.Text();
  EXPECT_TRUE(log.Contains("Closing link due to invalid datagram type 0 (channel 22)"));
  EXPECT_EQ(log.Count("Closed link session"), 1u) << log.Text();
  EXPECT_EQ(log.Count("Opening link session"), 1u) << log.Text();

  // The next session opens and carries packets.
  peer_.SendInit(static_cast<uint16_t>(peer_.session_id() + 1));
  peer_.Pump();
  ASSERT_EQ(link_.link_state(), LinkState::kOpen);
  std::array<std::byte, kRpcPacketBytes> buffer;
  ASSERT_EQ(link_.Read(buffer), pw::OkStatus());
  peer_.SendPacket(Pattern(20));
  EXPECT_EQ(client_.packets.size(), 1u);
  EXPECT_EQ(link_.datagrams_refused(), 1000u);
}

// A peer that floods INITs with a new session id each and never
// acknowledges: each is answered (INIT_ACK and the MCU's INIT again), the
// "awaiting ack" line is logged once for the 2,000 of them.
TEST_F(McuDataLinkTest, AnInitFloodThatNeverAcknowledgesIsLoggedOnce) {
  link_.Open(client_);
  ASSERT_TRUE(transport_.Take(kRpcChannel).has_value());  // the MCU's INIT
  pw::log_host::ScopedCapture log;
  for (uint16_t n = 0; n < 2000; ++n) {
    peer_.SendInit(static_cast<uint16_t>(0x2000 + n));
    worker_.RunAll();
    ASSERT_EQ(link_.link_state(), LinkState::kOpenRequested) << n;
    size_t answers = 0;
    while (transport_.Take(kRpcChannel)) ++answers;
    ASSERT_EQ(answers, 2u) << n;
  }
  EXPECT_EQ(link_.inits_awaiting_ack(), 2000u);
  EXPECT_EQ(log.Count("awaiting ack"), 1u) << log.Text();
}

TEST_F(McuDataLinkTest, MoreDatagramsThanGrantedCloseTheLink) {
  OpenAndConnect();
  // The window is 5; a sixth datagram with no read posted breaks it.
  peer_.SendPacket(Pattern(kRpcPacketBytes));
  peer_.SendPacket(Pattern(300));
  peer_.SendSync(0);
  ASSERT_EQ(peer_.tokens(), 0);
  peer_.SendRaw(ToBytes({0xF3, 1, 0, 7}));
  worker_.RunAll();
  EXPECT_EQ(link_.link_state(), LinkState::kClosed);
}

TEST_F(McuDataLinkTest, DataBeforeTheSessionIsDropped) {
  link_.Open(client_);
  pw::Status status;
  peer_.SendRaw(ToBytes({0xF3, 1, 0, 7}), &status);
  EXPECT_EQ(status, pw::Status::DataLoss());
  EXPECT_EQ(link_.link_state(), LinkState::kOpenRequested);
}

TEST(McuDataLinkWorkerDeathTest, AnEighthLinkExceedsTheWorker) {
  std::array<McuPellakDataLinkWorker::Client*, 7> slots{};
  ManualWorker worker(slots);
  FakeTransport transport;
  std::vector<std::unique_ptr<McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes, 2>>>
      links;
  std::vector<RecordingClient> clients(8);
  for (uint8_t i = 0; i < 7; ++i) {
    links.push_back(
        std::make_unique<McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes, 2>>(
            worker, transport, testing::Service(i), i, FixedSessionId));
    links.back()->Open(clients[i]);
  }
  McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes, 2> eighth(
      worker, transport, testing::Service(7), 7, FixedSessionId);
  EXPECT_DEATH(eighth.Open(clients[7]), "Crash: Data Link Worker exceeded capacity");
  for (auto& link : links) link->Close();
  worker.RunAll();
}

// A link that opens a session per use registers with the worker each time;
// the ids it gets never land on a link registered for good.
TEST(McuDataLinkWorkerTest, IdsStayUniqueAcrossAThousandSessions) {
  std::array<McuPellakDataLinkWorker::Client*, 7> slots{};
  ManualWorker worker(slots);
  FakeTransport transport;
  McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes, 2> resident(
      worker, transport, testing::Service(9), 23, FixedSessionId);
  McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes, 2> per_use(
      worker, transport, testing::Service(kRpcService), kRpcChannel, FixedSessionId);
  RecordingClient resident_client;
  RecordingClient client;
  resident.Open(resident_client);
  for (int session = 0; session < 1000; ++session) {
    per_use.Open(client);
    ASSERT_NE(per_use.worker_id(), resident.worker_id()) << "session " << session;
    per_use.Close();
    worker.RunAll();
    ASSERT_EQ(per_use.link_state(), LinkState::kClosed) << "session " << session;
  }
  EXPECT_EQ(client.statuses, std::vector<bool>(1000, false));
  EXPECT_EQ(resident.link_state(), LinkState::kOpenRequested);
  EXPECT_TRUE(resident_client.statuses.empty());
  resident.Close();
  worker.RunAll();
  EXPECT_EQ(resident.link_state(), LinkState::kClosed);
}

TEST(McuDataLinkWorkerTest, RequestsForUnknownIdsDoNothing) {
  std::array<McuPellakDataLinkWorker::Client*, 7> slots{};
  ManualWorker worker(slots);
  worker.Read(42);
  worker.Write(42);
  worker.Close(42);
  EXPECT_EQ(worker.queued(), 0u);
}

TEST(McuDataLinkDeathTest, ConfigurationFaultsAreFatal) {
  std::array<McuPellakDataLinkWorker::Client*, 7> slots{};
  ManualWorker worker(slots);
  FakeTransport transport;
  std::array<std::byte, 600> rx;
  std::array<std::byte, 600> tx;
  EXPECT_DEATH(McuPellakDataLink(worker, transport, testing::Service(1), 1, tx, rx, 597,
                                 kRpcPacketBytes, 1, FixedSessionId),
               "Check failed: rx_byte_queue_storage.size\\(\\) >= "
               "max_receive_packet_size_bytes_ \\+ sizeof\\(DataPacketHeader\\)");
  EXPECT_DEATH(McuPellakDataLink(worker, transport, testing::Service(1), 1, tx, rx, 597, 500, 0,
                                 FixedSessionId),
               "Check failed: send_sync_on_every_datagram_count_freed_ > 0");
  EXPECT_DEATH(McuPellakDataLink(worker, transport, testing::Service(1), 1, tx, rx, 597, 500, 3,
                                 FixedSessionId),
               "Check failed: max_receive_datagrams_ >= send_sync_on_every_datagram_count_freed_");
}

}  // namespace
}  // namespace vek::shared::data_link
