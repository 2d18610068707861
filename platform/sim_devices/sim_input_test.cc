#include "sim_devices/sim_input.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace vek::device::palvine::host {
namespace {

using Kind = InputStimulus::Kind;

TEST(SimInputTest, StimuliThatParse) {
  std::optional<InputStimulus> rsb = ParseInputStimulus("  rsb -32768\n");
  ASSERT_TRUE(rsb.has_value());
  EXPECT_EQ(rsb->kind, Kind::kRsbMotion);
  EXPECT_EQ(rsb->motion, -32768);

  std::optional<InputStimulus> touch = ParseInputStimulus("touch 01 04 0a\tFF\n");
  ASSERT_TRUE(touch.has_value());
  EXPECT_EQ(touch->kind, Kind::kTouchReport);
  EXPECT_EQ(touch->report, (std::vector<uint8_t>{0x01, 0x04, 0x0A, 0xFF}));

  // A whole report of the controller fits; one byte more does not.
  std::string full = "touch ";
  for (int i = 0; i < 216; ++i) full += "ab";
  ASSERT_TRUE(ParseInputStimulus(full).has_value());
  EXPECT_EQ(ParseInputStimulus(full)->report.size(), 216u);
  EXPECT_FALSE(ParseInputStimulus(full + "ab").has_value());

  for (const auto& [text, lux] : {std::pair{"als 1000\n", 1000.0}, std::pair{"als 0", 0.0},
                                  std::pair{" als\t12.5 ", 12.5}, std::pair{"als 200000", 2e5}}) {
    std::optional<InputStimulus> light = ParseInputStimulus(text);
    ASSERT_TRUE(light.has_value()) << '"' << text << '"';
    EXPECT_EQ(light->kind, Kind::kAmbientLight);
    EXPECT_EQ(light->lux, lux);
  }

  struct BatteryCase {
    const char* text;
    int32_t mv;
    int32_t ma;
    uint8_t charger;
  };
  for (const BatteryCase& c : {BatteryCase{"battery 3850 -20 0", 3850, -20, 0},
                               BatteryCase{" battery\t3500  250 1\n", 3500, 250, 1},
                               BatteryCase{"battery 1 -5000 7", 1, -5000, 7},
                               BatteryCase{"battery 6000 5000 4", 6000, 5000, 4}}) {
    std::optional<InputStimulus> battery = ParseInputStimulus(c.text);
    ASSERT_TRUE(battery.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(battery->kind, Kind::kBattery);
    EXPECT_EQ(battery->battery_mv, c.mv);
    EXPECT_EQ(battery->battery_ma, c.ma);
    EXPECT_EQ(battery->charger_status, c.charger);
  }
}

TEST(SimInputTest, AnythingElseIsNoStimulus) {
  for (const char* text : {"", "rsb", "rsb 0", "rsb 32768", "rsb -32769", "rsb 5x", "rsb 1 2",
                           "touch", "touch 0", "touch 0g", "touch 012", "press 1", "RSB 1"}) {
    EXPECT_FALSE(ParseInputStimulus(text).has_value()) << '"' << text << '"';
  }
  for (const char* text :
       {"als", "als -1", "als 200001", "als nan", "als inf", "als 1e3", "als 5 lux"}) {
    EXPECT_FALSE(ParseInputStimulus(text).has_value()) << '"' << text << '"';
  }
  for (const char* text :
       {"battery", "battery 3850", "battery 3850 -20", "battery 0 0 0", "battery 6001 0 0",
        "battery 3850 -5001 0", "battery 3850 5001 0", "battery 3850 0 8", "battery 3850 0 -1",
        "battery 3850 0 1 2", "battery 3.8 0 0", "battery 3850 0x 0"}) {
    EXPECT_FALSE(ParseInputStimulus(text).has_value()) << '"' << text << '"';
  }
  EXPECT_FALSE(ParseInputStimulus("rsb 1" + std::string(kMaxInputFileBytes, ' ')).has_value());
}

}  // namespace
}  // namespace vek::device::palvine::host
