// The graphics layer over a recording engine: select passes and their name
// list, paint areas, radius and sweep rules, and the absent engine.
#include "graphics/graphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/testing/canvas_fixture.h"
#include "gl/gfx.h"

namespace {

using canvas_testing::CanvasTest;
using GraphicsTest = CanvasTest;

GfxBrush White() {
  GfxBrush brush{};
  brush.type = kGfxBrushSolid;
  brush.solid = GfxBrushSolid{255, 255, 255, 255};
  return brush;
}

const GfxStroke kNoStroke{};

// The radii come last here so that they can default to square corners, but the drawing call takes
// them before the width and height.
int Rect(void* g, float x, float y, float w, float h, float rx = 0, float ry = 0) {
  GfxBrush brush = White();
  return draw_graphics_rect(g, x, y, rx, ry, w, h, 1, 1, &brush, &kNoStroke,
                            GfxPaintOrderFillFirst);
}

TEST_F(GraphicsTest, SelectListsTheHitsTopmostFirst) {
  ASSERT_EQ(begin_graphics_select(graphics, 50, 50), 0);
  // Three nested elements over the point and one beside it.
  const struct {
    int32_t name;
    float x, y, size;
  } elements[] = {{11, 0, 0, 200}, {12, 20, 20, 100}, {13, 40, 40, 20}, {14, 300, 300, 20}};
  // The name must be set before the shape is drawn, because a hit is listed under the name current
  // at that time. At (50, 50) the boxes 0 to 200, 20 to 120 and 40 to 60 are hit, and the one from
  // 300 to 320 is missed.
  for (const auto& e : elements) {
    ASSERT_EQ(set_graphics_name(graphics, e.name), 0);
    ASSERT_EQ(Rect(graphics, e.x, e.y, e.size, e.size), 0);
  }
  ASSERT_EQ(end_graphics_select(graphics), 0);
  const struct {
    int index;
    int result;
    int32_t name;
  } cases[] = {{0, 0, 13}, {1, 0, 12}, {2, 0, 11}, {3, 2, 0}, {29, 2, 0}, {30, 22, 0}, {-1, 22, 0}};
  // Three hits fill indices 0 to 2. Indices 3 and 29 lie within the list but hold no hit, which
  // gives 2, while 30 and -1 lie outside it and give 22. The name stays 0 in both cases.
  for (const auto& c : cases) {
    int32_t name = 0;
    EXPECT_EQ(get_graphics_select(graphics, c.index, &name), c.result) << c.index;
    EXPECT_EQ(name, c.name) << c.index;
  }
  EXPECT_TRUE(engine.With("rect").empty()) << "select mode measures, it does not paint";
}

TEST_F(GraphicsTest, ThirtyHitsFitTheNameListAndThirtyOneOverflowIt) {
  const struct {
    int hits;
    int end_result;
    int get_result;
  } cases[] = {{30, 0, 0}, {31, 22, 22}};
  // The 30 hit pass runs first and must leave nothing behind that counts toward the next one. Each
  // shape gets its own name, so every hit needs its own entry. After the 31st, even entry 0 can no
  // longer be read.
  for (const auto& c : cases) {
    ASSERT_EQ(begin_graphics_select(graphics, 5, 5), 0);
    for (int i = 1; i <= c.hits; ++i) {
      set_graphics_name(graphics, i);
      Rect(graphics, 0, 0, 10, 10);
    }
    EXPECT_EQ(end_graphics_select(graphics), c.end_result) << c.hits;
    int32_t name = 0;
    EXPECT_EQ(get_graphics_select(graphics, 0, &name), c.get_result) << c.hits;
  }
}

TEST_F(GraphicsTest, TrackingAccumulatesPixelAreas) {
  const struct {
    float translate_x;
    float x, y, w, h;
    GraphicsArea expected;
  } cases[] = {
      {0, 0.5f, 0.5f, 2, 2, {0, 0, 3, 3}},
      {0, 10, 20, 30, 40, {10, 20, 30, 40}},
      {100, 10, 20, 30, 40, {110, 20, 30, 40}},
      {0, 10, 20, 0, 0, {kGraphicsAreaEmpty, 0, 0, 0}},
  };
  // The box from 0.5 to 2.5 touches pixels 0, 1 and 2, hence a size of 3. A translation of 100
  // moves x from 10 to 110, and a box without size leaves the area empty. Each expected area
  // stands alone, so starting a pass must discard the previous area.
  for (const auto& c : cases) {
    ASSERT_EQ(begin_graphics_tracking(graphics), 0);
    // Saving and restoring around the translation keeps it out of the next case.
    save_graphics_state(graphics);
    set_graphics_translation(graphics, c.translate_x, 0, 0);
    EXPECT_EQ(Rect(graphics, c.x, c.y, c.w, c.h), 0);
    restore_graphics_state(graphics);
    GraphicsArea area;
    ASSERT_EQ(get_graphics_bounding_box(graphics, &area), 0);
    EXPECT_EQ(area.x, c.expected.x) << c.x;
    // An empty area is marked by its x alone, so the other fields are not compared.
    if (c.expected.x != kGraphicsAreaEmpty) {
      EXPECT_EQ((std::vector<int>{area.y, area.width, area.height}),
                (std::vector<int>{c.expected.y, c.expected.width, c.expected.height}));
    }
    ASSERT_EQ(end_graphics_tracking(graphics), 0);
  }
}

TEST_F(GraphicsTest, AreasMergeIntoTheirUnion) {
  GraphicsArea destination{kGraphicsAreaEmpty, 0, 0, 0};
  const GraphicsArea a{10, 10, 20, 20}, b{0, 25, 5, 30}, empty{kGraphicsAreaEmpty, 0, 0, 0},
      bad{0, 0, -1, 4};
  // An empty destination takes over `a`, and an empty source changes nothing. `a` spans 10 to 30
  // both ways and `b` spans 0 to 5 by 25 to 55, so the union is 0 to 30 by 10 to 55. A negative
  // width is refused.
  ASSERT_EQ(merge_graphics_area(&destination, &a), 0);
  ASSERT_EQ(merge_graphics_area(&destination, &empty), 0);
  ASSERT_EQ(merge_graphics_area(&destination, &b), 0);
  EXPECT_EQ((std::vector<int>{destination.x, destination.y, destination.width, destination.height}),
            (std::vector<int>{0, 10, 30, 45}));
  EXPECT_EQ(merge_graphics_area(&destination, &bad), 22);
}

TEST_F(GraphicsTest, RadiiAreClampedToHalfTheSides) {
  ASSERT_EQ(enable_graphics_drawing(graphics), 0);
  const struct {
    float rx, ry;
    const char* drawn;
  } cases[] = {
      {10, 10, "roundrect 0 0 100 40 10 10"},
      {30, 30, "roundrect 0 0 100 40 30 20"},
      {80, 80, "roundrect 0 0 100 40 50 20"},
      {0, 10, "rect 0 0 100 40"},
      {-5, 10, "rect 0 0 100 40"},
  };
  // Each axis is limited by itself: the half sides are 50 and 20, so 30, 30 becomes 30, 20 and 80,
  // 80 becomes 50, 20. One radius of zero or less is enough to get a plain rectangle.
  for (const auto& c : cases) {
    engine.calls.clear();
    ASSERT_EQ(Rect(graphics, 0, 0, 100, 40, c.rx, c.ry), 0);
    // The shape must sit between exactly one opening and one closing call.
    ASSERT_EQ(engine.calls.size(), 3u);
    EXPECT_EQ(engine.calls[1], c.drawn);
    EXPECT_EQ(engine.calls[2], "end");
  }
  engine.calls.clear();
  // A side this thin counts as nothing to draw: the call succeeds without opening an element.
  EXPECT_EQ(Rect(graphics, 0, 0, 0.000001f, 40), 0);
  EXPECT_TRUE(engine.calls.empty());
}

TEST_F(GraphicsTest, ArcAnglesReachTheEngineFromThreeOClock) {
  ASSERT_EQ(enable_graphics_drawing(graphics), 0);
  GfxBrush brush = White();
  const struct {
    float start, sweep;
    const char* drawn;
  } cases[] = {
      {0, 90, "arc 0 0 100 100 start 270 sweep 90 thickness 10 cap 0"},
      {0, -90, "arc 0 0 100 100 start 180 sweep 90 thickness 10 cap 0"},
      {90, 1000, "arc 0 0 100 100 start 0 sweep 720 thickness 10 cap 0"},
      {0, 0, nullptr},
  };
  // Callers count from 12 o'clock, so 90 is taken off the start: 0 becomes 270. A sweep of -90 is
  // turned into a positive one from its other end, 180. A sweep of 1000 is cut to 720, and a zero
  // sweep succeeds without an arc.
  for (const auto& c : cases) {
    engine.calls.clear();
    ASSERT_EQ(draw_graphics_arc(graphics, 0, 0, 100, 100, 10, c.start, c.sweep, 0, 1, 1, &brush,
                                &kNoStroke, 1),
              0);
    std::vector<std::string> arcs = engine.With("arc");
    if (c.drawn == nullptr) {
      EXPECT_TRUE(arcs.empty());
    } else {
      ASSERT_EQ(arcs.size(), 1u);
      EXPECT_EQ(arcs[0], c.drawn);
    }
  }
}

TEST_F(GraphicsTest, ArcBoxesCoverTheBandOnly) {
  GfxRect box;
  // A quarter from 12 to 3 o'clock of radii 50 and 40 around (50, 50).
  ASSERT_EQ(graphics_circ_arc_bounding_box(50, 50, 0, 90, 50, 40, 0, &box), 0);
  EXPECT_NEAR(box.x0, 50, 1e-3);
  EXPECT_NEAR(box.y0, 0, 1e-3);
  EXPECT_NEAR(box.x1, 100, 1e-3);
  EXPECT_NEAR(box.y1, 50, 1e-3);
  // Passing 3 o'clock adds the rightmost point.
  ASSERT_EQ(graphics_circ_arc_bounding_box(50, 50, 45, 135, 50, 40, 0, &box), 0);
  EXPECT_NEAR(box.x1, 100, 1e-3);
  // The leftmost points are now the inner ends of the band at 45 and 135 degrees: 50 + 40 *
  // sin(45) is about 78.28.
  EXPECT_GT(box.x0, 50 + 28);
  // The angles are a start and an end, and an end before the start is refused.
  EXPECT_EQ(graphics_circ_arc_bounding_box(50, 50, 90, 45, 50, 40, 0, &box), 22);
}

// The order matters, as each check relies on the mode left by the one before. Entering a mode
// twice or leaving one that is not active gives 22. No mode is active by the time the name is
// pushed.
TEST_F(GraphicsTest, ModeTransitionsAreChecked) {
  EXPECT_EQ(enable_graphics_drawing(graphics), 0);
  EXPECT_EQ(enable_graphics_drawing(graphics), 22);
  EXPECT_EQ(disable_graphics_drawing(graphics), 0);
  EXPECT_EQ(disable_graphics_drawing(graphics), 22);
  EXPECT_EQ(end_graphics_select(graphics), 22);
  EXPECT_EQ(end_graphics_tracking(graphics), 22);
  EXPECT_EQ(begin_graphics_bounding_box(graphics), 0);
  EXPECT_EQ(begin_graphics_bounding_box(graphics), 22);
  EXPECT_EQ(end_graphics_bounding_box(graphics), 0);
  EXPECT_EQ(push_graphics_name(graphics, 1), 22) << "names are pushed while drawing only";
}

// The engine may open an element and ask for its content to be left out. The shape is then
// omitted, but the element still needs its one closing call.
TEST_F(GraphicsTest, ASkippedElementIsStillClosed) {
  ASSERT_EQ(enable_graphics_drawing(graphics), 0);
  engine.skip_elements = true;
  ASSERT_EQ(Rect(graphics, 0, 0, 10, 10), 0);
  EXPECT_TRUE(engine.With("rect").empty());
  EXPECT_EQ(engine.With("end").size(), 1u);
}

TEST_F(GraphicsTest, TexturesAreKeptOnlyWhenTheCallerAsksForTheHandle) {
  ASSERT_EQ(enable_graphics_drawing(graphics), 0);
  const uint8_t pixels[16] = {};
  const GfxTextureFormat rgba{GfxColorFormatRGBA32, GfxAlphaFormatDirect, GfxEncodingNone};
  // Two pixels of 4 bytes make the row of 8 bytes passed here. A null handle pointer means the
  // texture is released after drawing. A handle of 0 is filled in, and a handle already set is
  // drawn again.
  auto draw = [&](uint64_t* handle) {
    return draw_graphics_texture(graphics, 0, 0, 20, 20, 1, 1, 0xFFFFFFFFu, 2, 2, rgba, 0x208888, 8,
                                 pixels, 0, 0, 2, 2, handle);
  };
  ASSERT_EQ(draw(nullptr), 0);
  EXPECT_EQ(engine.textures_alive, 0);
  uint64_t handle = 0;
  ASSERT_EQ(draw(&handle), 0);
  EXPECT_NE(handle, 0u);
  ASSERT_EQ(draw(&handle), 0);
  // One texture came from the draw without a handle and one from the first draw with it; the third
  // draw adds none.
  EXPECT_EQ(engine.With("create").size(), 2u) << "a kept texture is drawn again without a new one";
  EXPECT_EQ(free_graphics_asset(graphics, handle), 0);
  EXPECT_EQ(engine.textures_alive, 0);
  engine.supported_format = false;
  EXPECT_EQ(draw(nullptr), 95);
  // The engine still refuses the format here, yet the result is 22 and not 95, so bad arguments
  // are found first.
  EXPECT_EQ(draw_graphics_texture(graphics, 0, 0, 20, 20, 1, 1, 0, 2, 2, rgba, 0, 0, pixels, 0, 0,
                                  2, 2, nullptr),
            22);
}

TEST(GraphicsFormatTest, PixelFormatWordsMapOntoTextureFormats) {
  const struct {
    uint32_t word;
    GfxTextureFormat format;
  } cases[] = {
      {0x208888, {GfxColorFormatRGBA32, GfxAlphaFormatDirect, GfxEncodingNone}},
      {0x40208888, {GfxColorFormatRGBA32, GfxAlphaFormatPremult, GfxEncodingNone}},
      {0x10100565, {GfxColorFormatBGR565, GfxAlphaFormatDirect, GfxEncodingRLE}},
      {0x30100565, {GfxColorFormatBGR565, GfxAlphaFormatDirect, GfxEncodingNone}},
      {0x40004, {GfxColorFormatUnknown, GfxAlphaFormatPremult, GfxEncodingNone}},
      {0x80008, {GfxColorFormatA8, GfxAlphaFormatPremult, GfxEncodingNone}},
      {0x2104444, {GfxColorFormatARGB4444, GfxAlphaFormatDirect, GfxEncodingNone}},
      {0x1180888, {GfxColorFormatUnknown, GfxAlphaFormatDirect, GfxEncodingNone}},
  };
  // A word without a matching colour format still succeeds and reports the unknown colour, so
  // callers have to look at the field and not just at the result.
  for (const auto& c : cases) {
    GfxTextureFormat format;
    ASSERT_EQ(get_graphics_texture_format(&format, c.word), 0);
    EXPECT_EQ((std::vector<int>{format.color, format.alpha, format.encoding}),
              (std::vector<int>{c.format.color, c.format.alpha, c.format.encoding}))
        << std::hex << c.word;
  }
}

class GraphicsWithoutEngineTest : public CanvasTest {
 protected:
  // Replaces the usual setup so that the context starts without an engine.
  void SetUp() override { Start(false); }
};

TEST_F(GraphicsWithoutEngineTest, EveryCallSucceedsAndDrawsNothing) {
  ASSERT_EQ(enable_graphics_drawing(graphics), 0);
  GfxBrush brush = White();
  uint8_t pixels[4] = {};
  GLPathHeader header{};
  // Gives the path a box of 10 by 10, as the rest of the header is zero.
  header.bounds[2] = header.bounds[3] = 10;
  GLPathData path{&header, nullptr};
  const GfxTextureFormat rgba{GfxColorFormatRGBA32, GfxAlphaFormatDirect, GfxEncodingNone};
  // Starts at 1 so that the check for 0 below proves the call wrote to it.
  uint64_t surface = 1;
  // A braced list is evaluated from left to right, so the calls run in the order written and save
  // comes before restore.
  const int results[] = {
      Rect(graphics, 0, 0, 10, 10),
      draw_graphics_circle(graphics, 5, 5, 5, 1, 1, &brush, &kNoStroke, 1),
      draw_graphics_line(graphics, 0, 0, 5, 5, 1, 1, &kNoStroke),
      draw_graphics_arc(graphics, 0, 0, 10, 10, 2, 0, 90, 1, 1, 1, &brush, &kNoStroke, 1),
      draw_graphics_path(graphics, &path, 1, 1, &brush, &kNoStroke, 1),
      draw_graphics_texture(graphics, 0, 0, 1, 1, 1, 1, 0, 1, 1, rgba, 0, 4, pixels, 0, 0, 1, 1,
                            nullptr),
      draw_graphics_surface(graphics, 1, 0, 10, 10),
      clear_graphics(graphics, 0xFF000000u),
      save_graphics_state(graphics),
      restore_graphics_state(graphics),
      set_graphics_rotation(graphics, 10, 0, 0, 1),
      set_graphics_translation(graphics, 1, 2, 0),
      set_graphics_clipping(graphics, 0, 0, 5, 5),
      new_graphics_surface(graphics, 2, 10, 10, &surface),
  };
  for (size_t i = 0; i < sizeof(results) / sizeof(results[0]); ++i) EXPECT_EQ(results[i], 0) << i;
  EXPECT_EQ(surface, 0u);
  EXPECT_TRUE(engine.calls.empty());
}

}  // namespace
