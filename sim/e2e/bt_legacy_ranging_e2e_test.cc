// The legacy generation's ranging services across processes: the
// firmware's host image, the link driver, the Bluetooth controller
// simulator, bt_hal_service (legacy generation, transport "data_link",
// product "ulvane"), bt_hci_tool as the stack and bt_ranging_tool as the
// ranging client. An HCI Reset from the stack is followed by the four
// channel-sounding calibration commands, which the simulator reports and
// the vendor snoop log holds; the ranging client opens a session, writes
// one procedure and gets a result with confidence 0 or 100.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
using Bytes = std::vector<uint8_t>;

using BtLegacyRangingE2eTest = SimulatedWatchTest;

using bt::CommandLog;
using bt::SetProperty;

// The calibration commands among `packets` (H4 type byte first): their ids.
std::vector<uint8_t> CalibrationIds(const std::vector<Bytes>& packets) {
  std::vector<uint8_t> ids;
  for (const Bytes& p : packets) {
    if (p.size() > 6 && p[0] == 0x01 && p[1] == 0x4F && p[2] == 0xFD) {
      EXPECT_EQ(p.size(), 173u);
      EXPECT_EQ(p[3], 169);
      ids.push_back(p[6]);
    }
  }
  return ids;
}

TEST_F(BtLegacyRangingE2eTest, CalibrationAfterResetAndARangingSession) {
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
  SetProperty(root_, "ro.build.type", "userdebug");
  SetProperty(root_, "persist.vendor.bluetooth.btsnoop", "true");
  SetProperty(root_, "ro.product.name", "ulvane");
  fs::create_directories(root_ / "vendor/firmware");
  fs::create_directories(root_ / "data/vendor/bluetooth");
  {
    // One write-RAM record of patch data.
    std::ofstream hcd(root_ / "vendor/firmware/BCM4381A1_SIP.hcd", std::ios::binary);
    const char bytes[] = {0x4C, static_cast<char>(0xFC), 12, 0, 0, 0x20, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    hcd.write(bytes, sizeof(bytes));
  }
  Process service(VEK_BT_HAL_SERVICE, root_.string(), log_);
  ASSERT_TRUE(service.started());

  // The reset, then a Read Local Name that waits in the flow control behind
  // the calibration: its answer comes after theirs.
  const auto [exit, output] = RunProgram(VEK_BT_HCI_TOOL, "--no-close 030C00 140C00");
  EXPECT_EQ(exit, 0) << output;
  EXPECT_NE(output.find("initializationComplete 0"), std::string::npos) << output;
  EXPECT_NE(output.find("event 0E 04 01 03 0C 00"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("Send cs calibration for ulvane"));

  const std::vector<uint8_t> expected = {0x17, 0x18, 0x21, 0x22};
  EXPECT_EQ(CalibrationIds(CommandLog(socket)), expected);

  std::vector<Bytes> snooped;
  for (const auto& entry : fs::directory_iterator(root_ / "data/vendor/bluetooth")) {
    if (!entry.path().filename().string().starts_with("btsnoop_hci_vnd-")) continue;
    std::vector<bluetooth_hal::debug::testing::SnoopRecord> records;
    EXPECT_TRUE(bluetooth_hal::debug::testing::ReadSnoopFile(entry.path().string(), &records));
    for (const auto& record : records) snooped.push_back(record.data);
  }
  EXPECT_EQ(CalibrationIds(snooped), expected);

  // A ranging client: a session, one procedure, a result.
  const auto [ranging_exit, ranging] = RunProgram(VEK_BT_RANGING_TOOL, "5");
  EXPECT_EQ(ranging_exit, 0) << ranging;
  const size_t at = ranging.find("result ");
  ASSERT_NE(at, std::string::npos) << ranging;
  std::istringstream result(ranging.substr(at + 7));
  double metres = 0;
  int confidence = -1;
  result >> metres >> confidence;
  EXPECT_TRUE(confidence == 0 || confidence == 100) << ranging;
  EXPECT_GE(metres, 0.0) << ranging;
  std::printf("ranging client: %s\n", ranging.substr(at).c_str());
}

}  // namespace
}  // namespace vek::e2e
