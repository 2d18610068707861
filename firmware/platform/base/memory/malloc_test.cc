#include "base/memory/malloc.h"

#include <cstdint>
#include <cstring>

#include "gtest/gtest.h"
#include "portable.h"
#include "pw_log/host_sink.h"

namespace vek::memory {
namespace {

HeapStats_t Stats() {
  HeapStats_t stats;
  vPortGetSystemHeapStats(&stats);
  return stats;
}

class Malloc : public testing::Test {
 protected:
  // Placement below is first fit from the start of the heap: the tests
  // expect it to be one free block (every test gives back what it takes).
  void SetUp() override { ASSERT_EQ(Stats().xNumberOfFreeBlocks, 1u); }
  void TearDown() override { EXPECT_EQ(Stats().xNumberOfFreeBlocks, 1u); }

  // A block of `size` bytes whose memory, once freed, held `fill`; freed
  // again before it returns, so the next allocation of that size lands there.
  static void Prefill(size_t size, uint8_t fill) {
    void* p = malloc(size);
    std::memset(p, fill, size);
    free(p);
  }
};

TEST_F(Malloc, CallocZeroesAndRefusesZeroAndOversizedProducts) {
  Prefill(64, 0xEE);
  auto* p = static_cast<uint8_t*>(calloc(8, 8));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  free(p);

  const size_t calls = Stats().xNumberOfAllocationCalls;
  // None of these reach the heap (whose failure hook would be fatal).
  EXPECT_EQ(calloc(0, 16), nullptr);
  EXPECT_EQ(calloc(16, 0), nullptr);
  EXPECT_EQ(calloc(0x10000, 0x10000), nullptr);  // 2^32
  EXPECT_EQ(calloc(SIZE_MAX, 2), nullptr);       // wraps around size_t
  EXPECT_EQ(Stats().xNumberOfAllocationCalls, calls);
}

TEST_F(Malloc, ReallocToALargerSizeCopiesOnlyTheOldBlock) {
  auto* old_block = static_cast<uint8_t*>(malloc(20));  // 24 usable bytes
  auto* neighbour = static_cast<uint8_t*>(malloc(64));
  std::memset(old_block, 0xAA, 24);
  std::memset(neighbour, 0xBB, 64);
  Prefill(100, 0xCC);  // where the new block will be
  auto* p = static_cast<uint8_t*>(realloc(old_block, 100));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 24; ++i) ASSERT_EQ(p[i], 0xAA) << i;
  for (int i = 24; i < 100; ++i) ASSERT_EQ(p[i], 0xCC) << i;
  free(p);
  free(neighbour);
}

TEST_F(Malloc, ReallocToASmallerSizeCopiesTheRequestedBytes) {
  auto* old_block = static_cast<uint8_t*>(malloc(64));
  std::memset(old_block, 0xAA, 64);
  Prefill(16, 0xCC);  // the same 24-byte block as a request of 12
  auto* p = static_cast<uint8_t*>(realloc(old_block, 12));  // 16 usable bytes
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(p[i], 0xAA) << i;
  for (int i = 12; i < 16; ++i) ASSERT_EQ(p[i], 0xCC) << i;
  free(p);
}

TEST_F(Malloc, ReallocOfNullAllocatesAndToZeroFrees) {
  void* p = realloc(nullptr, 40);
  ASSERT_NE(p, nullptr);
  const HeapStats_t before = Stats();
  EXPECT_EQ(realloc(p, 0), nullptr);
  EXPECT_EQ(Stats().xNumberOfFrees, before.xNumberOfFrees + 1);
  EXPECT_EQ(Stats().xNumberOfAllocationCalls, before.xNumberOfAllocationCalls);
}

TEST_F(Malloc, MemalignBeyondEightIsRefused) {
  void* p = memalign(8, 100);
  ASSERT_NE(p, nullptr);
  free(p);
  pw::log_host::ScopedCapture log;
  const size_t calls = Stats().xNumberOfAllocationCalls;
  EXPECT_EQ(memalign(16, 100), nullptr);
  EXPECT_EQ(Stats().xNumberOfAllocationCalls, calls);
  EXPECT_TRUE(log.Contains("Memalign not supported. Failing allocation of size 100 aligned at 16"));
}

TEST_F(Malloc, ReentrantFormsUseTheSameHeap) {
  const HeapStats_t before = Stats();
  void* p = _malloc_r(nullptr, 10);
  p = _realloc_r(nullptr, p, 30);
  _free_r(nullptr, p);
  const HeapStats_t after = Stats();
  EXPECT_EQ(after.xNumberOfAllocationCalls, before.xNumberOfAllocationCalls + 2);
  EXPECT_EQ(after.xNumberOfFrees, before.xNumberOfFrees + 2);
}

}  // namespace
}  // namespace vek::memory
