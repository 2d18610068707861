// Link check of the port on the MCU (built, never run): an image made of
// start-up, the port and the clocks, with the kernel's entry points as
// empty definitions (the kernel itself is not part of this tree). It proves
// that the context switch's assembly, the hooks and the interrupt handlers
// resolve, and that the port's handlers replace the vector table's defaults.

#include "FreeRTOS.h"
#include "task.h"

extern "C" {

TaskHandle_t volatile pxCurrentTCB = nullptr;
void vTaskSwitchContext(void) {}
BaseType_t xTaskIncrementTick(void) { return pdFALSE; }
void vTaskStepTick(TickType_t) {}
eSleepModeStatus eTaskConfirmSleepModeStatus(void) { return eAbortSleep; }
BaseType_t xTaskGetSchedulerState(void) { return taskSCHEDULER_NOT_STARTED; }
void vTaskSuspendAll(void) {}
BaseType_t xTaskResumeAll(void) { return pdFALSE; }
configRUN_TIME_COUNTER_TYPE ulTaskGetRunTimeCounter(TaskHandle_t) { return 0; }
configRUN_TIME_COUNTER_TYPE vek_freertos_TaskSwitchedInTime(void) { return 0; }

}  // extern "C"

int main() {
  // What the kernel calls of its port.
  vPortSuppressTicksAndSleep(2);
  vApplicationIdleHook();
  (void)GetRunTimeStatsCounterValue();
  vek_freertos_TaskSwitchOut(nullptr);
  vek_freertos_TaskSwitchIn(nullptr);
  StaticTask_t* tcb;
  StackType_t* stack;
  uint32_t words;
  vApplicationGetIdleTaskMemory(&tcb, &stack, &words);
  static StackType_t task_stack[64];
  (void)pxPortInitialiseStack(task_stack + 64, task_stack, nullptr, nullptr);
  vPortEnterCritical();
  vPortExitCritical();
  return static_cast<int>(xPortStartScheduler());
}
