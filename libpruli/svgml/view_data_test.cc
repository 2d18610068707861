// The view data heap: layout of a new heap, merging, handle checks,
// resizing, large blocks, table growth and moves, defragmentation and
// attaching received buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "svgml/svgml_test_util.h"
#include "svgml/view_data.h"

namespace {

using svgml_testing::SvgmlTest;

// Gives each test a fresh editable view and reads its heap records directly, so a test can compare
// what the heap functions return with the entry table itself. The helpers need a heap to exist, so
// a test allocates a block before calling Table(), Entry() or FreeBlocks().
class ViewDataTest : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
  }
  view_data_buffer* Heap() { return view->record->data_heap; }
  // Walks the chain to turn a heap offset into an address: an offset beyond a buffer is reduced by
  // that buffer's size and tried in the next. With a first buffer of 8000 bytes, offset 8036 is
  // byte 36 of the second. The result goes stale once the table moves, so callers fetch it anew.
  view_data_entry* Table() {
    uint32_t offset = Heap()->table_offset;
    for (view_data_buffer* b = Heap(); b != nullptr; b = b->next) {
      if (offset < b->size) return reinterpret_cast<view_data_entry*>(reinterpret_cast<uint8_t*>(b) + offset);
      offset -= b->size;
    }
    return nullptr;
  }
  // Uses the index bits alone and ignores the sequence number, so a stale handle also yields an
  // entry.
  view_data_entry& Entry(datahandle h) { return Table()[h & 0xFFFF]; }
  // Fills the requested size, not the rounded one. A failed allocation is recorded with EXPECT
  // because ASSERT can't be used in a function that returns a value; the caller then gets 0.
  datahandle Filled(int32_t size, uint8_t byte) {
    datahandle h = alloc_view_data(view, size);
    EXPECT_NE(h, 0u);
    if (h != 0) std::memset(get_view_data_pointer(view, h, nullptr), byte, static_cast<size_t>(size));
    return h;
  }
  // The block may be larger than size, so a resized block can be checked for just the bytes it had
  // before. A refused handle counts as a mismatch.
  bool Holds(datahandle h, uint8_t byte, uint32_t size) {
    uint32_t actual = 0;
    auto* p = static_cast<uint8_t*>(get_view_data_pointer(view, h, &actual));
    if (p == nullptr || actual < size) return false;
    for (uint32_t i = 0; i < size; i++) {
      if (p[i] != byte) return false;
    }
    return true;
  }
  int FreeBlocks() {
    int n = 0;
    for (uint16_t i = Heap()->free_head; i != kViewDataEndOfList; i = Table()[i].next) n++;
    return n;
  }
  svgml* view = nullptr;
};

// The numbers follow from the layout: the header takes 36 bytes and ten 16-byte entries take 160,
// so free space starts at 196. The 100-byte block is cut from the top, 8000 - 100 = 7900. Three
// entries are taken (table, free block, new block), which leaves 7 unused.
TEST_F(ViewDataTest, TheFirstBlockComesFromTheEndOfANewBuffer) {
  datahandle h = alloc_view_data(view, 98);  // rounded to 100
  ASSERT_NE(h, 0u);
  EXPECT_EQ(Heap()->size, 8000u);
  EXPECT_EQ(Heap()->table_offset, 36u);
  EXPECT_EQ(Heap()->entry_count, 10u);
  EXPECT_EQ(Heap()->unused_count, 7u);
  EXPECT_EQ(Table()[0].offset, 36u);
  EXPECT_EQ(Table()[0].size, 160u);
  EXPECT_EQ(Table()[1].offset, 196u);
  EXPECT_EQ(Entry(h).offset, 7900u);
  EXPECT_EQ(Entry(h).size, 100u);
  uint32_t size = 0;
  EXPECT_EQ(get_view_data_pointer(view, h, &size), reinterpret_cast<uint8_t*>(Heap()) + 7900);
  EXPECT_EQ(size, 100u);
  uint32_t used = 0;
  uint32_t free_bytes = 0;
  EXPECT_EQ(get_view_data_memory_usage(view, &used, &free_bytes), 0);
  // The table counts as used memory, 160 + 100; the header counts as neither used nor free.
  EXPECT_EQ(used, 260u);
  EXPECT_EQ(free_bytes, 8000u - 36u - 260u);
  host.log().Clear();
  EXPECT_EQ(check_view_data_validity(view, 1), 0);
  EXPECT_TRUE(host.Logged("PRULI: Total memory used: 260, free 7704"));
  EXPECT_TRUE(host.Logged("PRULI: View data buffer  0: size  8000, base_offset after header    36"));
  EXPECT_EQ(datahandle2uint(uint2datahandle(h)), h);
}

// Blocks are handed out downward, so x is at 7960, y at 7920 and z at 7880. Freeing y and then x
// joins them into 80 bytes at 7920, while z still keeps them apart from the big free block.
// Freeing z joins everything.
TEST_F(ViewDataTest, NeighbouringFreedBlocksMergeUnderTheLowerIndex) {
  datahandle x = Filled(40, 1);
  datahandle y = Filled(40, 2);
  datahandle z = Filled(40, 3);
  ASSERT_EQ(free_view_data(view, y), 0);
  ASSERT_EQ(free_view_data(view, x), 0);
  EXPECT_EQ(FreeBlocks(), 2);  // [196, 7880) and the merged [7920, 8000)
  uint16_t lower = static_cast<uint16_t>((x & 0xFFFF) < (y & 0xFFFF) ? x & 0xFFFF : y & 0xFFFF);
  EXPECT_EQ(Table()[lower].offset, 7920u);
  EXPECT_EQ(Table()[lower].size, 80u);
  EXPECT_TRUE(Holds(z, 3, 40));
  EXPECT_EQ(check_view_data_validity(view, 0), 0);
  ASSERT_EQ(free_view_data(view, z), 0);
  EXPECT_EQ(FreeBlocks(), 1);
  EXPECT_EQ(check_view_data_validity(view, 0), 0);
}

// Index 0 is the table's own entry and index 10 is the first past a ten-entry table. 0x8000 is
// also past the end but gets the general message, because it is the list terminator and not an
// ordinary index.
TEST_F(ViewDataTest, BadHandlesAreLoggedAndRefused) {
  datahandle h = Filled(16, 7);
  ASSERT_EQ(free_view_data(view, h), 0);
  struct Case {
    datahandle handle;
    const char* message;
  } const cases[] = {
      {h, "Handle is invalid."},
      {h & 0xFFFF0000u, "Handle index less than first usable index."},
      {(h & 0xFFFF0000u) | 10u, "Handle index greater than number of entries."},
      {(h & 0xFFFF0000u) | 0x8000u, "Handle is invalid."},
      {h & 0xFFFFu, "Handle is invalid."},  // the entry's old sequence number
  };
  for (const Case& c : cases) {
    // Cleared for each case so that a message left by the previous one can't satisfy the check
    // below.
    host.log().Clear();
    EXPECT_EQ(get_view_data_pointer(view, c.handle, nullptr), nullptr) << c.handle;
    EXPECT_EQ(free_view_data(view, c.handle), 22);
    EXPECT_EQ(realloc_view_data(view, c.handle, 8), 0u);
    EXPECT_TRUE(host.Logged(c.message)) << c.message;
  }
  svgml* frozen = create_svgml(ctx, "f", 1, 1, SVGML_LOAD_NO_VIEW_DATA, nullptr, nullptr, nullptr, nullptr);
  KeepForTeardown(frozen);
  host.log().Clear();
  EXPECT_EQ(alloc_view_data(frozen, 8), 0u);
  EXPECT_TRUE(host.Logged("Error 16"));
  EXPECT_EQ(alloc_view_data(view, 0), 0u);
  EXPECT_EQ(alloc_view_data(view, -4), 0u);
}

// At the start low is at 7936, mid at 7872 and high at 7808, each 64 bytes long.
TEST_F(ViewDataTest, ResizingKeepsTheHandleWhereANeighbourIsFree) {
  datahandle low = Filled(64, 0xAA);
  datahandle mid = Filled(64, 0xBB);
  datahandle high = Filled(64, 0xCC);
  // Free above: mid grows in place.
  ASSERT_EQ(free_view_data(view, low), 0);  // low lies above mid (allocations come from the end)
  // Takes 36 of the 64 bytes freed above mid and leaves 28, too few for the 32-byte blocks
  // allocated later, so those come from the big free block below high.
  EXPECT_EQ(realloc_view_data(view, mid, 100), mid);
  EXPECT_TRUE(Holds(mid, 0xBB, 64));
  EXPECT_EQ(Entry(mid).size, 100u);
  // Used above, free below (the big free block): high grows downward.
  uint32_t before = Entry(high).offset;
  EXPECT_EQ(realloc_view_data(view, high, 128), high);
  EXPECT_EQ(Entry(high).offset, before - 64);  // its data moved down into the free block
  EXPECT_TRUE(Holds(high, 0xCC, 64));
  // Enclosed by used blocks: a new block and handle.
  datahandle top = Filled(32, 0x11);
  datahandle enclosed = Filled(32, 0x22);
  datahandle bottom = Filled(32, 0x33);
  (void)top;
  (void)bottom;
  // Both neighbours are in use, so the data is copied to a new block and the old handle stops
  // working. A caller must therefore store the handle that realloc returns.
  datahandle moved = realloc_view_data(view, enclosed, 64);
  ASSERT_NE(moved, 0u);
  EXPECT_NE(moved, enclosed);
  EXPECT_TRUE(Holds(moved, 0x22, 32));
  host.log().Clear();
  EXPECT_EQ(get_view_data_pointer(view, enclosed, nullptr), nullptr);
  EXPECT_TRUE(host.Logged("Handle is invalid."));
  // Shrinking keeps the handle and frees the tail.
  EXPECT_EQ(realloc_view_data(view, moved, 12), moved);
  EXPECT_EQ(Entry(moved).size, 12u);
  EXPECT_EQ(realloc_view_data(view, moved, 12), moved);
  EXPECT_TRUE(Holds(moved, 0x22, 12));
  EXPECT_EQ(check_view_data_validity(view, 0), 0);
}

// A new 8000-byte first buffer has 8000 - 196 = 7804 bytes for data, since it also holds the
// table; a later one has 8000 - 36 = 7964. Each large request here is 4 bytes over its limit and
// fills its buffer, so the third block needs another buffer.
TEST_F(ViewDataTest, LargeRequestsGetBuffersOfTheirOwn) {
  datahandle first = Filled(7808, 1);  // above 7804: the first buffer is the request plus 196
  EXPECT_EQ(Heap()->size, 7808u + 196u);
  datahandle second = Filled(7968, 2);  // above 7964: a buffer of the request plus 36
  ASSERT_NE(Heap()->next, nullptr);
  EXPECT_EQ(Heap()->next->size, 7968u + 36u);
  datahandle third = Filled(100, 3);
  ASSERT_NE(Heap()->next->next, nullptr);
  EXPECT_EQ(Heap()->next->next->size, 8000u);
  EXPECT_TRUE(Holds(first, 1, 7808));
  EXPECT_TRUE(Holds(second, 2, 7968));
  EXPECT_TRUE(Holds(third, 3, 100));
  EXPECT_EQ(check_view_data_validity(view, 0), 0);
}

// Table, free block and six data blocks take 8 of 10 entries. The seventh allocation first adds
// ten entries, 160 bytes, taken from the start of the free block, which moves from 196 to 356.
TEST_F(ViewDataTest, TheTableGrowsWhenTwoUnusedEntriesRemain) {
  std::vector<datahandle> handles;
  for (int i = 0; i < 6; i++) handles.push_back(Filled(16, static_cast<uint8_t>(i)));
  EXPECT_EQ(Heap()->entry_count, 10u);
  EXPECT_EQ(Heap()->unused_count, 2u);
  handles.push_back(Filled(16, 6));
  EXPECT_EQ(Heap()->entry_count, 20u);  // into the free block after it
  EXPECT_EQ(Table()[0].size, 320u);
  EXPECT_EQ(Table()[1].offset, 356u);
  for (int i = 0; i < 7; i++) EXPECT_TRUE(Holds(handles[i], static_cast<uint8_t>(i), 16));
  EXPECT_EQ(check_view_data_validity(view, 0), 0);
}

// The first block fills 196 to 8000, so the table can't grow in place and there is no room for 320
// bytes elsewhere in the first buffer. It has to move to a later buffer, with handles still
// resolving through the new offset.
TEST_F(ViewDataTest, TheTableMovesWhenUsedSpaceFollowsIt) {
  std::vector<datahandle> handles;
  handles.push_back(Filled(8000 - 196, 0xEE));  // takes the whole free block
  for (int i = 0; i < 8; i++) handles.push_back(Filled(64, static_cast<uint8_t>(i)));
  EXPECT_NE(Heap()->table_offset, 36u);
  EXPECT_GT(Heap()->entry_count, 10u);
  EXPECT_EQ(check_view_data_validity(view, 0), 0);
  EXPECT_TRUE(Holds(handles[0], 0xEE, 8000 - 196));
  for (int i = 0; i < 8; i++) EXPECT_TRUE(Holds(handles[i + 1], static_cast<uint8_t>(i), 64));
  // The old table's place is free again.
  bool old_space_free = false;
  for (uint16_t i = Heap()->free_head; i != kViewDataEndOfList; i = Table()[i].next) {
    if (Table()[i].offset == 36u) old_space_free = true;
  }
  EXPECT_TRUE(old_space_free);
}

// Freeing b leaves a 100-byte hole at 7800. Defragmentation moves c from 7700 into it, and only
// the offset in c's entry changes, so its handle stays valid.
TEST_F(ViewDataTest, DefragmentationGathersFreeSpaceAndKeepsHandles) {
  datahandle a = Filled(100, 0xA);
  datahandle b = Filled(100, 0xB);
  datahandle c = Filled(100, 0xC);
  ASSERT_EQ(free_view_data(view, b), 0);
  EXPECT_EQ(FreeBlocks(), 2);
  ASSERT_EQ(defragment_view_data(view), 0);
  EXPECT_EQ(FreeBlocks(), 1);
  EXPECT_TRUE(Holds(a, 0xA, 100));
  EXPECT_TRUE(Holds(c, 0xC, 100));
  EXPECT_EQ(Entry(c).offset, 7800u);
  EXPECT_EQ(check_view_data_validity(view, 0), 0);
  svgml* empty = EditableView("empty.svgml");
  // This view has had no allocation, so there is nothing to defragment and the call reports 14.
  EXPECT_EQ(defragment_view_data(empty), 14);
}

// The large block doesn't fit in the 7704 bytes left in the first buffer, which gives a chain of
// two to hand over. The second pointer is saved beforehand because attaching the first buffer
// clears its link.
TEST_F(ViewDataTest, ReceivedBuffersAreAttachedOneByOne) {
  datahandle small = Filled(100, 0x5A);
  datahandle large = Filled(7968, 0xA5);
  view_data_buffer* first = Heap();
  view_data_buffer* second = first->next;
  ASSERT_NE(second, nullptr);
  // Detaches the chain from its old view, so that two views never refer to the same buffers.
  view->record->data_heap = nullptr;
  svgml* receiver = EditableView("receiver.svgml");
  EXPECT_EQ(relocate_view_data(receiver, first), 11);  // it still linked to the second
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(relocate_view_data(receiver, second), 0);
  // The helpers work on the view member, so the receiver takes its place while the data is
  // checked.
  std::swap(view, receiver);
  EXPECT_TRUE(Holds(small, 0x5A, 100));
  EXPECT_TRUE(Holds(large, 0xA5, 7968));
  EXPECT_EQ(check_view_data_validity(view, 0), 0);
  std::swap(view, receiver);
  EXPECT_EQ(relocate_view_data(receiver, nullptr), 22);
  view_data_buffer stray{};
  stray.size = 8000;
  EXPECT_EQ(relocate_view_data(receiver, &stray), 22);  // a second first buffer
}

// Each fault is undone before the next, so every failure has a single cause, and the last check
// shows the heap is whole again.
TEST_F(ViewDataTest, AMangledHeapFailsTheCheck) {
  Filled(100, 1);
  // A 160-byte table at 7990 would run past the end of the 8000-byte buffer.
  Heap()->table_offset = 7990;
  EXPECT_EQ(check_view_data_validity(view, 0), 22);
  Heap()->table_offset = 36;
  Heap()->unused_count++;
  EXPECT_EQ(check_view_data_validity(view, 0), 22);
  Heap()->unused_count--;
  // The free block ends at 7900, where the used block starts; 4 more bytes make them overlap.
  Table()[1].size += 4;
  EXPECT_EQ(check_view_data_validity(view, 0), 22);
  Table()[1].size -= 4;
  EXPECT_EQ(check_view_data_validity(view, 0), 0);
}

}  // namespace
