#pragma once

// The board's RPC wake lock: a core wake lock named "wl_rpc", taken when
// the service is built, so the MCU stays out of deep sleep from start-up
// until the application processor first releases it.

#include "hardware/cpu/core_wake_lock.h"
#include "vek/rpc_services/wake_lock/wake_lock_service.h"

namespace vek::hardware::ambiq::apollo5 {

class WakeLockService final : public rpc_services::wake_lock::WakeLockService {
 public:
  WakeLockService();

  cpu::CoreWakeLock& core_wake_lock() { return wake_lock_; }

 protected:
  // INVALID_ARGUMENT for a state above 1.
  pw::Status DoWakeLockSet(WakeLockState state) override;

 private:
  cpu::CoreWakeLock wake_lock_{"wl_rpc"};
};

}  // namespace vek::hardware::ambiq::apollo5
