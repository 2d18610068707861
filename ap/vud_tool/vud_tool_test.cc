// The tool's side of the sensor framework's format, checked against the
// firmware's own writers and constants: server identifiers, compact sample
// batches, fragmented messages both ways, batches and the disconnect notice.
// The "MCU" is the other end of a sequenced-packet socket pair.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "pathroot/pathroot.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_compact_sample_batch.h"
#include "vud/vud_debug.h"
#include "vud/vud_msg.h"
#include "vud/vud_registry.h"
#include "vud/vud_small_servers.h"
#include "vud/vud_stat_server.h"
#include "vud/vud_tx_msg.h"
#include "vud_tool/channel_client.h"
#include "vud_tool/commands.h"

namespace vek::vud_tool {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the words in order, each low byte first: a w[1] of 0x11223344 becomes out[4..7] = 44 33
// 22 11. The comparison with the tool's table depends on this order.
ServerUuid BytesOf(const vud::VudUuid& uuid) {
  ServerUuid out{};
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) out[4 * w + b] = static_cast<uint8_t>(uuid.w[w] >> (8 * b));
  }
  return out;
}

TEST(VudToolFormatTest, KnownServersCarryTheFirmwaresIdentifiers) {
  const struct {
    const char* name;
    const vud::VudUuid& uuid;
  } firmware[] = {
      {"Debug", vud::kVudDebugServerUuid},
      {"Registry", vud::kVudRegistryServerUuid},
      {"Statistics", vud::kVudStatServerUuid},
      {"Sensor Manager", vud::kVudSensorMgrServerUuid},
      {"Sample event channel", vud::kVudSampleEventChannelServerUuid},
      {"Time Services", vud::kVudTimeServerUuid},
      {"Display Info Server", vud::kVudDispInfoServerUuid},
  };
  for (const auto& server : firmware) {
    // The lookup gives a pointer, null for an unknown name, so the ASSERT has to stop the test
    // before the comparison dereferences it.
    const ServerUuid* uuid = FindKnownServer(server.name);
    ASSERT_NE(uuid, nullptr) << server.name;
    EXPECT_EQ(*uuid, BytesOf(server.uuid)) << server.name;
  }
  EXPECT_EQ(FindKnownServer("No such server"), nullptr);
}

TEST(VudToolFormatTest, ChannelNodesFollowTheLinkDriver) {
  // Channel 1 is the bare node without a suffix; 2 to 15 carry their number. Just outside that
  // range, 0 and 16 give an empty string rather than a node that could be opened.
  EXPECT_EQ(ChannelNode(1), "/dev/pellak");
  EXPECT_EQ(ChannelNode(2), "/dev/pellak_vud2");
  EXPECT_EQ(ChannelNode(15), "/dev/pellak_vud15");
  EXPECT_EQ(ChannelNode(0), "");
  EXPECT_EQ(ChannelNode(16), "");
}

// Msg chooses the wire format, compact or large. `values` is the number of values per sample and
// has to agree with the samples passed in, since the buffer is sized from it. The check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value.
template <typename Msg>
Bytes WriteBatch(const std::vector<vud::VudCompactSample>& samples, uint32_t values) {
  Bytes buffer(Msg::BufferSizeFrom(static_cast<uint32_t>(samples.size()), values));
  EXPECT_EQ(Msg::Write(samples.data(), static_cast<uint32_t>(samples.size()), /*sensor_type=*/1,
                       /*client_id=*/0x10002, /*sampling_id=*/7, /*android_time=*/false,
                       buffer.data(), buffer.size()),
            vud::kErrNone);
  return buffer;
}

TEST(VudToolFormatTest, CompactSampleBatchesReadAsTheFirmwareWritesThem) {
  const float a[3] = {0.5f, -1.0f, 9.80665f};
  const float b[3] = {1.0f, 2.0f, 3.0f};
  // The second field is the accuracy: 3 here and 1 in the next sample, which tells the two apart
  // when read back. The second timestamp, 2^59 + 5, needs the full 64-bit width; a detour through
  // a double, whose steps are 128 at that size, would lose the 5.
  const std::vector<vud::VudCompactSample> samples = {{10'000'000, 3, 3, a},
                                                      {(uint64_t{1} << 59) + 5, 1, 3, b}};
  // Both formats go through the same parser and must give the same batch, so the expectations
  // below are written once.
  for (const Bytes& bytes : {WriteBatch<vud::VudCompactSampleBatchMsg>(samples, 3),
                             WriteBatch<vud::VudCompactLargeSampleBatchMsg>(samples, 3)}) {
    SampleBatch batch;
    ASSERT_TRUE(ParseCompactSampleBatch(bytes.data(), bytes.size(), &batch));
    EXPECT_EQ(batch.client_id, 0x10002u);
    EXPECT_EQ(batch.sampling_id, 7u);
    EXPECT_EQ(batch.sensor_type, 1u);
    ASSERT_EQ(batch.samples.size(), 2u);
    EXPECT_EQ(batch.samples[0].timestamp_ns, 10'000'000u);
    EXPECT_EQ(batch.samples[0].accuracy, 3);
    // Exact float equality is intended: the values have to arrive bit for bit, with no scaling or
    // rounding.
    EXPECT_EQ(batch.samples[0].values, (std::vector<float>{0.5f, -1.0f, 9.80665f}));
    EXPECT_EQ(batch.samples[1].timestamp_ns, (uint64_t{1} << 59) + 5);
    EXPECT_EQ(batch.samples[1].accuracy, 1);
    // Cut short, or of another raw type: refused.
    EXPECT_FALSE(ParseCompactSampleBatch(bytes.data(), bytes.size() - 1, &batch));
    // The first byte holds the raw type, so changing it in a copy leaves a batch of the right
    // length whose type alone is wrong.
    Bytes other = bytes;
    other[0] = 9;
    EXPECT_FALSE(ParseCompactSampleBatch(other.data(), other.size(), &batch));
  }
}

// A channel client on one end of a socket pair; the test is the MCU.
class ChannelClientTest : public vud::testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    int fds[2];
    // Sequenced-packet sockets keep message boundaries, so one write on either end is one link
    // message and one read returns exactly one. The test keeps fds[0] and hands fds[1] to the
    // client.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    mcu_ = fds[0];
    client_ = ChannelClient::Adopt(fds[1]);
  }
  void TearDown() override {
    // The client goes first, while its peer is still open and the base environment still stands;
    // the base is torn down last, mirroring SetUp.
    client_.reset();
    ::close(mcu_);
    VudTestEnv::TearDown();
  }

  // The next whole message from the client, reassembled from fragments;
  // the sizes of its link messages in `sizes`.
  Bytes ReadMessage(std::vector<size_t>* sizes = nullptr) {
    // Blocks until a message arrives. An unfragmented message is returned as read; fragments are
    // stripped of their wrapping and joined. An empty result means the socket ended or something
    // did not parse.
    Bytes whole;
    for (;;) {
      // Must stay larger than kMaxLinkMessage: a sequenced-packet read drops whatever does not
      // fit, which would hide an oversized message from the check below.
      uint8_t buffer[1024];
      const ssize_t n = ::read(mcu_, buffer, sizeof(buffer));
      if (n <= 0) return {};
      EXPECT_LE(static_cast<size_t>(n), ChannelClient::kMaxLinkMessage);
      if (sizes != nullptr) sizes->push_back(static_cast<size_t>(n));
      const vud::VudMsg* msg = nullptr;
      if (vud::VudMsgGet(buffer, static_cast<size_t>(n), &msg) != vud::kErrNone) return {};
      if (msg->msg_type() != vud::VudMsgType::Frag) return Bytes(buffer, buffer + n);
      const vud::VudMsgFrag* frag = nullptr;
      if (vud::VudMsgGet(msg->data(), &frag) != vud::kErrNone) return {};
      // Fragments have to come in order without gaps: with 400 bytes gathered, the next offset
      // must be 400.
      EXPECT_EQ(static_cast<size_t>(frag->frag_offset()), whole.size());
      whole.insert(whole.end(), frag->data()->begin(), frag->data()->end());
      // Each fragment carries the size of the whole message, so the last one is recognised by the
      // byte count and needs no end marker.
      if (whole.size() == static_cast<size_t>(frag->total_size())) return whole;
    }
  }
  // The request of a message from the client.
  static const vud::VudMsgReq* Request(const Bytes& bytes) {
    // The result points into `bytes`, so the caller must keep those bytes in a variable for as
    // long as it uses the request. Null means the message is not a readable request.
    const vud::VudMsg* msg = nullptr;
    const vud::VudMsgReq* req = nullptr;
    if (vud::VudMsgGet(bytes.data(), bytes.size(), &msg) != vud::kErrNone ||
        msg->msg_type() != vud::VudMsgType::Req ||
        vud::VudMsgGet(msg->data(), &req) != vud::kErrNone) {
      return nullptr;
    }
    return req;
  }
  void Send(const uint8_t* bytes, size_t size) {
    // A failed ASSERT here returns from Send only; the calling test carries on.
    ASSERT_EQ(::write(mcu_, bytes, size), static_cast<ssize_t>(size));
  }
  // A response as the firmware's server sends it, in fragments of at most
  // `chunk` bytes.
  void Respond(int32_t req_id, int32_t resp_type, const Bytes& data, size_t chunk) {
    // Two layers are built: the response with its data, then the message that marks it as a
    // response. Only the finished outer message is cut up, so fragment borders fall anywhere in
    // it.
    flatbuffers::FlatBufferBuilder resp;
    resp.Finish(vud::CreateVudMsgResp(resp, resp_type, req_id, vud::VudMsgReqErr::None,
                                      resp.CreateVector(data)));
    vud::VudTxMsg whole;
    whole.SetMsgType(vud::VudMsgType::Resp);
    whole.SetData(resp.GetBufferPointer(), resp.GetSize());
    const size_t total = whole.GetSize();
    // With a total of 850 and a chunk of 150, the offsets run 0, 150, up to 750, and the last
    // fragment carries 100 bytes. A message shorter than one chunk still travels as a single
    // fragment.
    for (size_t offset = 0; offset < total; offset += chunk) {
      vud::VudTxMsgFrag frag;
      frag.SetFragId(1);
      frag.SetTotalSize(static_cast<int32_t>(total));
      frag.SetFragOffset(static_cast<int32_t>(offset));
      frag.SetFragData(whole.GetBufferPointer() + offset, std::min(chunk, total - offset));
      // `chunk` counts payload only; the fragment's own framing comes on top and must fit the link
      // limit too.
      ASSERT_LE(frag.GetSize(), ChannelClient::kMaxLinkMessage);
      Send(frag.GetBufferPointer(), frag.GetSize());
    }
  }

  int mcu_ = -1;
  std::unique_ptr<ChannelClient> client_;
};

TEST_F(ChannelClientTest, LongRequestsAndResponsesTravelInFragments) {
  const std::string long_value(600, 'v');
  // Call waits for its answer, so it runs on a second thread while this one plays the MCU. The
  // future is collected in this scope, which keeps the captured references valid.
  auto set = std::async(std::launch::async, [&] {
    return client_->Call(/*server_handle=*/5, vud::kVudReqEcho,
                         Bytes(long_value.begin(), long_value.end()));
  });
  std::vector<size_t> sizes;
  const Bytes request = ReadMessage(&sizes);
  // Every fragment but the last fills its link message (within the data's
  // alignment), so the request takes as few link bytes as the format allows.
  ASSERT_GE(sizes.size(), 3u);
  for (size_t i = 0; i + 1 < sizes.size(); ++i) {
    EXPECT_GE(sizes[i], ChannelClient::kMaxLinkMessage - 3) << "fragment " << i;
  }
  const vud::VudMsgReq* req = Request(request);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->server_handle(), 5);
  EXPECT_EQ(req->req_type(), vud::kVudReqEcho);
  ASSERT_NE(req->data(), nullptr);
  EXPECT_EQ(std::string(req->data()->begin(), req->data()->end()), long_value);
  const Bytes answer(700, 0x5a);
  // The 700 data bytes plus framing need at least five fragments of 150, so the client has to
  // reassemble the answer.
  Respond(req->req_id(), vud::kVudReqEcho, answer, 150);
  const Response response = set.get();
  EXPECT_EQ(response.err, vud::kErrNone);
  EXPECT_EQ(response.resp_type, vud::kVudReqEcho);
  EXPECT_EQ(response.data, answer);
}

// A sync point: the MCU's time from "Time Services" against the AP's clock
// halfway through the ask.
TEST_F(ChannelClientTest, SyncTimePairsTheMcuTimeWithTheMiddleOfTheAsk) {
  // The two clock readings, before and after the time request, give the midpoint (1000 + 3000) / 2
  // = 2000. There is no third entry, so SyncTime may read the clock only twice.
  std::vector<uint64_t> clock = {1000, 3000};
  auto sync = std::async(std::launch::async, [&] {
    size_t reads = 0;
    uint64_t android = 0, core = 0;
    const vud::VudErr err = client_->SyncTime([&] { return clock[reads++]; }, &android, &core);
    return std::make_tuple(err, android, core);
  });
  const Bytes get_server = ReadMessage();
  const vud::VudMsgReq* req = Request(get_server);
  ASSERT_NE(req, nullptr);
  ASSERT_EQ(req->req_type(), vud::kVudReqGetServer);
  flatbuffers::FlatBufferBuilder handle;
  // The handle 9 is arbitrary; the two later requests must carry it, which shows that the
  // looked-up handle is used.
  handle.Finish(vud::CreateVudMsgGetServerResp(handle, 9));
  Respond(req->req_id(), vud::kVudReqGetServer,
          Bytes(handle.GetBufferPointer(), handle.GetBufferPointer() + handle.GetSize()), 200);

  const Bytes get_time = ReadMessage();
  req = Request(get_time);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->server_handle(), 9);
  ASSERT_EQ(req->req_type(), vud::kVudReqGetTime);
  flatbuffers::FlatBufferBuilder now;
  // Larger than 32 bits can hold, so a truncated MCU time would fail the comparisons below.
  now.Finish(vud::CreateVudMsgGetTimeResp(now, 5000000000u));
  Respond(req->req_id(), vud::kVudReqGetTime,
          Bytes(now.GetBufferPointer(), now.GetBufferPointer() + now.GetSize()), 200);

  const Bytes sync_req = ReadMessage();
  req = Request(sync_req);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->server_handle(), 9);
  ASSERT_EQ(req->req_type(), vud::kVudReqSyncTime);
  const vud::VudMsgSyncTimeReq* point = nullptr;
  ASSERT_EQ(vud::VudMsgGet(req->data(), &point), vud::kErrNone);
  EXPECT_EQ(point->android_time_ns(), 2000u);
  EXPECT_EQ(point->sensor_core_time_ns(), 5000000000u);
  Respond(req->req_id(), vud::kVudReqSyncTime, {}, 200);
  EXPECT_EQ(sync.get(), std::make_tuple(vud::kErrNone, uint64_t{2000}, uint64_t{5000000000u}));
}

TEST_F(ChannelClientTest, SamplesInABatchReachTheHandlerAndTheNoticeEndsCalls) {
  std::promise<SampleBatch> got;
  // Set before anything is sent, so the batch cannot arrive without a handler. The promise accepts
  // one value, so a second delivery would throw.
  client_->SetSampleHandler([&](const SampleBatch& batch) { got.set_value(batch); });
  const float v[3] = {0, 0, 9.80665f};
  const Bytes raw = WriteBatch<vud::VudCompactSampleBatchMsg>({{1000, 3, 3, v}}, 3);
  // The samples are wrapped twice, as a compact-batch message inside a link batch, and the client
  // must undo both layers to reach the handler.
  vud::VudTxMsg sample_msg;
  sample_msg.SetMsgType(vud::VudMsgType::CompactSampleBatch);
  sample_msg.SetData(raw.data(), raw.size());
  vud::VudTxMsgBatch batch;
  ASSERT_EQ(batch.Init(1), vud::kErrNone);
  ASSERT_EQ(batch.AddMsg(&sample_msg), vud::kErrNone);
  Send(batch.GetBufferPointer(), batch.GetSize());
  auto future = got.get_future();
  // The bounded wait turns a lost batch into a test failure instead of a hang.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const SampleBatch received = future.get();
  EXPECT_EQ(received.sampling_id, 7u);
  ASSERT_EQ(received.samples.size(), 1u);
  EXPECT_EQ(received.samples[0].timestamp_ns, 1000u);

  // A call the MCU drops its end under ends at its disconnect notice.
  auto call =
      std::async(std::launch::async, [&] { return client_->Call(1, vud::kVudReqEcho, {}); });
  // Reading the request first proves that the call is already under way when the notice goes out.
  ASSERT_FALSE(ReadMessage().empty());
  const uint8_t notice[4] = {0xff, 0xff, 0xff, 0xff};
  Send(notice, sizeof(notice));
  EXPECT_EQ(call.get().err, vud::kErrUnavailable);
  EXPECT_TRUE(client_->disconnected());
}

TEST_F(ChannelClientTest, MalformedAndOutOfOrderInputIsDropped) {
  // Noise, a fragment that does not start at 0 and a response nobody waits
  // for: nothing happens, and a call still gets its own answer.
  const uint8_t noise[5] = {1, 2, 3, 4, 5};
  // Handed straight to Receive on this thread, not through the socket, so the bad input has been
  // processed before the call below starts.
  client_->Receive(noise, sizeof(noise));
  vud::VudTxMsgFrag stray;
  stray.SetFragId(1);
  stray.SetTotalSize(100);
  // Offset 40 of 100 with no earlier fragment: there is nothing it could continue.
  stray.SetFragOffset(40);
  stray.SetFragData(noise, sizeof(noise));
  client_->Receive(stray.GetBufferPointer(), stray.GetSize());
  auto call =
      std::async(std::launch::async, [&] { return client_->Call(1, vud::kVudReqEcho, {}); });
  const Bytes request = ReadMessage();
  const vud::VudMsgReq* req = Request(request);
  ASSERT_NE(req, nullptr);
  // The wrong id goes first and with different data: a client that took any response would return
  // 9 instead of 1.
  Respond(req->req_id() + 1, vud::kVudReqEcho, {9}, 255);
  Respond(req->req_id(), vud::kVudReqEcho, {1}, 255);
  const Response response = call.get();
  EXPECT_EQ(response.err, vud::kErrNone);
  EXPECT_EQ(response.data, Bytes{1});
}

// The link driver serves a node to one program at a time and closes a
// second connection at once: the tool says so instead of a bare error code,
// and a send on the closed connection fails instead of ending the tool.
TEST(VudToolChannelTest, ANodeInUseIsReportedClearly) {
  // Redirects the device path to a temporary directory; Resolve below gives the real location
  // where the tool will look for the node.
  pathroot::TempRoot root("vud_tool_test_");
  ASSERT_TRUE(pathroot::MakeParentDirs("/dev/pellak"));
  const std::string path = pathroot::Resolve("/dev/pellak");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds; the zeroed struct supplies the terminator.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const int listen_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Listening starts before the tool runs, so its connection is queued even if the driver thread
  // has not reached accept yet.
  ASSERT_EQ(::listen(listen_fd, 4), 0);
  std::thread driver([listen_fd] {
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd >= 0) ::close(fd);
  });
  std::ostringstream out;
  std::ostringstream err;
  // No --channel is given, so the tool uses channel 1, the number the message below must name.
  EXPECT_NE(RunCommand({"servers"}, out, err), 0);
  driver.join();
  EXPECT_NE(err.str().find("/dev/pellak: the link driver closed the connection: channel 1 is in "
                           "use by another program"),
            std::string::npos)
      << err.str();
  ::close(listen_fd);
}

}  // namespace
}  // namespace vek::vud_tool
