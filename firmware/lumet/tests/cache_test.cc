// The glyph cache's ring, pins and overflow, and the character-map cache.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "log_capture.h"
#include "lumet/cmap_cache.h"
#include "lumet/glyph_cache.h"

namespace lumet {
namespace {

// Keys made here differ in the glyph alone; their other fields are zero.
GlyphKey Key(SkGlyphID glyph) {
  GlyphKey k{};
  k.value = glyph;
  return k;
}

// One byte more than the caches' 26000, so the oversized insert still has a source of its full
// length.
uint8_t gImage[26001];

TEST(FIFOCacheTest, DataLiesInARingAndTheOldestLeavesFirst) {
  static FIFOCache<128, 26000> cache;
  cache.flush();
  const SkGlyphInfo info{};
  ASSERT_TRUE(cache.insert(Key(1), info, gImage, 10000));
  ASSERT_TRUE(cache.insert(Key(2), info, gImage, 10000));
  ASSERT_TRUE(cache.insert(Key(3), info, gImage, 5000));
  // 10000 + 10000 + 5000 bytes are used, which leaves 1000 at the end of the buffer.
  EXPECT_EQ(cache.freeRun().start, 25000u);
  EXPECT_EQ(cache.freeRun().size, 1000u);
  gImage[0] = 42;
  // 3000 bytes do not fit in the last 1000, so the data goes to offset 0 and key 1 leaves. The
  // free run is then what remains of key 1's 10000 bytes, from 3000 up to key 2.
  ASSERT_TRUE(cache.insert(Key(4), info, gImage, 3000));
  EXPECT_EQ(cache.offsetOf(Key(4)), 0) << "wraps to the start over the oldest";
  EXPECT_EQ(cache.freeRun().start, 3000u);
  EXPECT_EQ(cache.freeRun().size, 7000u);
  EXPECT_EQ(cache.offsetOf(Key(1)), -1);
  SkGlyphInfo found;
  ASSERT_TRUE(cache.find(Key(4), &found));
  EXPECT_EQ(found.image[0], 42);
  EXPECT_FALSE(cache.insert(Key(5), info, gImage, 26001)) << "larger than the buffer";

  // The 129th put evicts the oldest.
  cache.flush();
  // Empty images use no bytes, so the limit reached here is the number of entries.
  for (int g = 1; g <= 128; ++g) ASSERT_TRUE(cache.insert(Key(g), info, gImage, 0));
  EXPECT_EQ(cache.count(), 128);
  ASSERT_TRUE(cache.insert(Key(129), info, gImage, 0));
  EXPECT_EQ(cache.count(), 128);
  EXPECT_EQ(cache.offsetOf(Key(1)), -1);
  // An entry without bytes still has an offset, 0; -1 is the answer for a key that is not held.
  EXPECT_EQ(cache.offsetOf(Key(2)), 0);

  // The same key again: the same size is the entry that exists; another
  // size replaces it (and everything older).
  ASSERT_TRUE(cache.insert(Key(50), info, gImage, 0));
  EXPECT_EQ(cache.count(), 128);
  ASSERT_TRUE(cache.insert(Key(50), info, gImage, 100));
  // Keys 2 to 129 were held. Dropping 2 to 50 removes 49 and leaves 79, and the new entry makes
  // 80.
  EXPECT_EQ(cache.count(), 128 - 49 + 1) << "keys 2 to 50 leave, the new 50 comes";
}

TEST(FIFOCacheTest, PinnedEntriesStayAndTheOverflowTakesWhatIsBlocked) {
  static FIFOCacheWithOverflow<128, 26000, 64, 9000> cache;
  cache.flush();
  const SkGlyphInfo info{};
  SkGlyphInfo found;
  for (int g = 1; g <= 128; ++g) ASSERT_TRUE(cache.insert(Key(g), info, gImage, 10, {.pin = true}));
  // Even a put of zero bytes needs an entry, and all 128 are pinned.
  EXPECT_TRUE(cache.main().putWillEvictPinnedEntries(Key(500), 0));
  // The pinned glyphs use 128 * 10 = 1280 bytes. This asks for one byte more than the rest, which
  // would take a pinned entry, so the call must fail without evicting anything.
  EXPECT_FALSE(cache.main().evictBytes(26000 - 1280 + 1));
  EXPECT_EQ(cache.main().count(), 128) << "nothing evicted";

  // Bytes run out first: 9 glyphs of 1000.
  int taken = 0;
  // The main cache has no free entry, so these go to the overflow, whose 9000 bytes hold nine. The
  // tenth insert fails and ends the loop.
  for (int g = 200; g < 300 && cache.insert(Key(g), info, gImage, 1000); ++g) ++taken;
  EXPECT_EQ(taken, 9);
  EXPECT_EQ(cache.overflow().bytesUsed(), 9000u);
  ASSERT_TRUE(cache.find(Key(200), &found));
  EXPECT_TRUE(cache.hasPinnedEntries());
  // Unpinning also empties the overflow, so pointers into it must not be used after this call.
  cache.unpinAllEntries();
  EXPECT_EQ(cache.overflow().count(), 0);
  EXPECT_FALSE(cache.hasPinnedEntries());
  EXPECT_GE(cache.main().freeRun().size, 9000u) << "room made for what was in the overflow";

  // Entries run out first: 64 empty glyphs.
  cache.flush();
  for (int g = 1; g <= 128; ++g) ASSERT_TRUE(cache.insert(Key(g), info, gImage, 0, {.pin = true}));
  taken = 0;
  for (int g = 200; g < 300 && cache.insert(Key(g), info, gImage, 0); ++g) ++taken;
  // With empty images the overflow's 64 entries run out before its bytes do.
  EXPECT_EQ(taken, 64);
  cache.unpinAllEntries();
  EXPECT_TRUE(cache.insert(Key(300), info, gImage, 0));
  EXPECT_EQ(cache.overflow().count(), 0);

  // A pin taken by a lookup holds too.
  cache.flush();
  ASSERT_TRUE(cache.insert(Key(1), info, gImage, 20000));
  // Key 1 was inserted without a pin; this lookup adds it. Only 6000 bytes are free, so the 7000
  // of key 2 would need key 1 evicted and go to the overflow instead.
  ASSERT_TRUE(cache.find(Key(1), &found, {.pin = true}));
  EXPECT_TRUE(cache.insert(Key(2), info, gImage, 7000)) << "into the overflow";
  EXPECT_EQ(cache.main().count(), 1);
  EXPECT_EQ(cache.overflow().count(), 1);
}

TEST(FIFOCacheTest, GlyphRecordsHoldAHeaderAndTheirPixels) {
  static FIFOCache<128, 26000> cache;
  cache.flush();
  SkGlyphInfo info{};
  info.width = 20;
  info.height = 30;
  // A record is charged 51 bytes beyond its pixels, whether or not its alignment uses them all.
  EXPECT_EQ(GlyphRecordBytes(20 * 30, 1), 600u + 28 + 23);
  // 65485 + 51 = 65536 is reported as 0, so callers have to treat 0 as a refusal.
  EXPECT_EQ(GlyphRecordBytes(65513 - 28, 1), 0u) << "more than an entry holds";
  uint8_t* data = cache.putRecord(Key(1), info, 600, 1);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(cache.freeRun().start, 651u);
  memset(data, 7, 600);
  uint8_t* second = cache.putRecord(Key(2), info, 1, 1);  // starts at 651: header at 652
  ASSERT_NE(second, nullptr);
  // The first header lies at 0 and the second at 652, the next multiple of 4 after 651. The pixels
  // follow each header at the same distance, so that distance cancels out.
  EXPECT_EQ(second - data, (652 + 24) - 24);
  SkGlyphInfo found;
  ASSERT_TRUE(cache.find(Key(1), &found));
  // find returns a pointer into the ring, not a copy. The last pixel checked below shows that the
  // second record did not overwrite the first.
  EXPECT_EQ(found.image, data);
  EXPECT_EQ(found.image[599], 7);
}

TEST(FontCacheKeyTest, FieldsAreTruncatedToTheirWidthsAndOnlyKeyBitsCompare) {
  SkFont font(nullptr, 16);
  SkPaint paint;
  paint.strokeWidth = 2;
  paint.flags = 1u << 5;  // stroke
  GlyphKey k = GlyphKey::Make(65, font, paint, kFontCachePath);
  EXPECT_EQ(k.value, 65u);
  EXPECT_EQ(k.size, 16.0f);
  EXPECT_EQ(k.strokeWidth, 2.0f);
  // kPath follows from the kFontCachePath argument and kStroked from the paint's flag; the other
  // two come from the font as constructed.
  EXPECT_EQ(k.flags,
            GlyphKey::kPath | GlyphKey::kAntiAliased | GlyphKey::kHinted | GlyphKey::kStroked);
  EXPECT_EQ(k.weight(), font.weight() & 0x3FF);
  EXPECT_EQ(k.width(), font.width() & 0xFF);
  EXPECT_NE(k, GlyphKey::Make(65, font, paint, kFontCacheBitmap));
  GlyphKey noise = k;
  noise.flags |= 0xF0;
  noise.axes |= 0x8000FC00u;  // bits outside the key
  EXPECT_EQ(noise, k);
  // Flipping the bit changes it whatever its value was, so the keys must differ.
  noise.axes ^= 1u << 24;  // roundness
  EXPECT_NE(noise, k);
}

TEST(GlyphCacheInterfaceTest, PutLookupEvictAndUnsupportedAsyncPins) {
  static GlobalGlyphCache storage;
  storage.reset();
  GlyphCacheInterface<GlyphKey>& cache = storage;
  GlyphCacheInterface<GlyphKey>::Entry e{};
  // put reserves the bytes and hands back the entry; the caller writes the pixels through e.data.
  ASSERT_TRUE(cache.put(Key(1), {.pin = true}, 100, &e));
  ASSERT_NE(e.data, nullptr);
  EXPECT_EQ(e.size, 100);
  e.data[0] = 7;
  GlyphCacheInterface<GlyphKey>::Entry again{};
  ASSERT_TRUE(cache.put(Key(1), {}, 100, &again)) << "same key and size: the entry there";
  EXPECT_EQ(again.data, e.data);
  ASSERT_TRUE(cache.put(Key(2), {}, 200, nullptr));
  ASSERT_TRUE(cache.lookup(Key(1), {}, &again));
  EXPECT_EQ(again.data[0], 7);
  EXPECT_TRUE(cache.hasPinnedEntries());
  {
    testing::LogCapture log;
    // Eviction runs from the oldest entry up to the one named, so reaching key 2 would take the
    // pinned key 1 first. The call fails and leaves both in place.
    EXPECT_FALSE(storage.main().evict(Key(2))) << "the pinned oldest entry stays";
    EXPECT_TRUE(cache.lookup(Key(1), {}, nullptr));
    EXPECT_FALSE(storage.main().evict(Key(9)));
    EXPECT_TRUE(log.Contains("Error evicting fifo cache entry; item not found"));
    EXPECT_EQ(storage.main().count(), 2);
  }
  cache.unpinAllEntries();
  EXPECT_TRUE(storage.main().evict(Key(1)));
  EXPECT_FALSE(cache.lookup(Key(1), {}, nullptr));
  EXPECT_TRUE(cache.lookup(Key(2), {}, nullptr));
  // Key 2 uses 200 bytes and leaves 25800 free; asking for 25801 forces it out.
  EXPECT_TRUE(cache.evictBytes(26000 - 200 + 1)) << "evicts the rest";
  EXPECT_FALSE(cache.lookup(Key(2), {}, nullptr));
  // Death tests run the statement in a child process, so this one carries on.
  EXPECT_DEATH(cache.assignIdForPinnedEntries(1), "LUMET_SUPPORT_ASYNC_RENDERING is required");
  EXPECT_DEATH(cache.unpinEntriesWithId(1), "LUMET_SUPPORT_ASYNC_RENDERING is required");
}

TEST(CMapCacheTest, TheOldestMappingIsOverwrittenWhenAllSlotsAreUsed) {
  static CMapCache cache;
  cache.clear();
  // Glyphs are numbered from 1, so 'a' maps to 1 and 'b' to 2.
  for (uint32_t c = 0; c < 256; ++c) cache.addEntry({7, 'a' + c}, c + 1);
  EXPECT_EQ(cache.count(), 256u);
  ASSERT_NE(cache.lookup({7, 'a'}), nullptr);
  EXPECT_EQ(cache.lookup({7, 'a'})->glyph, 1u);
  EXPECT_EQ(cache.lookup({8, 'a'}), nullptr) << "the typeface is part of the key";
  cache.addEntry({7, 0x1F600}, 999);  // the 257th
  EXPECT_EQ(cache.count(), 256u);
  EXPECT_EQ(cache.lookup({7, 'a'}), nullptr);
  // Only the oldest slot was reused: 'a' is gone but 'b', added right after it, remains.
  ASSERT_NE(cache.lookup({7, 'b'}), nullptr);
  EXPECT_EQ(cache.lookup({7, 0x1F600})->glyph, 999u);
}

}  // namespace
}  // namespace lumet
