// Powers the LEDs from two regulators in a row, a buck-boost (BOB) feeding LDO24, at one of four
// levels. A requested current is rounded up to a level, and ConfigRegulators moves both regulators
// there in an order that depends on the direction. At the 100 mA level the battery readings then
// choose the BOB mode; at the others bob_mode_locked_ keeps them from doing so. A regulator call
// that fails stops the program through PW_CHECK.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/led_supply.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/afe/ti/afe_types.h"

namespace vek::sensors::afe::ti::gen2 {
namespace {

using Mode = hardware::pmic::Pmx7300::BobRegulatorMode;

}  // namespace

// Rounds up to the next level: 60 mA gives the 100 mA level, 101 gives 150 and 0 turns the supply
// off. Anything above 150 is refused and leaves the regulators as they are.
pw::Status Pmx7300LedSupply::DoSetMaxLedCurrentMilliamps(uint16_t ma) {
  MaxLedCurrent level;
  if (ma > 150) {
    PW_LOG_ERROR("Desired AFE LED current (%d mA) not supported", ma);
    return pw::Status::OutOfRange();
  } else if (ma > 100) {
    level = MaxLedCurrent::k150mA;
  } else if (ma > 10) {
    level = MaxLedCurrent::k100mA;
  } else if (ma > 0) {
    level = MaxLedCurrent::k10mA;
  } else {
    level = MaxLedCurrent::kOff;
  }
  ConfigRegulators(level);
  return pw::OkStatus();
}

void Pmx7300LedSupply::SetBobRegulatorMode(Mode bob_mode) {
  if (bob_mode == bob_mode_) return;
  PW_LOG_INFO("Set BOB mode to %d", static_cast<int>(bob_mode));
  PW_CHECK_OK(pmic_.SetBobExtCtrl1Mode(bob_mode));
  bob_mode_ = bob_mode;
}

void Pmx7300LedSupply::ApplyLevel(MaxLedCurrent level, bool upwards) {
  // Upwards the upstream buck-boost first, downwards the downstream LDO.
  switch (level) {
    case MaxLedCurrent::k10mA:
      if (upwards) {
        bob_mode_locked_ = true;
        SetBobRegulatorMode(Mode::kPassThrough);
        PW_CHECK_OK(pmic_.SetBobExtCtrl1MilliVolts<kBobExtCtrlLed10mAMilliVolts>());
        PW_CHECK_OK(pmic_.SetLdo24ModeCtrlMode(kLdo24ModeCtrlLed10mAMode));
        PW_CHECK_OK(pmic_.SetLdo24MilliVolts<kLdo24VoutLed10mAMilliVolts>());
      } else {
        PW_CHECK_OK(pmic_.SetLdo24MilliVolts<kLdo24VoutLed10mAMilliVolts>());
        PW_CHECK_OK(pmic_.SetLdo24ModeCtrlMode(kLdo24ModeCtrlLed10mAMode));
        PW_CHECK_OK(pmic_.SetBobExtCtrl1MilliVolts<kBobExtCtrlLed10mAMilliVolts>());
        bob_mode_locked_ = true;
        SetBobRegulatorMode(Mode::kPassThrough);
      }
      break;
    case MaxLedCurrent::k100mA:
      if (upwards) {
        // Unlocking hands the mode over to DoSetBatteryStatus; PFM is the starting point until a
        // full window of readings is in.
        bob_mode_locked_ = false;
        SetBobRegulatorMode(Mode::kPfm);
        PW_CHECK_OK(pmic_.SetBobExtCtrl1MilliVolts<kBobExtCtrlLed100mAMilliVolts>());
        PW_CHECK_OK(pmic_.SetLdo24ModeCtrlMode(kLdo24ModeCtrlLed100mAMode));
        PW_CHECK_OK(pmic_.SetLdo24MilliVolts<kLdo24VoutLed100mAMilliVolts>());
      } else {
        PW_CHECK_OK(pmic_.SetLdo24MilliVolts<kLdo24VoutLed100mAMilliVolts>());
        PW_CHECK_OK(pmic_.SetLdo24ModeCtrlMode(kLdo24ModeCtrlLed100mAMode));
        PW_CHECK_OK(pmic_.SetBobExtCtrl1MilliVolts<kBobExtCtrlLed100mAMilliVolts>());
        bob_mode_locked_ = false;
        SetBobRegulatorMode(Mode::kPfm);
      }
      break;
    // The highest level is reached from below only, so there is no downward branch.
    case MaxLedCurrent::k150mA:
      if (upwards) {
        bob_mode_locked_ = true;
        SetBobRegulatorMode(Mode::kAuto);
        PW_CHECK_OK(pmic_.SetBobExtCtrl1MilliVolts<kBobExtCtrlLed150mAMilliVolts>());
        PW_CHECK_OK(pmic_.SetLdo24ModeCtrlMode(kLdo24ModeCtrlLed150mAMode));
        PW_CHECK_OK(pmic_.SetLdo24MilliVolts<kLdo24VoutLed150mAMilliVolts>());
      }
      break;
    case MaxLedCurrent::kOff:
      break;
  }
}

void Pmx7300LedSupply::ConfigRegulators(MaxLedCurrent level) {
  if (level == level_) return;
  if (level == MaxLedCurrent::kOff) {
    PW_LOG_INFO("Turning off AFE_TX voltage");
    // The LDO goes off before the BOB that feeds it. The readings are dropped and the mode locked,
    // so battery reports change nothing while the supply is off.
    PW_CHECK_OK(pmic_.DisableLdo24());
    PW_CHECK_OK(pmic_.DisableBobExtCtrl1());
    SetBobRegulatorMode(Mode::kPassThrough);
    battery_mv_.clear();
    bob_mode_locked_ = true;
  } else if (level < level_) {
    PW_LOG_INFO("Stepping Down AFE_TX voltage");
    ApplyLevel(level, false);
  } else {
    PW_LOG_INFO("Stepping Up AFE_TX voltage");
    const bool from_off = level_ == MaxLedCurrent::kOff;
    ApplyLevel(level, true);
    // Coming from off, both voltages are already set when the outputs are switched on, the
    // upstream BOB first.
    if (from_off) {
      PW_CHECK_OK(pmic_.EnableBobExtCtrl1());
      PW_CHECK_OK(pmic_.EnableLdo24());
    }
  }
  level_ = level;
  // Holds the caller for 1 ms after a change of level. An unchanged level returns at the top
  // without waiting.
  AfeSleepNs(1000000);
}

pw::Status Pmx7300LedSupply::DoSetBatteryStatus(uint32_t battery_mv, bool charging) {
  // Readings taken while charging are left out, and the older ones are dropped too, so an average
  // never spans a charging period.
  if (charging) {
    battery_mv_.clear();
    return pw::OkStatus();
  }
  battery_mv_.push_overwrite(battery_mv);
  // While the mode is locked, readings are still collected, so a full window may be ready as soon
  // as the 100 mA level unlocks it.
  if (bob_mode_locked_) return pw::OkStatus();
  // Guards the rule that ApplyLevel keeps: of the levels it sets up, 100 mA alone leaves the mode
  // unlocked.
  PW_CHECK(level_ == MaxLedCurrent::k100mA);
  if (battery_mv_.size() < kBatteryWindow) return pw::OkStatus();
  uint32_t sum = 0;
  for (uint32_t mv : battery_mv_) sum += mv;
  const uint32_t average = sum / kBatteryWindow;
  if (average < kBatteryThresholdMilliVolts) {
    // A low average changes nothing while the mode is still PFM. Once a high average has moved it
    // to pass-through, the first low one brings PFM back and locks it, so a battery hovering at
    // the threshold can't toggle the mode until the level is set up again.
    if (bob_mode_ != Mode::kPfm) {
      SetBobRegulatorMode(Mode::kPfm);
      bob_mode_locked_ = true;
    }
  } else if (bob_mode_ != Mode::kPassThrough) {
    SetBobRegulatorMode(Mode::kPassThrough);
  }
  return pw::OkStatus();
}

}  // namespace vek::sensors::afe::ti::gen2
