/*
 * Keeps elements in a ring by moving a head index on each pop and a tail index on each push, both
 * wrapping at the capacity. The core template holds this logic and inherits its memory from a
 * storage policy, which supplies data() and capacity(). Elements are constructed in place when
 * pushed and destroyed when popped, so slots outside the live range hold no object. Nothing here
 * locks.
 */
#pragma once

// A ring queue of fixed capacity, with its elements inside the object
// (ArrayQueue) or in a caller's array (ArrayQueueExt).

#include <cstddef>
#include <new>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/util/non_copyable.h"
#include "chre/util/raw_storage.h"

namespace chre {
namespace internal {

// Storage in an array that the caller owns.
template <typename ElementType>
class ArrayQueueExternalStorage {
 public:
  ArrayQueueExternalStorage(ElementType* storage, size_t capacity)
      : mData(storage), mCapacity(capacity) {
    // The core computes capacity() - 1 and wraps against the capacity, so zero would not work.
    CHRE_ASSERT(storage != nullptr && capacity > 0);
  }

  ElementType* data() { return mData; }
  const ElementType* data() const { return mData; }
  size_t capacity() const { return mCapacity; }

 private:
  ElementType* mData;
  size_t mCapacity;
};

template <typename ElementType, typename StoragePolicy>
class ArrayQueueCore : public StoragePolicy, public NonCopyable {
 public:
  // The storage base is initialized first, so capacity() can be used for mTail. The tail starts on
  // the last slot so that the first push wraps it to slot 0, where mHead already points.
  template <typename... PolicyArgs>
  explicit ArrayQueueCore(PolicyArgs&&... args)
      : StoragePolicy(std::forward<PolicyArgs>(args)...), mTail(StoragePolicy::capacity() - 1) {}

  ~ArrayQueueCore() { clear(); }

  bool empty() const { return mSize == 0; }
  bool full() const { return mSize == StoragePolicy::capacity(); }
  size_t size() const { return mSize; }

  ElementType& front() {
    CHRE_ASSERT(mSize > 0);
    return StoragePolicy::data()[mHead];
  }
  const ElementType& front() const {
    CHRE_ASSERT(mSize > 0);
    return StoragePolicy::data()[mHead];
  }
  ElementType& back() {
    CHRE_ASSERT(mSize > 0);
    return StoragePolicy::data()[mTail];
  }
  const ElementType& back() const {
    CHRE_ASSERT(mSize > 0);
    return StoragePolicy::data()[mTail];
  }

  // Oldest first.
  ElementType& operator[](size_t index) {
    CHRE_ASSERT(index < mSize);
    return StoragePolicy::data()[relativeIndexToAbsolute(index)];
  }
  const ElementType& operator[](size_t index) const {
    CHRE_ASSERT(index < mSize);
    return StoragePolicy::data()[relativeIndexToAbsolute(index)];
  }

  // False when full (nothing changes).
  bool push(const ElementType& element) { return emplace(element); }
  bool push(ElementType&& element) { return emplace(std::move(element)); }

  template <typename... Args>
  bool emplace(Args&&... args) {
    if (full()) return false;
    pushTail();
    new (&StoragePolicy::data()[mTail]) ElementType(std::forward<Args>(args)...);
    return true;
  }

  // Always stores: when full the oldest element is dropped first.
  void kick_push(const ElementType& element) {
    // The pop leaves a free slot, so the result of push() needs no check.
    if (full()) pop();
    push(element);
  }
  void kick_push(ElementType&& element) {
    if (full()) pop();
    push(std::move(element));
  }

  void pop() {
    if (mSize == 0) return;
    StoragePolicy::data()[mHead].~ElementType();
    mHead = (mHead + 1 == StoragePolicy::capacity()) ? 0 : mHead + 1;
    --mSize;
  }

  void pop_back() {
    if (mSize == 0) return;
    StoragePolicy::data()[mTail].~ElementType();
    // Steps back with an explicit wrap, since 0 - 1 in size_t would be a huge index: with capacity
    // 4, tail 0 goes to 3.
    mTail = (mTail == 0) ? StoragePolicy::capacity() - 1 : mTail - 1;
    --mSize;
  }

  void clear() {
    while (!empty()) pop();
  }

 private:
  // One subtraction is enough because mHead and index are both below the capacity: with capacity
  // 4, head 3 and index 2, 5 becomes slot 1.
  size_t relativeIndexToAbsolute(size_t index) const {
    size_t absolute = mHead + index;
    if (absolute >= StoragePolicy::capacity()) absolute -= StoragePolicy::capacity();
    return absolute;
  }

  void pushTail() {
    mTail = (mTail + 1 == StoragePolicy::capacity()) ? 0 : mTail + 1;
    ++mSize;
  }

  size_t mHead = 0;
  size_t mTail;
  // Kept apart from the indices because an empty and a full ring look alike: in both, the tail
  // sits one slot behind the head.
  size_t mSize = 0;
};

}  // namespace internal

template <typename ElementType, size_t kCapacity>
class ArrayQueue
    : public internal::ArrayQueueCore<ElementType, RawStorage<ElementType, kCapacity>> {
 public:
  // Being static and constexpr, it gives the capacity at compile time without a queue object.
  static constexpr size_t capacity() { return kCapacity; }
};

// The same queue over an array of `capacity` elements that the caller owns
// and keeps alive.
template <typename ElementType>
class ArrayQueueExt
    : public internal::ArrayQueueCore<ElementType,
                                      internal::ArrayQueueExternalStorage<ElementType>> {
 public:
  ArrayQueueExt(ElementType* storage, size_t capacity)
      : internal::ArrayQueueCore<ElementType, internal::ArrayQueueExternalStorage<ElementType>>(
            storage, capacity) {}
};

}  // namespace chre
