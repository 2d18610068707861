#pragma once

// What the kernel expects of its port and of the heap.

#include <stddef.h>

#include "portmacro.h"
#include "projdefs.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Heap (heap_mh, written by the firmware) ---

// Statistics of the general heap.
typedef struct xHeapStats {
  size_t xHeapSizeInBytes;                // usable bytes of the heap
  size_t xAvailableHeapSpaceInBytes;      // bytes free now
  size_t xMinimumEverFreeBytesRemaining;  // lowest number of free bytes so far
  size_t xNumberOfFreeBlocks;             // blocks on the free list
  size_t xNumberOfAllocationCalls;        // every pvPortMalloc call, successful or not
  size_t xNumberOfFrees;                  // every vPortFree of a block
} HeapStats_t;

void* pvPortMalloc(size_t xWantedSize);
void vPortFree(void* pv);
size_t xPortGetFreeHeapSize(void);
size_t xPortGetMinimumEverFreeHeapSize(void);
void vPortGetSystemHeapStats(HeapStats_t* pxHeapStats);

// --- Timer half of the port (firmware) ---

// Starts the kernel tick; called by vTaskStartScheduler before the first task
// runs.
void vPortSetupTimerInterrupt(void);

// Tickless idle: called by the idle task, with the scheduler suspended, when
// at least configEXPECTED_IDLE_TIME_BEFORE_SLEEP ticks of idle time lie ahead.
void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime);

#if defined(VEK_MCU)
// --- CPU half of the port (firmware, ARM only) ---
StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, StackType_t* pxEndOfStack,
                                   TaskFunction_t pxCode, void* pvParameters);
BaseType_t xPortStartScheduler(void);
void vPortEndScheduler(void);
#endif

#ifdef __cplusplus
}
#endif
