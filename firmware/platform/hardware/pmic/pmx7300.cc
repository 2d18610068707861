#define PW_LOG_MODULE_NAME "PMIC"

#include "vek/hardware/pmic/pmx7300.h"

#include <cmath>

#include "pw_status/try.h"

namespace vek::hardware::pmic {
namespace {

constexpr float kMicroampsPerUnit = 61.0355f;
constexpr float kVoltsPerUnit = 0.000194636668f;
constexpr float kBclMilliampsPerUnit = 15.6f;
// The battery thermistor: 100 kohm at 25 degrees C, B = 4250 K, read as a
// fraction of a 16384 full scale against a 100 kohm pull-up.
constexpr float kThermistorFullScale = 16384.0f;
constexpr float kThermistorOhms = 100000.0f;
constexpr float kThermistorBeta = 4250.0f;
constexpr float kBetaOffset = 14.254570f;  // B / 298.15 K
constexpr float kKelvinOffset = 273.15f;

}  // namespace

pw::Result<uint8_t> Pmx7300::ReadRegister(uint16_t address) {
  return ReadRegister8(address, kTimeout);
}

pw::Status Pmx7300::SetRailMilliVolts(uint16_t voltage_register, uint16_t millivolts) {
  return WriteRegister16(voltage_register, millivolts, kTimeout);
}

pw::Status Pmx7300::SetLdoRailMode(uint16_t mode_register, LdoRegulatorMode mode) {
  return Write(mode_register, static_cast<uint8_t>(mode));
}

pw::Status Pmx7300::SetBobRailMode(uint16_t mode_register, BobRegulatorMode mode) {
  return Write(mode_register, static_cast<uint8_t>(mode));
}

pw::Status Pmx7300::EnablePeripheral(uint16_t enable_register, bool on) {
  return Write(enable_register, on ? 0x80 : 0);
}

pw::Status Pmx7300::EnablePbsMode(uint16_t pbs_register, bool on) {
  return Write(pbs_register, on ? 0x40 : 0);
}

pw::Status Pmx7300::SetGpioOutput(GpioPin pin, bool high) {
  return Write(static_cast<uint16_t>(kGpioOutputBase + pin * kGpioStride), high ? 0x80 : 0);
}

pw::Status Pmx7300::ReadPmicIntStatus(pw::ByteSpan buffer) {
  return ReadRegisters(kIntStatus, buffer, kTimeout);
}

pw::Status Pmx7300::PonHlosIntEnable(bool enable) {
  return Write(kPonHlosIntEnable, enable ? 1 : 0);
}

pw::Status Pmx7300::ClearXbgMainInt(uint8_t mask) { return Write(kXbgMainIntClear, mask); }

pw::Status Pmx7300::SetXbgDataRdyIrq(bool enable) {
  PW_TRY_ASSIGN(const uint8_t int_enable, ReadRegister(kXbgMainIntEnable));
  if (enable) {
    PW_TRY(Write(kXbgDataRdyConfig, 1));
    return Write(kXbgMainIntEnable, int_enable | kXbgDataReadyBit);
  }
  PW_TRY(Write(kXbgMainIntEnable, static_cast<uint8_t>(int_enable & ~kXbgDataReadyBit)));
  PW_TRY(ClearXbgMainInt(kXbgDataReadyBit));
  return Write(kXbgDataRdyConfig, 0);
}

pw::Result<int16_t> Pmx7300::ReadSigned16(uint16_t address) {
  PW_TRY_ASSIGN(const uint16_t raw, ReadRegister16(address, kTimeout));
  return static_cast<int16_t>(raw);
}

pw::Result<float> Pmx7300::GetBatteryCurrent(uint16_t current_register) {
  PW_TRY_ASSIGN(const int16_t raw, ReadSigned16(current_register));
  return static_cast<float>(raw) * kMicroampsPerUnit;
}

pw::Result<float> Pmx7300::GetXbgBatteryCurrentMilliamps() {
  PW_TRY_ASSIGN(const float microamps, GetBatteryCurrent(kXbgBatteryCurrent));
  return microamps / 1000.0f;
}

pw::Result<float> Pmx7300::GetXbgBatteryBurstCurrentMicroamps() {
  return GetBatteryCurrent(kXbgBatteryBurstCurrent);
}

pw::Result<float> Pmx7300::GetXbgBatteryVoltage() {
  PW_TRY_ASSIGN(const int16_t raw, ReadSigned16(kXbgBatteryVoltage));
  return static_cast<float>(raw) * kVoltsPerUnit;
}

pw::Result<float> Pmx7300::GetXbgBatteryTempC() {
  PW_TRY_ASSIGN(const uint16_t raw, ReadRegister16(kXbgThermistor, kTimeout));
  // A reading at or above full scale is an open thermistor: no temperature.
  if (raw == 0 || raw >= kThermistorFullScale) return pw::Status::OutOfRange();
  const float r = static_cast<float>(raw);
  const float ohms = r / (kThermistorFullScale - r) * kThermistorOhms;
  return kThermistorBeta / (std::log(ohms / kThermistorOhms) + kBetaOffset) - kKelvinOffset;
}

pw::Result<float> Pmx7300::GetBclBatteryCurrentMilliamps() {
  PW_TRY_ASSIGN(const uint8_t raw, ReadRegister(kBclBatteryCurrent));
  return static_cast<float>(static_cast<int8_t>(raw)) * kBclMilliampsPerUnit;
}

pw::Result<Pmx7300::ChargerStatus> Pmx7300::GetChargerStatus() {
  PW_TRY_ASSIGN(const uint8_t raw, ReadRegister(kChargerStatus));
  return static_cast<ChargerStatus>(raw & 0x07);
}

pw::Result<float> Pmx7300CurrentProvider::GetBattGaugeAveragedCurrentMa() {
  PW_TRY_ASSIGN(const float microamps, pmic_.GetXbgBatteryBurstCurrentMicroamps());
  return microamps / 1000.0f;
}

pw::Status Pmx7300CurrentProvider::VerifyHardwareConfiguration() {
  struct Expected {
    pw::Result<uint8_t> (Pmx7300::*read)();
    uint8_t value;
  };
  constexpr Expected kExpected[] = {{&Pmx7300::GetBclModeCtl, 0},
                                    {&Pmx7300::GetBclEnCtl, 0x80},
                                    {&Pmx7300::GetBclIAdcIntervalHpm, 6},
                                    {&Pmx7300::GetBclIAdcIntervalLpm, 6},
                                    {&Pmx7300::GetBclIAdcConvReq, 4}};
  for (const Expected& expected : kExpected) {
    PW_TRY_ASSIGN(const uint8_t value, (pmic_.*expected.read)());
    if (value != expected.value) return pw::Status::OutOfRange();
  }
  return pw::OkStatus();
}

}  // namespace vek::hardware::pmic
