/*
 * Checks the allocator at two levels. The HeapMh tests each use private SmallHeap arrays, so block
 * positions and byte counts can be stated exactly. The PortHeap tests go through the kernel
 * functions to the one ucHeap, which outlives each test, so they compare figures before and after
 * and give back what they take. Death tests run the fatal call in a child process, which leaves
 * the parent's heap as it was.
 */
#include "base/memory/heap_mh.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "portable.h"

namespace vek::memory {
namespace {

// A small heap of the same algorithm: 256 bytes, 248 usable.
struct SmallHeap {
  // Aligned so that Init skips no bytes and the end marker sits at offset 248.
  alignas(8) uint8_t bytes[256] = {};
  HeapMh heap{bytes, sizeof(bytes)};

  HeapStats_t Stats() {
    HeapStats_t stats;
    heap.GetStats(&stats);
    return stats;
  }
};

TEST(HeapMh, StatisticsAfterAllocationAndFree) {
  SmallHeap h;
  void* a = h.heap.Allocate(10);  // 10 + 8 -> a block of 24
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(a), h.bytes + 8);
  HeapStats_t stats = h.Stats();
  EXPECT_EQ(stats.xHeapSizeInBytes, 248u);
  EXPECT_EQ(stats.xAvailableHeapSpaceInBytes, 224u);
  EXPECT_EQ(stats.xMinimumEverFreeBytesRemaining, 224u);
  EXPECT_EQ(stats.xNumberOfFreeBlocks, 1u);
  EXPECT_EQ(stats.xNumberOfAllocationCalls, 1u);
  EXPECT_EQ(stats.xNumberOfFrees, 0u);
  EXPECT_EQ(h.heap.AllocatedSize(a), 16u);

  void* b = h.heap.Allocate(100);  // a block of 112
  h.heap.Free(a);
  stats = h.Stats();
  EXPECT_EQ(stats.xAvailableHeapSpaceInBytes, 248u - 112u);
  // The low mark stays at 112 although freeing a raised the free bytes to 136.
  EXPECT_EQ(stats.xMinimumEverFreeBytesRemaining, 248u - 24u - 112u);
  EXPECT_EQ(stats.xNumberOfFreeBlocks, 2u);  // a's hole and the rest
  EXPECT_EQ(stats.xNumberOfFrees, 1u);
  // b lies between a's hole and the rest, so freeing it joins three blocks into one.
  h.heap.Free(b);
  stats = h.Stats();
  EXPECT_EQ(stats.xAvailableHeapSpaceInBytes, 248u);
  EXPECT_EQ(stats.xNumberOfFreeBlocks, 1u);
  EXPECT_EQ(stats.xNumberOfAllocationCalls, 2u);
  EXPECT_EQ(stats.xNumberOfFrees, 2u);
}

TEST(HeapMh, RefusedSizesAreCountedButChangeNothing) {
  std::vector<size_t> sizes = {0, 0x80000000u, 0xFFFFFFFFu, 0x80000001u};
  // This exceeds the limit without setting the mark bit, so a test of bit 31 alone would let it
  // past.
  if constexpr (sizeof(size_t) > 4) sizes.push_back(size_t{1} << 32);  // bit 31 clear
  SmallHeap h;
  void* keep = h.heap.Allocate(16);
  const HeapStats_t before = h.Stats();
  for (size_t size : sizes) EXPECT_EQ(h.heap.Allocate(size), nullptr) << size;
  const HeapStats_t after = h.Stats();
  EXPECT_EQ(after.xNumberOfAllocationCalls, before.xNumberOfAllocationCalls + sizes.size());
  EXPECT_EQ(after.xAvailableHeapSpaceInBytes, before.xAvailableHeapSpaceInBytes);
  EXPECT_EQ(after.xMinimumEverFreeBytesRemaining, before.xMinimumEverFreeBytesRemaining);
  EXPECT_EQ(after.xNumberOfFreeBlocks, before.xNumberOfFreeBlocks);
  h.heap.Free(keep);
}

TEST(HeapMh, SplitsOnlyWhenMoreThanSixteenBytesRemain) {
  struct Case {
    size_t request;
    size_t free_after;  // of 248
    size_t free_blocks;
    size_t usable;  // 0: refused
  };
  for (const Case& c : {Case{224, 0, 0, 240},     // a block of 232: 16 left, taken whole
                        Case{216, 24, 1, 216},    // 224: 24 left, split
                        Case{240, 0, 0, 240},     // 248: exact fit
                        Case{241, 248, 1, 0}}) {  // 256: too large
    SCOPED_TRACE(c.request);
    SmallHeap h;
    void* p = h.heap.Allocate(c.request);
    EXPECT_EQ(p != nullptr, c.usable != 0);
    // The bytes left over in an unsplit block count as used: a request of 224 leaves 0 free, not
    // 16.
    EXPECT_EQ(h.Stats().xAvailableHeapSpaceInBytes, c.free_after);
    EXPECT_EQ(h.Stats().xNumberOfFreeBlocks, c.free_blocks);
    if (p != nullptr) {
      EXPECT_EQ(h.heap.AllocatedSize(p), c.usable);
      h.heap.Free(p);
      EXPECT_EQ(h.Stats().xAvailableHeapSpaceInBytes, 248u);
    }
  }
}

TEST(HeapMh, FreeMergesWithTouchingNeighbours) {
  SmallHeap h;
  // Each request of 24 takes 32 bytes, which puts the blocks at offsets 0, 32, 64 and 96 and
  // leaves 120 free behind them.
  void* a = h.heap.Allocate(24);
  void* b = h.heap.Allocate(24);
  void* c = h.heap.Allocate(24);
  void* d = h.heap.Allocate(24);
  h.heap.Free(a);
  h.heap.Free(c);
  EXPECT_EQ(h.Stats().xNumberOfFreeBlocks, 3u);  // a, c, the rest
  h.heap.Free(b);                                // joins a and c
  EXPECT_EQ(h.Stats().xNumberOfFreeBlocks, 2u);
  // First fit: the merged hole at the start serves a request it can hold.
  void* big = h.heap.Allocate(3 * 32 - 8);
  // The request is 88 bytes, 96 with its header, exactly the size of the merged hole.
  EXPECT_EQ(big, a);
  h.heap.Free(big);
  h.heap.Free(d);  // joins the hole before and the rest after
  EXPECT_EQ(h.Stats().xNumberOfFreeBlocks, 1u);
  EXPECT_EQ(h.Stats().xAvailableHeapSpaceInBytes, 248u);
  // 240 plus the header is the full 248, which only a fully merged heap can supply.
  EXPECT_EQ(h.heap.Allocate(240), a);
}

TEST(HeapMh, FailsWhenNoBlockIsLargeEnough) {
  SmallHeap h;
  void* a = h.heap.Allocate(100);
  // This block of 24 bytes keeps a's hole apart from the free rest.
  void* b = h.heap.Allocate(16);
  h.heap.Free(a);
  // 112 + 112 bytes free in two holes; 120 fit in neither.
  EXPECT_EQ(h.Stats().xAvailableHeapSpaceInBytes, 224u);
  // This needs 128 with the header: the total of 224 allows it, but the search then runs to the
  // end marker.
  EXPECT_EQ(h.heap.Allocate(120), nullptr);
  EXPECT_NE(h.heap.Allocate(104), nullptr);
  (void)b;
}

TEST(HeapMhDeathTest, BadFreesAreFatal) {
  SmallHeap h;
  auto* a = static_cast<uint8_t*>(h.heap.Allocate(64));
  // With zeroes here, the word at a + 12 that Free(a + 16) reads as the size lacks the mark.
  std::memset(a, 0, 64);
  // Inside a block: the would-be header has no allocated mark.
  EXPECT_DEATH(h.heap.Free(a + 16),
               "Check failed: \\(pxLink->xBlockSize & xBlockAllocatedBit\\) != 0\\.");
  // A header with the mark that still links into the free list (a link word
  // that is neither a null pointer nor, on 64-bit hosts, the no-link offset).
  const uint32_t fake_header[2] = {8, 0x80000010u};
  // Free(a + 16) reads its header from a + 8. The fake one has the mark and a size of 16, so the
  // link check is the one to fail.
  std::memcpy(a + 8, fake_header, sizeof(fake_header));
  EXPECT_DEATH(h.heap.Free(a + 16), "Check failed: pxLink->pxNextFreeBlock == NULL\\.");
  int outside = 0;
  EXPECT_DEATH(h.heap.Free(&outside), "Check failed: pxEnd != NULL");
  EXPECT_DEATH(h.heap.Free(a + 4), "Check failed: pxEnd != NULL");  // misaligned
  // The frees above died in child processes, so a is still allocated here.
  h.heap.Free(a);
  // After the merge a's header still starts a block, now with the mark cleared.
  EXPECT_DEATH(h.heap.Free(a),
               "Check failed: \\(pxLink->xBlockSize & xBlockAllocatedBit\\) != 0\\.");
}

// --- The firmware's heap (ucHeap) through the kernel functions ---

TEST(PortHeap, StatisticsAfterAllocationAndFree) {
  HeapStats_t before;
  vPortGetSystemHeapStats(&before);
  EXPECT_EQ(before.xHeapSizeInBytes, 857080u);
  EXPECT_EQ(xPortGetFreeHeapSize(), before.xAvailableHeapSpaceInBytes);

  void* p = pvPortMalloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  EXPECT_GE(static_cast<uint8_t*>(p), ucHeap);
  EXPECT_LT(static_cast<uint8_t*>(p), ucHeap + sizeof(ucHeap));
  HeapStats_t during;
  vPortGetSystemHeapStats(&during);
  EXPECT_EQ(during.xAvailableHeapSpaceInBytes, before.xAvailableHeapSpaceInBytes - 112);
  EXPECT_EQ(during.xNumberOfAllocationCalls, before.xNumberOfAllocationCalls + 1);
  EXPECT_LE(xPortGetMinimumEverFreeHeapSize(), during.xAvailableHeapSpaceInBytes);
  EXPECT_EQ(HeapAllocatedSize(p), 104u);

  vPortFree(p);
  vPortFree(nullptr);  // not counted
  HeapStats_t after;
  vPortGetSystemHeapStats(&after);
  EXPECT_EQ(after.xAvailableHeapSpaceInBytes, before.xAvailableHeapSpaceInBytes);
  EXPECT_EQ(after.xNumberOfFrees, before.xNumberOfFrees + 1);
  EXPECT_EQ(after.xNumberOfFreeBlocks, before.xNumberOfFreeBlocks);
}

TEST(PortHeap, ThreadsShareTheHeap) {
  HeapStats_t before;
  vPortGetSystemHeapStats(&before);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<uint8_t*> blocks;
      for (int i = 0; i < 300; ++i) {
        // Sizes run from 1 to 300 and differ between the threads at the same step.
        const size_t size = static_cast<size_t>(1 + (i * 53 + t * 7) % 300);
        auto* p = static_cast<uint8_t*>(pvPortMalloc(size));
        std::memset(p, t, size);
        blocks.push_back(p);
        // Every third step frees the oldest block: 100 frees in the loop and 200 after it, 300 per
        // thread.
        if (i % 3 == 2) {
          vPortFree(blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for (uint8_t* p : blocks) vPortFree(p);
    });
  }
  for (auto& thread : threads) thread.join();
  HeapStats_t after;
  vPortGetSystemHeapStats(&after);
  EXPECT_EQ(after.xAvailableHeapSpaceInBytes, before.xAvailableHeapSpaceInBytes);
  EXPECT_EQ(after.xNumberOfFreeBlocks, before.xNumberOfFreeBlocks);
  // 4 threads make 300 calls each. The counts are exact because the vectors use the host's own
  // allocator.
  EXPECT_EQ(after.xNumberOfAllocationCalls - before.xNumberOfAllocationCalls, 1200u);
  EXPECT_EQ(after.xNumberOfFrees - before.xNumberOfFrees, 1200u);
}

TEST(PortHeapDeathTest, FailuresEndInTheMallocFailedHook) {
  // The test port's hook is fatal like the firmware's.
  EXPECT_DEATH(pvPortMalloc(0), "Malloc of size 0 failed");
  // This is more than the whole heap, so the check against the free bytes refuses it before any
  // search.
  EXPECT_DEATH(pvPortMalloc(900000), "Malloc of size 900000 failed");
}

TEST(PortHeapDeathTest, DoubleFreeIsFatal) {
  void* p = pvPortMalloc(32);
  vPortFree(p);
  EXPECT_DEATH(vPortFree(p), "Check failed: \\(pxLink->xBlockSize & xBlockAllocatedBit\\) != 0\\.");
}

}  // namespace
}  // namespace vek::memory
