/*
 * Computes the calling task's run time from the total FreeRTOS has booked for it plus the time
 * since it was last switched in.
 */
#include "vek/chrono/thread_clock.h"

#include "FreeRTOS.h"
#include "pw_assert/check.h"
#include "pw_interrupt/context.h"
#include "task.h"

namespace vek::chrono {

ThreadClock::time_point ThreadClock::now() {
  PW_CHECK(!pw::interrupt::InInterruptContext());
  PW_CHECK(xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED);
  // No task switch may fall between the three reads, or the current stretch would be lost or
  // counted twice. With 500 booked, switched in at 900 and the counter at 930, the result is 530.
  vTaskSuspendAll();
  const uint64_t accumulated = ulTaskGetRunTimeCounter(nullptr);
  const uint64_t switched_in = vek_freertos_TaskSwitchedInTime();
  const uint64_t counter = portGET_RUN_TIME_COUNTER_VALUE();
  (void)xTaskResumeAll();
  return time_point(duration(static_cast<rep>(accumulated + (counter - switched_in))));
}

}  // namespace vek::chrono
