// RPC over a data link and the persistent link reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "android/log_capture.h"
#include "hostsim/clock.h"
#include "mcu_supervisord/data_link/data_link_rpc_connection.h"
#include "mcu_supervisord/data_link/persistent_data_link_reader.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_rpc/internal/packet.h"
#include "scripted_mcu.h"

namespace vek::shared::data_link {
namespace {

using pw::rpc::internal::Packet;
using pw::rpc::internal::PacketType;
using testing::Bytes;
using ::testing::ElementsAre;
using testing::FakeNodes;
using testing::ScriptedMcu;
using namespace std::chrono_literals;

// Decodes the request the link was given and copies its channel, service, method and call ids into
// the response, since the client matches a response to its pending call by them. The bytes must
// hold a decodable packet: the result of FromBuffer is dereferenced unchecked.
Bytes EncodeResponseTo(const Bytes& request_bytes, const char* payload) {
  Packet request = *Packet::FromBuffer(request_bytes);
  Packet response(PacketType::kResponse, request.channel_id(), request.service_id(),
                  request.method_id(), request.call_id(),
                  pw::ConstByteSpan(reinterpret_cast<const std::byte*>(payload), strlen(payload)));
  Bytes bytes(response.EncodedSize());
  (void)response.Encode(bytes);
  return bytes;
}

// A data link under the test's control: it records what the connection
// asks and lets the test report link events.
class FakeDataLink : public DataLink {
 public:
  // Has a value only while the link is up, which is what the tests of the endpoint's MTU see as
  // 750 or 0.
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return open ? std::optional<uint32_t>(750) : std::nullopt;
  }
  size_t max_receive_packet_size_bytes() const override { return 750; }
  void Open(Client& c) override { client = &c; }
  void Close() override { ++closes; }
  // The hook runs before `open` is looked at, so a test can drop and restore the link in the
  // middle of a Send. The region lends out one chunk at a time: while an earlier buffer is still
  // held, the answer is nullopt even on an open link.
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override {
    if (on_get_write_buffer) on_get_write_buffer();
    if (!open) return std::nullopt;
    auto chunk = region.GetChunk(size);
    if (!chunk.has_value()) return std::nullopt;
    return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
  }
  // Copies the bytes and then releases the buffer, or the next GetWriteBuffer would find the
  // region's one chunk taken. The packet is recorded even when `write_status` is an error. No
  // completion is reported from here; the test calls HandleWriteResult itself.
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override {
    auto span = *buffer.ContiguousSpan();
    written.emplace_back(span.begin(), span.end());
    buffer.Release();
    return write_status;
  }
  // Counts refused reads too, and keeps the span so that a test can put a packet where the
  // connection expects it.
  pw::Status Read(pw::ByteSpan buffer) override {
    ++reads;
    read_buffer = buffer;
    return open ? pw::OkStatus() : pw::Status::Unavailable();
  }

  // `open` changes before the client hears of it, because the client may call Read from inside the
  // callback and must find the new state. Open must have come first to set `client`.
  void Connect(bool up) {
    open = up;
    client->HandleConnectionStatus(up);
  }

  Client* client = nullptr;
  bool open = false;
  int closes = 0;
  int reads = 0;
  pw::ByteSpan read_buffer;
  pw::Status write_status;
  std::vector<Bytes> written;
  std::function<void()> on_get_write_buffer;
  std::array<std::byte, 800> storage{};
  pw::multibuf::SingleChunkRegionTracker region{storage};
};

// Opening the fake only stores the client pointer, so each test starts with the link down and no
// status reported. Members are built in the order written: `connection_` takes the link, the
// endpoint and the read buffer and so comes after them.
class RpcConnectionTest : public ::testing::Test {
 protected:
  RpcConnectionTest() {
    link_.Open(connection_.data_link_client());
    connection_.set_status_listener(&listener_);
  }

  struct Listener : DataLinkRpcConnection::StatusListener {
    void HandleConnectionStatus(bool connected) override { statuses.push_back(connected); }
    std::vector<bool> statuses;
  } listener_;
  android_log::ScopedCapture log_;
  FakeDataLink link_;
  std::array<std::byte, 750> encoding_{};
  std::array<std::byte, 750> read_buffer_{};
  pw::rpc::Client client_{encoding_};
  DataLinkRpcConnection::ClientEndpoint endpoint_{"RPC0", 22, client_};
  DataLinkRpcConnection connection_{link_, endpoint_, read_buffer_};
};

TEST_F(RpcConnectionTest, SendWhileDownIsDataLossWithoutTouchingTheLink) {
  const std::byte packet[4] = {};
  EXPECT_EQ(endpoint_.output().Send(packet), pw::Status::DataLoss());
  EXPECT_TRUE(link_.written.empty());
  EXPECT_EQ(endpoint_.output().MaximumTransmissionUnit(), 0u);
  EXPECT_TRUE(log_.Contains("Dropping RPC packet (4B) channel RPC0: link is closed"));
}

TEST_F(RpcConnectionTest, ConnectOpensTheChannelAndReadsAndAnswersCompleteCalls) {
  link_.Connect(true);
  EXPECT_THAT(listener_.statuses, ElementsAre(true));
  EXPECT_EQ(link_.reads, 1);
  EXPECT_EQ(endpoint_.output().MaximumTransmissionUnit(), 750u);

  pw::rpc::RawUnaryReceiver call;
  std::string answer;
  // The first number is the channel and must be the endpoint's 22; service 1 and method 2 need
  // only come back unchanged in the response.
  ASSERT_EQ(client_.InvokeUnary(
                call, 22, 1, 2, {},
                [&](pw::ConstByteSpan payload, pw::Status) {
                  answer.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
                },
                nullptr),
            pw::OkStatus());
  ASSERT_EQ(link_.written.size(), 1u);
  // An accepted Write leaves the flag set until the link reports the result. It has to be cleared
  // before the response is delivered, as a packet that arrives during a pending write is not
  // passed to the client.
  EXPECT_TRUE(connection_.write_pending_.load());
  connection_.data_link_client().HandleWriteResult(pw::OkStatus());
  EXPECT_FALSE(connection_.write_pending_.load());

  const Bytes response = EncodeResponseTo(link_.written[0], "pong");
  std::memcpy(link_.read_buffer.data(), response.data(), response.size());
  // Hands back just the front of the span given to Read, as long as the response, not all 750
  // bytes.
  connection_.data_link_client().HandleReadResult(link_.read_buffer.first(response.size()));
  EXPECT_EQ(answer, "pong");
  EXPECT_EQ(link_.reads, 2);  // read again after the packet

  link_.Connect(false);
  EXPECT_THAT(listener_.statuses, ElementsAre(true, false));
  // The channel is closed with the link.
  EXPECT_EQ(client_.InvokeUnary(call, 22, 1, 2, {}, nullptr, nullptr),
            pw::Status::FailedPrecondition());
}

TEST_F(RpcConnectionTest, ReconnectDuringASendDropsItAndTheNextGoesThrough) {
  link_.Connect(true);
  link_.on_get_write_buffer = [this] {
    link_.on_get_write_buffer = nullptr;
    // Both events happen inside GetWriteBuffer, so `open` is true again when the fake checks it
    // and a buffer is handed out. The Unavailable below therefore comes from the connection
    // noticing the drop, not from the link.
    link_.Connect(false);
    link_.Connect(true);
  };
  const std::byte packet[8] = {};
  EXPECT_EQ(endpoint_.output().Send(packet), pw::Status::Unavailable());
  EXPECT_TRUE(log_.Contains("Dropping RPC packet (8B) channel RPC0 detected disconnect"));
  EXPECT_FALSE(connection_.write_pending_.load());
  // Succeeds only if the dropped packet's buffer went back to the region, which has a single
  // chunk.
  EXPECT_EQ(endpoint_.output().Send(packet), pw::OkStatus());
  // One write after two sends: the dropped packet never reached Write.
  EXPECT_EQ(link_.written.size(), 1u);
}

TEST_F(RpcConnectionTest, WriteErrorsAndUnexpectedPackets) {
  link_.Connect(true);
  const std::byte packet[8] = {};
  link_.write_status = pw::Status::Internal();
  EXPECT_EQ(endpoint_.output().Send(packet), pw::Status::Internal());
  // A refused Write gets no HandleWriteResult later, so the flag must fall at once or the next
  // Send would be fatal.
  EXPECT_FALSE(connection_.write_pending_.load());
  link_.write_status = pw::OkStatus();

  ASSERT_EQ(endpoint_.output().Send(packet), pw::OkStatus());
  // A packet while the write is pending is not the client's.
  connection_.data_link_client().HandleReadResult(link_.read_buffer.first(4));
  EXPECT_TRUE(log_.Contains("received an RPC packet before finishing processing the previous one"));
  // Taken after the unexpected packet, so the counts below cover only what the write and read
  // results cause.
  const int reads = link_.reads;
  connection_.data_link_client().HandleWriteResult(pw::Status::DataLoss());
  EXPECT_TRUE(log_.Contains("Failed sending RPC packet link channel RPC0 Status: DATA_LOSS"));
  EXPECT_EQ(link_.reads, reads + 1);  // still reads

  // Aborted writes request no read.
  ASSERT_EQ(endpoint_.output().Send(packet), pw::OkStatus());
  connection_.data_link_client().HandleWriteResult(pw::Status::Aborted());
  EXPECT_EQ(link_.reads, reads + 1);
  // A failed read is logged and requested again; an aborted one is not.
  connection_.data_link_client().HandleReadResult(pw::Status::Aborted());
  EXPECT_EQ(link_.reads, reads + 1);
  connection_.data_link_client().HandleReadResult(pw::Status::DataLoss());
  EXPECT_EQ(link_.reads, reads + 2);
}

TEST_F(RpcConnectionTest, FailedConnectIsLoggedAndReported) {
  link_.client->HandleConnectionStatus(false);
  EXPECT_THAT(listener_.statuses, ElementsAre(false));
  EXPECT_TRUE(log_.Contains("Failed to connect link for channel RPC0"));
}

using RpcConnectionDeathTest = RpcConnectionTest;
// EXPECT_DEATH runs its statement in a child process, so the parent stays connected with no write
// pending, and the single Send between the two checks still succeeds.
TEST_F(RpcConnectionDeathTest, SecondConnectOrSecondWriteIsFatal) {
  link_.Connect(true);
  EXPECT_DEATH(link_.Connect(true),
               "Invalid open connection event on open connection for channel RPC0");
  const std::byte packet[8] = {};
  ASSERT_EQ(endpoint_.output().Send(packet), pw::OkStatus());
  EXPECT_DEATH((void)endpoint_.output().Send(packet), "RPC channel RPC0 already writing");
}

// ------------------------------------------------------ persistent reader

class PersistentReaderTest : public ::testing::Test {
 protected:
  // The virtual clock is one object for the whole process; without the reset, a test would start
  // at the time the previous one left.
  PersistentReaderTest() { hostsim::VirtualClock::Get().Reset(); }
  pw::chrono::stl::ScopedVirtualClock virtual_time_;
  android_log::ScopedCapture log_;
  FakeNodes nodes_;
};

TEST_F(PersistentReaderTest, ReadsForEverAndReopensAtOnceAfterADrop) {
  // The node must be there before the reader opens, since opening an absent path fails with
  // ENOENT.
  nodes_.AddNode("/dev/pellak_logs");
  auto link = CreateVekDataLink(VekDataLink::kLogs, nodes_);
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<size_t> sizes;
  PersistentDataLinkReader reader(*link, "Logs", [&](pw::ConstByteSpan packet) {
    std::lock_guard lock(mutex);
    sizes.push_back(packet.size());
    cv.notify_all();
  });
  // Waits in real time, up to ten seconds, and counts packets from the start of the test, not from
  // the last wait.
  auto wait_for = [&](size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 10s, [&] { return sizes.size() >= n; });
  };
  reader.Open();
  {
    ScriptedMcu mcu(nodes_.TakePeer("/dev/pellak_logs"));
    ASSERT_TRUE(mcu.Handshake(1, 0, 0).has_value());
    mcu.SendPacket(Bytes(1012));
    mcu.SendPacket(Bytes(5));
    ASSERT_TRUE(wait_for(2));
    mcu.HangUp();
  }
  // TakePeer blocks until the path is opened a second time, which the reader does unasked after
  // the hang-up. The test itself moves no virtual time here.
  ScriptedMcu mcu(nodes_.TakePeer("/dev/pellak_logs"));
  ASSERT_TRUE(mcu.Handshake(2, 0, 0).has_value());
  mcu.SendPacket(Bytes(7));
  ASSERT_TRUE(wait_for(3));
  EXPECT_THAT(sizes, ElementsAre(1012u, 5u, 7u));
  reader.CloseBlocking();
  EXPECT_FALSE(log_.Contains("Timed out waiting"));
}

TEST_F(PersistentReaderTest, CloseBlockingGivesUpAfterOneSecond) {
  FakeDataLink link;  // never reports the close
  PersistentDataLinkReader reader(link, "DebugLogService", nullptr);
  reader.Open();
  link.Connect(true);
  EXPECT_EQ(link.read_buffer.size(), 750u);  // exactly the link's packets
  std::thread closer([&] { reader.CloseBlocking(); });
  // The clock may move only once the closer is in its timed wait. Moved earlier, the deadline
  // would be counted from the new time, one more second away, and join would hang.
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
  closer.join();
  EXPECT_TRUE(log_.Contains("Timed out waiting for DebugLogService data link to close"));
  // Let the destructor's close finish at once.
  link.Connect(false);
}

}  // namespace
}  // namespace vek::shared::data_link
