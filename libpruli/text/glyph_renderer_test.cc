// Texture atlases: layout, lookups and rendering glyphs of an outline font.
#include "text/glyph_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gfx.h"

namespace {

// Checks the atlas block byte by byte where its layout matters, then the lookups, the refusals,
// and the drawing of real glyphs. Each test runs on a fresh base object whose allocation callbacks
// count live blocks, so a leak in any path fails in TearDown. The first three tests use made-up
// slots and need no font; the last one loads the font file named here and goes from measuring
// through packing to rendering.
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The fixture passes itself as the user pointer of the allocation callbacks, which is how the
// static functions reach `live`.
class AtlasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = gfxCreateMath(Alloc, Realloc, Free, nullptr, nullptr, nullptr, this, 2);
    ASSERT_NE(base, nullptr);
  }
  void TearDown() override {
    // The atlas has to go first, because its memory is returned through the base object. A test
    // that created none, or already deleted it, skips this step.
    if (atlas.block != nullptr) {
      EXPECT_EQ(gfxDeleteAtlas(base, &atlas), 0);
    }
    gfxDeleteMath(base);
    // Checked last, when the base object's own blocks should be back as well.
    EXPECT_EQ(live, 0);
  }
  static void* Alloc(int, uint32_t size, void* user) {
    static_cast<AtlasTest*>(user)->live++;
    return malloc(size);
  }
  // Resizing an existing block leaves the number of live blocks as it is.
  static void* Realloc(int, void* block, uint32_t size, void*) { return realloc(block, size); }
  static void Free(void* block, void* user) {
    // Freeing null is allowed and must not lower the count.
    if (block != nullptr) static_cast<AtlasTest*>(user)->live--;
    free(block);
  }
  // Reads one header field by its byte offset, copying it so that no aligned pointer is needed.
  int32_t Field(uint32_t at) const {
    int32_t v;
    memcpy(&v, atlas.block + at, 4);
    return v;
  }
  // The bearings and advance are derived from the size, so a lookup can be checked against it: a
  // width of 10 gives an advance of 11.
  static GfxTextureAtlasSlot Slot(int code, int width, int height) {
    return GfxTextureAtlasSlot{0, 0, width, height, 1, height, width + 1, code};
  }

  void* base = nullptr;
  int live = 0;
  GfxTextureAtlas atlas{};
};

TEST_F(AtlasTest, ShortRowsPackIntoOneShelf) {
  // Given neither by height nor by code, so both sorts have work to do.
  GfxTextureAtlasSlot slots[] = {Slot('c', 10, 8), Slot('a', 10, 12), Slot('b', 10, 10)};
  ASSERT_EQ(gfxCreateAtlas(base, nullptr, GfxColorFormatA8, GfxAlphaFormatDirect, 3, slots, &atlas),
            0);
  EXPECT_EQ(static_cast<uint32_t>(Field(0)), 0x1000002Cu);
  EXPECT_EQ(Field(16), 64) << "10 + 10 + 10 + 2 gaps of 2 = 34";
  EXPECT_EQ(Field(20), 12) << "one row as tall as the tallest glyph";
  EXPECT_EQ(Field(24), 64);
  EXPECT_EQ(Field(32), 64) << "no name: 60 + 2 rounded up to 16";
  EXPECT_EQ(static_cast<uint32_t>(Field(4)), atlas.size);
  // 64 bytes up to the image, 64 x 12 pixels of one byte, and 40 bytes per glyph: 4 for the code,
  // 28 for the rectangle and 8 for the index pair. That makes 952.
  EXPECT_EQ(atlas.size, 64u + 64 * 12 + 40 * 3);
  // Tallest first on the shelf; the tables in code order.
  GfxTextureAtlasRect rect;
  ASSERT_EQ(gfxGetAtlasRect(&atlas, 'a', &rect), 0);
  EXPECT_EQ(rect.x, 0);
  ASSERT_EQ(gfxGetAtlasRect(&atlas, 'b', &rect), 0);
  // The glyph before it is 10 wide and followed by a gap of 2.
  EXPECT_EQ(rect.x, 12);
  ASSERT_EQ(gfxGetAtlasRect(&atlas, 'c', &rect), 0);
  EXPECT_EQ(rect.x, 24);
  EXPECT_EQ(rect.advance, 11);
  EXPECT_EQ(gfxGetAtlasRect(&atlas, 'd', &rect), 2);
  EXPECT_EQ(gfxGetAtlasRectByGlyphIndex(&atlas, 5, &rect), 2) << "never rendered";
  GfxTextureData texture;
  ASSERT_EQ(gfxGetAtlasTexture(&atlas, 'b', &texture), 0);
  // The image starts at 64 and the glyph at x = 12 on the first row, one byte per pixel.
  EXPECT_EQ(static_cast<uint8_t*>(texture.pixels), atlas.block + 64 + 12);
  EXPECT_EQ(texture.width, 10);
  EXPECT_EQ(texture.rowBytes, 64);
}

TEST_F(AtlasTest, WideSetsUseTheSquareRootOfTheirArea) {
  std::vector<GfxTextureAtlasSlot> slots;
  // Equal sizes make every shelf alike, so the expected height can be worked out by hand.
  for (int i = 0; i < 40; i++) slots.push_back(Slot(0x100 + i, 20, 20));
  ASSERT_EQ(gfxCreateAtlas(base, "sheet", GfxColorFormatRGBA32, GfxAlphaFormatPremult, 40,
                           slots.data(), &atlas),
            0);
  // 40 x 20 + 78 > 512: sqrt(16000) = 126 gives 128, five glyphs a row.
  EXPECT_EQ(Field(16), 128);
  // Five glyphs with gaps take 110 pixels, and a sixth would end at 130, past 128. Forty glyphs
  // thus fill 8 shelves of 20 + 2, less the last gap.
  EXPECT_EQ(Field(20), 8 * 22 - 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(atlas.block + 60), "sheet");
  EXPECT_EQ(Field(32), 128) << "60 + 6 rounded up to 64";
}

TEST_F(AtlasTest, RefusedArgumentsAndForeignBlocks) {
  GfxTextureAtlasSlot slot = Slot('a', 4, 4);
  std::string long_name(255, 'n');
  // One character more than the longest accepted name of 254.
  EXPECT_EQ(gfxCreateAtlas(base, long_name.c_str(), GfxColorFormatA8, 1, 1, &slot, &atlas), 22);
  EXPECT_EQ(gfxCreateAtlas(base, nullptr, GfxColorFormatA8, 1, 0, &slot, &atlas), 22);
  EXPECT_EQ(gfxCreateAtlas(base, nullptr, GfxColorFormatA8, 1, 65536, &slot, &atlas), 22);
  ASSERT_EQ(gfxCreateAtlas(base, nullptr, GfxColorFormatA8, 1, 1, &slot, &atlas), 0);
  GfxTextureAtlasRect rect;
  // A block whose tables point past its end is not read.
  int32_t far = static_cast<int32_t>(atlas.size);
  // Offset 40 holds the start of the rectangle table, which now begins where the block ends.
  // TearDown can still delete the atlas, since gfxDeleteAtlas does not read the header.
  memcpy(atlas.block + 40, &far, 4);
  EXPECT_EQ(gfxGetAtlasRect(&atlas, 'a', &rect), 22);
  GfxTextureAtlas shorter{atlas.block, atlas.size - 1};
  EXPECT_EQ(gfxGetAtlasRect(&shorter, 'a', &rect), 22);
  atlas.block[0] ^= 1;
  EXPECT_EQ(gfxGetAtlasRect(&atlas, 'a', &rect), 22);
}

TEST_F(AtlasTest, GlyphsAreMeasuredAndRendered) {
  gfxglyphrenderer* renderer = nullptr;
  ASSERT_EQ(gfxCreateGlyphRenderer(base, kFont, nullptr, 0, 0, 32.0f, 400, &renderer), 0);
  uint32_t codes[] = {'A', 'B', 'i'};
  uint32_t ids[3];
  ASSERT_EQ(gfxGetGlyphRendererGetGlyphId(renderer, 3, codes, ids), 0);
  // Ids come back with bit 27 set, which lets them serve as codes in the calls below.
  for (uint32_t id : ids) EXPECT_NE(id & kGfxGlyphIdCode, 0u);
  // A glyph code is used as it is.
  uint32_t again;
  ASSERT_EQ(gfxGetGlyphRendererGetGlyphId(renderer, 1, &ids[0], &again), 0);
  EXPECT_EQ(again, ids[0]);
  int width, height, left, top, advance;
  ASSERT_EQ(gfxGetGlyphRendererGetGlyphSize(renderer, 'A', &width, &height, &left, &top, &advance),
            0);
  EXPECT_GT(width, 15);
  EXPECT_GT(height, 20);
  EXPECT_GT(advance, width - 2);
  int id_width, id_height, id_left, id_top, id_advance;
  ASSERT_EQ(gfxGetGlyphRendererGetGlyphSize(renderer, ids[0], &id_width, &id_height, &id_left,
                                            &id_top, &id_advance),
            0);
  // The letter and its glyph code must lead to the same glyph and hence the same width.
  EXPECT_EQ(id_width, width);

  // One glyph into caller pixels, white on transparent.
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height), 0x55);
  // The buffer is filled with 0x55 beforehand, so a zero corner afterwards shows that the call
  // cleared it. One byte per pixel makes the row bytes equal to the width.
  ASSERT_EQ(gfxGetGlyphRendererRenderGlyph(renderer, 'A', width, height, width, GfxColorFormatA8,
                                           GfxAlphaFormatPremult, pixels.data()),
            0);
  int covered = 0;
  // Counts the pixels that are more than half covered; antialiased edges below that are left out.
  for (uint8_t p : pixels) covered += p > 128;
  EXPECT_GT(covered, width * height / 8);
  EXPECT_EQ(pixels[0], 0) << "cleared before drawing";
  EXPECT_EQ(gfxGetGlyphRendererRenderGlyph(renderer, 'A', 0, height, width, GfxColorFormatA8, 2,
                                           pixels.data()),
            22);
  // The arguments are plausible here, and the refusal comes from the format having no Skia
  // counterpart.
  EXPECT_EQ(gfxGetGlyphRendererRenderGlyph(renderer, 'A', width, height, width,
                                           GfxColorFormatUnknown, 2, pixels.data()),
            22);

  // A whole atlas: every glyph lands in its rectangle and the glyph index
  // table becomes usable.
  GfxTextureAtlasSlot slots[3];
  // The measured slots go into the atlas unchanged, so each rectangle has the glyph's own size and
  // nothing needs centring.
  ASSERT_EQ(gfxGetGlyphRendererSlots(renderer, codes, 3, slots), 0);
  ASSERT_EQ(
      gfxCreateAtlas(base, "latin", GfxColorFormatA8, GfxAlphaFormatPremult, 3, slots, &atlas), 0);
  ASSERT_EQ(gfxGetGlyphRendererRender(renderer, &atlas, 0xFFFFFFFF), 0);
  for (int i = 0; i < 3; i++) {
    GfxTextureAtlasRect by_code, by_glyph;
    ASSERT_EQ(gfxGetAtlasRect(&atlas, codes[i], &by_code), 0);
    // This lookup takes the bare glyph id, so the flag bit is masked off.
    ASSERT_EQ(gfxGetAtlasRectByGlyphIndex(&atlas, ids[i] & 0xFFFF, &by_glyph), 0) << i;
    EXPECT_EQ(memcmp(&by_code, &by_glyph, sizeof(by_code)), 0) << i;
    GfxTextureData texture;
    ASSERT_EQ(gfxGetAtlasTexture(&atlas, codes[i], &texture), 0);
    int ink = 0;
    // Rows are a whole atlas row apart, not a glyph's width, because the texture is a window into
    // the shared image.
    for (int y = 0; y < texture.height; y++) {
      for (int x = 0; x < texture.width; x++)
        ink += static_cast<uint8_t*>(texture.pixels)[y * texture.rowBytes + x] > 128;
    }
    EXPECT_GT(ink, 10) << i;
  }
  // Destroyed by hand, since the fixture knows only the atlas; otherwise its memory would still
  // count as live in TearDown.
  gfxDestroyGlyphRenderer(renderer);

  EXPECT_EQ(gfxCreateGlyphRenderer(base, nullptr, nullptr, 0, 0, 32.0f, 400, &renderer), 22);
  // The variable still held the destroyed renderer's address, so this shows that a failed call
  // overwrites it.
  EXPECT_EQ(renderer, nullptr);
  EXPECT_EQ(gfxCreateGlyphRenderer(base, "/nonexistent.ttf", nullptr, 0, 0, 32.0f, 400, &renderer),
            22);
}

}  // namespace
