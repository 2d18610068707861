#pragma once

// heap_mh: the general heap of the firmware (the kernel's heap, also behind
// malloc). One array, `ucHeap`, cut into blocks that each start with an
// 8-byte header {next free block, size}; bit 31 of the size marks a block in
// use. Free blocks form a list sorted by address between the start marker
// `xStart` and the end marker `pxEnd` (the last 8 bytes of the array) and
// merge with free neighbours when freed. Blocks are 8-byte aligned; a block
// is split only when more than 16 bytes would remain.
//
// pvPortMalloc, vPortFree, xPortGetFreeHeapSize,
// xPortGetMinimumEverFreeHeapSize and vPortGetSystemHeapStats (portable.h)
// run this algorithm over `ucHeap` with the scheduler suspended; a failed
// allocation calls vApplicationMallocFailedHook. They are not for
// interrupts.

#include <cstddef>
#include <cstdint>

#include "FreeRTOS.h"
#include "portable.h"

extern "C" {
// The heap's memory (in unprofiled shared SRAM on the device).
extern uint8_t ucHeap[configTOTAL_HEAP_SIZE];
}

namespace vek::memory {

// The heap algorithm over one array. Not synchronised; the kernel functions
// wrap the instance over `ucHeap` in a scheduler suspension.
class HeapMh {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kMinimumBlockSize = 2 * kHeaderSize;
  static constexpr uint32_t kBlockAllocatedBit = 0x80000000u;

  // Takes nothing yet: the first call sets the array up as one free block.
  constexpr HeapMh(uint8_t* array, size_t size) : pucArray(array), xArraySize(size) {}
  HeapMh(const HeapMh&) = delete;
  HeapMh& operator=(const HeapMh&) = delete;

  // Null on failure: a size of 0 or of 2^31 or more, or no free block large
  // enough. Every call is counted.
  void* Allocate(size_t xWantedSize);

  // Null does nothing. Fatal for a pointer that is not an allocated block of
  // this heap (double frees included).
  void Free(void* pv);

  // The usable bytes of an allocated block (its size less the header);
  // fatal like Free for anything else.
  size_t AllocatedSize(const void* pv);

  void GetStats(HeapStats_t* pxHeapStats);
  size_t FreeBytes();
  size_t MinimumEverFreeBytes();

 private:
  struct BlockLink;

  void Init();
  void InsertBlockIntoFreeList(BlockLink* pxBlockToInsert);
  BlockLink* CheckedLink(const void* pv);
  BlockLink* Next(const BlockLink* link) const;
  void SetNext(BlockLink* link, BlockLink* next);

  struct BlockLink {
#if UINTPTR_MAX == UINT32_MAX
    BlockLink* pxNextFreeBlock;
#else
    // On 64-bit hosts the link is an offset into the array, so the header
    // keeps the device's 8 bytes.
    uint32_t ulNextFreeBlockOffset;
#endif
    uint32_t xBlockSize;
  };
  static_assert(sizeof(BlockLink) == kHeaderSize);

  uint8_t* pucArray;
  size_t xArraySize;
  BlockLink xStart{};
  BlockLink* pxEnd = nullptr;
  size_t xHeapSize = 0;
  size_t xFreeBytesRemaining = 0;
  size_t xMinimumEverFreeBytesRemaining = 0;
  size_t xNumberOfFreeBlocks = 0;
  size_t xNumberOfAllocationCalls = 0;
  size_t xNumberOfFrees = 0;
};

// The usable bytes of a block from pvPortMalloc (fatal for anything else).
size_t HeapAllocatedSize(const void* pv);

}  // namespace vek::memory
