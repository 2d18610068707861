// The legacy generation of bt_hal_service on a controller on the
// application processor's UART: the Bluetooth controller simulator (on a
// pseudo-terminal, with the kernel's rfkill, clock-vote and sleep-driver
// nodes, and as the sleep driver's host-wake signal), bt_hal_service
// (legacy generation, transport "apm", low-power mode on) and bt_hci_tool
// run as separate processes; the MCU is not part of it. The tool's
// initialize brings the controller up over H4 (the UART at 3000000 baud,
// the patch-RAM download, the sleep-mode command, the address) and ends in
// initializationComplete 0; the controller is powered through rfkill, the
// UART clock is voted on and, once idle, off; the HAL's dump holds the
// activities report.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bt_controller/vendor_files.h"
#include "bt_controller/wire.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using BtLegacyUartE2eTest = SimulatedWatchTest;

constexpr char kUart[] = "/dev/ttySAC16";
constexpr char kClockNode[] = "sys/bus/platform/devices/4a94000.ostr,qup_uart/hs_uart_operation";

void SetProperty(const fs::path& root, const std::string& name, const std::string& value) {
  fs::create_directories(root / "dev/__properties__");
  std::ofstream(root / "dev/__properties__" / name) << value;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The simulator's status frame (byte 1 powered, 3-6 the UART's rate, 11
// firmware launches, 12 sleep mode).
std::vector<uint8_t> SimulatorStatus(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  std::vector<uint8_t> status;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      bt_sim::wire::WriteFrame(fd, bt_sim::wire::Kind::kControl,
                               {static_cast<uint8_t>(bt_sim::wire::ControlOp::kStatus)})) {
    bt_sim::wire::FrameReader reader;
    uint8_t buffer[256];
    while (status.empty()) {
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      reader.Append(buffer, static_cast<size_t>(n));
      if (auto frame = reader.Next()) status = frame->bytes;
    }
  }
  close(fd);
  return status;
}

// One control frame to the simulator (sleep, wake).
void Control(const std::string& socket_path, bt_sim::wire::ControlOp op) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_TRUE(
      bt_sim::wire::WriteFrame(fd, bt_sim::wire::Kind::kControl, {static_cast<uint8_t>(op)}));
  std::this_thread::sleep_for(200ms);  // the simulator reads it before the close
  close(fd);
}

TEST_F(BtLegacyUartE2eTest, TheLegacyHalBringsUpTheControllerOnTheUart) {
  const std::string socket_path = (root_ / bt_sim::wire::kSocketName).string();
  const std::string root = root_.string();
  const std::string log = log_;
  const char* simd = VEK_BT_CONTROLLER_SIMD;
  Process simulator(simd, root, [&] {
    FILE* out = std::freopen(log.c_str(), "a", stdout);
    if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
    ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
    ::execl(simd, simd, socket_path.c_str(), "--uart", kUart, static_cast<char*>(nullptr));
  });
  ASSERT_TRUE(simulator.started());
  ASSERT_TRUE(WaitUntil(
      [&] { return fs::exists(socket_path) && fs::exists(root_ / "dev/ttySAC16"); }, 10s));

  // The watch's files: the legacy generation on the direct UART with
  // low-power mode, and a patch-RAM file of four write-RAM records.
  ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
  SetProperty(root_, "persist.vendor.bluetooth.uart_path_override", "apm");
  SetProperty(root_, "persist.vendor.bluetooth.enable_lpm", "true");
  fs::create_directories(root_ / "vendor/firmware");
  fs::create_directories(root_ / "data/vendor/bluetooth");
  {
    std::ofstream hcd(root_ / "vendor/firmware/BCM4381A1_SIP.hcd", std::ios::binary);
    for (int record = 0; record < 4; ++record) {
      const char bytes[] = {0x4C,
                            static_cast<char>(0xFC),
                            12,
                            0,
                            static_cast<char>(record * 16),
                            0x20,
                            0,
                            1,
                            2,
                            3,
                            4,
                            5,
                            6,
                            7,
                            8};
      hcd.write(bytes, sizeof(bytes));
    }
  }
  Process service(VEK_BT_HAL_SERVICE, root, log_);
  ASSERT_TRUE(service.started());

  // The stack holds the HAL open until its standard input ends.
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const std::string tool_log = (root_ / "tool.log").string();
  const char* tool_program = VEK_BT_HCI_TOOL;
  Process tool(tool_program, root, [&] {
    FILE* out = std::freopen(tool_log.c_str(), "a", stdout);
    if (out != nullptr) ::dup2(::fileno(stdout), STDERR_FILENO);
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[1]);
    ::setenv("VEK_SIM_ROOT", root.c_str(), 1);
    ::execl(tool_program, tool_program, "--hold", "030C00", static_cast<char*>(nullptr));
  });
  ::close(input[0]);
  ASSERT_TRUE(tool.started());
  EXPECT_TRUE(WaitUntil(
      [&] { return ReadAll(tool_log).find("event 0E 04 01 03 0C 00") != std::string::npos; }, 60s))
      << ReadAll(tool_log);
  EXPECT_NE(ReadAll(tool_log).find("initializationComplete 0"), std::string::npos)
      << ReadAll(tool_log);
  EXPECT_TRUE(WaitForOutput("Initialize BT Controller Finished"));

  EXPECT_EQ(ReadAll(root_ / "sys/class/rfkill/rfkill0/state"), "1");
  const std::vector<uint8_t> status = SimulatorStatus(socket_path);
  ASSERT_GE(status.size(), 13u);
  EXPECT_EQ(status[1], 1);  // powered
  const uint32_t baud =
      status[3] | (status[4] << 8) | (status[5] << 16) | (static_cast<uint32_t>(status[6]) << 24);
  EXPECT_EQ(baud, 3000000u);
  EXPECT_EQ(status[11], 1);  // firmware launched once
  EXPECT_EQ(status[12], 1);  // sleep mode on (0xFC27)
  EXPECT_TRUE(WaitForOutput("lpm_setup: LPM Enabled"));
  EXPECT_TRUE(WaitForOutput("Provision: BDADDR <")) << "no address written (0xFC01)";

  // Idle: the controller is suspended and the clock vote withdrawn.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::string votes = ReadAll(root_ / kClockNode);
        const size_t on = votes.find("67ty");
        return on != std::string::npos && votes.find("81ky", on) != std::string::npos;
      },
      20s))
      << ReadAll(root_ / kClockNode);

  // The controller sleeps and wakes: its host wake (SIGIO from the sleep
  // driver) votes the clock on again.
  Control(socket_path, bt_sim::wire::ControlOp::kSleep);
  std::this_thread::sleep_for(700ms);
  Control(socket_path, bt_sim::wire::ControlOp::kWake);
  EXPECT_TRUE(WaitForOutput("processing host_wake: 1"));
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::string votes = ReadAll(root_ / kClockNode);
        return votes.size() >= 4 && votes.substr(votes.size() - 4) == "67ty";
      },
      5s))
      << ReadAll(root_ / kClockNode);

  const auto [dump_exit, dump] = RunProgram(VEK_BT_HCI_TOOL, "--dump");
  EXPECT_EQ(dump_exit, 0) << dump;
  EXPECT_NE(dump.find("*   Begin Of Bluetooth Activities Reports   *"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Transport: Non-Passthrough Mode"), std::string::npos) << dump;

  ::close(input[1]);
  EXPECT_TRUE(WaitForOutput("close: BluetoothHci::close() Done in"));
  EXPECT_TRUE(
      WaitUntil([&] { return ReadAll(root_ / "sys/class/rfkill/rfkill0/state") == "0"; }, 10s));
}

}  // namespace
}  // namespace vek::e2e
