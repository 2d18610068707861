#pragma once

// A fixed pool of kSize blocks that any thread may allocate from and free to
// without a lock: the free blocks form a stack whose head (the top block's
// number and a change count, so that a head seen twice is not taken for
// unchanged) moves by compare-and-swap; each block carries its own in-use
// mark, on the block's own line, which the record's writer and reader touch
// anyway (a check of the block's one owner: a double free by one thread, or
// by threads one after the other, is caught). The head is the one word that allocating and freeing
// threads share: the free count is derived from the marks when it is read. Like MemoryPool, records
// start zero-filled, the last block freed is the next one given, and a bad or double free stops the
// firmware.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/util/memory_pool.h"
#include "chre/util/non_copyable.h"

namespace chre {

template <typename ElementType, size_t kSize>
class AtomicMemoryPool : public NonCopyable {
 public:
  // Block numbers (1-based, 0 for none) take the low byte of the head.
  static_assert(kSize > 0 && kSize < 256);

  AtomicMemoryPool() {
    for (size_t i = 0; i < kSize; ++i) {
      mNext[i].store(static_cast<uint8_t>(i + 1 < kSize ? i + 2 : 0), std::memory_order_relaxed);
    }
    mHead.store(1, std::memory_order_release);
  }

  template <typename... Args>
  ElementType* allocate(Args&&... args) {
    uint32_t head = mHead.load(std::memory_order_acquire);
    size_t index;
    for (;;) {
      const uint32_t top = head & kNumberMask;
      if (top == 0) return nullptr;
      index = top - 1;
      const uint32_t next = mNext[index].load(std::memory_order_relaxed);
      if (mHead.compare_exchange_weak(head, Bump(head) | next, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        break;
      }
    }
    // The free stack's exchange hands the block over; the mark is a check
    // of its owner's, read and written by that owner alone.
    CHRE_ASSERT(mBlocks[index].mInUse.load(std::memory_order_relaxed) == 0);
    mBlocks[index].mInUse.store(1, std::memory_order_relaxed);
    void* storage = mBlocks[index].mStorage;
    std::memset(storage, 0, sizeof(ElementType));
    return new (storage) ElementType(std::forward<Args>(args)...);
  }

  // `element` must be a block of this pool that is in use.
  void deallocate(ElementType* element) {
    size_t index;
    CHRE_ASSERT(getBlockIndex(element, &index));
    CHRE_ASSERT(mBlocks[index].mInUse.load(std::memory_order_relaxed) != 0);
    mBlocks[index].mInUse.store(0, std::memory_order_relaxed);
    element->~ElementType();
    uint32_t head = mHead.load(std::memory_order_relaxed);
    do {
      mNext[index].store(static_cast<uint8_t>(head & kNumberMask), std::memory_order_relaxed);
    } while (!mHead.compare_exchange_weak(head, Bump(head) | static_cast<uint32_t>(index + 1),
                                          std::memory_order_release, std::memory_order_relaxed));
  }

  // The blocks not in use (a count of the marks: for statistics and checks,
  // not for a hot path).
  size_t getFreeBlockCount() const {
    size_t free = 0;
    for (const Block& block : mBlocks) free += block.mInUse.load(std::memory_order_relaxed) == 0;
    return free;
  }
  static constexpr size_t getCapacity() { return kSize; }

  // Whether `element` lies in the storage on a block boundary, and its index.
  bool getBlockIndex(const ElementType* element, size_t* indexOut) const {
    return poolBlockIndex(element, mBlocks, sizeof(Block), kSize, indexOut);
  }

 private:
  static constexpr uint32_t kNumberMask = 0xFFu;
  // The head's change count, advanced, without its block number.
  static uint32_t Bump(uint32_t head) { return (head & ~kNumberMask) + (kNumberMask + 1); }

  struct Block {
    alignas(ElementType) unsigned char mStorage[sizeof(ElementType)];
    std::atomic<uint8_t> mInUse{0};
  };

  Block mBlocks[kSize];
  std::atomic<uint8_t> mNext[kSize];
  // On a line of its own: the blocks' and the links' writes do not pull it.
  alignas(64) std::atomic<uint32_t> mHead{0};
  char mHeadLineRest[64 - sizeof(std::atomic<uint32_t>)] = {};
};

}  // namespace chre
