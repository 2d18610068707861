// Shape elements through the canvas over a recording engine: geometry
// rules, flow positions and the modes the graphics layer is in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/testing/canvas_fixture.h"

namespace {

using canvas_testing::CanvasTest;

// Draws rectangles, circles, arcs, lines, gradients and callbacks on a canvas and compares the
// calls the engine recorded, as text, with the expected ones. SetUp leaves the canvas in drawing
// mode with an empty recording, so a test sees only what its own elements cause. Rect and Area
// shorten the long draw and area calls and leave plane and layer to the context. Tests that need
// selection or tracking leave drawing mode first and enter it again at their end.
class CanvasDrawTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    ASSERT_EQ(begin_canvas_drawing(canvas), 0);
    engine.calls.clear();
  }
  void TearDown() override {
    // The result is not asserted: ending is also accepted when a test stopped early and the canvas
    // had already left drawing mode.
    end_canvas_drawing(canvas);
    CanvasTest::TearDown();
  }
  int Rect(CanvasLength x, float y, float w, float h, CanvasLength r = Absent()) {
    return draw_canvas_rect(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, x, Len(y),
                            Len(w), Len(h), r, Absent(), &paint);
  }
  // Opens a level whose area is width x height at the origin.
  void Area(float width, float height) {
    // A failed assertion here returns from Area alone, not from the test. The pushed level stays
    // open until the test pops it.
    ASSERT_EQ(push_canvas_context(canvas), 0);
    ASSERT_EQ(set_canvas_area(canvas, Len(0), Len(0), Len(width), Len(height), Absent(), Absent(),
                              CANVAS_UNDEFINED, CANVAS_UNDEFINED, CANVAS_UNDEFINED, 1,
                              kCanvasUndefinedKeyword),
              0);
    engine.calls.clear();
  }
  CanvasPaint paint = canvas_inherited_paint();
};

TEST_F(CanvasDrawTest, RelativeRectanglesFollowTheOneBefore) {
  const struct {
    CanvasLength x;
    const char* drawn;
  } cases[] = {
      {Relative(0), "rect 60 0 80 20"},
      {Relative(5), "rect 65 0 85 20"},
      {Len(30), "rect 30 0 50 20"},
  };
  for (const auto& c : cases) {
    // Drawn again for each case because the case's own rectangle moves the flow. It ends at 10 +
    // 50 = 60, so Relative(5) with a width of 20 covers 65 to 85, while Len(30) ignores the flow.
    ASSERT_EQ(Rect(Len(10), 0, 50, 20), 0);
    engine.calls.clear();
    ASSERT_EQ(Rect(c.x, 0, 20, 20), 0);
    ASSERT_EQ(engine.With("rect").size(), 1u);
    EXPECT_EQ(engine.With("rect")[0], c.drawn);
  }
}

TEST_F(CanvasDrawTest, CornerRadiiAreCutToHalfTheSides) {
  // A radius of 80 is cut to 50, half of the side of 100. Len(0, 5) is 5 percent of the 400 wide
  // context, which is 20, and not of the rectangle, which would give 5.
  const struct {
    CanvasLength r;
    const char* drawn;
  } cases[] = {
      {Len(80), "roundrect 0 0 100 100 50 50"},
      {Len(10), "roundrect 0 0 100 100 10 10"},
      {Len(0, 5), "roundrect 0 0 100 100 20 20"},
      {Absent(), "rect 0 0 100 100"},
  };
  for (const auto& c : cases) {
    engine.calls.clear();
    ASSERT_EQ(Rect(Len(0), 0, 100, 100, c.r), 0);
    ASSERT_EQ(engine.calls.size(), 3u);
    EXPECT_EQ(engine.calls[1], c.drawn);
  }
}

TEST_F(CanvasDrawTest, CircleRadiiArePercentagesOfTheSmallerSide) {
  Area(400, 300);
  // 50 percent of the smaller side, 300, is a radius of 150, so the box around (200, 150) runs
  // from 50 to 350 and from 0 to 300. The flow then stands at its right edge.
  ASSERT_EQ(draw_canvas_circle(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, Len(200),
                               Len(150), Len(0, 50), &paint),
            0);
  EXPECT_EQ(engine.With("oval"), std::vector<std::string>{"oval 50 0 350 300"});
  EXPECT_FLOAT_EQ(get_canvas_context(canvas)->flow[0], 350);
  ASSERT_EQ(pop_canvas_context(canvas), 0);
}

TEST_F(CanvasDrawTest, ArcThicknessAlignsInsideOnOrOutsideTheBox) {
  // Outside widens the 100 x 100 box by the whole thickness on each side, centre by half of it and
  // inside not at all. A thickness of 80 is cut to 50, half the box, and a negative one turns
  // inside into outside. Engine angles lie 90 degrees behind canvas angles, so a start of 0 is
  // recorded as 270.
  const struct {
    int alignment;
    float thickness;
    const char* drawn;
  } cases[] = {
      {kCanvasOutside, 10, "arc -10 -10 110 110 start 270 sweep 90 thickness 10 cap 0"},
      {kCanvasCenter, 10, "arc -5 -5 105 105 start 270 sweep 90 thickness 10 cap 0"},
      {kCanvasInside, 10, "arc 0 0 100 100 start 270 sweep 90 thickness 10 cap 0"},
      {kCanvasUndefinedKeyword, 80, "arc 0 0 100 100 start 270 sweep 90 thickness 50 cap 0"},
      {kCanvasInside, -10, "arc -10 -10 110 110 start 270 sweep 90 thickness 10 cap 0"},
  };
  for (const auto& c : cases) {
    engine.calls.clear();
    ASSERT_EQ(
        draw_canvas_arc(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, Len(0), Len(0),
                        Len(100), Len(100), Len(c.thickness), c.alignment, Absent(), 90, &paint),
        0);
    ASSERT_EQ(engine.With("arc").size(), 1u) << c.alignment;
    EXPECT_EQ(engine.With("arc")[0], c.drawn);
  }
}

TEST_F(CanvasDrawTest, ARelativeArcStartsWhereThePreviousEnded) {
  auto arc = [&](CanvasLength start, float sweep) {
    return draw_canvas_arc(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, Len(0), Len(0),
                           Len(100), Len(100), Len(10), kCanvasInside, start, sweep, &paint);
  };
  ASSERT_EQ(arc(Len(0, 25), 60), 0);  // 90 degrees, to 150
  engine.calls.clear();
  // 10 past the previous end at 150 is 160, recorded as 160 - 90 = 70. The context keeps the
  // canvas angle instead: 160 + 30 = 190.
  ASSERT_EQ(arc(Relative(10), 30), 0);
  EXPECT_EQ(engine.With("arc"),
            std::vector<std::string>{"arc 0 0 100 100 start 70 sweep 30 thickness 10 cap 0"});
  EXPECT_FLOAT_EQ(get_canvas_context(canvas)->arc_angle, 190);
}

TEST_F(CanvasDrawTest, AZeroLengthLineMovesTheFlowOnly) {
  // A visible stroke is set so that the empty recording can only be due to the line's zero length.
  paint.stroke_color = 0xFFFFFFu;
  paint.stroke_opacity = CANVAS_FIXED_ONE;
  ASSERT_EQ(draw_canvas_line(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, Len(30),
                             Len(40), Len(30), Len(40), &paint, 0),
            0);
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_FLOAT_EQ(get_canvas_context(canvas)->flow[0], 30);
  EXPECT_FLOAT_EQ(get_canvas_context(canvas)->flow[1], 40);
  // Starts at (30, 40), the flow left by the line that was not painted.
  ASSERT_EQ(draw_canvas_line(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, Relative(0),
                             Relative(0), Len(60), Len(40), &paint, 0),
            0);
  EXPECT_EQ(engine.With("line"), std::vector<std::string>{"line 30 40 60 40"});
}

TEST_F(CanvasDrawTest, UndisplayedAndInvisibleElementsPaintNothing) {
  // Each case gives one reason not to paint and leaves the other fields undefined. The layer is an
  // offset to the context's layer, not a layer number.
  struct Case {
    const char* what;
    int display, visibility;
    int32_t plane;
    int16_t layer;
  };
  const Case cases[] = {
      {"display none", kCanvasNone, kCanvasUndefinedKeyword, CANVAS_UNDEFINED_SHORT,
       CANVAS_UNDEFINED_SHORT},
      {"discard", kCanvasDiscard, kCanvasUndefinedKeyword, CANVAS_UNDEFINED_SHORT,
       CANVAS_UNDEFINED_SHORT},
      {"hidden", kCanvasUndefinedKeyword, kCanvasHidden, CANVAS_UNDEFINED_SHORT,
       CANVAS_UNDEFINED_SHORT},
      {"plane none", kCanvasUndefinedKeyword, kCanvasUndefinedKeyword, CANVAS_PLANE_NONE,
       CANVAS_UNDEFINED_SHORT},
      {"other layer", kCanvasUndefinedKeyword, kCanvasUndefinedKeyword, CANVAS_UNDEFINED_SHORT, 3},
  };
  for (const Case& c : cases) {
    CanvasPaint p = canvas_inherited_paint();
    p.display = c.display;
    p.visibility = c.visibility;
    ASSERT_EQ(draw_canvas_rect(canvas, c.plane, c.layer, Len(0), Len(0), Len(10), Len(10), Absent(),
                               Absent(), &p),
              0);
    EXPECT_TRUE(engine.calls.empty()) << c.what;
  }
}

TEST_F(CanvasDrawTest, GradientsSpanTheRectangle) {
  // Absent points make the gradient run from the top left corner to the bottom right one. The
  // colours must differ, since update_gfx_gradient turns equal ones into a solid brush without
  // looking at the type.
  CanvasGradient gradient{kCanvasLinear,
                          {0x0000FFu, 0xFF0000u},
                          {CANVAS_FIXED_ONE, CANVAS_FIXED_ONE},
                          Absent(),
                          Absent(),
                          Absent(),
                          Absent()};
  ASSERT_EQ(draw_canvas_gradient_rect(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT,
                                      Len(10), Len(10), Len(100), Len(50), &paint, &gradient),
            0);
  ASSERT_EQ(engine.With("begin").size(), 1u);
  EXPECT_NE(engine.With("begin")[0].find(" brush 2 "), std::string::npos)
      << engine.With("begin")[0];
  gradient.type = kCanvasMiddle;
  EXPECT_EQ(draw_canvas_gradient_rect(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT,
                                      Len(10), Len(10), Len(100), Len(50), &paint, &gradient),
            95);
}

int g_native_calls = 0;
// Returns 0 only for an area of 400 x 400 and kind 1, so in drawing mode a result of 0 also proves
// which arguments were handed over.
int Native(void*, int one, void*, float width, int32_t, int32_t, int32_t, float, float height,
           int kind) {
  ++g_native_calls;
  return one == 1 && width == 400 && height == 400 && kind == 1 ? 0 : 22;
}

TEST_F(CanvasDrawTest, CallbacksPaintInDrawingModeAndShowTheirAreaToSelection) {
  g_native_calls = 0;
  auto callback = [&](int kind) {
    return draw_canvas_callback(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT,
                                kCanvasUndefinedKeyword, nullptr, nullptr, 0, 0, 0, kind, Native);
  };
  EXPECT_EQ(callback(1), 0);
  EXPECT_EQ(g_native_calls, 1);
  // Kind 3 is refused before Native is reached, as the final count of 1 shows.
  EXPECT_EQ(callback(3), 22);
  ASSERT_EQ(end_canvas_drawing(canvas), 0);

  ASSERT_EQ(begin_canvas_select(canvas, 10, 10), 0);
  ASSERT_EQ(set_canvas_name(canvas, 7), 0);
  EXPECT_EQ(callback(2), 22);
  EXPECT_EQ(callback(1), 0);
  ASSERT_EQ(end_canvas_select(canvas), 0);
  // Still 1, because selection used the callback's area and did not run Native.
  EXPECT_EQ(g_native_calls, 1);
  int32_t name = 0;
  EXPECT_EQ(get_canvas_select(canvas, 0, &name), 0);
  EXPECT_EQ(name, 7);

  ASSERT_EQ(begin_canvas_tracking(canvas), 0);
  // Without this flag is_canvas_element_drawable turns elements away while tracking.
  ASSERT_EQ(set_canvas_element_tracking(canvas, 1), 0);
  EXPECT_EQ(callback(1), 0);
  GraphicsArea area;
  ASSERT_EQ(get_canvas_tracking(canvas, &area), 0);
  EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}),
            (std::vector<int>{0, 0, 400, 400}));
  ASSERT_EQ(end_canvas_tracking(canvas), 0);
  ASSERT_EQ(begin_canvas_drawing(canvas), 0);
}

TEST_F(CanvasDrawTest, TrackingMeasuresElementsInTheirArea) {
  ASSERT_EQ(end_canvas_drawing(canvas), 0);
  ASSERT_EQ(begin_canvas_tracking(canvas), 0);
  ASSERT_EQ(set_canvas_element_tracking(canvas, 1), 0);
  ASSERT_EQ(push_canvas_context(canvas), 0);
  ASSERT_EQ(set_canvas_area(canvas, Len(100), Len(50), Len(200), Len(200), Absent(), Absent(),
                            CANVAS_UNDEFINED, CANVAS_UNDEFINED, CANVAS_UNDEFINED, 1,
                            kCanvasUndefinedKeyword),
            0);
  // The tracked box is in canvas coordinates: the area's origin is added, giving 100 + 10 = 110
  // and 50 + 10 = 60.
  ASSERT_EQ(Rect(Len(10), 10, 20, 30), 0);
  ASSERT_EQ(pop_canvas_context(canvas), 0);
  GraphicsArea area;
  ASSERT_EQ(get_canvas_tracking(canvas, &area), 0);
  EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}),
            (std::vector<int>{110, 60, 20, 30}));
  EXPECT_TRUE(engine.With("rect").empty());
  ASSERT_EQ(end_canvas_tracking(canvas), 0);
  ASSERT_EQ(begin_canvas_drawing(canvas), 0);
}

}  // namespace
