// The character-map cache.
#include <gtest/gtest.h>

#include "lumet/cmap_cache.h"

namespace lumet {
namespace {

TEST(CMapCacheTest, TheOldestMappingIsOverwrittenWhenAllSlotsAreUsed) {
  static CMapCache cache;
  cache.clear();
  for (uint32_t c = 0; c < 256; ++c) cache.addEntry({7, 'a' + c}, c + 1);
  EXPECT_EQ(cache.count(), 256u);
  ASSERT_NE(cache.lookup({7, 'a'}), nullptr);
  EXPECT_EQ(cache.lookup({7, 'a'})->glyph, 1u);
  EXPECT_EQ(cache.lookup({8, 'a'}), nullptr) << "the typeface is part of the key";
  cache.addEntry({7, 0x1F600}, 999);  // the 257th
  EXPECT_EQ(cache.count(), 256u);
  EXPECT_EQ(cache.lookup({7, 'a'}), nullptr);
  ASSERT_NE(cache.lookup({7, 'b'}), nullptr);
  EXPECT_EQ(cache.lookup({7, 0x1F600})->glyph, 999u);
}

}  // namespace
}  // namespace lumet
