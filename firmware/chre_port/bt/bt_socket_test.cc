// Offloaded sockets through the proxy to the controller simulator's L2CAP
// peer: credits granted after offload, SDUs both ways (recombined from ACL
// fragments on the way in, cut into K-frames under credit flow on the way
// out), three sockets at most, closes from either side.

#include "chre/bt/bt_socket.h"

#include <memory>
#include <vector>

#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"

namespace chre {
namespace {

using bt_test::Bytes;
using pw::bluetooth::proxy::ConnectionOrientedChannelConfig;

constexpr uint16_t kHandle = 0x0041;
constexpr uint16_t kLocalCid = 0x0040;
constexpr uint16_t kPeerCid = 0x0080;
constexpr int64_t kEndpoint = 0x55;

struct Offloaded {
  uint64_t socketId;
  uint16_t rxMtu;
  uint16_t txMtu;
};

class RecordingClient : public BtSocketClient {
 public:
  void SocketOffloaded(uint64_t socketId, int64_t, uint16_t rxMtu, uint16_t txMtu) override {
    offloaded.push_back({socketId, rxMtu, txMtu});
  }
  void DataReceived(uint64_t, pw::multibuf::MultiBuf&& payload) override {
    const auto bytes = *payload.ContiguousSpan();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    received.emplace_back(data, data + bytes.size());
  }
  void WriteResponse(uint64_t, pw::Status status,
                     std::optional<pw::multibuf::MultiBuf>&& unsent) override {
    writes.push_back(status);
    returned += unsent.has_value() ? 1 : 0;
  }
  void WriteAvailable(uint64_t) override { ++writeAvailable; }
  void SocketClosed(uint64_t socketId, uint32_t reason) override {
    closed.push_back(socketId);
    EXPECT_EQ(reason, 0u);
  }
  std::vector<Offloaded> offloaded;
  std::vector<Bytes> received;
  std::vector<pw::Status> writes;
  int returned = 0;
  int writeAvailable = 0;
  std::vector<uint64_t> closed;
};

RecordingClient* gClient = nullptr;
std::vector<uint64_t> gHostCloses;

pw::Result<BtSocketClient*> Lookup(int64_t endpointId) {
  if (endpointId != kEndpoint || gClient == nullptr) return pw::Status::NotFound();
  return gClient;
}

// A payload in one chunk, as a socket client hands it over.
class Payload {
 public:
  explicit Payload(const Bytes& bytes) : mStorage(bytes.size()) {
    std::memcpy(mStorage.data(), bytes.data(), bytes.size());
  }
  pw::multibuf::MultiBuf Take() {
    return pw::multibuf::MultiBuf::FromChunk(std::move(*mTracker.GetChunk(mStorage.size())));
  }

 private:
  std::vector<std::byte> mStorage;
  pw::multibuf::SingleChunkRegionTracker mTracker{pw::ByteSpan(mStorage)};
};

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

class BtSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::freertos::test::ResetPort();
    bt_test::StartSteadyClock();
    gClient = &client;
    gHostCloses.clear();
    bench = std::make_unique<bt_test::OffloadBench>();
    sockets = std::make_unique<BtSocketManager>(bench->proxy);
    sockets->setClientLookup(Lookup);
    sockets->setCloseToHost(
        [](uint64_t socketId, const char*) { gHostCloses.push_back(socketId); });
    bench->PowerOn();
    ASSERT_TRUE(bench->SendFromHost({0x01, 0x02, 0x20, 0x00}));  // LE_Read_Buffer_Size
    bench->TakeHostPackets();
  }
  void TearDown() override {
    bench->Pump();
    sockets.reset();
    bench.reset();
    gClient = nullptr;
  }
  bt_sim::Controller& peer() { return bench->sim.controller(); }
  // A socket whose peer may send `rxCredits` frames and that may send
  // `txCredits`.
  pw::Status Offload(uint64_t socketId, uint16_t localCid, uint16_t peerCid, uint16_t rxMps = 256,
                     uint16_t rxCredits = 2, uint16_t txCredits = 3, uint16_t txMps = 100) {
    peer().OpenL2capPeer(kHandle, peerCid, localCid, rxMps, rxCredits);
    const pw::Status status = sockets->StartSocketOffload(
        socketId, kEndpoint, kHandle,
        ConnectionOrientedChannelConfig{localCid, 1024, rxMps, rxCredits},
        ConnectionOrientedChannelConfig{peerCid, 512, txMps, txCredits});
    bench->Pump();
    return status;
  }
  size_t HostAclPackets() {
    size_t count = 0;
    for (const auto& packet : bench->TakeHostPackets()) {
      count += packet.type == H4PacketType::kAcl ? 1 : 0;
    }
    return count;
  }

  RecordingClient client;
  std::unique_ptr<bt_test::OffloadBench> bench;
  std::unique_ptr<BtSocketManager> sockets;
};

TEST_F(BtSocketTest, OffloadGrantsCreditsAndDataFlowsBothWays) {
  ASSERT_EQ(Offload(7, kLocalCid, kPeerCid), pw::OkStatus());
  ASSERT_EQ(client.offloaded.size(), 1u);
  EXPECT_EQ(client.offloaded[0].socketId, 7u);
  EXPECT_EQ(client.offloaded[0].rxMtu, 1024);
  EXPECT_EQ(client.offloaded[0].txMtu, 512);
  // MPS 256: the 2048-byte payload region takes 8 more frames.
  EXPECT_EQ(peer().l2cap_peer_credits(kPeerCid), 2 + 8);

  // 600 bytes in three K-frames, each cut into ACL fragments of 100 bytes.
  const Bytes in = Pattern(600, 3);
  peer().L2capPeerSend(kPeerCid, in, 100);
  bench->Pump();
  ASSERT_EQ(client.received.size(), 1u);
  EXPECT_EQ(client.received[0], in);
  // The frames' credits came back once the SDU was delivered; the host saw
  // none of the channel's traffic.
  EXPECT_EQ(peer().l2cap_peer_credits(kPeerCid), 10);
  EXPECT_EQ(HostAclPackets(), 0u);

  // 250 bytes out in K-frames of the peer's MPS (100).
  const Bytes out = Pattern(250, 9);
  Payload payload(out);
  sockets->SocketWriteRequest(7, payload.Take());
  bench->Pump();
  EXPECT_EQ(client.writes, std::vector<pw::Status>{pw::OkStatus()});
  EXPECT_EQ(peer().l2cap_peer_sdus(kPeerCid), std::vector<Bytes>{out});
  EXPECT_EQ(bench->proxy.GetNumFreeLeAclPackets(), 2u);
}

TEST_F(BtSocketTest, WritesWaitForThePeersCredits) {
  peer().OpenL2capPeer(kHandle, kPeerCid, kLocalCid, 256, 0);
  peer().L2capPeerAutoGrant(kPeerCid, false);
  ASSERT_EQ(sockets->StartSocketOffload(7, kEndpoint, kHandle,
                                        ConnectionOrientedChannelConfig{kLocalCid, 1024, 256, 0},
                                        ConnectionOrientedChannelConfig{kPeerCid, 512, 100, 1}),
            pw::OkStatus());
  bench->Pump();
  const Bytes out = Pattern(250, 1);
  Payload first(out);
  Payload second(Pattern(10, 2));
  sockets->SocketWriteRequest(7, first.Take());
  bench->Pump();
  // One credit: one frame out, the second SDU is refused and handed back.
  EXPECT_EQ(peer().acl_log().size(), 2u);  // the credit packet and one frame
  sockets->SocketWriteRequest(7, second.Take());
  EXPECT_EQ(client.writes, (std::vector<pw::Status>{pw::OkStatus(), pw::Status::Unavailable()}));
  EXPECT_EQ(client.returned, 1);
  EXPECT_EQ(client.writeAvailable, 0);

  peer().L2capPeerGrant(kPeerCid, 5);
  bench->Pump();
  EXPECT_EQ(peer().l2cap_peer_sdus(kPeerCid), std::vector<Bytes>{out});
  EXPECT_EQ(client.writeAvailable, 1);
  sockets->SocketWriteRequest(7, second.Take());
  bench->Pump();
  EXPECT_EQ(peer().l2cap_peer_sdus(kPeerCid).size(), 2u);
}

TEST_F(BtSocketTest, ThreeSocketsAtMostAndClosesFreeTheirSlots) {
  for (uint16_t i = 0; i < BtSocketManager::kMaxSockets; ++i) {
    ASSERT_EQ(Offload(i + 1, kLocalCid + i, kPeerCid + i), pw::OkStatus());
  }
  EXPECT_EQ(Offload(4, kLocalCid + 3, kPeerCid + 3), pw::Status::ResourceExhausted());

  // The peer closes socket 1: its client hears it, the host still gets the
  // request to answer, and the slot takes a new socket.
  bench->TakeHostPackets();
  peer().L2capPeerClose(kPeerCid);
  bench->Pump();
  EXPECT_EQ(client.closed, std::vector<uint64_t>{1});
  EXPECT_FALSE(sockets->hasSocket(1));
  EXPECT_EQ(HostAclPackets(), 1u);
  EXPECT_TRUE(gHostCloses.empty());
  EXPECT_EQ(Offload(4, kLocalCid + 3, kPeerCid + 3), pw::OkStatus());

  // Closed here: the host is told, then the client.
  sockets->SocketClose(2);
  EXPECT_EQ(gHostCloses, std::vector<uint64_t>{2});
  EXPECT_EQ(client.closed, (std::vector<uint64_t>{1, 2}));
  EXPECT_FALSE(sockets->hasSocket(2));
  // Unknown sockets are ignored.
  sockets->SocketClose(2);
  Payload stray(Bytes{1});
  sockets->SocketWriteRequest(2, stray.Take());
  EXPECT_EQ(gHostCloses.size(), 1u);
  EXPECT_TRUE(client.writes.empty());
}

TEST_F(BtSocketTest, OtherChannelsOnTheLinkStayWithTheHost) {
  ASSERT_EQ(Offload(7, kLocalCid, kPeerCid), pw::OkStatus());
  // A channel the host kept, on the same link, in fragments.
  peer().OpenL2capPeer(kHandle, 0x0090, 0x0050, 256, 4);
  peer().L2capPeerSend(0x0090, Pattern(150, 5), 60);
  bench->Pump();
  EXPECT_EQ(HostAclPackets(), 3u);
  EXPECT_TRUE(client.received.empty());
}

TEST_F(BtSocketTest, AnSduOverTheMtuIsDroppedAndTheChannelGoesOn) {
  ASSERT_EQ(Offload(7, kLocalCid, kPeerCid), pw::OkStatus());
  // Over the MTU of 1024: dropped, its frames' credits given back.
  peer().L2capPeerSend(kPeerCid, Pattern(1500, 1));
  bench->Pump();
  EXPECT_TRUE(client.received.empty());
  EXPECT_EQ(peer().l2cap_peer_credits(kPeerCid), 10);
  const Bytes next = Pattern(300, 2);
  peer().L2capPeerSend(kPeerCid, next);
  bench->Pump();
  EXPECT_EQ(client.received, std::vector<Bytes>{next});
}

TEST_F(BtSocketTest, AcquisitionFailureFreesTheSlot) {
  // An MPS under the minimum is refused by the proxy.
  const pw::Status status = sockets->StartSocketOffload(
      7, kEndpoint, kHandle, ConnectionOrientedChannelConfig{kLocalCid, 1024, 10, 2},
      ConnectionOrientedChannelConfig{kPeerCid, 512, 100, 3});
  EXPECT_EQ(status, pw::Status::InvalidArgument());
  EXPECT_FALSE(sockets->hasSocket(7));
  EXPECT_TRUE(client.offloaded.empty());
}

}  // namespace
}  // namespace chre
