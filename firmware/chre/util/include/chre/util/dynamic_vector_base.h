#pragma once

// The untyped part of DynamicVector: storage on the main heap, size and
// capacity, and the byte-wise operations used for plain element types.

#include <cstddef>

namespace chre {

class DynamicVectorBase {
 public:
  DynamicVectorBase() = default;
  DynamicVectorBase(DynamicVectorBase&& other);
  DynamicVectorBase(const DynamicVectorBase&) = delete;
  DynamicVectorBase& operator=(const DynamicVectorBase&) = delete;

 protected:
  // The capacity after the next growth: 1 for a vector without storage,
  // twice the capacity when full, otherwise unchanged.
  size_t getNextGrowthCapacity() const;

  // Plain element types only: reallocates to `newCapacity` elements with a
  // byte copy. False (nothing changes) when the allocation fails.
  bool doReserve(size_t newCapacity, size_t elementSize);
  // Grows when full; false when that fails.
  bool doPrepareForPush(size_t elementSize);
  void doPushBack(const void* element, size_t elementSize);
  void doErase(size_t index, size_t elementSize);

  void* mData = nullptr;
  size_t mSize = 0;
  size_t mCapacity = 0;
};

}  // namespace chre
