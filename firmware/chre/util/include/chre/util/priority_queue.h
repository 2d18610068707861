#pragma once

// A priority queue kept as a binary heap in a DynamicVector. With
// std::greater the top is the smallest element.

#include <cstddef>
#include <functional>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/util/dynamic_vector.h"
#include "chre/util/heap.h"
#include "chre/util/non_copyable.h"

namespace chre {

template <typename ElementType, typename Compare = std::less<ElementType>>
class PriorityQueue : public NonCopyable {
 public:
  size_t size() const { return mData.size(); }
  size_t capacity() const { return mData.capacity(); }
  bool empty() const { return mData.empty(); }

  // False when the storage cannot grow.
  bool push(const ElementType& element) {
    if (!mData.push_back(element)) return false;
    push_heap(mData, mCompare);
    return true;
  }

  template <typename... Args>
  bool emplace(Args&&... args) {
    if (!mData.emplace_back(std::forward<Args>(args)...)) return false;
    push_heap(mData, mCompare);
    return true;
  }

  // Heap order, not sorted order; index 0 is the top.
  ElementType& operator[](size_t index) {
    CHRE_ASSERT(index < mData.size());
    return mData[index];
  }
  const ElementType& operator[](size_t index) const {
    CHRE_ASSERT(index < mData.size());
    return mData[index];
  }

  ElementType& top() { return (*this)[0]; }
  const ElementType& top() const { return (*this)[0]; }

  void pop() {
    CHRE_ASSERT(!mData.empty());
    pop_heap(mData, mCompare);
    mData.pop_back();
  }

  void remove(size_t index) {
    CHRE_ASSERT(index < mData.size());
    remove_heap(mData, index, mCompare);
    mData.pop_back();
  }

  void clear() { mData.clear(); }

 private:
  DynamicVector<ElementType> mData;
  Compare mCompare;
};

}  // namespace chre
