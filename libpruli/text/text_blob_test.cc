// The text blob: buffer growth, items, deletion and compaction, iteration,
// merging delta blobs, adopting received bytes and printing.
#include "text/text_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "testing/fake_host.h"

namespace {

// Owns the context and the blobs of one test. TearDown deletes the listed blobs before the context
// they came from, then expects the host to have nothing outstanding, so a blob made outside New
// must go through Keep.
class TextBlobTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = glueCreate(&host); }
  void TearDown() override {
    for (textblob* b : blobs) textblob_delete(ctx, b);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
  }
  textblob* New(int capacity = 0) {
    auto* b = static_cast<textblob*>(textblob_create(ctx, capacity));
    blobs.push_back(b);
    return b;
  }
  // Ignores null, so the result of an adoption can be passed in directly, refused or not.
  textblob* Keep(textblob* b) {
    if (b != nullptr) blobs.push_back(b);
    return b;
  }
  // Reads a 32-bit field at a byte offset from the buffer's start: 16 gives the header's begin, 28
  // the size of the first item.
  static uint32_t Field(const textblob* b, uint32_t at) {
    uint32_t v;
    memcpy(&v, textblob_get_data(b) + at, 4);
    return v;
  }
  // A shaped text of `count` shapes in font `font`.
  static uint32_t AddText(textblob* b, uint64_t id, uint32_t hash, uint32_t count,
                          uint16_t font = 1) {
    textblobitem* item = textblob_create_item(b, kShapedTextHeaderSize + 20 * count);
    textblob_set_item_type(item, kTextBlobItemShapedText);
    auto* t = static_cast<shapedtext*>(textblob_get_item_data(item));
    t->id_low = static_cast<uint32_t>(id);
    t->id_high = static_cast<uint32_t>(id >> 32);
    t->hash = hash;
    t->shape_count = count;
    for (uint32_t i = 0; i < count; ++i) {
      t->shapes[i].unicode = 'a' + i;
      t->shapes[i].glyph_index = static_cast<uint16_t>(10 + i);
      t->shapes[i].font_id = font;
      t->shapes[i].direction = kTextDirectionLr;
    }
    // An offset is what the delete and lookup calls take. It holds until a compaction moves the
    // items behind a removed one.
    return textblob_get_item_offset(b, item);
  }
  // Returns the id drawn from the blob's own counter, so two blobs that are to be merged need
  // their counters aligned first.
  static uint16_t AddFont(textblob* b, const char* path, uint32_t flags = 0) {
    std::string extended = std::string("#0#") + path;
    uint32_t n = kFontSpecHeaderSize + static_cast<uint32_t>(extended.size()) + 1;
    textblobitem* item = textblob_create_item(b, n);
    textblob_set_item_type(item, kTextBlobItemFontSpec);
    auto* s = static_cast<fontspec*>(textblob_get_item_data(item));
    s->record_size = n;
    s->flags = flags;
    s->font_id = textblob_get_new_id(b);
    memcpy(s->path, extended.c_str(), extended.size() + 1);
    return s->font_id;
  }
  // Counts through the iterator, which passes over items marked for deletion; a walk by offsets
  // would still meet them.
  static int Live(const textblob* b, uint32_t type) {
    textblobiterator it;
    textblob_init_iterator(&it, type);
    int n = 0;
    while (textblob_get_next_item_data(b, &it) != nullptr) ++n;
    return n;
  }

  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  std::vector<textblob*> blobs;
};

TEST_F(TextBlobTest, NewBlobHeader) {
  textblob* b = New(0);
  EXPECT_EQ(textblob_get_size(b), 12288u);
  EXPECT_EQ(Field(b, 0), 1u);
  EXPECT_EQ(Field(b, 16), 28u);
  EXPECT_EQ(textblob_get_used_size(b), 28u);
  EXPECT_EQ(textblob_get_current_id(b), 0);
  // Offset 0 can stand for "no item" because items start at 28, behind the header.
  EXPECT_EQ(textblob_get_first_offset(b), 0u) << "empty";
  EXPECT_EQ(textblob_get_new_id(b), 1);
  EXPECT_EQ(textblob_get_new_id(b), 2);
  // The current id is the next one to be handed out, unless it is 0: 0xffff is returned as it
  // stands, then the counter wraps.
  textblob_set_current_id(b, 0xffff);
  EXPECT_EQ(textblob_get_new_id(b), 0xffff);
  EXPECT_EQ(textblob_get_new_id(b), 1) << "0 is skipped after the wrap";
  // Too small a capacity leaves the object without a buffer.
  textblob* small = New(27);
  // 27 is one byte short of the header. The object itself still exists and is deleted like the
  // others.
  EXPECT_EQ(textblob_get_data(small), nullptr);
  EXPECT_EQ(textblob_create_item(small, 4), nullptr);
}

// An item takes 16 bytes plus its data, rounded up to a multiple of 4: 5 bytes of data give 21,
// hence 24. With 57 bytes the item is 76, and 28 + 76 = 104 no longer fits in 100, so the capacity
// becomes 100 + 4096.
TEST_F(TextBlobTest, ItemsRoundUpAndGrowInPages) {
  struct Case {
    int capacity;
    uint32_t data_size;
    uint32_t item_size;
    uint32_t size_after;
  } cases[] = {
      {0, 5, 24, 12288},
      {0, 0, 16, 12288},
      {100, 56, 72, 100} /* 28 + 72 = 100: exactly full still "grows" by 0 */,
      {100, 57, 76, 4196} /* one word more grows by a page */,
  };
  for (const Case& c : cases) {
    textblob* b = New(c.capacity);
    textblobitem* item = textblob_create_item(b, c.data_size);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(textblob_get_item_size(item), c.item_size);
    EXPECT_EQ(textblob_get_item_data_size(item), c.data_size);
    EXPECT_EQ(textblob_get_item_type(item), 0u);
    EXPECT_EQ(textblob_get_size(b), c.size_after) << c.capacity << "/" << c.data_size;
    EXPECT_EQ(textblob_get_used_size(b), 28 + c.item_size);
    // The low two flag bits depend on where the memory block happens to lie, so they are masked
    // out.
    EXPECT_EQ(textblob_get_flags(b) & ~3u, 0u);
  }
  // Growth keeps the items and their bytes.
  textblob* b = New(64);
  uint32_t first = AddText(b, 7, 0, 1);
  for (int i = 0; i < 20; ++i) AddText(b, 100 + i, 0, 3);
  EXPECT_GT(textblob_get_size(b), 64u);
  auto* t = static_cast<shapedtext*>(textblob_get_item_data(textblob_get_item(b, first)));
  EXPECT_EQ(t->id_low, 7u);
  EXPECT_EQ(Live(b, kTextBlobItemShapedText), 21);
  // Data larger than the item is refused.
  textblobitem* item = textblob_get_item(b, first);
  // The vector is as long as the whole item, header included: 64 bytes for one shape. Only 48 of
  // them are room for data, so the full length is refused and 16 less is accepted.
  std::vector<uint8_t> big(textblob_get_item_size(item));
  EXPECT_EQ(textblob_set_item_data(item, big.data(), static_cast<uint32_t>(big.size())), 22);
  EXPECT_EQ(textblob_set_item_data(item, big.data(), static_cast<uint32_t>(big.size() - 16)), 0);
}

TEST_F(TextBlobTest, DeleteTwiceAndBadOffsets) {
  textblob* b = New();
  uint32_t at = AddText(b, 1, 0, 1);
  EXPECT_EQ(textblob_delete_item(b, at), 0);
  EXPECT_EQ(textblob_get_flags(b) & kTextBlobFlagPendingDelete, 4u);
  uint32_t flags = textblob_get_item_flags(textblob_get_item(b, at));
  // A repeated delete is refused and must leave the item's flags as the first one set them.
  EXPECT_EQ(textblob_delete_item(b, at), 22);
  EXPECT_EQ(textblob_get_item_flags(textblob_get_item(b, at)), flags);
  EXPECT_EQ(textblob_delete_item(b, 4), 22) << "before begin";
  EXPECT_EQ(textblob_delete_item(b, 9000), 22) << "past end";
  EXPECT_EQ(textblob_delete_item(b, at + 2), 22) << "misaligned";
  EXPECT_EQ(textblob_get_next_offset(b, 9000), 0u);
  // A marked item stays visible to offset walks but not to the iterator.
  EXPECT_EQ(textblob_get_first_offset(b), at);
  EXPECT_EQ(Live(b, kTextBlobItemShapedText), 0);
  textblobiterator it;
  // The iterator takes a single item type. 3 would be font specifications and shaped texts
  // together, which only a mask can express.
  EXPECT_EQ(textblob_init_iterator(&it, 3), 22);
}

// The items start at 28, 92, 176, 280 and 344, and the used size is 428. Removing the middle three
// takes out 84 + 104 + 64 = 252 bytes, so the last item moves down to 92 and the used size falls
// to 176.
TEST_F(TextBlobTest, CompactingMarkedStretchesZeroesTheTail) {
  textblob* b = New();
  uint32_t a = AddText(b, 1, 0, 1);
  uint32_t x1 = AddText(b, 2, 0, 2);
  uint32_t x2 = AddText(b, 3, 0, 3);
  uint32_t x3 = AddText(b, 4, 0, 1);
  AddText(b, 5, 0, 2);
  uint32_t old_end = textblob_get_used_size(b);
  // Measured before compaction, while the offsets still point at these items.
  uint32_t stretch = x3 + textblob_get_item_size(textblob_get_item(b, x3)) - x1;
  // Deleting only marks an item, so the offsets of the remaining ones stay valid throughout the
  // loop.
  for (uint32_t at : {x1, x2, x3}) ASSERT_EQ(textblob_delete_item(b, at), 0);
  ASSERT_EQ(textblob_compact(b), 0);
  EXPECT_EQ(textblob_get_flags(b) & kTextBlobFlagPendingDelete, 0u);
  EXPECT_EQ(textblob_get_used_size(b), old_end - stretch);
  for (uint32_t at = textblob_get_used_size(b); at < old_end; ++at)
    ASSERT_EQ(textblob_get_data(b)[at], 0) << at;
  std::vector<uint32_t> ids;
  for (uint32_t at = textblob_get_first_offset(b); at != 0; at = textblob_get_next_offset(b, at))
    ids.push_back(
        static_cast<shapedtext*>(textblob_get_item_data(textblob_get_item(b, at)))->id_low);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 5}));
  EXPECT_EQ(textblob_get_first_offset(b), a);
  EXPECT_EQ(textblob_compact(b), 0) << "nothing pending";
}

// Lookups in any order, after items were deleted, compacted away and
// added behind the last one found, find exactly the live item of the id.
TEST_F(TextBlobTest, LookupsFindTheLiveItemWhateverCameBefore) {
  textblob* b = New();
  std::vector<uint32_t> at;
  // Each text has as many shapes as its id, so the count that found returns tells which item the
  // lookup reached.
  for (uint64_t id = 1; id <= 6; ++id) at.push_back(AddText(b, id, 0, static_cast<uint32_t>(id)));
  auto found = [&](uint64_t id) -> int64_t {
    shapedtext* t = textblob_find_shapedtext(b, id, 0);
    return t != nullptr ? static_cast<int64_t>(t->shape_count) : -1;
  };
  for (uint64_t id : {5, 2, 6, 1, 4, 3, 3}) EXPECT_EQ(found(id), static_cast<int64_t>(id)) << id;
  EXPECT_EQ(found(9), -1);
  // Makes id 4 the latest hit right before it is deleted; a lookup that trusted a remembered
  // position would still return 4 below.
  EXPECT_EQ(found(4), 4);
  ASSERT_EQ(textblob_delete_item(b, at[3]), 0);  // id 4, the last found
  EXPECT_EQ(found(4), -1);
  EXPECT_EQ(found(5), 5);
  ASSERT_EQ(textblob_delete_item(b, at[1]), 0);  // id 2
  ASSERT_EQ(textblob_compact(b), 0);             // 3, 5 and 6 move to where 2 and 4 were
  for (uint64_t id : {6, 5, 3, 1}) EXPECT_EQ(found(id), static_cast<int64_t>(id)) << id;
  EXPECT_EQ(found(2), -1);
  AddText(b, 7, 0, 7);
  // Id 4 returns with 40 shapes instead of 4, which tells the new item from the deleted one.
  AddText(b, 4, 0, 40);
  EXPECT_EQ(found(4), 40);
  EXPECT_EQ(found(1), 1);
  EXPECT_EQ(found(7), 7);
  ASSERT_EQ(textblob_reset(b), 0);
  AddText(b, 8, 0, 8);
  EXPECT_EQ(found(7), -1);
  EXPECT_EQ(found(8), 8);
}

TEST_F(TextBlobTest, IteratorYieldsOnlyItsType) {
  textblob* b = New();
  AddFont(b, "/a.ttf");
  AddFont(b, "/b.ttf");
  EXPECT_EQ(Live(b, kTextBlobItemShapedText), 0);
  EXPECT_EQ(Live(b, kTextBlobItemFontSpec), 2);
  EXPECT_EQ(Live(b, kTextBlobItemShapedLayout), 0);
}

TEST_F(TextBlobTest, MergeReplacesTheCounterpart) {
  textblob* dst = New();
  uint16_t f = AddFont(dst, "/a.ttf");
  AddText(dst, 0xE, 0, 2, f);
  AddText(dst, 0, 0x1234, 1, f);
  textblob* delta = New();
  // Without this both fonts would get id 1, and the merged texts could not tell them apart.
  textblob_set_current_id(delta, textblob_get_current_id(dst));
  uint16_t f2 = AddFont(delta, "/b.ttf");
  AddText(delta, 0xE, 0, 5, f2);
  ASSERT_EQ(textblobutils_merge_blobs(dst, delta), 0);
  // Merging a blob into itself is accepted and changes nothing: the two texts counted next are the
  // replaced 0xE and the untouched literal.
  EXPECT_EQ(textblobutils_merge_blobs(dst, dst), 0);
  EXPECT_EQ(Live(dst, kTextBlobItemShapedText), 2);
  shapedtext* e = textblob_find_shapedtext(dst, 0xE, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->shape_count, 5u);
  // Placed after every previous item.
  uint32_t last = 0;
  for (uint32_t at = textblob_get_first_offset(dst); at != 0;
       at = textblob_get_next_offset(dst, at))
    last = at;
  // The replacement is appended instead of written over the old item, so its data must be that of
  // the last item in the walk.
  EXPECT_EQ(textblob_get_item_data(textblob_get_item(dst, last)), static_cast<void*>(e));
  // The old font is no longer referenced once the literal goes too.
  ASSERT_EQ(
      textblob_delete_item(
          dst,
          textblob_get_item_offset(
              dst, reinterpret_cast<textblobitem*>(
                       reinterpret_cast<uint8_t*>(textblob_find_shapedtext(dst, 0, 0x1234)) - 16))),
      0);
  std::vector<uint16_t> released;
  // The release hook is a plain function pointer without a user argument, so the lambda can't
  // capture; it reaches the local vector through this static pointer.
  static std::vector<uint16_t>* sink;
  sink = &released;
  textblobutils_set_font_release([](gluecontext*, uint16_t id) {
    sink->push_back(id);
    return 0;
  });
  ASSERT_EQ(textblobutils_remove_unreferenced_fontspecs(dst), 0);
  // The hook is set without a context and would outlive this test, while the vector it writes to
  // is local.
  textblobutils_set_font_release(nullptr);
  EXPECT_EQ(released, std::vector<uint16_t>{f});
  EXPECT_EQ(textblob_find_fontspec(dst, f), nullptr);
  EXPECT_NE(textblob_find_fontspec(dst, f2), nullptr);

  // Items without identity are refused.
  textblob* bad = New();
  // Id and hash are both 0, so there is nothing to match the text by.
  AddText(bad, 0, 0, 1);
  EXPECT_EQ(textblobutils_merge_blobs(dst, bad), 22);
}

TEST_F(TextBlobTest, EllipsisShapeIsWalkedAndWrittenBack) {
  textblob* b = New();
  textblobitem* item = textblob_create_item(b, kShapedLayoutHeaderSize + 2 * 32);
  textblob_set_item_type(item, kTextBlobItemShapedLayout);
  auto* l = static_cast<shapedlayout*>(textblob_get_item_data(item));
  l->id_low = 9;
  l->line_count = 2;
  // Only this line ends with status 1, so the walk yields one shape although neither line counts
  // shapes of its own.
  l->lines[1].end_status = 1;
  l->lines[1].ellipsis_font_id = 3;
  l->lines[1].ellipsis_glyph_index = 77;
  l->lines[1].ellipsis_advance = 12;
  std::vector<uint32_t> seen;
  static std::vector<uint32_t>* sink;
  sink = &seen;
  ASSERT_EQ(textblobutils_iterate_shapes(
                b,
                [](textblob*, textshape* s, uint32_t n, void*) {
                  for (uint32_t i = 0; i < n; ++i) sink->push_back(s[i].unicode);
                  s[0].glyph_index = 5;
                  s[0].font_id = 4;
                  return 0;
                },
                nullptr),
            0);
  // The ellipsis has a glyph but no character, so its glyph index is passed as the unicode value
  // with kTextGlyphIdCode added.
  EXPECT_EQ(seen, std::vector<uint32_t>{77 + 0x8000000u});
  // The callback worked on a shape built from the line's fields, and its changes must come back
  // into the line.
  EXPECT_EQ(l->lines[1].ellipsis_glyph_index, 5);
  EXPECT_EQ(l->lines[1].ellipsis_font_id, 4);
  textblobusedfont fonts[1];
  size_t count = 0;
  // Adds font 8 beside the ellipsis font, now 4. Two fonts don't fit in the one slot offered.
  AddText(b, 1, 0, 1, 8);
  EXPECT_EQ(textblobutils_find_used_fonts(b, fonts, 1, &count), 22);
  EXPECT_TRUE(host.Logged("Used font count exceeds storage (1)"));
}

TEST_F(TextBlobTest, AdoptChecksTheReceivedBytes) {
  textblob* b = New(256);
  AddFont(b, "/a.ttf");
  AddText(b, 3, 0, 2);
  const uint8_t* data = textblob_get_data(b);
  std::vector<uint8_t> bytes(data, data + textblob_get_size(b));
  textblob* adopted = Keep(textblob_adopt(ctx, bytes.data(), bytes.size()));
  ASSERT_NE(adopted, nullptr);
  // The comparison starts at 12 because the flags at 8 include alignment bits that belong to
  // whoever holds the buffer.
  EXPECT_EQ(memcmp(textblob_get_data(adopted) + 12, bytes.data() + 12, bytes.size() - 12), 0);
  EXPECT_EQ(Live(adopted, kTextBlobItemShapedText), 1);

  // Each case overwrites one 32-bit field. The first item starts at 28, so its data size is at 36,
  // and the record size of its font specification at 28 + 16 + 8 = 52.
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t value;
  } cases[] = {
      {"version", 0, 2},
      {"size", 4, 4096},
      {"begin", 16, 32},
      {"end past size", 20, 300},
      {"item size 0", 28, 0},
      {"item past end", 28, 4000},
      {"data larger than item", 36, 200},
      {"font record size", 28 + 16 + 8, 5},
  };
  for (const Case& c : cases) {
    // A fresh copy each time keeps the other fields valid, so a refusal can only come from the
    // field under test.
    std::vector<uint8_t> bad = bytes;
    memcpy(bad.data() + c.at, &c.value, 4);
    EXPECT_EQ(textblob_adopt(ctx, bad.data(), bad.size()), nullptr) << c.what;
  }
  // A shape count that overruns its item.
  std::vector<uint8_t> bad = bytes;
  // The text follows the font item. Its shape count lies 24 bytes into the record, behind the
  // 16-byte item header; 1000 shapes would need 20000 bytes where the item holds two.
  uint32_t text_at = 28 + Field(b, 28);
  uint32_t huge = 1000;
  memcpy(bad.data() + text_at + 16 + 24, &huge, 4);
  EXPECT_EQ(textblob_adopt(ctx, bad.data(), bad.size()), nullptr);
}

TEST_F(TextBlobTest, PrintsHeaderAndRecords) {
  textblob* b = New();
  AddFont(b, "/a.ttf", kFontSpecEmoji);
  // The two halves of the id are printed separately: the high word 2 as vin, the low word 5 as
  // ein.
  AddText(b, (uint64_t{2} << 32) | 5, 0, 1);
  // Mask 7 is 1 + 2 + 4, all three item types.
  textblob_print(b, 7);
  EXPECT_TRUE(host.Logged("TEXTBLOB version: 1, size: 12288, flags: 0x0, begin: 28, end: "));
  EXPECT_TRUE(host.Logged(
      "FONTSPEC font_id: 1, hash: 0x0, index: 0, variable: false, watermark: 0, emoji: true"));
  EXPECT_TRUE(host.Logged("SHAPEDTEXT vin: 2 ein: 5 hash: 0x0"));
  EXPECT_TRUE(host.Logged("SHAPE font-id 1 unicode 'a' index 10 direction 84"));
}

}  // namespace
