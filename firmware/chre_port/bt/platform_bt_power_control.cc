#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/platform_bt_power_control.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {

using IdleFlag = BtBoard::IdleFlag;

const char* lpmPowerStateName(LpmPowerState state) {
  switch (state) {
    case LpmPowerState::Disabled:
      return "Disabled";
    case LpmPowerState::Active:
      return "Active";
    case LpmPowerState::Inactive:
      return "Inactive";
  }
  PW_CRASH("Invalid LpmPowerState enum: %d", static_cast<int>(state));
}

PlatformBtPowerControlBase::PlatformBtPowerControlBase(BtBoard& board, WorkEnqueuer& workEnqueuer,
                                                       BtDebugCollector& debugCollector,
                                                       IBtPowerControlCallback& callback)
    : mBoard(board),
      mHostWakeInter(board.hostWake()),
      mWorkEnqueuer(workEnqueuer),
      mCallback(callback),
      mDebugCollector(debugCollector) {
  PW_CHECK_OK(mHostWakeInter.Enable());
  PW_CHECK_OK(mHostWakeInter.ClearInterruptHandler());
  PW_CHECK_OK(mHostWakeInter.SetInterruptHandler(
      pw::digital_io::InterruptTrigger::kBothEdges,
      [this](pw::digital_io::State level) { hostWakeIsr(level); }));
}

PlatformBtPowerControlBase::~PlatformBtPowerControlBase() {
  enableLowPowerMode(false, 0);
  onChipPowerChange(false, true);
  mHostWakeInter.DisableInterruptHandler().IgnoreError();
}

void PlatformBtPowerControlBase::onChipPowerChange(bool on, bool controlRegulator) {
  PW_LOG_INFO("onChipPowerChange(on=%d)", on ? 1 : 0);
  if (mLpmState.load() != LpmPowerState::Disabled) {
    PW_LOG_WARN("LPM not disabled before chip power change, disabling now");
    enableLowPowerMode(false, 0);
  }
  if (on) {
    mBoard.setIdle(IdleFlag::kController, false);
    if (controlRegulator) PW_CHECK_OK(mBoard.setRegOn(true));
  } else {
    if (controlRegulator) PW_CHECK_OK(mBoard.setRegOn(false));
    mBoard.setIdle(IdleFlag::kController, true);
  }
}

void PlatformBtPowerControlBase::recordLpm(LpmPowerState oldState, LpmPowerState newState) {
  struct Record {
    PlatformBtPowerControlBase* self;
    uint8_t oldState;
    uint8_t newState;
  };
  const Record record{this, static_cast<uint8_t>(oldState), static_cast<uint8_t>(newState)};
  const pw::Status queued = mWorkEnqueuer.enqueueWork(
      [](void* data) {
        const auto* r = static_cast<const Record*>(data);
        r->self->mDebugCollector.recordBtLpmInfo(static_cast<DebugLpmPowerState>(r->newState),
                                                 static_cast<DebugLpmPowerState>(r->oldState));
      },
      &record, sizeof(record));
  if (!queued.ok()) PW_LOG_DEBUG("Bluetooth debug record dropped: worker busy");
}

void PlatformBtPowerControlBase::enableLowPowerMode(bool on, uint8_t /*idleTime*/) {
  PW_LOG_INFO("enableLowPowerMode(on=%d)", on ? 1 : 0);
  const LpmPowerState newState = on ? LpmPowerState::Inactive : LpmPowerState::Disabled;
  const LpmPowerState oldState = mLpmState.exchange(newState);
  if (on && oldState != LpmPowerState::Disabled) {
    PW_LOG_WARN("invalid LPM transition from %s to %s", lpmPowerStateName(oldState),
                lpmPowerStateName(newState));
  }
  recordLpm(oldState, newState);
  if (!on) {
    PW_CHECK_OK(mHostWakeInter.DisableInterruptHandler());
    PW_CHECK_OK(mBoard.setDevWake(false));
    mTransmitting = false;
    mHostWake = false;
    mBoard.setIdle(IdleFlag::kController, false);
    mCallback.PrepareForPowerModeChange(false);
    return;
  }
  const pw::Result<bool> active = mHostWakeInter.IsStateActive();
  const bool isActive = active.ok() && active.value();
  PW_LOG_INFO("BT controller active: %d", isActive ? 1 : 0);
  mHostWake = isActive;
  if (isActive) {
    logLpmPowerStateChange(LpmPowerState::Active);
  } else {
    mBoard.setIdle(IdleFlag::kController, true);
  }
  mCallback.PrepareForPowerModeChange(!isActive);
  PW_CHECK_OK(mHostWakeInter.EnableInterruptHandler());
}

void PlatformBtPowerControlBase::hostWakeIsr(pw::digital_io::State level) {
  const bool active = level == pw::digital_io::State::kActive;
  if (mLpmState.load() == LpmPowerState::Disabled) {
    PW_LOG_WARN("host wake %d ISR triggered while LPM is disabled!", active ? 1 : 0);
    return;
  }
  if (active) {
    mBoard.setIdle(IdleFlag::kController, false);
    logLpmPowerStateChange(LpmPowerState::Active);
  } else {
    logLpmPowerStateChange(LpmPowerState::Inactive);
  }
  mHostWake = active;
  mCallback.PrepareForPowerModeChange(!active);
  if (!active) mBoard.setIdle(IdleFlag::kController, true);
}

void PlatformBtPowerControlBase::logLpmPowerStateChange(LpmPowerState state) {
  LpmPowerState current = mLpmState.load();
  if (current == LpmPowerState::Disabled) {
    PW_LOG_WARN("logLpmPowerStateChange called when LPM is disabled");
    return;
  }
  current = mLpmState.exchange(state);
  if (current != state) recordLpm(current, state);
}

void PlatformBtPowerControlBase::onTx() {
  if (mLpmState.load() == LpmPowerState::Disabled) return;
  mBoard.setIdle(IdleFlag::kTx, false);
  mTransmitting = true;
  PW_CHECK_OK(mBoard.setDevWake(true));
}

void PlatformBtPowerControlBase::onTxEnd() {
  if (mLpmState.load() == LpmPowerState::Disabled) return;
  mBoard.setIdle(IdleFlag::kTx, true);
  mTransmitting = false;
  PW_CHECK_OK(mBoard.setDevWake(false));
}

}  // namespace chre
