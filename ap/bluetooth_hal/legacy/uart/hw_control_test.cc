// The hardware control against kernel nodes laid out as files (and a
// pseudo-terminal for the UART) under a test's own path root.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/uart/bt_hw_control.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::hwcontrol {
namespace {

namespace fs = std::filesystem;

void Node(const std::string& path, const std::string& text = "") {
  ASSERT_TRUE(vek::pathroot::MakeParentDirs(path));
  // Creates the file or empties an existing one. Even an empty node matters, since the tests tell
  // a missing node from a present one.
  std::ofstream(vek::pathroot::Resolve(path), std::ios::trunc) << text;
}

// A missing file reads as an empty string, so callers that care about the difference ask `Exists`.
std::string Read(const std::string& path) {
  std::ifstream in(vek::pathroot::Resolve(path));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) { return fs::exists(vek::pathroot::Resolve(path)); }

std::string Rfkill(int index, const char* file) {
  return "/sys/class/rfkill/rfkill" + std::to_string(index) + "/" + file;
}

// The coexistence messages sent, in order ("47" for 5, power on before).
std::vector<std::string> CoexMessages(const vek::android_log::ScopedCapture& capture) {
  std::vector<std::string> messages;
  for (const std::string& text : capture.Texts("coex_device")) {
    // The prefix has 14 characters, so "BtSend msg: 0x47" yields "47".
    if (text.starts_with("BtSend msg: 0x")) messages.push_back(text.substr(14));
  }
  return messages;
}

// Runs `call`, which pauses on the system's clock, while virtual time moves.
bool WithTimeMoving(const std::function<bool()>& call) {
  // The launch policy matters: a deferred call would not start until `get`, and the wait below
  // would never report it ready.
  auto done = std::async(std::launch::async, call);
  EXPECT_TRUE(bluetooth_hal::testing::Eventually([&] {
    // The call sleeps on virtual time, which stands still unless moved. Each round moves it by 10
    // ms and gives the other thread up to 1 ms of real time.
    bluetooth_hal::testing::AdvanceMs(10);
    return done.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
  }));
  return done.get();
}

class HwControlTest : public ::testing::Test {
 protected:
  // `BtHwControl::Get()` is shared by the tests, so open descriptors and the clock vote would
  // carry over into the next one. This runs before the members are destroyed, while the nodes
  // still exist.
  void TearDown() override {
    BtHwControl::Get().LpmTeardown();
    BtHwControl::Get().UserialClose();
    BtHwControl::ResetClockVote();
  }
  vek::pathroot::TempRoot root_{"bt_legacy_hwcontrol"};
  vek::android_log::ScopedCapture capture_;
};

TEST_F(HwControlTest, RfkillSwitchFoundByTypeBeforeTheFirstMissingIndex) {
  struct Case {
    const char* name;
    std::vector<std::string> types;  // rfkill0, rfkill1, ...
    int expected;                    // index written, -1 none
  };
  const Case cases[] = {
      {"no switches", {}, -1},
      {"newline ends the type", {"wlan\n", "bluetooth\n"}, 1},
      {"bluetooth2 is another type", {"bluetooth2\n"}, -1},
      {"an empty type file is skipped", {"", "bluetooth"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A root for each case, so that switches laid out for an earlier case are not found.
    vek::pathroot::TempRoot root("bt_legacy_rfkill");
    for (size_t i = 0; i < c.types.size(); ++i) {
      Node(Rfkill(static_cast<int>(i), "type"), c.types[i]);
      // Neither "0" nor "1", so a write to the wrong switch shows.
      Node(Rfkill(static_cast<int>(i), "state"), "x");
    }
    // A switch past the first missing index is never looked at.
    Node(Rfkill(static_cast<int>(c.types.size()) + 1, "type"), "bluetooth");
    // With two types the switches are 0, 1 and 3. Index 2 is missing, and 3 must keep its "x"
    // although its type matches.
    Node(Rfkill(static_cast<int>(c.types.size()) + 1, "state"), "x");
    // Succeeds even when no switch is found, as in the cases that expect -1.
    EXPECT_TRUE(BtHwControl::Get().PowerControl(true));
    for (size_t i = 0; i <= c.types.size() + 1; ++i) {
      // Skips the gap, which has no state file to compare.
      if (!Exists(Rfkill(static_cast<int>(i), "state"))) continue;
      EXPECT_EQ(Read(Rfkill(static_cast<int>(i), "state")),
                static_cast<int>(i) == c.expected ? "1" : "x")
          << i;
    }
  }
}

TEST_F(HwControlTest, PowerSwitchTellsTheCoexistenceDeviceAroundTheWrite) {
  Node(Rfkill(0, "type"), "bluetooth\n");
  Node(Rfkill(0, "state"));
  EXPECT_TRUE(BtHwControl::Get().PowerControl(true));
  EXPECT_EQ(Read(Rfkill(0, "state")), "1");
  // The first message goes out before the write and the second after it; switching off uses 45 and
  // 46 in the same way.
  EXPECT_EQ(CoexMessages(capture_), (std::vector<std::string>{"47", "48"}));
  // Drops the messages of the power-on, so the next comparison sees those of the power-off alone.
  capture_.Clear();
  EXPECT_TRUE(BtHwControl::Get().PowerControl(false));
  EXPECT_EQ(Read(Rfkill(0, "state")), "0");
  EXPECT_EQ(CoexMessages(capture_), (std::vector<std::string>{"45", "46"}));
}

// A failed power write or UART open is a quality-report error, which ends
// the process (the test sees the child's log on standard error).
TEST(HwControlDeathTest, FailedPowerWriteStillEndsTheCoexistenceExchange) {
  // Runs the child by starting the test program anew, so it does not inherit a fork of a process
  // with other threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Opening /dev/full succeeds but writes to it fail for lack of space, which reaches the write
  // error and not the open error. The pattern also fixes the order: message 48 follows the failed
  // write and precedes the fatal report.
  EXPECT_EXIT(
      {
        vek::pathroot::TempRoot root("bt_legacy_hwcontrol_death");
        Node(Rfkill(0, "type"), "bluetooth");
        // A state "file" that opens for writing but takes no byte.
        fs::create_symlink("/dev/full", vek::pathroot::Resolve(Rfkill(0, "state")));
        BtHwControl::Get().PowerControl(true);
      },
      ::testing::KilledBySignal(SIGKILL),
      "BtSend msg: 0x47.*Failed to change rfkill state.*BtSend msg: 0x48.*Cannot write power "
      "control data");
}

TEST(HwControlDeathTest, MissingUartIsError144) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fresh root holds no UART node, so the open fails.
  EXPECT_EXIT(
      {
        vek::pathroot::TempRoot root("bt_legacy_hwcontrol_death");
        BtHwControl::Get().UserialOpen();
      },
      ::testing::KilledBySignal(SIGKILL), "Can't open Bluetooth UART port.*Host Open Port Error");
}

TEST_F(HwControlTest, ClockVotesWriteOnlyChanges) {
  const std::string node = BtHwControl::kClockNode;
  EXPECT_FALSE(BtHwControl::Get().UserialSetClockOn(true)) << "no node open yet";
  // The node has to exist before `UserialSetup` opens it.
  Node(node);
  ASSERT_TRUE(BtHwControl::Get().UserialSetup());
  struct Step {
    bool on;
    bool force;
    std::string written;  // the node's whole content after the step
  };
  // The order counts, since each vote is compared with the one before. Writes through the open
  // descriptor follow one another, so the content grows: the repeated vote for on adds nothing,
  // the change to off adds "81ky", and the forced vote adds it again.
  const Step steps[] = {
      {false, false, ""},  // the first vote for off equals the initial one
      {true, false, "67ty"},      {true, false, "67ty"},
      {false, false, "67ty81ky"}, {false, true, "67ty81ky81ky"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.written);
    // A vote that writes nothing still reports success.
    EXPECT_TRUE(BtHwControl::Get().UserialSetClockOnInternal(step.on, step.force));
    EXPECT_EQ(Read(node), step.written);
  }
}

TEST_F(HwControlTest, UartOpensRawWithFlowControlAndChangesRate) {
  int controller = -1;
  int device = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&controller, &device, name, nullptr, nullptr), 0);
  const std::string port = "/dev/ttySAC16";
  ASSERT_TRUE(vek::pathroot::MakeParentDirs(port));
  // The UART path leads to the pseudo-terminal, so the code under test opens a real terminal that
  // accepts line settings.
  fs::create_symlink(name, vek::pathroot::Resolve(port));
  // Settings belong to the terminal and not to a descriptor, so the test's own `device` shows what
  // was changed through `uart_fd`.
  auto speed = [&] {
    termios attributes{};
    tcgetattr(device, &attributes);
    return cfgetospeed(&attributes);
  };
  // Opening pauses on the system's clock and would not return if virtual time stood still.
  ASSERT_TRUE(WithTimeMoving([] { return BtHwControl::Get().UserialOpen(); }));
  EXPECT_GE(BtHwControl::Get().uart_fd, 0);
  EXPECT_EQ(speed(), B115200);
  BtHwControl::Get().BaudrateChange(UartBaudRate::k3000000);
  EXPECT_EQ(speed(), B3000000);
  // A number outside the supported rates, cast to the enum to reach the refusal.
  BtHwControl::Get().BaudrateChange(static_cast<UartBaudRate>(921600));
  EXPECT_EQ(speed(), B3000000) << "an unsupported rate changes nothing";
  EXPECT_TRUE(capture_.Contains("Baud rate (921600) unsupported"));
  termios attributes{};
  tcgetattr(device, &attributes);
  // Hardware flow control is on, and line mode is off so that bytes arrive without waiting for a
  // newline.
  EXPECT_NE(attributes.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(attributes.c_lflag & ICANON, 0u);
  // `TearDown` closes once more, so closing has to accept a descriptor of -1.
  BtHwControl::Get().UserialClose();
  EXPECT_EQ(BtHwControl::Get().uart_fd, -1);
  close(controller);
  close(device);
}

TEST_F(HwControlTest, SleepDriverNodes) {
  // Never set up: suspend and wake succeed without writing.
  EXPECT_TRUE(BtHwControl::Get().LpmSuspend());
  EXPECT_TRUE(BtHwControl::Get().LpmWakeUp());
  // Setup fails without the nodes, while the suspend and wake before it succeeded.
  EXPECT_FALSE(BtHwControl::Get().LpmSetup()) << "no nodes";
  Node(BtHwControl::kLpmWrite);
  Node(BtHwControl::kLpmDriver);
  ASSERT_TRUE(BtHwControl::Get().LpmSetup());
  EXPECT_EQ(Read(BtHwControl::kLpmDriver), "1");
  EXPECT_EQ(Read(BtHwControl::kLpmWrite), "1");
  EXPECT_TRUE(BtHwControl::Get().LpmSuspend());
  EXPECT_TRUE(WithTimeMoving([] { return BtHwControl::Get().LpmWakeUp(); }));
  // Setup wrote 1, suspend 0 and wake 1 through one open descriptor, so the digits line up.
  EXPECT_EQ(Read(BtHwControl::kLpmWrite), "101");
  BtHwControl::Get().LpmTeardown();
  EXPECT_EQ(Read(BtHwControl::kLpmDriver), "0") << "each open writes from the start";
  EXPECT_EQ(BtHwControl::Get().lpm_fd, -1);

  // A missing btmode node only warns.
  BtHwControl::Get().SetBluetoothMode(2);
  EXPECT_TRUE(capture_.Contains("Unable to open BtMode"));
  Node(BtHwControl::kBtMode);
  BtHwControl::Get().SetBluetoothMode(0);
  BtHwControl::Get().SetBluetoothMode(3);
  // The mode file is opened anew for each call, so 3 replaces the 0 instead of following it.
  EXPECT_EQ(Read(BtHwControl::kBtMode), "3");

  EXPECT_FALSE(BtHwControl::Get().UpdateHostWakeThreadId());
  Node(BtHwControl::kBtPid);
  EXPECT_TRUE(BtHwControl::Get().UpdateHostWakeThreadId());
  const std::string pid = Read(BtHwControl::kBtPid);
  // The id is written at a fixed width of 11 characters, however many digits it has; `stoi` picks
  // out the number.
  ASSERT_EQ(pid.size(), 11u);
  // The call ran on the test's own thread, so that is the id expected.
  EXPECT_EQ(std::stoi(pid), static_cast<int>(gettid()));
}

TEST_F(HwControlTest, DebugFsDump) {
  Node("/sys/kernel/debug/uart", "line\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A negative output descriptor is refused, whereas an unreadable source below still counts as
  // success and is reported in the text.
  EXPECT_FALSE(BtHwControl::Get().GetFsDebugDump(-1, "/sys/kernel/debug/uart"));
  EXPECT_TRUE(BtHwControl::Get().GetFsDebugDump(fds[1], "/sys/kernel/debug/uart"));
  EXPECT_TRUE(BtHwControl::Get().GetFsDebugDump(fds[1], "/nothing"));
  // Closed before reading: with a write end still open, the loop below would wait forever instead
  // of reaching end of file.
  close(fds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  close(fds[0]);
  const std::string rule(45, '=');
  // Two newlines follow each body. The first body brings a newline of its own, which makes three
  // after "line".
  EXPECT_EQ(text, rule + "\nDebugfs:/sys/kernel/debug/uart\n" + rule + "\nline\n\n\n" + rule +
                      "\nDebugfs:/nothing\n" + rule + "\nFail to read debugfs: /nothing\n\n");
}

}  // namespace
}  // namespace android::hardware::bluetooth::hwcontrol
