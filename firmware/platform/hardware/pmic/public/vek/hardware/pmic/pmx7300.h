#pragma once

// The power-management IC at 0x10 on the PMIC I2C bus: the regulators the
// MCU drives (LDO21, LDO24, LDO26, the buck-boost's external control 1),
// sleep clock 3, the PMIC GPIO outputs, the interrupt blocks, the charger
// status, the battery current limiter (BCL) and the fuel gauge (Xbg).
//
// Registers have 16-bit addresses sent high byte first (peripheral, then
// register) and 8-bit values; a 16-bit value occupies a register pair, low
// byte at the lower address. Every access has a 100 ms time-out; bus
// failures are returned unchanged and nothing is retried.

#include <chrono>
#include <cstdint>

#include "pw_bytes/span.h"
#include "pw_digital_io/digital_io.h"
#include "pw_i2c/initiator.h"
#include "pw_i2c/register_device.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace vek::hardware::pmic {

class Pmx7300 : public pw::i2c::RegisterDevice {
 public:
  static constexpr pw::i2c::Address kAddress = pw::i2c::Address::SevenBit<0x10>();
  static constexpr std::chrono::milliseconds kTimeout{100};

  // Written unchanged to the mode registers.
  enum class LdoRegulatorMode : uint8_t {
    kRetention = 2,
    kLowPower = 4,
    kAuto = 6,
    kNormal = 7,
  };
  enum class BobRegulatorMode : uint8_t {
    kPassThrough = 2,
    kPfm = 4,
    kAuto = 6,
  };
  using GpioPin = uint8_t;
  // Bits 0-2 of the charger status register.
  enum class ChargerStatus : uint8_t {
    kInhibit = 0,
    kTrickle = 1,
    kPreCharge = 2,
    kFullOn = 3,
    kTaper = 4,
    kTermination = 5,
    kPause = 6,
    kDisabled = 7,
  };

  // Register addresses.
  static constexpr uint16_t kIntStatus = 0x0550;
  static constexpr uint16_t kPonHlosIntEnable = 0x131A;
  static constexpr uint16_t kChargerStatus = 0x2607;
  static constexpr uint16_t kBclModeCtl = 0x4740;
  static constexpr uint16_t kBclEnCtl = 0x4746;
  static constexpr uint16_t kBclIAdcConvReq = 0x4782;
  static constexpr uint16_t kBclIAdcIntervalHpm = 0x4783;
  static constexpr uint16_t kBclIAdcIntervalLpm = 0x4784;
  static constexpr uint16_t kBclBatteryCurrent = 0x4786;
  static constexpr uint16_t kXbgMainIntClear = 0x4F14;
  static constexpr uint16_t kXbgMainIntEnable = 0x4F15;
  static constexpr uint16_t kXbgMainIntStatus = 0x4F18;
  static constexpr uint16_t kXbgDataRdyConfig = 0x4F1A;
  static constexpr uint16_t kXbgBatteryVoltage = 0x4F76;
  static constexpr uint16_t kXbgBatteryCurrent = 0x4F7A;
  static constexpr uint16_t kXbgThermistor = 0x4F7C;
  static constexpr uint16_t kXbgBatteryBurstCurrent = 0x4FA4;
  static constexpr uint16_t kSleepClk3Enable = 0x6246;
  static constexpr uint16_t kGpioOutputBase = 0x8744;
  static constexpr uint16_t kGpioStride = 0x100;
  static constexpr uint16_t kLdo21PbsMode = 0xD549;
  static constexpr uint16_t kLdo24Voltage = 0xD840;
  static constexpr uint16_t kLdo24Mode = 0xD845;
  static constexpr uint16_t kLdo24Enable = 0xD846;
  static constexpr uint16_t kLdo26Voltage = 0xDA40;
  static constexpr uint16_t kLdo26Mode = 0xDA45;
  static constexpr uint16_t kLdo26Enable = 0xDA46;
  static constexpr uint16_t kBobExtCtrl1Enable = 0xE531;
  static constexpr uint16_t kBobExtCtrl1Voltage = 0xE54A;
  static constexpr uint16_t kBobExtCtrl1Mode = 0xE551;
  static constexpr uint8_t kXbgDataReadyBit = 1u << 2;

  explicit Pmx7300(pw::i2c::Initiator& initiator)
      : pw::i2c::RegisterDevice(initiator, kAddress, std::endian::big, std::endian::little,
                                pw::i2c::RegisterAddressSize::k2Bytes) {}

  // Generic access.
  pw::Result<uint8_t> ReadRegister(uint16_t address);
  pw::Status SetRailMilliVolts(uint16_t voltage_register, uint16_t millivolts);
  pw::Status SetLdoRailMode(uint16_t mode_register, LdoRegulatorMode mode);
  pw::Status SetBobRailMode(uint16_t mode_register, BobRegulatorMode mode);
  // Writes 0x80 (on) or 0.
  pw::Status EnablePeripheral(uint16_t enable_register, bool on);
  // Writes 0x40 (on) or 0.
  pw::Status EnablePbsMode(uint16_t pbs_register, bool on);

  // Regulators and clocks.
  pw::Status EnableLdo21PbsMode() { return EnablePbsMode(kLdo21PbsMode, true); }
  pw::Status DisableLdo21PbsMode() { return EnablePbsMode(kLdo21PbsMode, false); }
  pw::Status EnableLdo24() { return EnablePeripheral(kLdo24Enable, true); }
  pw::Status DisableLdo24() { return EnablePeripheral(kLdo24Enable, false); }
  pw::Status SetLdo24ModeCtrlMode(LdoRegulatorMode mode) {
    return SetLdoRailMode(kLdo24Mode, mode);
  }
  template <uint16_t kMilliVolts>
  pw::Status SetLdo24MilliVolts() {
    static_assert(kMilliVolts == 3008 || kMilliVolts == 3440 || kMilliVolts == 4048);
    return SetRailMilliVolts(kLdo24Voltage, kMilliVolts);
  }
  pw::Status EnableLdo26() { return EnablePeripheral(kLdo26Enable, true); }
  pw::Status SetLdo26Mode(LdoRegulatorMode mode) { return SetLdoRailMode(kLdo26Mode, mode); }
  template <uint16_t kMilliVolts>
  pw::Status SetLdo26MilliVolts() {
    static_assert(kMilliVolts == 3304);
    return SetRailMilliVolts(kLdo26Voltage, kMilliVolts);
  }
  pw::Status EnableBobExtCtrl1() { return EnablePeripheral(kBobExtCtrl1Enable, true); }
  pw::Status DisableBobExtCtrl1() { return EnablePeripheral(kBobExtCtrl1Enable, false); }
  pw::Status SetBobExtCtrl1Mode(BobRegulatorMode mode) {
    return SetBobRailMode(kBobExtCtrl1Mode, mode);
  }
  template <uint16_t kMilliVolts>
  pw::Status SetBobExtCtrl1MilliVolts() {
    static_assert(kMilliVolts == 3104 || kMilliVolts == 3648 || kMilliVolts == 4320);
    return SetRailMilliVolts(kBobExtCtrl1Voltage, kMilliVolts);
  }
  pw::Status EnableSleepClk3() { return EnablePeripheral(kSleepClk3Enable, true); }

  // Writes 0x80 (high) or 0 to the pin's output register.
  pw::Status SetGpioOutput(GpioPin pin, bool high);

  // Interrupts.
  pw::Status ReadPmicIntStatus(pw::ByteSpan buffer);
  pw::Status PonHlosIntEnable(bool enable);
  pw::Result<uint8_t> ReadXbgMainIntStatus() { return ReadRegister(kXbgMainIntStatus); }
  pw::Status ClearXbgMainInt(uint8_t mask);
  pw::Status SetXbgDataRdyIrq(bool enable);

  // Battery and charger.
  pw::Result<float> GetBatteryCurrent(uint16_t current_register);  // microamps
  pw::Result<float> GetXbgBatteryCurrentMilliamps();
  pw::Result<float> GetXbgBatteryBurstCurrentMicroamps();
  pw::Result<float> GetXbgBatteryVoltage();  // volts
  pw::Result<float> GetXbgBatteryTempC();
  pw::Result<float> GetBclBatteryCurrentMilliamps();
  pw::Result<ChargerStatus> GetChargerStatus();
  pw::Result<uint8_t> GetBclEnCtl() { return ReadRegister(kBclEnCtl); }
  pw::Result<uint8_t> GetBclModeCtl() { return ReadRegister(kBclModeCtl); }
  pw::Result<uint8_t> GetBclIAdcConvReq() { return ReadRegister(kBclIAdcConvReq); }
  pw::Result<uint8_t> GetBclIAdcIntervalHpm() { return ReadRegister(kBclIAdcIntervalHpm); }
  pw::Result<uint8_t> GetBclIAdcIntervalLpm() { return ReadRegister(kBclIAdcIntervalLpm); }

 private:
  pw::Status Write(uint16_t address, uint8_t value) {
    return WriteRegister8(address, value, kTimeout);
  }
  pw::Result<int16_t> ReadSigned16(uint16_t address);
};

// A digital output on a PMIC GPIO (the display panel's reset line). Enabling
// and disabling touch no register.
class Pmx7300PmicGpioOut : public pw::digital_io::DigitalOut {
 public:
  Pmx7300PmicGpioOut(Pmx7300& pmic, Pmx7300::GpioPin pin) : pmic_(pmic), pin_(pin) {}

 private:
  pw::Status DoEnable(bool) override { return pw::OkStatus(); }
  pw::Status DoSetState(pw::digital_io::State state) override {
    return pmic_.SetGpioOutput(pin_, state == pw::digital_io::State::kActive);
  }

  Pmx7300& pmic_;
  Pmx7300::GpioPin pin_;
};

// The battery current for the power monitors.
class Pmx7300CurrentProvider {
 public:
  explicit Pmx7300CurrentProvider(Pmx7300& pmic) : pmic_(pmic) {}
  virtual ~Pmx7300CurrentProvider() = default;

  // The fuel gauge's current.
  virtual pw::Result<float> GetInstantBattCurrentMa() {
    return pmic_.GetXbgBatteryCurrentMilliamps();
  }
  // The fuel gauge's burst (averaged) current.
  virtual pw::Result<float> GetBattGaugeAveragedCurrentMa();
  // The current limiter's reading.
  virtual pw::Result<float> GetBattGaugeInstantCurrentMa() {
    return pmic_.GetBclBatteryCurrentMilliamps();
  }
  // OK when the current limiter is set up as the board expects (mode 0,
  // enable 0x80, both ADC intervals 6, conversion request 4); OUT_OF_RANGE
  // otherwise.
  virtual pw::Status VerifyHardwareConfiguration();

 private:
  Pmx7300& pmic_;
};

}  // namespace vek::hardware::pmic
