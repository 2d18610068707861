#pragma once

// Tasks, ticks, the scheduler, direct-to-task notifications and task
// statistics.

#ifndef INC_FREERTOS_H
#include "FreeRTOS.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct tskTaskControlBlock;
typedef struct tskTaskControlBlock* TaskHandle_t;

#define tskIDLE_PRIORITY ((UBaseType_t)0U)

// xTaskGetSchedulerState() results.
#define taskSCHEDULER_SUSPENDED ((BaseType_t)0)
#define taskSCHEDULER_NOT_STARTED ((BaseType_t)1)
#define taskSCHEDULER_RUNNING ((BaseType_t)2)

typedef enum { eRunning = 0, eReady, eBlocked, eSuspended, eDeleted, eInvalid } eTaskState;

typedef enum {
  eNoAction = 0,
  eSetBits,
  eIncrement,
  eSetValueWithOverwrite,
  eSetValueWithoutOverwrite
} eNotifyAction;

// Tickless idle: what the port may do once interrupts are disabled.
typedef enum {
  eAbortSleep = 0,         // a task became ready; do not sleep
  eStandardSleep,          // sleep no longer than the expected idle time
  eNoTasksWaitingTimeout,  // no task waits with a time-out: sleep until an interrupt
} eSleepModeStatus;

typedef struct xTASK_STATUS {
  TaskHandle_t xHandle;
  const char* pcTaskName;
  UBaseType_t xTaskNumber;
  eTaskState eCurrentState;
  UBaseType_t uxCurrentPriority;
  UBaseType_t uxBasePriority;
  configRUN_TIME_COUNTER_TYPE ulRunTimeCounter;
  StackType_t* pxStackBase;       // lowest address of the stack
  StackType_t* pxEndOfStack;      // one past the highest stack word
  uint32_t usStackHighWaterMark;  // fewest words ever left free on the stack
} TaskStatus_t;

// --- Task creation and control ---

TaskHandle_t xTaskCreateStatic(TaskFunction_t pxTaskCode, const char* pcName, uint32_t ulStackDepth,
                               void* pvParameters, UBaseType_t uxPriority,
                               StackType_t* puxStackBuffer, StaticTask_t* pxTaskBuffer);
void vTaskDelete(TaskHandle_t xTaskToDelete);
void vTaskSuspend(TaskHandle_t xTaskToSuspend);
void vTaskDelay(TickType_t xTicksToDelay);
BaseType_t xTaskDelayUntil(TickType_t* pxPreviousWakeTime, TickType_t xTimeIncrement);
#define vTaskDelayUntil(pxPreviousWakeTime, xTimeIncrement)        \
  do {                                                             \
    (void)xTaskDelayUntil((pxPreviousWakeTime), (xTimeIncrement)); \
  } while (0)

TaskHandle_t xTaskGetCurrentTaskHandle(void);
char* pcTaskGetName(TaskHandle_t xTaskToQuery);
UBaseType_t uxTaskPriorityGet(TaskHandle_t xTask);
eTaskState eTaskGetState(TaskHandle_t xTask);
UBaseType_t uxTaskGetNumberOfTasks(void);
UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask);

// --- Scheduler ---

void vTaskStartScheduler(void);
BaseType_t xTaskGetSchedulerState(void);
void vTaskSuspendAll(void);
BaseType_t xTaskResumeAll(void);

#define taskYIELD() portYIELD()
#define taskENTER_CRITICAL() portENTER_CRITICAL()
#define taskEXIT_CRITICAL() portEXIT_CRITICAL()
#define taskENTER_CRITICAL_FROM_ISR() portSET_INTERRUPT_MASK_FROM_ISR()
#define taskEXIT_CRITICAL_FROM_ISR(x) portCLEAR_INTERRUPT_MASK_FROM_ISR(x)
#define taskDISABLE_INTERRUPTS() portDISABLE_INTERRUPTS()
#define taskENABLE_INTERRUPTS() portENABLE_INTERRUPTS()

// --- Ticks (the port drives them) ---

TickType_t xTaskGetTickCount(void);
TickType_t xTaskGetTickCountFromISR(void);
// Announces one kernel tick; returns pdTRUE when a task was unblocked and a
// context switch should follow.
BaseType_t xTaskIncrementTick(void);
// Moves the tick count forward after a tickless sleep; never past the next
// task's wake time (a fatal check).
void vTaskStepTick(TickType_t xTicksToJump);
eSleepModeStatus eTaskConfirmSleepModeStatus(void);

// --- Direct-to-task notifications (index 0) ---

BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                              uint32_t ulValue, eNotifyAction eAction,
                              uint32_t* pulPreviousNotificationValue);
BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                     uint32_t ulValue, eNotifyAction eAction,
                                     uint32_t* pulPreviousNotificationValue,
                                     BaseType_t* pxHigherPriorityTaskWoken);
void vTaskGenericNotifyGiveFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                   BaseType_t* pxHigherPriorityTaskWoken);
BaseType_t xTaskGenericNotifyWait(UBaseType_t uxIndexToWaitOn, uint32_t ulBitsToClearOnEntry,
                                  uint32_t ulBitsToClearOnExit, uint32_t* pulNotificationValue,
                                  TickType_t xTicksToWait);
uint32_t ulTaskGenericNotifyTake(UBaseType_t uxIndexToWaitOn, BaseType_t xClearCountOnExit,
                                 TickType_t xTicksToWait);
BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear);

#define xTaskNotify(xTaskToNotify, ulValue, eAction) \
  xTaskGenericNotify((xTaskToNotify), 0, (ulValue), (eAction), NULL)
#define xTaskNotifyAndQuery(xTaskToNotify, ulValue, eAction, pulPreviousNotifyValue) \
  xTaskGenericNotify((xTaskToNotify), 0, (ulValue), (eAction), (pulPreviousNotifyValue))
#define xTaskNotifyFromISR(xTaskToNotify, ulValue, eAction, pxHigherPriorityTaskWoken) \
  xTaskGenericNotifyFromISR((xTaskToNotify), 0, (ulValue), (eAction), NULL,            \
                            (pxHigherPriorityTaskWoken))
#define xTaskNotifyGive(xTaskToNotify) xTaskGenericNotify((xTaskToNotify), 0, 0, eIncrement, NULL)
#define vTaskNotifyGiveFromISR(xTaskToNotify, pxHigherPriorityTaskWoken) \
  vTaskGenericNotifyGiveFromISR((xTaskToNotify), 0, (pxHigherPriorityTaskWoken))
#define xTaskNotifyWait(ulBitsToClearOnEntry, ulBitsToClearOnExit, pulNotificationValue,           \
                        xTicksToWait)                                                              \
  xTaskGenericNotifyWait(0, (ulBitsToClearOnEntry), (ulBitsToClearOnExit), (pulNotificationValue), \
                         (xTicksToWait))
#define ulTaskNotifyTake(xClearCountOnExit, xTicksToWait) \
  ulTaskGenericNotifyTake(0, (xClearCountOnExit), (xTicksToWait))
#define xTaskNotifyStateClear(xTask) xTaskGenericNotifyStateClear((xTask), 0)

// --- Statistics ---

// Fills up to uxArraySize records, one per task (0 when the array is too
// small); *pulTotalRunTime receives the run-time counter now.
UBaseType_t uxTaskGetSystemState(TaskStatus_t* pxTaskStatusArray, UBaseType_t uxArraySize,
                                 configRUN_TIME_COUNTER_TYPE* pulTotalRunTime);
void vTaskGetInfo(TaskHandle_t xTask, TaskStatus_t* pxTaskStatus, BaseType_t xGetFreeStackSpace,
                  eTaskState eState);
configRUN_TIME_COUNTER_TYPE ulTaskGetRunTimeCounter(TaskHandle_t xTask);

// --- Kernel additions of this firmware ---

// Run-time counter value at which the calling task was last switched in.
configRUN_TIME_COUNTER_TYPE vek_freertos_TaskSwitchedInTime(void);

// --- Supplied by the firmware (port and application hooks) ---

void vApplicationIdleHook(void);
void vApplicationStackOverflowHook(TaskHandle_t xTask, char* pcTaskName);
void vApplicationMallocFailedHook(size_t xWantedSize);
void vApplicationGetIdleTaskMemory(StaticTask_t** ppxIdleTaskTCBBuffer,
                                   StackType_t** ppxIdleTaskStackBuffer,
                                   uint32_t* pulIdleTaskStackSize);
// Scheduler trace: the task that stops running, then the one that starts.
void vek_freertos_TaskSwitchOut(TaskHandle_t xTask);
void vek_freertos_TaskSwitchIn(TaskHandle_t xTask);
// Where a task function that returns ends up (fatal).
void vek_freertos_TaskExitError(void);

#if defined(VEK_MCU)
// Scheduler internals used by the port's context switch.
extern TaskHandle_t volatile pxCurrentTCB;
void vTaskSwitchContext(void);
#endif

#ifdef __cplusplus
}
#endif
