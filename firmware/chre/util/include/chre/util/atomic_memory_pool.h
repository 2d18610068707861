#pragma once

// A fixed pool of kSize blocks that any thread may allocate from and free to
// without a lock. Free blocks sit on two stacks: allocators pop from the
// allocation stack, whose head (the top block's number and a change count,
// so that a head seen twice is not taken for unchanged) moves by
// compare-and-swap; freeing threads push onto the freed stack, and an
// allocator that finds the allocation stack empty takes the whole freed
// stack at once. Each stack has its own array of links (a byte per block):
// freeing threads write only the freed stack's, allocators read only the
// allocation stack's, which a refill writes from the other once. So where
// one thread posts and another frees (an event loop), neither side's links
// nor head sit on a line the other writes at every element; they cross over
// once a refill. On hosts each block fills cache lines of its own, with its
// in-use mark beside the record (which the record's writer and reader touch
// anyway), so a block being freed and one being filled never share a line,
// and an allocator asks for the lines of the next few blocks on its stack
// while it fills this one. The in-use mark is a check of the block's one
// owner (a double free by one thread, or by threads one after the other, is
// caught); the free count is derived from the marks when it is read. Records
// start zero-filled, a bad or double free stops the firmware, and an
// allocation fails only when every block is in use (an allocator that finds
// both stacks empty while another is moving freed blocks over waits for it).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "chre/platform/assert.h"
#include "chre/util/cpu_relax.h"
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
      mAllocNext[i].store(static_cast<uint8_t>(i + 1 < kSize ? i + 2 : 0),
                          std::memory_order_relaxed);
    }
    mAllocHead.store(1, std::memory_order_release);
  }

  template <typename... Args>
  ElementType* allocate(Args&&... args) {
    size_t index;
    if (!take(&index)) return nullptr;
    // The stacks' exchanges hand the block over; the mark is a check of its
    // owner's, read and written by that owner alone.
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
    // Pushed only, and taken whole: no change count needed.
    uint32_t head = mFreedHead.load(std::memory_order_relaxed);
    do {
      mFreedNext[index].store(static_cast<uint8_t>(head), std::memory_order_relaxed);
    } while (!mFreedHead.compare_exchange_weak(head, static_cast<uint32_t>(index + 1),
                                               std::memory_order_release,
                                               std::memory_order_relaxed));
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

  // Pops a block number from the allocation stack, refilling it from the
  // freed stack when it is empty; false when every block is in use.
  bool take(size_t* index) {
    for (;;) {
      uint32_t head = mAllocHead.load(std::memory_order_acquire);
      const uint32_t top = head & kNumberMask;
      if (top != 0) {
        const uint32_t next = mAllocNext[top - 1].load(std::memory_order_relaxed);
        if (mAllocHead.compare_exchange_weak(head, Bump(head) | next, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
          *index = top - 1;
          // The lines of the next blocks, asked for while this one is
          // filled (hints: a block may be taken by then, and none is read).
          uint32_t ahead = next;
          for (size_t i = 0; i < kPrefetchBlocks && ahead != 0; ++i) {
            prefetchForWrite(&mBlocks[ahead - 1]);
            ahead = mAllocNext[ahead - 1].load(std::memory_order_relaxed);
          }
          return true;
        }
        continue;
      }
      // A refill: counted while its blocks are on neither stack, and
      // numbered once they are back on one.
      mRefilling.fetch_add(1, std::memory_order_seq_cst);
      const uint32_t chain = mFreedHead.exchange(0, std::memory_order_seq_cst);
      if (chain != 0) {
        // Keep the chain's first block; the rest goes onto the allocation
        // stack (where another refill may have put blocks meanwhile), its
        // links copied over.
        const uint32_t rest = mFreedNext[chain - 1].load(std::memory_order_relaxed);
        if (rest != 0) {
          uint32_t tail = rest;
          for (uint32_t n = mFreedNext[tail - 1].load(std::memory_order_relaxed); n != 0;
               n = mFreedNext[tail - 1].load(std::memory_order_relaxed)) {
            mAllocNext[tail - 1].store(static_cast<uint8_t>(n), std::memory_order_relaxed);
            tail = n;
          }
          uint32_t h = mAllocHead.load(std::memory_order_relaxed);
          do {
            mAllocNext[tail - 1].store(static_cast<uint8_t>(h & kNumberMask),
                                       std::memory_order_relaxed);
          } while (!mAllocHead.compare_exchange_weak(h, Bump(h) | rest, std::memory_order_seq_cst,
                                                     std::memory_order_relaxed));
        }
        mRefills.fetch_add(1, std::memory_order_seq_cst);
        mRefilling.fetch_sub(1, std::memory_order_seq_cst);
        *index = chain - 1;
        return true;
      }
      mRefilling.fetch_sub(1, std::memory_order_seq_cst);
      // Both stacks looked empty. The pool is empty only if, with no refill
      // running, the allocation stack and then the freed stack are empty
      // and no refill ended in between (only a refill adds to the
      // allocation stack); otherwise look again.
      const uint32_t refills = mRefills.load(std::memory_order_seq_cst);
      if (mRefilling.load(std::memory_order_seq_cst) != 0) {
        cpuRelax();
        continue;
      }
      if ((mAllocHead.load(std::memory_order_seq_cst) & kNumberMask) != 0 ||
          mFreedHead.load(std::memory_order_seq_cst) != 0 ||
          mRefilling.load(std::memory_order_seq_cst) != 0 ||
          mRefills.load(std::memory_order_seq_cst) != refills) {
        continue;
      }
      return false;
    }
  }

  // One core runs everything on the MCU: blocks packed there.
#if defined(VEK_MCU)
  static constexpr size_t kBlockAlignment = alignof(ElementType);
  static constexpr size_t kPrefetchBlocks = 0;
  static void prefetchForWrite(const void*) {}
#else
  static constexpr size_t kBlockAlignment = 64;
  static constexpr size_t kPrefetchBlocks = 8;
  static void prefetchForWrite(const void* line) { __builtin_prefetch(line, 1); }
#endif

  struct alignas(kBlockAlignment > alignof(ElementType) ? kBlockAlignment
                                                        : alignof(ElementType)) Block {
    alignas(ElementType) unsigned char mStorage[sizeof(ElementType)];
    std::atomic<uint8_t> mInUse{0};
  };

  Block mBlocks[kSize];
  // The allocation stack's links, then the freed stack's, each on lines of
  // its own.
  alignas(64) std::atomic<uint8_t> mAllocNext[kSize];
  alignas(64) std::atomic<uint8_t> mFreedNext[kSize];
  // Each head on a line of its own: the allocators' and the freeing
  // threads' writes do not pull each other's line, nor do the blocks'.
  alignas(64) std::atomic<uint32_t> mAllocHead{0};
  std::atomic<uint32_t> mRefilling{0};
  std::atomic<uint32_t> mRefills{0};
  alignas(64) std::atomic<uint32_t> mFreedHead{0};
  char mFreedLineRest[64 - sizeof(std::atomic<uint32_t>)] = {};
};

}  // namespace chre
