#pragma once

// A vector that grows on the main heap (never on the nanoapp heap). Growth
// failures are reported as false and leave the vector as it was.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/platform/memory.h"
#include "chre/util/contiguous_access.h"
#include "chre/util/dynamic_vector_base.h"

namespace chre {

template <typename ElementType>
class DynamicVector : private DynamicVectorBase,
                      public internal::ContiguousAccess<DynamicVector<ElementType>, ElementType> {
  using Access = internal::ContiguousAccess<DynamicVector<ElementType>, ElementType>;

 public:
  using Access::empty;
  using value_type = ElementType;
  using size_type = size_t;

  DynamicVector() = default;
  DynamicVector(DynamicVector&& other) : DynamicVectorBase(std::move(other)) {}
  ~DynamicVector() {
    clear();
    memoryFree(mData);
  }

  DynamicVector& operator=(DynamicVector&& other) {
    if (this != &other) {
      this->~DynamicVector();
      mData = other.mData;
      mSize = other.mSize;
      mCapacity = other.mCapacity;
      other.mData = nullptr;
      other.mSize = 0;
      other.mCapacity = 0;
    }
    return *this;
  }

  ElementType* data() { return static_cast<ElementType*>(mData); }
  const ElementType* data() const { return static_cast<const ElementType*>(mData); }
  size_t size() const { return mSize; }
  size_t capacity() const { return mCapacity; }

  // Destroys every element; the storage stays.
  void clear() {
    while (mSize > 0) pop_back();
  }

  bool push_back(const ElementType& element) {
    if constexpr (kIsPlain) {
      // A copy first: the element may live in this vector's storage.
      const ElementType copy = element;
      if (!doPrepareForPush(sizeof(ElementType))) return false;
      doPushBack(&copy, sizeof(ElementType));
      return true;
    } else {
      return emplace_back(element);
    }
  }
  bool push_back(ElementType&& element) { return emplace_back(std::move(element)); }

  template <typename... Args>
  bool emplace_back(Args&&... args) {
    if (mSize < mCapacity) {
      new (&data()[mSize]) ElementType(std::forward<Args>(args)...);
      ++mSize;
      return true;
    }
    // The arguments may refer to elements of this vector: build the new
    // element in the new storage before the old storage goes.
    const size_t newCapacity = getNextGrowthCapacity();
    if (newCapacity > SIZE_MAX / sizeof(ElementType)) return false;
    auto* newData = static_cast<ElementType*>(memoryAlloc(newCapacity * sizeof(ElementType)));
    if (newData == nullptr) return false;
    new (&newData[mSize]) ElementType(std::forward<Args>(args)...);
    moveElementsTo(newData);
    memoryFree(mData);
    mData = newData;
    mCapacity = newCapacity;
    ++mSize;
    return true;
  }

  void pop_back() {
    CHRE_ASSERT(!empty());
    --mSize;
    data()[mSize].~ElementType();
  }

  // Later elements move down one place, keeping their order.
  void erase(size_t index) {
    CHRE_ASSERT(index < mSize);
    if constexpr (kIsPlain) {
      doErase(index, sizeof(ElementType));
    } else {
      this->shiftDownOver(index);
      pop_back();
    }
  }

  // The index of the first element equal to `element`, or size() when none.
  size_t find(const ElementType& element) const {
    for (size_t i = 0; i < mSize; ++i) {
      if (data()[i] == element) return i;
    }
    return mSize;
  }

  void swap(size_t index0, size_t index1) {
    CHRE_ASSERT(index0 < mSize && index1 < mSize);
    if (index0 != index1) {
      ElementType temp(std::move(data()[index0]));
      data()[index0] = std::move(data()[index1]);
      data()[index1] = std::move(temp);
    }
  }

  // Room for at least `newCapacity` elements; false (nothing changes) when
  // the allocation fails.
  bool reserve(size_t newCapacity) {
    if (newCapacity <= mCapacity) return true;
    if constexpr (kIsPlain) {
      return doReserve(newCapacity, sizeof(ElementType));
    } else {
      if (newCapacity > SIZE_MAX / sizeof(ElementType)) return false;
      auto* newData = static_cast<ElementType*>(memoryAlloc(newCapacity * sizeof(ElementType)));
      if (newData == nullptr) return false;
      moveElementsTo(newData);
      memoryFree(mData);
      mData = newData;
      mCapacity = newCapacity;
      return true;
    }
  }

  // Growing default-constructs the new elements; false when it cannot grow.
  bool resize(size_t newSize) {
    if (newSize > mSize && !reserve(newSize)) return false;
    while (mSize < newSize) {
      new (&data()[mSize]) ElementType();
      ++mSize;
    }
    while (mSize > newSize) pop_back();
    return true;
  }

 private:
  void moveElementsTo(ElementType* newData) {
    if constexpr (kIsPlain) {
      if (mSize > 0) std::memcpy(static_cast<void*>(newData), mData, mSize * sizeof(ElementType));
    } else {
      for (size_t i = 0; i < mSize; ++i) {
        new (&newData[i]) ElementType(std::move(data()[i]));
        data()[i].~ElementType();
      }
    }
  }

  static constexpr bool kIsPlain = std::is_trivially_copyable_v<ElementType>;
};

}  // namespace chre
