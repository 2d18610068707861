/*
 * Drives a DebugCentralImpl through the failures that end in a coredump and checks the files,
 * their texts and modes, the restart and the clean-up of old files. The fixture puts the coredump
 * folder under a temporary root, swaps in a wrapper that records kills, and brings the router
 * client agent to the enabled state, without which a root inflammation event makes no coredump.
 * Timers run on virtual time, so a test advances the clock and then settles the timers before it
 * looks at the result. Paths that really end the process are run as death tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/bqr/bqr_error.h"
#include "bluetooth_hal/bqr/bqr_event.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::debug {
namespace {

namespace fs = std::filesystem;
using bqr::BqrErrorCode;
using hci::HalPacket;

// Records the signals sent instead of sending them.
class RecordingKills : public util::SystemCallWrapperImpl {
 public:
  // Returns 0 as a delivered signal would. The test process stays alive, so a test can go on and
  // look at what was sent.
  int Kill(pid_t pid, int signal) override {
    std::lock_guard lock(mutex_);
    kills_.emplace_back(pid, signal);
    return 0;
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return kills_.size();
  }
  // Needs at least one recorded kill, since back() on an empty vector is undefined. The tests
  // assert Count() first.
  std::pair<pid_t, int> Last() {
    std::lock_guard lock(mutex_);
    return kills_.back();
  }

 private:
  // Guards kills_, so a kill sent from another thread can't clash with a test that is reading the
  // list.
  std::mutex mutex_;
  std::vector<std::pair<pid_t, int>> kills_;
};

// A vendor event packet: 0x04 for an HCI event, 0xFF for the vendor event code, then length 4,
// which counts the four bytes after it, the last two being the error codes.
HalPacket RootInflammation(uint8_t error_code, uint8_t vendor_error_code) {
  return HalPacket{0x04, 0xFF, 0x04, 0x58, 0x05, error_code, vendor_error_code};
}

// The destructor body runs while central_ and kills_ still exist, so a timer that is settled there
// can still use both.
class CoredumpTest : public ::testing::Test {
 protected:
  CoredumpTest() {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place.
    char pattern[] = "/tmp/bt_hal_coredump_XXXXXX";
    root_path_ = mkdtemp(pattern);
    // The root has to be in place before Directory() is called, or the folder would be created at
    // the real path.
    root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_path_);
    fs::create_directories(Directory());
    util::SystemCallWrapper::SetWrapperForTesting(&kills_);
    SetBluetoothEnabled(true);
  }
  ~CoredumpTest() override {
    // Timers are settled while the recorder is still installed. After the wrapper is taken out, a
    // restart that falls due would send a real SIGKILL to the test process.
    testing::SettleTimers();
    SetBluetoothEnabled(false);
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
    root_.reset();
    // With an error code argument remove_all reports a failure there instead of throwing. An
    // exception leaving a destructor would end the whole test run.
    std::error_code error;
    fs::remove_all(root_path_, error);
  }

  // Enabling takes two inputs: a HAL state change, and the Command Complete event for HCI Reset.
  // In that packet 0x03, 0x0C is opcode 0x0C03 with the low byte first, and the last 0x00 is the
  // success status.
  static void SetBluetoothEnabled(bool enabled) {
    auto& agent =
        static_cast<hci::HciRouterClientAgentImpl&>(hci::HciRouterClientAgent::GetAgent());
    // The reset comes first in both cases, so the result doesn't depend on what a test did before.
    // For `enabled` false the reset is all that is needed.
    agent.ResetStateForTesting();
    if (!enabled) return;
    agent.NotifyHalStateChange(HalState::kRunning, HalState::kBtChipReady);
    agent.HandleBluetoothEnable(HalPacket{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  }
  // The path ends in a slash, which Read and Touch rely on when they append a bare file name.
  static std::string Directory() { return vek::pathroot::Resolve(kCoredumpDirectory); }
  // Names of the files in the coredump folder that start with `prefix`.
  static std::vector<std::string> Files(const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Directory())) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 can match only at the start of the name, so this is a starts-with
      // test.
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    // The directory iterator gives no fixed order; sorting makes the result comparable with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const std::string& name) {
    // Binary mode, as SoC and vendor dumps hold raw bytes.
    std::ifstream file(Directory() + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // The coredump files, SoC dumps left out.
  static std::vector<std::string> Coredumps() {
    std::vector<std::string> names;
    for (const std::string& name : Files(kCoredumpPrefix)) {
      // The SoC prefix itself begins with the coredump prefix, so Files returns both kinds and the
      // SoC dumps have to be taken out here.
      if (name.rfind(kSocDumpPrefix, 0) != 0) names.push_back(name);
    }
    return names;
  }
  static void Touch(const std::string& name, int age_s) {
    // The temporary stream is closed at the end of this statement. Only then is the time set back,
    // so no later write can move it forward again.
    std::ofstream(Directory() + name) << name;
    fs::last_write_time(Directory() + name,
                        fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
  }

  std::string root_path_;
  std::unique_ptr<vek::pathroot::ScopedRoot> root_;
  RecordingKills kills_;
  // Declared last and so destroyed first, while the kill recorder and the root are still there.
  DebugCentralImpl central_;
};

// Two events, one coredump: the second, 0x14, is logged, but the file keeps the reason that 0x10
// gave it. Neither event leads to a second file or a second restart.
TEST_F(CoredumpTest, FirstRootInflammationMakesTheOneCoredumpAndTheRestart) {
  vek::android_log::ScopedCapture capture;
  central_.HandleRootInflammationEvent(bqr::BqrRootInflammationEvent(RootInflammation(0, 0x10)));
  central_.HandleRootInflammationEvent(bqr::BqrRootInflammationEvent(RootInflammation(0, 0x14)));
  EXPECT_TRUE(
      capture.Contains("HandleRootInflammationEvent: Received Root Inflammation event! "
                       "(0x0014)."));
  ASSERT_TRUE(central_.IsCoredumpGenerated());
  const std::vector<std::string> files = Coredumps();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0],
            std::string(kCoredumpPrefix) + central_.GetCoredumpTimestampString() + ".bin");
  EXPECT_TRUE(IsBinFilePatternMatch(files[0], kCoredumpPrefix));
  const std::string content = Read(files[0]);
  EXPECT_EQ(content.rfind("\u2551\tDUMP REASON: Controller Root Inflamed (vendor_error: 0x10) - "
                          "Firmware Crash due to Hard Fault (BtFw) - occurred at ",
                          0),
            0u);
  EXPECT_EQ(content.find("vendor_error: 0x14"), std::string::npos);
  // Owner and group only: the file holds the controller's failure data.
  struct stat status {};
  ASSERT_EQ(stat((Directory() + files[0]).c_str(), &status), 0);
  // The mask drops the file type bits. 0640 is read and write for the owner, read for the group
  // and nothing for others.
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  // The restart comes 6 s after the first coredump.
  testing::AdvanceMs(kRestartDelayMs - 1);
  // One millisecond short of the delay nothing has been sent yet; the next millisecond brings the
  // kill.
  testing::SettleTimers();
  EXPECT_EQ(kills_.Count(), 0u);
  testing::AdvanceMs(1);
  testing::SettleTimers();
  ASSERT_EQ(kills_.Count(), 1u);
  // The signal goes to the HAL's own process.
  EXPECT_EQ(kills_.Last(), std::make_pair(getpid(), SIGKILL));
  EXPECT_TRUE(capture.Contains("operator(): Restarting Bluetooth HAL!"));
}

// Three ways to get no coredump: a well-formed event with code 0x20 while Bluetooth is on, code
// 0x10 (which makes one in the test above) while it is off, and a malformed event.
TEST_F(CoredumpTest, GateKeepsSomeReportsFromCoredumps) {
  central_.HandleRootInflammationEvent(bqr::BqrRootInflammationEvent(RootInflammation(0, 0x20)));
  EXPECT_FALSE(central_.IsCoredumpGenerated());
  SetBluetoothEnabled(false);
  central_.HandleRootInflammationEvent(bqr::BqrRootInflammationEvent(RootInflammation(0, 0x10)));
  EXPECT_FALSE(central_.IsCoredumpGenerated());
  vek::android_log::ScopedCapture capture;
  // Length 3 leaves only one error byte after 0x58, 0x05, so the event is invalid. The log text
  // shows that it was refused for its form, not because Bluetooth is off.
  central_.HandleRootInflammationEvent(
      bqr::BqrRootInflammationEvent(HalPacket{0x04, 0xFF, 0x03, 0x58, 0x05, 0x10}));
  EXPECT_TRUE(
      capture.Contains("HandleRootInflammationEvent: Invalid root inflammation event! "
                       "BqrRootInflammationEvent(Invalid)"));
  EXPECT_TRUE(Coredumps().empty());
}

// Commands go out at 0 ms and at 600 ms. The coredump is due 1000 ms after the later one, at 1600
// ms.
TEST_F(CoredumpTest, UnansweredDebugInfoCommandForcesACoredump) {
  central_.HandleDebugInfoCommand();
  testing::AdvanceMs(600);
  testing::SettleTimers();
  // A second command restarts the 1 s.
  central_.HandleDebugInfoCommand();
  testing::AdvanceMs(600);
  testing::SettleTimers();
  // It is now 1200 ms. The first command's deadline at 1000 ms has passed without effect, because
  // the second command replaced it.
  EXPECT_FALSE(central_.IsCoredumpGenerated());
  testing::AdvanceMs(400);
  testing::SettleTimers();
  ASSERT_TRUE(central_.IsCoredumpGenerated());
  ASSERT_EQ(Coredumps().size(), 1u);
  EXPECT_NE(Read(Coredumps()[0]).find("DUMP REASON: Force Collect Coredump (BtFw)"),
            std::string::npos);
}

// When the debug info arrives in time, the coredump carries the event's reason instead of the
// forced one, and the fragments go into an SoC dump beside it.
TEST_F(CoredumpTest, DebugInfoEventsComeFirst) {
  central_.HandleDebugInfoCommand();
  vek::android_log::ScopedCapture capture;
  // These eight bytes are one too few. The nine-byte packets below, with three bytes after the
  // fragment fields, are accepted.
  central_.HandleDebugInfoEvent(HalPacket{0x04, 0xFF, 0x05, 0x57, 0x01, 0x00, 0xAA, 0xBB});
  EXPECT_TRUE(capture.Contains("HandleDebugInfoEvent: Invalid length of debug info event!"));
  EXPECT_FALSE(central_.IsCoredumpGenerated());
  const HalPacket first{0x04, 0xFF, 0x06, 0x57, 0x01, 0x00, 0xAA, 0xBB, 0xCC};
  const HalPacket last{0x04, 0xFF, 0x06, 0x57, 0x02, 0x01, 0xDD, 0xEE, 0xFF};
  central_.HandleDebugInfoEvent(first);
  central_.HandleDebugInfoEvent(last);
  EXPECT_TRUE(capture.Contains("HandleDebugInfoEvent: Last soc dump fragment has been received."));
  testing::AdvanceMs(kForcedCoredumpDelayMs);
  testing::SettleTimers();
  // The timer still fires after the events, but the checks below find one file only, with the
  // reason from the event.
  EXPECT_TRUE(capture.Contains("operator(): Force a coredump to be generated"));

  ASSERT_EQ(Coredumps().size(), 1u);
  EXPECT_NE(Read(Coredumps()[0]).find("DUMP REASON: Debug Info Event (BtFw)"), std::string::npos);
  const std::vector<std::string> soc = Files(kSocDumpPrefix);
  ASSERT_EQ(soc.size(), 1u);
  // Both files carry the same time stamp, which is how an SoC dump can be matched to its coredump.
  EXPECT_EQ(soc[0], std::string(kSocDumpPrefix) + central_.GetCoredumpTimestampString() + ".bin");
  // Fragments are stored whole, HCI header included, in order of arrival: two packets of 9 bytes
  // make a file of 18.
  std::string expected(first.begin(), first.end());
  expected.append(last.begin(), last.end());
  EXPECT_EQ(Read(soc[0]), expected);
}

// The new coredump makes four names that fit the pattern, so the oldest, 00-00-01, goes and three
// stay. The 2020-1-01 file is older still but doesn't fit, so it is neither counted nor deleted.
// SoC dumps are counted apart, and the single one stays.
TEST_F(CoredumpTest, KeepsTheThreeNewestOfEachKind) {
  Touch("coredump_bt_2020-01-01_00-00-01.bin", 400);
  Touch("coredump_bt_2020-01-01_00-00-02.bin", 300);
  Touch("coredump_bt_2020-01-01_00-00-03.bin", 200);
  Touch("coredump_bt_socdump_2020-01-01_00-00-01.bin", 400);
  Touch("coredump_bt_2020-1-01_00-00-00.bin", 900);  // one-digit month: not ours
  central_.GenerateCoredump(CoredumpErrorCode::kControllerHwError);
  const std::string stamp = central_.GetCoredumpTimestampString();
  // Four names, because Coredumps() looks only at the prefix and so also lists the file with the
  // one-digit month. In sorted order it comes after 2020-01, as '1' is greater than '0'.
  EXPECT_EQ(Coredumps(),
            (std::vector<std::string>{
                "coredump_bt_2020-01-01_00-00-02.bin", "coredump_bt_2020-01-01_00-00-03.bin",
                "coredump_bt_2020-1-01_00-00-00.bin", "coredump_bt_" + stamp + ".bin"}));
  EXPECT_EQ(Files(kSocDumpPrefix).size(), 1u);

  // Only the coredump files go into the HAL dump.
  char pattern[] = "/tmp/bt_hal_flush_XXXXXX";
  // mkstemp creates the file and opens it. The descriptor is closed before the text is read back
  // by name.
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  FlushCoredumpToFd(fd);
  close(fd);
  std::ifstream file(pattern);
  std::ostringstream text;
  text << file.rdbuf();
  unlink(pattern);
  const std::string dump = text.str();
  EXPECT_NE(dump.find("LogFile: coredump_bt_" + stamp + ".bin"), std::string::npos);
  EXPECT_NE(dump.find("LogFile: coredump_bt_2020-01-01_00-00-02.bin"), std::string::npos);
  EXPECT_EQ(dump.find("socdump"), std::string::npos);
  // The flush picks files by the full name pattern, so the file that escaped the clean-up isn't
  // printed either.
  EXPECT_EQ(dump.find("2020-1-01"), std::string::npos);
  EXPECT_NE(dump.find("DUMP REASON: Controller Hw Error (BtFw)"), std::string::npos);
}

// An empty name writes nothing at all. With a name, the data file and a coredump are made together
// and share one time stamp.
TEST_F(CoredumpTest, VendorDumpAndReset) {
  vek::android_log::ScopedCapture capture;
  central_.GenerateVendorDumpFile("", {1, 2});
  EXPECT_TRUE(capture.Contains("File name is empty!"));
  EXPECT_FALSE(central_.IsCoredumpGenerated());

  // This is the path before it is resolved. Read looks under the test root, so finding the file
  // there shows that GenerateVendorDumpFile resolves the path itself.
  const std::string prefix = std::string(kCoredumpDirectory) + "vendor_dump_";
  central_.GenerateVendorDumpFile(prefix, {1, 2, 3}, 0x42);
  ASSERT_TRUE(central_.IsCoredumpGenerated());
  // The code 0x42 doesn't appear between the reason and the time.
  EXPECT_NE(Read(Coredumps()[0]).find("DUMP REASON: Vendor Error - occurred at"),
            std::string::npos);
  EXPECT_EQ(Read("vendor_dump_" + central_.GetCoredumpTimestampString() + ".bin"),
            std::string("\x01\x02\x03"));

  // Bluetooth switched after a coredump: the process ends at once.
  central_.ResetCoredumpGenerator();
  // The clock hasn't moved since the coredump, so this kill comes from the reset and not from the
  // delayed restart.
  EXPECT_EQ(kills_.Count(), 1u);
  EXPECT_TRUE(central_.GetCoredumpTimestampString().empty());
}

// Silent recovery means no coredump, but the clean-up hook runs once and the process is killed at
// once, with no delay to wait for.
TEST_F(CoredumpTest, ErrorReportOnAnUnsupportedBoardRecoversSilently) {
  // The loader is shared by the whole process, so the test loads an empty configuration again
  // before it ends.
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"unsupported_hw_stages": ["proto", "default"]})"));
  int cleanups = 0;
  hci::HciRouter::RegisterThreadHandlerHooks(
      {nullptr, [] { return true; }, [&cleanups] { ++cleanups; }, [] { return true; }});
  vek::android_log::ScopedCapture capture;
  central_.ReportBqrError(BqrErrorCode::kHostOpenUserial, "Host Open Port Error");
  // The third hook refers to the local `cleanups`, so the hooks must be gone before this function
  // returns.
  hci::HciRouter::RegisterThreadHandlerHooks({});
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString("{}"));
  EXPECT_TRUE(
      capture.Contains("ReportBqrError: Root inflamed event with error_code: (0x90), "
                       "error_info: Host Open Port Error."));
  EXPECT_TRUE(capture.Contains("ReportBqrError: Silent recover!"));
  EXPECT_FALSE(central_.IsCoredumpGenerated());
  EXPECT_EQ(cleanups, 1);
  ASSERT_EQ(kills_.Count(), 1u);
  // The error 0x90 is reported with no time advanced, so the kill is sent from within
  // ReportBqrError.
  EXPECT_EQ(kills_.Last(), std::make_pair(getpid(), SIGKILL));
}

using CoredumpDeathTest = CoredumpTest;

// The hooks are registered inside the death statement, so they exist only in the child process and
// the parent has nothing to undo. The code 145 in the message is 0x91 in decimal.
TEST_F(CoredumpDeathTest, ErrorReportWithThreadDaemonRunningEndsFatally) {
  SetBluetoothEnabled(false);
  EXPECT_DEATH(
      {
        hci::HciRouter::RegisterThreadHandlerHooks(
            {nullptr, [] { return true; }, nullptr, [] { return true; }});
        central_.ReportBqrError(BqrErrorCode::kHostPowerUpController,
                                "Unable to open rfkill state");
      },
      "Bluetooth HAL crash with error code 0, vendor error code 145, extra info: Unable to open "
      "rfkill state");
}

// 0x97 is 151, the value of kHostCoexDeviceOpenError in the death test below. Having an enumerator
// doesn't give a code a text of its own here.
TEST(CoredumpTextTest, ReasonsAndErrorTexts) {
  EXPECT_EQ(
      DebugCentral::CoredumpErrorCodeToString(CoredumpErrorCode::kControllerRootInflamed, 0x97),
      "Controller Root Inflamed (vendor_error: 0x97) - Undefined error code");
  // A value outside the enumeration falls back to its decimal number.
  EXPECT_EQ(DebugCentral::CoredumpErrorCodeToString(static_cast<CoredumpErrorCode>(9)),
            "Unknown Error Code <9>");
  EXPECT_EQ(bqr::BqrErrorToStringView(0x84), "Host HCI H4 TX Error (VeDer)");
  EXPECT_EQ(bqr::BqrErrorToStringView(0xB1), "Undefined error code");
  // Empty extra information leaves out the whole ", extra info:" part. 144 is 0x90 in decimal.
  EXPECT_EQ(bqr::FatalMessage(BqrErrorCode::kHostOpenUserial, ""),
            "Bluetooth HAL crash with error code 0, vendor error code 144");
  // The pattern wants two digits in each time field and the .bin ending, so a single digit for the
  // seconds is refused.
  EXPECT_FALSE(IsBinFilePatternMatch("coredump_bt_2020-01-01_00-00-0.bin", kCoredumpPrefix));
  EXPECT_FALSE(IsBinFilePatternMatch("coredump_bt_2020-01-01_00-00-00.txt", kCoredumpPrefix));
  EXPECT_TRUE(IsBinFilePatternMatch("coredump_bt_socdump_2020-01-01_00-00-00.bin", kSocDumpPrefix));
}

// EXPECT_DEATH looks for its pattern anywhere in what the child writes to standard error, so a
// part of the message is enough, as in the last case. The undefined code 0xB1 still ends the
// process and is printed as 177.
TEST(CoredumpFatalDeathTest, LogFatalEndsTheProcessWithTheErrorCode) {
  EXPECT_DEATH(LogFatal(BqrErrorCode::kFirmwareHciCommandTimeout, "stuck"),
               "Bluetooth HAL crash with error code 0, vendor error code 23, extra info: stuck");
  EXPECT_DEATH(LogFatal(static_cast<BqrErrorCode>(0xB1), ""),
               "Bluetooth HAL crash with error code 0, vendor error code 177");
  EXPECT_DEATH(LogFatal(BqrErrorCode::kHostCoexDeviceOpenError, "coex"),
               "vendor error code 151, extra info: coex");
}

}  // namespace
}  // namespace bluetooth_hal::debug
