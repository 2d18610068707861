#pragma once

// Timed waits on the kernel: a system-clock time-out becomes one or more
// kernel waits of at most kMaxTimeoutTicks each.

#include <algorithm>

#include "FreeRTOS.h"
#include "pw_chrono/system_clock.h"

namespace pw::sync::internal {

// portMAX_DELAY means "forever" to the kernel.
inline constexpr int64_t kMaxTimeoutTicks = static_cast<int64_t>(portMAX_DELAY) - 1;

// Waits at least `timeout` with `take(ticks)`, which returns true on
// success. The current tick has partly gone already, so one more tick is
// waited for.
template <typename Take>
bool TakeFor(chrono::SystemClock::duration timeout, Take take) {
  if (timeout <= chrono::SystemClock::duration::zero()) return take(0);
  int64_t ticks = timeout.count() + 1;
  while (ticks > kMaxTimeoutTicks) {
    if (take(static_cast<TickType_t>(kMaxTimeoutTicks))) return true;
    ticks -= kMaxTimeoutTicks;
  }
  return take(static_cast<TickType_t>(ticks));
}

// Waits with `take(ticks)` until the system clock reaches `deadline`.
template <typename Take>
bool TakeUntil(chrono::SystemClock::time_point deadline, Take take) {
  for (;;) {
    const auto now = chrono::SystemClock::now();
    if (deadline <= now) return take(0);
    const int64_t remaining = (deadline - now).count();
    if (take(static_cast<TickType_t>(std::min(remaining, kMaxTimeoutTicks)))) return true;
    if (remaining <= kMaxTimeoutTicks) return false;
  }
}

}  // namespace pw::sync::internal
