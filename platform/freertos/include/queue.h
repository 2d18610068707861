/*
 * Declares one generic create, send and receive family, then maps the short queue names onto it
 * with macros that fill in the copy position or queue type. A handle comes from a create call on
 * memory the caller supplies and is then passed to the other calls. Task-level sends and receives
 * take a number of ticks to wait. Their FromISR forms cannot wait and report through
 * pxHigherPriorityTaskWoken whether a context switch is due, which the handler passes on to
 * portYIELD_FROM_ISR.
 */
#pragma once

// Queues: fixed-size items copied in and out, FIFO, with blocking time-outs
// in kernel ticks. Semaphores and mutexes (semphr.h) are queues without item
// storage.

#ifndef INC_FREERTOS_H
#include "FreeRTOS.h"
#endif
#include "task.h"

#ifdef __cplusplus
extern "C" {
#endif

struct QueueDefinition;
// The struct is only declared here, so callers can hold and pass a handle but cannot look inside
// it or take its size; StaticQueue_t is what reserves the memory.
typedef struct QueueDefinition* QueueHandle_t;

#define queueSEND_TO_BACK ((BaseType_t)0)
#define queueSEND_TO_FRONT ((BaseType_t)1)
// Meant for queues of length 1: when the queue is full the item in it is replaced, so the send
// need not wait for space.
#define queueOVERWRITE ((BaseType_t)2)

#define queueQUEUE_TYPE_BASE ((uint8_t)0U)
#define queueQUEUE_TYPE_MUTEX ((uint8_t)1U)
#define queueQUEUE_TYPE_COUNTING_SEMAPHORE ((uint8_t)2U)
#define queueQUEUE_TYPE_BINARY_SEMAPHORE ((uint8_t)3U)
#define queueQUEUE_TYPE_RECURSIVE_MUTEX ((uint8_t)4U)

// The storage must hold uxQueueLength * uxItemSize bytes, so 8 items of 12 bytes need 96. It and
// pxStaticQueue stay in use until the queue is deleted, so neither may be a local of a function
// that returns earlier.
QueueHandle_t xQueueGenericCreateStatic(UBaseType_t uxQueueLength, UBaseType_t uxItemSize,
                                        uint8_t* pucQueueStorage, StaticQueue_t* pxStaticQueue,
                                        uint8_t ucQueueType);
#define xQueueCreateStatic(uxQueueLength, uxItemSize, pucQueueStorage, pxQueueBuffer)          \
  xQueueGenericCreateStatic((uxQueueLength), (uxItemSize), (pucQueueStorage), (pxQueueBuffer), \
                            queueQUEUE_TYPE_BASE)
void vQueueDelete(QueueHandle_t xQueue);
// xNewQueue separates first-time set-up from emptying a queue that tasks may already be waiting
// on; xQueueReset passes pdFALSE for the second case.
BaseType_t xQueueGenericReset(QueueHandle_t xQueue, BaseType_t xNewQueue);
#define xQueueReset(xQueue) xQueueGenericReset((xQueue), pdFALSE)

// A wait of 0 returns at once with errQUEUE_FULL when there is no room. Short times can become 0
// by rounding: with a 100 Hz tick, pdMS_TO_TICKS(5) is 5 * 100 / 1000 = 0 ticks.
BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void* pvItemToQueue,
                             TickType_t xTicksToWait, BaseType_t xCopyPosition);
// The flag is set to pdTRUE when a more urgent task wakes and is otherwise left alone, so start it
// at pdFALSE; one flag can then serve several calls in the same handler.
BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void* pvItemToQueue,
                                    BaseType_t* pxHigherPriorityTaskWoken,
                                    BaseType_t xCopyPosition);
BaseType_t xQueueReceive(QueueHandle_t xQueue, void* pvBuffer, TickType_t xTicksToWait);
// Leaves the item at the front, so the next receive gets the same one.
BaseType_t xQueuePeek(QueueHandle_t xQueue, void* pvBuffer, TickType_t xTicksToWait);
BaseType_t xQueueReceiveFromISR(QueueHandle_t xQueue, void* pvBuffer,
                                BaseType_t* pxHigherPriorityTaskWoken);
BaseType_t xQueuePeekFromISR(QueueHandle_t xQueue, void* pvBuffer);
UBaseType_t uxQueueMessagesWaiting(QueueHandle_t xQueue);
UBaseType_t uxQueueMessagesWaitingFromISR(QueueHandle_t xQueue);
UBaseType_t uxQueueSpacesAvailable(QueueHandle_t xQueue);

#define xQueueSend(xQueue, pvItemToQueue, xTicksToWait) \
  xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_BACK)
#define xQueueSendToBack(xQueue, pvItemToQueue, xTicksToWait) \
  xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_BACK)
#define xQueueSendToFront(xQueue, pvItemToQueue, xTicksToWait) \
  xQueueGenericSend((xQueue), (pvItemToQueue), (xTicksToWait), queueSEND_TO_FRONT)
#define xQueueOverwrite(xQueue, pvItemToQueue) \
  xQueueGenericSend((xQueue), (pvItemToQueue), 0, queueOVERWRITE)
#define xQueueSendFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken)        \
  xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken), \
                           queueSEND_TO_BACK)
#define xQueueSendToBackFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken)  \
  xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken), \
                           queueSEND_TO_BACK)
#define xQueueSendToFrontFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken) \
  xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken), \
                           queueSEND_TO_FRONT)
#define xQueueOverwriteFromISR(xQueue, pvItemToQueue, pxHigherPriorityTaskWoken) \
  xQueueGenericSendFromISR((xQueue), (pvItemToQueue), (pxHigherPriorityTaskWoken), queueOVERWRITE)

// Semaphore and mutex operations behind semphr.h.
QueueHandle_t xQueueCreateMutexStatic(uint8_t ucQueueType, StaticQueue_t* pxStaticQueue);
// uxInitialCount may not exceed uxMaxCount.
QueueHandle_t xQueueCreateCountingSemaphoreStatic(UBaseType_t uxMaxCount,
                                                  UBaseType_t uxInitialCount,
                                                  StaticQueue_t* pxStaticQueue);
BaseType_t xQueueSemaphoreTake(QueueHandle_t xQueue, TickType_t xTicksToWait);
BaseType_t xQueueGiveFromISR(QueueHandle_t xQueue, BaseType_t* pxHigherPriorityTaskWoken);
// Takes nest: after three takes by one task, the mutex is free for others only after three gives.
BaseType_t xQueueTakeMutexRecursive(QueueHandle_t xMutex, TickType_t xTicksToWait);
BaseType_t xQueueGiveMutexRecursive(QueueHandle_t xMutex);
TaskHandle_t xQueueGetMutexHolder(QueueHandle_t xSemaphore);

#ifdef __cplusplus
}
#endif
