#include "pw_sync/binary_semaphore.h"

#include "pw_assert/check.h"
#include "pw_interrupt/context.h"
#include "timeout.h"

namespace pw::sync {

BinarySemaphore::BinarySemaphore() : handle_(xSemaphoreCreateBinaryStatic(&storage_)) {
  PW_CHECK_NOTNULL(handle_);
}

BinarySemaphore::~BinarySemaphore() { vSemaphoreDelete(handle_); }

void BinarySemaphore::release() {
  if (interrupt::InInterruptContext()) {
    BaseType_t woken = pdFALSE;
    xSemaphoreGiveFromISR(handle_, &woken);  // already released: stays at one
    portYIELD_FROM_ISR(woken);
  } else {
    xSemaphoreGive(handle_);
  }
}

void BinarySemaphore::acquire() {
  PW_CHECK(!interrupt::InInterruptContext(), "BinarySemaphore::acquire from an interrupt");
  PW_CHECK(xSemaphoreTake(handle_, portMAX_DELAY) == pdTRUE);
}

bool BinarySemaphore::try_acquire() noexcept {
  if (interrupt::InInterruptContext()) {
    BaseType_t woken = pdFALSE;
    const bool taken = xSemaphoreTakeFromISR(handle_, &woken) == pdTRUE;
    portYIELD_FROM_ISR(woken);
    return taken;
  }
  return xSemaphoreTake(handle_, 0) == pdTRUE;
}

bool BinarySemaphore::try_acquire_for(chrono::SystemClock::duration timeout) {
  PW_CHECK(!interrupt::InInterruptContext(), "BinarySemaphore::try_acquire_for from an interrupt");
  return internal::TakeFor(timeout,
                           [this](TickType_t ticks) { return xSemaphoreTake(handle_, ticks) == pdTRUE; });
}

bool BinarySemaphore::try_acquire_until(chrono::SystemClock::time_point deadline) {
  PW_CHECK(!interrupt::InInterruptContext(),
           "BinarySemaphore::try_acquire_until from an interrupt");
  return internal::TakeUntil(deadline,
                             [this](TickType_t ticks) { return xSemaphoreTake(handle_, ticks) == pdTRUE; });
}

}  // namespace pw::sync
