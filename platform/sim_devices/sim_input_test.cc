/*
 * Checks ParseInputStimulus alone, with no clock, file or chip model. One test feeds it accepted
 * texts, including values at the limits, and compares the parsed fields. The other feeds it
 * refused texts and looks for a fragment of the message in each reason, so a change of wording in
 * the parser can fail here too.
 */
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
  // Covers surrounding blanks and the lowest motion an int16_t holds.
  std::optional<InputStimulus> rsb = ParseInputStimulus("  rsb -32768\n");
  ASSERT_TRUE(rsb.has_value());
  EXPECT_EQ(rsb->kind, Kind::kRsbMotion);
  EXPECT_EQ(rsb->motion, -32768);

  // Mixes a space, a tab and both letter cases between and within the pairs.
  std::optional<InputStimulus> touch = ParseInputStimulus("touch 01 04 0a\tFF\n");
  ASSERT_TRUE(touch.has_value());
  EXPECT_EQ(touch->kind, Kind::kTouchReport);
  EXPECT_EQ(touch->report, (std::vector<uint8_t>{0x01, 0x04, 0x0A, 0xFF}));

  // A whole report of the controller fits; one byte more does not.
  std::string full = "touch ";
  // Each turn adds one pair with no blank, so 216 turns make 216 bytes.
  for (int i = 0; i < 216; ++i) full += "ab";
  ASSERT_TRUE(ParseInputStimulus(full).has_value());
  EXPECT_EQ(ParseInputStimulus(full)->report.size(), 216u);
  EXPECT_FALSE(ParseInputStimulus(full + "ab").has_value());

  // These values are exact in binary, so the doubles can be compared for equality. The last one is
  // the highest brightness accepted.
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
  // The last two rows put the voltage and the current at their limits, which are part of the
  // allowed range; the row with charger 7 does the same for the status.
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

TEST(SimInputTest, AnythingElseIsNoStimulusAndSaysWhy) {
  struct Case {
    std::string text;
    std::string reason;  // a text the reason holds
  };
  const char* kBattery = "battery takes <mV 1 to 6000> <mA -5000 to 5000> <charger 0 to 7>";
  // Each row's second text need only occur somewhere in the reason, so most rows give just the
  // quoted input. In the last row "rsb 1" would parse after trimming; its 1024 added blanks bring
  // it to 1029 bytes, which the length test refuses first.
  const std::vector<Case> cases = {
      {"", "empty"},
      {"rsb", "rsb takes a motion of -32768 to 32767, not 0: \"\""},
      {"rsb 0", "not 0: \"0\""},
      {"rsb 32768", "\"32768\""},
      {"rsb -32769", "\"-32769\""},
      {"rsb 5x", "\"5x\""},
      {"rsb 1 2", "\"1 2\""},
      {"rsb 1\n\x1b[2J", "\"1??[2J\""},  // outside bytes are not echoed raw
      {"touch", "touch takes 1 to 216 bytes as hexadecimal pairs"},
      {"touch 0", "touch takes"},
      {"touch 0g", "touch takes"},
      {"touch 012", "touch takes"},
      {"press 1", "unknown stimulus \"press\" (rsb, touch, als or battery)"},
      {"RSB 1", "unknown stimulus \"RSB\""},
      {std::string(40, 'x') + " 1", "unknown stimulus \"" + std::string(32, 'x') + "...\""},
      {"als", "als takes a decimal number of lux, 0 to 200000"},
      {"als -1", "\"-1\""},
      {"als 200001", "\"200001\""},
      {"als nan", "\"nan\""},
      {"als inf", "\"inf\""},
      {"als 1e3", "\"1e3\""},
      {"als 5 lux", "\"5 lux\""},
      {"battery", "mV \"\""},
      {"battery 3850", "mA \"\""},
      {"battery 3850 -20", "charger \"\""},
      {"battery 0 0 0", "mV \"0\""},
      {"battery 6001 0 0", "mV \"6001\""},
      {"battery 3850 -5001 0", "mA \"-5001\""},
      {"battery 3850 5001 0", "mA \"5001\""},
      {"battery 3850 0 8", "charger \"8\""},
      {"battery 3850 0 -1", "charger \"-1\""},
      {"battery 3850 0 1 2", "more than three fields"},
      {"battery 3.8 0 0", "mV \"3.8\""},
      {"battery 3850 0x 0", "mA \"0x\""},
      {"rsb 1" + std::string(kMaxInputFileBytes, ' '), "longer than 1024 bytes"},
  };
  for (const Case& c : cases) {
    std::string reason;
    // A refusal must both return nothing and fill in the reason, whose text is printed when the
    // fragment isn't found.
    EXPECT_FALSE(ParseInputStimulus(c.text, &reason).has_value()) << '"' << c.text << '"';
    EXPECT_NE(reason.find(c.reason), std::string::npos) << '"' << c.text << "\": " << reason;
    // Rows whose fragment starts with a battery field name must hold the usage text as well, since
    // the parser puts it before the field at fault.
    if (c.reason.rfind("mV", 0) == 0 || c.reason.rfind("mA", 0) == 0 ||
        c.reason.rfind("charger", 0) == 0) {
      EXPECT_NE(reason.find(kBattery), std::string::npos) << reason;
    }
  }
}

}  // namespace
}  // namespace vek::device::palvine::host
