// Bitmap-font text over a recording engine: glyph rectangles from the
// atlas, the fallback rectangle for glyphs the atlas lacks, and the arc
// form placing each glyph on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/testing/canvas_fixture.h"
#include "gl/gfx.h"
#include "gl/testing/gfx_test_client.h"
#include "graphics/graphics_text.h"
#include "text/glyph_renderer.h"

namespace {

using canvas_testing::CanvasTest;

// Checks atlas text by drawing shaped runs into a recording engine and comparing the recorded
// calls with the atlas rectangles. The font below hands out a given atlas at a fixed scale of 2,
// and the fixture builds that atlas, switches the graphics record to drawing and prepares runs
// from character lists. A test draws a run, then reads back the engine calls, the host log and the
// advance. The run iterator and its shapes live in the fixture, so one run is usable at a time.
class AtlasFont : public gfxfont {
 public:
  // The atlas is borrowed, not copied, so it must outlive the font.
  explicit AtlasFont(const GfxTextureAtlas* atlas) : gfxfont(GfxClientApi{}), atlas_(atlas) {}
  GfxId getId() override { return GfxIdSystem; }
  bool isAtlas() override { return true; }
  bool hasColor() override { return true; }
  float getFontScale() override { return 2; }
  const GfxTextureAtlas* getAtlas() override { return atlas_; }

 private:
  const GfxTextureAtlas* atlas_;
};

class GraphicsAtlasTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    math = client.CreateMath();
    ASSERT_NE(math, nullptr);
    // 'a' and the fallback glyph of character 0.
    const GfxTextureAtlasSlot slots[] = {{0, 0, 8, 8, 1, 7, 10, 'a'}, {8, 0, 4, 4, 0, 4, 5, 0}};
    ASSERT_EQ(
        gfxCreateAtlas(math, "test", GfxColorFormatRGBA32, GfxAlphaFormatPremult, 2, slots, &atlas),
        0);
    // Without drawing mode the text calls would leave no engine elements to compare.
    ASSERT_EQ(enable_graphics_drawing(graphics), 0);
    brush.type = kGfxBrushSolid;
    brush.solid = GfxBrushSolid{255, 255, 255, 255};
  }
  // The atlas goes first because deleting it still needs the math context, which is deleted next.
  void TearDown() override {
    gfxDeleteAtlas(math, &atlas);
    gfxDeleteMath(math);
    CanvasTest::TearDown();
  }
  // Builds one run in which each shape advances by 10 and takes the low byte of its character as
  // glyph id, so 'z' (0x7a) becomes glyph 122. The iterator points into shapes, so calling this
  // again makes the earlier run unusable.
  lineruniterator* Run(const std::vector<uint32_t>& characters) {
    shapes.clear();
    for (uint32_t ch : characters)
      shapes.push_back(textshape{ch, static_cast<uint16_t>(ch & 0xFF), 1, 10, 0, 0, 0, 0});
    lineruniterator_init(&it, shapes.data(), static_cast<int>(shapes.size()), 20);
    lineruniterator_get_next_run(&it);
    return &it;
  }

  gfx_testing::TestClient client;
  void* math = nullptr;
  GfxTextureAtlas atlas{};
  GfxBrush brush{};
  GfxStroke stroke{};
  std::vector<textshape> shapes;
  lineruniterator it{};
};

TEST_F(GraphicsAtlasTest, GlyphsAreDrawnFromTheirAtlasRectangles) {
  AtlasFont font(&atlas);
  float advance = 0;
  ASSERT_EQ(draw_graphics_atlas_text(graphics, &font, Run({'a', 'z'}), 0, 0, 1023u << 7, 0, 0,
                                     &advance, 1, 1, &brush, &stroke, 1),
            0);
  GfxTextureAtlasRect a{}, fallback{};
  ASSERT_EQ(gfxGetAtlasRect(&atlas, 'a', &a), 0);
  ASSERT_EQ(gfxGetAtlasRect(&atlas, 0, &fallback), 0);
  // Source rectangles are compared as edges, hence x + width and y + height. They are read from
  // the atlas instead of being repeated from the slots.
  auto from = [](const GfxTextureAtlasRect& r) {
    return " from " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
           std::to_string(r.x + r.width) + " " + std::to_string(r.y + r.height);
  };
  // Destinations are the bearing and size at the font's scale of 2.
  EXPECT_EQ(engine.With("texture"),
            (std::vector<std::string>{"texture 2 -14 18 2" + from(a),
                                      "texture 10 -8 18 0" + from(fallback)}));
  EXPECT_TRUE(host.Logged("Atlas Unicode 7a GID 122 not found"));
  // Two shapes of 10 each. The atlas advances of 10 and 5 would add up to something else, so this
  // pins the shape as the source.
  EXPECT_FLOAT_EQ(advance, 20);
  EXPECT_EQ(engine.textures_alive, 0) << "the atlas texture lives for the call only";
}

// A glyph kept by its glyph id (the glyph of a character sequence, as a
// skin-toned emoji) is drawn for the shape of that glyph, not the glyph of
// the sequence's first character; a character the atlas lacks is said once
// however often it is drawn.
TEST_F(GraphicsAtlasTest, SequenceGlyphsByTheirIdAndAMissingCharacterSaidOnce) {
  GfxTextureAtlas sequences{};
  const GfxTextureAtlasSlot slots[] = {{0, 0, 8, 8, 1, 7, 10, 'a'},
                                       {8, 0, 6, 6, 0, 6, 10, kGfxGlyphIdCode | 200},
                                       {16, 0, 4, 4, 0, 4, 5, 0}};
  ASSERT_EQ(gfxCreateAtlas(math, "seq", GfxColorFormatRGBA32, GfxAlphaFormatPremult, 3, slots,
                           &sequences),
            0);
  AtlasFont font(&sequences);
  GfxTextureAtlasRect plain{}, toned{}, fallback{};
  ASSERT_EQ(gfxGetAtlasRect(&sequences, 'a', &plain), 0);
  ASSERT_EQ(gfxGetAtlasRect(&sequences, kGfxGlyphIdCode | 200, &toned), 0);
  ASSERT_EQ(gfxGetAtlasRect(&sequences, 0, &fallback), 0);
  auto from = [](const GfxTextureAtlasRect& r) {
    return "from " + std::to_string(r.x) + " " + std::to_string(r.y);
  };
  // Both shapes carry the character 'a' and differ only in glyph id, so a lookup by character
  // alone would draw the plain glyph twice.
  shapes = {textshape{'a', 'a', 1, 10, 0, 0, 0, 0}, textshape{'a', 200, 1, 10, 0, 0, 0, 0}};
  for (int frame = 0; frame < 3; ++frame) {
    // Frames 1 and 2 draw 'q', which has no slot. Assigning shapes may move its storage, so the
    // iterator is set up again in each frame.
    if (frame > 0) shapes = {textshape{'q', 'q', 1, 10, 0, 0, 0, 0}};
    lineruniterator_init(&it, shapes.data(), static_cast<int>(shapes.size()), 20);
    lineruniterator_get_next_run(&it);
    float advance = 0;
    ASSERT_EQ(draw_graphics_atlas_text(graphics, &font, &it, 0, 0, 1023u << 7, 0, 0, &advance, 1, 1,
                                       &brush, &stroke, 1),
              0);
  }
  std::vector<std::string> drawn;
  for (const std::string& call : engine.With("texture"))
    drawn.push_back(call.substr(call.find("from")));
  auto at = [](const GfxTextureAtlasRect& r) {
    return std::to_string(r.x) + " " + std::to_string(r.y) + " ";
  };
  // Two glyphs from the first frame and one fallback from each of the two later frames.
  ASSERT_EQ(drawn.size(), 4u);
  // rfind at position 0 is a prefix test: only the source's left and top are compared, not its far
  // edges.
  EXPECT_EQ(drawn[0].rfind(from(plain), 0), 0u) << drawn[0];
  EXPECT_EQ(drawn[1].rfind(from(toned), 0), 0u)
      << drawn[1] << " (the toned glyph " << at(toned) << ")";
  EXPECT_EQ(drawn[2].rfind(from(fallback), 0), 0u) << drawn[2];
  int said = 0;
  for (const std::string& text : host.log().Texts("pruli"))
    said += text.find("Atlas Unicode 71 GID 113 not found") != std::string::npos;
  // 'q' is 0x71, or 113, and is drawn twice by separate calls, so the font or atlas must remember
  // the miss between calls.
  EXPECT_EQ(said, 1);
  gfxDeleteAtlas(math, &sequences);
}

TEST_F(GraphicsAtlasTest, OnAnArcEachGlyphIsTurnedOnItsOwn) {
  AtlasFont font(&atlas);
  float advance = 0;
  ASSERT_EQ(draw_graphics_shaped_text_arc(graphics, &font, Run({'a', 'a', 'a'}), 0, 0, 100, 0,
                                          1023u << 7, 0, 0, &advance, 1, 1, &brush, &stroke, 1),
            0);
  // Three glyphs give three of each call, even though they are the same letter: no texture or
  // rotation is shared between them.
  EXPECT_EQ(engine.With("texture").size(), 3u);
  EXPECT_EQ(engine.With("rotate").size(), 3u);
  EXPECT_EQ(engine.With("create").size(), 3u);
  EXPECT_FLOAT_EQ(advance, 30);
}

}  // namespace
