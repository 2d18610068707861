// The GPU's bitmap storage over the kit stand-in: bitmaps by id in the
// framebuffer pool, the refusals and their logs, release and reset.
#include "vek/graphics/apollo5/wf_bitmap_storage.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace vek::graphics::apollo5 {
namespace {

// The kit's memory hooks, counting the blocks they hand out per pool.
struct PoolCounts {
  // One counter per pool number. CountingMalloc skips this array for a pool outside 0 to 2 but
  // still counts the block in live.
  int pool[3] = {0, 0, 0};
  int live = 0;
  bool fail = false;
};
// The hooks carry no user pointer, so they reach their counts through this global, and SetUp
// resets it to keep one test's numbers out of the next.
PoolCounts g_counts;
void* CountingMalloc(int pool, uint32_t size) {
  // Fails before any count changes, so a refused request leaves live matching the blocks really
  // handed out.
  if (g_counts.fail) return nullptr;
  if (pool >= 0 && pool < 3) ++g_counts.pool[pool];
  ++g_counts.live;
  return std::calloc(1, size);
}
void CountingFree(void* block) {
  --g_counts.live;
  std::free(block);
}

class WfBitmapStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_counts = PoolCounts{};
    nema_custom_heap_init(CountingMalloc, CountingFree, nullptr);
  }
  // The storage is emptied first, so any block still counted as live is a leak. The hooks are
  // removed last, because the buffers must go back through CountingFree to be counted.
  void TearDown() override {
    storage_.reset();
    EXPECT_EQ(g_counts.live, 0);
    nema_custom_heap_init(nullptr, nullptr, nullptr);
  }
  WfBitmapStorage storage_;
};

TEST_F(WfBitmapStorageTest, EachKnownColourTypeGetsAFramebufferPoolBufferOfItsStride) {
  const struct {
    uint8_t color_type;
    // Type 1 takes one byte per pixel, type 2 two, and types 3 to 5 four, so 10 pixels give rows
    // of 10, 20 and 40 bytes.
    uint32_t row_bytes;  // for 10 pixels
  } cases[] = {{1, 10}, {2, 20}, {3, 40}, {4, 40}, {5, 40}};
  uint32_t id = 100;
  for (const auto& c : cases) {
    lumet::SkBitmap* bitmap = storage_.allocate(id, 10, 6, lumet::SkColorInfo{c.color_type, 1});
    ASSERT_NE(bitmap, nullptr) << int{c.color_type};
    EXPECT_EQ(bitmap->rowBytes, c.row_bytes) << int{c.color_type};
    EXPECT_EQ(bitmap->width, 10);
    EXPECT_EQ(bitmap->height, 6);
    EXPECT_EQ(bitmap->colorType, c.color_type);
    EXPECT_EQ(bitmap->alphaType, 1);
    EXPECT_EQ(bitmap->id, id);
    EXPECT_NE(bitmap->pixels, nullptr);
    EXPECT_EQ(storage_.find(id), bitmap);
    ++id;
  }
  EXPECT_EQ(g_counts.pool[NEMA_MEM_POOL_FB], 5);
  EXPECT_EQ(storage_.size(), 5u);
  EXPECT_EQ(storage_.find(99), nullptr);
}

TEST_F(WfBitmapStorageTest, RefusalsLeaveNoEntryAndSayWhy) {
  pw::log_host::ScopedCapture log;
  // 0 and 6 lie just outside the known range of 1 to 5.
  for (uint8_t type : {uint8_t{0}, uint8_t{6}}) {
    EXPECT_EQ(storage_.allocate(7, 4, 4, lumet::SkColorInfo{type, 0}), nullptr) << int{type};
  }
  EXPECT_TRUE(log.Contains("failed with: unknown bitmap color type 6"));
  // Id 7 was refused twice above, so success here shows that a refusal does not occupy the id.
  ASSERT_NE(storage_.allocate(7, 4, 4, lumet::SkColorInfo{4, 0}), nullptr);
  EXPECT_EQ(storage_.allocate(7, 8, 8, lumet::SkColorInfo{4, 0}), nullptr);
  EXPECT_TRUE(log.Contains("Failed to allocate bitmap with id 7; bitmap id already in use"));
  g_counts.fail = true;
  EXPECT_EQ(storage_.allocate(8, 4, 3, lumet::SkColorInfo{2, 0}), nullptr);
  // At 2 bytes per pixel, 4 x 3 pixels need 24 bytes.
  EXPECT_TRUE(log.Contains("Bitmap alloc failed: size=24, W=4, H=3, format=4 (byte per pixel=2)"));
  EXPECT_EQ(storage_.find(8), nullptr);
  EXPECT_EQ(storage_.size(), 1u);
}

TEST_F(WfBitmapStorageTest, AFullStorageRefusesTheNextBitmap) {
  pw::log_host::ScopedCapture log;
  for (uint32_t id = 0; id < WfBitmapStorage::kCapacity; ++id) {
    ASSERT_NE(storage_.allocate(id, 1, 1, lumet::SkColorInfo{1, 0}), nullptr) << id;
  }
  // The loop used the ids below kCapacity. Id 1000 is new only while kCapacity is at most 1000;
  // beyond that the refusal would be for an id in use.
  EXPECT_EQ(storage_.allocate(1000, 1, 1, lumet::SkColorInfo{1, 0}), nullptr);
  EXPECT_TRUE(log.Contains("Failed to allocate bitmap with id 1000; emplace failed"));
  EXPECT_EQ(g_counts.live, static_cast<int>(WfBitmapStorage::kCapacity));
}

TEST_F(WfBitmapStorageTest, ReleaseAndResetFreeTheBuffers) {
  pw::log_host::ScopedCapture log;
  lumet::SkBitmap* first = storage_.allocate(1, 16, 16, lumet::SkColorInfo{4, 0});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(storage_.allocate(2, 16, 16, lumet::SkColorInfo{4, 0}), nullptr);
  // The copy keeps id 1 after the entry is gone, so the second release can name a bitmap without
  // reading through first.
  const lumet::SkBitmap copy = *first;
  storage_.release(first);
  EXPECT_EQ(storage_.find(1), nullptr);
  EXPECT_EQ(g_counts.live, 1);
  storage_.release(&copy);
  EXPECT_TRUE(log.Contains("Failed to release bitmap with id 1; bitmap id not found"));
  // The freed place is taken again.
  ASSERT_NE(storage_.allocate(1, 8, 8, lumet::SkColorInfo{1, 0}), nullptr);
  // Two buffers are live here, that of id 2 and that of the new id 1.
  storage_.reset();
  EXPECT_EQ(g_counts.live, 0);
  EXPECT_EQ(storage_.size(), 0u);
  EXPECT_EQ(storage_.find(2), nullptr);
}

}  // namespace
}  // namespace vek::graphics::apollo5
