#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/debug/vnd_snoop_logger.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "btsnoop_reader.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::debug {
namespace {

namespace fs = std::filesystem;
using hci::HalPacket;
using Direction = VndSnoopLogger::Direction;
using testing::ReadSnoopFile;
using testing::SnoopRecord;

HalPacket Filled(uint8_t type, size_t size) {
  HalPacket packet;
  packet.push_back(type);
  for (size_t i = 1; i < size; ++i) packet.push_back(static_cast<uint8_t>(i));
  return packet;
}

std::vector<SnoopRecord> Decode(const std::vector<uint8_t>& record_bytes) {
  const std::string path = ::testing::TempDir() + "/one_record.log";
  std::vector<uint8_t> file = BtsnoopFileHeader();
  file.insert(file.end(), record_bytes.begin(), record_bytes.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::vector<SnoopRecord> records;
  EXPECT_TRUE(ReadSnoopFile(path, &records));
  return records;
}

TEST(BtsnoopRecordTest, LengthsFlagsAndTime) {
  struct Case {
    HalPacket packet;
    Direction direction;
    uint32_t included;
    uint32_t flags;
    uint8_t stored_type;
  };
  const std::vector<Case> cases = {
      {Filled(0x02, 300), Direction::kIncoming, 32, 1, 0x02},
      {Filled(0x02, 300), Direction::kOutgoing, 32, 0, 0x02},
      {Filled(0x04, 260), Direction::kIncoming, 260, 3, 0x04},
      {Filled(0x01, 40), Direction::kOutgoing, 40, 2, 0x01},
      {Filled(0x05, 10), Direction::kIncoming, 10, 1, 0x05},
      {Filled(0x7E, 50), Direction::kIncoming, 32, 0, 0x7E},
      {Filled(0x42, 50), Direction::kIncoming, 32, 0, 0x00},
  };
  for (const Case& c : cases) {
    const std::vector<SnoopRecord> records = Decode(BtsnoopRecord(c.packet, c.direction, 0));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].original_length, c.packet.size());
    EXPECT_EQ(records[0].included_length, c.included);
    EXPECT_EQ(records[0].flags, c.flags);
    EXPECT_EQ(records[0].timestamp, 0x00DCDDB30F2F8000ULL);
    EXPECT_EQ(records[0].data[0], c.stored_type);
    EXPECT_TRUE(
        std::equal(records[0].data.begin() + 1, records[0].data.end(), c.packet.begin() + 1));
  }
  EXPECT_TRUE(BtsnoopRecord(HalPacket(), Direction::kIncoming, 0).empty());
  // The carry from the low into the high 32 bits.
  EXPECT_EQ(
      Decode(BtsnoopRecord(Filled(0x04, 3), Direction::kIncoming, 0xF0D08000ULL))[0].timestamp,
      0x00DCDDB400000000ULL);
}

TEST(BtsnoopRecordTest, KeysAreZeroedInCommandsAndEvents) {
  std::vector<uint8_t> key(16, 0xAB);
  // Link Key Notification: address, key, key type.
  HalPacket notification({0x04, 0x18, 23, 1, 2, 3, 4, 5, 6});
  notification.insert(notification.end(), key.begin(), key.end());
  notification.push_back(0x04);
  // LE Long Term Key Request Reply: handle, key.
  HalPacket ltk_reply({0x01, 0x1A, 0x20, 18, 0x40, 0x00});
  ltk_reply.insert(ltk_reply.end(), key.begin(), key.end());
  // Link Key Request Reply: address, key.
  HalPacket link_reply({0x01, 0x0B, 0x04, 22, 1, 2, 3, 4, 5, 6});
  link_reply.insert(link_reply.end(), key.begin(), key.end());

  for (const HalPacket& packet : {notification, ltk_reply, link_reply}) {
    const HalPacket redacted = RedactKeys(packet);
    ASSERT_EQ(redacted.size(), packet.size());
    EXPECT_EQ(std::count(redacted.begin(), redacted.end(), 0xAB), 0) << packet.ToString(64);
    EXPECT_EQ(std::count(redacted.begin(), redacted.end(), 0),
              16 + std::count(packet.begin(), packet.end(), 0));
  }
  const HalPacket acl = Filled(0x02, 40);
  EXPECT_EQ(RedactKeys(acl), acl);
}

class VndSnoopTest : public ::testing::Test {
 protected:
  VndSnoopTest() {
    char pattern[] = "/tmp/bt_hal_snoop_XXXXXX";
    root_path_ = mkdtemp(pattern);
    root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_path_);
    util::ClearPropertiesForTesting();
    Set("persist.bluetooth.vendor.btsnoop", "true");
    Set("persist.bluetooth.btsnooplogmode", "full");
  }
  ~VndSnoopTest() override {
    logger().StopRecording();
    logger().WaitUntilIdle();
    root_.reset();
    fs::remove_all(root_path_);
    util::ClearPropertiesForTesting();
  }

  static VndSnoopLoggerImpl& logger() {
    return static_cast<VndSnoopLoggerImpl&>(VndSnoopLogger::GetLogger());
  }
  static void Set(const std::string& key, const std::string& value) {
    util::SetPropertyForTesting(key, value);
  }
  // The snoop files, oldest first.
  std::vector<std::string> Files() const {
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Directory(), error)) {
      found.emplace_back(entry.last_write_time(), entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto& [time, path] : found) paths.push_back(path);
    return paths;
  }
  static std::string Directory() { return vek::pathroot::Resolve(VndSnoopLoggerImpl::kDirectory); }
  std::vector<size_t> RecordCounts() const {
    std::vector<size_t> counts;
    for (const std::string& path : Files()) {
      std::vector<SnoopRecord> records;
      EXPECT_TRUE(ReadSnoopFile(path, &records));
      counts.push_back(records.size());
    }
    return counts;
  }

  std::string root_path_;
  std::unique_ptr<vek::pathroot::ScopedRoot> root_;
};

TEST_F(VndSnoopTest, FilesRotateAtTheMaximumAndKeepOwnerAndGroupOnly) {
  Set("persist.bluetooth.vendor.btsnoopsize", "2");
  logger().StartNewRecording();
  for (uint8_t i = 1; i <= 6; ++i)
    logger().Capture(HalPacket({0x04, 0x0E, 0x01, i}), Direction::kIncoming);
  logger().WaitUntilIdle();
  EXPECT_EQ(RecordCounts(), (std::vector<size_t>{2, 3, 1}));
  const std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 3u);
  struct stat status {};
  ASSERT_EQ(::stat(files[0].c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(fs::path(files[0]).filename().string().rfind("btsnoop_hci_vnd-", 0), 0u);
  // One file stays beside the test program for a look with other readers.
  fs::copy_file(files[1], "vnd_snoop_sample.log", fs::copy_options::overwrite_existing);

  // After a stop nothing is written.
  logger().StopRecording();
  logger().Capture(HalPacket({0x04, 0x0E, 0x01, 7}), Direction::kIncoming);
  logger().WaitUntilIdle();
  EXPECT_EQ(RecordCounts(), (std::vector<size_t>{2, 3, 1}));
}

TEST_F(VndSnoopTest, TenFilesAreKept) {
  for (int i = 0; i < 12; ++i) logger().StartNewRecording();
  logger().WaitUntilIdle();
  EXPECT_EQ(Files().size(), 10u);
}

TEST_F(VndSnoopTest, ModesFromTheSwitchAndTheBuildType) {
  // Filtered on a userdebug build when the mode is not set: keys zeroed.
  Set("persist.bluetooth.btsnooplogmode", "disabled");
  Set("ro.build.type", "userdebug");
  logger().StartNewRecording();
  HalPacket notification({0x04, 0x18, 23, 1, 2, 3, 4, 5, 6});
  notification.insert(notification.end(), 16, 0xAB);
  notification.push_back(0x04);
  logger().Capture(notification, Direction::kIncoming);
  logger().WaitUntilIdle();
  std::vector<SnoopRecord> records;
  ASSERT_EQ(Files().size(), 1u);
  ASSERT_TRUE(ReadSnoopFile(Files()[0], &records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::count(records[0].data.begin(), records[0].data.end(), 0xAB), 0);

  // "full" keeps them.
  Set("persist.bluetooth.btsnooplogmode", "full");
  logger().StartNewRecording();
  logger().Capture(notification, Direction::kIncoming);
  logger().WaitUntilIdle();
  ASSERT_TRUE(ReadSnoopFile(Files().back(), &records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::count(records[0].data.begin(), records[0].data.end(), 0xAB), 16);

  // A user build with the mode unset records nothing and deletes the files.
  Set("persist.bluetooth.btsnooplogmode", "disabled");
  Set("ro.build.type", "user");
  logger().StartNewRecording();
  logger().Capture(notification, Direction::kIncoming);
  logger().WaitUntilIdle();
  EXPECT_TRUE(Files().empty());

  // So does the switch off, whatever the mode.
  Set("persist.bluetooth.btsnooplogmode", "full");
  logger().StartNewRecording();
  logger().WaitUntilIdle();
  ASSERT_EQ(Files().size(), 1u);
  Set("persist.bluetooth.vendor.btsnoop", "false");
  logger().StartNewRecording();
  logger().Capture(notification, Direction::kIncoming);
  logger().WaitUntilIdle();
  EXPECT_TRUE(Files().empty());
}

size_t Count(const std::vector<std::string>& texts, const std::string& needle) {
  return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
    return t.find(needle) != std::string::npos;
  }));
}

// The router's captures never wait for the file: while the worker is held
// (a slow disk), a burst past its queue returns at once; the records before
// the gap stay, one line tells of it, nothing more is recorded until the
// next start, and that start records again.
TEST_F(VndSnoopTest, CapturingNeverWaitsAndALogThatFellBehindStopsWithOneLine) {
  vek::android_log::ScopedCapture log;
  logger().StartNewRecording();
  std::promise<void> held;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  logger().RunOnWorkerForTesting([&held, released] {
    held.set_value();
    released.wait();
  });
  held.get_future().wait();  // the queue is empty now
  // The held worker's queue takes 1024 tasks; 100 more find it full.
  for (int i = 0; i < 1124; ++i) {
    logger().Capture(HalPacket({0x04, 0x0E, 0x02, static_cast<uint8_t>(i), 0x00}),
                     i % 2 == 0 ? Direction::kIncoming : Direction::kOutgoing);
  }
  release.set_value();
  logger().WaitUntilIdle();
  EXPECT_EQ(RecordCounts(), (std::vector<size_t>{1024}));
  const std::vector<std::string> lines = log.Texts("bluetooth_hal.vndsnoop");
  EXPECT_EQ(Count(lines, "fell behind the HAL's traffic (100 packets lost); recording stopped"),
            1u);
  logger().Capture(HalPacket({0x04, 0x0E, 0x01, 0x01}), Direction::kIncoming);
  logger().WaitUntilIdle();
  EXPECT_EQ(RecordCounts(), (std::vector<size_t>{1024}));

  logger().StartNewRecording();
  logger().Capture(HalPacket({0x04, 0x0E, 0x01, 0x02}), Direction::kIncoming);
  logger().WaitUntilIdle();
  EXPECT_EQ(RecordCounts(), (std::vector<size_t>{1024, 1}));
  EXPECT_EQ(Count(log.Texts("bluetooth_hal.vndsnoop"), "fell behind"), 1u);
}

// A file that cannot take more (a full disk: here a file size limit) ends
// the recording with one line, its last whole record kept.
TEST_F(VndSnoopTest, AFileThatCannotBeWrittenStopsTheLogWithOneLine) {
  vek::android_log::ScopedCapture log;
  const HalPacket event({0x04, 0x0E, 0x02, 0x01, 0x00});  // a record of 24 + 5 bytes
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct sigaction ignore {};
  struct sigaction old_action {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
  // Room for the header and two and a half records.
  const rlimit small{16 + 29 * 2 + 14, previous.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  logger().StartNewRecording();
  for (int i = 0; i < 5; ++i) logger().Capture(event, Direction::kIncoming);
  logger().WaitUntilIdle();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  sigaction(SIGXFSZ, &old_action, nullptr);

  EXPECT_EQ(RecordCounts(), (std::vector<size_t>{2}));
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_EQ(fs::file_size(Files()[0]), 16u + 29 * 2);
  EXPECT_EQ(Count(log.Texts("bluetooth_hal.vndsnoop"),
                  "Capture: Failed to write a btsnoop record, error: \"File too large\"; "
                  "recording stopped."),
            1u);
}

}  // namespace
}  // namespace bluetooth_hal::debug
