// Result codes, reference counting, the allocator, memory pools, containers
// and statistics rows.

#include <cstring>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_circular_buffer.h"
#include "vud/vud_err.h"
#include "vud/vud_mem.h"
#include "vud/vud_mem_pool.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_shared_ptr.h"
#include "vud/vud_stat.h"
#include "vud/vud_string.h"
#include "vud/vud_vector.h"

namespace vud {
namespace {

using testing::FailAllocationsAfter;
using testing::StatString;
using testing::StatU64;

class VudObjectsTest : public testing::VudTestEnv {};

// Both tables are indexed by the numeric code, so their order must follow the enums. Several
// framework codes share one status, such as UNKNOWN, so converting there and back may give a
// different code.
TEST(VudErrTest, ConvertsToAndFromPlatformStatus) {
  const pw::Status::Code to_status[kVudErrCount] = {
      PW_STATUS_OK,
      PW_STATUS_UNKNOWN,
      PW_STATUS_UNKNOWN,
      PW_STATUS_UNKNOWN,
      PW_STATUS_INTERNAL,
      PW_STATUS_UNKNOWN,
      PW_STATUS_UNKNOWN,
      PW_STATUS_NOT_FOUND,
      PW_STATUS_UNIMPLEMENTED,
      PW_STATUS_DATA_LOSS,
      PW_STATUS_CANCELLED,
      PW_STATUS_UNAVAILABLE,
      PW_STATUS_FAILED_PRECONDITION,
      PW_STATUS_RESOURCE_EXHAUSTED,
      PW_STATUS_PERMISSION_DENIED,
      PW_STATUS_INVALID_ARGUMENT,
      PW_STATUS_DEADLINE_EXCEEDED,
      PW_STATUS_OUT_OF_RANGE,
      PW_STATUS_UNKNOWN,
      PW_STATUS_ALREADY_EXISTS,
      PW_STATUS_OUT_OF_RANGE,
  };
  for (int e = 0; e < kVudErrCount; ++e) {
    EXPECT_EQ(VudErrToPwStatus(static_cast<VudErr>(e)).code(), to_status[e]) << "code " << e;
  }
  // A value beyond the last code falls back to UNKNOWN instead of indexing past a table.
  EXPECT_EQ(VudErrToPwStatus(static_cast<VudErr>(99)).code(), PW_STATUS_UNKNOWN);

  const VudErr from_status[17] = {
      kErrNone,         kErrCancelled,     kErrUnknown,      kErrInvalidArg, kErrTimeout,
      kErrNotFound,     kErrAlreadyExists, kErrPermission,   kErrExhausted,  kErrInvalidState,
      kErrUnknown,      kErrOutOfRange,    kErrNotSupported, kErrInternal,   kErrUnavailable,
      kErrInvalidValue, kErrUnknown,  // UNAUTHENTICATED
  };
  for (int s = 0; s <= PW_STATUS_UNAUTHENTICATED; ++s) {
    EXPECT_EQ(PwStatusToVudErr(static_cast<pw_Status>(s)), from_status[s]) << "status " << s;
  }
}

// Writes its end of life into a log owned by the test, which can still be read after the object is
// gone.
class Tracked : public VudRefCounted {
 public:
  explicit Tracked(std::vector<std::string>* log) : log_(log) {}
  ~Tracked() override { log_->push_back("destroyed"); }
  void Deinit() override { log_->push_back("deinit"); }

 private:
  std::vector<std::string>* log_;
};

// Follows the count from 1 to 2 and back through copy, move and reset, and checks that nothing is
// torn down before the last owner leaves.
TEST(VudRefCountedTest, LastReleaseRunsDeinitThenDeletes) {
  std::vector<std::string> log;
  {
    refcount::reffed_ptr<Tracked> a = refcount::AdoptRef(new Tracked(&log));
    EXPECT_EQ(a->ref_count(), 1u);
    refcount::reffed_ptr<Tracked> b(a.get(), refcount::kAddRef);
    // A move hands the reference over, so b becomes empty and the count stays at 2.
    refcount::reffed_ptr<Tracked> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a->ref_count(), 2u);
    // Leaves c as the only owner; the object goes away when the scope ends.
    a.reset();
    EXPECT_TRUE(log.empty());
    // Resetting to the object it already holds keeps it alive.
    c.reset(c.get(), refcount::kAddRef);
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"deinit", "destroyed"}));
}

TEST(VudRefCountedDeathTest, DereferencingAnEmptyPointerIsFatal) {
  refcount::reffed_ptr<Tracked> empty;
  // gtest runs the statement in a child process, so the fatal check doesn't end the test program.
  EXPECT_DEATH((void)empty->ref_count(), "Check failed: ptr_ != nullptr");
}

// Compares differences, not totals, because starting the managers has already used the heap. A
// request for the low-power heap also shows up in the main heap's counters.
TEST_F(VudObjectsTest, AllocatorCountsEveryAllocationFreeAndFailureInMain) {
  const VudMemStat& main = g_mem_stat_list[kVudHeapMain];
  const uint64_t allocs = main.alloc_count, frees = main.dealloc_count;
  const uint64_t bytes = main.acc_alloc_byte_count, errors = main.alloc_err_count;

  void* p = VudAlloc(kVudHeapLowPower, 24);
  ASSERT_NE(p, nullptr);
  VudFree(p);
  // Freeing null isn't counted: the free counter below rises by one for the two calls.
  VudFree(nullptr);
  FailAllocationsAfter(0);
  // A refused request raises only the error counter, so the allocation count stays at one and the
  // byte count at 24.
  EXPECT_EQ(VudAlloc(kVudHeapMain, 8), nullptr);

  EXPECT_EQ(main.alloc_count - allocs, 1u);
  EXPECT_EQ(main.acc_alloc_byte_count - bytes, 24u);
  EXPECT_EQ(main.dealloc_count - frees, 1u);
  EXPECT_EQ(main.alloc_err_count - errors, 1u);
  EXPECT_EQ(g_mem_stat_list[kVudHeapLowPower].alloc_count, 0u);
}

// Asks for 2-byte blocks and checks the enlarged size, reuse of freed blocks and the published
// row.
TEST_F(VudObjectsTest, MemoryPoolReusesBlocksAndPublishesItsCounters) {
  refcount::reffed_ptr<VudMemPool> pool;
  ASSERT_EQ(
      VudMemPoolMgr::CreatePool("sample pool with a rather long name", 2, kVudHeapMain, &pool),
      kErrNone);
  // Tiny blocks still hold the free-list link (4 bytes on the MCU).
  EXPECT_EQ(pool->block_size(), sizeof(void*) > 4 ? sizeof(void*) : 4u);

  void* a = pool->Alloc();
  void* b = pool->Alloc();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  pool->Free(a);
  EXPECT_EQ(pool->Alloc(), a);  // from the free list, not the heap
  pool->Free(a);
  pool->Free(b);

  EXPECT_EQ(StatString("mem_pool_stat", 0, "name"),
            "sample pool with a rather long ");  // 31 characters
  // Two blocks came from the heap but three requests were served, since the third reused a freed
  // block.
  EXPECT_EQ(StatU64("mem_pool_stat", 0, "block_count"), 2u);
  EXPECT_EQ(StatU64("mem_pool_stat", 0, "alloc_count"), 3u);
  EXPECT_EQ(StatU64("mem_pool_stat", 0, "alloc_err_count"), 0u);

  // The blocks are back in the pool by now; releasing the pool also removes its statistics row.
  pool.reset();
  EXPECT_EQ(testing::StatRowCount("mem_pool_stat"), 0u);
}

TEST_F(VudObjectsTest, MemoryPoolNeverGrowsFromInterruptContext) {
  refcount::reffed_ptr<VudMemPool> pool;
  ASSERT_EQ(VudMemPoolMgr::CreatePool("isr", 16, kVudHeapMain, &pool), kErrNone);
  // Allocating and freeing once leaves exactly one block on the free list for the interrupt to
  // take.
  void* block = pool->Alloc();
  pool->Free(block);

  void* first = nullptr;
  // Starts as non-null so that the null checked below must come from the failed call.
  void* second = block;
  hostsim::RunAsInterrupt([&] {
    first = pool->Alloc();   // the free block
    second = pool->Alloc();  // empty: no heap in an interrupt
  });
  EXPECT_EQ(first, block);
  EXPECT_EQ(second, nullptr);
  // The refused request is counted as an error and the pool still owns a single block.
  EXPECT_EQ(pool->stat().alloc_err_count, 1u);
  EXPECT_EQ(pool->stat().block_count, 1u);
  pool->Free(first);
}

TEST_F(VudObjectsTest, PoolCreationReportsAllocationFailure) {
  pw::log_host::ScopedCapture logs;
  refcount::reffed_ptr<VudMemPool> pool;
  FailAllocationsAfter(0);
  EXPECT_EQ(VudMemPoolMgr::CreatePool("p", 8, kVudHeapMain, &pool), kErrNoMem);
  EXPECT_FALSE(pool);
  EXPECT_TRUE(logs.Contains("Failed to create a VUD memory pool."));
}

// Growth adds just the room needed, so a caller that pushes many elements should reserve first to
// avoid repeated reallocation.
TEST_F(VudObjectsTest, VectorGrowsExactlyAndRefusesToShrinkStorage) {
  pw::log_host::ScopedCapture logs;
  VudVector<uint32_t> v;
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(v.push_back(i * 10), kErrNone);
    EXPECT_EQ(v.capacity(), i + 1);  // one reallocation per push beyond capacity
  }
  // Capacity is 3, so asking for 2 is refused, while asking for exactly 3 succeeds and changes
  // nothing.
  EXPECT_EQ(v.reserve(2), kErrNotSupported);
  EXPECT_TRUE(logs.Contains("Shrinking storage space in reserve() is not supported."));
  ASSERT_EQ(v.reserve(3), kErrNone);
  EXPECT_EQ(v.capacity(), 3u);
  ASSERT_EQ(v.resize(5), kErrNone);
  EXPECT_EQ(v[4], 0u);  // new elements are zero-filled
  EXPECT_EQ(v.capacity(), 5u);

  // With five elements the last valid index is 4; an index equal to the size is already out of
  // range.
  EXPECT_EQ(v.erase(5), kErrOutOfRange);
  // The contents were 0, 10, 20, 0, 0; the elements behind index 1 move down by one.
  ASSERT_EQ(v.erase(1), kErrNone);
  EXPECT_EQ((std::vector<uint32_t>(v.begin(), v.end())), (std::vector<uint32_t>{0, 20, 0, 0}));

  VudVector<uint32_t> one;
  ASSERT_EQ(one.push_back(7), kErrNone);
  ASSERT_EQ(one.erase(0), kErrNone);
  EXPECT_EQ(one.size(), 0u);
}

TEST_F(VudObjectsTest, VectorFailureLeavesItUnchanged) {
  pw::log_host::ScopedCapture logs;
  VudVector<uint64_t, kVudHeapLowPower> v;
  ASSERT_EQ(v.push_back(1), kErrNone);
  FailAllocationsAfter(0);
  EXPECT_EQ(v.push_back(2), kErrNoMem);
  // Growing from one to two 8-byte elements needs 16 bytes. The old storage is kept when that
  // request fails, so size and contents survive.
  EXPECT_TRUE(logs.Contains("Failed to allocate VUD vector data storage of size 16."));
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], 1u);
}

// Uses strings, which own a buffer, to check that growth and erase move elements properly instead
// of leaving two owners of one buffer.
TEST_F(VudObjectsTest, VectorMovesNonTrivialElementsAndCopiesItsOwnElementSafely) {
  VudVector<VudString> strings;
  for (const char* text : {"alpha", "beta", "gamma"}) {
    VudString s;
    ASSERT_EQ(s.assign(text), kErrNone);
    ASSERT_EQ(strings.push_back(std::move(s)), kErrNone);
  }
  ASSERT_EQ(strings.erase(0), kErrNone);
  EXPECT_STREQ(strings[0].c_str(), "beta");
  EXPECT_STREQ(strings[1].c_str(), "gamma");

  // Pushing an element of the vector itself: the growth must not pull the
  // element away from under the copy.
  VudVector<uint64_t> numbers;
  ASSERT_EQ(numbers.push_back(0x1234567890ull), kErrNone);
  ASSERT_EQ(numbers.push_back(numbers[0]), kErrNone);
  EXPECT_EQ(numbers[1], 0x1234567890ull);
}

TEST_F(VudObjectsTest, StringReservesExactlyAndAppendsFormattedText) {
  VudString s;
  EXPECT_STREQ(s.c_str(), "");
  ASSERT_EQ(s.appendf("%d-%s", 42, "x"), kErrNone);
  EXPECT_STREQ(s.c_str(), "42-x");
  EXPECT_EQ(s.capacity(), 5u);  // the formatted length plus one
  ASSERT_EQ(s.appendf("%s", "yz"), kErrNone);
  EXPECT_STREQ(s.c_str(), "42-xyz");
  // Four characters plus two: the text is appended, not replaced.
  EXPECT_EQ(s.length(), 6u);

  // Assigning a part of the string to itself.
  ASSERT_EQ(s.assign(s.c_str() + 3, 2), kErrNone);
  // The source began at index 3 of "42-xyz", inside the string's own buffer, and two characters
  // were taken.
  EXPECT_STREQ(s.c_str(), "xy");

  EXPECT_TRUE(VudString::StartsWith("sensor/accel", "sensor/"));
  // A text shorter than the prefix can't match, even though it agrees as far as it goes.
  EXPECT_FALSE(VudString::StartsWith("sens", "sensor"));
  // The source gives up its buffer but stays usable: it reads as an empty string with capacity 0.
  VudString moved(std::move(s));
  EXPECT_STREQ(moved.c_str(), "xy");
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.capacity(), 0u);

  pw::log_host::ScopedCapture logs;
  FailAllocationsAfter(0);
  EXPECT_EQ(moved.appendf("%s", "longer than the buffer"), kErrNoMem);
  // 25 is the 2 characters already held, 22 new ones and the terminator. The failed append leaves
  // the old text in place.
  EXPECT_TRUE(logs.Contains("Failed to allocate 25 bytes for string buffer."));
  EXPECT_STREQ(moved.c_str(), "xy");
}

// Uses a capacity of 8 and moves the start to index 4, so that the next writes and reads cross the
// end of the storage.
TEST_F(VudObjectsTest, CircularBufferWrapsAndChecksSpace) {
  VudCircularBuffer* ring = nullptr;
  ASSERT_EQ(VudCircularBuffer::Create(8, kVudHeapMain, &ring), kErrNone);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[8] = {};
  // Move the indices so that the next writes wrap.
  ASSERT_EQ(ring->Write(4, bytes), kErrNone);
  ASSERT_EQ(ring->Advance(4), kErrNone);
  ASSERT_EQ(ring->Write(6, bytes), kErrNone);  // holds 1..6, wrapping at 4
  // Six of eight bytes are in use; a write of three doesn't fit and is refused whole, not cut to
  // two.
  EXPECT_EQ(ring->Write(3, bytes), kErrNoSpace);
  // Offset 4 plus 3 bytes reaches 7, beyond the 6 stored. Offset 3 plus 3 is exactly 6 and
  // succeeds, reading 4 from the last index and 5 and 6 from the start.
  EXPECT_EQ(ring->PeekAt(4, 3, out), kErrNoSpace);
  ASSERT_EQ(ring->PeekAt(3, 3, out), kErrNone);
  EXPECT_THAT(std::vector<uint8_t>(out, out + 3), ::testing::ElementsAre(4, 5, 6));
  // Adds 7 and 8, filling the ring completely: no slot is held back to tell full from empty.
  ASSERT_EQ(ring->Write(2, bytes + 6), kErrNone);
  EXPECT_EQ(ring->free_space(), 0u);
  ASSERT_EQ(ring->Read(8, out), kErrNone);
  EXPECT_THAT(std::vector<uint8_t>(out, out + 8), ::testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  // The read consumed everything, so there is nothing left to skip.
  EXPECT_EQ(ring->Advance(1), kErrNoSpace);

  pw::log_host::ScopedCapture logs;
  // Storage can be set only once, even if the new capacity is larger.
  EXPECT_EQ(ring->SetCapacity(16, kVudHeapMain), kErrAlreadyExists);
  EXPECT_TRUE(logs.Contains("VUD Circular Buffer already exists."));
  // Create hands over a plain pointer, which the caller must delete.
  delete ring;

  // The object itself gets the one allowed allocation and its storage is refused. Create then sets
  // the output to null, replacing the old pointer.
  FailAllocationsAfter(1);
  EXPECT_EQ(VudCircularBuffer::Create(8, kVudHeapMain, &ring), kErrNoMem);
  EXPECT_EQ(ring, nullptr);
  EXPECT_TRUE(logs.Contains("Failed to set VUD Circular Buffer capacity of size 8."));
}

TEST_F(VudObjectsTest, SharedPointerSharesOneCountAndDestroysOnce) {
  // Static because a local struct's destructor can't use the function's automatic variables; it is
  // set back to 0 so a repeated run starts afresh.
  static int destroyed = 0;
  destroyed = 0;
  struct Payload : VudBase {
    explicit Payload(int v) : value(v) {}
    ~Payload() { ++destroyed; }
    int value;
  };
  {
    auto made = VudSharedPtr<Payload>::make(kVudHeapMain, 5);
    ASSERT_TRUE(made);
    VudSharedPtr<Payload> copy(made);
    VudSharedPtr<Payload> assigned;
    assigned = copy;
    // `made`, `copy` and `assigned` share one count, so copying and assigning add owners without
    // copying the payload.
    EXPECT_EQ(made.use_count(), 3u);
    EXPECT_EQ(assigned->value, 5);
    VudSharedPtr<Payload> owned(new Payload(6));
    EXPECT_EQ(owned.use_count(), 1u);
  }
  // One payload had three owners and the other had one, yet each is destroyed once, giving 2.
  EXPECT_EQ(destroyed, 2);
  FailAllocationsAfter(0);
  EXPECT_FALSE(VudSharedPtr<Payload>::make(kVudHeapMain, 1));
}

// Sample record whose counters are atomic, as a row reads them while they may still change.
struct Counters {
  char name[8];
  std::atomic<uint32_t> small;
  std::atomic<uint64_t> large;
};
// Describes the record's fields by name, type and kind. The 32-bit and 64-bit columns take StatU64
// through both of its widths.
constexpr VudStatFieldDesc kCounterFields[] = {
    VUD_STAT_FIELD(Counters, name, "name", kVudStatTypeString, kVudStatValue),
    VUD_STAT_FIELD(Counters, small, "small", kVudStatTypeU32, kVudStatCounter),
    VUD_STAT_FIELD(Counters, large, "large", kVudStatTypeTicks, kVudStatMax),
};
const VudStatRecDesc kCounterDesc = VUD_STAT_REC_DESC(Counters, kCounterFields);

// Rows refer to the records rather than to copies made in AddRow, so the later changes to `a` are
// seen through the table.
TEST_F(VudObjectsTest, StatisticRowsKeepTheirOrderAndReadLiveCounters) {
  refcount::reffed_ptr<VudStatTable> table;
  ASSERT_EQ(VudStatMgr::AddTable("test_stat", &kCounterDesc, &table), kErrNone);
  Counters a{"a", {1}, {10}};
  Counters b{"b", {2}, {20}};
  refcount::reffed_ptr<VudStatRow> row_a;
  ASSERT_EQ(table->AddRow(&a, &row_a), kErrNone);
  // A null output is accepted when the caller doesn't need the row itself.
  ASSERT_EQ(table->AddRow(&b, nullptr), kErrNone);
  // Keeps the larger value: 5 leaves the initial 10 alone, and 15 replaces it.
  VudStatStoreMax(&a.large, uint64_t{5});
  VudStatStoreMax(&a.large, uint64_t{15});
  EXPECT_EQ(StatString("test_stat", 0, "name"), "a");
  EXPECT_EQ(StatU64("test_stat", 0, "large"), 15u);
  EXPECT_EQ(StatU64("test_stat", 1, "small"), 2u);

  // The test's reference keeps the row object alive, but it no longer belongs to a table, and b
  // moves from index 1 to 0.
  table->RemoveRow(row_a.get());
  EXPECT_EQ(row_a->table(), nullptr);
  EXPECT_EQ(StatString("test_stat", 0, "name"), "b");
  refcount::reffed_ptr<VudStatRow> missing;
  EXPECT_EQ(table->GetRow(1, &missing), kErrNotFound);
  // Takes the table out of lookup by name even though the test still holds a reference to it.
  VudStatMgr::RemoveTable(table.get());
  refcount::reffed_ptr<VudStatTable> found;
  EXPECT_EQ(VudStatMgr::FindTable("test_stat", &found), kErrNotFound);
}

}  // namespace
}  // namespace vud
