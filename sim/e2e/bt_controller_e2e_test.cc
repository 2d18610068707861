// The Bluetooth controller simulator as its own process beside the host
// image: the image wires its UART 2 and the controller's lines to the
// simulator's socket at start-up and, with the simulated watch's Bluetooth
// self-test on, powers the controller on, resets it and loops data through
// it with the board's own UART 2 driver; then bt_offload_loop (the
// firmware's offload on the same driver and simulated pads) does the same
// with an HCI_Reset from the host's side.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "bt_controller/wire.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace {

using namespace std::chrono_literals;
using bt_sim::wire::ControlOp;
using bt_sim::wire::Kind;

struct SimStatus {
  bool powered = false;
  bool loopback = false;
  uint32_t baud = 0;
  uint32_t commands = 0;
};

// Asks the simulator process for its state over a control connection.
std::optional<SimStatus> QueryStatus(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  bt_sim::wire::WriteFrame(fd, Kind::kControl, {static_cast<uint8_t>(ControlOp::kStatus)});
  bt_sim::wire::FrameReader reader;
  std::optional<SimStatus> status;
  uint8_t buffer[64];
  while (!status.has_value()) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    reader.Append(buffer, static_cast<size_t>(n));
    if (auto frame = reader.Next(); frame.has_value() && frame->bytes.size() >= 11) {
      const auto& b = frame->bytes;
      status = SimStatus{b[1] != 0, b[2] != 0,
                         uint32_t(b[3] | (b[4] << 8) | (b[5] << 16) | (uint32_t(b[6]) << 24)),
                         uint32_t(b[7] | (b[8] << 8) | (b[9] << 16) | (uint32_t(b[10]) << 24))};
    }
  }
  ::close(fd);
  return status;
}

class BtControllerE2eTest : public vek::e2e::SimulatedWatchTest {};

TEST_F(BtControllerE2eTest, TheImageJoinsAndTheControllerLoopsData) {
  vek::e2e::Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  const std::string socket = (root_ / bt_sim::wire::kSocketName).string();
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(socket));

  ::setenv("VEK_SIM_BT_SELF_TEST", "1", 1);
  StartFirmware(VEK_MCU_FIRMWARE);
  ::unsetenv("VEK_SIM_BT_SELF_TEST");
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket"));
  EXPECT_TRUE(WaitForOutput("Using DMA for BT RX"));  // the board's UART 2 driver
  EXPECT_TRUE(WaitForOutput("Bluetooth self-test: reset OK"));
  EXPECT_TRUE(WaitForOutput("Bluetooth self-test: loopback ok"));
  ASSERT_TRUE(WaitForOutput("Bluetooth self-test: powered off"));
  auto status = QueryStatus(socket);
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->powered);
  EXPECT_EQ(status->commands, 3u);  // reset, loopback mode, reset
  firmware_.reset();

  // The simulator powered off when the image left; the offload joins anew.
  const auto [exit, output] = RunProgram(VEK_BT_OFFLOAD_LOOP, "20 1021");
  EXPECT_EQ(exit, 0) << output;
  EXPECT_NE(output.find("reset answered"), std::string::npos) << output;
  EXPECT_NE(output.find("loopback ok"), std::string::npos) << output;
  status = QueryStatus(socket);
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->powered);
  EXPECT_FALSE(status->loopback);
}

}  // namespace
