#include "pw_chrono/system_clock.h"

#include "FreeRTOS.h"
#include "pw_interrupt/context.h"
#include "task.h"

static_assert(configTICK_RATE_HZ == pw::chrono::SystemClock::period::den,
              "The system clock counts kernel ticks");

namespace pw::chrono {
namespace {

// The kernel's tick count has 32 bits; these extend it. Guarded by the
// critical section in now().
TickType_t g_last_ticks = 0;
uint64_t g_wraps = 0;

}  // namespace

SystemClock::time_point SystemClock::now() noexcept {
  const bool in_interrupt = interrupt::InInterruptContext();
  UBaseType_t saved_mask = 0;
  if (in_interrupt) {
    saved_mask = taskENTER_CRITICAL_FROM_ISR();
  } else {
    taskENTER_CRITICAL();
  }
  const TickType_t ticks = in_interrupt ? xTaskGetTickCountFromISR() : xTaskGetTickCount();
  // A wrap shows as a step back by more than half the range. (The host
  // kernel restarts its count at 0 when a test stops the scheduler; that
  // short step back is not a wrap.)
  if (ticks < g_last_ticks && g_last_ticks - ticks > (TickType_t{1} << 31)) ++g_wraps;
  g_last_ticks = ticks;
  const uint64_t extended = (g_wraps << 32) | ticks;
  if (in_interrupt) {
    taskEXIT_CRITICAL_FROM_ISR(saved_mask);
  } else {
    taskEXIT_CRITICAL();
  }
  return time_point(duration(static_cast<rep>(extended)));
}

}  // namespace pw::chrono
