// Font subsets for the peer engine: the delta blob of an element with its
// subset fonts, variable fonts, emoji atlases, and the collector, map and
// queue bookkeeping.
#include "text/font_subset.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "text/glyph_renderer.h"
#include "text/text_test_engine.h"

namespace {

using text_testing::Engine;

// A file that can't be opened yields an empty vector and no error, so callers have to check for
// emptiness before using the bytes.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is destroyed at the end of its statement, which flushes and closes the
// file. FreeType and fc-query can therefore open the returned path at once.
std::string WriteTemp(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// One line of the text at the size laid out under the element id, and the
// delta blob of that element with its subset records.
struct Delta {
  textlayout layout;
  textblob* blob = nullptr;
  fontsubsetrecord* records = nullptr;
  int count = 0;
  // Stays -1 when the layout fails and the constructor returns early, so the tests' first
  // assertion on rc stops them before they touch the null blob and records.
  int rc = -1;
  // There is no destructor: each test frees the records, the delta blob and the layout itself
  // while its Engine is still alive.
  Delta(Engine& e, const char* text, float size, uint64_t id) {
    textspan span{};
    textlayoutspec spec;
    textlayout_init(&layout, id);
    if (set_text_layout_specification(&spec, text, kSpecUnsetInt, nullptr, size, NAN, NAN,
                                      kSpecUnsetShort, kDefaultStyleLow, kDefaultStyleHigh,
                                      kSpecUnsetShort, kOverflowClip, 1000, kSpecUnsetInt,
                                      kSpecUnsetShort, kSpecUnsetShort, kSpecUnsetShort, 0) != 0 ||
        textlayout_layout_text(e.ctx, &layout, &spec, 1, &span) != 0) {
      return;
    }
    blob = static_cast<textblob*>(textblob_create(e.ctx, 0));
    // The delta starts from the source blob's id counter, so ids drawn for the subset fonts
    // continue after those the source has handed out.
    textblob_set_current_id(blob, textblob_get_current_id(e.blob()));
    rc = textblobutils_get_textblob_delta_and_font_subsets(e.ctx, e.blob(), &layout, 0, blob,
                                                           &records, &count);
  }
};

// The text mixes Latin, Arabic and digits and so may need several fonts. Only the first record is
// examined, and the ASCII characters are expected to be in it.
TEST(FontSubset, DeltaBlobOfAnElementUsesTheSubsetGlyphs) {
  Engine e;
  Delta d(e, "Hello عربي 12:30", 24, 77);
  ASSERT_EQ(d.rc, 0);
  textlayout& layout = d.layout;
  textblob* delta = d.blob;
  fontsubsetrecord* records = d.records;
  int count = d.count;
  ASSERT_GE(count, 1);
  uint16_t source_id = records[0].source_font_id;
  std::set<uint16_t> used;
  // The layout keeps the source font's glyph ids after the call, since the rewritten shapes are in
  // the delta. The set counts a repeated glyph such as the l of Hello once.
  for (uint32_t i = 0; i < layout.text->shape_count; ++i)
    if (layout.text->shapes[i].font_id == source_id)
      used.insert(layout.text->shapes[i].glyph_index);

  std::string path = WriteTemp("subset.ttf", records[0].data, records[0].size);
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
  // Glyph 0 belongs to a subset even when no shape uses it, so it is added unless already counted:
  // 12 used glyphs without it require at least 13.
  EXPECT_GE(face->num_glyphs, static_cast<FT_Long>(used.size() + (used.count(0) ? 0 : 1)))
      << ".notdef and the used glyphs";
  EXPECT_LE(face->num_glyphs, static_cast<FT_Long>(used.size() + 8)) << "and little else";
  // Fontconfig has to accept the file too, as it parses more than FreeType needs to open a face.
  // The check needs a shell with fc-query on its path.
  EXPECT_EQ(std::system(("fc-query " + path + " > /dev/null").c_str()), 0);

  // The delta's shapes name the subset font and its glyph ids.
  shapedtext* shaped = shapedtext_get_from_textblob(delta, 77, 0);
  ASSERT_NE(shaped, nullptr);
  fontspec* subset_spec = fontspec_find_by_extended_path(delta, records[0].path);
  ASSERT_NE(subset_spec, nullptr);
  EXPECT_NE(subset_spec->font_id, source_id);
  int checked = 0;
  for (uint32_t i = 0; i < shaped->shape_count; ++i) {
    const textshape& s = shaped->shapes[i];
    // Arabic letters take contextual forms, so the character map need not lead to the glyph that
    // was shaped. Only visible ASCII characters can be compared this way.
    if (s.unicode > 0x7f || s.unicode == ' ') continue;
    EXPECT_EQ(s.font_id, subset_spec->font_id);
    EXPECT_EQ(FT_Get_Char_Index(face, s.unicode), s.glyph_index) << static_cast<char>(s.unicode);
    ++checked;
  }
  // Hello gives 5 characters and 12:30 gives 5, so 10 means that none of the visible ASCII
  // characters was lost.
  EXPECT_GE(checked, 10);
  // The source drew an id too, so the two counters stay apart.
  EXPECT_EQ(textblob_get_current_id(e.blob()), textblob_get_current_id(delta));
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  font_subset_records_free(e.ctx, records, count);
  textblob_delete(e.ctx, delta);
  textlayout_reset(e.ctx, &layout);
}

TEST(FontSubset, VariableFontKeepsItsWeightAxis) {
  Engine e;
  std::vector<uint8_t> font = ReadFile(TEXT_TEST_VARIABLE_FONT);
  ASSERT_FALSE(font.empty());
  uint32_t glyphs[] = {0, 1};
  uint32_t new_ids[2] = {};
  size_t size = 0;
  // Passing no code points is allowed: the subset is then chosen by glyph ids alone.
  uint8_t* subset =
      font_subset_ttf(e.ctx, font.data(), font.size(), 0, glyphs, 2, nullptr, 0, new_ids, &size);
  ASSERT_NE(subset, nullptr);
  EXPECT_EQ(new_ids[0], 0u);
  EXPECT_EQ(new_ids[1], 1u);
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  // A memory face reads from the caller's buffer and does not copy it, so subset may be freed only
  // after FT_Done_Face.
  ASSERT_EQ(FT_New_Memory_Face(library, subset, static_cast<FT_Long>(size), 0, &face), 0);
  FT_MM_Var* mm = nullptr;
  ASSERT_EQ(FT_Get_MM_Var(face, &mm), 0);
  std::vector<std::string> tags;
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    // An axis tag packs four ASCII bytes with the first in the top byte: 0x77676874 unpacks to w,
    // g, h, t.
    FT_ULong t = mm->axis[i].tag;
    tags.push_back({static_cast<char>(t >> 24), static_cast<char>(t >> 16),
                    static_cast<char>(t >> 8), static_cast<char>(t)});
  }
  EXPECT_EQ(tags, std::vector<std::string>{"wght"}) << "width pinned to its default";
  FT_Done_MM_Var(library, mm);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  glueFreeMemory(e.ctx, subset);
  EXPECT_EQ(font_subset_ttf(e.ctx, nullptr, 0, 0, glyphs, 2, nullptr, 0, new_ids, &size), nullptr);
}

// Emoji shaped from the colour font reach the peer as an atlas subset of
// their code points: each glyph rendered in colour with its advance, and
// the delta's shapes naming the atlas by code point.
TEST(FontSubset, EmojiOfAnElementGoToTheAtlasSubsetInColour) {
  Engine e;
  // The literal is split because a hex escape takes in every hex digit that follows: B straight
  // after \x8D, or C after \x89, would become part of the escape.
  Delta d(e,
          "A\xF0\x9F\x91\x8D"
          "B\xF0\x9F\x8E\x89"
          "C",
          32, 78);
  ASSERT_EQ(d.rc, 0);
  textlayout& layout = d.layout;
  textblob* delta = d.blob;
  fontsubsetrecord* records = d.records;
  int count = d.count;
  const fontsubsetrecord* atlas_record = nullptr;
  fontspec* atlas_spec = nullptr;
  for (int i = 0; i < count; ++i) {
    // The emoji font may be at any position among the records, so it is found by looking up each
    // record's path in the delta and testing the flag there.
    fontspec* s = fontspec_find_by_extended_path(delta, records[i].path);
    if (s != nullptr && fontspec_is_emoji_font(s)) {
      atlas_record = &records[i];
      atlas_spec = s;
    }
  }
  ASSERT_NE(atlas_record, nullptr) << "no emoji subset among " << count;
  // The atlas only points at the record's bytes, so the records must not be freed until the last
  // glyph has been read.
  GfxTextureAtlas atlas{atlas_record->data, static_cast<uint32_t>(atlas_record->size)};
  for (uint32_t code : {0x1F44Du, 0x1F389u}) {
    GfxTextureAtlasRect rect{};
    ASSERT_EQ(gfxGetAtlasRect(&atlas, code, &rect), 0) << std::hex << code;
    EXPECT_GE(rect.advance, 28) << std::hex << code;
    EXPECT_GE(rect.width, 20) << std::hex << code;
    GfxTextureData glyph{};
    ASSERT_EQ(gfxGetAtlasTexture(&atlas, code, &glyph), 0);
    int coloured = 0;
    for (int y = 0; y < glyph.height; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(glyph.pixels) + y * glyph.rowBytes;
      for (int x = 0; x < glyph.width; ++x) {
        const uint8_t* p = row + 4 * x;
        // The spread between the largest and smallest of the first three bytes tells colour from
        // grey in any channel order: (255, 200, 60) spreads 195 and counts, (90, 90, 90) spreads 0
        // and does not.
        coloured += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 80 ? 1 : 0;
      }
    }
    // More than an eighth of the glyph's area must be coloured; for a 32 by 32 glyph that is over
    // 128 of 1024 pixels.
    EXPECT_GT(coloured, glyph.width * glyph.height / 8) << std::hex << code;
  }
  shapedtext* shaped = shapedtext_get_from_textblob(delta, 78, 0);
  ASSERT_NE(shaped, nullptr);
  int emoji = 0;
  for (uint32_t i = 0; i < shaped->shape_count; ++i) {
    const textshape& s = shaped->shapes[i];
    if (s.unicode < 0x1F000) continue;
    EXPECT_EQ(s.font_id, fontspec_get_font_id(atlas_spec));
    // The shape keeps the low 16 bits of the code point, so 0x1F44D is stored as 0xF44D.
    EXPECT_EQ(s.glyph_index, s.unicode & 0xFFFF) << "atlas glyphs are found by code point";
    ++emoji;
  }
  EXPECT_EQ(emoji, 2);
  font_subset_records_free(e.ctx, records, count);
  textblob_delete(e.ctx, delta);
  textlayout_reset(e.ctx, &layout);
}

TEST(FontSubset, EmptyEmojiFileIsRefused) {
  Engine e;
  uint32_t codes[] = {0x1F600};
  // Starts at 1 so that the later check proves the failing call wrote zero.
  size_t size = 1;
  EXPECT_EQ(font_subset_atlas(e.ctx, nullptr, 0, 0, codes, 1, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(e.host->Logged("Zero length emoji file"));
}

TEST(FontSubset, CollectorMapAndQueue) {
  Engine e;
  void* collector = glueGetGlyphCollect(e.ctx);
  glyphset* set = glyph_collect_get_glyph_set(collector, "#0#/a.ttf");
  EXPECT_EQ(glyphset_add_glyph(set, 5), 1);
  // Adding a glyph the set already holds returns 0, and 1 means it was new.
  EXPECT_EQ(glyphset_add_glyph(set, 5), 0);
  EXPECT_TRUE(glyph_collect_is_changed(collector, "#0#/a.ttf"));
  glyph_collect_reset_changed(collector, "#0#/a.ttf");
  EXPECT_FALSE(glyph_collect_is_changed(collector, "#0#/a.ttf"));
  EXPECT_EQ(glyph_collect_get_glyph_set(collector, ""), nullptr);

  void* map = glyph_map_new(e.ctx);
  uint32_t old_ids[] = {3, 9}, new_ids[] = {1, 2};
  // Eighty different paths fill the map, f0 to f79, so the next new path has to be refused.
  for (int i = 0; i < 80; ++i)
    ASSERT_EQ(glyph_map_replace_glyphs(e.ctx, map, ("#0#/f" + std::to_string(i)).c_str(), old_ids,
                                       new_ids, 2),
              0);
  EXPECT_EQ(glyph_map_replace_glyphs(e.ctx, map, "#0#/f80", old_ids, new_ids, 2), 2);
  EXPECT_TRUE(e.host->Logged("No free slots for glyph mapping"));
  uint32_t other[] = {4};
  EXPECT_EQ(glyph_map_replace_glyphs(e.ctx, map, "#0#/f7", other, new_ids, 1), 0)
      << "reuses its slot";
  uint32_t id = 99;
  EXPECT_EQ(glyph_map_get_glyph_id(map, "#0#/f7", 4, &id), 0);
  EXPECT_EQ(id, 1u);
  // Replacing a path's glyphs drops its earlier mapping instead of merging: 4 is now found, while
  // 3 from the first call is not.
  EXPECT_EQ(glyph_map_get_glyph_id(map, "#0#/f7", 3, &id), 2);
  EXPECT_EQ(glyph_map_replace_glyphs(e.ctx, map, "#0#/f7", other, new_ids, 0), 22);
  glyph_map_delete(e.ctx, map);

  attributequeue* queue = attribute_queue_create(e.ctx);
  EXPECT_EQ(write_attribute_queue(queue, 1, 2, "a"), 0);
  EXPECT_EQ(write_attribute_queue(queue, 3, 4, "b"), 0);
  EXPECT_EQ(write_attribute_queue(queue, 5, 6, "c"), 0);
  // The queue takes three entries, and the fourth write is refused with 11 without disturbing
  // those waiting.
  EXPECT_EQ(write_attribute_queue(queue, 7, 8, "d"), 11);
  char buffer[128];
  uint32_t a = 0, b = 0;
  char small[16];
  // A 16-byte buffer is refused although the text "a" would fit, and the entry is not consumed:
  // the next read still returns it.
  EXPECT_EQ(read_attribute_queue(queue, &a, &b, small, 16), 7);
  EXPECT_EQ(read_attribute_queue(queue, &a, &b, buffer, 128), 0);
  EXPECT_EQ(a, 1u);
  EXPECT_STREQ(buffer, "a");
  attribute_queue_delete(e.ctx, queue);
}

}  // namespace
