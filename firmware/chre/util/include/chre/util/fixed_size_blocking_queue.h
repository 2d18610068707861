#pragma once

// A queue of fixed capacity that any thread may push to and one thread pops
// from, waiting while it is empty.
//
// Without a lock: a producer reserves room in the count, claims the next
// slot of a power-of-two ring by its position and publishes the element
// with the slot's sequence number; the consumer takes slots in position
// order. The consumer's wake-up is paid only when it is waiting: it
// announces the wait, looks once more, then blocks on its notification,
// which the producer that sees the announcement gives.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "chre/util/non_copyable.h"
#include "pw_sync/thread_notification.h"

namespace chre {

template <typename ElementType, size_t kCapacity>
class FixedSizeBlockingQueue : public NonCopyable {
 public:
  static_assert(kCapacity > 0);
  static constexpr size_t capacity() { return kCapacity; }

  FixedSizeBlockingQueue() {
    for (size_t i = 0; i < kRing; ++i) mSlots[i].sequence.store(i, std::memory_order_relaxed);
  }
  ~FixedSizeBlockingQueue() {
    ElementType element;
    while (tryPop(element)) {
    }
  }

  // False when full.
  bool push(const ElementType& element) { return emplace(element); }
  bool push(ElementType&& element) { return emplace(std::move(element)); }

  template <typename... Args>
  bool emplace(Args&&... args) {
    if (mCount.fetch_add(1, std::memory_order_acq_rel) >= kCapacity) {
      mCount.fetch_sub(1, std::memory_order_acq_rel);
      return false;
    }
    // Room is reserved, so the slot at the claimed position is free or
    // about to be freed by the consumer.
    const size_t position = mEnqueuePosition.fetch_add(1, std::memory_order_relaxed);
    Slot& slot = mSlots[position & kMask];
    while (slot.sequence.load(std::memory_order_acquire) != position) {
    }
    new (slot.storage) ElementType(std::forward<Args>(args)...);
    slot.sequence.store(position + 1, std::memory_order_seq_cst);
    if (mWaiting.load(std::memory_order_seq_cst) &&
        mWaiting.exchange(false, std::memory_order_seq_cst)) {
      mNotification.release();
    }
    return true;
  }

  // Waits while the queue is empty (one waiter only).
  ElementType pop() {
    ElementType element;
    while (!tryPop(element)) {
      mWaiting.store(true, std::memory_order_seq_cst);
      if (tryPop(element)) {
        mWaiting.store(false, std::memory_order_relaxed);
        break;
      }
      mNotification.acquire();
    }
    return element;
  }

  // Elements pushed and not yet popped (those being pushed included).
  size_t size() const {
    const size_t count = mCount.load(std::memory_order_acquire);
    return count < kCapacity ? count : kCapacity;
  }
  bool empty() const { return size() == 0; }
  bool full() const { return size() >= kCapacity; }

  // For diagnosis on the way to a crash: the element `index` places after
  // the oldest, and the element count.
  const ElementType& unlockedAt(size_t index) const {
    const size_t position = mDequeuePosition + index;
    return *std::launder(reinterpret_cast<const ElementType*>(mSlots[position & kMask].storage));
  }
  size_t unlockedSize() const { return size(); }

 private:
  static constexpr size_t RingSize() {
    size_t ring = 1;
    while (ring < kCapacity) ring <<= 1;
    return ring;
  }
  static constexpr size_t kRing = RingSize();
  static constexpr size_t kMask = kRing - 1;

  struct Slot {
    std::atomic<size_t> sequence;
    alignas(ElementType) unsigned char storage[sizeof(ElementType)];
  };

  // The consumer's side: takes the oldest published element.
  bool tryPop(ElementType& out) {
    const size_t position = mDequeuePosition;
    Slot& slot = mSlots[position & kMask];
    if (slot.sequence.load(std::memory_order_seq_cst) != position + 1) return false;
    auto* element = std::launder(reinterpret_cast<ElementType*>(slot.storage));
    out = std::move(*element);
    element->~ElementType();
    mDequeuePosition = position + 1;
    slot.sequence.store(position + kRing, std::memory_order_release);
    mCount.fetch_sub(1, std::memory_order_acq_rel);
    return true;
  }

  Slot mSlots[kRing];
  std::atomic<size_t> mCount{0};
  std::atomic<size_t> mEnqueuePosition{0};
  size_t mDequeuePosition = 0;  // the consumer's
  std::atomic<bool> mWaiting{false};
  pw::sync::ThreadNotification mNotification;
};

}  // namespace chre
