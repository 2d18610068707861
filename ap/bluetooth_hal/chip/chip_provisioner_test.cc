// The chip provisioner behind the real router and the scripted controller of
// the test transport (type 150); waits for completions run on the virtual
// clock.
#include "bluetooth_hal/chip/chip_provisioner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/firmware_config_loader.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "pathroot/pathroot.h"
#include "router_test_support.h"

namespace bluetooth_hal::chip {
namespace {

namespace fs = std::filesystem;
using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using hci::HalPacket;
using hci::HciRouter;
using hci::testing::DrainRouter;
using hci::testing::RecordingStack;
using hci::testing::ScriptedController;

// Set-up commands as a firmware configuration holds them.
constexpr char kSetupCommands[] = R"("setup_commands": {
    "hci_reset": [1, 3, 12, 0],
    "hci_read_chip_id": [1, 121, 252, 0],
    "hci_update_chip_baud_rate": [1, 24, 252, 6, 0, 0, 0, 9, 61, 0],
    "hci_download_minidrv": [1, 46, 252, 0],
    "hci_read_fw_version": [1, 1, 16, 0],
    "hci_setup_low_power_mode": [1, 39, 252, 1, 1]})";

std::vector<uint16_t> Opcodes(const std::vector<HalPacket>& packets) {
  std::vector<uint16_t> opcodes;
  for (const HalPacket& packet : packets) {
    if (packet.size() >= 3 && packet[0] == 0x01)
      opcodes.push_back(static_cast<uint16_t>(packet[1] | (packet[2] << 8)));
  }
  return opcodes;
}

class ChipProvisionerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks_);
    util::ClearPropertiesForTesting();
    char pattern[] = "/tmp/bt_hal_chip_XXXXXX";
    root_ = mkdtemp(pattern);
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
    Configure(false);
    transport::TransportFactory::ResetForTesting();
    hci::testing::RegisterTestTransport();
    ScriptedController::Get().Reset();
    HciRouter::RegisterChipProvisioner([] { return std::make_unique<AsyncChipProvisioner>(); });
    static_cast<hci::HciRouterClientAgentImpl&>(hci::HciRouterClientAgent::GetAgent())
        .ResetStateForTesting();
    HciRouter::ResetForTesting();
    DrainRouter();
  }
  void TearDown() override {
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
    Configure(false);  // a new router with accelerated Bluetooth-on would power up
    HciRouter::ResetForTesting();
    scoped_root_.reset();
    std::error_code error;
    fs::remove_all(root_, error);
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
  }

  static void Configure(bool accelerated) {
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        std::string(R"({"transport_type_priority": [150], "low_power_mode_enabled": true, )"
                    R"("accelerated_bt_on_enabled": )") +
        (accelerated ? "true" : "false") + "}"));
  }
  static bool WaitFor(HalState state) {
    const bool reached =
        Eventually([state] { return HciRouter::GetRouter().GetHalState() == state; });
    DrainRouter();
    return reached;
  }
  static size_t Resets() {
    const std::vector<uint16_t> opcodes = Opcodes(ScriptedController::Get().Sent());
    return static_cast<size_t>(std::count(opcodes.begin(), opcodes.end(), 0x0C03));
  }
  static void File(const std::string& path, const std::vector<uint8_t>& bytes) {
    vek::pathroot::MakeParentDirs(path);
    std::ofstream(vek::pathroot::Resolve(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A firmware configuration for the test transport; `files` is the JSON
  // list of file names under "/vendor/firmware/".
  static void LoadFirmwareConfig(const std::string& files) {
    ASSERT_TRUE(config::FirmwareConfigLoader::GetLoader().LoadConfigFromString(
        std::string(R"({"firmware_configs": [{"transport_type": 150,
            "firmware_folder_name": "/vendor/firmware/", "load_mini_drv_delay_ms": 0,
            "launch_ram_delay_ms": 0, "firmware_file_name": [)") +
        files + "], " + kSetupCommands + "}]}"));
  }
  bool BringUp() {
    if (!HciRouter::GetRouter().Initialize(stack_)) return false;
    const bool ready =
        Eventually([] { return HciRouter::GetRouter().GetHalState() >= HalState::kBtChipReady; });
    DrainRouter();
    return ready;
  }
  std::vector<std::string> BringUpStates() {
    std::vector<std::string> states;
    for (const std::string& state : stack_->States()) {
      if (state.find("Shutdown") == std::string::npos) states.push_back(state);
    }
    return states;
  }

  hci::testing::NoWakeLocks no_wake_locks_;
  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  std::shared_ptr<RecordingStack> stack_ = std::make_shared<RecordingStack>();
};

TEST_F(ChipProvisionerTest, DownloadsTheFirmwareAndWritesTheAddress) {
  // Two records of patch RAM, then Launch RAM, which ends the file.
  File("/vendor/firmware/patch.hcd",
       {0x4C, 0xFC, 0x03, 0xAA, 0xBB, 0xCC, 0x4C, 0xFC, 0x01, 0xDD, 0x4E, 0xFC, 0x00});
  File(kBdAddrPersistPath,
       {'0', '0', ':', '1', '1', ':', '2', '2', ':', '3', '3', ':', '4', '4', ':', '5', '5', '\n'});
  LoadFirmwareConfig(R"("patch.hcd")");
  ASSERT_TRUE(BringUp());

  const std::vector<HalPacket> sent = ScriptedController::Get().Sent();
  EXPECT_EQ(Opcodes(sent), (std::vector<uint16_t>{0x0C03, 0xFC79, 0xFC18, 0xFC2E, 0xFC4C, 0xFC4C,
                                                  0xFC4E, 0x0C03, 0xFC18, 0x1001, 0xFC01, 0xFC27}));
  const HalPacket address{0x01, 0x01, 0xFC, 0x06, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
  EXPECT_NE(std::find(sent.begin(), sent.end(), address), sent.end());
  const std::vector<std::string> states = BringUpStates();
  ASSERT_GE(states.size(), 5u);
  for (const char* name : {"PreFirmwareDownload", "FirmwareDownloading",
                           "FirmwareDownloadCompleted", "FirmwareReady", "BtChipReady"}) {
    EXPECT_NE(
        std::find_if(states.begin(), states.end(),
                     [name](const std::string& s) { return s.find(name) != std::string::npos; }),
        states.end())
        << name;
  }
}

TEST_F(ChipProvisionerTest, WithoutFirmwareFilesTheDownloadGoesStraightToTheFinalReset) {
  LoadFirmwareConfig("");
  vek::android_log::ScopedCapture capture;
  ASSERT_TRUE(BringUp());
  EXPECT_EQ(
      Opcodes(ScriptedController::Get().Sent()),
      (std::vector<uint16_t>{0x0C03, 0xFC79, 0xFC18, 0xFC2E, 0x0C03, 0xFC18, 0x1001, 0xFC27}));
  EXPECT_TRUE(capture.Contains("WriteFwPatchramPacket: No firmware files to write."));
  EXPECT_TRUE(capture.Contains("Can't fetch the provisioning BDA (empty string)."));
  EXPECT_TRUE(capture.Contains("Executing provisioning state: FinalReset (8)"));
}

TEST_F(ChipProvisionerTest, AddressTextsAreSixHexGroups) {
  const std::array<uint8_t, 6> bytes{0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
  struct Case {
    const char* text;
    bool valid;
  };
  for (const Case& c :
       {Case{"00:11:22:33:44:55", true}, Case{"001122334455", true},
        Case{"00:11:22:33:44:55x", false}, Case{"00:11:22:33:44", false}, Case{"", false}}) {
    const auto address = ParseBluetoothAddress(c.text);
    EXPECT_EQ(address.has_value(), c.valid) << c.text;
    if (address) {
      EXPECT_EQ(*address, bytes) << c.text;
    }
  }
  EXPECT_EQ(MakeWriteBdAddressPacket(bytes),
            (HalPacket{0x01, 0x01, 0xFC, 0x06, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}));
}

TEST_F(ChipProvisionerTest, ResetFirmwareOutsideChipReadyAndRunningDoesNothing) {
  LoadFirmwareConfig("");
  ChipProvisioner provisioner;
  EXPECT_FALSE(provisioner.ResetFirmware());
  EXPECT_EQ(ScriptedController::Get().SentCount(), 0u);
}

// With accelerated Bluetooth-on, turning Bluetooth off and on again is a
// firmware reset each way, without a new download.
TEST_F(ChipProvisionerTest, ResetFirmwareMovesBetweenChipReadyAndRunning) {
  Configure(true);
  LoadFirmwareConfig("");
  ASSERT_TRUE(BringUp());
  ASSERT_TRUE(WaitFor(HalState::kRunning));
  const size_t after_bring_up = Resets();
  EXPECT_EQ(after_bring_up, 2u);

  HciRouter::GetRouter().Close();
  ASSERT_TRUE(WaitFor(HalState::kBtChipReady));
  ASSERT_TRUE(Eventually([&] { return Resets() == after_bring_up + 1; }));

  ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
  ASSERT_TRUE(WaitFor(HalState::kRunning));
  EXPECT_EQ(Resets(), after_bring_up + 2);
  EXPECT_EQ(Opcodes(ScriptedController::Get().Sent()).size(), 10u);  // no second download
}

// The router going away stops its provisioner: the wait for the reset's
// completion ends at once and the download ends without the fatal record.
TEST_F(ChipProvisionerTest, StopEndsAWaitAndTheDownload) {
  LoadFirmwareConfig("");
  ScriptedController::Get().SetAutoReply(false);
  vek::android_log::ScopedCapture capture;
  ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
  ASSERT_TRUE(Eventually([] { return ScriptedController::Get().SentCount() == 1; }));
  HciRouter::GetRouter().Cleanup();
  HciRouter::ResetForTesting();
  EXPECT_TRUE(
      capture.Contains("DownloadFirmware: Firmware download stopped. Final state: 1, "
                       "Stop requested: 1"));
  EXPECT_FALSE(capture.Contains("Command timeout"));
}

// A set-up command that is never completed fails after 8 s; the download
// then ends in kError and the process with it.
TEST_F(ChipProvisionerTest, NoCompletionInEightSecondsIsFatal) {
  LoadFirmwareConfig("");
  EXPECT_DEATH(
      {
        ScriptedController::Get().SetAutoReply(false);
        HciRouter::GetRouter().Initialize(stack_);
        Eventually([] { return ScriptedController::Get().SentCount() == 1; });
        AdvanceMs(7999);
        Eventually([] { return false; }, std::chrono::milliseconds(100));
        std::fprintf(stderr, "alive at 7999 ms\n");
        AdvanceMs(1);
        Eventually([] { return false; });
      },
      "alive at 7999 ms.*Command timeout waiting for.*Failed to complete download firmware\\. "
      "Final state: 13");
}

}  // namespace
}  // namespace bluetooth_hal::chip
