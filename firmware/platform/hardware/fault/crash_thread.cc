/*
 * Names the context a fault interrupted. Handler mode is tested first and the scheduler state
 * second, because the current task tells nothing about an interrupt handler or about start-up.
 */
#include "hardware/fault/crash_thread.h"

#include "FreeRTOS.h"
#include "pw_cpu_exception_cortex_m/cpu_state.h"
#include "task.h"

namespace vek::crash {

const char* GetCrashThreadNameFromExceptionHandler(const pw_cpu_exception_State& state) {
  if (pw::cpu_exception::cortex_m::InterruptedHandlerMode(state)) {
    return "Main Stack (Handler Mode)";
  }
  if (xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED) return "Main Stack (Thread Mode)";
  TaskHandle_t task = xTaskGetCurrentTaskHandle();
  return task != nullptr ? pcTaskGetName(task) : "Main Stack (Thread Mode)";
}

}  // namespace vek::crash
