// The controller's events as the debug central watches them through the
// shim on a scripted link: counters, what the stack does not see, crash
// dumps, the controller's firmware dump and its CHRE dump.
#include "bluetooth_hal/legacy/hci/controller_event_monitor.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/legacy/testing/crash_testing.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::hci {
namespace {

namespace fs = std::filesystem;
using testing::Octets;
using V1_1::btlinux::debug::DebugCentral;

// Gives bare file names, in no fixed order. The path goes through pathroot, as the paths of the
// other helpers do, and the error_code overload turns a missing directory into an empty list
// instead of an exception, so tests can ask for dumps that were never written.
std::vector<std::string> FilesIn(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(vek::pathroot::Resolve(directory), error)) {
    const std::string name = entry.path().filename().string();
    // A match at position 0 only, so the prefix has to start the name.
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// Opened in binary because the dumps hold raw event bytes. A file that does not exist reads as an
// empty string, so a comparison with expected bytes fails instead of throwing.
std::string ReadFile(const std::string& directory, const std::string& name) {
  std::ifstream in(fs::path(vek::pathroot::Resolve(directory)) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects what DebugCentral writes to a descriptor, using a file in memory.
std::string DumpText() {
  const int fd = memfd_create("dump", 0);
  DebugCentral::Get().Dump(fd);
  // Dump leaves the offset behind its last byte; without the rewind the loop would read nothing.
  lseek(fd, 0, SEEK_SET);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) {
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// Lets events be compared with, and joined like, the text ReadFile returns.
std::string Bytes(const Octets& octets) { return std::string(octets.begin(), octets.end()); }

class ControllerEventMonitorTest : public ::testing::Test {
 protected:
  // The order matters: old dumps go first so that file counts start at zero, the link is in place
  // before the shim opens on it, and the monitor starts last because it needs the flow control the
  // shim returns.
  void SetUp() override {
    fs::remove_all(vek::pathroot::Resolve("/data/vendor/ssrdump"));
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(std::string(DebugCentral::kCoredumpDirectory) + "x"));
    testing::UseLink(link_);
    flow_ = shim::InitializeHciHandle(
        [this](const Octets& event) {
          std::lock_guard lock(mutex_);
          stack_.push_back(event);
        },
        nullptr, nullptr, nullptr);
    ASSERT_NE(flow_, nullptr);
    DebugCentral::Get().StopMonitor();  // no incident of an earlier test
    ControllerEventMonitor::Get().Start(flow_);
    // The usual state for these tests; the one about a missing client switches it off itself.
    DebugCentral::Get().HasClientConnectWith(true);
  }
  // DebugCentral and the monitor outlive the fixture, so the client flag and any open incident are
  // reset here, or they would carry over into the next test.
  void TearDown() override {
    ControllerEventMonitor::Get().Stop();
    DebugCentral::Get().StopMonitor();
    DebugCentral::Get().HasClientConnectWith(false);
    shim::Deinitialize();
    shim::SetBackendFactory(nullptr);
  }
  // True when the stack received the event.
  bool Deliver(const Octets& event) {
    // The count is compared right after the delivery, so this relies on the link running the
    // stack's callback before Deliver returns. An event handed over twice also gives false.
    const size_t before = Stack().size();
    // Packet type 4 is an HCI event.
    link_.Deliver(4, event);
    return Stack().size() == before + 1;
  }
  std::vector<Octets> Stack() {
    std::lock_guard lock(mutex_);
    return stack_;
  }

  // Declared first, so it is set up before the other members and destroyed after them.
  android::hardware::bluetooth::testing::SharedTestRoot root_{"bt_legacy_monitor"};
  vek::android_log::ScopedCapture log_;
  testing::ScriptedLink link_;
  HciFlowControl* flow_ = nullptr;
  // Guards stack_, which the shim's event callback fills.
  std::mutex mutex_;
  std::vector<Octets> stack_;
};

// Vendor events are 0xFF, a length, a sub-event and its data; for sub-event 0x58 the next byte is
// the report id. Each case says whether the event gets past the watchers to the stack.
TEST_F(ControllerEventMonitorTest, VendorEventsAreCountedAndSomeWithheld) {
  EXPECT_EQ(ControllerEventMonitor::Get().watcher_count(), 4u);
  struct Case {
    Octets event;
    bool reaches_stack;
  };
  const Case cases[] = {
      {{0xFF, 0x02, 0x1B, 0x00}, false},             // Debug 2
      {{0xFF, 0x02, 0x6A, 0x00}, false},             // Debug 1
      {{0xFF, 0x02, 0x6A, 0x01}, false},             // Debug 1
      {{0xFF, 0x03, 0x58, 0x06, 0x00}, false},       // energy monitoring
      {{0xFF, 0x03, 0x58, 0x09, 0x00}, true},        // an unhandled report
      {{0xFF, 0x02, 0x22, 0x00}, true},              // another sub-event
      {{0xFF, 0x01, 0x58}, true},                    // a report without its id
      {{0xFF, 0x00}, true},                          // no sub-event at all
      {{0x0E, 0x04, 0x01, 0x42, 0x20, 0x00}, true},  // scan enable answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.event));
    EXPECT_EQ(Deliver(c.event), c.reaches_stack);
  }
  // This message belongs to the event with no sub-event, {0xFF, 0x00}; the next one to {0xFF,
  // 0x01, 0x58}, which has a sub-event but no report id.
  EXPECT_TRUE(log_.Contains("handle_vendor_specific_event: Invalid length of VS event!"));
  EXPECT_TRUE(log_.Contains("handle_bqr_event: Invalid length of BQR event!"));
  // The opcode is sent low byte first, so 0x42, 0x20 reads as 2042.
  EXPECT_TRUE(log_.Contains("Command Complete Event of LE_SET_EXTENDED_SCAN_ENABLE, opcode:2042"));
  const std::string dump = DumpText();
  EXPECT_NE(dump.find("Debug 2: 1\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Debug 1: 2\n"), std::string::npos) << dump;
  // All three 0x58 events count, the one without a report id included.
  EXPECT_NE(dump.find("Bqr: 3\n"), std::string::npos) << dump;
  // Counting alone must not start a crash dump.
  EXPECT_TRUE(FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_").empty());

  // Stopped: the watchers are gone, every event reaches the stack.
  ControllerEventMonitor::Get().Stop();
  EXPECT_EQ(ControllerEventMonitor::Get().watcher_count(), 0u);
  // The same event was withheld as the first case above, so the difference comes from Stop alone.
  EXPECT_TRUE(Deliver({0xFF, 0x02, 0x1B, 0x00}));
  DebugCentral::Get().StartMonitor(nullptr);
  EXPECT_TRUE(log_.Contains("StartMonitor: Invalid handle!"));
}

TEST_F(ControllerEventMonitorTest, RootInflammationWithAClientStartsACrashDumpTheStackSees) {
  // Report id 0x05 is followed by the error code, 0x00, and the vendor error code, 0x10, which the
  // log prints as 16 (0x10).
  EXPECT_TRUE(Deliver({0xFF, 0x04, 0x58, 0x05, 0x00, 0x10}));
  EXPECT_TRUE(
      log_.Contains("handle_bqr_event: Received Root Inflammation event! error_code: 0 "
                    "(0x0) vendor_error_code: 16 (0x10)"));
  EXPECT_NE(DumpText().find("Received Root Inflammation event! error_code: 0 (0x0) "
                            "vendor_error_code: 16 (0x10)"),
            std::string::npos);
  // The digit after the prefix keeps coredump_bt_socdump_ and coredump_bt_chredump_ files out of
  // the count.
  const std::vector<std::string> dumps = FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_2");
  ASSERT_EQ(dumps.size(), 1u);
  const std::vector<std::string> infos =
      FilesIn(DebugCentral::kCrashInfoDirectory, "crashinfo_bt_");
  ASSERT_EQ(infos.size(), 1u);
  // Searching at position 0 only makes the reason the very first line of the file.
  EXPECT_EQ(ReadFile(DebugCentral::kCrashInfoDirectory, infos[0])
                .rfind("crash_reason: ControllerRootInflammed- (error_code: 0x00, vendor_error: "
                       "0x10)\n",
                       0),
            0u);

  // A firmware dump after it goes to the dump of the same incident.
  const Octets fragment = {0xFF, 0x05, 0x58, 0x13, 0xAA, 0xBB, 0xCC};
  // The fragment is withheld from the stack, and the file below holds the whole event with its
  // header, not just the payload AA BB CC.
  EXPECT_FALSE(Deliver(fragment));
  // The incident's timestamp is part of the dump's name, which is how the test ties the fragment
  // to the root inflammation above.
  const std::string timestamp = DebugCentral::Get().CrashTimestamp();
  EXPECT_EQ(ReadFile(DebugCentral::kCoredumpDirectory, "coredump_bt_socdump_" + timestamp + ".bin"),
            Bytes(fragment));
  EXPECT_FALSE(log_.Contains("did not receive Root Inflammation event before FW Dump!"));
}

TEST_F(ControllerEventMonitorTest, RootInflammationWithoutAClientIsWithheldAndNothingElse) {
  DebugCentral::Get().HasClientConnectWith(false);
  EXPECT_FALSE(Deliver({0xFF, 0x04, 0x58, 0x05, 0x00, 0x10}));
  // An empty timestamp means that no incident was opened.
  EXPECT_TRUE(DebugCentral::Get().CrashTimestamp().empty());
  // With a client, 0x20 and 0x7F are withheld too.
  DebugCentral::Get().HasClientConnectWith(true);
  EXPECT_FALSE(Deliver({0xFF, 0x04, 0x58, 0x05, 0x00, 0x20}));
  EXPECT_FALSE(Deliver({0xFF, 0x04, 0x58, 0x05, 0x00, 0x7F}));
  // A report too short for its codes reaches the stack unread.
  EXPECT_TRUE(Deliver({0xFF, 0x03, 0x58, 0x05, 0x00}));
  EXPECT_TRUE(FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_").empty());
}

// Here the first fragment has to open the incident itself, with its own crash reason, and the
// second has to join it, so only one crash info file appears.
TEST_F(ControllerEventMonitorTest, FirmwareDumpWithoutRootInflammationStartsItsOwnIncident) {
  const Octets first = {0xFF, 0x06, 0x58, 0x13, 0x01, 0x02, 0x03, 0x04};
  const Octets second = {0xFF, 0x04, 0x58, 0x13, 0x05, 0x06};
  EXPECT_FALSE(Deliver(first));
  EXPECT_FALSE(Deliver(second));
  EXPECT_TRUE(log_.Contains(
      "handle_bqr_fw_debug_data_dump: did not receive Root Inflammation event before FW Dump!"));
  const std::string timestamp = DebugCentral::Get().CrashTimestamp();
  // Fatal, since the dump's file name below is built from it.
  ASSERT_FALSE(timestamp.empty());
  const std::vector<std::string> infos =
      FilesIn(DebugCentral::kCrashInfoDirectory, "crashinfo_bt_");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_NE(ReadFile(DebugCentral::kCrashInfoDirectory, infos[0])
                .find("crash_reason: ControllerDebugInfoDataDumpWithoutRootInflammed\n"),
            std::string::npos);
  // Fragments are appended in order of arrival: 8 bytes, then 6.
  EXPECT_EQ(ReadFile(DebugCentral::kCoredumpDirectory, "coredump_bt_socdump_" + timestamp + ".bin"),
            Bytes(first) + Bytes(second));

  // The older debug-info fragments (sub-event 0x57) join the same dump;
  // one of 8 bytes or fewer does not.
  const Octets info = {0xFF, 0x07, 0x57, 0x00, 0x00, 0x01, 0x10, 0x20, 0x30};
  // Nine bytes, so it is saved and the file grows from 14 to 23 bytes. The next event has 8: it is
  // withheld from the stack as well, but only logged.
  EXPECT_FALSE(Deliver(info));
  EXPECT_FALSE(Deliver({0xFF, 0x06, 0x57, 0x00, 0x00, 0x01, 0x10, 0x20}));
  EXPECT_TRUE(log_.Contains("handle_debug_info_event: Last soc dump fragment has been received"));
  EXPECT_TRUE(log_.Contains("handle_debug_info_event: Invalid length of debug info event!"));
  EXPECT_EQ(ReadFile(DebugCentral::kCoredumpDirectory, "coredump_bt_socdump_" + timestamp + ".bin"),
            Bytes(first) + Bytes(second) + Bytes(info));
}

TEST_F(ControllerEventMonitorTest, ChrePacketsBecomeOneFileWhenTheLastArrives) {
  // In the last packet the byte after report id 0x14 is 0x5A. The middle packet has that byte too
  // but ends there, so it must not close the dump.
  const Octets packets[] = {
      {0xFF, 0x05, 0x58, 0x14, 0x01, 0x00, 0x11},
      {0xFF, 0x03, 0x58, 0x14, 0x5A},  // too short to carry the mark
      {0xFF, 0x05, 0x58, 0x14, 0x5A, 0x00, 0x33},
  };
  EXPECT_FALSE(Deliver(packets[0]));
  EXPECT_FALSE(Deliver(packets[1]));
  // Packets are held back until the last one; nothing is on disk yet.
  EXPECT_TRUE(FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_chredump_").empty());
  EXPECT_FALSE(Deliver(packets[2]));
  EXPECT_TRUE(
      log_.Contains("handle_bqr_chre_debug_data_dump: Last Chre dump packet has been received"));
  const std::vector<std::string> files =
      FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_chredump_");
  ASSERT_EQ(files.size(), 1u);
  // The short packet is part of the dump all the same: 7 + 5 + 7 bytes.
  EXPECT_EQ(ReadFile(DebugCentral::kCoredumpDirectory, files[0]),
            Bytes(packets[0]) + Bytes(packets[1]) + Bytes(packets[2]));
  // Unlike a firmware dump, this one opens no crash incident.
  EXPECT_TRUE(DebugCentral::Get().CrashTimestamp().empty());

  // Packets of a dump the close cut short do not join the next one.
  EXPECT_FALSE(Deliver(packets[0]));
  // Drops the packet just held. The watchers stay registered, so the next packet is still withheld
  // and collected.
  DebugCentral::Get().StopMonitor();
  // Removed so that the listing below can only find the second dump.
  fs::remove(fs::path(vek::pathroot::Resolve(DebugCentral::kCoredumpDirectory)) / files[0]);
  EXPECT_FALSE(Deliver(packets[2]));
  const std::vector<std::string> next =
      FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_chredump_");
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(ReadFile(DebugCentral::kCoredumpDirectory, next[0]), Bytes(packets[2]));
}

TEST_F(ControllerEventMonitorTest, HardwareErrorReachesTheStackAndStartsACrashDump) {
  // The third byte is the error code, logged in hexadecimal as 42.
  EXPECT_TRUE(Deliver({0x10, 0x01, 0x42}));
  EXPECT_TRUE(log_.Contains("Received Hardware error event!"));
  EXPECT_TRUE(log_.Contains("Error code=42"));
  // The record starts with operator() because the function name inside a lambda is that.
  EXPECT_NE(DumpText().find("operator(): Received Hardware error event!"), std::string::npos);
  const std::vector<std::string> infos =
      FilesIn(DebugCentral::kCrashInfoDirectory, "crashinfo_bt_");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(ReadFile(DebugCentral::kCrashInfoDirectory, infos[0])
                .rfind("crash_reason: ControllerHwError\n", 0),
            0u);
}

TEST_F(ControllerEventMonitorTest, ClosingTheShimRemovesTheWatchersFirst) {
  shim::Deinitialize();  // the watchers leave before their flow control
  EXPECT_EQ(ControllerEventMonitor::Get().watcher_count(), 0u);
}

// The crash handler's codes end the process: in a forked child.
TEST_F(ControllerEventMonitorTest, RootInflammationOfACrashCodeGoesToTheCrashHandler) {
  // The child shares the test root's files with this process, so the parent can look for dumps
  // after the child has died.
  const auto end = android::hardware::bluetooth::testing::RunInChild([this] {
    link_.Deliver(4, {0xFF, 0x04, 0x58, 0x05, 0x00, 0xB0});
    // Keeps the child alive long enough; if it returned at once, it could exit normally before the
    // signal.
    sleep(10);  // the crash handler's thread ends the process first
  });
  ASSERT_TRUE(WIFSIGNALED(end.status)) << end.error_output;
  // The crash handler's own last words for 0xB0, and no crash dump.
  EXPECT_NE(end.error_output.find("F/veder.crash_handler: DataLink disconnected"),
            std::string::npos)
      << end.error_output;
  EXPECT_TRUE(FilesIn(DebugCentral::kCoredumpDirectory, "coredump_bt_").empty());
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci
