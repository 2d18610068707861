// The LED supply on the power-management IC.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/afe/ti/led_supply.h"
#include "vud/testing/vud_bus_test_util.h"

namespace vek::sensors::afe::ti {
namespace {

using Pmx7300 = hardware::pmic::Pmx7300;

// The supply drives the PMIC, which writes to a fake I2C bus, so the tests judge behaviour by the
// order and values of the bus writes. The members are declared in that order because each is built
// on the one before.
class LedSupplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i2c_.AddTarget(0x10);
    // The hook replaces real waiting with a call that returns at once. It points into this
    // fixture, so `TearDown` has to clear it before the member is gone.
    SetAfeSleepHook(&no_sleep_);
  }
  void TearDown() override { SetAfeSleepHook(nullptr); }

  // The PMIC writes since the last call, as "name=value".
  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    for (const auto& call : i2c_.TakeCalls()) {
      // A transfer needs two address bytes and at least one of data to count as a write; shorter
      // ones are skipped.
      if (call.tx.size() < 3) continue;
      const uint16_t reg = static_cast<uint16_t>(call.tx[0] << 8 | call.tx[1]);
      // The register address comes high byte first but the value low byte first: data bytes 0x40
      // 0x0E are 0x0E40, or 3648. A single data byte is taken as it is.
      const uint32_t value = call.tx.size() >= 4 ? call.tx[2] | call.tx[3] << 8 : call.tx[2];
      // A write to any other register shows up as "other", so an unexpected one breaks the
      // comparison instead of going unnoticed.
      const char* name = reg == Pmx7300::kBobExtCtrl1Mode      ? "bob_mode"
                         : reg == Pmx7300::kBobExtCtrl1Voltage ? "bob_mv"
                         : reg == Pmx7300::kBobExtCtrl1Enable  ? "bob_en"
                         : reg == Pmx7300::kLdo24Voltage       ? "ldo24_mv"
                         : reg == Pmx7300::kLdo24Mode          ? "ldo24_mode"
                         : reg == Pmx7300::kLdo24Enable        ? "ldo24_en"
                                                               : "other";
      out.push_back(std::string(name) + "=" + std::to_string(value));
    }
    return out;
  }

  SleepHook no_sleep_ = [](uint64_t) {};
  vud::testing::FakeI2cInitiator i2c_;
  Pmx7300 pmic_{i2c_};
  gen2::Pmx7300LedSupply supply_{pmic_};
};

// The BOB feeds the LDO, so its voltage has to stay above the LDO's during a change: 3648 over
// 3440 mV, then 4320 over 4048. Raising the LDO first would ask for 4048 mV from a 3648 mV input;
// lowering the BOB first would cause the same shortfall on the way down.
TEST_F(LedSupplyTest, StepsUpUpstreamFirstAndDownDownstreamFirst) {
  ASSERT_TRUE(supply_.SetMaxLedCurrentMilliamps(100).ok());
  EXPECT_EQ(Writes(), (std::vector<std::string>{"bob_mode=4", "bob_mv=3648", "ldo24_mode=7",
                                                "ldo24_mv=3440", "bob_en=128", "ldo24_en=128"}));
  ASSERT_TRUE(supply_.SetMaxLedCurrentMilliamps(150).ok());
  // The enables are absent here because both regulators are already on; only modes and voltages
  // are written.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"bob_mode=6", "bob_mv=4320", "ldo24_mode=7",
                                                "ldo24_mv=4048"}));
  ASSERT_TRUE(supply_.SetMaxLedCurrentMilliamps(100).ok());
  EXPECT_EQ(Writes(), (std::vector<std::string>{"ldo24_mv=3440", "ldo24_mode=7", "bob_mv=3648",
                                                "bob_mode=4"}));
  ASSERT_TRUE(supply_.SetMaxLedCurrentMilliamps(0).ok());
  // Switching off also goes downstream first and leaves the voltages alone; the mode is written
  // last.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"ldo24_en=0", "bob_en=0", "bob_mode=2"}));
  EXPECT_TRUE(supply_.bob_mode_locked());
  // 150 mA is the highest current accepted, so 151 is refused.
  EXPECT_EQ(supply_.SetMaxLedCurrentMilliamps(151).code(), pw::Status::OutOfRange().code());
}

// A request takes the lowest level that covers it: 10 mA still fits the 10 mA level, while 11 mA
// needs the 100 mA one.
TEST_F(LedSupplyTest, TenAndElevenMilliampsPickDifferentLevels) {
  ASSERT_TRUE(supply_.SetMaxLedCurrentMilliamps(10).ok());
  EXPECT_EQ(supply_.level(), gen2::Pmx7300LedSupply::MaxLedCurrent::k10mA);
  ASSERT_TRUE(supply_.SetMaxLedCurrentMilliamps(11).ok());
  EXPECT_EQ(supply_.level(), gen2::Pmx7300LedSupply::MaxLedCurrent::k100mA);
}

TEST_F(LedSupplyTest, OnlyTheFifthBatterySampleCanChangeTheMode) {
  ASSERT_TRUE(supply_.SetMaxLedCurrentMilliamps(100).ok());
  // Drops the power-up writes, so that the checks below see only what the battery samples cause.
  Writes();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(supply_.SetBatteryStatus(4000, false).ok());
  EXPECT_TRUE(Writes().empty());
  ASSERT_TRUE(supply_.SetBatteryStatus(4000, false).ok());
  // At 100 mA the mode starts as 4; five samples of 4000 mV bring it to 2, and five of 3000 mV
  // later take it back.
  EXPECT_EQ(Writes(), (std::vector<std::string>{"bob_mode=2"}));
  // Charging empties the window: five new samples are needed again.
  ASSERT_TRUE(supply_.SetBatteryStatus(3000, true).ok());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(supply_.SetBatteryStatus(3000, false).ok());
  EXPECT_TRUE(Writes().empty());
  ASSERT_TRUE(supply_.SetBatteryStatus(3000, false).ok());
  EXPECT_EQ(Writes(), (std::vector<std::string>{"bob_mode=4"}));
  EXPECT_TRUE(supply_.bob_mode_locked());  // for good at this level
}

// Battery samples while the LEDs have never been powered (the front end
// measuring skin response without them) change nothing; the mode follows the
// battery once the supply is at 100 mA.
TEST_F(LedSupplyTest, BatterySamplesBeforeTheLedsArePoweredChangeNothing) {
  EXPECT_TRUE(supply_.bob_mode_locked());
  // Six samples are one more than the window needs, so a change on the fifth would have shown up
  // in the writes.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(supply_.SetBatteryStatus(4000, false).ok());
  EXPECT_TRUE(Writes().empty());
  ASSERT_TRUE(supply_.SetMaxLedCurrentMilliamps(100).ok());
  // Reaching 100 mA releases the lock that held from construction, and from here the battery can
  // move the mode.
  EXPECT_FALSE(supply_.bob_mode_locked());
  Writes();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(supply_.SetBatteryStatus(4000, false).ok());
  EXPECT_EQ(Writes(), (std::vector<std::string>{"bob_mode=2"}));
}

}  // namespace
}  // namespace vek::sensors::afe::ti
