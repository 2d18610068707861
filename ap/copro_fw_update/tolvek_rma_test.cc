// The dump client against the co-processor's end of the rma channel, played
// by the test: the backing file a CONNECT creates, writes and reads at the
// region's edges, and the frames that are dropped or refused.
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/tolvek_rma.h"
#include "copro_fw_update/tolvek_zlink.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "testing/image_fixture.h"
#include "testing/peer_node.h"
#include "testing/run_on_clock.h"

namespace {

using namespace std::chrono_literals;

// A frame as the co-processor sends it: CRC (zlib's, of bytes 4 on), length,
// type, the words, the data.
std::vector<uint8_t> Frame(uint32_t type, std::initializer_list<uint32_t> words,
                           const std::string& data = "") {
  std::vector<uint8_t> frame(12 + 4 * words.size() + data.size());
  dfu_write_le32(&frame[4], static_cast<uint32_t>(frame.size()));
  dfu_write_le32(&frame[8], type);
  size_t at = 12;
  for (uint32_t word : words) {
    dfu_write_le32(&frame[at], word);
    at += 4;
  }
  std::copy(data.begin(), data.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
  dfu_write_le32(&frame[0],
                 static_cast<uint32_t>(crc32(0L, &frame[4], static_cast<uInt>(frame.size() - 4))));
  return frame;
}

std::vector<uint8_t> Connect(uint32_t memory_id, uint32_t word, uint32_t size,
                             uint32_t client = 7) {
  return Frame(RMA_CONNECT, {0, memory_id, word, size, 0, 0, client});
}
std::vector<uint8_t> Write(uint32_t offset, uint32_t length, const std::string& data) {
  return Frame(RMA_DATA_WRITE, {2, 0x55, offset, length, 0}, data);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(vek::pathroot::Resolve(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(vek::pathroot::Resolve(path).c_str(), &info) == 0;
}

class RmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rma_.startTolvekRmaConnection();
    ASSERT_TRUE(node_.Accept());
  }
  // The answer to `frame`: its type and payload words (and the bytes).
  std::vector<uint8_t> Ask(const std::vector<uint8_t>& frame) {
    EXPECT_TRUE(node_.Send(frame));
    std::optional<std::vector<uint8_t>> answer = node_.Receive();
    EXPECT_TRUE(answer.has_value());
    if (!answer) return {};
    // Every answer carries its length and a CRC the co-processor checks.
    EXPECT_EQ(dfu_read_le32(&(*answer)[4]), answer->size());
    EXPECT_EQ(
        dfu_read_le32(&(*answer)[0]),
        static_cast<uint32_t>(crc32(0L, &(*answer)[4], static_cast<uInt>(answer->size() - 4))));
    return *answer;
  }
  static uint32_t W(const std::vector<uint8_t>& frame, size_t offset) {
    return dfu_read_le32(&frame[offset]);
  }

  vek::pathroot::TempRoot root_{"copro_rma_"};
  pw::chrono::stl::ScopedVirtualClock clock_;
  vek::android_log::ScopedCapture log_;
  copro_testing::PeerNode node_{kZlinkRmaChannel};
  tolvek_rma rma_;
};

TEST_F(RmaTest, ConnectCreatesTheRegionFileOnce) {
  const std::vector<uint8_t> answer = Ask(Connect(2, 0, 65536));
  ASSERT_EQ(answer.size(), 36u);
  EXPECT_EQ(W(answer, 8), RMA_CONNECT_RESP);
  EXPECT_EQ(W(answer, 12), 7u);  // client value
  EXPECT_EQ(W(answer, 20), 2u);  // memory id
  EXPECT_EQ(W(answer, 24), 3u);
  EXPECT_EQ(W(answer, 28), 4096u);
  EXPECT_EQ(FileBytes("/data/vendor/aon/202"), std::string(65536, '\0'));
  // Written, then connected again: the contents stay.
  const std::string dump = copro_testing::Pattern(512, 9);
  EXPECT_EQ(W(Ask(Write(1000, 512, dump)), 28), 0u);
  Ask(Connect(2, 0, 65536));
  EXPECT_EQ(FileBytes("/data/vendor/aon/202").substr(1000, 512), dump);
}

TEST_F(RmaTest, WritesAreClampedToTheFileAndTheFrame) {
  Ask(Connect(2, 0, 65536));
  const std::string dump = copro_testing::Pattern(512, 4);
  struct Case {
    uint32_t offset;
    uint32_t length;
    size_t data;
    uint32_t status;
  } cases[] = {
      {65280, 512, 512, 1},  // past the file's end
      {65024, 512, 512, 0},  // the last 512 bytes
      {0, 600, 512, 1},      // more than the frame carries
      {65536, 0, 0, 0},      // nothing, at the end
      {0xFFFFFF00u, 512, 512, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const std::vector<uint8_t> answer = Ask(Write(c.offset, c.length, dump.substr(0, c.data)));
    ASSERT_EQ(answer.size(), 32u);
    EXPECT_EQ(W(answer, 8), RMA_DATA_WRITE_RESP);
    EXPECT_EQ(W(answer, 12), 2u);
    EXPECT_EQ(W(answer, 20), 0x55u);
    EXPECT_EQ(W(answer, 24), c.length);
    EXPECT_EQ(W(answer, 28), c.status);
  }
  const std::string file = FileBytes("/data/vendor/aon/202");
  ASSERT_EQ(file.size(), 65536u);
  EXPECT_EQ(file.substr(65024), dump);
  EXPECT_EQ(file.substr(0, 600), std::string(600, '\0'));
}

TEST_F(RmaTest, ReadsGiveTheBytesThatExist) {
  // Before a CONNECT there is no file: the answer has no bytes.
  std::vector<uint8_t> answer = Ask(Frame(RMA_DATA_READ, {2, 0x66, 0, 100, 0}));
  EXPECT_EQ(W(answer, 8), RMA_DATA_READ_RESP);
  EXPECT_EQ(answer.size(), 32u);
  Ask(Connect(2, 0, 65536));
  const std::string dump = copro_testing::Pattern(100, 5);
  Ask(Write(65436, 100, dump));
  answer = Ask(Frame(RMA_DATA_READ, {2, 0x66, 65436, 100, 0}));
  EXPECT_EQ(std::string(answer.begin() + 32, answer.end()), dump);
  answer = Ask(Frame(RMA_DATA_READ, {2, 0x66, 65500, 100, 0}));
  EXPECT_EQ(std::string(answer.begin() + 32, answer.end()), dump.substr(64));
  answer = Ask(Frame(RMA_DATA_READ, {2, 0x66, 0, 65536, 0}));
  EXPECT_EQ(answer.size(), 32u + 4096u);  // one frame's worth
  answer = Ask(Frame(RMA_DISCONNECT, {0, 0x77}));
  EXPECT_EQ(W(answer, 8), RMA_DISCONNECT_RESP);
  EXPECT_EQ(W(answer, 20), 0x77u);
}

TEST_F(RmaTest, DamagedFramesAndOversizedRegionsGetNoAnswer) {
  std::vector<uint8_t> bad_crc = Connect(2, 0, 65536);
  bad_crc[0] ^= 1;
  // A frame shorter than its header.
  const std::vector<uint8_t> short_frame = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const auto& frame : {bad_crc, short_frame, Connect(4, 0, kRmaMaxRegionBytes + 1)}) {
    ASSERT_TRUE(node_.Send(frame));
  }
  // The next answer is the disconnect's: nothing came before it.
  const std::vector<uint8_t> answer = Ask(Frame(RMA_DISCONNECT, {0, 1}));
  EXPECT_EQ(W(answer, 8), RMA_DISCONNECT_RESP);
  EXPECT_FALSE(Exists("/data/vendor/aon/202"));
  EXPECT_FALSE(Exists("/data/vendor/aon/404"));
}

// No channel node: the open failure drops the channel once its connect
// has returned; a later start opens a new one.
TEST(RmaChannelTest, OpenFailureLeavesNoChannel) {
  vek::pathroot::TempRoot root{"copro_rma_open_"};
  pw::chrono::stl::ScopedVirtualClock clock;
  vek::android_log::ScopedCapture log;
  auto rma = std::make_unique<tolvek_rma>();
  EXPECT_EQ(copro_testing::RunOnClock(log, hostsim::kTicksPerSecond,
                                      [&] { rma->startTolvekRmaConnection(); }),
            3);
  EXPECT_FALSE(rma->connected());
  copro_testing::PeerNode node(kZlinkRmaChannel);
  rma->startTolvekRmaConnection();
  ASSERT_TRUE(node.Accept());
  EXPECT_TRUE(rma->connected());
  ASSERT_TRUE(node.Send(Connect(2, 1, 16)));
  EXPECT_TRUE(node.Receive().has_value());
  EXPECT_EQ(FileBytes("/data/vendor/aon/212"), std::string(16, '\0'));
  // The client goes before the node (a hang-up would reopen on the clock).
  rma.reset();
}

}  // namespace
