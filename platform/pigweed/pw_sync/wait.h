#pragma once

// Waits on a kernel semaphore or mutex, shared by the primitives of this
// module. Blocking forms are fatal in an interrupt; the others pick the
// interrupt form of the kernel call when they run in one.

#include "FreeRTOS.h"
#include "pw_chrono/system_clock.h"
#include "semphr.h"

namespace pw::sync::internal {

// Waits as long as it takes.
void Take(SemaphoreHandle_t handle);
// Takes only if available now.
bool TryTake(SemaphoreHandle_t handle);
// Waits at least `timeout` (zero or less tries once). The current tick has
// partly gone already, so one more tick is waited for.
bool TakeFor(SemaphoreHandle_t handle, chrono::SystemClock::duration timeout);
// Waits until the system clock reaches `deadline`.
bool TakeUntil(SemaphoreHandle_t handle, chrono::SystemClock::time_point deadline);
// Returns whether the give was accepted.
bool Give(SemaphoreHandle_t handle);

}  // namespace pw::sync::internal
