#pragma once

// A vector of at most kCapacity elements, stored inside the object.

#include <cstddef>
#include <new>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/util/contiguous_access.h"
#include "chre/util/non_copyable.h"
#include "chre/util/raw_storage.h"

namespace chre {

template <typename ElementType, size_t kCapacity>
class FixedSizeVector
    : public NonCopyable,
      public internal::ContiguousAccess<FixedSizeVector<ElementType, kCapacity>, ElementType> {
  using Access = internal::ContiguousAccess<FixedSizeVector<ElementType, kCapacity>, ElementType>;

 public:
  using Access::empty;
  FixedSizeVector() = default;
  ~FixedSizeVector() { resize(0); }

  ElementType* data() { return mStorage.data(); }
  const ElementType* data() const { return mStorage.data(); }
  size_t size() const { return mSize; }
  static constexpr size_t capacity() { return kCapacity; }
  bool full() const { return mSize == kCapacity; }

  void push_back(const ElementType& element) { emplace_back(element); }
  void push_back(ElementType&& element) { emplace_back(std::move(element)); }

  template <typename... Args>
  void emplace_back(Args&&... args) {
    CHRE_ASSERT(!full());
    new (&data()[mSize]) ElementType(std::forward<Args>(args)...);
    ++mSize;
  }

  void pop_back() {
    CHRE_ASSERT(!empty());
    --mSize;
    data()[mSize].~ElementType();
  }

  // Later elements move down one place, keeping their order.
  void erase(size_t index) {
    CHRE_ASSERT(index < mSize);
    this->shiftDownOver(index);
    pop_back();
  }

  // Growing default-constructs the new elements; shrinking drops the last.
  void resize(size_t newSize) {
    CHRE_ASSERT(newSize <= kCapacity);
    while (mSize < newSize) emplace_back();
    while (mSize > newSize) pop_back();
  }

 private:
  RawStorage<ElementType, kCapacity> mStorage;
  size_t mSize = 0;
};

}  // namespace chre
