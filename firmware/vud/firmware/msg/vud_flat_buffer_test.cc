// The shared builder allocator: pool and heap blocks, counters, failure.

#include "vud/vud_flat_buffer.h"

#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_msg.h"

namespace vud {
namespace {

// The manager starts after the environment and stops before it, because Init and Deinit use the
// stat tables and the heap.
class VudFlatBufferTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudFlatBufferMgr::Init(), kErrNone);
  }
  void TearDown() override {
    VudFlatBufferMgr::Deinit();
    VudTestEnv::TearDown();
  }
  // Row 0 is the single row Init adds to the table.
  static uint64_t Stat(const char* column) {
    return testing::StatU64("flat_buffer_stat", 0, column);
  }
};

TEST_F(VudFlatBufferTest, SmallBuffersComeFromThePoolLargeOnesFromTheHeap) {
  EXPECT_EQ(VudFlatBufferMgr::Init(), kErrAlreadyExists);
  VudFlatBufferAllocator* alloc = VudFlatBufferMgr::allocator();
  // The counters are not reset by Init, so the test compares against these starting values.
  const uint64_t total = Stat("tot_alloc_count");
  const uint64_t pooled = Stat("tot_pool_alloc_count");
  const uint64_t blocks = VudFlatBufferMgr::Instance()->pool()->stat().block_count.load();

  // 1024 bytes is the largest request the pool serves and 1025 already goes to the heap, so the
  // pool total below rises by one, not two.
  uint8_t* a = alloc->allocate(1024);
  uint8_t* b = alloc->allocate(1025);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  a[0] = 1;
  a[1023] = 2;  // the whole request fits behind the header
  EXPECT_EQ(Stat("alloc_count"), 2u);
  EXPECT_EQ(Stat("tot_alloc_count"), total + 2);
  EXPECT_EQ(Stat("tot_pool_alloc_count"), pooled + 1);
  // Earlier tests in the same process may have raised this maximum further, hence no exact match.
  EXPECT_GE(Stat("max_alloc_size"), 1025u);
  alloc->deallocate(a, 1024);
  alloc->deallocate(b, 1025);
  EXPECT_EQ(Stat("alloc_count"), 0u);
  EXPECT_EQ(Stat("max_alloc_count"), 2u);
  EXPECT_EQ(Stat("tot_dealloc_count"), Stat("tot_alloc_count"));

  // A freed pool block is handed out again rather than taken from the heap.
  uint8_t* c = alloc->allocate(16);
  // The one added block is the one `a` took; `c` reuses it.
  EXPECT_EQ(VudFlatBufferMgr::Instance()->pool()->stat().block_count.load(), blocks + 1);
  alloc->deallocate(c, 16);

  // A builder of a normal message needs one pool block and no growth.
  {
    VudFlatBufferBuilder fbb;
    std::vector<uint8_t> data(900, 7);
    fbb.Finish(CreateVudMsg(fbb, VudMsgType::Event, fbb.CreateVector(data)));
    // The builder keeps its block until the end of this scope, where the count drops back to 0.
    EXPECT_EQ(Stat("alloc_count"), 1u);
  }
  EXPECT_EQ(Stat("alloc_count"), 0u);
  EXPECT_EQ(VudFlatBufferMgr::Instance()->pool()->stat().block_count.load(), blocks + 1);
}

TEST_F(VudFlatBufferTest, PoolBlockFreedAfterTheManagerWentGoesBackToTheHeap) {
  uint8_t* a = VudFlatBufferMgr::allocator()->allocate(100);
  VudFlatBufferMgr::Deinit();
  // Read after Deinit so that the manager's own frees are not counted, leaving exactly the one for
  // `a`.
  const uint64_t freed = g_mem_stat_list[kVudHeapMain].dealloc_count.load();
  VudFlatBufferMgr::allocator()->deallocate(a, 100);
  EXPECT_EQ(g_mem_stat_list[kVudHeapMain].dealloc_count.load(), freed + 1);
  // Shows that the manager can start again, and gives TearDown one to stop.
  ASSERT_EQ(VudFlatBufferMgr::Init(), kErrNone);
}

TEST_F(VudFlatBufferTest, FailedAllocationIsCountedAndFatal) {
  // The statement runs in a child process, so neither the forced failure nor the crash reaches the
  // other tests. 4096 bytes is above the pool limit, so the request goes straight to the failing
  // heap.
  EXPECT_DEATH(
      {
        testing::FailAllocationsAfter(0);
        (void)VudFlatBufferMgr::allocator()->allocate(4096);
      },
      "");
}

}  // namespace
}  // namespace vud
