#include "pw_sync/mutex.h"

#include "pw_assert/check.h"
#include "pw_interrupt/context.h"
#include "pw_sync/timed_mutex.h"
#include "timeout.h"

namespace pw::sync {

Mutex::Mutex() : handle_(xSemaphoreCreateMutexStatic(&storage_)) { PW_CHECK_NOTNULL(handle_); }

Mutex::~Mutex() { vSemaphoreDelete(handle_); }

void Mutex::lock() {
  PW_CHECK(!interrupt::InInterruptContext(), "Mutex::lock from an interrupt");
  PW_CHECK(xSemaphoreTake(handle_, portMAX_DELAY) == pdTRUE);
}

bool Mutex::try_lock() {
  PW_CHECK(!interrupt::InInterruptContext(), "Mutex::try_lock from an interrupt");
  return xSemaphoreTake(handle_, 0) == pdTRUE;
}

void Mutex::unlock() {
  PW_CHECK(!interrupt::InInterruptContext(), "Mutex::unlock from an interrupt");
  // Refused unless the caller holds the mutex.
  PW_CHECK(xSemaphoreGive(handle_) == pdTRUE);
}

bool TimedMutex::try_lock_for(chrono::SystemClock::duration timeout) {
  PW_CHECK(!interrupt::InInterruptContext(), "TimedMutex::try_lock_for from an interrupt");
  return internal::TakeFor(timeout,
                           [this](TickType_t ticks) { return xSemaphoreTake(handle_, ticks) == pdTRUE; });
}

bool TimedMutex::try_lock_until(chrono::SystemClock::time_point deadline) {
  PW_CHECK(!interrupt::InInterruptContext(), "TimedMutex::try_lock_until from an interrupt");
  return internal::TakeUntil(deadline,
                             [this](TickType_t ticks) { return xSemaphoreTake(handle_, ticks) == pdTRUE; });
}

}  // namespace pw::sync
