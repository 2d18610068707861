// The canvas over a recording engine: attribute resolution, the context
// stack and the modes it hands to the graphics layer.
#include "canvas/canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/testing/canvas_fixture.h"

namespace {

using canvas_testing::CanvasTest;

// 16.16 fixed point: 0x8000 is one half and 0x10000 is one.
constexpr int32_t kHalf = 0x8000;
constexpr int32_t kOne = CANVAS_FIXED_ONE;

// An element's opacity is multiplied by that of its context: 0x8000 times 0x8000 gives 0x4000.
// Inherit takes the context's value as the element's own and multiplies it again, undefined leaves
// the context's value as it is, and hidden gives 0. Opacity is capped at one; brightness is held
// between 0 and 255, so 100 times 4 ends at 255.
TEST_F(CanvasTest, OpacityAndBrightnessResolveAgainstTheContext) {
  const struct {
    const char* what;
    int32_t context_opacity, context_brightness;
    int visibility;
    int32_t opacity, brightness;
    int32_t expected_opacity, expected_brightness;
  } cases[] = {
      {"element under context", kHalf, kOne, kCanvasUndefinedKeyword, kHalf, kOne, 0x4000, kOne},
      {"inherit squares", kHalf, kOne, kCanvasUndefinedKeyword, CANVAS_INHERIT, CANVAS_UNDEFINED,
       0x4000, kOne},
      {"undefined keeps", kHalf, kOne, kCanvasInheritKeyword, CANVAS_UNDEFINED, CANVAS_UNDEFINED,
       kHalf, kOne},
      {"hidden", kOne, kOne, kCanvasHidden, kOne, kOne, 0, kOne},
      {"capped at one", kOne, kOne, kCanvasVisible, 4 * kOne, kOne, kOne, kOne},
      {"brightness clamps", kOne, 100 * kOne, kCanvasVisible, kOne, 4 * kOne, kOne, 255 * kOne},
      {"negative brightness", kOne, kOne, kCanvasVisible, kOne, -kOne, kOne, 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(reset_canvas_context(canvas), 0);
    ASSERT_EQ(set_canvas_color(canvas, kCanvasUndefinedKeyword, kCanvasUndefinedKeyword,
                               c.context_brightness, c.context_opacity, CANVAS_COLOR_NONE + 0u,
                               CANVAS_UNDEFINED),
              0);
    EXPECT_EQ(get_canvas_opacity(canvas, c.visibility, c.opacity), c.expected_opacity) << c.what;
    EXPECT_EQ(get_canvas_brightness(canvas, c.brightness), c.expected_brightness) << c.what;
  }
}

// The opacity replaces the top byte of the colour: one half gives 127.5, cut to 0x7F, and the
// custom entry 0xAABBCCDD loses its 0xAA to 0xFF. An undefined colour takes the context's fill,
// black here, while no colour and an index past the table give 0, fully transparent.
TEST_F(CanvasTest, FillAndStrokeColoursCarryTheirOpacityAsAlpha) {
  const glue_custom_color table[] = {{0x123456u, "first"}, {0xAABBCCDDu, "second"}};
  ASSERT_EQ(glueSetCustomColors(ctx, table, 2, 0), 0);
  const struct {
    const char* what;
    uint32_t color;
    int32_t opacity;
    uint32_t fill;
  } cases[] = {
      {"half opacity", 0xFF0000u, kHalf, 0x7FFF0000u},
      {"full", 0x00FF00u, kOne, 0xFF00FF00u},
      {"context colour", static_cast<uint32_t>(CANVAS_UNDEFINED), kOne, 0xFF000000u},
      {"context opacity", 0x0000FFu, CANVAS_INHERIT, 0xFF0000FFu},
      {"none", CANVAS_COLOR_NONE, kOne, 0},
      {"custom entry", CANVAS_COLOR_CUSTOM + 1, kOne, 0xFFBBCCDDu},
      {"custom past the table", CANVAS_COLOR_CUSTOM + 5, kOne, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(get_canvas_fill(canvas, c.color, c.opacity), c.fill) << c.what;
  EXPECT_EQ(get_canvas_stroke(canvas, CANVAS_UNDEFINED, kOne), 0u) << "the default stroke is none";

  // Index 2 in a table of two entries is refused, and the colour is overwritten with 0 so that no
  // custom code is left in it.
  uint32_t color = CANVAS_COLOR_CUSTOM + 2;
  EXPECT_EQ(get_canvas_color(canvas, table, 2, &color), 22);
  EXPECT_EQ(color, 0u);
  color = CANVAS_COLOR_CUSTOM;
  EXPECT_EQ(get_canvas_color(canvas, table, 2, &color), 0);
  EXPECT_EQ(color, 0x123456u);

  // In select mode the colour, the opacity of 0 and the hidden keyword are all ignored.
  ASSERT_EQ(begin_canvas_select(canvas, 1, 1), 0);
  EXPECT_EQ(get_canvas_fill(canvas, 0x123456u, 0), 0xFFFFFFFFu) << "select mode fills opaque white";
  EXPECT_EQ(get_canvas_opacity(canvas, kCanvasHidden, 0), kOne);
  ASSERT_EQ(end_canvas_select(canvas), 0);
  // The table is a local array, so it is taken off ctx before it goes out of scope.
  glueSetCustomColors(ctx, nullptr, 0, 0);
}

// An absent width counts as 1 and a percentage refers to the canvas, so 1 percent of 400 is 4. A
// negative width becomes 0 and turns the stroke off; a missing colour turns it off as well but
// keeps the width of 3. An undefined cap gives the engine's 1, butt gives 0.
TEST_F(CanvasTest, StrokesAreDisabledWithoutColourOrWidth) {
  const struct {
    uint32_t color;
    CanvasLength width;
    int cap;
    int kind, engine_cap;
    float engine_width;
  } cases[] = {
      {0xFFu, Absent(), kCanvasButt, 1, 0, 1},
      {0xFFu, Len(0, 1), kCanvasUndefinedKeyword, 1, 1, 4},
      {0xFFu, Len(-3), kCanvasButt, 0, 0, 0},
      {CANVAS_COLOR_NONE, Len(3), kCanvasButt, 0, 0, 3},
  };
  for (const auto& c : cases) {
    GfxStroke stroke;
    ASSERT_EQ(update_gfx_stroke(canvas, c.color, kOne, c.width, c.cap, 0, &stroke), 0);
    EXPECT_EQ(stroke.kind, c.kind) << c.color;
    EXPECT_EQ(stroke.cap, c.engine_cap);
    EXPECT_FLOAT_EQ(stroke.width, c.engine_width);
  }
}

// The anchor says which point of the 40x20 area lies on (100, 100): the centre moves the origin
// back by half the size, to (80, 90), and the bottom right corner by all of it, to (60, 80).
// Without an anchor the top left corner is used.
TEST_F(CanvasTest, AnchorsMoveTheAreaOntoItsPoint) {
  const struct {
    int anchor;
    const char* translate;
  } cases[] = {
      {kCanvasCenterMiddle, "translate 80 90"}, {kCanvasUndefinedKeyword, "translate 100 100"},
      {kCanvasTopLeft, "translate 100 100"},    {kCanvasBottomRight, "translate 60 80"},
      {kCanvasTopMiddle, "translate 80 100"},   {kCanvasCenterLeft, "translate 100 90"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(reset_canvas_context(canvas), 0);
    ASSERT_EQ(push_canvas_context(canvas), 0);
    engine.calls.clear();
    ASSERT_EQ(set_canvas_area(canvas, Len(100), Len(100), Len(40), Len(20), Absent(), Absent(),
                              CANVAS_UNDEFINED, CANVAS_UNDEFINED, CANVAS_UNDEFINED, 1, c.anchor),
              0);
    EXPECT_EQ(engine.With("translate"), std::vector<std::string>{c.translate}) << c.anchor;
    float width, height;
    ASSERT_EQ(get_canvas_size(canvas, &width, &height), 0);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 20);
  }
}

// The first area starts at x 10 and is 25 percent of 400 wide, so the flow goes to 110. Its y is
// 10 percent, 40, and the absent height takes the full 400 and not the 360 below that point, hence
// 440.
TEST_F(CanvasTest, AnAreaPlacesTheNextSiblingAfterIt) {
  ASSERT_EQ(push_canvas_context(canvas), 0);
  ASSERT_EQ(set_canvas_area(canvas, Len(10), Len(0, 10), Len(0, 25), Absent(), Absent(), Absent(),
                            CANVAS_UNDEFINED, CANVAS_UNDEFINED, CANVAS_UNDEFINED, 1,
                            kCanvasUndefinedKeyword),
            0);
  ASSERT_EQ(pop_canvas_context(canvas), 0);
  const CanvasContext* root = get_canvas_context(canvas);
  EXPECT_FLOAT_EQ(root->flow[0], 10 + 100);
  EXPECT_FLOAT_EQ(root->flow[1], 40 + 400);
  // A relative sibling starts there.
  ASSERT_EQ(push_canvas_context(canvas), 0);
  engine.calls.clear();
  // x is relative, 110 + 5 = 115; y is not, so it stays 0 and ignores the flow of 440.
  ASSERT_EQ(set_canvas_area(canvas, Relative(5), Len(0), Len(10), Len(10), Absent(), Absent(),
                            CANVAS_UNDEFINED, CANVAS_UNDEFINED, CANVAS_UNDEFINED, 1,
                            kCanvasUndefinedKeyword),
            0);
  EXPECT_EQ(engine.With("translate"), std::vector<std::string>{"translate 115 0"});
  ASSERT_EQ(pop_canvas_context(canvas), 0);
}

// The root takes one of the 32 levels, which leaves 31 pushes. Refused pushes and pops must not
// reach the engine, or its save and restore calls would go out of step with the depth.
TEST_F(CanvasTest, TheStackHoldsThirtyTwoLevels) {
  for (int i = 1; i < kCanvasLevels; ++i) ASSERT_EQ(push_canvas_context(canvas), 0) << i;
  EXPECT_EQ(get_canvas_depth(canvas), 31);
  EXPECT_EQ(push_canvas_context(canvas), 22);
  EXPECT_EQ(get_canvas_depth(canvas), 31) << "a refused push leaves the depth unchanged";
  for (int i = 1; i < kCanvasLevels; ++i) ASSERT_EQ(pop_canvas_context(canvas), 0) << i;
  EXPECT_EQ(pop_canvas_context(canvas), 22);
  EXPECT_EQ(engine.With("save").size(), 31u);
  EXPECT_EQ(engine.With("restore").size(), 31u);
}

TEST_F(CanvasTest, APushedLevelStartsFreshAndReturnsItsPaintArea) {
  ASSERT_EQ(set_canvas_color(canvas, kCanvasUndefinedKeyword, kCanvasUndefinedKeyword,
                             CANVAS_UNDEFINED, kHalf, 0x00FF00u, CANVAS_UNDEFINED),
            0);
  ASSERT_EQ(set_canvas_scale(canvas, 2 * kOne, CANVAS_UNDEFINED, CANVAS_UNDEFINED), 0);
  ASSERT_EQ(push_canvas_context(canvas), 0);
  const CanvasContext* level = get_canvas_context(canvas);
  EXPECT_EQ(level->opacity, kHalf) << "paint state is inherited";
  EXPECT_EQ(level->fill_color, 0x00FF00u);
  EXPECT_EQ(level->scale[0], kOne) << "the scale starts over";
  // Written directly, as nothing is drawn here; the pop has to pass the child's area on to the
  // parent.
  get_canvas_context(canvas)->area = GraphicsArea{5, 5, 10, 10};
  ASSERT_EQ(pop_canvas_context(canvas), 0);
  const CanvasContext* root = get_canvas_context(canvas);
  EXPECT_EQ((std::vector<int>{root->area.x, root->area.width}), (std::vector<int>{5, 10}));
}

// A surface or a mask stays on its level until it is set to 0, and a level holding one refuses the
// pop with 22. The refused second mask leaves the first in place, so the pop after it fails too.
TEST_F(CanvasTest, ALevelWithASurfaceOrMaskCannotBePopped) {
  ASSERT_EQ(begin_canvas_drawing(canvas), 0);
  ASSERT_EQ(push_canvas_context(canvas), 0);
  ASSERT_EQ(set_canvas_surface(canvas, 0x1234), 0);
  EXPECT_EQ(engine.With("push surface").size(), 1u);
  EXPECT_EQ(pop_canvas_context(canvas), 22);
  ASSERT_EQ(set_canvas_surface(canvas, 0), 0);
  EXPECT_EQ(engine.With("pop surface").size(), 1u);
  ASSERT_EQ(set_canvas_mask(canvas, 0x55), 0);
  EXPECT_EQ(set_canvas_mask(canvas, 0x66), 22) << "one mask per level";
  EXPECT_EQ(pop_canvas_context(canvas), 22);
  ASSERT_EQ(set_canvas_mask(canvas, 0), 0);
  EXPECT_EQ(pop_canvas_context(canvas), 0);
  ASSERT_EQ(end_canvas_drawing(canvas), 0);
}

// A mode is entered once and left once: a second begin or an end without a begin returns 22.
TEST_F(CanvasTest, ModesReachTheGraphicsLayer) {
  EXPECT_EQ(begin_canvas_drawing(canvas), 0);
  EXPECT_EQ(begin_canvas_drawing(canvas), 22);
  EXPECT_EQ(get_graphics_mode(graphics), kGraphicsModeDrawing);
  EXPECT_EQ(end_canvas_drawing(canvas), 0);
  EXPECT_EQ(get_graphics_mode(graphics), 0);

  EXPECT_EQ(begin_canvas_tracking(canvas), 0);
  EXPECT_EQ(begin_canvas_aria_label(canvas), 22) << "labels are refused while tracking";
  EXPECT_EQ(get_canvas_tracking_mode(canvas), 1);
  EXPECT_EQ(end_canvas_tracking(canvas), 0);
  EXPECT_EQ(begin_canvas_aria_label(canvas), 0);
  EXPECT_EQ(get_graphics_mode(graphics), kGraphicsModeAriaLabel);
  EXPECT_EQ(end_canvas_aria_label(canvas), 0);
  EXPECT_EQ(begin_canvas_bounding_box(canvas), 0);
  EXPECT_EQ(get_canvas_bounding_box_mode(canvas), 1);
  EXPECT_EQ(end_canvas_bounding_box(canvas), 0);
  EXPECT_EQ(end_canvas_bounding_box(canvas), 22);
}

TEST_F(CanvasTest, PlanesAndLayersDecideWhatIsDrawn) {
  EXPECT_EQ(is_canvas_plane_visible(canvas, CANVAS_PLANE_NONE), 0);
  EXPECT_EQ(is_canvas_plane_visible(canvas, CANVAS_UNDEFINED_SHORT), 1);
  EXPECT_EQ(is_canvas_plane_visible(canvas, 8192), 0);
  ASSERT_EQ(set_canvas_plane(canvas, CANVAS_PLANE_NONE), 0);
  // Inherit resolves to the plane set on the context just before, which is none.
  EXPECT_EQ(is_canvas_plane_visible(canvas, CANVAS_INHERIT_SHORT), 0);

  // An element's layer has to equal the rendering layer; undefined takes the context's layer, 2
  // here.
  ASSERT_EQ(set_canvas_layer(canvas, 2), 0);
  EXPECT_EQ(is_canvas_layer_drawable(canvas, CANVAS_UNDEFINED_SHORT), 0);
  ASSERT_EQ(set_canvas_rendering_layer(canvas, 2), 0);
  EXPECT_EQ(is_canvas_layer_drawable(canvas, CANVAS_UNDEFINED_SHORT), 1);
  ASSERT_EQ(set_canvas_rendering_layer(canvas, 0), 0);
  EXPECT_EQ(is_canvas_layer_drawable(canvas, -3), 1) << "negative layers draw with layer 0";
  EXPECT_EQ(set_canvas_rendering_layer(canvas, -1), 22);
}

TEST_F(CanvasTest, TextStyleKeywordsSetTheirBits) {
  uint32_t style[2];
  ASSERT_EQ(get_canvas_text_style(style, canvas, 700, CANVAS_UNDEFINED, CANVAS_UNDEFINED,
                                  kCanvasUnderline, kCanvasUppercase, kCanvasRightToLeft,
                                  CANVAS_UNDEFINED, kCanvasTrue),
            0);
  EXPECT_EQ((style[0] >> kCanvasStyleWeightShift) & 1023u, 700u);
  EXPECT_NE(style[0] & kCanvasStyleUnderline, 0u);
  EXPECT_NE(style[0] & kCanvasStyleRightToLeft, 0u);
  EXPECT_NE(style[0] & kCanvasStyleWarping, 0u);
  EXPECT_EQ((style[0] >> kCanvasStyleTransformShift) & 7u, 2u);
  // Middle is no text transform, so the call fails and sets the first style word to all ones; its
  // earlier bits do not survive.
  EXPECT_EQ(
      get_canvas_text_style(style, canvas, CANVAS_UNDEFINED, CANVAS_UNDEFINED, CANVAS_UNDEFINED,
                            kCanvasUndefinedKeyword, kCanvasMiddle, kCanvasUndefinedKeyword,
                            CANVAS_UNDEFINED, kCanvasUndefinedKeyword),
      22);
  EXPECT_EQ(style[0], 0xFFFFFFFFu);
}

}  // namespace
