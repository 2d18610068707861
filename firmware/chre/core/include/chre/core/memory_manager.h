#pragma once

// The nanoapps' heap: blocks on the firmware's main heap, each behind a
// header that links it into its nanoapp's list, with limits on the blocks
// and bytes that all nanoapps hold together.

#include <cstddef>
#include <cstdint>

#include "chre/util/non_copyable.h"

namespace chre {

class Nanoapp;

// In front of every nanoapp block (16 bytes); the nanoapp gets the address
// just after it.
struct HeapBlockHeader {
  HeapBlockHeader* next;
  uint32_t size;
  uint16_t instanceId;
  uint8_t padding[16 - sizeof(HeapBlockHeader*) - sizeof(uint32_t) - sizeof(uint16_t)];
};
static_assert(sizeof(HeapBlockHeader) == 16);

class MemoryManager : public NonCopyable {
 public:
  // At most this many blocks and bytes (headers not counted) at a time.
  static constexpr uint32_t kMaxAllocationCount = 0x2000;
  static constexpr uint32_t kMaxAllocationBytes = 0x40000;

  // A block of `bytes` for the nanoapp; null for 0 bytes, beyond the limits
  // (logged) or when the main heap is exhausted.
  void* nanoappAlloc(Nanoapp& app, uint32_t bytes);
  // Frees a block; null does nothing. A block of another nanoapp is freed
  // from its owner's list and counts.
  void nanoappFree(Nanoapp& app, void* ptr);
  // Frees every block of the nanoapp; returns how many.
  uint32_t nanoappFreeAll(Nanoapp& app);

  uint32_t getTotalAllocatedBytes() const { return mTotalAllocatedBytes; }
  uint32_t getPeakAllocatedBytes() const { return mPeakAllocatedBytes; }
  uint32_t getAllocationCount() const { return mAllocationCount; }

 private:
  // The board's raw allocator (the main heap).
  static void* doAlloc(size_t size);
  static void doFree(void* ptr);

  // Takes the block off `owner`'s list and counts and frees it.
  void freeBlock(Nanoapp& owner, HeapBlockHeader* header);

  uint32_t mTotalAllocatedBytes = 0;
  uint32_t mPeakAllocatedBytes = 0;
  uint32_t mAllocationCount = 0;
};

}  // namespace chre
