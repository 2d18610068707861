// The debug-log receiver: record splitting into per-tag files, the snapshot
// hand-over, the tag cap and the data link's re-opens.
#include "mcu_supervisord/debug_log/debug_log_receiver.h"

#include <android/log_capture.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <string>
#include <vector>

#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using testing::TestRoot;

// Builds one record in the layout HandlePacket parses. Record(10, "ppg") is 0A 00, then 03 00 00
// 00, then the three letters: 9 bytes.
std::string Record(uint16_t tag, const std::string& payload) {
  std::string out;
  out.push_back(static_cast<char>(tag & 0xFF));
  out.push_back(static_cast<char>(tag >> 8));
  const uint32_t size = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  return out + payload;
}

std::string Tag(int n) { return std::string(kDebugLogBasePath) + ".tag" + std::to_string(n); }

// Reads the file during the callback, so `contents` shows what was already on disk at the moment
// of the hand-over.
class RecordingCrashReporter : public CrashSnapshotHandler {
 public:
  explicit RecordingCrashReporter(const TestRoot& root) : root_(root) {}
  void HandleSnapshotTransferComplete(const std::string& path) override {
    paths.push_back(path);
    contents.push_back(root_.Read(path));
  }
  std::vector<std::string> paths;
  std::vector<std::string> contents;

 private:
  const TestRoot& root_;
};

// A link that records what the receiver asks of it.
class FakeLink : public vek::shared::data_link::DataLink {
 public:
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return std::nullopt;
  }
  size_t max_receive_packet_size_bytes() const override { return 1012; }
  // Only counts and never reports back; the tests play the link's part by calling the receiver's
  // callbacks themselves.
  void Open(Client&) override { ++opens; }
  void Close() override { ++closes; }
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t) override { return std::nullopt; }
  pw::Status Write(pw::multibuf::MultiBuf&&) override { return pw::Status::Unimplemented(); }
  pw::Status Read(pw::ByteSpan buffer) override {
    // This view points into the receiver's own buffer, so a test can place incoming bytes there as
    // a link would.
    read_buffer = buffer;
    ++reads;
    return pw::OkStatus();
  }
  int opens = 0, closes = 0, reads = 0;
  pw::ByteSpan read_buffer;
};

class DebugLogReceiverTest : public ::testing::Test {
 protected:
  // The legacy open refuses to go on when the log folder is missing.
  DebugLogReceiverTest() : reporter_(root_) { root_.MakeDir(kDebugLogFolder); }

  void Feed(DebugLogReceiver& receiver, const std::string& bytes) {
    receiver.HandlePacket(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
  }

  // Declared before reporter_, which keeps a reference to it.
  TestRoot root_;
  RecordingCrashReporter reporter_;
  vek::android_log::ScopedCapture log_;
};

TEST_F(DebugLogReceiverTest, RecordPlusStrayByteStoresTheRecordAndWarns) {
  DebugLogReceiver receiver(nullptr, &reporter_, DebugLogReceiver::Transport::kPellak);
  // The explicit length of 2 keeps the leading NUL, where a plain literal would end. The records
  // take 9 and 8 bytes, which leaves the single "Z" as the trailing byte.
  Feed(receiver, Record(10, "ppg") + Record(3, std::string("\0a", 2)) + "Z");
  EXPECT_EQ(root_.Read(Tag(10)), "ppg");
  EXPECT_EQ(root_.Read(Tag(3)), std::string("\0a", 2));
  EXPECT_TRUE(log_.Contains("DebugLogReceiver: Failed to decode: trailing 1 bytes"));
  // A later buffer appends to the same file, since the tag's writer is kept.
  Feed(receiver, Record(10, "more"));
  EXPECT_EQ(root_.Read(Tag(10)), "ppgmore");
}

TEST_F(DebugLogReceiverTest, DamagedBuffersAreCutAtTheFirstInconsistency) {
  DebugLogReceiver receiver(nullptr, &reporter_, DebugLogReceiver::Transport::kPellak);
  // Three bytes remain after the first record: a whole tag, but only one byte of the 4-byte size.
  Feed(receiver, Record(1, "ok") + std::string("\x01\x00\x05", 3));
  EXPECT_TRUE(log_.Contains("not enough bytes for size field"));
  // The second record is 12 bytes long and is cut to 9, so its header promises 6 payload bytes and
  // 3 are there.
  Feed(receiver, Record(1, "!") + Record(2, "abcdef").substr(0, 9));
  EXPECT_TRUE(log_.Contains("DebugLogReceiver: Failed to decode: need 6 bytes. Got 3 bytes"));
  EXPECT_EQ(root_.Read(Tag(1)), "ok!");
  // The size check comes before GetWriter, so a cut record does not even create its file.
  EXPECT_FALSE(root_.Exists(Tag(2)));
}

TEST_F(DebugLogReceiverTest, SnapshotStatusHandsTheSnapshotToTheCrashReporter) {
  DebugLogReceiver receiver(nullptr, &reporter_, DebugLogReceiver::Transport::kPellak);
  Feed(receiver, Record(7, "snap") + Record(7, "shot"));
  EXPECT_TRUE(receiver.snapshot_in_progress());
  // A nonzero status is only logged; the snapshot stays in progress and nothing is handed over.
  Feed(receiver, Record(8, std::string(1, '\x02')));
  EXPECT_TRUE(log_.Contains("Snapshot transfer failed with status: UNKNOWN"));
  EXPECT_TRUE(reporter_.paths.empty());
  // Both bytes are zero, yet the wrong size alone keeps this from counting as success.
  Feed(receiver, Record(8, std::string("\0\0", 2)));
  EXPECT_TRUE(log_.Contains("Snapshot status has the wrong size: 2"));
  EXPECT_TRUE(reporter_.paths.empty());

  Feed(receiver, Record(8, std::string(1, '\0')));
  ASSERT_EQ(reporter_.paths.size(), 1u);
  EXPECT_EQ(reporter_.paths[0], "/data/vendor/log/mcu/debug_log.tag7");
  EXPECT_EQ(reporter_.contents[0], "snapshot");
  EXPECT_FALSE(receiver.snapshot_in_progress());
  EXPECT_TRUE(receiver.snapshot_done().try_acquire());
  // Status records are stored like any other: one byte, then two, then one make these four.
  EXPECT_EQ(root_.Read(Tag(8)), std::string("\x02\0\0\0", 4));
}

TEST_F(DebugLogReceiverTest, RecordsOfTagsPastTheCapAreDroppedAndCounted) {
  DebugLogReceiver receiver(nullptr, &reporter_, DebugLogReceiver::Transport::kPellak);
  std::string buffer;
  // Runs through kMaxTags + 2 distinct tags, so exactly the last two find no free writer.
  for (uint16_t tag = 100; tag < 100 + DebugLogReceiver::kMaxTags + 2; ++tag) {
    buffer += Record(tag, "x");
  }
  Feed(receiver, buffer);
  EXPECT_TRUE(root_.Exists(Tag(100 + DebugLogReceiver::kMaxTags - 1)));
  EXPECT_FALSE(root_.Exists(Tag(100 + DebugLogReceiver::kMaxTags)));
  EXPECT_EQ(receiver.dropped_records(), 2u);
  Feed(receiver, Record(100, "y"));  // a held tag still writes
  EXPECT_EQ(root_.Read(Tag(100)), "xy");
}

TEST_F(DebugLogReceiverTest, DataLinkReadsRecordsAndStopsReopeningAfterEight) {
  auto owned = std::make_unique<FakeLink>();
  // The receiver takes ownership of the link, so this reference is valid only while the receiver
  // lives.
  FakeLink& link = *owned;
  DebugLogReceiver receiver(nullptr, &reporter_, DebugLogReceiver::Transport::kDataLink,
                            std::move(owned));
  receiver.OpenInBackground();
  while (link.opens == 0) std::this_thread::yield();
  // Stands in for the link's own report. It takes the receiver's mutex and so waits until the
  // opening thread has finished its bookkeeping.
  receiver.HandleConnectionStatus(true);
  ASSERT_EQ(link.reads, 1);
  const std::string record = Record(10, "abc");
  std::memcpy(link.read_buffer.data(), record.data(), record.size());
  receiver.HandleReadResult(link.read_buffer.first(record.size()));
  EXPECT_EQ(root_.Read(Tag(10)), "abc");
  // One read came from connecting and the second was posted after the record was handled.
  EXPECT_EQ(link.reads, 2);

  // Connecting had set the reopen count to 0, so each of these eight drops opens the link again: 1
  // + 8 = 9 opens. The ninth drop finds the limit reached and opens nothing.
  for (int i = 0; i < 8; ++i) receiver.HandleConnectionStatus(false);
  EXPECT_EQ(link.opens, 9);
  receiver.HandleConnectionStatus(false);
  EXPECT_EQ(link.opens, 9);
  EXPECT_TRUE(log_.Contains("failed to open data link channel after 7 retries. Giving up"));
}

TEST_F(DebugLogReceiverTest, LegacyNodeIsReadOnTheLoop) {
  // The legacy node is a FIFO under the root.
  vek::pathroot::MakeParentDirs(kLegacyDebugLogNode);
  ASSERT_EQ(mkfifo(root_.Host(kLegacyDebugLogNode).c_str(), 0600), 0);
  // Declared before the receiver so that it outlives it; closing the receiver may still call
  // removeHandler on the loop.
  IoLoop loop;
  DebugLogReceiver receiver(&loop, &reporter_, DebugLogReceiver::Transport::kPellak);
  receiver.OpenInBackground();
  // Opening a FIFO for writing only blocks until a reader has it open, so this line waits for the
  // background thread to open its end.
  const int writer = open(root_.Host(kLegacyDebugLogNode).c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string record = Record(12, "legacy");
  ASSERT_EQ(write(writer, record.data(), record.size()), static_cast<ssize_t>(record.size()));
  while (root_.Read(Tag(12)).empty()) loop.PollOnce();
  EXPECT_EQ(root_.Read(Tag(12)), "legacy");
  // Joins the opening thread and removes the handler while the writing end is still open, so no
  // hang-up can reach the loop.
  receiver.CloseBlocking();
  close(writer);
}

// EXPECT_DEATH runs its statement in a child process, so the first fatal call leaves this receiver
// usable for the second.
TEST(DebugLogReceiverDeathTest, ContractViolationsEndTheProcess) {
  TestRoot root;
  root.MakeDir(kDebugLogFolder);
  DebugLogReceiver receiver(nullptr, nullptr, DebugLogReceiver::Transport::kPellak);
  EXPECT_DEATH(receiver.HandleWriteResult(pw::OkStatus()),
               "DebugLogReceiver: received unexpected write callback.");
  // A one-byte zero status asks for the hand-over, which needs the crash reporter that is null
  // here.
  const std::string done = Record(8, std::string(1, '\0'));
  EXPECT_DEATH(receiver.HandlePacket(reinterpret_cast<const std::byte*>(done.data()), done.size()),
               "Crash reporter must exist to handle snapshot");
}

}  // namespace
}  // namespace mcu_supervisord
