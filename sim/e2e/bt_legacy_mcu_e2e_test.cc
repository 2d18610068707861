// The legacy generation's side roads to a controller behind the MCU, as
// separate processes: the Bluetooth controller simulator, the firmware's
// host image behind the UART bridge, the link driver, mcu_supervisord and
// bt_hal_service (legacy generation), with bt_hci_tool as the stack.
// - Transport "vud": the HAL reaches the controller through libsensorlink
//   and the image's Bluetooth server of the sensor framework; the
//   bring-up's HCI and control requests pass there and initialize ends in
//   initializationComplete 0; an HCI Reset is answered the same way.
// - Transport "data_link" with the snoop log on: the stack's controller
//   debug-dump command (0xFD5B) makes the HAL fetch the MCU's snoop log
//   through "mcu_rpc" into "btsnoop_hci_mcu-<datetime>.log", a btsnoop file
//   holding the bring-up's HCI Reset and its Command Complete; the
//   controller's debug-info events that answer the command stay with the
//   HAL and form its firmware dump.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bt_controller/vendor_files.h"
#include "bt_controller/wire.h"
#include "bt_controller_e2e.h"
#include "btsnoop_reader.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bt::Bytes;
using bt::SetProperty;

class BtLegacyMcuE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    service_.reset();
    supervisor_.reset();
    simulator_.reset();
    SimulatedWatchTest::TearDown();
  }

  // The watch up to a running bt_hal_service on `transport`.
  void StartWatch(const std::string& transport) {
    simulator_ = std::make_unique<Process>(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
    ASSERT_TRUE(simulator_->started());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_ / bt_sim::wire::kSocketName); }, 10s));

    auto [status, output] = RunProgram("bash", std::string(VEK_SOURCE_DIR) + "/sim/ap-root.sh " +
                                                   root_.string() + " " + VEK_BUILD_DIR);
    ASSERT_EQ(status, 0) << output;
    // The test starts the firmware itself: the daemon reads its image but
    // does not boot it.
    WriteInPlace("/dev/__properties__/ro.vendor.sim.mcu_boots_itself", "1");
    const std::string script = (root_ / "firmware_on_uart.sh").string();
    {
      std::ofstream out(script);
      out << "#!/bin/sh\nexec " << VEK_UART_BRIDGE << " /dev/ttyMCU0 " << VEK_MCU_FIRMWARE << "\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(StartMcuBehindUart(script));
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket"));
    ASSERT_TRUE(WaitForNode("pellak_bt")) << "the link driver serves no Bluetooth node";
    supervisor_ = std::make_unique<Process>(VEK_MCU_SUPERVISORD, root_.string(), log_);
    ASSERT_TRUE(supervisor_->started());
    ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));

    // The legacy generation on `transport`, a userdebug build, and a
    // patch-RAM file of one write-RAM record.
    ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
    SetProperty(root_, "persist.vendor.bluetooth.uart_path_override", transport);
    SetProperty(root_, "ro.build.type", "userdebug");
    {
      std::ofstream hcd(root_ / "vendor/firmware/BCM4381A1_SIP.hcd", std::ios::binary);
      const char bytes[] = {0x4C, static_cast<char>(0xFC), 8, 0, 0, 0x20, 0, 1, 2, 3, 4};
      hcd.write(bytes, sizeof(bytes));
    }
    service_ = std::make_unique<Process>(VEK_BT_HAL_SERVICE, root_.string(), log_);
    ASSERT_TRUE(service_->started());
  }

  std::unique_ptr<Process> simulator_;
  std::unique_ptr<Process> supervisor_;
  std::unique_ptr<Process> service_;
};

TEST_F(BtLegacyMcuE2eTest, InitializeThroughTheSensorFramework) {
  ASSERT_NO_FATAL_FAILURE(StartWatch("vud"));
  const auto [exit, output] = RunProgram(VEK_BT_HCI_TOOL, "030C00");
  EXPECT_EQ(exit, 0) << output;
  EXPECT_NE(output.find("initializationComplete 0"), std::string::npos) << output;
  EXPECT_NE(output.find("event 0E 04 01 03 0C 00"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("connect_to_vud_with_retry: Connected to VUD Transport server"));
  EXPECT_TRUE(WaitForOutput("Initialize BT Controller Finished"));
  // The image's server took the helper's control messages.
  EXPECT_TRUE(WaitForOutput("HCI passthrough 1")) << "the image's server got no configuration";

  // The bring-up's commands reached the simulator through the MCU.
  const std::vector<Bytes> commands = bt::CommandLog(root_ / bt_sim::wire::kSocketName);
  EXPECT_GE(bt::WithOpcode(commands, 0x0C03).size(), 2u) << commands.size() << " commands";
}

TEST_F(BtLegacyMcuE2eTest, TheControllerDebugDumpFetchesTheMcuSnoopLog) {
  SetProperty(root_, "persist.bluetooth.btsnooplogmode", "full");
  ASSERT_NO_FATAL_FAILURE(StartWatch("data_link"));
  // The vendor command has no answer of its own: the tool waits for one in
  // vain, the debug-info events it causes stay with the HAL.
  const auto [exit, output] = RunProgram(VEK_BT_HCI_TOOL, "--no-close 5BFD00");
  EXPECT_NE(output.find("initializationComplete 0"), std::string::npos) << output;
  EXPECT_NE(output.find("no event for command 1"), std::string::npos) << output;
  EXPECT_EQ(output.find("event FF"), std::string::npos) << output;
  EXPECT_EQ(exit, 1) << output;

  // The MCU's snoop log, fetched in chunks through the daemon's tunnel.
  const fs::path directory = root_ / "data/vendor/bluetooth";
  std::vector<fs::path> logs;
  ASSERT_TRUE(WaitUntil(
      [&] {
        logs.clear();
        for (const auto& entry : fs::directory_iterator(directory)) {
          if (entry.path().filename().string().starts_with("btsnoop_hci_mcu-")) {
            logs.push_back(entry.path());
          }
        }
        return !logs.empty() &&
               Output().find("GetSnoopLog: Writing MCU Snoop Log to file: ") != std::string::npos;
      },
      20s))
      << logs.size() << " MCU snoop logs";
  // The crash dump that the debug-info events start asks for the log too:
  // at most one more file.
  EXPECT_LE(logs.size(), 2u);
  EXPECT_EQ(fs::status(logs[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::group_write);
  std::vector<bluetooth_hal::debug::testing::SnoopRecord> records;
  ASSERT_TRUE(bluetooth_hal::debug::testing::ReadSnoopFile(logs[0].string(), &records));
  const Bytes reset = {0x01, 0x03, 0x0C, 0x00};
  const Bytes complete = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  bool sent_reset = false;
  bool answered = false;
  for (const auto& record : records) {
    if (record.data == reset && (record.flags & 1) == 0) sent_reset = true;
    if (sent_reset && record.data == complete && (record.flags & 1) == 1) answered = true;
  }
  EXPECT_TRUE(sent_reset) << records.size() << " records";
  EXPECT_TRUE(answered) << records.size() << " records";

  // The debug-info events became the HAL's firmware dump.
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const auto& entry : fs::directory_iterator(root_ / "data/vendor/ssrdump/coredump")) {
          if (entry.path().filename().string().starts_with("coredump_bt_socdump_")) return true;
        }
        return false;
      },
      10s));
}

}  // namespace
}  // namespace vek::e2e
