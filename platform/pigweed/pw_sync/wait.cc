/*
 * Turns the module's waits and gives into kernel semaphore calls. TryTake and Give use the FromISR
 * calls inside an interrupt, while the blocking waits check first that they are not in one. The
 * timed waits are cut into pieces shorter than portMAX_DELAY: TakeFor counts its ticks down, and
 * TakeUntil reads the clock again before each piece.
 */
#include "wait.h"

#include <algorithm>

#include "pw_assert/check.h"
#include "pw_interrupt/context.h"

namespace pw::sync::internal {
namespace {

// portMAX_DELAY means "forever" to the kernel.
constexpr int64_t kMaxTimeoutTicks = static_cast<int64_t>(portMAX_DELAY) - 1;

void CheckNotInInterrupt() {
  PW_CHECK(!interrupt::InInterruptContext(), "Blocking wait in an interrupt");
}

bool TakeTicks(SemaphoreHandle_t handle, int64_t ticks) {
  return xSemaphoreTake(handle, static_cast<TickType_t>(ticks)) == pdTRUE;
}

}  // namespace

void Take(SemaphoreHandle_t handle) {
  CheckNotInInterrupt();
  PW_CHECK(xSemaphoreTake(handle, portMAX_DELAY) == pdTRUE);
}

bool TryTake(SemaphoreHandle_t handle) {
  if (interrupt::InInterruptContext()) {
    BaseType_t woken = pdFALSE;
    const bool taken = xSemaphoreTakeFromISR(handle, &woken) == pdTRUE;
    // woken is set when the call readied a task of higher priority than the interrupted one; the
    // yield then switches to it as the interrupt ends.
    portYIELD_FROM_ISR(woken);
    return taken;
  }
  return xSemaphoreTake(handle, 0) == pdTRUE;
}

bool TakeFor(SemaphoreHandle_t handle, chrono::SystemClock::duration timeout) {
  CheckNotInInterrupt();
  if (timeout <= chrono::SystemClock::duration::zero()) return TakeTicks(handle, 0);
  int64_t ticks = timeout.count() + 1;
  // A timeout of kMaxTimeoutTicks is one tick too long after the increment: one full wait, then a
  // wait of 1.
  while (ticks > kMaxTimeoutTicks) {
    if (TakeTicks(handle, kMaxTimeoutTicks)) return true;
    ticks -= kMaxTimeoutTicks;
  }
  return TakeTicks(handle, ticks);
}

bool TakeUntil(SemaphoreHandle_t handle, chrono::SystemClock::time_point deadline) {
  CheckNotInInterrupt();
  for (;;) {
    const auto now = chrono::SystemClock::now();
    if (deadline <= now) return TakeTicks(handle, 0);
    const int64_t remaining = (deadline - now).count();
    if (TakeTicks(handle, std::min(remaining, kMaxTimeoutTicks))) return true;
    // The failed wait covered the whole remainder, so the deadline is reached.
    if (remaining <= kMaxTimeoutTicks) return false;
  }
}

bool Give(SemaphoreHandle_t handle) {
  if (interrupt::InInterruptContext()) {
    BaseType_t woken = pdFALSE;
    const bool given = xSemaphoreGiveFromISR(handle, &woken) == pdTRUE;
    portYIELD_FROM_ISR(woken);
    return given;
  }
  return xSemaphoreGive(handle) == pdTRUE;
}

}  // namespace pw::sync::internal
