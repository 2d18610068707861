#pragma once

// A fixed pool of kSize blocks for elements of one type: constant-time
// allocate and free, never the heap. Free blocks form a list threaded
// through their first word; a bitmap marks the allocated blocks.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/util/non_copyable.h"

namespace chre {

// Whether `element` lies in `count` blocks of `blockSize` bytes from
// `blocks` on a block boundary, and its index.
inline bool poolBlockIndex(const void* element, const void* blocks, size_t blockSize, size_t count,
                           size_t* indexOut) {
  const auto address = reinterpret_cast<uintptr_t>(element);
  const auto first = reinterpret_cast<uintptr_t>(blocks);
  if (address < first) return false;
  const uintptr_t offset = address - first;
  if (offset % blockSize != 0) return false;
  const size_t index = offset / blockSize;
  if (index >= count) return false;
  *indexOut = index;
  return true;
}

template <typename ElementType, size_t kSize>
class MemoryPool : public NonCopyable {
 public:
  static_assert(kSize > 0 && kSize < SIZE_MAX);

  MemoryPool() {
    for (size_t i = 0; i < kSize; ++i) {
      mBlocks[i].mNextFreeBlockIndex = i + 1;
    }
  }

  ~MemoryPool() {
    for (size_t i = 0; i < kSize; ++i) {
      if (isAllocated(i)) element(i).~ElementType();
    }
  }

  // A new element built from `args`, or null when every block is in use.
  template <typename... Args>
  ElementType* allocate(Args&&... args) {
    if (mFreeBlockCount == 0) return nullptr;
    const size_t blockIndex = mNextFreeBlockIndex;
    mNextFreeBlockIndex = mBlocks[blockIndex].mNextFreeBlockIndex;
    --mFreeBlockCount;
    setAllocated(blockIndex, true);
    // Records start zero-filled (host messages rely on it).
    void* storage = mBlocks[blockIndex].mStorage;
    std::memset(storage, 0, sizeof(ElementType));
    return new (storage) ElementType(std::forward<Args>(args)...);
  }

  // `element` must be a block of this pool that is in use; a block freed
  // twice would corrupt the free list and stops the firmware instead.
  void deallocate(ElementType* element) {
    size_t blockIndex;
    CHRE_ASSERT(getBlockIndex(element, &blockIndex));
    CHRE_ASSERT(isAllocated(blockIndex));
    element->~ElementType();
    mBlocks[blockIndex].mNextFreeBlockIndex = mNextFreeBlockIndex;
    mNextFreeBlockIndex = blockIndex;
    ++mFreeBlockCount;
    setAllocated(blockIndex, false);
  }

  // The first allocated element, in block order, for which
  // `matcher(element, data)` is true; null when none (or no matcher).
  using MatchingFunction = bool(ElementType* element, void* data);
  ElementType* find(MatchingFunction* matcher, void* data) {
    if (matcher == nullptr) return nullptr;
    for (size_t i = 0; i < kSize; ++i) {
      if (isAllocated(i) && matcher(&element(i), data)) return &element(i);
    }
    return nullptr;
  }

  size_t getFreeBlockCount() const { return mFreeBlockCount; }
  static constexpr size_t getCapacity() { return kSize; }

  // Whether `element` lies in the storage on a block boundary, and its index.
  bool getBlockIndex(const ElementType* element, size_t* indexOut) const {
    return poolBlockIndex(element, mBlocks, sizeof(Block), kSize, indexOut);
  }

 private:
  union Block {
    Block() {}
    alignas(ElementType) unsigned char mStorage[sizeof(ElementType)];
    size_t mNextFreeBlockIndex;
  };

  ElementType& element(size_t index) {
    return *std::launder(reinterpret_cast<ElementType*>(mBlocks[index].mStorage));
  }
  bool isAllocated(size_t index) const { return (mAllocatedBits[index / 32] >> (index % 32)) & 1u; }
  void setAllocated(size_t index, bool allocated) {
    const uint32_t bit = 1u << (index % 32);
    if (allocated) {
      mAllocatedBits[index / 32] |= bit;
    } else {
      mAllocatedBits[index / 32] &= ~bit;
    }
  }

  Block mBlocks[kSize];
  size_t mNextFreeBlockIndex = 0;
  size_t mFreeBlockCount = kSize;
  uint32_t mAllocatedBits[(kSize + 31) / 32] = {};
};

}  // namespace chre
