/*
 * Implements both Mutex and TimedMutex on one FreeRTOS mutex. TimedMutex adds no state: its timed
 * calls work on the handle that Mutex created.
 */
#include "pw_sync/mutex.h"

#include "pw_assert/check.h"
#include "pw_interrupt/context.h"
#include "pw_sync/timed_mutex.h"
#include "wait.h"

namespace pw::sync {

Mutex::Mutex() : handle_(xSemaphoreCreateMutexStatic(&storage_)) { PW_CHECK_NOTNULL(handle_); }

Mutex::~Mutex() { vSemaphoreDelete(handle_); }

void Mutex::lock() { internal::Take(handle_); }

bool Mutex::try_lock() {
  // A kernel mutex belongs to a task, and an interrupt has no task that could own it.
  PW_CHECK(!interrupt::InInterruptContext(), "Mutex used in an interrupt");
  // A wait of zero ticks returns at once, also when the caller itself holds the mutex.
  return xSemaphoreTake(handle_, 0) == pdTRUE;
}

void Mutex::unlock() {
  PW_CHECK(!interrupt::InInterruptContext(), "Mutex used in an interrupt");
  // Refused unless the caller holds the mutex.
  PW_CHECK(xSemaphoreGive(handle_) == pdTRUE);
}

bool TimedMutex::try_lock_for(chrono::SystemClock::duration timeout) {
  return internal::TakeFor(handle_, timeout);
}

bool TimedMutex::try_lock_until(chrono::SystemClock::time_point deadline) {
  return internal::TakeUntil(handle_, deadline);
}

}  // namespace pw::sync
