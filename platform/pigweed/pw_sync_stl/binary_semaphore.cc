/*
 * Keeps one flag under a mutex, with a condition variable to wake waiters; a successful acquire
 * clears the flag before it lets go of the mutex, so one release lets one acquirer through.
 */
#include "pw_sync/binary_semaphore.h"

#include <utility>

namespace pw::sync {

void BinarySemaphore::release() {
  std::lock_guard lock(mutex_);
  available_ = true;
  cv_.notify_one();
}

void BinarySemaphore::acquire() {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wakeups and a release that came before the wait.
  cv_.wait(lock, [this] { return available_; });
  available_ = false;
}

bool BinarySemaphore::try_acquire() noexcept {
  std::lock_guard lock(mutex_);
  return std::exchange(available_, false);
}

bool BinarySemaphore::try_acquire_for(chrono::SystemClock::duration timeout) {
  return try_acquire_until(chrono::SystemClock::now() + timeout);
}

bool BinarySemaphore::try_acquire_until(chrono::SystemClock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_until(lock, deadline, [this] { return available_; })) return false;
  available_ = false;
  return true;
}

}  // namespace pw::sync
