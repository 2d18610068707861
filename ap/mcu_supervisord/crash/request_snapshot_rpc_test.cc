// Fetching the crash snapshot from a scripted MCU that serves the snapshot
// service.
#include "mcu_supervisord/crash/request_snapshot_rpc.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android/log_capture.h"
#include "hostsim/clock.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/internal/packet.h"
#include "scripted_mcu.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using pw::rpc::internal::Hash;
using pw::rpc::internal::Packet;
using pw::rpc::internal::PacketType;
using vek::shared::data_link::VekDataLink;
using vek::shared::data_link::testing::AutoMcu;
using vek::shared::data_link::testing::Bytes;
using vek::shared::data_link::testing::FakeNodes;

// The MCU's side: a pending snapshot of `snapshot` bytes; each ReadChunk is
// recorded and answered with at most `chunk_limit` bytes, or with
// `chunk_extra` bytes more than asked for.
struct SnapshotServer {
  std::string snapshot;
  size_t chunk_limit = 512;
  size_t chunk_extra = 0;
  uint32_t chunk_status = 1;
  std::mutex mutex;
  std::vector<std::pair<uint32_t, uint32_t>> reads;  // offset, size
  bool cleared = false;

  // Answers like the snapshot service, choosing the reply by the hashed method name; packets that
  // do not decode or are not requests get no answer. The lock covers reads, cleared and
  // chunk_limit, which change here.
  std::optional<Bytes> Respond(const Bytes& request_bytes) {
    pw::Result<Packet> request = Packet::FromBuffer(request_bytes);
    if (!request.ok() || request->type() != PacketType::kRequest) return std::nullopt;
    // Room for a full 512-byte chunk with its keys, length and status, plus a small chunk_extra.
    std::byte body[600];
    pw::protobuf::MemoryEncoder encoder(body);
    std::lock_guard lock(mutex);
    if (request->method_id() == Hash("GetAvailableSize")) {
      encoder.WriteUint32(1, 1);
      encoder.WriteUint32(2, static_cast<uint32_t>(snapshot.size()));
    } else if (request->method_id() == Hash("ReadChunk")) {
      uint32_t offset = 0, size = 0;
      pw::protobuf::StreamDecoder decoder(request->payload());
      while (decoder.Next().ok()) {
        // Field 1 is the offset; whatever else the request holds is taken as the size.
        const uint32_t value = decoder.ReadUint32().value_or(0);
        (decoder.FieldNumber().value_or(0) == 1 ? offset : size) = value;
      }
      reads.emplace_back(offset, size);
      // With 700 bytes and chunk_limit 100, the request for 512 at offset 0 gets 100, the next at
      // 100 gets 512, and the last at 612 gets 88.
      const size_t n = std::min<size_t>({size, chunk_limit, snapshot.size() - offset});
      // The extra bytes come on top of n, past what was asked: 300 requested with chunk_extra 4
      // sends 304.
      const std::string data = snapshot.substr(offset, n) + std::string(chunk_extra, 'x');
      encoder.WriteUint32(1, chunk_status);
      encoder.WriteBytes(2, pw::as_bytes(pw::span<const char>(data.data(), data.size())));
      chunk_limit = 512;  // only the first chunk comes short
    } else {
      // Every other method counts as Clear, so a new method needs its own branch above.
      cleared = true;
      encoder.WriteUint32(1, 1);
    }
    (void)encoder.Finish();
    Packet response(PacketType::kResponse, request->channel_id(), request->service_id(),
                    request->method_id(), request->call_id(),
                    pw::ConstByteSpan(body, encoder.size()));
    Bytes bytes(response.EncodedSize());
    (void)response.Encode(bytes);
    return bytes;
  }
};

class Receiver : public CrashSnapshotHandler {
 public:
  void HandleSnapshotTransferComplete(const std::string& path) override { paths.push_back(path); }
  std::vector<std::string> paths;
};

class RequestSnapshotTest : public ::testing::Test {
 protected:
  RequestSnapshotTest() {
    hostsim::VirtualClock::Get().Reset();
    root_.MakeDir("/data/vendor/log/mcu");
    nodes_.AddNode("/dev/pellak_rpc0");
  }
  // Runs the MCU end and the fetch side by side: AutoMcu is set up on its own thread while
  // RequestSnapshotRpc connects on this one. mcu is declared outside the thread so that it
  // outlives the setup and is still there until the fetch has returned.
  bool Fetch() {
    std::unique_ptr<AutoMcu> mcu;
    std::thread serve([&] {
      mcu = std::make_unique<AutoMcu>(nodes_.TakePeer("/dev/pellak_rpc0"), 0x777, 5, 750,
                                      [this](const Bytes& b) { return server_.Respond(b); });
    });
    const bool fetched = RequestSnapshotRpc(pool_, receiver_);
    serve.join();
    return fetched;
  }

  testing::TestRoot root_;
  pw::chrono::stl::ScopedVirtualClock virtual_time_;
  vek::android_log::ScopedCapture log_;
  FakeNodes nodes_;
  // Built from nodes_, so it has to stay declared after it.
  DataLinkPool pool_{{VekDataLink::kRpc0}, nodes_};
  SnapshotServer server_;
  Receiver receiver_;
};

// Neighbouring bytes differ (0, 7, 14 and so on, modulo 256), so a chunk stored 100 bytes out of
// place shows up in the comparison with the file.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
  return bytes;
}

// The scripted MCU answers only within the link's first window of
// datagrams, so the snapshot here is one full chunk and a shorter one.
TEST_F(RequestSnapshotTest, ReadsInChunksStoresClearsAndHandsOver) {
  server_.snapshot = Pattern(800);
  EXPECT_TRUE(Fetch());
  EXPECT_EQ(server_.reads, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 512}, {512, 288}}));
  EXPECT_TRUE(server_.cleared);
  EXPECT_EQ(root_.Read("/data/vendor/log/mcu/debug_log.tag7"), server_.snapshot);
  EXPECT_EQ(root_.Read("/data/vendor/log/mcu/debug_log.tag8"), std::string(1, '\0'));
  EXPECT_EQ(receiver_.paths, std::vector<std::string>{"/data/vendor/log/mcu/debug_log.tag7"});
  EXPECT_TRUE(log_.Contains("Extracting snapshot of size 800"));
}

TEST_F(RequestSnapshotTest, ShortChunkAdvancesByWhatCame) {
  server_.snapshot = Pattern(700);
  server_.chunk_limit = 100;
  EXPECT_TRUE(Fetch());
  // The 100 bytes that came set the second offset; 600 are then left, so a full 512 is asked for,
  // and 700 - 612 leaves 88.
  EXPECT_EQ(server_.reads,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 512}, {100, 512}, {612, 88}}));
  EXPECT_EQ(root_.Read("/data/vendor/log/mcu/debug_log.tag7"), server_.snapshot);
}

TEST_F(RequestSnapshotTest, NothingPendingAndChunkErrors) {
  // The server's snapshot is empty, so the size is 0: the call succeeds, yet nothing is read and
  // the handler is not called.
  EXPECT_TRUE(Fetch());
  EXPECT_TRUE(log_.Contains("No available crash snapshot"));
  EXPECT_TRUE(server_.reads.empty());
  EXPECT_TRUE(receiver_.paths.empty());
}

TEST_F(RequestSnapshotTest, ChunkStatusErrorKeepsTheSnapshotOnTheMcu) {
  server_.snapshot = Pattern(600);
  // The chunk still carries its 512 bytes, so it passes the empty check and is refused for its
  // status alone.
  server_.chunk_status = 2;
  EXPECT_FALSE(Fetch());
  EXPECT_TRUE(log_.Contains("Received status response message error at offset 0: NOT_FOUND"));
  EXPECT_FALSE(server_.cleared);
  EXPECT_TRUE(receiver_.paths.empty());
}

// A chunk longer than asked for would carry the file past the snapshot's
// size: the fetch fails and the snapshot stays on the MCU.
TEST_F(RequestSnapshotTest, ChunkLongerThanAskedFailsTheFetch) {
  server_.snapshot = Pattern(300);
  server_.chunk_extra = 4;
  EXPECT_FALSE(Fetch());
  EXPECT_TRUE(log_.Contains("Received 304 snapshot bytes for 300 at offset 0"));
  EXPECT_FALSE(server_.cleared);
  EXPECT_TRUE(receiver_.paths.empty());
}

TEST_F(RequestSnapshotTest, NoLinkFails) {
  // This pool offers only kRpc1, while the fixture adds a node for rpc0 alone, so no connection
  // comes up.
  DataLinkPool empty({VekDataLink::kRpc1}, nodes_);
  EXPECT_FALSE(RequestSnapshotRpc(empty, receiver_));
  EXPECT_TRUE(log_.Contains("Failed to establish snapshot connection"));
}

}  // namespace
}  // namespace mcu_supervisord
