// The shim's direct-UART back end on a pseudo-terminal under a test's own
// path root: the opening sequence on the kernel's nodes, H4 both ways
// through the flow control and the fd watcher, and a packet type the
// controller may not send.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/testing/crash_testing.h"
#include "bluetooth_hal/legacy/uart/bt_hw_control.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth {
namespace {

using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using Octets = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr char kPathOverride[] = "persist.vendor.bluetooth.uart_path_override";

void Node(const std::string& path, const std::string& text = "") {
  ASSERT_TRUE(vek::pathroot::MakeParentDirs(path));
  std::ofstream(vek::pathroot::Resolve(path), std::ios::trunc) << text;
}

std::string Read(const std::string& path) {
  std::ifstream in(vek::pathroot::Resolve(path));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class UartBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    android::base::SetPropertyForTesting(kPathOverride, "apm");
    char name[128] = {};
    ASSERT_EQ(openpty(&controller_, &device_, name, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(controller_, &raw);
    cfmakeraw(&raw);
    tcsetattr(controller_, TCSANOW, &raw);
    ASSERT_TRUE(vek::pathroot::MakeParentDirs("/dev/ttySAC16"));
    // A death test's child shares the root and lays it out again.
    std::error_code error;
    fs::remove(vek::pathroot::Resolve("/dev/ttySAC16"), error);
    fs::create_symlink(name, vek::pathroot::Resolve("/dev/ttySAC16"));
    Node("/sys/class/rfkill/rfkill0/type", "bluetooth\n");
    Node("/sys/class/rfkill/rfkill0/state");
    Node(hwcontrol::BtHwControl::kBtMode);
  }
  void TearDown() override {
    hci::shim::Deinitialize();
    Watchdog::Get().Clear();
    android::base::SetPropertyForTesting(kPathOverride, "");
    close(controller_);
    close(device_);
    std::error_code error;
    fs::remove(vek::pathroot::Resolve("/dev/ttySAC16"), error);
  }

  // Opens the HAL's transport (the UART's opening pauses 50 ms on the
  // system's clock, moved here).
  hci::HciFlowControl* Open() {
    auto opened = std::async(std::launch::async, [this] {
      return hci::shim::InitializeHciHandle(
          [this](const Octets& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
          },
          nullptr, nullptr, nullptr);
    });
    while (opened.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      AdvanceMs(10);
    }
    return opened.get();
  }
  std::vector<Octets> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void ControllerWrites(const Octets& bytes) {
    ASSERT_EQ(write(controller_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  android::hardware::bluetooth::testing::SharedTestRoot root_{"bt_legacy_uart_backend"};
  int controller_ = -1;
  int device_ = -1;
  std::mutex mutex_;
  std::vector<Octets> events_;
};

TEST_F(UartBackendTest, OpensPowersAndCarriesH4BothWays) {
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  EXPECT_TRUE(hci::shim::IsSerialUartPort());
  EXPECT_TRUE(hci::shim::IsUserialReady());
  EXPECT_EQ(Read(hwcontrol::BtHwControl::kBtMode), "0") << "the direct-UART mode";
  EXPECT_EQ(Read("/sys/class/rfkill/rfkill0/state"), "1") << "off, then on";

  const Octets reset = {0x03, 0x0C, 0x00};
  // The H4 write counts the type byte.
  ASSERT_EQ(flow->Send(hci::HciFlowControl::kCommand, reset.data(), reset.size()), 4u);
  uint8_t wire[4] = {};
  size_t got = 0;
  while (got < sizeof(wire)) {
    const ssize_t n = read(controller_, wire + got, sizeof(wire) - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(Octets(wire, wire + 4), (Octets{0x01, 0x03, 0x0C, 0x00}));
  // The answer and an unrelated event in one write.
  ControllerWrites({0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00, 0x04, 0x13, 0x00});
  ASSERT_TRUE(Eventually([&] { return Events().size() == 2; }));
  EXPECT_EQ(Events()[0], (Octets{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(Events()[1], (Octets{0x13, 0x00}));
  EXPECT_EQ(flow->queued_commands(), 0u);

  hci::shim::Deinitialize();
  EXPECT_EQ(Read("/sys/class/rfkill/rfkill0/state"), "0");
  EXPECT_EQ(hwcontrol::BtHwControl::Get().uart_fd, -1);
}

// The exception is raised on the fd watcher's thread and tears that
// watcher down: it runs on a thread of its own, so the tear-down does not
// wait for itself. The error report (code 131) then ends the process.
TEST_F(UartBackendTest, ACommandTypeFromTheControllerIsATransportException) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (Open() != nullptr) {
          ControllerWrites({0x01, 0x03, 0x0C, 0x00});
          for (int i = 0; i < 500; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            AdvanceMs(10);
          }
        }
        std::fprintf(stderr, "still running\n");
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL),
      "Unimplemented Packet Type: 1 detected!.*root inflamed event with reason: Host Received "
      "Unimplemented Packet Type, code: 0x83 \\(131\\)");
}

}  // namespace
}  // namespace android::hardware::bluetooth
