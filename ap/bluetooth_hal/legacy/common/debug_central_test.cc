#include "bluetooth_hal/legacy/common/debug_central.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <android/log_capture.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bluetooth_hal/legacy/testing/crash_testing.h"
#include "bluetooth_hal/legacy/testing/peer_doubles.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace android::hardware::bluetooth::V1_1::btlinux::debug {
namespace {

namespace fs = std::filesystem;
using ::android::hardware::bluetooth::testing::PrintStackOnAbort;
using ::android::hardware::bluetooth::testing::RunInChild;

std::string DumpText() {
  const int fd = memfd_create("dump", 0);
  DebugCentral::Get().Dump(fd);
  lseek(fd, 0, SEEK_SET);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0)
    text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FilesIn(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(vek::pathroot::Resolve(directory), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

class DebugCentralTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peers::testing::ResetDoubles();
    ASSERT_TRUE(
        vek::pathroot::MakeParentDirs(std::string(DebugCentral::kCrashInfoDirectory) + "x"));
  }
  void TearDown() override { DebugCentral::Get().StopMonitor(); }

  android::hardware::bluetooth::testing::SharedTestRoot root_{"bt_legacy_debug"};
};

TEST_F(DebugCentralTest, HistoryKeepsTheNewest400) {
  DebugCentral& central = DebugCentral::Get();
  central.UpdateRecord(static_cast<AnchorType>(1), "first of kind 1");
  for (int i = 1; i <= 400; ++i) {
    central.UpdateRecord(static_cast<AnchorType>(2), "record " + std::to_string(i));
  }
  const std::string dump = DumpText();
  const size_t history = dump.find("Anchors' History\n");
  ASSERT_NE(history, std::string::npos);
  EXPECT_EQ(dump.find("first of kind 1", history), std::string::npos);
  EXPECT_NE(dump.find("Timestamp of first of kind 1: "), std::string::npos);
  EXPECT_NE(dump.find("Timestamp of record 400: "), std::string::npos);
  size_t at = history;
  for (int i = 1; i <= 400; ++i) {
    at = dump.find(": record " + std::to_string(i) + "\n", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  EXPECT_NE(dump.find("Controller Firmware Information\n" + std::string(45, '=') +
                      "\nBCM4389 test double\n"),
            std::string::npos);
}

TEST_F(DebugCentralTest, AnchorsAreSilentWithoutTheDurationTracker) {
  ASSERT_FALSE(DebugCentral::Get().IsDurationTrackerEnabled());
  { DebugAnchor anchor(static_cast<AnchorType>(38), "btbcm_reset"); }
  EXPECT_EQ(DumpText().find("btbcm_reset"), std::string::npos);
}

TEST_F(DebugCentralTest, EventCounters) {
  DebugCentral& central = DebugCentral::Get();
  central.CountVendorEvent(0x35);
  central.CountVendorEvent(0x35);
  central.CountVendorEvent(0x58);
  central.CountBqrEvent(0x05);
  central.CountBqrEvent(0x2A);
  const std::string dump = DumpText();
  EXPECT_NE(dump.find("Vendor Specific Event Counter\n0x35: 2\nBqr: 1\n"), std::string::npos);
  EXPECT_NE(dump.find("BQR Event Counter\nRoot Inflammation: 1\n0x2a: 1\n"), std::string::npos);
}

TEST_F(DebugCentralTest, DumpCollectsDumpFilesAndLogBuffers) {
  EXPECT_EQ(DumpText().find("BEGIN of LogFile"), std::string::npos);
  ASSERT_TRUE(vek::pathroot::MakeParentDirs(std::string(DebugCentral::kCoredumpDirectory) + "x"));
  const fs::path coredump(vek::pathroot::Resolve(DebugCentral::kCoredumpDirectory));
  std::ofstream(coredump / "coredump_bt_socdump_2026-01-02_03-04-05.bin", std::ios::binary)
      << std::string("\x01\xAB", 2);
  std::ofstream(coredump / "other_file.txt") << "not collected";
  std::ofstream(fs::path(vek::pathroot::Resolve(DebugCentral::kCrashInfoDirectory)) /
                "crashinfo_bt_2026-01-02_03-04-05.txt")
      << "crash_reason: text";
  DebugCentral::Get().SetBtUartDebugPort("/dev/ttySAC16");
  ASSERT_TRUE(vek::pathroot::MakeParentDirs("/dev/logbuffer_tty16"));
  std::ofstream(vek::pathroot::Resolve("/dev/logbuffer_tty16")) << "uart log line";
  peers::testing::Doubles().serial_uart = true;

  const std::string dump = DumpText();
  const std::string stars(45, '*');
  EXPECT_NE(dump.find("BEGIN of LogFile: coredump_bt_socdump_2026-01-02_03-04-05.bin\n\n" + stars +
                      "\n01ab\n" + stars +
                      "\n\nEND of LogFile: coredump_bt_socdump_2026-01-02_03-04-05.bin\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("BEGIN of LogFile: crashinfo_bt_2026-01-02_03-04-05.txt\n\n" + stars +
                      "\ncrash_reason: text\n"),
            std::string::npos);
  EXPECT_EQ(dump.find("not collected"), std::string::npos);
  EXPECT_NE(
      dump.find("Debugfs:/dev/logbuffer_tty16\n" + std::string(45, '=') + "\nuart log line\n"),
      std::string::npos);
  EXPECT_NE(dump.find("Fail to read debugfs: dev/logbuffer_btlpm\n"), std::string::npos);
  // The activities logger's and the shim's sections close the dump.
  EXPECT_NE(dump.find(std::string(peers::testing::kActivitiesDumpMarker) +
                      peers::testing::kShimDumpMarker),
            std::string::npos);
}

TEST_F(DebugCentralTest, DumpWithoutCoredumpDirectoryWarns) {
  vek::android_log::ScopedCapture capture;
  DumpText();
  EXPECT_TRUE(capture.Contains("collect_sscd_logs: Failed to open directory, skip coredump_bt_"));
}

TEST_F(DebugCentralTest, UartDebugPortNeedsADigit) {
  vek::android_log::ScopedCapture capture;
  DebugCentral::Get().SetBtUartDebugPort("");
  DebugCentral::Get().SetBtUartDebugPort("/dev/ttyS");
  EXPECT_TRUE(capture.Contains("SetBtUartDebugPort: uart port is empty!"));
  EXPECT_TRUE(capture.Contains("SetBtUartDebugPort: cannot found uart port!"));
  DebugCentral::Get().SetBtUartDebugPort("/dev/ttyHS3");
  EXPECT_TRUE(capture.Contains("SetBtUartDebugPort: serial debug port: /dev/logbuffer_tty3"));
}

// The stack's debug-info command: one silent crash dump per incident, the
// process goes on; pruning keeps the ten newest crash dumps and leaves the
// controller dumps alone.
TEST_F(DebugCentralTest, CoredumpOfTheStackKeepsTenAndGoesOn) {
  ASSERT_TRUE(vek::pathroot::MakeParentDirs(std::string(DebugCentral::kCoredumpDirectory) + "x"));
  const fs::path coredump(vek::pathroot::Resolve(DebugCentral::kCoredumpDirectory));
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (int i = 0; i < 10; ++i) {
    const fs::path file =
        coredump / ("coredump_bt_2020-01-01_00-00-0" + std::to_string(i) + ".bin");
    std::ofstream(file) << "old";
    fs::last_write_time(file, old + std::chrono::seconds(i));
  }
  for (const char* name : {"coredump_bt_socdump_2020-01-01_00-00-00.bin",
                           "coredump_bt_chredump_2020-01-01_00-00-00.bin"}) {
    std::ofstream(coredump / name) << "controller";
    fs::last_write_time(coredump / name, old - std::chrono::hours(1));
  }
  vek::android_log::ScopedCapture capture;
  DebugCentral::Get().GenerateCoredump(CoredumpReason::kDebugInfo);
  DebugCentral::Get().GenerateCoredump(CoredumpReason::kDebugInfo);

  EXPECT_EQ(FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_2").size(), 10u);
  EXPECT_FALSE(fs::exists(coredump / "coredump_bt_2020-01-01_00-00-00.bin"));
  EXPECT_TRUE(fs::exists(coredump / "coredump_bt_socdump_2020-01-01_00-00-00.bin"));
  EXPECT_TRUE(fs::exists(coredump / "coredump_bt_chredump_2020-01-01_00-00-00.bin"));
  EXPECT_TRUE(FilesIn(DebugCentral::kCrashInfoDirectory, "crashinfo_bt_").empty());
  const std::string timestamp = DebugCentral::Get().CrashTimestamp();
  const fs::path dump = coredump / ("coredump_bt_" + timestamp + ".bin");
  EXPECT_EQ(
      ReadFile(dump).rfind(
          "DUMP REASON: DEBUG_INFO command from the stack! - occurred at " + timestamp + "\n", 0),
      0u);
  EXPECT_EQ(fs::status(dump).permissions(), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(peers::testing::Doubles().transport_dump_calls, 1);
  EXPECT_EQ(peers::testing::Doubles().transport_dump_lpm_path, "dev/logbuffer_btlpm");
  std::vector<std::string> generating;
  for (const std::string& text : capture.Texts("veder.debug_central")) {
    if (text.rfind("Generating coredump! reason: ", 0) == 0) generating.push_back(text);
  }
  EXPECT_EQ(generating.size(), 2u);
}

TEST_F(DebugCentralTest, ControllerDumpsOfAnIncident) {
  DebugCentral& central = DebugCentral::Get();
  central.GenerateCoredump(CoredumpReason::kDebugInfo);
  const std::string timestamp = central.CrashTimestamp();
  ASSERT_FALSE(timestamp.empty());
  central.WriteFirmwareDumpFragment({0xFF, 0x02, 0x57, 0x01});
  central.WriteFirmwareDumpFragment({0xFF, 0x01, 0x6A});
  central.QueueChreDumpSegment({0xFF, 0x01, 0x14});
  central.QueueChreDumpSegment({0xFF, 0x01, 0x15});
  central.WriteChreDump();
  const fs::path coredump(vek::pathroot::Resolve(DebugCentral::kCoredumpDirectory));
  const fs::path socdump = coredump / ("coredump_bt_socdump_" + timestamp + ".bin");
  const fs::path chredump = coredump / ("coredump_bt_chredump_" + timestamp + ".bin");
  EXPECT_EQ(ReadFile(socdump), std::string("\xFF\x02\x57\x01\xFF\x01\x6A", 7));
  EXPECT_EQ(ReadFile(chredump), std::string("\xFF\x01\x14\xFF\x01\x15", 6));
  const auto owner_and_group =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  EXPECT_EQ(fs::status(socdump).permissions(), owner_and_group);
  EXPECT_EQ(fs::status(chredump).permissions(), owner_and_group);
  // Directory made by the crash dump: no access for others.
  EXPECT_EQ(fs::status(coredump).permissions() & fs::perms::others_all, fs::perms::none);
  central.StopMonitor();
  EXPECT_TRUE(central.CrashTimestamp().empty());
}

// The process-ending reports, each in a forked child that the parent
// watches; the files are read in the parent.
class BqrErrorTest : public DebugCentralTest {
 protected:
  static void ConnectStack() {
    DebugCentral::Get().HasClientConnectWith(true);
    DebugCentral::Get().SetNotifyCallback([](const std::vector<uint8_t>& event) {
      std::string hex = "stack got:";
      for (uint8_t byte : event) {
        char text[4];
        std::snprintf(text, sizeof(text), " %02X", byte);
        hex += text;
      }
      hex += "\n";
      (void)!write(STDERR_FILENO, hex.data(), hex.size());
    });
  }
};

TEST_F(BqrErrorTest, HostCommandTimeoutWritesBothFilesThenEnds) {
  const auto end = RunInChild([] {
    ConnectStack();
    DebugCentral::Get().ReportBqrError(BqrErrorCode::kHostHciCommandTimeout, "opcode 0x0c03");
  });
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(WTERMSIG(end.status), SIGABRT);
  EXPECT_NE(end.error_output.find("stack got: FF 04 58 05 00 81\n"), std::string::npos);
  EXPECT_NE(end.error_output.find(
                "ReportBqrError: root inflamed event with reason: Host HCI Command Timeout, code: "
                "0x81 (129): opcode 0x0c03\n"),
            std::string::npos);
  EXPECT_NE(end.error_output.find("F/bt_hal_service: Bluetooth HAL crash with error code 0, vendor "
                                  "error code 129, extra info: opcode 0x0c03\n"),
            std::string::npos);

  const std::vector<std::string> dumps = FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_2");
  const std::vector<std::string> infos =
      FilesIn(DebugCentral::kCrashInfoDirectory, "crashinfo_bt_");
  ASSERT_EQ(dumps.size(), 1u);
  ASSERT_EQ(infos.size(), 1u);
  const std::string timestamp = dumps[0].substr(12, dumps[0].size() - 12 - 4);
  EXPECT_EQ(infos[0], "crashinfo_bt_" + timestamp + ".txt");
  const std::string dump =
      ReadFile(fs::path(vek::pathroot::Resolve(DebugCentral::kCoredumpDirectory)) / dumps[0]);
  EXPECT_EQ(
      dump.rfind("DUMP REASON: Host HCI Command Timeout - occurred at " + timestamp + "\n", 0), 0u);
  EXPECT_NE(dump.find("root inflamed event with reason: Host HCI Command Timeout"),
            std::string::npos);
  EXPECT_NE(dump.find(peers::testing::kTransportDumpMarker), std::string::npos);
  EXPECT_EQ(
      ReadFile(fs::path(vek::pathroot::Resolve(DebugCentral::kCrashInfoDirectory)) / infos[0]),
      "crash_reason: Host HCI Command Timeout\ncrash_count: 1\ntimestamp: " + timestamp + "\n");
}

TEST_F(BqrErrorTest, OutcomeByCode) {
  struct Case {
    uint8_t code;
    bool client;
    int signal;
    const char* last_words;  // "" for a silent end
    size_t dumps;
    size_t infos;
  } cases[] = {
      {0x20, true, SIGKILL, "", 0, 0},
      {0x7F, true, SIGKILL, "", 0, 0},
      {0x81, false, SIGKILL, "", 0, 0},
      {0xB1, true, SIGABRT,
       "frame: "
       "_ZN7android8hardware9bluetooth4V1_"
       "17btlinux5debug12CrashHandler32DataLinkConnectionNotEstablishedEv",
       0, 0},
      {0xC5, true, SIGABRT, "vendor error code 197", 1, 0},
  };
  for (const Case& c : cases) {
    fs::remove_all(vek::pathroot::Resolve("/data/vendor/ssrdump/coredump"));
    const auto end = RunInChild([&c] {
      PrintStackOnAbort();
      if (c.client) ConnectStack();
      DebugCentral::Get().ReportBqrError(static_cast<BqrErrorCode>(c.code), "");
      for (;;) pause();
    });
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), c.signal);
    if (c.client) {
      char event[32];
      std::snprintf(event, sizeof(event), "stack got: FF 04 58 05 00 %02X\n", c.code);
      EXPECT_NE(end.error_output.find(event), std::string::npos);
    }
    if (c.signal == SIGKILL) {
      EXPECT_NE(end.error_output.find("ReportBqrError: slient recover!"), std::string::npos);
    }
    EXPECT_NE(end.error_output.find(c.last_words), std::string::npos) << end.error_output;
    EXPECT_EQ(FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_2").size(), c.dumps);
    EXPECT_EQ(FilesIn(DebugCentral::kCrashInfoDirectory, "crashinfo_bt_").size(), c.infos);
  }
}

// The MCU's UART errors: a crash dump with its crash information on the
// reporting thread, then the crash handler's end 2 s later.
TEST_F(BqrErrorTest, VekErrorDumpsThenEndsAfterTheDelay) {
  EXPECT_DEATH(
      {
        PrintStackOnAbort();
        ConnectStack();
        DebugCentral::Get().ReportBqrError(BqrErrorCode::kVekUartReadError, "no bytes");
        std::fprintf(stderr, "files: %zu dump, %zu crash info\n",
                     FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_2").size(),
                     FilesIn(DebugCentral::kCrashInfoDirectory, "crashinfo_bt_").size());
        ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
        bluetooth_hal::testing::AdvanceMs(1999);
        std::fprintf(stderr, "still alive at 1999 ms\n");
        bluetooth_hal::testing::AdvanceMs(1);
        for (;;) pause();
      },
      "stack got: FF 04 58 05 00 FB\n.*start_crash_dump: reason: VEK BQR Error, slient_report:0\n"
      ".*files: 1 dump, 1 crash info\n.*still alive at 1999 ms\n"
      ".*F/veder.crash_handler: VEK UART read error\n.*VekUartReadError");
}

// Send, receive and close time-outs end the process at once, without
// files, each inside its own entry point.
TEST_F(BqrErrorTest, TimeoutCoredumpsEndAtOnce) {
  struct Case {
    CoredumpReason reason;
    const char* fatal;
  } cases[] = {
      {CoredumpReason::kSendTimeout, "Bluetooth HAL Send Timeout!\n.*SendTimeout"},
      {CoredumpReason::kReceiveTimeout, "Bluetooth HAL Receive Timeout!\n.*ReceiveTimeout"},
      {CoredumpReason::kCloseTimeout, "Bluetooth HAL Close Timeout!\n.*CloseTimeout"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          PrintStackOnAbort();
          DebugCentral::Get().GenerateCoredump(c.reason);
          for (;;) pause();
        },
        std::string("F/veder.crash_handler: ") + c.fatal);
  }
  EXPECT_TRUE(FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_").empty());
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug
