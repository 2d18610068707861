// The socket services on the offload's sockets, through the proxy to the
// controller simulator's L2CAP peer: a socket offloaded through the socket
// manager reaches the test client of its endpoint, and the echo case sends
// the peer's data back over the same channel.

#include <memory>
#include <string>
#include <vector>

#include "chre/bt/bt_socket.h"
#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/socket_test_doubles.h"
#include "testing/test_service_registry.h"
#include "vek/mf_services/socket_manager/chre_socket_routing.h"
#include "vek/mf_services/socket_manager/test_client.h"

namespace vek::mf_services::socket_manager {
namespace {

using chre::bt_test::Bytes;

// The socket's channel as the offload sees it: it receives on kLocalCid and sends to kPeerCid. The
// simulator's peer is therefore addressed by kPeerCid in the calls below.
constexpr uint16_t kHandle = 0x0041;
constexpr uint16_t kLocalCid = 0x0040;
constexpr uint16_t kPeerCid = 0x0080;
constexpr uint64_t kSocket = 7;

// Wires the real service and test client to a simulated controller. Members are destroyed in
// reverse order, so client_ goes before the allocator, router and timer it was given.
class SocketOffloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freertos::test::ResetPort();
    chre::bt_test::StartSteadyClock();
    bench_ = std::make_unique<chre::bt_test::OffloadBench>();
    sockets_ = std::make_unique<chre::BtSocketManager>(bench_->proxy);
    backend_ = std::make_unique<ChreSocketBackend>(*sockets_);
    service_ = std::make_unique<Service>(*backend_);
    client_ = std::make_unique<TestClient>(allocator_.multibuf, *service_, &timer_);
    service_->SetRouter(&router_);
    client_->SetRouter(&router_);
    testing::RegisterTestClient(client_.get());
    RouteChreSocketEvents(*sockets_);
    bench_->PowerOn();
    // A host command packet: 0x01 marks a command, 0x02 0x20 is opcode 0x2002 with the low byte
    // first, and 0x00 says that no parameters follow.
    ASSERT_TRUE(bench_->SendFromHost({0x01, 0x02, 0x20, 0x00}));  // LE_Read_Buffer_Size
    bench_->TakeHostPackets();
  }
  void TearDown() override {
    // Pending work runs first, then leftover messages go, since they may still hold payloads.
    // sockets_ was built on the bench's proxy, so it is destroyed before bench_.
    Settle();
    router_.posts.clear();
    sockets_.reset();
    bench_.reset();
    testing::RegisterTestClient(nullptr);
  }
  // Runs the proxy and both services until nothing is left to do.
  void Settle() {
    // Run empties the message queue, but a handler can give the proxy new work that only the next
    // Pump moves. An echo needs several such turns: data in, write out, response back.
    for (int i = 0; i < 4; ++i) {
      bench_->Pump();
      router_.Run({service_.get(), client_.get()});
    }
  }
  // Returns the status given to the completion, or Unknown if it never ran. The completion writes
  // to a local by reference, so it has to run inside the Settle below.
  pw::Status Offload(int64_t endpoint_id) {
    bench_->sim.controller().OpenL2capPeer(kHandle, kPeerCid, kLocalCid, 256, 2);
    pw::Status completed = pw::Status::Unknown();
    EXPECT_TRUE(service_
                    ->StartSocketOffload({.socket_id = kSocket,
                                          .endpoint_id = endpoint_id,
                                          .acl_connection_handle = kHandle,
                                          .rx_config = {kLocalCid, 1024, 256, 2},
                                          .tx_config = {kPeerCid, 512, 100, 3},
                                          .completion = [&](pw::Status status, uint16_t,
                                                            uint64_t) { completed = status; }})
                    .ok());
    Settle();
    return completed;
  }

  testing::Allocator allocator_;
  testing::LoopbackRouter router_;
  testing::FakeTimer timer_;
  std::unique_ptr<chre::bt_test::OffloadBench> bench_;
  std::unique_ptr<chre::BtSocketManager> sockets_;
  std::unique_ptr<ChreSocketBackend> backend_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<TestClient> client_;
  pw::log_host::ScopedCapture logs_;
};

TEST_F(SocketOffloadTest, TheEchoCaseSendsThePeersDataBack) {
  ASSERT_EQ(Offload(kEchoTestEndpointId), pw::OkStatus());
  EXPECT_TRUE(logs_.Contains("Starting Echo Test"));
  EXPECT_TRUE(client_->HasCurrentCase());

  Bytes in(300);
  // The pattern differs at each 100-byte step: bytes 0, 100 and 200 are 0, 44 (300 - 256) and 88
  // (600 - 512). A lost or swapped piece of that size would show.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 3);
  bench_->sim.controller().L2capPeerSend(kPeerCid, in, 100);
  Settle();
  EXPECT_TRUE(logs_.Contains("Socket Read Received: id: 7, size: 300"));
  // The expected list has exactly one element, so an echo that is split, repeated or altered fails
  // here.
  EXPECT_EQ(bench_->sim.controller().l2cap_peer_sdus(kPeerCid), std::vector<Bytes>{in});
  EXPECT_TRUE(logs_.Contains("Socket Write Response: id: 7, status: OK"));

  // The peer closes: the case ends.
  bench_->sim.controller().L2capPeerClose(kPeerCid);
  Settle();
  EXPECT_TRUE(logs_.Contains("Ending Echo Test"));
  EXPECT_FALSE(client_->HasCurrentCase());
}

// The offload itself succeeds without a client for the endpoint; the missing client shows only in
// the log, and no test case becomes current.
TEST_F(SocketOffloadTest, AnEndpointWithoutAClientGetsNoEvents) {
  const int64_t foreign = static_cast<int64_t>(0x12345678'6C002019);
  ASSERT_EQ(Offload(foreign), pw::OkStatus());
  EXPECT_TRUE(logs_.Contains("Unable to find client for endpoint id: " +
                             std::to_string(static_cast<unsigned long long>(foreign))));
  EXPECT_FALSE(client_->HasCurrentCase());
}

// Fills the socket table directly through sockets_, past the service, with ids from 100 that can't
// clash with kSocket. The service still accepts the next start, and the refusal arrives through
// the completion.
TEST_F(SocketOffloadTest, AStartTheOffloadRefusesStillCompletes) {
  for (uint64_t i = 0; i < chre::BtSocketManager::kMaxSockets; ++i) {
    bench_->sim.controller().OpenL2capPeer(kHandle, kPeerCid + i, kLocalCid + i, 256, 2);
    ASSERT_TRUE(sockets_
                    ->StartSocketOffload(100 + i, kPowerTestEndpointId, kHandle,
                                         {static_cast<uint16_t>(kLocalCid + i), 1024, 256, 2},
                                         {static_cast<uint16_t>(kPeerCid + i), 512, 100, 3})
                    .ok());
  }
  EXPECT_EQ(Offload(kEchoTestEndpointId), pw::Status::ResourceExhausted());
  EXPECT_TRUE(logs_.Contains("Start Socket Offload failed: RESOURCE_EXHAUSTED, Socket ID: 7"));
}

}  // namespace
}  // namespace vek::mf_services::socket_manager
