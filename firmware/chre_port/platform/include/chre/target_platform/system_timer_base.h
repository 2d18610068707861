#pragma once

// This board's system timer: a one-shot steady-clock timer whose expiry
// hands the armed callback to the runtime's timer worker.

#include <cstdint>

#include "chre/target_platform/firmware_bindings.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "vek/chrono/steady_timer.h"

namespace chre {

class SystemTimerBase {
 public:
  // The worker on which every system timer callback runs ("ChreTimerWorker",
  // handed over at bring-up). Null removes it.
  static void SetTimerWorker(vek::chre::platform::TimerWorker* worker);

  // Steady-clock ticks for a delay in nanoseconds, rounded up.
  static uint64_t NanosecondsToTicks(uint64_t delay_ns);

 protected:
  using Callback = void(void* data);

  SystemTimerBase();

  // The steady timer's expiry (timer context): queues the armed callback on
  // the timer worker. Without a worker, or when it refuses, the firmware
  // stops.
  static void HandleTimerCallback(void* context);

  vek::chrono::SteadyTimer mSteadyTimer;
  pw::sync::InterruptSpinLock mLock;
  Callback* mCallback = nullptr;
  void* mData = nullptr;
};

}  // namespace chre
