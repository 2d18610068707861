/*
 * Puts a counting semaphore on a FreeRTOS one stored inside the object. Taking and waiting go
 * through the wait.h helpers, while release() adds its own checks on the count.
 */
#include "pw_sync/counting_semaphore.h"

#include "pw_assert/check.h"
#include "wait.h"

namespace pw::sync {

// Starts at zero, with max() as the kernel's limit.
CountingSemaphore::CountingSemaphore()
    : handle_(xSemaphoreCreateCountingStatic(static_cast<UBaseType_t>(max()), 0, &storage_)) {
  PW_CHECK_NOTNULL(handle_);
}

CountingSemaphore::~CountingSemaphore() { vSemaphoreDelete(handle_); }

void CountingSemaphore::release(ptrdiff_t update) {
  PW_CHECK(update >= 0, "CountingSemaphore::release of a negative count");
  // Each Give adds one, so release(3) gives three times and a waiter may run before the loop ends.
  // An update of 0 does nothing.
  for (ptrdiff_t i = 0; i < update; ++i) {
    PW_CHECK(internal::Give(handle_), "CountingSemaphore overflow");
  }
}

void CountingSemaphore::acquire() { internal::Take(handle_); }

bool CountingSemaphore::try_acquire() noexcept { return internal::TryTake(handle_); }

bool CountingSemaphore::try_acquire_for(chrono::SystemClock::duration timeout) {
  return internal::TakeFor(handle_, timeout);
}

bool CountingSemaphore::try_acquire_until(chrono::SystemClock::time_point deadline) {
  return internal::TakeUntil(handle_, deadline);
}

}  // namespace pw::sync
