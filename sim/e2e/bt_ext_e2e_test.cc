// The watch's Bluetooth extension services across processes: the firmware's
// host image, the link driver, the controller simulator, bt_hal_service on
// transport 100 (the MCU's "Bluetooth" data link, as sim/run-watch.sh lays
// the watch out) and bt_hci_tool holding the HAL open as the stack. An
// application-processor client sets the SAR transmit-power caps over
// Binder; the command reaches the controller through the MCU.
//
// Powered-off finder mode at shutdown: the controller simulator on the
// application processor's UART (a pseudo-terminal) and a process running
// the HAL core on it with finder mode set; its termination signal leaves
// the controller holding the keys and started, and the process ends itself
// with SIGKILL.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bt_controller/vendor_files.h"
#include "bt_controller/wire.h"
#include "bt_controller_e2e.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using bt::CommandLog;
using bt::Hex;
using bt::Spawn;
using bt::WithOpcode;

using BtExtE2eTest = SimulatedWatchTest;

TEST_F(BtExtE2eTest, AClientSetsSarCapsOverBinderAndTheControllerGetsThem) {
  Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  const fs::path socket = root_ / bt_sim::wire::kSocketName;
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }, 10s));
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket"));
  ASSERT_TRUE(WaitForNode("pellak_bt")) << "the link driver serves no Bluetooth node";

  ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
  std::ofstream(root_ / "vendor/etc/bluetooth/hal_config.json", std::ios::trunc)
      << R"({"transport_type_priority": [100], "low_power_mode_enabled": false})";
  fs::create_directories(root_ / "dev/__properties__");
  std::ofstream(root_ / "dev/__properties__/persist.vendor.bluetooth.bluetooth_hal.enabled")
      << "true";
  Process service(VEK_BT_HAL_SERVICE, root_.string(), log_);
  ASSERT_TRUE(service.started());

  // The stack turns Bluetooth on (HCI Reset) and keeps the HAL open.
  const fs::path tool_log = root_ / "tool.log";
  int hold = -1;
  const pid_t tool = Spawn({VEK_BT_HCI_TOOL, "--hold", "030C00"}, root_, tool_log, &hold);
  ASSERT_GT(tool, 0);
  const bool holding =
      WaitUntil([&] { return ReadFile(tool_log).find("holding") != std::string::npos; }, 60s);
  EXPECT_TRUE(holding) << ReadFile(tool_log);

  if (holding) {
    const auto [exit, output] = RunProgram(VEK_BT_SAR_CLIENT, "40 60 100");
    EXPECT_EQ(exit, 0) << output;
    EXPECT_NE(output.find("ok"), std::string::npos) << output;
    // Low resolution: quarter-dBm steps, 100 capped at 80; one group per
    // chain and beamforming mode.
    const Bytes expected = {0x01, 0x00, 0xFF, 0x0F, 0x01, 0x02, 0x00, 0x0A, 0x0F, 0x14,
                            0x0A, 0x0F, 0x14, 0x0A, 0x0F, 0x14, 0x0A, 0x0F, 0x14};
    std::vector<Bytes> caps;
    EXPECT_TRUE(WaitUntil(
        [&] {
          caps = WithOpcode(CommandLog(socket), 0xFF00);
          return !caps.empty() && caps.back() == expected;
        },
        10s))
        << (caps.empty() ? std::string("no 0xFF00 command") : "last: " + Hex(caps.back()));
  }
  ::close(hold);
  int status = 0;
  for (int i = 0; i < 200 && ::waitpid(tool, &status, WNOHANG) != tool; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ::kill(tool, SIGKILL);
  ::waitpid(tool, &status, 0);
}

// The simulator's status frame (powered at byte 1), empty when it does not
// answer.
Bytes SimulatorStatus(const fs::path& socket) {
  Bytes status;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket.c_str(), socket.string().size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      bt_sim::wire::WriteFrame(fd, bt_sim::wire::Kind::kControl,
                               {static_cast<uint8_t>(bt_sim::wire::ControlOp::kStatus)})) {
    bt_sim::wire::FrameReader reader;
    uint8_t buffer[256];
    while (status.empty()) {
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      reader.Append(buffer, static_cast<size_t>(n));
      if (auto frame = reader.Next()) status = frame->bytes;
    }
  }
  ::close(fd);
  return status;
}

TEST_F(BtExtE2eTest, ATerminationSignalInFinderModeLeavesTheControllerHoldingTheKeys) {
  const fs::path socket = root_ / bt_sim::wire::kSocketName;
  int unused_input = -1;
  const pid_t simulator =
      Spawn({VEK_BT_CONTROLLER_SIMD, socket.string(), "--uart", "/dev/ttySAC16"}, root_,
            root_ / "simulator.log", &unused_input);
  ASSERT_GT(simulator, 0);
  const auto stop_simulator = [&] {
    ::kill(simulator, SIGTERM);
    int status = 0;
    ::waitpid(simulator, &status, 0);
    ::close(unused_input);
  };
  ASSERT_TRUE(
      WaitUntil([&] { return fs::exists(socket) && fs::exists(root_ / "dev/ttySAC16"); }, 10s));
  ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
  fs::create_directories(root_ / "dev/__properties__");
  std::ofstream(root_ / "dev/__properties__/sys.shutdown.requested") << "0userrequested";

  // 25 keys: batches of 12, 12 and 1.
  const fs::path host_log = root_ / "host.log";
  int host_input = -1;
  pid_t host = Spawn({VEK_BT_FINDER_HOST, "25"}, root_, host_log, &host_input);
  ASSERT_GT(host, 0);
  const bool ready =
      WaitUntil([&] { return ReadFile(host_log).find("ready\n") != std::string::npos; }, 30s);
  EXPECT_TRUE(ready) << ReadFile(host_log);
  if (ready) {
    const size_t before = CommandLog(socket).size();
    ::kill(host, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = ::waitpid(host, &status, WNOHANG) == host;
      if (!ended) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(ended) << ReadFile(host_log);
    host = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_NE(ReadFile(host_log).find("HandleSignal: Powered off finder mode started."),
              std::string::npos);

    const std::vector<Bytes> log = CommandLog(socket);
    ASSERT_EQ(log.size(), before + 5) << ReadFile(host_log);
    EXPECT_EQ(log[before], (Bytes{0x01, 0x03, 0x0C, 0x00}));
    struct Batch {
      uint8_t first, count;
    };
    const Batch batches[] = {{0, 12}, {12, 12}, {24, 1}};
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const Bytes& batch = log[before + 1 + i];
      ASSERT_EQ(batch.size(), 7u + 20u * batches[i].count);
      EXPECT_EQ(Bytes(batch.begin(), batch.begin() + 7),
                (Bytes{0x01, 0x62, 0xFD, static_cast<uint8_t>(20 * batches[i].count + 3), 0x01,
                       batches[i].first, batches[i].count}));
      EXPECT_EQ(batch[7], batches[i].first);  // the batch's first key
      EXPECT_EQ(batch.back(), batches[i].first + batches[i].count - 1);
    }
    EXPECT_EQ(log[before + 4], (Bytes{0x01, 0x62, 0xFD, 0x09, 0x02, 0x40, 0x06, 0x0A, 0x00, 0x04,
                                      0x00, 0x00, 0x50}));
    // Not shut down: the controller stays powered in finder mode.
    const Bytes sim_status = SimulatorStatus(socket);
    ASSERT_GE(sim_status.size(), 2u);
    EXPECT_EQ(sim_status[1], 1);
  }
  if (host > 0) {
    ::kill(host, SIGKILL);
    int status = 0;
    ::waitpid(host, &status, 0);
  }
  ::close(host_input);
  stop_simulator();
}

}  // namespace
}  // namespace vek::e2e
