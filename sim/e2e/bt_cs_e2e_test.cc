// Channel sounding on a controller behind the MCU: the firmware's host
// image, the link driver, the Bluetooth controller simulator, bt_hal_service
// on transport 100, bt_hci_tool holding the HAL open as the stack, and
// bt_ranging_tool as the ranging client, all separate processes. The
// client gets the offer built from the controller's capability answer,
// opens a session and gets a result for the procedure it writes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bt_controller/vendor_files.h"
#include "bt_controller/wire.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using BtCsE2eTest = SimulatedWatchTest;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(BtCsE2eTest, RangingClientGetsTheOfferASessionAndAResult) {
  Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_ / bt_sim::wire::kSocketName); }, 10s));
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket"));
  ASSERT_TRUE(WaitForNode("pellak_bt")) << "the link driver serves no Bluetooth node";

  ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
  std::ofstream(root_ / "vendor/etc/bluetooth/hal_config.json")
      << R"({"transport_type_priority": [100], "low_power_mode_enabled": false})";
  fs::create_directories(root_ / "dev/__properties__");
  std::ofstream(root_ / "dev/__properties__/persist.vendor.bluetooth.bluetooth_hal.enabled")
      << "true";
  Process service(VEK_BT_HAL_SERVICE, root_.string(), log_);
  ASSERT_TRUE(service.started());

  // The stack enables Bluetooth and keeps the HAL open until its input ends.
  const fs::path stack_log = root_ / "stack.log";
  const std::string stack_command = "VEK_SIM_ROOT='" + root_.string() + "' " + VEK_BT_HCI_TOOL +
                                    " --hold 030C00 > '" + stack_log.string() + "' 2>&1";
  FILE* stack = ::popen(stack_command.c_str(), "w");
  ASSERT_NE(stack, nullptr);
  const bool holding = WaitUntil(
      [&] { return ReadFile(stack_log).find("holding") != std::string::npos; }, 120s, 200ms);
  std::pair<int, std::string> client{-1, ""};
  if (holding) {
    // The capability read follows the enable; the client asks until the
    // offer holds it (each try bounded).
    WaitUntil(
        [&] {
          client = RunProgram("timeout", std::string("30 ") + VEK_BT_RANGING_TOOL + " 5");
          return client.first == 0 && client.second.find("offer 00008F01") != std::string::npos;
        },
        60s, 500ms);
  }
  ::pclose(stack);
  ASSERT_TRUE(holding) << ReadFile(stack_log) << Tail(ReadFile(log_));
  const std::string& output = client.second;
  EXPECT_EQ(client.first, 0) << output;
  EXPECT_NE(output.find("offer 00008F0100001000800000805F9C35F1 0003000000"), std::string::npos)
      << output;
  EXPECT_NE(output.find("opened 0"), std::string::npos) << output;
  EXPECT_NE(output.find("reply 00008F0200001000800000805F9C35F1 01010000000001"), std::string::npos)
      << output;
  EXPECT_NE(output.find("result 0.000 0"), std::string::npos) << output;
  EXPECT_NE(output.find("closed 0"), std::string::npos) << output;
}

}  // namespace
}  // namespace vek::e2e
