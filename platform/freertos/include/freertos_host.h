#pragma once

// Host-only controls of the kernel stand-in, for tests and the host image.
// Nothing here exists on the MCU.

#if !defined(VEK_HOST)
#error "freertos_host.h is part of the host build only"
#endif

#include "FreeRTOS.h"
#include "task.h"

#ifdef __cplusplus
extern "C" {
#endif

// Ends the scheduler and returns the kernel to its power-on state: every
// task is stopped for good (a task blocked in the kernel never runs again; a
// task running elsewhere stops at its next blocking kernel call), threads
// that are not tasks and wait on a kernel object get a time-out, the tick
// count returns to 0 and vTaskStartScheduler returns to its caller. Call it
// from a thread that is not a task, with every task blocked (see
// vek_freertos_host_WaitUntilIdle) before the objects the tasks use go away.
void vek_freertos_host_StopScheduler(void);

// Blocks the calling thread (not a task) until the scheduler runs, every
// task other than the idle task is blocked, suspended or stopped, and the
// idle task has finished its pass over the latest change (idle hook and
// tickless decision) or sleeps in the port (the port's
// eTaskConfirmSleepModeStatus() call did not abort the sleep). A task waiting
// outside the kernel counts as running.
void vek_freertos_host_WaitUntilIdle(void);

// While every task is blocked and the next timed wake is too close for a
// tickless sleep (one tick away), the device's idle task runs until the tick
// interrupt arrives. On hostsim's virtual clock no time passes by itself, so
// with this set the idle task moves the clock to its next alarm (at most the
// expected idle time ahead: the port's tick timer), and the alarm's interrupt
// runs on the idle thread; an alarm that wakes no task leads on to the next.
// Nothing moves while the clock runs in real time. Off at power-on and after
// vek_freertos_host_StopScheduler: tests move time themselves; the host
// image turns it on.
void vek_freertos_host_SetIdleAdvancesClock(BaseType_t xEnable);

// Called on the creating thread for every task created (after the task is
// registered, before it first runs), so the host image can log each task's
// name and priority. Null removes the hook.
typedef void (*vek_freertos_host_TaskCreatedHook)(TaskHandle_t xTask);
void vek_freertos_host_SetTaskCreatedHook(vek_freertos_host_TaskCreatedHook hook);

// The stack given to the task `xTask` was created with: its lowest word and
// the word past its top. pdFALSE (nothing written) for a handle that names
// no task of the kernel.
BaseType_t vek_freertos_host_GetTaskStack(TaskHandle_t xTask, StackType_t** ppxBase,
                                          StackType_t** ppxTop);
// The function the task `xTask` runs, or null for a handle that names no task.
TaskFunction_t vek_freertos_host_GetTaskFunction(TaskHandle_t xTask);

#ifdef __cplusplus
}
#endif
