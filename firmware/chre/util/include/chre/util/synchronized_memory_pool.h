/*
 * Forwards each call to one wrapped pool while a scoped lock is held, so two threads are never
 * inside the pool at once. The lock ends with the call: a free count or a found element may be out
 * of date by the time the caller acts on it.
 */
#pragma once

// A MemoryPool whose every operation takes its own mutex: usable from any
// thread (not from interrupts).

#include <cstddef>
#include <mutex>
#include <utility>

#include "chre/util/memory_pool.h"
#include "chre/util/non_copyable.h"
#include "pw_sync/mutex.h"

namespace chre {

template <typename ElementType, size_t kSize>
class SynchronizedMemoryPool : public NonCopyable {
 public:
  template <typename... Args>
  ElementType* allocate(Args&&... args) {
    std::lock_guard lock(mMutex);
    return mMemoryPool.allocate(std::forward<Args>(args)...);
  }

  void deallocate(ElementType* element) {
    std::lock_guard lock(mMutex);
    mMemoryPool.deallocate(element);
  }

  using MatchingFunction = typename MemoryPool<ElementType, kSize>::MatchingFunction;
  // `matcher` runs with the mutex held and must not call back into this pool, since the mutex is
  // not recursive.
  ElementType* find(MatchingFunction* matcher, void* data) {
    std::lock_guard lock(mMutex);
    return mMemoryPool.find(matcher, data);
  }

  size_t getFreeBlockCount() {
    std::lock_guard lock(mMutex);
    return mMemoryPool.getFreeBlockCount();
  }

 private:
  pw::sync::Mutex mMutex;
  MemoryPool<ElementType, kSize> mMemoryPool;
};

}  // namespace chre
