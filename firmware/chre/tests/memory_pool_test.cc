// Fixed pools: the event pool's 240 records, block reuse and bad frees, with
// a lock and without.

#include <thread>
#include <type_traits>
#include <vector>

#include "chre/util/atomic_memory_pool.h"
#include "chre/util/memory_pool.h"
#include "chre/util/synchronized_memory_pool.h"
#include "gtest/gtest.h"

namespace {

// Checks that a pool hands out its fixed number of blocks and no more, gives a freed block out
// again, and dies on a bad free. The typed suite runs the same bodies over the synchronized and
// the atomic pool; find and the plain pool's fatal checks have tests of their own. Each record
// carries the value given at allocation, so a block with two holders shows up as a changed value.
struct Record {
  explicit Record(int v) : value(v) {}
  int value;
  char padding[20];
};

template <typename Pool>
class SharedPoolTest : public ::testing::Test {};
template <size_t kSize>
struct Pools {
  using Synchronized = chre::SynchronizedMemoryPool<Record, kSize>;
  using Atomic = chre::AtomicMemoryPool<Record, kSize>;
};
using SharedPools = ::testing::Types<Pools<240>::Synchronized, Pools<240>::Atomic>;
TYPED_TEST_SUITE(SharedPoolTest, SharedPools);

TYPED_TEST(SharedPoolTest, The241stRecordIsRefusedUntilOneIsFreed) {
  TypeParam pool;
  std::vector<Record*> records;
  for (int i = 0; i < 240; ++i) {
    Record* record = pool.allocate(i);
    ASSERT_NE(record, nullptr);
    records.push_back(record);
  }
  EXPECT_EQ(pool.allocate(240), nullptr);
  EXPECT_EQ(pool.getFreeBlockCount(), 0u);
  // With every other block in use, the next allocation can only get this one back.
  pool.deallocate(records[17]);
  Record* reused = pool.allocate(1000);
  EXPECT_EQ(reused, records[17]);
  EXPECT_EQ(reused->value, 1000);
  // Slot 17 is in use again through the reused block, so this loop frees each of the 240 blocks
  // once.
  for (Record* record : records) pool.deallocate(record);
  EXPECT_EQ(pool.getFreeBlockCount(), 240u);
}

TEST(MemoryPoolTest, FindReturnsTheFirstMatchInBlockOrder) {
  chre::MemoryPool<Record, 8> pool;
  Record* records[8];
  for (int i = 0; i < 8; ++i) records[i] = pool.allocate(i % 3);
  // The values run 0, 1, 2, 0, 1, 2, 0, 1, so blocks 2 and 5 match; with block 2 freed, 5 is the
  // first match left.
  pool.deallocate(records[2]);
  auto isTwo = [](Record* record, void*) { return record->value == 2; };
  EXPECT_EQ(pool.find(isTwo, nullptr), records[5]);
  EXPECT_EQ(pool.find(nullptr, nullptr), nullptr);
  auto matches = [](Record* record, void* data) { return record == data; };
  EXPECT_EQ(pool.find(matches, records[2]), nullptr);
}

// Four threads take and give back two blocks each, many times: no block is
// given twice at once (each holder's value survives), none is lost.
TYPED_TEST(SharedPoolTest, ThreadsShareThePool) {
  // Static, because the thread lambda captures only t. At most 4 * 2 = 8 of the 16 blocks are held
  // at once, so no allocation may fail.
  static typename std::conditional_t<std::is_same_v<TypeParam, Pools<240>::Atomic>,
                                     Pools<16>::Atomic, Pools<16>::Synchronized>
      pool;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 20000; ++i) {
        // Thread 1 writes 100000 to 119999 and their negatives; no other thread uses these values.
        Record* a = pool.allocate(t * 100000 + i);
        Record* b = pool.allocate(-(t * 100000 + i));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(a, b);
        std::this_thread::yield();
        ASSERT_EQ(a->value, t * 100000 + i);
        ASSERT_EQ(b->value, -(t * 100000 + i));
        pool.deallocate(a);
        pool.deallocate(b);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(pool.getFreeBlockCount(), 16u);
}

TEST(MemoryPoolDeathTest, FreeingWhatIsNotABlockInUseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  chre::MemoryPool<Record, 4> pool;
  Record* record = pool.allocate(1);
  Record outside(2);
  EXPECT_DEATH(pool.deallocate(&outside), "getBlockIndex\\(element, &blockIndex\\)");
  EXPECT_DEATH(pool.deallocate(reinterpret_cast<Record*>(reinterpret_cast<char*>(record) + 4)),
               "getBlockIndex");
  // The death checks above ran their frees in child processes, so the block is still in use here
  // and this free succeeds.
  pool.deallocate(record);
  EXPECT_DEATH(pool.deallocate(record), "isAllocated\\(blockIndex\\)");

  chre::AtomicMemoryPool<Record, 4> shared;
  Record* held = shared.allocate(1);
  EXPECT_DEATH(shared.deallocate(&outside), "getBlockIndex");
  shared.deallocate(held);
  EXPECT_DEATH(shared.deallocate(held), "mInUse");
}

}  // namespace
