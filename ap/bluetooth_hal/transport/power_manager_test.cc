// The power manager against rfkill and low-power nodes laid out under a
// scratch root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "android/log_capture.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/transport/power_manager.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::transport {
namespace {

namespace fs = std::filesystem;

constexpr char kRfkill[] = "/sys/class/rfkill/rfkill";
constexpr char kLpmEnable[] = "/proc/bluetooth/sleep/lpm";
constexpr char kLpmWaking[] = "/proc/bluetooth/sleep/btwrite";
constexpr char kWakelockCtrl[] = "/proc/bluetooth/sleep/wakelock_ctrl";

class PowerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString("{}"));
    ASSERT_EQ(config::HalConfigLoader::GetLoader().GetRfkillFolderPrefix(), kRfkill);
    char pattern[] = "/tmp/bt_hal_power_XXXXXX";
    root_ = mkdtemp(pattern);
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
  }
  void TearDown() override {
    scoped_root_.reset();
    std::error_code error;
    fs::remove_all(root_, error);
  }

  // Creates a system file (empty unless `text` is given).
  static void Node(const std::string& path, const std::string& text = "") {
    vek::pathroot::MakeParentDirs(path);
    std::ofstream(vek::pathroot::Resolve(path)) << text;
  }
  static void Rfkill(int number, const std::string& type) {
    Node(kRfkill + std::to_string(number) + "/type", type);
    Node(kRfkill + std::to_string(number) + "/state");
  }
  static std::string Content(const std::string& path) {
    std::ifstream file(vek::pathroot::Resolve(path), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  PowerManager power_;
};

TEST_F(PowerManagerTest, NoBluetoothSwitchMeansNotControlled) {
  vek::android_log::ScopedCapture capture;
  EXPECT_TRUE(power_.PowerControl(true));
  Rfkill(0, "wlan\n");
  EXPECT_TRUE(power_.PowerControl(true));
  EXPECT_TRUE(capture.Contains("PowerControl: Power sequence is not controlled by Bluetooth HAL."));
  EXPECT_EQ(Content(std::string(kRfkill) + "0/state"), "");
}

TEST_F(PowerManagerTest, BluetoothSwitchIsFoundAfterOtherTypesAndGaps) {
  Rfkill(0, "wlan");
  Rfkill(1, "bluetooth\n");
  EXPECT_TRUE(power_.PowerControl(true));
  EXPECT_EQ(Content(std::string(kRfkill) + "1/state"), "1");
  EXPECT_EQ(Content(std::string(kRfkill) + "0/state"), "");

  fs::remove_all(vek::pathroot::Resolve(std::string(kRfkill) + "0"));
  fs::remove_all(vek::pathroot::Resolve(std::string(kRfkill) + "1"));
  Rfkill(3, "bluetooth");
  vek::android_log::ScopedCapture capture;
  EXPECT_TRUE(power_.PowerControl(false));
  EXPECT_EQ(Content(std::string(kRfkill) + "3/state"), "0");
  EXPECT_TRUE(capture.Contains("GetRfkillStatePath: Use rfkill /sys/class/rfkill/rfkill3/state."));
}

TEST_F(PowerManagerTest, RxWakelockTimeIsWrittenAsFourBytes) {
  Node(kWakelockCtrl);
  EXPECT_TRUE(power_.ConfigRxWakelockTime(0));
  EXPECT_EQ(Content(kWakelockCtrl), "");
  EXPECT_TRUE(power_.ConfigRxWakelockTime(500));
  EXPECT_EQ(Content(kWakelockCtrl), std::string("\xF4\x01\x00\x00", 4));
  EXPECT_FALSE(power_.ConfigRxWakelockTime(-1));
  fs::remove(vek::pathroot::Resolve(kWakelockCtrl));
  EXPECT_FALSE(power_.ConfigRxWakelockTime(500));
}

TEST_F(PowerManagerTest, LowPowerModeWakesSleepsAndTearsDown) {
  Node(kLpmEnable);
  Node(kLpmWaking);
  EXPECT_TRUE(power_.ResumeFromLowPowerMode());  // not set up: nothing written
  EXPECT_TRUE(power_.SuspendToLowPowerMode());
  EXPECT_EQ(Content(kLpmWaking), "");

  ASSERT_TRUE(power_.SetupLowPowerMode());
  EXPECT_TRUE(power_.IsLowPowerModeSetupCompleted());
  EXPECT_EQ(Content(kLpmEnable), "1");
  EXPECT_EQ(Content(kLpmWaking), "1");
  EXPECT_TRUE(power_.SuspendToLowPowerMode());
  EXPECT_EQ(Content(kLpmWaking), "10");
  EXPECT_TRUE(power_.ResumeFromLowPowerMode());
  EXPECT_EQ(Content(kLpmWaking), "101");

  power_.TeardownLowPowerMode();
  EXPECT_FALSE(power_.IsLowPowerModeSetupCompleted());
  EXPECT_EQ(Content(kLpmEnable), "0");
}

TEST_F(PowerManagerTest, LowPowerModeWithoutItsNodesFails) {
  vek::android_log::ScopedCapture capture;
  EXPECT_FALSE(power_.SetupLowPowerMode());
  EXPECT_TRUE(capture.Contains("SetupLowPowerMode: Unable to open LPM control port (" +
                               std::string(kLpmWaking) + "): "));
  Node(kLpmWaking);
  EXPECT_FALSE(power_.SetupLowPowerMode());  // the enable node is missing
  EXPECT_TRUE(capture.Contains("SetupLowPowerMode: Unable to open LPM driver, "));
  EXPECT_TRUE(power_.IsLowPowerModeSetupCompleted());  // the waking node stays open
  power_.TeardownLowPowerMode();
  EXPECT_FALSE(power_.IsLowPowerModeSetupCompleted());
  EXPECT_TRUE(capture.Contains("TeardownLowPowerMode: Unable to close LPM driver ("));
}

}  // namespace
}  // namespace bluetooth_hal::transport
