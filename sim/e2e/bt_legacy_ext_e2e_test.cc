// The legacy generation's vendor controls across processes: the
// firmware's host image, the link driver, the controller simulator,
// bt_hal_service (legacy generation, transport "data_link"), bt_hci_tool
// holding the HAL open as the stack, and bt_vendor_ext_client calling
// channel avoidance, SAR, HCI inject, EWP and the finder over Binder. The
// simulator, behind the MCU, reports the command bytes it got; a caller
// whose uid the allowed-uids property does not name is refused.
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
#include <thread>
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
using bt::SetProperty;
using bt::Spawn;
using bt::WithOpcode;

using BtLegacyExtE2eTest = SimulatedWatchTest;

TEST_F(BtLegacyExtE2eTest, EachVendorServiceReachesTheControllerThroughTheMcu) {
  Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  const fs::path socket = root_ / bt_sim::wire::kSocketName;
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }, 10s));
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket"));
  ASSERT_TRUE(WaitForNode("pellak_bt")) << "the link driver serves no Bluetooth node";

  ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
  SetProperty(root_, "persist.vendor.bluetooth.uart_path_override", "data_link");
  SetProperty(root_, "ro.vendor.bluetooth.ext.allowed_uids", "1000," + std::to_string(getuid()));
  fs::create_directories(root_ / "vendor/firmware");
  fs::create_directories(root_ / "data/vendor/bluetooth");
  {
    std::ofstream hcd(root_ / "vendor/firmware/BCM4381A1_SIP.hcd", std::ios::binary);
    const char bytes[] = {0x4C, static_cast<char>(0xFC), 12, 0, 0, 0x20, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    hcd.write(bytes, sizeof(bytes));
  }
  Process service(VEK_BT_HAL_SERVICE, root_.string(), log_);
  ASSERT_TRUE(service.started());

  const fs::path tool_log = root_ / "tool.log";
  int hold = -1;
  const pid_t tool = Spawn({VEK_BT_HCI_TOOL, "--hold"}, root_, tool_log, &hold);
  ASSERT_GT(tool, 0);
  const bool holding =
      WaitUntil([&] { return ReadFile(tool_log).find("holding") != std::string::npos; }, 60s);
  EXPECT_TRUE(holding) << ReadFile(tool_log);

  if (holding) {
    struct Case {
      const char* args;
      const char* outcome;
      uint16_t opcode;  // 0: nothing sent
      Bytes command;    // with the H4 type byte
    };
    const std::vector<Case> cases = {
        {"avoid 00010203040506070809",
         "ok",
         0x0C3F,
         {0x01, 0x3F, 0x0C, 0x0A, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"sar-cap 40",
         "ok",
         0xFF00,
         {0x01, 0x00, 0xFF, 0x0F, 0x01, 0x02, 0x00, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
          10}},
        // The simulator disallows a write-RAM outside its mini-driver: the
        // call succeeds, the answer's status is not 0.
        {"inject FC4C 0102", "ok result false", 0xFC4C, {0x01, 0x4C, 0xFC, 0x02, 0x01, 0x02}},
        {"ewp-on 1234", "ok", 0xFE20, {0x01, 0x20, 0xFE, 0x06, 0x14, 0x01, 0xFF, 0x00, 0x34, 0x12}},
        {"ewp-off", "ok", 0xFE20, {0x01, 0x20, 0xFE, 0x06, 0x14, 0x00, 0xFF, 0x00, 0x00, 0x00}},
        {"finder-mode 1", "ok", 0, {}},
        {"finder-keys 40", "ok", 0, {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args);
      const auto [exit, output] = RunProgram(VEK_BT_VENDOR_EXT_CLIENT, c.args);
      EXPECT_EQ(exit, 0) << output;
      EXPECT_NE(output.find(c.outcome), std::string::npos) << output;
      if (c.opcode == 0) continue;
      std::vector<Bytes> sent;
      EXPECT_TRUE(WaitUntil(
          [&] {
            sent = WithOpcode(CommandLog(socket), c.opcode);
            return !sent.empty() && sent.back() == c.command;
          },
          10s))
          << (sent.empty() ? std::string("none of the opcode") : "last: " + Hex(sent.back()));
    }

    // A caller the property does not name.
    SetProperty(root_, "ro.vendor.bluetooth.ext.allowed_uids", "1000,1002");
    const size_t before = CommandLog(socket).size();
    for (const char* args :
         {"avoid 00010203040506070809", "sar-cap 40", "inject FC4C 0102", "finder-keys 20"}) {
      SCOPED_TRACE(args);
      const auto [exit, output] = RunProgram(VEK_BT_VENDOR_EXT_CLIENT, args);
      EXPECT_EQ(exit, 1) << output;
      EXPECT_NE(output.find("error -22"), std::string::npos) << output;
    }
    EXPECT_EQ(CommandLog(socket).size(), before);
  }
  ::close(hold);
  int status = 0;
  for (int i = 0; i < 200 && ::waitpid(tool, &status, WNOHANG) != tool; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ::kill(tool, SIGKILL);
  ::waitpid(tool, &status, 0);
}

}  // namespace
}  // namespace vek::e2e
