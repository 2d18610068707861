#pragma once

// The supply of the front end's LED transmitter: the power-management IC's
// buck-boost output (BOB) and LDO24 behind it, set to the lowest voltages
// that still carry the largest LED current asked for, off when no LED is
// needed; at the 100 mA level the buck-boost mode follows the battery.

#include <cstdint>

#include "pw_containers/inline_queue.h"
#include "pw_status/status.h"
#include "vek/hardware/pmic/pmx7300.h"

namespace vek::sensors::afe::ti::regulator {

class LedPowerSupply {
 public:
  virtual ~LedPowerSupply() = default;
  uint16_t MaxLedCurrentLimitMilliamps() { return DoMaxLedCurrentLimitMilliamps(); }
  pw::Status SetMaxLedCurrentMilliamps(uint16_t ma) { return DoSetMaxLedCurrentMilliamps(ma); }
  pw::Status SetBatteryStatus(uint32_t battery_mv, bool charging) {
    return DoSetBatteryStatus(battery_mv, charging);
  }

 private:
  virtual uint16_t DoMaxLedCurrentLimitMilliamps() = 0;
  virtual pw::Status DoSetMaxLedCurrentMilliamps(uint16_t ma) = 0;
  virtual pw::Status DoSetBatteryStatus(uint32_t battery_mv, bool charging) = 0;
};

}  // namespace vek::sensors::afe::ti::regulator

namespace vek::sensors::afe::ti::gen2 {

class Pmx7300LedSupply final : public regulator::LedPowerSupply {
 public:
  using Pmx7300 = hardware::pmic::Pmx7300;
  enum class MaxLedCurrent : uint8_t { kOff = 0, k10mA = 1, k100mA = 2, k150mA = 3 };

  static constexpr uint16_t kBobExtCtrlLed10mAMilliVolts = 3104;
  static constexpr uint16_t kLdo24VoutLed10mAMilliVolts = 3008;
  static constexpr Pmx7300::LdoRegulatorMode kLdo24ModeCtrlLed10mAMode =
      Pmx7300::LdoRegulatorMode::kLowPower;
  static constexpr uint16_t kBobExtCtrlLed100mAMilliVolts = 3648;
  static constexpr uint16_t kLdo24VoutLed100mAMilliVolts = 3440;
  static constexpr Pmx7300::LdoRegulatorMode kLdo24ModeCtrlLed100mAMode =
      Pmx7300::LdoRegulatorMode::kNormal;
  static constexpr uint16_t kBobExtCtrlLed150mAMilliVolts = 4320;
  static constexpr uint16_t kLdo24VoutLed150mAMilliVolts = 4048;
  static constexpr Pmx7300::LdoRegulatorMode kLdo24ModeCtrlLed150mAMode =
      Pmx7300::LdoRegulatorMode::kNormal;
  static constexpr uint32_t kBatteryThresholdMilliVolts = 3690;
  static constexpr size_t kBatteryWindow = 5;

  explicit Pmx7300LedSupply(Pmx7300& pmic) : pmic_(pmic) {}

  MaxLedCurrent level() const { return level_; }
  Pmx7300::BobRegulatorMode bob_mode() const { return bob_mode_; }
  bool bob_mode_locked() const { return bob_mode_locked_; }

 private:
  uint16_t DoMaxLedCurrentLimitMilliamps() override { return 150; }
  pw::Status DoSetMaxLedCurrentMilliamps(uint16_t ma) override;
  pw::Status DoSetBatteryStatus(uint32_t battery_mv, bool charging) override;

  void ConfigRegulators(MaxLedCurrent level);
  void SetBobRegulatorMode(Pmx7300::BobRegulatorMode mode);
  void ApplyLevel(MaxLedCurrent level, bool upwards);

  Pmx7300& pmic_;
  MaxLedCurrent level_ = MaxLedCurrent::kOff;
  // Locked while off, as turning the supply off leaves it: a battery sample
  // before the LEDs are first powered (the front end measuring without them)
  // changes nothing.
  bool bob_mode_locked_ = true;
  Pmx7300::BobRegulatorMode bob_mode_ = Pmx7300::BobRegulatorMode::kAuto;
  pw::InlineQueue<uint32_t, kBatteryWindow> battery_mv_;
};

}  // namespace vek::sensors::afe::ti::gen2
