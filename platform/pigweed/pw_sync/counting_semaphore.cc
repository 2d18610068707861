#include "pw_sync/counting_semaphore.h"

#include "pw_assert/check.h"
#include "pw_interrupt/context.h"
#include "timeout.h"

namespace pw::sync {

CountingSemaphore::CountingSemaphore()
    : handle_(xSemaphoreCreateCountingStatic(static_cast<UBaseType_t>(max()), 0, &storage_)) {
  PW_CHECK_NOTNULL(handle_);
}

CountingSemaphore::~CountingSemaphore() { vSemaphoreDelete(handle_); }

void CountingSemaphore::release(ptrdiff_t update) {
  PW_CHECK(update >= 0, "CountingSemaphore::release of a negative count");
  if (interrupt::InInterruptContext()) {
    BaseType_t woken = pdFALSE;
    for (ptrdiff_t i = 0; i < update; ++i) {
      PW_CHECK(xSemaphoreGiveFromISR(handle_, &woken) == pdTRUE, "CountingSemaphore overflow");
    }
    portYIELD_FROM_ISR(woken);
  } else {
    for (ptrdiff_t i = 0; i < update; ++i) {
      PW_CHECK(xSemaphoreGive(handle_) == pdTRUE, "CountingSemaphore overflow");
    }
  }
}

void CountingSemaphore::acquire() {
  PW_CHECK(!interrupt::InInterruptContext(), "CountingSemaphore::acquire from an interrupt");
  PW_CHECK(xSemaphoreTake(handle_, portMAX_DELAY) == pdTRUE);
}

bool CountingSemaphore::try_acquire() noexcept {
  if (interrupt::InInterruptContext()) {
    BaseType_t woken = pdFALSE;
    const bool taken = xSemaphoreTakeFromISR(handle_, &woken) == pdTRUE;
    portYIELD_FROM_ISR(woken);
    return taken;
  }
  return xSemaphoreTake(handle_, 0) == pdTRUE;
}

bool CountingSemaphore::try_acquire_for(chrono::SystemClock::duration timeout) {
  PW_CHECK(!interrupt::InInterruptContext(),
           "CountingSemaphore::try_acquire_for from an interrupt");
  return internal::TakeFor(timeout,
                           [this](TickType_t ticks) { return xSemaphoreTake(handle_, ticks) == pdTRUE; });
}

bool CountingSemaphore::try_acquire_until(chrono::SystemClock::time_point deadline) {
  PW_CHECK(!interrupt::InInterruptContext(),
           "CountingSemaphore::try_acquire_until from an interrupt");
  return internal::TakeUntil(deadline,
                             [this](TickType_t ticks) { return xSemaphoreTake(handle_, ticks) == pdTRUE; });
}

}  // namespace pw::sync
