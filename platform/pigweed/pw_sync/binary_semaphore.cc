/*
 * Puts a binary semaphore on a FreeRTOS one whose storage lies inside the object, so creating it
 * takes no heap. The operations pass the handle to the helpers of wait.h.
 */
#include "pw_sync/binary_semaphore.h"

#include "pw_assert/check.h"
#include "wait.h"

namespace pw::sync {

// The kernel creates it empty, so an acquire waits until the first release.
BinarySemaphore::BinarySemaphore() : handle_(xSemaphoreCreateBinaryStatic(&storage_)) {
  PW_CHECK_NOTNULL(handle_);
}

// No task may still be blocked on the semaphore when it is deleted.
BinarySemaphore::~BinarySemaphore() { vSemaphoreDelete(handle_); }

// Already released: it stays at one.
void BinarySemaphore::release() { (void)internal::Give(handle_); }

void BinarySemaphore::acquire() { internal::Take(handle_); }

bool BinarySemaphore::try_acquire() noexcept { return internal::TryTake(handle_); }

bool BinarySemaphore::try_acquire_for(chrono::SystemClock::duration timeout) {
  return internal::TakeFor(handle_, timeout);
}

bool BinarySemaphore::try_acquire_until(chrono::SystemClock::time_point deadline) {
  return internal::TakeUntil(handle_, deadline);
}

}  // namespace pw::sync
