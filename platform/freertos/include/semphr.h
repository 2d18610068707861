/*
 * Gives each semaphore and mutex operation its usual name on top of the queue calls, with no code
 * or state of its own. A handle is a queue handle, a give is a send without data, a take removes
 * one count, and the count is the number of waiting messages.
 */
#pragma once

// Binary and counting semaphores, mutexes and recursive mutexes, all
// statically allocated. Mutexes belong to the task (or thread) that took
// them: only the holder may give them back. Mutexes are not for interrupts.

#ifndef INC_FREERTOS_H
#include "FreeRTOS.h"
#endif
#include "queue.h"
#include "task.h"

typedef QueueHandle_t SemaphoreHandle_t;

#define semGIVE_BLOCK_TIME ((TickType_t)0U)

// Starts empty, so a take blocks until the first give; a mutex, by contrast, starts out available.
// Length 1 means that gives do not add up.
#define xSemaphoreCreateBinaryStatic(pxStaticSemaphore) \
  xQueueGenericCreateStatic(1, 0, NULL, (pxStaticSemaphore), queueQUEUE_TYPE_BINARY_SEMAPHORE)
#define xSemaphoreCreateCountingStatic(uxMaxCount, uxInitialCount, pxSemaphoreBuffer) \
  xQueueCreateCountingSemaphoreStatic((uxMaxCount), (uxInitialCount), (pxSemaphoreBuffer))
#define xSemaphoreCreateMutexStatic(pxMutexBuffer) \
  xQueueCreateMutexStatic(queueQUEUE_TYPE_MUTEX, (pxMutexBuffer))
#define xSemaphoreCreateRecursiveMutexStatic(pxStaticSemaphore) \
  xQueueCreateMutexStatic(queueQUEUE_TYPE_RECURSIVE_MUTEX, (pxStaticSemaphore))

#define xSemaphoreTake(xSemaphore, xBlockTime) xQueueSemaphoreTake((xSemaphore), (xBlockTime))
// The item is NULL because the item size is 0. With no block time, a give on a semaphore already
// at its maximum fails at once instead of waiting.
#define xSemaphoreGive(xSemaphore) \
  xQueueGenericSend((xSemaphore), NULL, semGIVE_BLOCK_TIME, queueSEND_TO_BACK)
#define xSemaphoreTakeFromISR(xSemaphore, pxHigherPriorityTaskWoken) \
  xQueueReceiveFromISR((xSemaphore), NULL, (pxHigherPriorityTaskWoken))
#define xSemaphoreGiveFromISR(xSemaphore, pxHigherPriorityTaskWoken) \
  xQueueGiveFromISR((xSemaphore), (pxHigherPriorityTaskWoken))
#define xSemaphoreTakeRecursive(xMutex, xBlockTime) xQueueTakeMutexRecursive((xMutex), (xBlockTime))
#define xSemaphoreGiveRecursive(xMutex) xQueueGiveMutexRecursive((xMutex))
#define vSemaphoreDelete(xSemaphore) vQueueDelete((QueueHandle_t)(xSemaphore))
#define uxSemaphoreGetCount(xSemaphore) uxQueueMessagesWaiting((QueueHandle_t)(xSemaphore))
#define uxSemaphoreGetCountFromISR(xSemaphore) \
  uxQueueMessagesWaitingFromISR((QueueHandle_t)(xSemaphore))
#define xSemaphoreGetMutexHolder(xSemaphore) xQueueGetMutexHolder((xSemaphore))
