/*
 * Serves requests by first fit from an address-ordered list of free blocks inside one array.
 * Allocate unlinks a block and hands a large enough remainder to InsertBlockIntoFreeList, which
 * Free also uses once CheckedLink has accepted the pointer. The array is laid out on the first
 * Allocate or statistics call, so no separate start-up call is needed. HeapMh takes no lock
 * itself: the functions at the end reach the one shared instance while holding a SuspendScheduler.
 */
#include "base/memory/heap_mh.h"

#include "task.h"

#if defined(VEK_MCU)
#define VEK_HEAP_SECTION __attribute__((section(".ssram_bss_unprofiled")))
#else
#define VEK_HEAP_SECTION
#endif

// A failed heap check with the expression as the firmware reports it.
#define heapCHECK(condition, text)                                         \
  do {                                                                     \
    if (!(condition)) vek_freertos_AssertFailed(__FILE__, __LINE__, text); \
  } while (0)

extern "C" {
alignas(portBYTE_ALIGNMENT) VEK_HEAP_SECTION uint8_t ucHeap[configTOTAL_HEAP_SIZE];
}

namespace vek::memory {
namespace {

// Constant initialisation has this ready before dynamic constructors run, so those may already
// allocate.
constinit HeapMh heap(ucHeap, sizeof(ucHeap));

// Scheduler suspension around the heap's list work.
class SuspendScheduler {
 public:
  SuspendScheduler() { vTaskSuspendAll(); }
  ~SuspendScheduler() { (void)xTaskResumeAll(); }
  SuspendScheduler(const SuspendScheduler&) = delete;
  SuspendScheduler& operator=(const SuspendScheduler&) = delete;
};

}  // namespace

HeapMh::BlockLink* HeapMh::Next(const BlockLink* link) const {
#if UINTPTR_MAX == UINT32_MAX
  return link->pxNextFreeBlock;
#else
  if (link->ulNextFreeBlockOffset == UINT32_MAX) return nullptr;
  return reinterpret_cast<BlockLink*>(pucArray + link->ulNextFreeBlockOffset);
#endif
}

void HeapMh::SetNext(BlockLink* link, BlockLink* next) {
#if UINTPTR_MAX == UINT32_MAX
  link->pxNextFreeBlock = next;
#else
  // Only the target becomes an offset, so `link` may be xStart outside the array. Offset 0 is a
  // real target, the first block, hence UINT32_MAX for no link.
  link->ulNextFreeBlockOffset =
      next == nullptr ? UINT32_MAX
                      : static_cast<uint32_t>(reinterpret_cast<uint8_t*>(next) - pucArray);
#endif
}

void HeapMh::Init() {
  uintptr_t uxAddress = reinterpret_cast<uintptr_t>(pucArray);
  size_t xTotalHeapSize = xArraySize;
  if ((uxAddress & portBYTE_ALIGNMENT_MASK) != 0) {
    const uintptr_t uxAligned =
        (uxAddress + portBYTE_ALIGNMENT_MASK) & ~uintptr_t{portBYTE_ALIGNMENT_MASK};
    xTotalHeapSize -= uxAligned - uxAddress;
    uxAddress = uxAligned;
  }
  auto* pucAlignedHeap = reinterpret_cast<uint8_t*>(uxAddress);

  // The end marker takes the last aligned header of the array.
  uintptr_t uxEnd = uxAddress + xTotalHeapSize - kHeaderSize;
  uxEnd &= ~uintptr_t{portBYTE_ALIGNMENT_MASK};
  pxEnd = reinterpret_cast<BlockLink*>(uxEnd);
  pxEnd->xBlockSize = 0;
  SetNext(pxEnd, nullptr);

  auto* pxFirstFreeBlock = reinterpret_cast<BlockLink*>(pucAlignedHeap);
  // An aligned array of 256 bytes puts pxEnd at offset 248, so the first block has 248 bytes, its
  // own header included.
  pxFirstFreeBlock->xBlockSize = static_cast<uint32_t>(uxEnd - uxAddress);
  SetNext(pxFirstFreeBlock, pxEnd);
  xStart.xBlockSize = 0;
  SetNext(&xStart, pxFirstFreeBlock);

  xHeapSize = pxFirstFreeBlock->xBlockSize;
  xFreeBytesRemaining = xHeapSize;
  xMinimumEverFreeBytesRemaining = xHeapSize;
  xNumberOfFreeBlocks = 1;
}

void* HeapMh::Allocate(size_t xWantedSize) {
  ++xNumberOfAllocationCalls;
  if (pxEnd == nullptr) Init();

  // Refused before the list is searched: nothing, or a size whose top bit
  // (the allocated mark) or anything above it is set.
  if (xWantedSize == 0 || (xWantedSize & ~size_t{kBlockAllocatedBit - 1}) != 0) return nullptr;
  xWantedSize += kHeaderSize;
  // A request of 10 becomes 18 with the header and 24 once rounded. The size limit above keeps
  // this sum from wrapping in 32 bits.
  xWantedSize = (xWantedSize + portBYTE_ALIGNMENT_MASK) & ~size_t{portBYTE_ALIGNMENT_MASK};
  if (xWantedSize > xFreeBytesRemaining) return nullptr;

  BlockLink* pxPreviousBlock = &xStart;
  BlockLink* pxBlock = Next(&xStart);
  // pxEnd has size 0 and no successor, so the walk stops there when no block fits. The total
  // checked above may be spread over holes that are each too small.
  while (pxBlock->xBlockSize < xWantedSize && Next(pxBlock) != nullptr) {
    pxPreviousBlock = pxBlock;
    pxBlock = Next(pxBlock);
  }
  if (pxBlock == pxEnd) return nullptr;

  void* pvReturn = reinterpret_cast<uint8_t*>(pxBlock) + kHeaderSize;
  SetNext(pxPreviousBlock, Next(pxBlock));
  --xNumberOfFreeBlocks;

  // A remainder of 16 bytes or less stays with the block: 232 wanted from 248 takes all 248, while
  // 224 splits off 24.
  if (pxBlock->xBlockSize - xWantedSize > kMinimumBlockSize) {
    auto* pxNewBlockLink =
        reinterpret_cast<BlockLink*>(reinterpret_cast<uint8_t*>(pxBlock) + xWantedSize);
    heapCHECK((reinterpret_cast<size_t>(pxNewBlockLink) & portBYTE_ALIGNMENT_MASK) == 0,
              "(((size_t)pxNewBlockLink) & portBYTE_ALIGNMENT_MASK) == 0");
    pxNewBlockLink->xBlockSize = static_cast<uint32_t>(pxBlock->xBlockSize - xWantedSize);
    pxBlock->xBlockSize = static_cast<uint32_t>(xWantedSize);
    InsertBlockIntoFreeList(pxNewBlockLink);
  }

  // Charges the whole block, unsplit remainder included, and must come before the mark is set in
  // the same word.
  xFreeBytesRemaining -= pxBlock->xBlockSize;
  if (xFreeBytesRemaining < xMinimumEverFreeBytesRemaining) {
    xMinimumEverFreeBytesRemaining = xFreeBytesRemaining;
  }
  pxBlock->xBlockSize |= kBlockAllocatedBit;
  // CheckedLink later requires this null link of a block in use; free blocks link at least to
  // pxEnd.
  SetNext(pxBlock, nullptr);
  return pvReturn;
}

// Counts the block as new and takes one off for each merge, so filling the gap between two free
// blocks lowers the count by one. The walk ends before pxEnd at the latest, since pxEnd lies above
// every block.
void HeapMh::InsertBlockIntoFreeList(BlockLink* pxBlockToInsert) {
  BlockLink* pxIterator = &xStart;
  while (Next(pxIterator) < pxBlockToInsert) pxIterator = Next(pxIterator);
  ++xNumberOfFreeBlocks;

  // Merge with the free block before it when they touch (never the start
  // marker, which lies outside the array).
  if (pxIterator != &xStart && reinterpret_cast<uint8_t*>(pxIterator) + pxIterator->xBlockSize ==
                                   reinterpret_cast<uint8_t*>(pxBlockToInsert)) {
    pxIterator->xBlockSize += pxBlockToInsert->xBlockSize;
    // From here the merged block stands for the inserted one, so the next test can also join it to
    // its successor.
    pxBlockToInsert = pxIterator;
    --xNumberOfFreeBlocks;
  }

  // Merge with the free block after it when they touch (never the end
  // marker).
  BlockLink* pxNext = Next(pxIterator);
  if (pxNext != pxEnd &&
      reinterpret_cast<uint8_t*>(pxBlockToInsert) + pxBlockToInsert->xBlockSize ==
          reinterpret_cast<uint8_t*>(pxNext)) {
    pxBlockToInsert->xBlockSize += pxNext->xBlockSize;
    SetNext(pxBlockToInsert, Next(pxNext));
    --xNumberOfFreeBlocks;
  } else {
    SetNext(pxBlockToInsert, pxNext);
  }

  // After a merge with the block before, both names mean the same block, and linking would make it
  // point to itself.
  if (pxIterator != pxBlockToInsert) SetNext(pxIterator, pxBlockToInsert);
}

HeapMh::BlockLink* HeapMh::CheckedLink(const void* pv) {
  // Only a block start inside the array can be a block of this heap.
  const auto* puc = static_cast<const uint8_t*>(pv);
  configASSERT(pxEnd != NULL && puc >= pucArray + kHeaderSize &&
               puc < reinterpret_cast<uint8_t*>(pxEnd) &&
               (reinterpret_cast<size_t>(puc) & portBYTE_ALIGNMENT_MASK) == 0);
  auto* pxLink = reinterpret_cast<BlockLink*>(const_cast<uint8_t*>(puc) - kHeaderSize);
  // Free clears this mark, so a second Free of the same pointer stops here while the old header is
  // untouched.
  heapCHECK((pxLink->xBlockSize & kBlockAllocatedBit) != 0,
            "(pxLink->xBlockSize & xBlockAllocatedBit) != 0");
  heapCHECK(Next(pxLink) == nullptr, "pxLink->pxNextFreeBlock == NULL");
  // A header overwritten with a plausible mark must still describe a block
  // that ends inside the heap.
  const size_t xBlockSize = pxLink->xBlockSize & ~kBlockAllocatedBit;
  configASSERT(xBlockSize >= kMinimumBlockSize &&
               xBlockSize <= static_cast<size_t>(reinterpret_cast<uint8_t*>(pxEnd) -
                                                 reinterpret_cast<uint8_t*>(pxLink)));
  return pxLink;
}

void HeapMh::Free(void* pv) {
  if (pv == nullptr) return;
  BlockLink* pxLink = CheckedLink(pv);
  // The mark shares a word with the size and has to go before the size is added or used to find
  // the block's end.
  pxLink->xBlockSize &= ~kBlockAllocatedBit;
  xFreeBytesRemaining += pxLink->xBlockSize;
  InsertBlockIntoFreeList(pxLink);
  ++xNumberOfFrees;
}

// The result can exceed the request: 10 bytes get a block of 24, so 16 are usable.
size_t HeapMh::AllocatedSize(const void* pv) {
  return (CheckedLink(pv)->xBlockSize & ~kBlockAllocatedBit) - kHeaderSize;
}

void HeapMh::GetStats(HeapStats_t* pxHeapStats) {
  if (pxEnd == nullptr) Init();
  pxHeapStats->xHeapSizeInBytes = xHeapSize;
  pxHeapStats->xAvailableHeapSpaceInBytes = xFreeBytesRemaining;
  pxHeapStats->xMinimumEverFreeBytesRemaining = xMinimumEverFreeBytesRemaining;
  pxHeapStats->xNumberOfFreeBlocks = xNumberOfFreeBlocks;
  pxHeapStats->xNumberOfAllocationCalls = xNumberOfAllocationCalls;
  pxHeapStats->xNumberOfFrees = xNumberOfFrees;
}

size_t HeapMh::FreeBytes() {
  if (pxEnd == nullptr) Init();
  return xFreeBytesRemaining;
}

size_t HeapMh::MinimumEverFreeBytes() {
  if (pxEnd == nullptr) Init();
  return xMinimumEverFreeBytesRemaining;
}

size_t HeapAllocatedSize(const void* pv) {
  SuspendScheduler suspended;
  return heap.AllocatedSize(pv);
}

}  // namespace vek::memory

using vek::memory::heap;
using vek::memory::SuspendScheduler;

void* pvPortMalloc(size_t xWantedSize) {
  void* pvReturn;
  {
    // The inner scope resumes the scheduler before the failure hook runs.
    SuspendScheduler suspended;
    pvReturn = heap.Allocate(xWantedSize);
  }
  if (pvReturn == NULL) vApplicationMallocFailedHook(xWantedSize);
  // Null passes this check too, should the hook return.
  configASSERT((((size_t)pvReturn) & (size_t)portBYTE_ALIGNMENT_MASK) == 0);
  return pvReturn;
}

void vPortFree(void* pv) {
  if (pv == NULL) return;
  SuspendScheduler suspended;
  heap.Free(pv);
}

size_t xPortGetFreeHeapSize(void) {
  SuspendScheduler suspended;
  return heap.FreeBytes();
}

size_t xPortGetMinimumEverFreeHeapSize(void) {
  SuspendScheduler suspended;
  return heap.MinimumEverFreeBytes();
}

void vPortGetSystemHeapStats(HeapStats_t* pxHeapStats) {
  // One suspension covers all the figures, so they belong to the same moment.
  SuspendScheduler suspended;
  heap.GetStats(pxHeapStats);
}
