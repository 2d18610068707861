#pragma once

// A queue of fixed capacity that any thread may push to and one thread pops
// from, waiting while it is empty.
//
// Without a lock: a producer claims the next position of a power-of-two ring
// while fewer than kCapacity positions separate it from the consumer's (so
// the slot's element of the lap before has been taken), and publishes the
// element with the slot's sequence number; the consumer takes slots in
// position order and marks nothing in them. The producers' position, the
// consumer's position and the wait flag sit on cache lines of their own, and
// producers check for room against a copy of the consumer's position that
// they refresh only when it says full, so a push and a pop on two cores do
// not keep pulling one line back and forth. The consumer's wake-up is paid
// only when it is waiting: it spins for kPollsBeforeWait pauses, announces
// the wait, looks once more, then blocks on its notification, which the
// producer that sees the announcement gives.
//
// A consumer that has found the ring empty looks again only after a pause
// that grows to kPausesPerLook (about a microsecond on a host) and stays so
// until it sleeps: looking at the next slot between every two pushes would
// pull the slots' line from the producer while it is being filled, where a
// consumer that looks less often takes a run of filled slots at once. On
// hosts a producer also asks for the line of the slot a few positions ahead
// while it fills this one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "chre/util/cpu_relax.h"
#include "chre/util/non_copyable.h"
#include "pw_sync/thread_notification.h"

namespace chre {

template <typename ElementType, size_t kCapacity, size_t kPollsBeforeWait = 0>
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
    size_t position = mEnqueuePosition.load(std::memory_order_relaxed);
    size_t seen;
    for (;;) {
      // Acquire: the consumer has taken what it passed.
      seen = mDequeueSeen.load(std::memory_order_acquire);
      if (Distance(position, seen) >= kSignedCapacity) {
        seen = mDequeuePosition.load(std::memory_order_acquire);
        mDequeueSeen.store(seen, std::memory_order_release);
        // `position` only lags the true one, so this is full indeed.
        if (Distance(position, seen) >= kSignedCapacity) return false;
      }
      if (mEnqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed,
                                                 std::memory_order_relaxed)) {
        break;
      }
    }
    // The most elements ever held: only a count above the mark read against
    // the lagging copy can be a new one, and only then is the consumer's
    // position read (which also refreshes the copy).
    if (Distance(position + 1, seen) >
        static_cast<ptrdiff_t>(mMost.load(std::memory_order_relaxed))) {
      const size_t dequeued = mDequeuePosition.load(std::memory_order_acquire);
      mDequeueSeen.store(dequeued, std::memory_order_release);
      const ptrdiff_t held = Distance(position + 1, dequeued);
      size_t most = mMost.load(std::memory_order_relaxed);
      while (held > static_cast<ptrdiff_t>(most) &&
             !mMost.compare_exchange_weak(most, static_cast<size_t>(held),
                                          std::memory_order_relaxed)) {
      }
    }
    // Fewer than kCapacity (at most kRing) positions ahead of a position
    // the consumer has passed: the slot's element of the lap before is
    // taken.
    Slot& slot = mSlots[position & kMask];
    prefetchForWrite(&mSlots[(position + kPrefetchSlots) & kMask]);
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
    for (size_t spun = 0; spun < kPollsBeforeWait; spun += mLookPauses) {
      if (tryPop(element)) return element;
      for (size_t i = 0; i < mLookPauses; ++i) cpuRelax();
      if (mLookPauses < kPausesPerLook) mLookPauses <<= 1;
    }
    // After a sleep the first looks come quickly again.
    mLookPauses = 1;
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
    const size_t dequeued = mDequeuePosition.load(std::memory_order_acquire);
    const ptrdiff_t count = Distance(mEnqueuePosition.load(std::memory_order_acquire), dequeued);
    if (count <= 0) return 0;
    return count < kSignedCapacity ? static_cast<size_t>(count) : kCapacity;
  }
  bool empty() const { return size() == 0; }
  // The most elements the queue has held at once (those being pushed
  // included).
  size_t mostHeld() const { return mMost.load(std::memory_order_relaxed); }
  // For posters: the producers' copy of the consumer's position, which only
  // lags, answers "not full" without reading the consumer's line.
  bool full() const {
    const size_t seen = mDequeueSeen.load(std::memory_order_acquire);
    const ptrdiff_t ahead = Distance(mEnqueuePosition.load(std::memory_order_acquire), seen);
    if (ahead >= 0 && ahead < kSignedCapacity) return false;
    return size() >= kCapacity;
  }

  // For diagnosis on the way to a crash: the element `index` places after
  // the oldest, and the element count.
  const ElementType& unlockedAt(size_t index) const {
    const size_t position = mDequeuePosition.load(std::memory_order_relaxed) + index;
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
  static constexpr ptrdiff_t kSignedCapacity = static_cast<ptrdiff_t>(kCapacity);
  static constexpr size_t kLine = 64;
  static constexpr size_t kPausesPerLook = 32;

  // Positions ahead of `from` (negative when `to` is a stale reading).
  static ptrdiff_t Distance(size_t to, size_t from) { return static_cast<ptrdiff_t>(to - from); }

  // One core runs everything on the MCU: nothing to ask for ahead there.
#if defined(VEK_MCU)
  static constexpr size_t kPrefetchSlots = 0;
  static void prefetchForWrite(const void*) {}
#else
  static constexpr size_t kPrefetchSlots = 4;
  static void prefetchForWrite(const void* line) { __builtin_prefetch(line, 1); }
#endif

  struct Slot {
    std::atomic<size_t> sequence;
    alignas(ElementType) unsigned char storage[sizeof(ElementType)];
  };

  // The consumer's side: takes the oldest published element.
  bool tryPop(ElementType& out) {
    const size_t position = mDequeuePosition.load(std::memory_order_relaxed);
    Slot& slot = mSlots[position & kMask];
    if (slot.sequence.load(std::memory_order_seq_cst) != position + 1) return false;
    auto* element = std::launder(reinterpret_cast<ElementType*>(slot.storage));
    out = std::move(*element);
    element->~ElementType();
    // Release: a producer that sees the position passed may fill the slot.
    mDequeuePosition.store(position + 1, std::memory_order_release);
    // A queue of records: the next one's line is asked for while this one
    // is handled, where it is published already.
    if constexpr (std::is_pointer_v<ElementType>) {
      const Slot& next = mSlots[(position + 1) & kMask];
      if (next.sequence.load(std::memory_order_acquire) == position + 2) {
        __builtin_prefetch(*std::launder(reinterpret_cast<const ElementType*>(next.storage)));
      }
    }
    return true;
  }

  alignas(kLine) Slot mSlots[kRing];
  // The producers' line.
  alignas(kLine) std::atomic<size_t> mEnqueuePosition{0};
  std::atomic<size_t> mDequeueSeen{0};  // a past value of mDequeuePosition
  std::atomic<size_t> mMost{0};
  // The consumer's line: only it writes here.
  alignas(kLine) std::atomic<size_t> mDequeuePosition{0};
  size_t mLookPauses = 1;  // pauses before the next look at an empty ring
  alignas(kLine) std::atomic<bool> mWaiting{false};
  pw::sync::ThreadNotification mNotification;
};

}  // namespace chre
