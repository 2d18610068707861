// Text runs through the graphics layer over a recording engine: pen
// positions right to left and with letter spacing, underlines, and glyphs
// on circles.
#include "graphics/graphics_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "canvas/testing/canvas_fixture.h"

namespace {

using canvas_testing::CanvasTest;

// A font whose glyphs are as wide as they advance, from bearing 0.
class TestFont : public gfxfont {
 public:
  // An empty client API is enough here, because the metrics and the colour flag come from the
  // overrides below.
  TestFont() : gfxfont(GfxClientApi{}) {}
  GfxId getId() override { return GfxIdSkia; }
  int getGlyphMetrics(uint32_t glyph, GfxGlyphMetrics* m) override {
    *m = GfxGlyphMetrics{static_cast<float>(glyph), 0, 0, static_cast<float>(glyph), 0};
    // The glyph id doubles as its width and advance, so the last number of a recorded glyph call
    // also tells how far the pen should move after it.
    return 0;
  }
  // Reads the public field, so a test can switch the same font between plain and colour from one
  // case to the next.
  bool hasColor() override { return color; }
  bool color = false;
};

// Single bits of the style word, combined with a weight below by or.
constexpr uint32_t kRtl = 1u << 2, kUnderline = 1u << 3, kWarp = 1u << 27;
// The weight is a number shifted up by 7, not a flag, so exactly one weight goes into a style;
// or-ing two would mix their bits.
constexpr uint32_t kBold = 700u << 7, kDefaultWeight = 1023u << 7;

class GraphicsTextTest : public CanvasTest {
 protected:
  // The base fixture has to run first, since drawing is then switched on for its graphics object.
  // Without drawing mode the engine records nothing.
  void SetUp() override {
    CanvasTest::SetUp();
    ASSERT_EQ(enable_graphics_drawing(graphics), 0);
    brush.type = kGfxBrushSolid;
    brush.solid = GfxBrushSolid{0, 0, 0, 255};
  }
  // A run of glyphs whose ids are their advances.
  lineruniterator* Run(const std::vector<int>& advances) {
    // The iterator walks this member vector in place, so each call replaces the run of the call
    // before. Only the latest iterator may be used.
    shapes.clear();
    for (int a : advances) {
      // The same number goes in as glyph id and as advance. It is narrowed to 16 bits for the id,
      // so the advances must be small and not negative.
      shapes.push_back(
          textshape{'a', static_cast<uint16_t>(a), 1, static_cast<float>(a), 0, 0, 0, 0});
    }
    lineruniterator_init(&it, shapes.data(), static_cast<int>(shapes.size()), 20);
    // The draw calls expect an iterator that already stands at a run, so the first run is entered
    // here.
    lineruniterator_get_next_run(&it);
    return &it;
  }
  int Straight(const std::vector<int>& advances, uint32_t style, float spacing, float* advance) {
    // The run starts at x 100, so an expected advance is 100 plus the pen's travel: 10 and 12 give
    // 122 left to right and 78 right to left.
    return draw_graphics_shaped_text(graphics, &font, Run(advances), 100, 50, style, spacing, 0,
                                     advance, 1, 1, &brush, &stroke, 1);
  }
  std::vector<std::string> Glyphs() const { return engine.With("glyph"); }

  TestFont font;
  GfxBrush brush{};
  GfxStroke stroke{};
  std::vector<textshape> shapes;
  lineruniterator it{};
};

// Spacing follows each glyph, the last included: three tens with spacing 2 travel 36 and end at
// 136. Right to left, a glyph sits at the pen minus its advance: the first at -10, the pen then
// goes to -12, the second sits at -22 and the pen ends at -24, which gives 76.
TEST_F(GraphicsTextTest, PensMoveByAdvanceDirectionAndSpacing) {
  const struct {
    const char* what;
    std::vector<int> advances;
    uint32_t style;
    float spacing;
    std::vector<std::string> glyphs;
    float advance;
  } cases[] = {
      {"left to right", {10, 12}, kDefaultWeight, 0, {"glyph 0 0 10", "glyph 10 0 12"}, 122},
      {"right to left",
       {10, 12},
       kRtl | kDefaultWeight,
       0,
       {"glyph -10 0 10", "glyph -22 0 12"},
       78},
      {"spaced",
       {10, 10, 10},
       kDefaultWeight,
       2,
       {"glyph 0 0 10", "glyph 12 0 10", "glyph 24 0 10"},
       136},
      {"spaced right to left",
       {10, 10},
       kRtl | kDefaultWeight,
       2,
       {"glyph -10 0 10", "glyph -22 0 10"},
       76},
  };
  // The recording is shared by the cases, so it is emptied before each one.
  for (const auto& c : cases) {
    engine.calls.clear();
    float advance = 0;
    ASSERT_EQ(Straight(c.advances, c.style, c.spacing, &advance), 0) << c.what;
    EXPECT_EQ(Glyphs(), c.glyphs) << c.what;
    EXPECT_FLOAT_EQ(advance, c.advance) << c.what;
    // The origin reaches the engine as a translation. That is why the glyph positions count from 0
    // while the advance includes the 100.
    EXPECT_EQ(engine.With("translate"), std::vector<std::string>{"translate 100 50"});
    EXPECT_EQ(engine.With("save").size(), engine.With("restore").size());
  }
  // Without paint only the advance is worked out.
  ASSERT_EQ(disable_graphics_drawing(graphics), 0);
  // Emptied again, so that the check for no calls covers only the run measured without drawing.
  engine.calls.clear();
  float advance = 0;
  ASSERT_EQ(Straight({10, 10, 10}, kDefaultWeight, 2, &advance), 0);
  EXPECT_FLOAT_EQ(advance, 136);
  EXPECT_TRUE(engine.calls.empty());
}

// The line spans the gaps between glyphs but not the spacing after the last: 3 times 10 plus 2
// times 2 is 34, although the pen travels 36. Weight 700 makes it 4 thick, while 400 and the
// default weight give 3.
TEST_F(GraphicsTextTest, UnderlinesFollowThePenAndTheWeight) {
  const struct {
    uint32_t style;
    float spacing;
    const char* rect;
  } cases[] = {
      {kUnderline | kDefaultWeight, 2, "rect 0 2 34 3"},
      {kUnderline | kBold, 0, "rect 0 2 30 4"},
      {kUnderline | (400u << 7), 0, "rect 0 2 30 3"},
      {kUnderline | kRtl | kDefaultWeight, 0, "rect -30 2 1 3"},
  };
  for (const auto& c : cases) {
    engine.calls.clear();
    float advance = 0;
    ASSERT_EQ(Straight({10, 10, 10}, c.style, c.spacing, &advance), 0);
    EXPECT_EQ(engine.With("rect"), std::vector<std::string>{c.rect}) << c.style;
  }
  engine.calls.clear();
  float advance = 0;
  ASSERT_EQ(Straight({10}, kDefaultWeight, 0, &advance), 0);
  EXPECT_TRUE(engine.With("rect").empty()) << "no underline unless asked";
}

// The angle of a rotated glyph, in degrees from 3 o'clock.
double GlyphAngle(const std::string& line) {
  float c = 0, s = 0, x = 0, y = 0;
  unsigned glyph = 0;
  sscanf(line.c_str(), "rglyph %f %f %f %f %u", &c, &s, &x, &y, &glyph);
  // An upright glyph has c 1 and s 0 and gives -90, which is 12 o'clock. A quarter turn clockwise
  // has c 0 and s 1 and gives 0, which is 3 o'clock.
  return std::atan2(-c, s) * 180.0 / 3.14159265358979;
}

TEST_F(GraphicsTextTest, ArcGlyphsTurnByOneRadianPerRadiusOfAdvance) {
  const struct {
    float radius;
    double degrees_per_unit;
  } cases[] = {{100, 180.0 / (100 * 3.14159265358979)},
               {0, 180.0 / 3.14159265358979},
               {50, 180.0 / (50 * 3.14159265358979)}};
  for (const auto& c : cases) {
    engine.calls.clear();
    float advance = 0;
    ASSERT_EQ(
        draw_graphics_shaped_text_arc(graphics, &font, Run({2, 2}), 200, 100, c.radius, 0,
                                      kDefaultWeight, 0, 0, &advance, 1, 1, &brush, &stroke, 1),
        0);
    std::vector<std::string> glyphs = engine.With("rglyph");
    ASSERT_EQ(glyphs.size(), 2u);
    // The first glyph's centre is 1 unit along from 12 o'clock.
    EXPECT_NEAR(GlyphAngle(glyphs[0]), -90 + c.degrees_per_unit, 1e-2) << c.radius;
    EXPECT_NEAR(GlyphAngle(glyphs[1]) - GlyphAngle(glyphs[0]), 2 * c.degrees_per_unit, 1e-2)
        << c.radius;
    // The advance stays a distance along the circle, 0 + 2 + 2, whatever the radius.
    EXPECT_FLOAT_EQ(advance, 4);
    float radius = c.radius == 0 ? 1 : c.radius;
    // The circle's centre lies one radius below the given point. The sum is made an int first
    // because to_string of a float would add decimals.
    EXPECT_EQ(engine.With("translate")[0],
              "translate 200 " + std::to_string(static_cast<int>(100 + radius)));
  }
}

// With the warp flag a plain font draws its three glyphs unrotated in one element and leaves the
// bending to the warper. A colour font ignores the flag and gets three glyphs rotated one by one.
TEST_F(GraphicsTextTest, WarpedRunsAreOneElementAndColourFontsAreNot) {
  const struct {
    bool color;
    size_t glyphs, rotated;
    const char* glyph_mode;
  } cases[] = {{false, 3, 0, "glyph 2 font warper"}, {true, 0, 3, "glyph 0 font order"}};
  for (const auto& c : cases) {
    font.color = c.color;
    engine.calls.clear();
    float advance = 0;
    ASSERT_EQ(draw_graphics_shaped_text_arc(graphics, &font, Run({5, 5, 5}), 0, 0, 100, 0,
                                            kWarp | kDefaultWeight, 0, 0, &advance, 1, 1, &brush,
                                            &stroke, 1),
              0);
    EXPECT_EQ(engine.With("glyph ").size(), c.glyphs);
    EXPECT_EQ(engine.With("rglyph").size(), c.rotated);
    // Must hold before the first entry is read below.
    ASSERT_EQ(engine.With("begin").size(), 1u);
    EXPECT_NE(engine.With("begin")[0].find(c.glyph_mode), std::string::npos)
        << engine.With("begin")[0];
  }
}

}  // namespace
