// bt_hal_service on a controller behind the MCU: the firmware's host image,
// the link driver, the Bluetooth controller simulator, bt_hal_service on
// transport 100 (the MCU's "Bluetooth" data link) and bt_hci_tool run as
// separate processes. The tool's bring-up goes through the MCU to the
// controller and ends in initializationComplete 0; an HCI Reset's Command
// Complete comes back the same way; a command whose length byte passes its
// bytes fails at once; the HAL's dump shows the data link's packet ids.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bt_controller/vendor_files.h"
#include "bt_controller/wire.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using BtHalLinkE2eTest = SimulatedWatchTest;

TEST_F(BtHalLinkE2eTest, HciThroughTheMcuFromTheToolToTheController) {
  Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  const fs::path socket = root_ / bt_sim::wire::kSocketName;
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }, 10s));

  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket"));
  ASSERT_TRUE(WaitForNode("pellak_bt")) << "the link driver serves no Bluetooth node";

  // The watch's files: the common generation on transport 100.
  ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
  std::ofstream(root_ / "vendor/etc/bluetooth/hal_config.json")
      << R"({"transport_type_priority": [100], "low_power_mode_enabled": false})";
  fs::create_directories(root_ / "dev/__properties__");
  std::ofstream(root_ / "dev/__properties__/persist.vendor.bluetooth.bluetooth_hal.enabled")
      << "true";
  Process service(VEK_BT_HAL_SERVICE, root_.string(), log_);
  ASSERT_TRUE(service.started());

  const auto [exit, output] = RunProgram(VEK_BT_HCI_TOOL, "030C00 011010 030C00");
  EXPECT_EQ(exit, 0) << output;
  EXPECT_NE(output.find("initializationComplete 0"), std::string::npos) << output;
  const size_t reset = output.find("event 0E 04 01 03 0C 00");
  const size_t refused = output.find("event 0F 04 12 01 01 10");
  EXPECT_NE(reset, std::string::npos) << output;
  EXPECT_NE(refused, std::string::npos) << output;
  EXPECT_LT(reset, refused) << output;
  EXPECT_NE(output.find("event 0E 04 01 03 0C 00", refused), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("DataLink CMD: PowerControl")) << "the image logged no commands";

  const auto [dump_exit, dump] = RunProgram(VEK_BT_HCI_TOOL, "--dump");
  EXPECT_EQ(dump_exit, 0) << dump;
  EXPECT_NE(dump.find("Last PacketID Sent: "), std::string::npos) << dump;
}

// The watch as sim/run-watch.sh lays it out: the image joins the one
// controller over its socket, and a stack command reaches it through the
// MCU.
using BtHalLinkWatchTest = RunWatchScriptTest;

TEST_F(BtHalLinkWatchTest, AResetAnswersThroughTheMcu) {
  ASSERT_NO_FATAL_FAILURE(StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR));
  const auto mcu_console = [] {
    std::ifstream in(pathroot::Resolve("/run/mcu_console.log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  ASSERT_TRUE(WaitUntil(
      [&] {
        return mcu_console().find("Bluetooth controller joined over its socket") !=
               std::string::npos;
      },
      300s, 200ms))
      << Tail(WatchLog());
  // The HAL restarts with the watch's programs; each try is bounded.
  std::pair<int, std::string> result;
  ASSERT_TRUE(WaitUntil(
      [&] {
        result = RunProgram("timeout", std::string("60 ") + VEK_BT_HCI_TOOL + " 030C00");
        return result.first == 0;
      },
      300s, 1000ms))
      << result.second << Tail(WatchLog());
  EXPECT_NE(result.second.find("event 0E 04 01 03 0C 00"), std::string::npos) << result.second;
  EXPECT_NE(mcu_console().find("DataLink CMD: PowerControl"), std::string::npos);
}

}  // namespace
}  // namespace vek::e2e
