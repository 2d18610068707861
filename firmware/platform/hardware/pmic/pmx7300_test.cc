// The PMIC driver against the simulated PMIC on the PMIC bus (IOM1): register
// addressing, the fuel gauge's scales, the GPIO outputs and the interrupt
// enable sequence.

#include "vek/hardware/pmic/pmx7300.h"

#include <array>

#include "am_sim/pmic.h"
#include "am_sim/sim.h"
#include "freertos_test_port.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/iom.h"
#include "hardware/ambiq/apollo5/pad_config.h"

namespace vek::hardware::pmic {
namespace {

// The test's pads and their configurations.
constexpr uint32_t kIom1RecoveryPad = 8;
constexpr uint32_t kPmicIrqNPad = 79;
constexpr am_hal_gpio_pincfg_t kIom1RecoveryConfig =
    vek::hardware::ambiq::apollo5::pad::OpenDrain(true);
constexpr am_hal_gpio_pincfg_t kIom1SclDebugConfig =
    vek::hardware::ambiq::apollo5::pad::Input(false);
constexpr am_hal_gpio_pincfg_t kPmicIrqNConfig = vek::hardware::ambiq::apollo5::pad::Input(false);

using ambiq::apollo5::DigitalIn;
using ambiq::apollo5::DigitalOut;
using ambiq::apollo5::I2cInitiator;
using ambiq::apollo5::IomController;
using ::testing::ElementsAre;
using W = am_sim::PmicWrite;

class Pmx7300Test : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    freertos::test::ResetPort();
    ASSERT_EQ(initiator_.Enable(), pw::OkStatus());
    am_sim::PmicClearWrites();
  }

  alignas(32) std::array<uint32_t, 104> queue_{};
  alignas(32) std::array<std::byte, 128> rx_{};
  alignas(32) std::array<std::byte, 128> tx_{};
  IomController bus_{
      am_sim::kPmicIomModule, {}, 400000, AM_HAL_IOM_I2C_MODE, queue_, rx_, tx_, "i2c"};
  DigitalOut scl_recovery_{kIom1RecoveryPad, kIom1RecoveryConfig};
  DigitalIn scl_debug_{kIom1RecoveryPad, kIom1SclDebugConfig};
  I2cInitiator initiator_{bus_, scl_recovery_, scl_debug_};
  Pmx7300 pmic_{initiator_};
};

TEST_F(Pmx7300Test, FuelGaugeScales) {
  am_sim::PmicSetRegister16(Pmx7300::kXbgBatteryCurrent, static_cast<uint16_t>(-1000));
  EXPECT_NEAR(pmic_.GetXbgBatteryCurrentMilliamps().value(), -61.0355f, 1e-4f);
  am_sim::PmicSetRegister16(Pmx7300::kXbgBatteryBurstCurrent, 2);
  EXPECT_NEAR(pmic_.GetXbgBatteryBurstCurrentMicroamps().value(), 122.071f, 1e-3f);
  am_sim::PmicSetRegister16(Pmx7300::kXbgThermistor, 8192);
  EXPECT_NEAR(pmic_.GetXbgBatteryTempC().value(), 25.0f, 0.01f);
  am_sim::PmicSetRegister16(Pmx7300::kXbgBatteryVoltage, 20000);
  EXPECT_NEAR(pmic_.GetXbgBatteryVoltage().value(), 3.89273f, 1e-4f);
  am_sim::PmicSetRegister(Pmx7300::kBclBatteryCurrent, 0xF6);  // -10
  EXPECT_NEAR(pmic_.GetBclBatteryCurrentMilliamps().value(), -156.0f, 1e-3f);
  am_sim::PmicSetRegister(Pmx7300::kChargerStatus, 0xF9);
  EXPECT_EQ(pmic_.GetChargerStatus().value(), Pmx7300::ChargerStatus::kTrickle);
}

TEST_F(Pmx7300Test, ThermistorOutOfScaleHasNoTemperature) {
  // A full-scale reading would divide by zero: an open or shorted sensor.
  for (uint16_t raw : {uint16_t{0}, uint16_t{16384}, uint16_t{0xFFFF}}) {
    am_sim::PmicSetRegister16(Pmx7300::kXbgThermistor, raw);
    EXPECT_EQ(pmic_.GetXbgBatteryTempC().status(), pw::Status::OutOfRange()) << raw;
  }
}

TEST_F(Pmx7300Test, GpioOutputAndAdapter) {
  ASSERT_EQ(pmic_.SetGpioOutput(3, true), pw::OkStatus());
  Pmx7300PmicGpioOut reset_line(pmic_, 5);
  ASSERT_EQ(reset_line.Enable(), pw::OkStatus());
  ASSERT_EQ(reset_line.SetStateActive(), pw::OkStatus());
  ASSERT_EQ(reset_line.SetStateInactive(), pw::OkStatus());
  EXPECT_THAT(am_sim::PmicWrites(), ElementsAre(W{0x8A44, 0x80}, W{0x8C44, 0x80}, W{0x8C44, 0}));
  EXPECT_TRUE(am_sim::PmicGpioLevel(3));
  EXPECT_FALSE(am_sim::PmicGpioLevel(5));
}

TEST_F(Pmx7300Test, RegulatorsTakeMillivoltsLowByteFirstAndModesUnchanged) {
  ASSERT_EQ(pmic_.SetLdo26MilliVolts<3304>(), pw::OkStatus());
  ASSERT_EQ(pmic_.SetLdo26Mode(Pmx7300::LdoRegulatorMode::kLowPower), pw::OkStatus());
  ASSERT_EQ(pmic_.EnableLdo26(), pw::OkStatus());
  ASSERT_EQ(pmic_.EnableLdo21PbsMode(), pw::OkStatus());
  ASSERT_EQ(pmic_.SetBobExtCtrl1MilliVolts<4320>(), pw::OkStatus());
  EXPECT_THAT(am_sim::PmicWrites(),
              ElementsAre(W{0xDA40, 0xE8}, W{0xDA41, 0x0C}, W{0xDA45, 4}, W{0xDA46, 0x80},
                          W{0xD549, 0x40}, W{0xE54A, 0xE0}, W{0xE54B, 0x10}));
  const am_sim::PmicRegulator ldo26 = am_sim::PmicLdo(26);
  EXPECT_TRUE(ldo26.enabled);
  EXPECT_EQ(ldo26.millivolts, 3304);
  EXPECT_EQ(ldo26.mode, 4);
  EXPECT_TRUE(am_sim::PmicLdo21PbsMode());
}

TEST_F(Pmx7300Test, DataReadyInterruptSequences) {
  am_sim::PmicSetRegister(Pmx7300::kXbgMainIntEnable, 0x11);
  am_sim::PmicSetRegister(Pmx7300::kXbgMainIntStatus, 0x05);
  ASSERT_EQ(pmic_.SetXbgDataRdyIrq(true), pw::OkStatus());
  ASSERT_EQ(pmic_.SetXbgDataRdyIrq(false), pw::OkStatus());
  EXPECT_THAT(am_sim::PmicWrites(), ElementsAre(W{0x4F1A, 1}, W{0x4F15, 0x15}, W{0x4F15, 0x11},
                                                W{0x4F14, 0x04}, W{0x4F1A, 0}));
  EXPECT_EQ(pmic_.ReadXbgMainIntStatus().value(), 0x01);
}

// The chip's PMIC_IRQ_N (active low) on a pad: a conversion raises the fuel
// gauge's data-ready interrupt only once it is enabled; the line stays low
// until the status is cleared, and the status block shows the gauge's bit.
TEST_F(Pmx7300Test, DataReadyConversionsPullTheInterruptLineUntilCleared) {
  DigitalIn line(kPmicIrqNPad, kPmicIrqNConfig);
  ASSERT_EQ(line.Enable(), pw::OkStatus());
  am_sim::PmicSetInterruptPin(kPmicIrqNPad);
  am_sim::PmicSetBattery({3700, -50, 8192, 2});
  const auto active = [&] { return line.GetState().value() == pw::digital_io::State::kActive; };
  std::array<std::byte, 10> status{};

  am_sim::PmicXbgConversion();
  EXPECT_FALSE(active()) << "data ready is not enabled yet";
  EXPECT_NEAR(pmic_.GetXbgBatteryVoltage().value(), 3.7f, 2e-4f);
  EXPECT_NEAR(pmic_.GetXbgBatteryCurrentMilliamps().value(), -50.0f, 0.1f);
  EXPECT_EQ(pmic_.GetChargerStatus().value(), Pmx7300::ChargerStatus::kPreCharge);

  ASSERT_EQ(pmic_.SetXbgDataRdyIrq(true), pw::OkStatus());
  EXPECT_FALSE(active());
  am_sim::PmicXbgConversion();
  EXPECT_TRUE(active());
  ASSERT_EQ(pmic_.ReadPmicIntStatus(status), pw::OkStatus());
  EXPECT_EQ(status[3], std::byte{0x01});
  EXPECT_EQ(pmic_.ReadXbgMainIntStatus().value(), 0x04);

  ASSERT_EQ(pmic_.ClearXbgMainInt(0x04), pw::OkStatus());
  EXPECT_FALSE(active());
  ASSERT_EQ(pmic_.ReadPmicIntStatus(status), pw::OkStatus());
  EXPECT_EQ(status[3], std::byte{0});

  // Disabled again, a conversion leaves the line alone.
  ASSERT_EQ(pmic_.SetXbgDataRdyIrq(false), pw::OkStatus());
  am_sim::PmicXbgConversion();
  EXPECT_FALSE(active());
  EXPECT_EQ(pmic_.ReadXbgMainIntStatus().value(), 0);
}

TEST_F(Pmx7300Test, BusFailuresComeBackUnchanged) {
  am_sim::PmicSetAbsent(true);
  EXPECT_FALSE(pmic_.SetXbgDataRdyIrq(true).ok());
  EXPECT_FALSE(pmic_.GetXbgBatteryCurrentMilliamps().ok());
  Pmx7300CurrentProvider provider(pmic_);
  EXPECT_FALSE(provider.VerifyHardwareConfiguration().ok());
  EXPECT_THAT(am_sim::PmicWrites(), ElementsAre());
}

TEST_F(Pmx7300Test, CurrentProviderChecksTheLimiterConfiguration) {
  Pmx7300CurrentProvider provider(pmic_);
  EXPECT_EQ(provider.VerifyHardwareConfiguration(), pw::OkStatus());
  am_sim::PmicSetRegister(Pmx7300::kBclIAdcIntervalLpm, 5);
  EXPECT_EQ(provider.VerifyHardwareConfiguration(), pw::Status::OutOfRange());
  am_sim::PmicSetRegister16(Pmx7300::kXbgBatteryBurstCurrent, static_cast<uint16_t>(-2000));
  EXPECT_NEAR(provider.GetBattGaugeAveragedCurrentMa().value(), -122.071f, 1e-3f);
}

}  // namespace
}  // namespace vek::hardware::pmic
