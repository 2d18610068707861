// The nanoapps' heap: limits, release at unload, and blocks freed by a
// nanoapp that does not own them.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/memory_manager.h"
#include "chre/core/nanoapp.h"
#include "chre_test/firmware_doubles.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace {

using chre::MemoryManager;
using chre_test::Runtime;
using chre_test::TestNanoapp;
using pw::log_host::ScopedCapture;

// Allocates and frees through the nanoapp heap API from inside two running nanoapps, then checks
// the totals that the memory manager and each nanoapp keep. Calls run through RunInNanoapp because
// a block is charged to the nanoapp that is current when it is allocated. Log text is checked
// along with the counts, since it tells a refusal by a limit from a main heap that has run out.
class NanoappHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.Start();
    // The order of these two starts matters: the expected log texts name the first nanoapp as ID 1
    // and the second as ID 2.
    a_ = runtime_.StartNanoapp(app_a_);
    b_ = runtime_.StartNanoapp(app_b_);
  }

  MemoryManager& memory() { return runtime_.manager().getMemoryManager(); }
  chre::Nanoapp* nanoapp(uint16_t id) { return runtime_.loop().findNanoappByInstanceId(id); }

  Runtime runtime_;
  TestNanoapp app_a_{"a", 0xA};
  TestNanoapp app_b_{"b", 0xB};
  uint16_t a_ = 0;
  uint16_t b_ = 0;
};

TEST_F(NanoappHeapTest, AllocationsWithinTheLimitsAreCountedPerNanoapp) {
  // Starts as a non-null value, so finding nullptr later proves that the allocation call returned
  // it.
  void* zero = reinterpret_cast<void*>(1);
  void* whole = nullptr;
  void* one_more = reinterpret_cast<void*>(1);
  ScopedCapture logs;
  runtime_.RunInNanoapp(a_, [&] {
    zero = chreHeapAlloc(0);
    whole = chreHeapAlloc(MemoryManager::kMaxAllocationBytes);
    // The block before it used the whole byte limit, so even one more byte is refused.
    one_more = chreHeapAlloc(1);
  });
  EXPECT_EQ(zero, nullptr);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(one_more, nullptr);
  // Only the one-byte request is logged; asking for zero bytes returns null without this message.
  EXPECT_EQ(logs.Count("Failed to allocate"), 1u) << logs.Text();
  EXPECT_TRUE(logs.Contains("Failed to allocate memory from Nanoapp ID 1: not enough space."));
  // Equal to the size requested, so the block headers are not charged against the limit.
  EXPECT_EQ(memory().getTotalAllocatedBytes(), MemoryManager::kMaxAllocationBytes);
  EXPECT_EQ(nanoapp(a_)->getTotalAllocatedBytes(), MemoryManager::kMaxAllocationBytes);
  EXPECT_EQ(nanoapp(b_)->getTotalAllocatedBytes(), 0u);

  runtime_.RunInNanoapp(a_, [&] { chreHeapFree(whole); });
  EXPECT_EQ(memory().getTotalAllocatedBytes(), 0u);
  EXPECT_EQ(memory().getAllocationCount(), 0u);
  // The peak keeps its highest value after the block is freed.
  EXPECT_EQ(nanoapp(a_)->getPeakAllocatedBytes(), MemoryManager::kMaxAllocationBytes);
}

TEST_F(NanoappHeapTest, The8193rdLiveBlockIsRefused) {
  std::vector<void*> blocks;
  void* refused = reinterpret_cast<void*>(1);
  ScopedCapture logs;
  runtime_.RunInNanoapp(a_, [&] {
    // One-byte blocks keep the total at 8192 bytes, so the block count is the limit that is
    // reached.
    for (uint32_t i = 0; i < MemoryManager::kMaxAllocationCount; ++i) {
      blocks.push_back(chreHeapAlloc(1));
    }
    refused = chreHeapAlloc(1);
  });
  EXPECT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 0);
  EXPECT_EQ(refused, nullptr);
  EXPECT_TRUE(logs.Contains(
      "Failed to allocate memory from Nanoapp ID 1: allocation count exceeded limit."));

  // Whatever a nanoapp still holds is freed when it is unloaded.
  const size_t live_before = chre_test::MainHeapStats().live;
  runtime_.RunOnLoop([&] { runtime_.loop().unloadNanoapp(a_, true); });
  EXPECT_TRUE(logs.Contains("App 0x000000000000000a had 8192 remaining heap blocks at unload"))
      << logs.Text();
  EXPECT_EQ(memory().getAllocationCount(), 0u);
  EXPECT_EQ(memory().getTotalAllocatedBytes(), 0u);
  // At most, not equal, because unloading may release more than the nanoapp's own blocks.
  EXPECT_LE(chre_test::MainHeapStats().live, live_before - MemoryManager::kMaxAllocationCount);
}

TEST_F(NanoappHeapTest, ABlockFreedByAnotherNanoappLeavesItsOwnersList) {
  void* shared = nullptr;
  void* kept = nullptr;
  runtime_.RunInNanoapp(a_, [&] {
    kept = chreHeapAlloc(8);
    shared = chreHeapAlloc(100);
  });
  ASSERT_NE(shared, nullptr);
  ScopedCapture logs;
  runtime_.RunInNanoapp(b_, [&] { chreHeapFree(shared); });
  // The free is logged but still carried out, as the checks below show.
  EXPECT_TRUE(logs.Contains("Nanoapp ID=2 tried to free data from nanoapp ID=1")) << logs.Text();

  // The owner's list and counts no longer hold the freed block.
  const chre::HeapBlockHeader* first = nanoapp(a_)->getFirstHeapBlock();
  ASSERT_NE(first, nullptr);
  // The header lies directly before the memory handed out, so one header past the first entry is
  // the address the nanoapp holds.
  EXPECT_EQ(first + 1, kept);
  EXPECT_EQ(first->next, nullptr);
  // 108 bytes less the 100 freed by the other nanoapp. The owner is credited, and the one that
  // freed the block keeps a total of 0.
  EXPECT_EQ(nanoapp(a_)->getTotalAllocatedBytes(), 8u);
  EXPECT_EQ(nanoapp(b_)->getTotalAllocatedBytes(), 0u);
  EXPECT_EQ(memory().getAllocationCount(), 1u);

  // Unloading the owner frees only what it still holds (the sanitizer build
  // would catch a second free of the shared block).
  runtime_.RunOnLoop([&] { runtime_.loop().unloadNanoapp(a_, true); });
  EXPECT_TRUE(logs.Contains("had 1 remaining heap blocks at unload")) << logs.Text();
  EXPECT_EQ(memory().getAllocationCount(), 0u);
}

TEST_F(NanoappHeapTest, AnExhaustedMainHeapFailsQuietly) {
  void* block = reinterpret_cast<void*>(1);
  ScopedCapture logs;
  chre_test::FailMainHeapAfter(0);
  runtime_.RunInNanoapp(a_, [&] { block = chreHeapAlloc(16); });
  chre_test::AllowMainHeap();
  EXPECT_EQ(block, nullptr);
  // This message belongs to the limits, so a main heap that has run out only shows as a null
  // result.
  EXPECT_FALSE(logs.Contains("Failed to allocate")) << logs.Text();
  // A failed allocation must not be counted, or the limit would slowly be used up by blocks that
  // do not exist.
  EXPECT_EQ(memory().getAllocationCount(), 0u);
}

}  // namespace
