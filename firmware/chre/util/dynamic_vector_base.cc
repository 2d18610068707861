/*
 * Grows, appends to and erases from untyped storage by copying bytes, with the element size passed
 * in on each call. doPushBack() does not check for room, so doPrepareForPush() has to succeed
 * before it.
 */
#include "chre/util/dynamic_vector_base.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/platform/memory.h"

namespace chre {

DynamicVectorBase::DynamicVectorBase(DynamicVectorBase&& other)
    : mData(std::exchange(other.mData, nullptr)),
      mSize(std::exchange(other.mSize, 0)),
      mCapacity(std::exchange(other.mCapacity, 0)) {}

size_t DynamicVectorBase::getNextGrowthCapacity() const {
  if (mCapacity == 0) return 1;
  // Doubling from 1 gives capacities 1, 2, 4, 8.
  if (mSize == mCapacity) return mCapacity * 2;
  return mCapacity;
}

bool DynamicVectorBase::doReserve(size_t newCapacity, size_t elementSize) {
  if (newCapacity <= mCapacity) return true;
  if (newCapacity > SIZE_MAX / elementSize) return false;
  void* newData = memoryAlloc(newCapacity * elementSize);
  if (newData == nullptr) return false;
  // The old block is freed only after this copy, and a failed allocation returns before either.
  if (mSize > 0) std::memcpy(newData, mData, mSize * elementSize);
  memoryFree(mData);
  mData = newData;
  mCapacity = newCapacity;
  return true;
}

bool DynamicVectorBase::doPrepareForPush(size_t elementSize) {
  if (mSize < mCapacity) return true;
  return doReserve(getNextGrowthCapacity(), elementSize);
}

void DynamicVectorBase::doPushBack(const void* element, size_t elementSize) {
  std::memcpy(static_cast<uint8_t*>(mData) + mSize * elementSize, element, elementSize);
  ++mSize;
}

void DynamicVectorBase::doErase(size_t index, size_t elementSize) {
  CHRE_ASSERT(index < mSize);
  // Reduced first so that mSize - index counts the later elements: erasing index 1 of 5 moves 4 -
  // 1 = 3.
  --mSize;
  auto* bytes = static_cast<uint8_t*>(mData);
  std::memmove(bytes + index * elementSize, bytes + (index + 1) * elementSize,
               (mSize - index) * elementSize);
}

}  // namespace chre
