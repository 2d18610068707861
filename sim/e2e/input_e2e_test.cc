// The side button and the touch panel offloaded to the MCU end to end: the
// host image and the link driver run as processes, the test is the
// application processor on the link driver's channel nodes. It hands the
// touch bus to the MCU on the arbitration channel, enables the side button's
// and the touch panel's offload, then turns the simulated button and touches
// the simulated panel (VEK_SIM_INPUT_SCRIPT): the MCU reports the motion on
// the side button's channel and the touch on the touch channel.
//
// The processes run on the wall clock, so the waits only bound how long a
// broken system may take to fail.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kInputScript[] = "/input_stimulus.txt";

class InputE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    for (int fd : {arbitration_, rsb_, touch_}) {
      if (fd >= 0) ::close(fd);
    }
    ::unsetenv("VEK_SIM_INPUT_SCRIPT");
    SimulatedWatchTest::TearDown();
  }

  static void Send(int fd, std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> message(bytes);
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
  }

  // The first message on `fd` that begins with `version`, `command` (bounded
  // wait); others are passed over.
  static std::optional<std::vector<uint8_t>> Receive(int fd, uint8_t version, uint8_t command) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd poll_fd{fd, POLLIN, 0};
      if (::poll(&poll_fd, 1, 200) <= 0) continue;
      std::vector<uint8_t> message(512);
      const ssize_t n = ::recv(fd, message.data(), message.size(), 0);
      if (n <= 0) return std::nullopt;
      message.resize(static_cast<size_t>(n));
      if (message.size() >= 2 && message[0] == version && message[1] == command) return message;
    }
    return std::nullopt;
  }

  int arbitration_ = -1;
  int rsb_ = -1;
  int touch_ = -1;
};

TEST_F(InputE2eTest, SideButtonAndTouchReportToTheApOnceTheBusIsHandedOver) {
  ::setenv("VEK_SIM_INPUT_SCRIPT", kInputScript, 1);
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak_rsb_touch_arbitration"));
  ASSERT_TRUE(WaitForOutput("RsbTouchArbitrationService starting")) << Tail(Output());
  arbitration_ = OpenNode("/dev/pellak_rsb_touch_arbitration");
  rsb_ = OpenNode("/dev/pellak_rsb");
  touch_ = OpenNode("/dev/pellak_touch");
  ASSERT_GE(arbitration_, 0);
  ASSERT_GE(rsb_, 0);
  ASSERT_GE(touch_, 0);

  // The bus to the MCU; then the side button's offload (sensitivities 3 and
  // 4 after two bytes of padding) and the touch panel's.
  Send(arbitration_, {1, 3, 0, 0, 0, 0});
  ASSERT_TRUE(WaitForOutput("I2C bus ownership switch to MCU")) << Tail(Output());
  Send(rsb_, {1, 2, 0, 0, 3, 0, 4, 0});
  ASSERT_TRUE(WaitForOutput("Enable RSB offload request received from AP")) << Tail(Output());
  Send(touch_, {1, 2});
  ASSERT_TRUE(WaitForOutput("Received OffloadEnable message")) << Tail(Output());

  // A turn of 5: {1, 1, u32 index, i16 motion, u16 0}.
  WriteInPlace(kInputScript, "rsb 5\n");
  const std::optional<std::vector<uint8_t>> motion = Receive(rsb_, 1, 1);
  ASSERT_TRUE(motion.has_value()) << Tail(Output());
  ASSERT_EQ(motion->size(), 10u);
  const uint32_t index = (*motion)[2] | (*motion)[3] << 8 | (*motion)[4] << 16 |
                         static_cast<uint32_t>((*motion)[5]) << 24;
  EXPECT_LT(index, 100u);
  EXPECT_EQ((*motion)[6], 5);
  EXPECT_EQ((*motion)[7], 0);
  EXPECT_EQ((*motion)[8], 0);
  EXPECT_EQ((*motion)[9], 0);

  // A touch (the controller's report number 1: one finger down at
  // (240, 240)): a 156-byte report.
  WriteInPlace(kInputScript, "touch 01 01 00 40 00 f0 00 f0 00 20 00 03 04 01\n");
  const std::optional<std::vector<uint8_t>> report = Receive(touch_, 1, 4);
  ASSERT_TRUE(report.has_value()) << Tail(Output());
  EXPECT_EQ(report->size(), 156u);
  EXPECT_TRUE(firmware_->running());
  EXPECT_TRUE(driver_->running());
}

}  // namespace
}  // namespace vek::e2e
