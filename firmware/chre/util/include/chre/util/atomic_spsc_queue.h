#pragma once

// A queue between exactly one producer thread and one consumer thread,
// without locks. Head and tail count pops and pushes (not indices); the
// producer rewinds both to 0 when it finds the queue empty, so the counters
// stay small.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/util/non_copyable.h"
#include "chre/util/raw_storage.h"

namespace chre {

template <typename ElementType, size_t kCapacity>
class AtomicSpscQueue : public NonCopyable {
 public:
  static_assert(kCapacity < UINT32_MAX);

  ~AtomicSpscQueue() { consumer().pop(size()); }

  static constexpr size_t capacity() { return kCapacity; }

  // Elements pushed and not yet popped. The producer sees at least this many
  // free slots gone; the consumer sees at least this many elements.
  size_t size() const {
    // Head first: the producer rewinds tail before head, so a head read
    // after a rewind has begun pairs with a tail of 0, and a tail below the
    // head means the rewind of an empty queue is in progress.
    const uint32_t head = mHead.load(std::memory_order_acquire);
    const uint32_t tail = mTail.load(std::memory_order_acquire);
    return tail >= head ? tail - head : 0;
  }

  class Producer {
   public:
    explicit Producer(AtomicSpscQueue& queue) : mQueue(queue) {}

    // The slot for the next element, and the tail to publish after it.
    ElementType* nextStorage(uint32_t* newTail) {
      uint32_t tail = mQueue.mTail.load(std::memory_order_relaxed);
      const uint32_t head = mQueue.mHead.load(std::memory_order_acquire);
      if (tail == head && tail != 0) {
        mQueue.mTail.store(0, std::memory_order_release);
        mQueue.mHead.store(0, std::memory_order_release);
        tail = 0;
      }
      CHRE_ASSERT(tail < UINT32_MAX);
      *newTail = tail + 1;
      return &mQueue.mStorage.data()[tail % kCapacity];
    }

    // The caller checks for room first (size() < capacity()).
    template <typename... Args>
    void emplace(Args&&... args) {
      uint32_t newTail;
      ElementType* slot = nextStorage(&newTail);
      new (slot) ElementType(std::forward<Args>(args)...);
      mQueue.mTail.store(newTail, std::memory_order_release);
    }
    void push(const ElementType& element) { emplace(element); }
    void push(ElementType&& element) { emplace(std::move(element)); }

   private:
    AtomicSpscQueue& mQueue;
  };

  class Consumer {
   public:
    explicit Consumer(AtomicSpscQueue& queue) : mQueue(queue) {}

    // The oldest element; the caller checks that the queue is not empty.
    ElementType& front() {
      CHRE_ASSERT(mQueue.size() > 0);
      const uint32_t head = mQueue.mHead.load(std::memory_order_relaxed);
      return mQueue.mStorage.data()[head % kCapacity];
    }

    // Destroys the `count` oldest elements (at most those present).
    void pop(size_t count = 1) {
      const size_t available = mQueue.size();
      if (count > available) count = available;
      uint32_t head = mQueue.mHead.load(std::memory_order_relaxed);
      for (size_t i = 0; i < count; ++i) {
        mQueue.mStorage.data()[head % kCapacity].~ElementType();
        ++head;
      }
      mQueue.mHead.store(head, std::memory_order_release);
    }

   private:
    AtomicSpscQueue& mQueue;
  };

  Producer producer() { return Producer(*this); }
  Consumer consumer() { return Consumer(*this); }

 private:
  std::atomic<uint32_t> mHead{0};
  std::atomic<uint32_t> mTail{0};
  RawStorage<ElementType, kCapacity> mStorage;
};

}  // namespace chre
