#pragma once

// The controller's power and low-power-mode (LPM) lines: regulator enable,
// device wake (towards the controller) and the host-wake interrupt (from
// it). The host-wake handler runs in interrupt context and tells the
// callback (the UART driver) that the controller sleeps or wakes.
//
// LPM states: Disabled, Active (controller awake), Inactive (asleep).
// Failing line operations are fatal.

#include <atomic>
#include <cstdint>

#include "chre/bt/bt_board.h"
#include "chre/bt/bt_debug_collector.h"
#include "chre/target_platform/work_enqueuer.h"

namespace chre {

enum class LpmPowerState : uint8_t { Disabled = 0, Active = 1, Inactive = 2 };
const char* lpmPowerStateName(LpmPowerState state);

class IBtPowerControlCallback {
 public:
  virtual ~IBtPowerControlCallback() = default;
  virtual void PrepareForPowerModeChange(bool toSleep) = 0;
};

class PlatformBtPowerControlBase {
 public:
  PlatformBtPowerControlBase(BtBoard& board, WorkEnqueuer& workEnqueuer,
                             BtDebugCollector& debugCollector, IBtPowerControlCallback& callback);
  ~PlatformBtPowerControlBase();

  void onChipPowerChange(bool on, bool controlRegulator);
  void enableLowPowerMode(bool on, uint8_t idleTime);
  // The transmission of one packet (device wake held while LPM is on).
  void onTx();
  void onTxEnd();
  LpmPowerState lpmState() const { return mLpmState.load(); }

 private:
  void hostWakeIsr(pw::digital_io::State level);
  void logLpmPowerStateChange(LpmPowerState state);
  void recordLpm(LpmPowerState oldState, LpmPowerState newState);

  BtBoard& mBoard;
  pw::digital_io::DigitalInInterrupt& mHostWakeInter;
  WorkEnqueuer& mWorkEnqueuer;
  std::atomic<bool> mTransmitting{false};
  std::atomic<bool> mHostWake{false};
  std::atomic<LpmPowerState> mLpmState{LpmPowerState::Disabled};
  IBtPowerControlCallback& mCallback;
  BtDebugCollector& mDebugCollector;
};

using PlatformBtPowerControl = PlatformBtPowerControlBase;

}  // namespace chre
