/*
 * Checks the bump allocator on a small window of its own and then the firmware's heap through
 * exec_malloc and exec_free. The cases follow offsets, bytes left and block counts through
 * allocations and frees in different orders, with alignment gaps and with requests or pointers
 * that must be turned down. The last case needs the global heap to be empty at its start and
 * leaves it so.
 */
#include "base/memory/exec_heap.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "gtest/gtest.h"

namespace vek::memory {
namespace {

// A missing name fails the test but returns 0, so the caller carries on to its own comparison.
uint32_t MetricValue(const pw::metric::Group& group, std::string_view name) {
  for (const pw::metric::Metric* m = group.metrics(); m != nullptr; m = m->next()) {
    if (name == m->name()) return m->as_int();
  }
  ADD_FAILURE() << "no metric " << name;
  return 0;
}

class ExecHeapTest : public testing::Test {
 protected:
  static constexpr size_t kSize = 256;
  // The alignment fixes the offsets the tests expect, such as 16 for a 16-byte alignment. The
  // array is declared before the heap that is built over it.
  alignas(64) std::byte window_[kSize] = {};
  ExecHeap heap_{window_, kSize, "exec_test"};
};

TEST_F(ExecHeapTest, MemoryReturnsOnlyInReverseOrder) {
  void* a = heap_.Allocate(64, 0);
  void* b = heap_.Allocate(64, 0);
  ASSERT_EQ(a, window_);
  ASSERT_EQ(b, window_ + 64);
  EXPECT_EQ(heap_.num_blocks(), 2u);
  EXPECT_EQ(heap_.bytes_left(), kSize - 128);

  std::memset(a, 0x5A, 64);
  heap_.Free(a);  // the older one: zeroed but not given back
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(window_[i], std::byte{0});
  EXPECT_EQ(heap_.num_blocks(), 1u);
  EXPECT_EQ(heap_.bytes_left(), kSize - 128);
  // 192 bytes are out of use, but only the 128 above `b` can be handed out while `b` holds the
  // freed block down.
  EXPECT_EQ(heap_.Allocate(kSize - 64, 0), nullptr);

  heap_.Free(b);  // now both return
  EXPECT_EQ(heap_.num_blocks(), 0u);
  EXPECT_EQ(heap_.bytes_left(), kSize);
  EXPECT_EQ(heap_.Allocate(kSize, 0), window_);
}

TEST_F(ExecHeapTest, AlignmentGapsAreGivenBackWithTheirBlock) {
  void* small = heap_.Allocate(3, 1);
  void* aligned = heap_.Allocate(8, 16);
  ASSERT_EQ(small, window_);
  ASSERT_EQ(aligned, window_ + 16);
  // 3 bytes, a gap of 13 and a block of 8 make 24, which is also where the next block starts
  // without a gap.
  EXPECT_EQ(heap_.bytes_left(), kSize - 24);
  EXPECT_EQ(heap_.num_blocks(), 2u);
  void* next = heap_.Allocate(4, 0);  // default alignment 8
  EXPECT_EQ(next, window_ + 24);
  heap_.Free(next);
  heap_.Free(aligned);  // its gap goes too, up to the 3-byte block
  EXPECT_EQ(heap_.bytes_left(), kSize - 3);
  EXPECT_EQ(MetricValue(heap_.metric_group(), "free"), kSize - 3);
  EXPECT_EQ(MetricValue(heap_.metric_group(), "num_blocks"), 1u);
  heap_.Free(small);
  EXPECT_EQ(heap_.bytes_left(), kSize);
}

TEST_F(ExecHeapTest, RefusesWhatDoesNotFitAndIgnoresUnknownPointers) {
  EXPECT_EQ(heap_.Allocate(kSize + 1, 0), nullptr);
  EXPECT_EQ(heap_.Allocate(0, 0), nullptr);
  EXPECT_EQ(heap_.Allocate(SIZE_MAX, 0), nullptr);
  void* a = heap_.Allocate(8, 0);
  // The size alone would fit exactly, as 248 bytes are left. Offset 8 is not a multiple of 128, so
  // a gap is needed and the request fails.
  EXPECT_EQ(heap_.Allocate(kSize - 8, 128), nullptr);  // the gap does not fit
  auto* b = static_cast<std::byte*>(heap_.Allocate(16, 0));
  int outside = 0;
  heap_.Free(&outside);
  heap_.Free(b + 1);  // not the start of a block
  heap_.Free(a);
  heap_.Free(a);  // already free
  // `a` was counted once despite the second free, and the two bad pointers changed nothing, so `b`
  // remains.
  EXPECT_EQ(heap_.num_blocks(), 1u);
  heap_.Free(b);
  EXPECT_EQ(heap_.num_blocks(), 0u);
  EXPECT_EQ(heap_.bytes_left(), kSize);
}

TEST_F(ExecHeapTest, NegativeAlignmentIsFatal) {
  EXPECT_DEATH(heap_.Allocate(8, -4), "Check failed: alignment \\(=-4\\) > 0 \\(=0\\)\\.");
}

TEST(ExecMalloc, FirmwareWindowAndMetrics) {
  // The heap is not visible here, so its metric group is looked up by name among the global ones.
  const pw::metric::Group* group = pw::metric::global_groups();
  while (group != nullptr && std::string_view(group->name()) != "exec_heap") group = group->next();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(MetricValue(*group, "free"), kExecHeapSize);

  void* code = exec_malloc(0x1000, 32);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(code) % 32, 0u);
  EXPECT_EQ(MetricValue(*group, "num_blocks"), 1u);
  // The size equals the whole window, so it cannot fit while the first block is in use.
  EXPECT_EQ(exec_malloc(kExecHeapSize, 0), nullptr);
  exec_free(code);
  EXPECT_EQ(MetricValue(*group, "num_blocks"), 0u);
  EXPECT_EQ(MetricValue(*group, "free"), kExecHeapSize);
}

}  // namespace
}  // namespace vek::memory
