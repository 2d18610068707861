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

class AtlasFont : public gfxfont {
 public:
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
    ASSERT_EQ(enable_graphics_drawing(graphics), 0);
    brush.type = kGfxBrushSolid;
    brush.solid = GfxBrushSolid{255, 255, 255, 255};
  }
  void TearDown() override {
    gfxDeleteAtlas(math, &atlas);
    gfxDeleteMath(math);
    CanvasTest::TearDown();
  }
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
  auto from = [](const GfxTextureAtlasRect& r) {
    return " from " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
           std::to_string(r.x + r.width) + " " + std::to_string(r.y + r.height);
  };
  // Destinations are the bearing and size at the font's scale of 2.
  EXPECT_EQ(engine.With("texture"),
            (std::vector<std::string>{"texture 2 -14 18 2" + from(a),
                                      "texture 10 -8 18 0" + from(fallback)}));
  EXPECT_TRUE(host.Logged("Atlas Unicode 7a GID 122 not found"));
  EXPECT_FLOAT_EQ(advance, 20);
  EXPECT_EQ(engine.textures_alive, 0) << "the atlas texture lives for the call only";
}

TEST_F(GraphicsAtlasTest, OnAnArcEachGlyphIsTurnedOnItsOwn) {
  AtlasFont font(&atlas);
  float advance = 0;
  ASSERT_EQ(draw_graphics_shaped_text_arc(graphics, &font, Run({'a', 'a', 'a'}), 0, 0, 100, 0,
                                          1023u << 7, 0, 0, &advance, 1, 1, &brush, &stroke, 1),
            0);
  EXPECT_EQ(engine.With("texture").size(), 3u);
  EXPECT_EQ(engine.With("rotate").size(), 3u);
  EXPECT_EQ(engine.With("create").size(), 3u);
  EXPECT_FLOAT_EQ(advance, 30);
}

}  // namespace
