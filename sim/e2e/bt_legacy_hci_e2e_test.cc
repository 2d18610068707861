// The legacy generation of bt_hal_service on a controller behind the MCU:
// the firmware's host image, the link driver, the Bluetooth controller
// simulator, bt_hal_service (legacy generation, transport "data_link") and
// bt_hci_tool run as separate processes. The tool's initialize brings the
// controller up through the MCU (reset, chip id, baud rate, the patch-RAM
// download, local name, address) and ends in initializationComplete 0; an
// HCI Reset's Command Complete comes back the same way; the vendor snoop
// log holds both. The tool ends without closing: the service follows its
// death and closes the controller itself; the HAL's dump, the legacy debug
// central's report, shows it; a new opening works again.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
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

using BtLegacyHciE2eTest = SimulatedWatchTest;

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

TEST_F(BtLegacyHciE2eTest, TheLegacyRoadThroughTheMcu) {
  Process simulator(VEK_BT_CONTROLLER_SIMD, root_.string(), log_);
  ASSERT_TRUE(simulator.started());
  const fs::path socket = root_ / bt_sim::wire::kSocketName;
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket); }, 10s));

  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("Bluetooth controller joined over its socket"));
  ASSERT_TRUE(WaitForNode("pellak_bt")) << "the link driver serves no Bluetooth node";

  // The watch's files: the legacy generation on the MCU data link, a
  // userdebug build with the vendor snoop log on, and a patch-RAM file of
  // four write-RAM records.
  ASSERT_TRUE(bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root_));
  SetProperty(root_, "persist.vendor.bluetooth.uart_path_override", "data_link");
  SetProperty(root_, "ro.build.type", "userdebug");
  SetProperty(root_, "persist.vendor.bluetooth.btsnoop", "true");
  fs::create_directories(root_ / "vendor/firmware");
  fs::create_directories(root_ / "data/vendor/bluetooth");  // made by init on the watch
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
  Process service(VEK_BT_HAL_SERVICE, root_.string(), log_);
  ASSERT_TRUE(service.started());

  const auto [exit, output] = RunProgram(VEK_BT_HCI_TOOL, "--no-close 030C00");
  EXPECT_EQ(exit, 0) << output;
  EXPECT_NE(output.find("initializationComplete 0"), std::string::npos) << output;
  EXPECT_NE(output.find("event 0E 04 01 03 0C 00"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("Initialize BT Controller Finished"));
  EXPECT_TRUE(WaitForOutput("DataLink CMD: PowerControl")) << "the image logged no commands";

  // The vendor snoop log: the reset as sent, and its Command Complete.
  std::string snoop;
  for (const auto& entry : fs::directory_iterator(root_ / "data/vendor/bluetooth")) {
    if (entry.path().filename().string().starts_with("btsnoop_hci_vnd-")) {
      snoop += ReadAll(entry.path());
    }
  }
  EXPECT_NE(snoop.find(std::string("\x01\x03\x0C\x00", 4)), std::string::npos);
  EXPECT_NE(snoop.find(std::string("\x04\x0E\x04\x01\x03\x0C\x00", 7)), std::string::npos);

  // The tool's death closes the HAL.
  EXPECT_TRUE(WaitForOutput("BluetoothDeathRecipient::serviceDied - Bluetooth service died"));
  EXPECT_TRUE(WaitForOutput("close: BluetoothHci::close() Done in"));

  const auto [dump_exit, dump] = RunProgram(VEK_BT_HCI_TOOL, "--dump");
  EXPECT_EQ(dump_exit, 0) << dump;
  EXPECT_NE(dump.find("operator(): Skipping unlink call, service died"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Bluetooth HAL's Shim"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Transport: Passthrough Mode (DataLink)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Last PacketID Sent: "), std::string::npos) << dump;

  const auto [again_exit, again] = RunProgram(VEK_BT_HCI_TOOL, "030C00");
  EXPECT_EQ(again_exit, 0) << again;
  EXPECT_NE(again.find("initializationComplete 0"), std::string::npos) << again;
  EXPECT_NE(again.find("event 0E 04 01 03 0C 00"), std::string::npos) << again;

  // Malformed packets of each kind from the stack, each followed by an HCI
  // Reset: a command is answered at once with Command Status 0x12 and sets
  // off nothing a Reset would (its notices to the SAR and channel-sounding
  // services), data is dropped; the Reset after each is answered, and the
  // controller gets only whole commands.
  struct Case {
    const char* name;
    std::string argument;
    const char* answer;  // the event that answers it, or none
  };
  const std::string long_command = "0110FF" + std::string(2 * 256, 'A');
  const std::string long_acl = "acl:0100F00A" + std::string(2 * 2800, '5');
  const Case cases[] = {
      {"command cut inside its header", "030C", "event 0F 04 12 01 03 0C"},
      {"command shorter than its length byte", "030C05", "event 0F 04 12 01 03 0C"},
      {"command longer than its length byte", "030C0001", "event 0F 04 12 01 03 0C"},
      {"command over HCI's 258 bytes", long_command, "event 0F 04 12 01 01 10"},
      {"ACL shorter than its header", "acl:01006400AABB", nullptr},
      {"ACL longer than its header", "acl:01000200AABBCC", nullptr},
      {"ACL cut inside its header", "acl:0100", nullptr},
      {"ACL over the link's message size", long_acl, nullptr},
      {"SCO shorter than its header", "sco:010005AA", nullptr},
      {"ISO shorter than its header", "iso:01000500AA", nullptr},
  };
  std::string arguments = "030C00";
  for (const Case& c : cases) arguments += " " + c.argument + " 030C00";
  const auto count = [](const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
      ++n;
    }
    return n;
  };
  const int resets_before = count(Output(), "HCI_RESET sent from the host");
  const auto [bad_exit, bad] = RunProgram(VEK_BT_HCI_TOOL, arguments);
  EXPECT_EQ(bad_exit, 0) << bad;
  // The tool waits at most 5 s for each answer.
  size_t at = bad.find("event 0E 04 01 03 0C 00");
  EXPECT_NE(at, std::string::npos) << bad;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answer != nullptr) {
      at = bad.find(c.answer, at);
      ASSERT_NE(at, std::string::npos) << bad;
    }
    at = bad.find("event 0E 04 01 03 0C 00", at + 1);
    ASSERT_NE(at, std::string::npos) << bad;
  }
  EXPECT_TRUE(
      WaitForOutput("sendIsoData: dropped a packet whose length disagrees with its "
                    "header <[5]{1, 0, 5, 0, 170}>, 5 dropped so far"));
  EXPECT_EQ(count(Output(), "HCI_RESET sent from the host") - resets_before, 11);
  for (const bt::Bytes& command : bt::CommandLog(socket)) {
    if (command.empty() || command[0] != 0x01) continue;
    EXPECT_TRUE(command.size() >= 4 && command.size() == 4u + command[3]) << bt::Hex(command);
  }
  EXPECT_TRUE(service.running()) << "the HAL ended";
}

}  // namespace
}  // namespace vek::e2e
