// Queues, semaphores and mutexes of the host kernel. A queue lives in its
// StaticQueue_t; waiting threads are linked through their task records.
//
// A mutex's holder is one atomic word: the holder's task record, with the
// low bit set while threads may wait for it. Taking a free mutex nobody
// waits for, and giving back one nobody waits for, is one compare-and-swap
// on that word without the kernel mutex (a recursive mutex's inner takes
// and gives only count); everything else (waiting, waking, the waiter bit)
// happens under the kernel mutex as for any other queue.

#include <atomic>
#include <cstring>
#include <new>

#include "FreeRTOS.h"
#include "kernel_internal.h"
#include "queue.h"
#include "semphr.h"

namespace vek::freertos::host {
namespace {

constexpr uint32_t kQueueMagic = 0x51554555;

// Low bit of a mutex's holder word: threads may wait on the mutex. Set under
// the kernel mutex before a thread queues on it; cleared only under the
// kernel mutex when the mutex is given back with no thread queued. While it
// is set, takes and gives go through the kernel mutex.
constexpr uintptr_t kMutexWaiters = 1;
static_assert(alignof(Task) > 1, "task records must leave the waiter bit free");

struct Queue {
  uint32_t magic;
  uint8_t type;
  uint8_t* storage;       // null for semaphores and mutexes
  UBaseType_t length;     // items, or the maximum count
  UBaseType_t item_size;  // 0 for semaphores and mutexes
  UBaseType_t count;      // items held, or the count (unused by mutexes)
  UBaseType_t read;       // index of the oldest item
  // Mutexes: the holder's task record (null when free) | kMutexWaiters.
  // Written under the kernel mutex, or without it by a compare-and-swap
  // from 0 to the taker or from the giver (no waiter bit) to 0.
  std::atomic<uintptr_t> holder_word;
  UBaseType_t recursion;  // recursive mutexes: takes not yet given back
  WaitList senders;
  WaitList receivers;
};
static_assert(sizeof(Queue) <= sizeof(StaticQueue_t), "StaticQueue_t is too small");
static_assert(alignof(Queue) <= alignof(StaticQueue_t), "StaticQueue_t is under-aligned");

Queue* AsQueue(QueueHandle_t handle) {
  auto* queue = reinterpret_cast<Queue*>(handle);
  configASSERT(queue != nullptr && queue->magic == kQueueMagic);
  return queue;
}

bool IsMutex(const Queue* queue) {
  return queue->type == queueQUEUE_TYPE_MUTEX || queue->type == queueQUEUE_TYPE_RECURSIVE_MUTEX;
}

Task* Holder(const Queue* queue) {
  return reinterpret_cast<Task*>(queue->holder_word.load(std::memory_order_acquire) &
                                 ~kMutexWaiters);
}

// Items held: for a mutex 1 when free, else 0.
UBaseType_t Count(const Queue* queue) {
  if (IsMutex(queue)) return Holder(queue) == nullptr ? 1 : 0;
  return queue->count;
}

// Takes a free mutex nobody waits for, without the kernel mutex.
bool TryTakeMutexFast(Queue* queue, Task* self) {
  uintptr_t expected = 0;
  return queue->holder_word.compare_exchange_strong(expected, reinterpret_cast<uintptr_t>(self),
                                                    std::memory_order_acquire,
                                                    std::memory_order_relaxed);
}

// Gives back a mutex `self` holds and nobody waits for, without the kernel
// mutex.
bool GiveMutexFast(Queue* queue, Task* self) {
  uintptr_t expected = reinterpret_cast<uintptr_t>(self);
  return queue->holder_word.compare_exchange_strong(expected, 0, std::memory_order_release,
                                                    std::memory_order_relaxed);
}

// Under the kernel mutex: takes the mutex if it is free (keeping the waiter
// bit), else sets the waiter bit so that the holder's give comes here to
// wake the waiters. Returns whether the mutex was taken.
bool TakeMutexLocked(Queue* queue, Task* self) {
  uintptr_t word = queue->holder_word.load(std::memory_order_relaxed);
  for (;;) {
    if ((word & ~kMutexWaiters) == 0) {
      if (queue->holder_word.compare_exchange_weak(
              word, reinterpret_cast<uintptr_t>(self) | (word & kMutexWaiters),
              std::memory_order_acquire, std::memory_order_relaxed)) {
        return true;
      }
    } else if ((word & kMutexWaiters) != 0 ||
               queue->holder_word.compare_exchange_weak(word, word | kMutexWaiters,
                                                        std::memory_order_relaxed,
                                                        std::memory_order_relaxed)) {
      return false;
    }
  }
}

uint8_t* Slot(Queue* queue, UBaseType_t index) {
  return queue->storage + ((queue->read + index) % queue->length) * queue->item_size;
}

QueueHandle_t Construct(StaticQueue_t* buffer, uint8_t type, UBaseType_t length,
                        UBaseType_t item_size, uint8_t* storage, UBaseType_t count) {
  configASSERT(buffer != nullptr);
  configASSERT(length > 0);
  configASSERT((item_size == 0) == (storage == nullptr));
  std::lock_guard lock(GetKernel().mutex);
  auto* queue =
      new (buffer) Queue{kQueueMagic, type, storage, length, item_size, count, 0, {0}, 0, {}, {}};
  return reinterpret_cast<QueueHandle_t>(queue);
}

// Puts an item in (or gives the semaphore or mutex). Returns pdPASS, or
// errQUEUE_FULL when there is no room (a mutex the caller does not hold
// counts as full).
BaseType_t CopyIn(Queue* queue, const void* item, BaseType_t position, Task* self, bool* woke) {
  if (IsMutex(queue)) {
    if (self == nullptr || Holder(queue) != self) return errQUEUE_FULL;
    queue->recursion = 0;
    // Only the holder changes the word while it is held.
    queue->holder_word.store(queue->receivers.head != nullptr ? kMutexWaiters : 0,
                             std::memory_order_release);
  } else if (position == queueOVERWRITE) {
    configASSERT(queue->length == 1);
    if (queue->item_size > 0) std::memcpy(queue->storage, item, queue->item_size);
    queue->read = 0;
    queue->count = 1;
  } else {
    if (queue->count >= queue->length) return errQUEUE_FULL;
    if (queue->item_size > 0) {
      if (position == queueSEND_TO_FRONT) {
        queue->read = (queue->read + queue->length - 1) % queue->length;
        std::memcpy(Slot(queue, 0), item, queue->item_size);
      } else {
        std::memcpy(Slot(queue, queue->count), item, queue->item_size);
      }
    }
    ++queue->count;
  }
  if (WakeFirst(queue->receivers)) *woke = true;
  return pdPASS;
}

// Takes the oldest item out (or copies it, for a peek). Returns pdPASS, or
// errQUEUE_EMPTY.
BaseType_t CopyOut(Queue* queue, void* buffer, bool peek, Task* self, bool* woke) {
  if (IsMutex(queue) && !peek) {
    if (!TakeMutexLocked(queue, self)) return errQUEUE_EMPTY;
    queue->recursion = 1;
    return pdPASS;
  }
  if (Count(queue) == 0) return errQUEUE_EMPTY;
  if (queue->item_size > 0 && buffer != nullptr) {
    std::memcpy(buffer, Slot(queue, 0), queue->item_size);
  }
  if (peek) {
    // The item stays: another reader may have it too.
    if (WakeFirst(queue->receivers)) *woke = true;
    return pdPASS;
  }
  if (queue->item_size > 0) queue->read = (queue->read + 1) % queue->length;
  --queue->count;
  if (WakeFirst(queue->senders)) *woke = true;
  return pdPASS;
}

// Tries `attempt(self)` until it succeeds or `ticks` pass, waiting on `list`
// in between. errQUEUE_FULL and errQUEUE_EMPTY are both pdFAIL.
template <typename Attempt>
BaseType_t WaitFor(std::unique_lock<std::mutex>& lock, WaitList& list, TickType_t ticks,
                   Attempt attempt) {
  Task* self = CurrentWaiter();
  const uint64_t deadline = DeadlineAfter(ticks);
  for (;;) {
    if (attempt(self) == pdPASS) return pdPASS;
    if (ticks == 0 || GetKernel().tick >= deadline) return pdFAIL;
    CheckMayBlock();
    if (!Block(lock, self, &list, deadline)) return pdFAIL;
  }
}

BaseType_t Send(std::unique_lock<std::mutex>& lock, QueueHandle_t handle, const void* item,
                TickType_t ticks, BaseType_t position) {
  Queue* queue = AsQueue(handle);
  // Only the holder gives a mutex back; waiting changes nothing.
  if (IsMutex(queue)) ticks = 0;
  return WaitFor(lock, queue->senders, ticks, [&](Task* self) {
    bool woke = false;
    return CopyIn(queue, item, position, self, &woke);
  });
}

BaseType_t Receive(std::unique_lock<std::mutex>& lock, QueueHandle_t handle, void* buffer,
                   TickType_t ticks, bool peek) {
  Queue* queue = AsQueue(handle);
  return WaitFor(lock, queue->receivers, ticks, [&](Task* self) {
    bool woke = false;
    return CopyOut(queue, buffer, peek, self, &woke);
  });
}

}  // namespace
}  // namespace vek::freertos::host

namespace h = vek::freertos::host;

extern "C" {

QueueHandle_t xQueueGenericCreateStatic(UBaseType_t uxQueueLength, UBaseType_t uxItemSize,
                                        uint8_t* pucQueueStorage, StaticQueue_t* pxStaticQueue,
                                        uint8_t ucQueueType) {
  return h::Construct(pxStaticQueue, ucQueueType, uxQueueLength, uxItemSize, pucQueueStorage, 0);
}

QueueHandle_t xQueueCreateMutexStatic(uint8_t ucQueueType, StaticQueue_t* pxStaticQueue) {
  configASSERT(ucQueueType == queueQUEUE_TYPE_MUTEX ||
               ucQueueType == queueQUEUE_TYPE_RECURSIVE_MUTEX);
  return h::Construct(pxStaticQueue, ucQueueType, 1, 0, nullptr, 1);
}

QueueHandle_t xQueueCreateCountingSemaphoreStatic(UBaseType_t uxMaxCount,
                                                  UBaseType_t uxInitialCount,
                                                  StaticQueue_t* pxStaticQueue) {
  configASSERT(uxMaxCount != 0);
  configASSERT(uxInitialCount <= uxMaxCount);
  return h::Construct(pxStaticQueue, queueQUEUE_TYPE_COUNTING_SEMAPHORE, uxMaxCount, 0, nullptr,
                      uxInitialCount);
}

void vQueueDelete(QueueHandle_t xQueue) {
  std::lock_guard lock(h::GetKernel().mutex);
  h::Queue* queue = h::AsQueue(xQueue);
  // Nobody should wait on an object that goes away (static objects do at
  // process exit): a waiter left behind is unlinked and waits on until its
  // time-out, without touching the object again.
  h::DropWaiters(queue->senders);
  h::DropWaiters(queue->receivers);
  queue->magic = 0;
}

BaseType_t xQueueGenericReset(QueueHandle_t xQueue, BaseType_t xNewQueue) {
  std::lock_guard lock(h::GetKernel().mutex);
  h::Queue* queue = h::AsQueue(xQueue);
  configASSERT(!h::IsMutex(queue));
  queue->count = 0;
  queue->read = 0;
  h::WakeFirst(queue->senders);
  return pdPASS;
}

BaseType_t xQueueGenericSend(QueueHandle_t xQueue, const void* pvItemToQueue,
                             TickType_t xTicksToWait, BaseType_t xCopyPosition) {
  h::Queue* queue = h::AsQueue(xQueue);
  if (queue->type == queueQUEUE_TYPE_MUTEX) {
    h::Task* self = h::KnownWaiter();
    if (self != nullptr && h::GiveMutexFast(queue, self)) return pdPASS;
  }
  std::unique_lock lock(h::GetKernel().mutex);
  return h::Send(lock, xQueue, pvItemToQueue, xTicksToWait, xCopyPosition);
}

BaseType_t xQueueGenericSendFromISR(QueueHandle_t xQueue, const void* pvItemToQueue,
                                    BaseType_t* pxHigherPriorityTaskWoken,
                                    BaseType_t xCopyPosition) {
  std::lock_guard lock(h::GetKernel().mutex);
  h::Queue* queue = h::AsQueue(xQueue);
  configASSERT(!h::IsMutex(queue));
  bool woke = false;
  const BaseType_t result = h::CopyIn(queue, pvItemToQueue, xCopyPosition, nullptr, &woke);
  if (woke && pxHigherPriorityTaskWoken != nullptr) *pxHigherPriorityTaskWoken = pdTRUE;
  return result;
}

BaseType_t xQueueGiveFromISR(QueueHandle_t xQueue, BaseType_t* pxHigherPriorityTaskWoken) {
  return xQueueGenericSendFromISR(xQueue, nullptr, pxHigherPriorityTaskWoken, queueSEND_TO_BACK);
}

BaseType_t xQueueReceive(QueueHandle_t xQueue, void* pvBuffer, TickType_t xTicksToWait) {
  std::unique_lock lock(h::GetKernel().mutex);
  return h::Receive(lock, xQueue, pvBuffer, xTicksToWait, /*peek=*/false);
}

BaseType_t xQueuePeek(QueueHandle_t xQueue, void* pvBuffer, TickType_t xTicksToWait) {
  std::unique_lock lock(h::GetKernel().mutex);
  return h::Receive(lock, xQueue, pvBuffer, xTicksToWait, /*peek=*/true);
}

BaseType_t xQueueSemaphoreTake(QueueHandle_t xQueue, TickType_t xTicksToWait) {
  h::Queue* queue = h::AsQueue(xQueue);
  if (queue->type == queueQUEUE_TYPE_MUTEX) {
    h::Task* self = h::KnownWaiter();
    if (self != nullptr && h::TryTakeMutexFast(queue, self)) {
      queue->recursion = 1;
      return pdPASS;
    }
  }
  std::unique_lock lock(h::GetKernel().mutex);
  return h::Receive(lock, xQueue, nullptr, xTicksToWait, /*peek=*/false);
}

BaseType_t xQueueReceiveFromISR(QueueHandle_t xQueue, void* pvBuffer,
                                BaseType_t* pxHigherPriorityTaskWoken) {
  std::lock_guard lock(h::GetKernel().mutex);
  h::Queue* queue = h::AsQueue(xQueue);
  configASSERT(!h::IsMutex(queue));
  bool woke = false;
  const BaseType_t result = h::CopyOut(queue, pvBuffer, /*peek=*/false, nullptr, &woke);
  if (woke && pxHigherPriorityTaskWoken != nullptr) *pxHigherPriorityTaskWoken = pdTRUE;
  return result;
}

BaseType_t xQueuePeekFromISR(QueueHandle_t xQueue, void* pvBuffer) {
  std::lock_guard lock(h::GetKernel().mutex);
  h::Queue* queue = h::AsQueue(xQueue);
  configASSERT(!h::IsMutex(queue));
  bool woke = false;
  return h::CopyOut(queue, pvBuffer, /*peek=*/true, nullptr, &woke);
}

UBaseType_t uxQueueMessagesWaiting(QueueHandle_t xQueue) {
  std::lock_guard lock(h::GetKernel().mutex);
  return h::Count(h::AsQueue(xQueue));
}

UBaseType_t uxQueueMessagesWaitingFromISR(QueueHandle_t xQueue) {
  return uxQueueMessagesWaiting(xQueue);
}

UBaseType_t uxQueueSpacesAvailable(QueueHandle_t xQueue) {
  std::lock_guard lock(h::GetKernel().mutex);
  h::Queue* queue = h::AsQueue(xQueue);
  return queue->length - h::Count(queue);
}

BaseType_t xQueueTakeMutexRecursive(QueueHandle_t xMutex, TickType_t xTicksToWait) {
  h::Queue* queue = h::AsQueue(xMutex);
  configASSERT(queue->type == queueQUEUE_TYPE_RECURSIVE_MUTEX);
  // Without the kernel mutex: a take by the holder (only the holder changes
  // the count), and a take of a free mutex nobody waits for.
  if (h::Task* self = h::KnownWaiter(); self != nullptr) {
    if (h::Holder(queue) == self) {
      ++queue->recursion;
      return pdPASS;
    }
    if (h::TryTakeMutexFast(queue, self)) {
      queue->recursion = 1;
      return pdPASS;
    }
  }
  std::unique_lock lock(h::GetKernel().mutex);
  if (h::Holder(queue) != nullptr && h::Holder(queue) == h::CurrentWaiter()) {
    ++queue->recursion;
    return pdPASS;
  }
  return h::Receive(lock, xMutex, nullptr, xTicksToWait, /*peek=*/false);
}

BaseType_t xQueueGiveMutexRecursive(QueueHandle_t xMutex) {
  h::Queue* queue = h::AsQueue(xMutex);
  configASSERT(queue->type == queueQUEUE_TYPE_RECURSIVE_MUTEX);
  // Without the kernel mutex: an inner give, and the last give of a mutex
  // nobody waits for (the count is cleared before the word frees it, and
  // set again when a waiter's bit sends the give to the kernel).
  if (h::Task* self = h::KnownWaiter(); self != nullptr && h::Holder(queue) == self) {
    if (queue->recursion > 1) {
      --queue->recursion;
      return pdPASS;
    }
    queue->recursion = 0;
    if (h::GiveMutexFast(queue, self)) return pdPASS;
    queue->recursion = 1;
  }
  std::unique_lock lock(h::GetKernel().mutex);
  if (h::Holder(queue) == nullptr || h::Holder(queue) != h::CurrentWaiter()) return pdFAIL;
  if (--queue->recursion > 0) return pdPASS;
  return h::Send(lock, xMutex, nullptr, 0, queueSEND_TO_BACK);
}

TaskHandle_t xQueueGetMutexHolder(QueueHandle_t xSemaphore) {
  std::lock_guard lock(h::GetKernel().mutex);
  h::Queue* queue = h::AsQueue(xSemaphore);
  h::Task* holder = h::IsMutex(queue) ? h::Holder(queue) : nullptr;
  if (holder == nullptr || holder->foreign) return nullptr;
  return holder->handle();
}

}  // extern "C"
