#pragma once
#define INC_FREERTOS_H

// Kernel API entry header: include it before task.h, queue.h or semphr.h.
//
// On the MCU these headers only declare (the firmware is built against
// them). On the host the library `freertos` implements the kernel on host
// threads; see platform/freertos/README.md for what it does and what it
// approximates.

#include <stddef.h>
#include <stdint.h>

#include "FreeRTOSConfig.h"
#include "portable.h"
#include "projdefs.h"

#ifdef __cplusplus
extern "C" {
#endif

// Storage of a statically allocated task control block. Its first word is
// the task's saved stack pointer; the rest is private to the kernel.
typedef struct xSTATIC_TCB {
  void* pxDummy1;
  void* pxDummy2[10];
  UBaseType_t uxDummy3[6];
  uint8_t ucDummy4[configMAX_TASK_NAME_LEN];
  uint64_t ullDummy5[2];
  uint32_t ulDummy6[configTASK_NOTIFICATION_ARRAY_ENTRIES];
  uint8_t ucDummy7[configTASK_NOTIFICATION_ARRAY_ENTRIES + 3];
} StaticTask_t;

// Storage of a statically allocated queue, semaphore or mutex.
typedef struct xSTATIC_QUEUE {
  void* pvDummy1[4];
  UBaseType_t uxDummy2[12];
  uint8_t ucDummy3[8];
} StaticQueue_t;
typedef StaticQueue_t StaticSemaphore_t;

#ifdef __cplusplus
}
#endif
