// The crash reporter: UART crash lines into reports, the crash log and the
// dump; the reset decision; the watchdog report; snapshot copies.
#include "mcu_supervisord/crash/crash_reporter.h"

#include <android/log.h>
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <linux/gpio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "supervisor_test_root.h"
#include "vek_dump.pb.h"

namespace mcu_supervisord {
namespace {

using testing::TestRoot;
using vek::android_log::ScopedCapture;

// FixedTime returns this for each call, so all dumps in one test share kDumpPath and a later
// report replaces the earlier one.
constexpr time_t kCrashTime = 1700000000;  // 2023-11-14_22-13-20
constexpr char kCrashTimeText[] = "2023-11-14_22-13-20";
constexpr char kDumpPath[] = "/data/vendor/ssrdump/crash_vek_2023-11-14_22-13-20.binaryproto";

// The fakes write here through plain pointers, so a test can inspect the effects after the
// reporter has taken ownership of the fakes.
struct FakeSystem {
  int exits = 0;
  std::map<std::string, std::string> properties;
};

class FakeExit : public crash_reporter_internal::ExitAdaptor {
 public:
  explicit FakeExit(FakeSystem* system) : system_(system) {}
  // Counts the call and returns, so the test process survives and the code after Exit() runs as
  // well.
  void Exit() override { ++system_->exits; }

 private:
  FakeSystem* system_;
};

class FakeProperties : public crash_reporter_internal::PropertyAdaptor {
 public:
  explicit FakeProperties(FakeSystem* system) : system_(system) {}
  std::string GetProperty(const std::string& name, const std::string& value) override {
    auto it = system_->properties.find(name);
    return it == system_->properties.end() ? value : it->second;
  }
  bool GetBoolProperty(const std::string& name, bool value) override {
    auto it = system_->properties.find(name);
    // Only the exact text "true" counts as true here; a test turns a property off with "false" or
    // leaves it unset to get the default.
    return it == system_->properties.end() ? value : it->second == "true";
  }
  bool SetProperty(const std::string& name, const std::string& value) override {
    system_->properties[name] = value;
    return true;
  }

 private:
  FakeSystem* system_;
};

class FixedTime : public crash_reporter_internal::TimeAdaptor {
 public:
  time_t Now() override { return kCrashTime; }
};

std::string Word(uint32_t value) {
  // Eight digits and the terminating zero. The digits are upper case, while the report prints
  // lower case, so expected lines differ in case from the input.
  char text[9];
  snprintf(text, sizeof(text), "%08X", value);
  return text;
}

// Reason `reason`, r0..r11 = 0x10..0x1b, ip 0x1c, sp 0x2000f000, lr
// 0x0800abcd, pc 0x08001234, then xpsr, hfsr, cfsr, splim.
std::string Registers(uint32_t reason) {
  // Builds 1 + 13 + 7 = 21 words, or 168 characters, which is exactly the minimum length. A test
  // that wants a trace appends the count digit and the words.
  std::string data = Word(reason);
  for (uint32_t r = 0; r <= 12; ++r) data += Word(0x10 + r);
  data += Word(0x2000f000) + Word(0x0800abcd) + Word(0x08001234) + Word(0x61000000) +
          Word(0x40000000) + Word(0x00000400) + Word(0x2000e000);
  return data;
}

class CrashReporterTest : public ::testing::Test {
 protected:
  // The dump writer does not create its folder, so it has to exist before the first crash. The
  // board type becomes the palvine part of the fingerprint.
  CrashReporterTest() {
    root_.Write("/proc/device-tree/mcu/board_type", "palvine");
    root_.MakeDir("/data/vendor/ssrdump");
    root_.MakeDir("/data/vendor/log/mcu");
    root_.Write("/sys/power/wake_lock", "");
    root_.Write("/sys/power/wake_unlock", "");
    // Crash over GPIO is off, so handle() takes the exit decision itself and the tests can count
    // exits after one crash line.
    reporter_ = std::make_unique<CrashReporter>(
        nullptr, false, std::make_unique<FakeExit>(&system_),
        std::make_unique<FakeProperties>(&system_), std::make_unique<FixedTime>(),
        std::make_unique<DeleteOlderFiles>());
  }

  void Crash(const std::string& json) {
    Json::Value value;
    Json::Reader().parse(json, value);
    reporter_->handle("", value);
  }
  std::vector<std::string> Lines() { return capture_.Texts("CRASH"); }
  bool HasLine(const std::string& line) {
    for (const std::string& l : Lines()) {
      // Compares the whole line, so leading and trailing spaces matter.
      if (l == line) return true;
    }
    return false;
  }
  com::norvale::ss_restart_detector::VekDump Dump() {
    com::norvale::ss_restart_detector::VekDump dump;
    EXPECT_TRUE(dump.ParseFromString(root_.Read(kDumpPath)));
    return dump;
  }

  // Members are destroyed in reverse order: the reporter goes first, while the root, the log
  // capture and the state used by its fakes still exist.
  TestRoot root_;
  ScopedCapture capture_;
  FakeSystem system_;
  std::unique_ptr<CrashReporter> reporter_;
};

TEST_F(CrashReporterTest, RegistersOnlyGiveTwoFramesAndAWholeReport) {
  // Without trace words the backtrace consists of pc and lr alone, which gives the two frames
  // below.
  Crash(R"({"type":"crash","data":")" + Registers(1) +
        R"(","msg":"boom","firmware_version":"1.2.4051.P7","gnu_build_id":"abcdef",)"
        R"("device":"vesper","release_configuration":"user","application_name":"mcu_firmware",)"
        R"("uuid":"0123456789abcdef0123456789abcdef"})");
  const std::vector<std::string> expected = {
      "Crash report successfully sent 21 of 21 parameters",
      "*** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***",
      "Subsystem build: norvale/vesper/palvine:0/0/4051:user/0",
      "subsystem: vek",
      "Extra build version: 1.2.4051.P7",
      "Abort message: MCU crash (HARD FAULT[1]: boom)",
      std::string("Timestamp: ") + kCrashTimeText,
      "    r0   00000010 r1   00000011 r2   00000012 r3    00000013",
      "    r4   00000014 r5   00000015 r6   00000016 r7    00000017",
      "    r8   00000018 r9   00000019 r10  0000001a r11   0000001b",
      "    ip   0000001c sp   2000f000 lr   0800abcd pc    08001234",
      "    xpsr 61000000 hfsr 40000000 cfsr 00000400 splim 2000e000",
      "backtrace:",
      "    #00 pc 08001234 /mcu_firmware.elf (BuildId: abcdef)",
      "    #01 pc 0800abcd /mcu_firmware.elf (BuildId: abcdef)",
      "uuid:",
      "   0123456789abcdef0123456789abcdef",
  };
  // Comparing the full list also catches extra lines and a changed order, which single-line checks
  // would miss.
  EXPECT_EQ(Lines(), expected);
  for (const auto& entry : capture_.Entries()) {
    if (entry.tag == "CRASH") {
      EXPECT_EQ(entry.priority, ANDROID_LOG_FATAL);
    }
  }
  std::string text;
  for (const std::string& line : expected) text += line + "\n";
  EXPECT_EQ(root_.Read("/data/vendor/log/mcu/crash"), text);

  const auto dump = Dump();
  EXPECT_EQ(dump.report(), text);
  EXPECT_EQ(dump.metadata().subsystem_name(), "vek");
  EXPECT_EQ(dump.metadata().crash_reason(), "HARD FAULT[1]: boom");
  EXPECT_EQ(dump.metadata().timestamp(), kCrashTimeText);
  EXPECT_EQ(dump.metadata().build_version(), "norvale/vesper/palvine:0/0/4051:user/0");
  EXPECT_EQ(dump.metadata().uid(), "0123456789abcdef0123456789abcdef");
  // Entries 13 and 14, counted from zero, are the two frame lines; the "backtrace:" heading must
  // not reach the metadata.
  EXPECT_EQ(dump.metadata().stacktrace(), expected[13] + "\n" + expected[14] + "\n");
  // Holds under any umask, because the mode is set again after the file is opened.
  EXPECT_EQ(root_.Mode(kDumpPath) & 0777, 0664u);
  EXPECT_EQ(system_.properties["vendor.debug.ssrdump.subsys"], "vek");
  EXPECT_EQ(system_.exits, 1);

  // The collector's own decoder reads the dump.
  const std::string command =
      std::string("protoc --decode=com.norvale.ss_restart_detector.VekDump -I ") +
      VEK_DUMP_PROTO_DIR + " vek_dump.proto < " + root_.Host(kDumpPath);
  // popen() runs the command through a shell, which handles the input redirection; protoc has to
  // be on the search path.
  FILE* protoc = popen(command.c_str(), "r");
  ASSERT_NE(protoc, nullptr);
  std::string decoded;
  char buffer[256];
  while (fgets(buffer, sizeof(buffer), protoc) != nullptr) decoded += buffer;
  EXPECT_EQ(pclose(protoc), 0);
  EXPECT_NE(decoded.find("subsystem_name: \"vek\""), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("crash_reason: \"HARD FAULT[1]: boom\""), std::string::npos);
  EXPECT_NE(decoded.find(std::string("timestamp: \"") + kCrashTimeText + "\""), std::string::npos);
}

TEST_F(CrashReporterTest, StackTraceWords) {
  // The digit "2" announces two trace words, so the total is 21 + 2 = 23. The uuid has 31
  // characters, one short of the accepted length.
  Crash(R"({"data":")" + Registers(9) + "2" + Word(0x08000100) + Word(0x08000200) +
        R"(","msg":"Foo","uuid":"0123456789abcdef0123456789abcde"})");
  EXPECT_TRUE(HasLine("Crash report successfully sent 23 of 23 parameters"));
  EXPECT_TRUE(HasLine("Abort message: MCU crash (CUSTOM[9]: Foo)"));
  // Frames 0 and 1 are pc and lr, so the trace starts at #02. Without a GNU build id the line ends
  // in the space after ".elf".
  EXPECT_TRUE(HasLine("    #02 pc 08000100 /diagnostic.elf "));
  EXPECT_TRUE(HasLine("    #03 pc 08000200 /diagnostic.elf "));
  EXPECT_TRUE(HasLine("Extra build version: (null)"));
  EXPECT_TRUE(HasLine("    Invalid UUID"));
  EXPECT_FALSE(capture_.Contains("Subsystem build"));
  EXPECT_TRUE(Dump().metadata().uid().empty());
  EXPECT_TRUE(Dump().metadata().build_version().empty());

  capture_.Clear();
  // Three words are announced but two follow, 16 characters instead of 24, so the trace is
  // rejected as a whole.
  Crash(R"({"data":")" + Registers(4) + "3" + Word(1) + Word(2) + R"(","msg":"x"})");
  EXPECT_TRUE(capture_.Contains("Stack trace data doesn't match expected number of traces"));
  EXPECT_TRUE(HasLine("    Corrupt stacktrace"));
  // The corrupt mark replaces the pc and lr frames too, not just the trace words.
  EXPECT_FALSE(capture_.Contains("#00"));
  EXPECT_EQ(Dump().metadata().stacktrace(), "    Corrupt stacktrace\n");
}

TEST_F(CrashReporterTest, WordConversion) {
  // FFFFFFFF is a register value; text that is not hex fails to convert.
  std::string data = Registers(2);
  // Word n starts at character n * 8: word 16 is pc and word 15 is lr.
  data.replace(16 * 8, 8, "FFFFFFFF");
  data.replace(15 * 8, 8, "08zz0000");
  // One of the 21 words fails, which leaves 20; the failed one reads as 0 and its neighbours keep
  // their places.
  EXPECT_EQ(reporter_->ParseDataString(data), 20u);
  EXPECT_EQ(reporter_->crash_words()[16], 0xFFFFFFFFu);
  EXPECT_EQ(reporter_->crash_words()[15], 0u);
  EXPECT_TRUE(capture_.Contains("MCU_CRASH :  Failed to convert 08zz0000 to uint"));
  EXPECT_FALSE(capture_.Contains("Failed to convert FFFFFFFF"));
  EXPECT_EQ(reporter_->ParseDataString(data.substr(0, 100)), 0u);
  EXPECT_TRUE(capture_.Contains(
      "MCU_CRASH :  Crash report data (100 bytes) less than expected minimum length (168 bytes)"));
}

TEST_F(CrashReporterTest, UnparsedDataGivesTheUnknownReport) {
  Crash(R"({"data":"0123","msg":"early fault"})");
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  // The total still counts the 21 fixed words, and the 0 shows that none of them was usable.
  EXPECT_EQ(lines[0], "Crash report successfully sent 0 of 21 parameters");
  // No reason code was parsed, so the message appears without a name and number in front.
  EXPECT_EQ(lines[lines.size() - 2], "early fault");
  EXPECT_EQ(lines.back(), "Abort message: MCU crash (UNKNOWN, crash data failed to parse)");
  EXPECT_EQ(Dump().metadata().crash_reason(), "early fault");
}

TEST_F(CrashReporterTest, ResetOnCrashOffKeepsTheDaemonAndReleasesTheWakeLock) {
  system_.properties["persist.vendor.mcu_reset_on_crash_enabled"] = "false";
  Crash(R"({"data":")" + Registers(1) + R"("})");
  EXPECT_EQ(system_.exits, 0);
  EXPECT_TRUE(capture_.Contains(
      "MCU_CRASH :  MCU not reset, persist.vendor.mcu_reset_on_crash_enabled = 0"));
  // The release shows up in this file because the fixture created it under the test root.
  EXPECT_NE(root_.Read("/sys/power/wake_unlock").find("mcu_supervisord"), std::string::npos);
}

TEST_F(CrashReporterTest, EachReportRotatesTheCrashLog) {
  // Empty data still makes a report, so two short crash lines are enough to see the first one move
  // to crash.1.
  Crash(R"({"data":"","msg":"first"})");
  Crash(R"({"data":"","msg":"second"})");
  EXPECT_NE(root_.Read("/data/vendor/log/mcu/crash.1").find("first"), std::string::npos);
  EXPECT_NE(root_.Read("/data/vendor/log/mcu/crash").find("second"), std::string::npos);
}

TEST_F(CrashReporterTest, WatchdogReport) {
  // Runs without an earlier crash line, since this report uses neither register words nor a trace.
  reporter_->HandleApWatchdogCrash(30, true, -5);
  const std::vector<std::string> expected = {
      "*** *** *** *** *** *** *** *** *** *** *** *** *** *** *** ***",
      "Abort message: MCU crash (WDT: MCU watchdog on AP triggered)",
      std::string("Timestamp: ") + kCrashTimeText,
      "TIMEOUT: 30 sec",
      "VUD TEST SERVER INITIALIZED: Yes",
      "VUD ERROR: -5"};
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(Dump().metadata().crash_reason(), "MCU crash (WDT: MCU watchdog on AP triggered)");
  EXPECT_EQ(system_.exits, 1);
}

TEST_F(CrashReporterTest, SnapshotsAreCopiedExceptOnUserBuilds) {
  root_.Write("/data/vendor/log/mcu/snapshot", "snapshot bytes");
  reporter_->HandleSnapshotTransferComplete("/data/vendor/log/mcu/snapshot");
  const std::string copy = std::string("/data/vendor/ssrdump/vek_snapshots/crash_vek_snapshot_") +
                           kCrashTimeText + ".pb";
  EXPECT_EQ(root_.Read(copy), "snapshot bytes");
  EXPECT_EQ(root_.Mode(copy) & 0777, 0664u);

  // Both copies would get the same name because the time is fixed, so the first is removed;
  // otherwise the last check would find the old file.
  std::filesystem::remove(root_.Host(copy));
  system_.properties["ro.build.type"] = "user";
  reporter_->HandleSnapshotTransferComplete("/data/vendor/log/mcu/snapshot");
  EXPECT_FALSE(root_.Exists(copy));
}

// The crash line is a socket under the root that the test serves.
TEST_F(CrashReporterTest, GpioRisingEdgeEndsTheDaemon) {
  const std::string chip = root_.Host("/dev/gpiochipwake0");
  root_.MakeDir("/dev");
  // The socket has to be bound and listening before ConfigureGpioWakeup(), which looks at the file
  // type of the path and then connects.
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(chip.size(), sizeof(address.sun_path));
  memcpy(address.sun_path, chip.c_str(), chip.size() + 1);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(server, 1), 0);
  IoLoop loop;
  // The connection waits in the listen backlog, so connect() finishes before accept() is called
  // and one thread is enough.
  reporter_->ConfigureGpioWakeup(loop);
  const int line = accept(server, nullptr, nullptr);
  ASSERT_GE(line, 0);
  EXPECT_TRUE(capture_.Contains("Crash over GPIO line configured, adding to IoLoop..."));

  gpio_v2_line_event event{};
  event.id = GPIO_V2_LINE_EVENT_FALLING_EDGE;
  // The reader expects one whole record of 48 bytes per wakeup and drops anything shorter.
  ASSERT_EQ(write(line, &event, sizeof(event)), 48);
  loop.PollOnce();
  EXPECT_TRUE(capture_.Contains("Invalid gpio event triggered"));
  // A falling edge is logged but must not lead to an exit.
  EXPECT_EQ(system_.exits, 0);

  event.id = GPIO_V2_LINE_EVENT_RISING_EDGE;
  ASSERT_EQ(write(line, &event, sizeof(event)), 48);
  loop.PollOnce();
  EXPECT_TRUE(capture_.Contains("VEK system crash detected via GPIO signal"));
  EXPECT_EQ(system_.exits, 1);

  // A line whose server went away is let go.
  close(line);
  // Reading the end of file makes the reporter drop its handler and descriptor. That also matters
  // for teardown: the loop is local and goes away before the fixture's reporter, whose destructor
  // then has no line to remove from it.
  loop.PollOnce();
  EXPECT_TRUE(capture_.Contains("Failed to read GPIO event: end of file"));
  close(server);
}

TEST_F(CrashReporterTest, MissingGpioChipAborts) {
  IoLoop loop;
  // The statement runs in a child process, so this process goes on after the abort; the empty
  // pattern accepts any output.
  EXPECT_DEATH(reporter_->ConfigureGpioWakeup(loop), "");
}

TEST(CrashReporterBuildId, FirmwareVersions) {
  // Covers a numeric third part, the fall-back to the fourth, four parts with no id, and too few
  // parts. "(null)" is what handle() uses when the version is missing.
  const std::vector<std::pair<std::string, std::string>> cases = {{"1.2.4051.P7", "4051"},
                                                                  {"1.2.eng.P7", "P7"},
                                                                  {"1.2.eng.local", ""},
                                                                  {"1.2.4051", ""},
                                                                  {"(null)", ""}};
  for (const auto& [version, id] : cases) {
    EXPECT_EQ(CrashReporter::ParseAndroidBuildId(version), id) << version;
  }
}

}  // namespace
}  // namespace mcu_supervisord
