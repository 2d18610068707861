#pragma once

// A queue of fixed capacity that any thread may push to and one thread pops
// from, waiting while it is empty.

#include <cstddef>
#include <mutex>
#include <utility>

#include "chre/platform/condition_variable.h"
#include "chre/util/array_queue.h"
#include "chre/util/non_copyable.h"
#include "pw_sync/mutex.h"

namespace chre {
namespace blocking_queue_internal {

template <typename ElementType, typename QueueType>
class BlockingQueueCore : public NonCopyable {
 public:
  // False when full.
  bool push(const ElementType& element) { return emplace(element); }
  bool push(ElementType&& element) { return emplace(std::move(element)); }

  template <typename... Args>
  bool emplace(Args&&... args) {
    bool pushed;
    {
      std::lock_guard lock(mMutex);
      pushed = mQueue.emplace(std::forward<Args>(args)...);
    }
    if (pushed) mConditionVariable.notify_one();
    return pushed;
  }

  // Waits while the queue is empty (one waiter only).
  ElementType pop() {
    std::lock_guard lock(mMutex);
    while (mQueue.empty()) mConditionVariable.wait(mMutex);
    ElementType element(std::move(mQueue.front()));
    mQueue.pop();
    return element;
  }

  size_t size() {
    std::lock_guard lock(mMutex);
    return mQueue.size();
  }
  bool empty() {
    std::lock_guard lock(mMutex);
    return mQueue.empty();
  }
  bool full() {
    std::lock_guard lock(mMutex);
    return mQueue.full();
  }

  // Without the lock, for diagnosis on the way to a crash: the element
  // `index` places after the oldest, and the element count.
  const ElementType& unlockedAt(size_t index) const { return mQueue[index]; }
  size_t unlockedSize() const { return mQueue.size(); }

 protected:
  pw::sync::Mutex mMutex;
  ConditionVariable mConditionVariable;
  QueueType mQueue;
};

}  // namespace blocking_queue_internal

template <typename ElementType, size_t kCapacity>
class FixedSizeBlockingQueue
    : public blocking_queue_internal::BlockingQueueCore<ElementType,
                                                        ArrayQueue<ElementType, kCapacity>> {
 public:
  static constexpr size_t capacity() { return kCapacity; }
};

}  // namespace chre
