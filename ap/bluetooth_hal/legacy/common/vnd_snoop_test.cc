#include "bluetooth_hal/legacy/common/vnd_snoop_logger.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "btsnoop_reader.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::V1_1::btlinux {
namespace {

namespace fs = std::filesystem;
using ::bluetooth_hal::debug::testing::ReadSnoopFile;
using ::bluetooth_hal::debug::testing::SnoopRecord;
using Direction = VndSnoopLogger::Direction;
using PacketType = VndSnoopLogger::PacketType;

class VndSnoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(std::string(VndSnoopLogger::kDirectory) + "x"));
    SetProperty("ro.build.type", "userdebug");
    SetProperty("persist.vendor.bluetooth.btsnoop", "true");
    SetProperty("persist.vendor.bluetooth.btsnoopsize", "0");
  }
  void TearDown() override { logger_.Stop(); }
  static void SetProperty(const char* name, const char* value) {
    ASSERT_TRUE(android::base::SetPropertyForTesting(name, value));
  }
  static fs::path Host(const std::string& path) { return vek::pathroot::Resolve(path); }
  static void Touch(const std::string& name) {
    std::ofstream(Host(std::string(VndSnoopLogger::kDirectory) + name)) << "x";
  }
  void CaptureCommand(uint8_t opcode_low) {
    logger_.Capture({opcode_low, 0x0C, 0x00}, Direction::kOutgoing, PacketType::kCommand, false);
  }

  vek::pathroot::TempRoot root_{"bt_legacy_snoop"};
  VndSnoopLogger logger_;
};

TEST_F(VndSnoopTest, RotatesAfterTheMaximum) {
  SetProperty("persist.vendor.bluetooth.btsnoopsize", "2");
  logger_.Start();
  const std::string path = logger_.LogPath();
  EXPECT_EQ(path.rfind("/data/vendor/bluetooth/btsnoop_hci_vnd-", 0), 0u);
  CaptureCommand(1);
  CaptureCommand(2);
  std::vector<SnoopRecord> records;
  ASSERT_TRUE(ReadSnoopFile(Host(path), &records));
  EXPECT_EQ(records.size(), 2u);
  CaptureCommand(3);
  ASSERT_TRUE(ReadSnoopFile(Host(path + ".last"), &records));
  EXPECT_EQ(records.size(), 2u);
  ASSERT_TRUE(ReadSnoopFile(Host(path), &records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].data[1], 3);
  CaptureCommand(4);
  CaptureCommand(5);
  ASSERT_TRUE(ReadSnoopFile(Host(path), &records));
  EXPECT_EQ(records.size(), 3u);
  CaptureCommand(6);
  ASSERT_TRUE(ReadSnoopFile(Host(path + ".last"), &records));
  EXPECT_EQ(records.size(), 3u);
  // Made with 0660, whatever the umask.
  EXPECT_EQ(fs::status(Host(path)).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read |
                                                      fs::perms::group_write);
}

// A log whose file cannot take more (here a file size limit) stops with one
// line and records nothing more until the next Start.
TEST_F(VndSnoopTest, AFileThatCannotBeWrittenStopsTheLogWithOneLine) {
  vek::android_log::ScopedCapture log;
  logger_.Start();
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct sigaction ignore {};
  struct sigaction old_action {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
  // Room for the header and one record of a 3-byte command (24 + 1 + 3).
  const rlimit small{16 + 28 + 10, previous.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  for (uint8_t i = 1; i <= 4; ++i) CaptureCommand(i);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_FALSE(logger_.IsEnabled());
  const std::vector<std::string> lines = log.Texts("veder.vndsnoop");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("recording stopped") != std::string::npos;
                          }),
            1)
      << ::testing::PrintToString(lines);
  logger_.Start();
  CaptureCommand(5);
  std::vector<SnoopRecord> records;
  ASSERT_TRUE(ReadSnoopFile(Host(logger_.LogPath()), &records));
  EXPECT_EQ(records.size(), 1u);
}

TEST_F(VndSnoopTest, RecordsByPacketType) {
  logger_.Start();
  struct Case {
    PacketType type;
    Direction direction;
    uint32_t flags;
  } cases[] = {
      {PacketType::kCommand, Direction::kOutgoing, 2},
      {PacketType::kEvent, Direction::kIncoming, 3},
      {PacketType::kAcl, Direction::kOutgoing, 0},
      {PacketType::kAcl, Direction::kIncoming, 1},
      {PacketType::kIso, Direction::kIncoming, 1},
      {PacketType::kSco, Direction::kOutgoing, 0},
  };
  for (const Case& c : cases) logger_.Capture({0x01, 0x02, 0x03}, c.direction, c.type, false);
  logger_.Capture({0x09}, Direction::kIncoming, PacketType::kAcl, true);  // suppressed
  std::vector<SnoopRecord> records;
  ASSERT_TRUE(ReadSnoopFile(Host(logger_.LogPath()), &records));
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].flags, cases[i].flags) << i;
    EXPECT_EQ(records[i].original_length, 4u);
    EXPECT_EQ(records[i].included_length, 4u);
    EXPECT_EQ(records[i].data,
              (std::vector<uint8_t>{static_cast<uint8_t>(cases[i].type), 1, 2, 3}));
  }
  // 16-byte file header and 28-byte records.
  EXPECT_EQ(fs::file_size(Host(logger_.LogPath())), 16u + 28u * records.size());
  const uint64_t now_us =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
  EXPECT_LE(records[0].timestamp - 0x00DCDDB30F2F8000ULL, now_us);
  EXPECT_GT(records[0].timestamp - 0x00DCDDB30F2F8000ULL, now_us - 60000000u);
}

TEST_F(VndSnoopTest, SwitchedOffRemovesOnlyVendorLogs) {
  Touch("btsnoop_hci_vnd-2020-01-01_00-00-00.log");
  Touch("btsnoop_hci_vnd-2020-01-01_00-00-00.log.last");
  Touch("btsnoop_hci_mcu-2020-01-01_00-00-00.log");
  SetProperty("persist.vendor.bluetooth.btsnoop", "false");
  logger_.Start();
  EXPECT_FALSE(logger_.IsEnabled());
  const std::string directory = Host(VndSnoopLogger::kDirectory);
  EXPECT_FALSE(fs::exists(directory + "btsnoop_hci_vnd-2020-01-01_00-00-00.log"));
  EXPECT_FALSE(fs::exists(directory + "btsnoop_hci_vnd-2020-01-01_00-00-00.log.last"));
  EXPECT_TRUE(fs::exists(directory + "btsnoop_hci_mcu-2020-01-01_00-00-00.log"));
  CaptureCommand(1);
  EXPECT_FALSE(fs::exists(Host(logger_.LogPath())));
}

TEST_F(VndSnoopTest, UserBuildTouchesNothing) {
  Touch("btsnoop_hci_vnd-2020-01-01_00-00-00.log");
  SetProperty("ro.build.type", "user");
  logger_.Start();
  CaptureCommand(1);
  EXPECT_FALSE(logger_.IsEnabled());
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(Host(VndSnoopLogger::kDirectory))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(VndSnoopTest, StartKeepsTenEarlierLogs) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (int i = 0; i < 12; ++i) {
    const std::string name = "btsnoop_hci_vnd-2020-01-01_00-00-" + std::to_string(10 + i) + ".log";
    Touch(name);
    fs::last_write_time(Host(std::string(VndSnoopLogger::kDirectory) + name),
                        old + std::chrono::seconds(i));
  }
  logger_.Start();
  size_t logs = 0;
  for (const auto& entry : fs::directory_iterator(Host(VndSnoopLogger::kDirectory))) {
    if (entry.path().filename().string().rfind("btsnoop_hci_vnd-", 0) == 0) ++logs;
  }
  EXPECT_EQ(logs, 11u);
  EXPECT_FALSE(fs::exists(Host("/data/vendor/bluetooth/btsnoop_hci_vnd-2020-01-01_00-00-10.log")));
}

TEST(SnoopLogModeTest, OnlyFull) {
  vek::pathroot::TempRoot root("bt_legacy_snoop_mode");
  const char* kMode = "persist.bluetooth.btsnooplogmode";
  ASSERT_TRUE(android::base::SetPropertyForTesting(kMode, "filtered"));
  EXPECT_FALSE(hci::IsBtSnoopLogModeOn());
  ASSERT_TRUE(android::base::SetPropertyForTesting(kMode, "full"));
  EXPECT_TRUE(hci::IsBtSnoopLogModeOn());
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::btlinux
