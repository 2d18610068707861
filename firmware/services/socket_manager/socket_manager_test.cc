#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "gtest/gtest.h"
#include "pw_allocator/first_fit.h"
#include "pw_allocator/synchronized_allocator.h"
#include "pw_log/host_sink.h"
#include "pw_sync/mutex.h"
#include "testing/socket_test_doubles.h"
#include "testing/test_service_registry.h"
#include "vek/mf_services/socket_manager/service.h"
#include "vek/mf_services/socket_manager/test_client.h"

namespace vek::mf_services::socket_manager {
namespace {

using msgframework::Message;
using testing::Allocator;
using testing::FakeSocketManager;
using testing::FakeTimer;
using testing::LoopbackRouter;

pw::multibuf::MultiBuf Payload(pw::multibuf::MultiBufAllocator& allocator, size_t size,
                               uint8_t fill) {
  std::optional<pw::multibuf::MultiBuf> buffer = testing::Filled(allocator, size, fill);
  EXPECT_TRUE(buffer.has_value());
  return std::move(*buffer);
}

class FakeBackend final : public SocketBackend {
 public:
  pw::Status StartSocketOffload(uint64_t socket_id, int64_t endpoint_id, uint16_t handle,
                                const ChannelConfig& rx, const ChannelConfig& tx) override {
    calls.push_back("start " + std::to_string(socket_id) + " " + std::to_string(endpoint_id) + " " +
                    std::to_string(handle) + " " + std::to_string(rx.cid) + "/" +
                    std::to_string(tx.cid));
    return start_status;
  }
  void SocketWriteRequest(uint64_t socket_id, pw::multibuf::MultiBuf&& payload) override {
    calls.push_back("write " + std::to_string(socket_id) + " " + std::to_string(payload.size()));
  }
  void SocketClose(uint64_t socket_id) override {
    calls.push_back("close " + std::to_string(socket_id));
  }
  std::vector<std::string> calls;
  pw::Status start_status;
};

TEST(SocketManagerService, RequestsRunOnItsQueueInOrder) {
  LoopbackRouter router;
  FakeBackend backend;
  Service service(backend);
  service.SetRouter(&router);
  Allocator allocator;

  std::vector<std::string> completions;
  EXPECT_TRUE(service
                  .StartSocketOffload({.request_tag = 7,
                                       .socket_id = 11,
                                       .endpoint_id = kEchoTestEndpointId,
                                       .acl_connection_handle = 0x40,
                                       .rx_config = {0x41, 512, 256, 4},
                                       .tx_config = {0x51, 512, 256, 2},
                                       .completion =
                                           [&](pw::Status status, uint16_t tag, uint64_t id) {
                                             completions.push_back(std::string(status.str()) + " " +
                                                                   std::to_string(tag) + " " +
                                                                   std::to_string(id));
                                           }})
                  .ok());
  // An unknown socket's write is posted all the same.
  EXPECT_TRUE(service.SocketWriteRequest({99, Payload(allocator.multibuf, 10, 1)}).ok());
  EXPECT_TRUE(service.SocketClose({11}).ok());
  EXPECT_TRUE(backend.calls.empty());  // nothing on the caller's thread

  router.Run({&service});
  EXPECT_EQ(backend.calls, (std::vector<std::string>{
                               "start 11 " + std::to_string(kEchoTestEndpointId) + " 64 65/81",
                               "write 99 10", "close 11"}));
  EXPECT_EQ(completions, std::vector<std::string>{"OK 7 11"});
}

TEST(SocketManagerService, FailedStartStillCompletesAndRefusedPostIsReported) {
  LoopbackRouter router;
  FakeBackend backend;
  backend.start_status = pw::Status::ResourceExhausted();
  Service service(backend);
  service.SetRouter(&router);
  pw::log_host::ScopedCapture logs;

  pw::Status completed = pw::OkStatus();
  ASSERT_TRUE(service
                  .StartSocketOffload({.socket_id = 5,
                                       .endpoint_id = 6,
                                       .completion = [&](pw::Status status, uint16_t,
                                                         uint64_t) { completed = status; }})
                  .ok());
  router.Run({&service});
  EXPECT_EQ(completed, pw::Status::ResourceExhausted());
  EXPECT_TRUE(logs.Contains(
      "Start Socket Offload failed: RESOURCE_EXHAUSTED, Socket ID: 5, Endpoint ID: 6"));

  router.refuse = true;
  EXPECT_EQ(service.SocketClose({5}), pw::Status::ResourceExhausted());
}

TEST(SocketManagerService, UnknownTypesAndMissingRecordsAreDropped) {
  FakeBackend backend;
  Service service(backend);
  pw::log_host::ScopedCapture logs;
  Message unknown(0x1D09, 1u);
  service.Dispatch(&unknown);
  Message bare(Service::kSocketClose, 3u);  // a value, no record
  service.Dispatch(&bare);
  EXPECT_TRUE(logs.Contains("msg_type not defined: 7433"));
  EXPECT_TRUE(logs.Contains("msg_type 7427 without its record"));
  EXPECT_TRUE(backend.calls.empty());
}

class TestClientTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kSocket = 42;

  TestClientTest() : client_(allocator_.multibuf, sockets_, &timer_) {
    client_.SetRouter(&router_);
    testing::RegisterTestClient(&client_);
  }
  ~TestClientTest() override { testing::RegisterTestClient(nullptr); }

  void Open(int64_t endpoint_id) {
    client_.SocketOffloaded({kSocket, 512, 256, endpoint_id});
    Run();
  }
  void Receive(size_t size, uint8_t fill) {
    client_.SocketReadReceived({kSocket, Payload(allocator_.multibuf, size, fill)});
    Run();
  }
  // The write just made is answered; a refused one hands its payload back.
  void Answer(pw::Status status) {
    std::optional<pw::multibuf::MultiBuf> payload = std::move(sockets_.last_write);
    sockets_.last_write.reset();
    client_.SocketWriteResponse({kSocket, status, status.ok() ? std::nullopt : std::move(payload)});
    Run();
  }
  void WriteAvailable() {
    client_.SocketWriteAvailable({kSocket});
    Run();
  }
  void Close() {
    client_.SocketClosed({kSocket, 0});
    Run();
  }
  void Run() { router_.Run({&client_}); }
  std::vector<std::byte> Packet(uint8_t number, size_t size = kTestPacketBytes) {
    return std::vector<std::byte>(size, static_cast<std::byte>(number));
  }

  Allocator allocator_;
  LoopbackRouter router_;
  FakeSocketManager sockets_;
  FakeTimer timer_;
  TestClient client_;
  pw::log_host::ScopedCapture logs_;
};

TEST_F(TestClientTest, EchoWritesBackAndResendsARefusedWrite) {
  Open(kEchoTestEndpointId);
  EXPECT_TRUE(logs_.Contains("Socket Offloaded: id: 42, MTU rx/tx: 512 / 256, endpoint_id: " +
                             std::to_string(kEchoTestEndpointId)));
  WriteAvailable();  // nothing kept: nothing written
  EXPECT_TRUE(sockets_.writes.empty());

  Receive(33, 0x5A);
  ASSERT_EQ(sockets_.writes.size(), 1u);
  EXPECT_EQ(sockets_.writes[0], Packet(0x5A, 33));
  Answer(pw::Status::Unavailable());
  WriteAvailable();
  ASSERT_EQ(sockets_.writes.size(), 2u);
  EXPECT_EQ(sockets_.writes[1], Packet(0x5A, 33));
  WriteAvailable();  // already resent
  EXPECT_EQ(sockets_.writes.size(), 2u);
  Close();
  EXPECT_TRUE(logs_.Contains("Ending Echo Test"));
  EXPECT_FALSE(client_.HasCurrentCase());
}

TEST_F(TestClientTest, TxBlastResendsARefusedPacketAndEndsAfterPacket100) {
  Open(kTxBlastTestEndpointId);
  for (int packet = 0; packet <= 100; ++packet) {
    if (packet == 37) {
      Answer(pw::Status::Unavailable());
      WriteAvailable();
    }
    Answer(pw::OkStatus());
  }
  ASSERT_EQ(sockets_.writes.size(), 102u);
  EXPECT_EQ(sockets_.writes[37], Packet(37));
  EXPECT_EQ(sockets_.writes[38], Packet(37));
  EXPECT_EQ(sockets_.writes.back(), Packet(100));
  WriteAvailable();  // nothing refused: nothing sent
  EXPECT_EQ(sockets_.writes.size(), 102u);
  EXPECT_TRUE(sockets_.closes.empty());  // the socket stays open
}

TEST_F(TestClientTest, RxBlastChecksEachPacket) {
  struct Case {
    size_t size;
    uint8_t last_byte;
    const char* log;
  };
  const Case cases[] = {
      {99, 1, "Expected to receive 100 bytes, got: 99"},
      {100, 7, "Unexpected payload. Expected: 1, Got: 7"},
  };
  for (const Case& c : cases) {
    sockets_.closes.clear();
    Open(kRxBlastTestEndpointId);
    Receive(kTestPacketBytes, 0);
    EXPECT_TRUE(sockets_.closes.empty());
    std::optional<pw::multibuf::MultiBuf> packet = allocator_.multibuf.AllocateContiguous(c.size);
    pw::ByteSpan bytes = *packet->ContiguousSpan();
    std::fill(bytes.begin(), bytes.end(), std::byte{1});
    bytes[c.size - 1] = static_cast<std::byte>(c.last_byte);
    client_.SocketReadReceived({kSocket, std::move(*packet)});
    Run();
    EXPECT_TRUE(logs_.Contains(c.log)) << c.log;
    EXPECT_EQ(sockets_.closes, std::vector<uint64_t>{kSocket});
    Close();
  }
  EXPECT_TRUE(logs_.Contains("Ending Rx Blast Test"));
}

TEST_F(TestClientTest, DisconnectClosesAtFirstData) {
  Open(kDisconnectTestEndpointId);
  Receive(5, 0);
  Receive(5, 0);
  EXPECT_EQ(sockets_.closes, std::vector<uint64_t>{kSocket});
  EXPECT_TRUE(sockets_.writes.empty());
}

TEST_F(TestClientTest, PowerSendsOnTheTimerAndWaitsOnARefusal) {
  Open(kPowerTestEndpointId);
  EXPECT_TRUE(timer_.active);
  EXPECT_EQ(timer_.last_delay, PowerTest::kFirstDelay);
  for (int packet = 0; packet <= 100; ++packet) {
    timer_.active = false;
    client_.OnTimerExpired();
    Run();
    if (packet == 3) {
      Answer(pw::Status::Unavailable());
      EXPECT_FALSE(timer_.active);  // idle until write-available
      WriteAvailable();
    }
    Answer(pw::OkStatus());
    EXPECT_TRUE(timer_.active);
    EXPECT_EQ(timer_.last_delay, PowerTest::kPeriod);
  }
  ASSERT_EQ(sockets_.writes.size(), 102u);
  EXPECT_EQ(sockets_.writes[4], Packet(3));
  EXPECT_EQ(sockets_.writes.back(), Packet(100));
  EXPECT_EQ(sockets_.closes, std::vector<uint64_t>{kSocket});
  Close();
  EXPECT_FALSE(timer_.active);
  EXPECT_TRUE(logs_.Contains("Ending Power Test"));
}

TEST_F(TestClientTest, EventsWithoutACurrentCaseAreIgnored) {
  Receive(100, 0);
  client_.OnTimerExpired();
  WriteAvailable();
  Close();
  // A test-range endpoint id without a case (an endpoint, not the app of that id).
  Open(MakeEndpointId(0x6C00201A));  // NOLINT(number-tables)
  Receive(100, 0);
  EXPECT_FALSE(client_.HasCurrentCase());
  EXPECT_TRUE(sockets_.writes.empty());
  EXPECT_TRUE(sockets_.closes.empty());
  Message unknown(0x1E07);
  client_.Dispatch(&unknown);
  EXPECT_TRUE(logs_.Contains("msg_type not defined: 7687"));
}

TEST_F(TestClientTest, EndpointIdsWithAClient) {
  for (int64_t id : {kEchoTestEndpointId, kTxBlastTestEndpointId, kDisconnectTestEndpointId,
                     kRxBlastTestEndpointId, kPowerTestEndpointId}) {
    pw::Result<SocketClientInterface*> client = EndpointIdToSocketClientInterface(id);
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(*client, static_cast<SocketClientInterface*>(&client_));
  }
  // Endpoint ids of the test range without a case, of another vendor, without a vendor.
  for (int64_t id :
       {MakeEndpointId(0x6C00201A), MakeEndpointId(0x6C00201E),  // NOLINT(number-tables)
        static_cast<int64_t>(0x4E6F7277'6C002019), static_cast<int64_t>(0x6C002019),
        kWearCommsEndpointId}) {
    EXPECT_EQ(EndpointIdToSocketClientInterface(id).status(), pw::Status::NotFound()) << id;
  }
}

}  // namespace
}  // namespace vek::mf_services::socket_manager
