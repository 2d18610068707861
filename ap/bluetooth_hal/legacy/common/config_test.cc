/*
 * Checks how a Config turns text files into settings: the line syntax, value parsing, defaults, an
 * overlay on a base file, and the copying of some keys into system properties. The fixture holds a
 * temporary root; each text is written below it under the path that Config names and then loaded
 * into a new Config. The tests read the results through getters, public fields or the property
 * store.
 */
#include "bluetooth_hal/legacy/common/config.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::conf {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  // Writes `text` as the file `path` under the root.
  static void WriteFile(const std::string& path, const std::string& text) {
    // A fatal assertion returns from this helper only: the calling test runs on, without the file.
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(path));
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // LoadConfig opens the file. Opening it also empties a file left by an earlier case.
    std::ofstream(vek::pathroot::Resolve(path)) << text;
  }
  // Starts from a new Config on each call, so a key set by one case cannot show up in the next.
  Config LoadFromText(const std::string& text) {
    WriteFile(Config::kConfigFile, text);
    Config config;
    config.LoadConfig(Config::kConfigFile);
    return config;
  }

  vek::pathroot::TempRoot root_{"bt_legacy_config"};
};

// An equals sign or blanks end the key, and a second equals sign ends the value. Blanks inside a
// value stay, those after it go. Keys are case-sensitive, an empty value keeps the default, and
// the last of two equal keys wins.
TEST_F(ConfigTest, LineForms) {
  struct Case {
    const char* text;
    const char* port;
  } cases[] = {
      {"UartPort = /dev/x\n", "/dev/x"},
      {"UartPort /dev/x\n", "/dev/x"},
      {"UartPort=/dev/x", "/dev/x"},
      {"UartPort\t=\t/dev/tty 2  \r\n", "/dev/tty 2"},
      {"UartPort=\n", "/dev/ttySAC16"},
      {"UartPort = /dev/a\nUartPort = /dev/b\n", "/dev/b"},
      {"#UartPort = /dev/x\n", "/dev/ttySAC16"},
      {"  #UartPort = /dev/x\n", "/dev/ttySAC16"},
      {"uartport = /dev/x\n", "/dev/ttySAC16"},
      {"UartPort = /dev/x=/dev/y\n", "/dev/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoadFromText(c.text).uart_port_, c.port) << c.text;
  }
}

// The getter is the inverse of the key: "true" and "1" turn fast download off, while "TRUE" is not
// recognised and leaves it on. Not each flag takes "1", as the next key shows. Numbers use their
// leading digits: "250ms" gives 250, and "abc" gives 0, not the default 100.
TEST_F(ConfigTest, ValueParsing) {
  EXPECT_TRUE(LoadFromText("FastDownloadDisable = TRUE\n").GetFastDownloadState());
  EXPECT_FALSE(LoadFromText("FastDownloadDisable = true\n").GetFastDownloadState());
  EXPECT_FALSE(LoadFromText("FastDownloadDisable = 1\n").GetFastDownloadState());
  EXPECT_FALSE(LoadFromText("SarBackOffHighResolution = 1\n").sar_backoff_high_resolution_);
  EXPECT_TRUE(LoadFromText("SarBackOffHighResolution = true\n").sar_backoff_high_resolution_);
  EXPECT_TRUE(LoadFromText("YrePowerPinCtrlCheckEnable = 1\n").DoNeedYrePowerPinCtrlCheck());
  EXPECT_EQ(LoadFromText("BigHammerBtRegOnDelay = abc\n").bt_reg_on_delay_, 0);
  EXPECT_EQ(LoadFromText("BigHammerBtRegOnDelay = 250ms\n").bt_reg_on_delay_, 250);
  EXPECT_EQ(LoadFromText("UartBaudrate = 4000000\n").GetBaudRate(), 4000000);
  EXPECT_EQ(LoadFromText("MaxVudRecoveryTimeInSeconds = 30\n").max_vud_recovery_time_s_, 30);
  EXPECT_EQ(
      LoadFromText("MinVudDisconnectionIntervalInSeconds = 60\n").min_vud_disconnection_interval_s_,
      60);
  const Config stages = LoadFromText("HwStageDoesNotCtrlPowerPinFromYre = EVT-DVT--PVT\n");
  EXPECT_EQ(stages.hw_stages_without_yre_power_pin_ctrl_,
            (std::vector<std::string>{"EVT", "DVT", "", "PVT"}));

  const Config defaults;
  EXPECT_TRUE(defaults.GetFastDownloadState());
  EXPECT_EQ(defaults.GetBaudRate(), 3000000);
  EXPECT_EQ(defaults.bt_reg_on_delay_, 100);
  EXPECT_EQ(defaults.max_vud_recovery_time_s_, 15);
  EXPECT_EQ(defaults.min_vud_disconnection_interval_s_, 3600);
}

// The 11 characters of "UartPort = " and 244 letters fill the 255 exactly, so the second key
// starts a new piece.
TEST_F(ConfigTest, LongLineIsReadInPieces) {
  // 255 characters make one piece; the rest is a line of its own.
  const std::string text = "UartPort = " + std::string(244, 'a') + "UartBaudrate = 9600\n";
  const Config config = LoadFromText(text);
  EXPECT_EQ(config.uart_port_, std::string(244, 'a'));
  EXPECT_EQ(config.GetBaudRate(), 9600);
}

TEST_F(ConfigTest, OverlayWinsAndPropertiesAreCopied) {
  ASSERT_TRUE(android::base::SetPropertyForTesting("ro.build.type", "user"));
  WriteFile(Config::kConfigFile,
            "UartPort = /dev/base\nUartBaudrate = 115200\nBtOpusEnabled = true\n"
            "BqrEventMaskValueUpdate = 7\n");
  WriteFile(Config::kOverlayFile, "UartPort = /dev/overlay\nPOFEnable = false\n");
  Config config;
  config.LoadConfig(Config::kConfigFile);
  // Loading into the same object changes just the keys that the overlay names; the baud rate stays
  // at 115200 from the base file.
  config.LoadConfig(Config::kOverlayFile);
  EXPECT_EQ(config.uart_port_, "/dev/overlay");
  EXPECT_EQ(config.GetBaudRate(), 115200);
  EXPECT_EQ(android::base::GetProperty("persist.bluetooth.opus.enabled", ""), "true");
  EXPECT_EQ(android::base::GetProperty("persist.bluetooth.finder.enable", ""), "false");
  // Only debug builds take the quality-report mask.
  EXPECT_EQ(android::base::GetProperty("persist.bluetooth.bqr.event_mask", "unset"), "unset");
  ASSERT_TRUE(android::base::SetPropertyForTesting("ro.build.type", "userdebug"));
  config.LoadConfig(Config::kConfigFile);
  EXPECT_EQ(android::base::GetProperty("persist.bluetooth.bqr.event_mask", "unset"), "7");
}

TEST_F(ConfigTest, MissingFileKeepsDefaults) {
  Config config;
  config.LoadConfig("/vendor/etc/bluetooth/none.conf");
  EXPECT_EQ(config.uart_port_, "/dev/ttySAC16");
}

// Each character of the second argument separates on its own. Two separators give three pieces,
// and an empty text gives one empty piece.
TEST(ConfigSplitTest, KeepsEmptyPieces) {
  EXPECT_EQ(Config::Split("-a-", "-"), (std::vector<std::string>{"", "a", ""}));
  EXPECT_EQ(Config::Split("", "-"), (std::vector<std::string>{""}));
  EXPECT_EQ(Config::Split("a,b;c", ",;"), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace android::hardware::bluetooth::conf
