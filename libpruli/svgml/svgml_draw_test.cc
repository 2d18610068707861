// Drawing views through the canvas: the layer passes, clipping, the turn of
// a view onto a canvas of the other orientation, passed-over groups, the
// views a frame starts at, and the partial areas of change tracking, all
// seen as the calls a recording engine receives.
#include "svgml/svgml_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <memory>

#include "cache/cache.h"
#include "cache/cache_timed.h"
#include "canvas/canvas.h"
#include "canvas/canvas_text.h"
#include "canvas/testing/recording_engine.h"
#include "event/event_context.h"
#include "gl/gfx.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "svgml/svgml_drawing_context.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_layout.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_test_util.h"
#include "svgml/svgml_text_elem.h"
#include "text/glyph_collect.h"
#include "text/svgml_text_metrics.h"
#include "text/text.h"
#include "text/text_pieces_testing.h"
#include "view/view_state.h"
#include "widget/widget.h"

namespace {

// Runs a real canvas over an engine that writes each call down as a string, so a test loads
// markup, draws or measures it and compares the strings. The context, graphics and canvas live for
// one test. Drawing is already begun on the canvas when a test body starts, and SetUp and TearDown
// must stay mirror images of each other.
class DrawTest : public svgml_testing::SvgmlTest {
 protected:
  static constexpr int kSize = 400;

  void SetUp() override {
    SvgmlTest::SetUp();
    ASSERT_EQ(glueSetGfx(ctx, &engine), 0);
    graphics = create_graphics(ctx, kSize, kSize, 0, 0, 0);
    ASSERT_NE(graphics, nullptr);
    ASSERT_EQ(glueSetGraphics(ctx, graphics), 0);
    canvas = create_canvas(ctx, kSize, kSize, 0, 0, 0);
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(glueSetCanvas(ctx, canvas), 0);
    glueSetValue(ctx, GLUE_WINDOW_WIDTH, kSize);
    glueSetValue(ctx, GLUE_WINDOW_HEIGHT, kSize);
    // Opened here for the whole test and closed in TearDown, which then expects a canvas depth of
    // 0. A draw that pushes a context without popping it, even on an error path, therefore fails
    // at the end of its test.
    ASSERT_EQ(begin_canvas_drawing(canvas), 0);
  }
  // Takes things down in the reverse order of SetUp: drawing ends before the canvas goes, the
  // canvas goes before the graphics, and the context's pointers are cleared before the base
  // fixture gets its turn. The engine is a plain member and so outlives all of these steps.
  void TearDown() override {
    end_canvas_drawing(canvas);
    EXPECT_EQ(get_canvas_depth(canvas), 0);
    delete_canvas(canvas);
    glueSetCanvas(ctx, nullptr);
    delete_graphics(graphics);
    glueSetGraphics(ctx, nullptr);
    glueSetGfx(ctx, nullptr);
    EXPECT_EQ(engine.elements_open, 0);
    SvgmlTest::TearDown();
  }

  // A visible view of the size read from the markup.
  svgml* Load(const char* markup, int width = kSize, int height = kSize) {
    // The path matters beyond naming the view: the image test relies on its folder, where href
    // 'face.png' is found in the cache as "faces/face.png".
    svgml* view = create_svgml(ctx, "faces/face.svgml", width, height, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    if (view == nullptr) return nullptr;
    // When the context already has views, the new one is moved behind the last of the list. Views
    // thus stack in the order they are loaded, the first at the bottom, which the tests with
    // several views count on.
    if (glueGetSVGML(ctx) != view) {
      svgml* tail = static_cast<svgml*>(glueGetSVGML(ctx));
      while (tail->next != nullptr) tail = tail->next;
      move_svgml(view, tail);
    }
    EXPECT_EQ(create_parser(view), 0);
    EXPECT_EQ(parse_svgml(view, -1, markup), 0);
    EXPECT_EQ(parse_svgml_finish(view), 0);
    delete_parser(view);
    // Visibility is set by hand because a frame takes in visible views only; without the flag
    // draw_svgml would find nothing to draw and return 2.
    view->state_flags |= SVGML_STATE_VISIBLE;
    // Drops whatever was recorded before this point, so a test sees only the calls made after its
    // last Load. Calls from earlier draws are lost too, so read them before loading another view.
    engine.calls.clear();
    return view;
  }
  // Keeps the calls that start with one of three shape names, in drawing order; saves, clips,
  // textures and texts are left out. The numbers are edges, not sizes: x='3' width='4' height='4'
  // is recorded as "rect 3 0 7 4".
  std::vector<std::string> Shapes() const {
    std::vector<std::string> out;
    for (const std::string& c : engine.calls) {
      if (c.rfind("rect", 0) == 0 || c.rfind("roundrect", 0) == 0 || c.rfind("oval", 0) == 0) out.push_back(c);
    }
    return out;
  }
  // Changes an attribute by way of an element handle. The result is kept until the handle has been
  // released, so a failing set does not leak it. The id has to exist in the view, as the lookup is
  // not checked here.
  int SetAttribute(svgml* view, const char* id, const char* name, const char* value) {
    uint32_t element = get_xml_elem_handle(view, find_svgml_elem(view, 0, 0, 0, 0, id));
    uint32_t handle = create_xml_elem_attribute_handle_from_string(view, element, name, static_cast<int>(strlen(name)));
    int result = parse_and_set_xml_elem_attribute(view, element, handle, value, static_cast<int>(strlen(value)));
    delete_xml_elem_handle(view, element);
    return result;
  }
  // Runs one tracking pass and returns its area as x, y, width, height. The pass uses up the
  // changes it reports, so a second call without a change in between normally gives 0 0 0 0. The
  // -1 start values would show an output that was never written.
  std::vector<int> PartialArea(svgml* view) {
    int x = -1, y = -1, w = -1, h = -1;
    EXPECT_EQ(get_svgml_partial_area(view, &x, &y, &w, &h), 0);
    return {x, y, w, h};
  }
  int Count(const std::string& prefix) const { return static_cast<int>(engine.With(prefix).size()); }

  // The context holds this object's address from SetUp until TearDown clears it. As a fixture
  // member it is destroyed only after TearDown, so the pointer does not outlive it.
  canvas_testing::RecordingEngine engine;
  void* graphics = nullptr;
  void* canvas = nullptr;
};

// One pass draws one layer and reports the next higher layer in use, which is how the whole-view
// draw knows where to go on. Here 0 leads to 2, 2 to 5, and 5 to 0x7FFF, the value for no further
// layer. Layers need not be consecutive, and markup order does not decide between them.
TEST_F(DrawTest, EachLayerIsAPassInIncreasingOrder) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<rect x='5' width='1' height='1' layer='5'/>"
      "<rect x='2' width='1' height='1' layer='2'/>"
      "<rect x='0' width='1' height='1'/>"
      "<rect x='1' width='1' height='1' layer='-1'/>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  int next = 0;
  ASSERT_EQ(draw_one_svgml_layer(view, 0, &next, view->first_offset, view->end_offset), 0);
  EXPECT_EQ(next, 2);
  ASSERT_EQ(draw_one_svgml_layer(view, 2, &next, view->first_offset, view->end_offset), 0);
  EXPECT_EQ(next, 5);
  ASSERT_EQ(draw_one_svgml_layer(view, 5, &next, view->first_offset, view->end_offset), 0);
  EXPECT_EQ(next, 0x7FFF);

  engine.calls.clear();
  // Drawing the whole view chains the same passes by itself. It also has to put the canvas back to
  // layer 0, or what is drawn next would start on layer 5.
  ASSERT_EQ(draw_one_svgml(view), 0);
  // Layer 0 draws the element without a layer and the one on layer -1.
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"rect 0 0 1 1", "rect 1 0 2 1", "rect 2 0 3 1", "rect 5 0 6 1"}));
  EXPECT_EQ(get_canvas_rendering_layer(canvas), 0);
}

// The default differs by place: a root with no overflow attribute clips, a nested section clips
// only with overflow='hidden'. In the first case the section is smaller than its rect and still
// adds no clip, so the one counted is the root's.
TEST_F(DrawTest, ARootWithoutOverflowClipsAndNestedContainersDoNot) {
  struct Case {
    const char* markup;
    int clips;
  } const cases[] = {
      {"<svg><section width='50' height='50'><rect width='80' height='80'/></section></svg>", 1},
      {"<svg overflow='visible'><rect width='80' height='80'/></svg>", 0},
      {"<svg overflow='visible'><section width='50' height='50' overflow='hidden'/></svg>", 1},
  };
  for (const Case& c : cases) {
    svgml* view = Load(c.markup);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(draw_one_svgml(view), 0) << c.markup;
    EXPECT_EQ(Count("clip"), c.clips) << c.markup;
    // The view is deleted before the next case. The count starts from zero each time because Load
    // clears the recorded calls.
    ASSERT_EQ(delete_svgml(view), 0);
  }
  svgml* view = Load("<svg><rect width='8' height='8'/></svg>");
  ASSERT_EQ(draw_one_svgml(view), 0);
  // The clip is the root's own area given as edges, 0 0 to 400 400, and not the 8 x 8 of its
  // content.
  EXPECT_EQ(engine.With("clip"), (std::vector<std::string>{"clip 0 0 400 400"}));
}

TEST_F(DrawTest, APortraitViewOnALandscapeCanvasTurnsAndShiftsByItsWidth) {
  // Makes the canvas 400 x 200, wider than high, while the view below is 200 x 400. The opposite
  // orientations are what triggers the turn.
  ASSERT_EQ(set_canvas_viewport(canvas, 400, 200, CANVAS_UNDEFINED, CANVAS_UNDEFINED, CANVAS_UNDEFINED), 0);
  svgml* view = Load("<svg overflow='visible'><rect width='10' height='10'/></svg>", 200, 400);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(draw_one_svgml(view), 0);
  std::vector<std::string> turn;
  for (const std::string& c : engine.calls) {
    // Only shifts with a negative x are picked up, so that the ordinary translates of a draw do
    // not mix with the one belonging to the turn.
    if (c.rfind("rotate", 0) == 0 || c.rfind("translate -", 0) == 0) turn.push_back(c);
  }
  // The order matters: the shift is applied to a point before the turn. A point (x, y) becomes (x
  // - 200, y) and then (y, 200 - x), so x from 0 to 200 lands on canvas y from 200 to 0, and y
  // from 0 to 400 on canvas x. Without the shift the view would lie above the canvas, at y from
  // -200 to 0.
  EXPECT_EQ(turn, (std::vector<std::string>{"rotate -90", "translate -200 0"}));
  // The view's 200 x 400 area covers the 400 x 200 canvas.
  engine.calls.clear();
  // Measures the area the draw takes up on the canvas. The rect is only 10 x 10, so a result of
  // 400 x 200 shows that the area of the view itself counts.
  ASSERT_EQ(begin_canvas_bounding_box(canvas), 0);
  ASSERT_EQ(draw_one_svgml(view), 0);
  GraphicsArea area{};
  ASSERT_EQ(get_canvas_bounding_box(canvas, &area), 0);
  EXPECT_EQ(end_canvas_bounding_box(canvas), 0);
  // (Within the pixel that rounding of the turned corners may add.)
  EXPECT_NEAR(area.x, 0, 1);
  EXPECT_NEAR(area.y, 0, 1);
  EXPECT_NEAR(area.width, 400, 1);
  EXPECT_NEAR(area.height, 200, 1);
}

// Whether a group shows anything has to be asked through all its levels: 'empty' holds a hidden
// rect and a further g whose own rect is hidden, and only both together make it empty. Its inner g
// must not push a context either, or the count of saves would be above 3.
TEST_F(DrawTest, AGroupWithNothingDisplayedIsPassedOver) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<g id='empty'><rect display='none' width='4' height='4'/><g><rect display='none'/></g></g>"
      "<g id='outer'><g><rect x='3' width='4' height='4'/></g></g>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(draw_one_svgml(view), 0);
  // The root, the outer g and its inner g push contexts; the empty g none.
  EXPECT_EQ(Count("save"), 3);
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"rect 3 0 7 4"}));
}

TEST_F(DrawTest, AFrameStartsAtTheTopmostOpaqueView) {
  svgml* bottom = Load("<svg overflow='visible'><rect x='1' width='1' height='1'/></svg>");
  svgml* middle = Load("<svg overflow='visible'><rect x='2' width='1' height='1'/></svg>");
  svgml* top = Load("<svg overflow='visible'><rect x='3' width='1' height='1'/></svg>");
  ASSERT_TRUE(bottom != nullptr && middle != nullptr && top != nullptr);
  // An opaque view covers what lies below it, so the frame starts there: the rect at x 1 of the
  // bottom view is missing although draw_svgml is handed that view.
  middle->state_flags |= SVGML_STATE_OPAQUE;
  ASSERT_EQ(draw_svgml(bottom), 0);
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"rect 2 0 3 1", "rect 3 0 4 1"}));
  // No visible view: nothing to draw.
  for (svgml* v : {bottom, middle, top}) v->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_VISIBLE);
  // A frame without a visible view gives 2, which callers can tell from 16, the result of a frame
  // that failed.
  EXPECT_EQ(draw_svgml(bottom), 2);
}

// Both sections hold a text with the id 'label', and the one in 'other' comes first in the markup.
// A search for the last part of the path alone would return "elsewhere". The right label sits
// inside a g, so a path step reaches any depth below its parent, not just direct children.
TEST_F(DrawTest, APathFindsTheLabelInsideThePanelOnly) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<section id='other'><text id='label'>elsewhere</text></section>"
      "<section id='panel'><g><text id='label'>inside</text></g></section>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  uint32_t found = find_svgml_elem(view, 0, 0, 0, 0, "panel/label");
  ASSERT_NE(found, SVGML_NO_OFFSET);
  EXPECT_STREQ(get_svgml_elem_text(view, found), "inside");
  EXPECT_EQ(find_svgml_elem(view, 0, 0, 0, 0, "panel/nothing"), SVGML_NO_OFFSET);
}

// A plane set on a group holds for what is inside it: the rect at x 3 has no plane of its own and
// is still drawn with the foreground. The rect without any plane is dropped once the mask is
// limited.
TEST_F(DrawTest, OnlyThePlanesOfTheContextAreDrawn) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<rect x='1' width='1' height='1'/>"
      "<rect x='2' width='1' height='1' plane='overlay'/>"
      "<g plane='foreground'><rect x='3' width='1' height='1'/></g>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(draw_one_svgml(view), 0);
  EXPECT_EQ(Shapes().size(), 3u);
  glueSetDrawPlanes(ctx, 4096 | 1024);
  engine.calls.clear();
  ASSERT_EQ(draw_one_svgml(view), 0);
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"rect 2 0 3 1", "rect 3 0 4 1"}));
  // Sets all bits again, so that no plane is held back for the rest of the fixture's run.
  glueSetDrawPlanes(ctx, -1);
}

TEST_F(DrawTest, SelectingNamesTheTopmostElementUnderThePoint) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<rect id='under' x='0' y='0' width='50' height='50'/>"
      "<rect id='over' x='20' y='20' width='50' height='50'/>"
      "<section id='button' x='200' y='200' width='40' height='40' pointer-events='interior'>"
      "<rect id='inner' width='10' height='10'/></section>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  // Selecting walks the view like a draw but must not paint, so drawing is switched off first. The
  // matching enable at the end of the test is needed before TearDown ends the drawing.
  ASSERT_EQ(disable_canvas_drawing(canvas), 0);
  engine.calls.clear();
  // One complete selection at a point: begin, a walk over the view, end, then entry 0, the topmost
  // hit. The name of a hit is the offset of the element's record, which is why it can be compared
  // with the result of find_svgml_elem. A failing read means that nothing was hit.
  auto hit = [&](int x, int y) {
    EXPECT_EQ(begin_canvas_select(canvas, x, y), 0);
    EXPECT_EQ(draw_one_svgml(view), 0);
    EXPECT_EQ(end_canvas_select(canvas), 0);
    int32_t name = 0;
    return get_canvas_select(canvas, 0, &name) == 0 ? static_cast<uint32_t>(name) : SVGML_NO_OFFSET;
  };
  auto at = [&](const char* id) { return find_svgml_elem(view, 0, 0, 0, 0, id); };
  // The point (30, 30) lies in both rects, 0 to 50 and 20 to 70, and the one drawn later wins. At
  // (5, 5) only 'under' is left.
  EXPECT_EQ(hit(30, 30), at("over"));
  EXPECT_EQ(hit(5, 5), at("under"));
  // The button covers 200 to 240 both ways and its inner rect only 200 to 210, so (235, 235) can
  // be hit only through the section's own area, which pointer-events='interior' asks for.
  EXPECT_EQ(hit(235, 235), at("button")) << "the whole section, not what it holds";
  EXPECT_EQ(hit(300, 5), SVGML_NO_OFFSET);
  EXPECT_EQ(Shapes(), std::vector<std::string>{}) << "selecting paints nothing";
  ASSERT_EQ(enable_canvas_drawing(canvas), 0);
}

TEST_F(DrawTest, AFailingPassRecordsTheDrawErrorAndTheFrameGivesSixteen) {
  svgml* view = Load("<svg overflow='visible'><rect width='1' height='1'/></svg>");
  ASSERT_NE(view, nullptr);
  // A broken record ends the pass.
  svgelement* rect =
      get_svgml_elem(view, view->first_offset + get_svgml_elem(view, view->first_offset, 0)->own_size, 0);
  ASSERT_NE(rect, nullptr);
  uint32_t own = rect->own_size;
  // A size of 4 makes the record unusable, so the walk fails after the root has already pushed its
  // context. The frame returns 16 and leaves the cause, 22, with the context. The depth of 0 shows
  // that the pushed contexts are popped on the error path as well.
  rect->own_size = 4;
  EXPECT_EQ(draw_svgml(view), 16);
  EXPECT_EQ(glueGetDrawError(ctx), 22);
  EXPECT_EQ(get_canvas_depth(canvas), 0);
  // The size is put back because records are reached by adding up sizes; any later walk over the
  // view would otherwise stumble over this one.
  rect->own_size = own;
}

// Lines come every 8 units, first the upright ones, then the level ones, and none on the edge of
// the view. A 40 x 16 view has x = 8, 16, 24, 32 and y = 8, five in all. The fourth, x = 32, is
// drawn at opacity 0.5 and the others at 0.25.
TEST_F(DrawTest, TheGridIsDrawnOverTheViewsEveryFourthLineStronger) {
  svgml* view = Load("<svg overflow='visible'/>", 40, 16);
  ASSERT_NE(view, nullptr);
  glueEnable(ctx, 18, 1);
  ASSERT_EQ(draw_svgml(view), 0);
  std::vector<std::string> lines = engine.With("line");
  ASSERT_EQ(lines.size(), 5u);  // x 8 16 24 32, y 8
  EXPECT_EQ(lines[0], "line 8 0 8 16");
  EXPECT_EQ(lines[4], "line 0 8 40 8");
  std::vector<std::string> begins = engine.With("begin");
  ASSERT_EQ(begins.size(), 5u);
  EXPECT_EQ(begins[3].rfind("begin 0.5 ", 0), 0u) << begins[3];  // x = 32
  EXPECT_EQ(begins[0].rfind("begin 0.25 ", 0), 0u) << begins[0];
}

TEST_F(DrawTest, TheInspectorsElementIsHighlightedInTranslucentRedOverTheViews) {
  // The highlight needs three things together: this option, an inspector set in the context, and
  // that inspector enabled. The selected element is then written straight into its fields below.
  glueEnable(ctx, 19, 1);
  glueSetInspector(ctx, create_inspector(ctx));
  enable_inspector(ctx, 1);
  svgml* view = Load(
      "<svg overflow='visible'><rect id='r' x='10' y='20' width='30' height='40' fill='blue'/>"
      "<rect id='s' x='50' y='50' width='5' height='5'/></svg>");
  ASSERT_NE(view, nullptr);
  auto* in = static_cast<inspector*>(glueGetInspector(ctx));
  in->selected_view = view;
  in->selected_offset = find_svgml_elem(view, 0, 0, 0, 0, "r");
  EXPECT_EQ(is_inspector_highlight_offset(view, in->selected_offset), 1);
  ASSERT_EQ(draw_svgml(view), 0);
  std::vector<std::string> shapes = Shapes();
  ASSERT_EQ(shapes.size(), 3u);
  // The highlight repeats the shape of the selected element, edges 10 20 40 60, and comes after
  // the rect 's' too. It belongs on top of the finished views and not in the element's place in
  // the drawing order.
  EXPECT_EQ(shapes[2], shapes[0]);  // the highlight, after both rectangles
  std::vector<std::string> begins = engine.With("begin");
  ASSERT_EQ(begins.size(), 3u);
  EXPECT_EQ(begins[2], "begin 0.299988 1 brush 1 ff0000ff stroke 0 1 glyph 1 order 1");  // red at 0.3, no stroke
  int count = -1;
  // A null list with room for 0 entries asks for the count alone. It must be 0 after a frame, or
  // highlights would pile up from one frame to the next.
  get_inspector_svgml_highlight(nullptr, 0, &count);
  EXPECT_EQ(count, 0);  // emptied once drawn
  // Nothing selected: nothing more is drawn.
  in->selected_offset = INSPECTOR_NO_OFFSET;
  engine.calls.clear();
  ASSERT_EQ(draw_svgml(view), 0);
  EXPECT_EQ(Shapes().size(), 2u);
  // The inspector still points at this view, so the view goes first while the inspector can be
  // told, and the inspector second. The context's pointer is cleared last, because the delete call
  // gets the inspector from it.
  delete_svgml(view);
  delete_inspector(ctx, glueGetInspector(ctx));
  glueSetInspector(ctx, nullptr);
}

// The section's content goes into a surface of the section's size, 40 x 30, which is then drawn as
// one texture and deleted in the same draw. The order is fixed: the surface has to be popped
// before it can be used as a texture, and deleted only after that. With none alive at the end, no
// surface is carried into the next frame.
TEST_F(DrawTest, ATextureHintedContainerDrawsThroughAnOffscreenSurface) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<section x='10' y='10' width='40' height='30' rendering-hint='texture'><rect width='5' height='5'/></section>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(draw_one_svgml(view), 0);
  std::vector<std::string> steps;
  for (const std::string& c : engine.calls) {
    if (c.rfind("create", 0) == 0 || c.rfind("push surface", 0) == 0 || c.rfind("pop surface", 0) == 0 ||
        c.rfind("rect", 0) == 0 || c.rfind("texture", 0) == 0 || c.rfind("delete", 0) == 0) {
      steps.push_back(c);
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"create 40 30 0 2", "push surface", "rect 0 0 5 5", "pop surface",
                                             "texture 0 0 40 30 from 0 0 40 30", "delete"}));
  EXPECT_EQ(engine.textures_alive, 0);
}

TEST_F(DrawTest, AUsemaskDrawsTheMaskTheContainerIsComposedThrough) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<mask id='dial'><circle cx='20' cy='15' r='15'/></mask>"
      "<section id='masked' x='10' y='10' width='40' height='30' mask='dial'><rect width='5' height='5'/></section>"
      "<section id='plain' width='10' height='10'/>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  // Reads a bit in the flag byte of a section's record. Drawing leaves it set on the masked
  // section and clear on the plain one, so it tells whether the element was composed through a
  // mask. The record is looked up anew each time by its id.
  auto composed = [&](const char* id) {
    const svgelement* e = get_svgml_elem(view, find_svgml_elem(view, 0, 0, 0, 0, id), 0);
    return (svgml_detail::Read8(e, svgml_geometry::kOffSectionFlags) & 0x4) != 0;
  };
  ASSERT_EQ(draw_one_svgml(view), 0);
  std::vector<std::string> steps;
  for (const std::string& c : engine.calls) {
    if (c.rfind("create", 0) == 0 || c.rfind("push surface", 0) == 0 || c.rfind("pop surface", 0) == 0 ||
        c.rfind("rect", 0) == 0 || c.rfind("oval", 0) == 0 || c.rfind("texture", 0) == 0 || c.rfind("mask", 0) == 0 ||
        c.rfind("delete", 0) == 0) {
      steps.push_back(c);
    }
  }
  // The mask's instance and the content each draw into their own surface;
  // the content is composed through the mask, and both are let go.
  EXPECT_EQ(steps, (std::vector<std::string>{"create 40 30 0 2", "push surface", "create 40 30 0 3", "push surface",
                                             "oval 5 0 35 30", "pop surface", "rect 0 0 5 5", "pop surface", "mask 2",
                                             "texture 0 0 40 30 from 0 0 40 30", "mask 0", "delete", "delete"}));
  EXPECT_EQ(engine.textures_alive, 0);
  EXPECT_TRUE(composed("masked"));
  EXPECT_FALSE(composed("plain"));
}

// Follows one view through several tracking passes. Each change must be reported exactly once, by
// the next pass, and a pass has to leave the canvas out of tracking mode.
TEST_F(DrawTest, PartialAreasAreCutToTheWindowAndGivenOnce) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<rect id='left' x='-10' y='5' width='50' height='10'/>"
      "<rect id='gone' x='100' y='100' width='20' height='30'/>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  glueEnable(ctx, 41, 1);  // partial updates
  const std::vector<int> nothing{0, 0, 0, 0}, whole{0, 0, kSize, kSize};
  PartialArea(view);  // everything is new
  EXPECT_EQ(PartialArea(view), nothing);
  EXPECT_EQ(get_canvas_tracking_mode(canvas), 0);

  ASSERT_EQ(SetAttribute(view, "left", "fill", "red"), 0);
  // The rect runs from x -10 to 40. The part left of the window is cut off, so the area starts at
  // 0 and its width shrinks from 50 to 40.
  EXPECT_EQ(PartialArea(view), (std::vector<int>{0, 5, 40, 10}));
  EXPECT_EQ(PartialArea(view), nothing);

  // A hidden element gives the place it was painted at, once.
  ASSERT_EQ(SetAttribute(view, "gone", "display", "none"), 0);
  // A hidden element no longer has an area of its own, so this one can only come from the
  // rectangle remembered at the last pass. Without it, the old picture of the rect would stay on
  // the screen.
  EXPECT_EQ(PartialArea(view), (std::vector<int>{100, 100, 20, 30}));
  EXPECT_EQ(PartialArea(view), nothing);

  // A turned viewport, as its setter leaves the view, repaints everything once.
  view->record->nan_values[0] = 90;
  view->state_flags |= SVGML_STATE_SECTION_MOVED;
  EXPECT_EQ(PartialArea(view), whole);
  EXPECT_EQ(PartialArea(view), nothing);
  // Tracking paints nothing.
  EXPECT_EQ(Shapes(), std::vector<std::string>{});
}

TEST_F(DrawTest, ImagesComeFromTheAssetCacheAndAMissingOneTurnsAsync) {
  auto* cache = static_cast<cachecontext*>(create_cache(ctx));
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(glueSetCacheContext(ctx, cache), 0);
  // 4 x 2 pixels of 4 bytes each are 32 bytes. The load call below is given the same figures, 16
  // for a row and 32 for the whole, and these must change together with the size.
  std::vector<uint8_t> pixels(4 * 2 * 4, 0x80);
  ASSERT_EQ(load_cache_timed_texture(cache, "faces/face.png", 0, 0xFFFFFFFFu, 0x208888, 4, 2, 16, 32, pixels.data()),
            0);
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<image x='10' y='20' width='4' height='2' href='face.png'><rect id='inside' width='1' height='1'/></image>"
      "<image id='gone' width='4' height='2' href='gone.png' load='sync'><rect width='2' height='2'/></image>"
      "<image width='4' height='2'><rect width='3' height='3'/></image>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(draw_one_svgml(view), 0);
  // One texture for three images: the second names a picture the cache lacks and the third names
  // none. Neither is an error for the draw, which still returns 0, but their children are skipped
  // with them.
  EXPECT_EQ(engine.With("texture"), (std::vector<std::string>{"texture 0 0 4 2 from 0 0 4 2"}));
  // Only the drawn image's children are walked.
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"rect 0 0 1 1"}));
  const svgelement* gone = get_svgml_elem(view, find_svgml_elem(view, 0, 0, 0, 0, "gone"), 0);
  ASSERT_NE(gone, nullptr);
  // The markup says load='sync', and the draw itself rewrites the record to async when the picture
  // is missing. Drawing thus changes the view, not only the canvas.
  EXPECT_EQ(static_cast<int8_t>(svgml_detail::Read8(gone, svgml_geometry::kOffImageLoad)), svgml_geometry::kKeyAsync);
  // The view goes while the cache it was drawn from still exists, then the cache, then the
  // context's pointer to it, so that TearDown does not meet a deleted cache.
  ASSERT_EQ(delete_svgml(view), 0);
  EXPECT_EQ(delete_cache(cache), 0);
  glueSetCacheContext(ctx, nullptr);
}

// A host that writes down the accessibility tree it is given.
struct A11yRecorder {
  std::vector<std::string> calls;
  glue_a11y_host table{};
  A11yRecorder() {
    // The callbacks find their recorder through this pointer. The object must therefore stay where
    // it was built: a copy's table would still write into the first one.
    table.user = this;
    table.start = [](void* u) { return Add(u, "start"); };
    table.start_element = [](void* u, void*, uint32_t, const char* id, int, int root) {
      return Add(u, std::string("element ") + id + (root != 0 ? " root" : ""));
    };
    table.set_class_id = [](void* u, uint32_t, const char* tag) { return Add(u, std::string("class ") + tag); };
    table.set_aria_label = [](void* u, uint32_t, const char* label) { return Add(u, std::string("label ") + label); };
    table.set_bounding_box = [](void* u, uint32_t, int l, int t, int r, int b) {
      return Add(
          u, "box " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(b));
    };
    table.set_is_enabled = [](void* u, uint32_t, int enabled) { return Add(u, "enabled " + std::to_string(enabled)); };
    table.end_element = [](void* u, uint32_t) { return Add(u, "end element"); };
    table.end = [](void* u) { return Add(u, "end"); };
  }
  // Static, with the recorder passed as an untyped pointer, because the table holds plain function
  // pointers and the lambdas stored in it cannot capture anything.
  static int Add(void* user, const std::string& line) {
    static_cast<A11yRecorder*>(user)->calls.push_back(line);
    return 0;
  }
};

TEST_F(DrawTest, LabelModeHandsTheLabelledElementsToTheHostAndDrawsNothing) {
  A11yRecorder host_tree;
  ASSERT_EQ(glueSetA11yHost(ctx, &host_tree.table), 0);
  svgml* view = Load(
      "<svg id='face' overflow='visible' aria-label='Watch [time]'>"
      "<text id='time' x='10' y='10' width='40' height='20'>10:09</text>"
      "<section id='button' x='100' y='200' width='50' height='30' focusable='true' pointer-events='all'"
      " aria-label='Start'/>"
      "<section id='mute' x='0' y='0' width='5' height='5' aria-label='Quiet'/>"
      "<rect width='10' height='10'/>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  // Voice-over off: nothing is collected.
  ASSERT_EQ(collect_svgml_aria_labels(view), 0);
  EXPECT_TRUE(host_tree.calls.empty());

  glueSetValue(ctx, GLUE_SETTINGS_VOICE_OVER_ENABLED, 1);
  ASSERT_EQ(collect_svgml_aria_labels(view), 0);
  // Three rules show here. [time] in the root's label is replaced by the text of that element.
  // Boxes name the last pixel inside, so x 100 with width 50 ends at 149 and y 200 with height 30
  // at 229. 'mute' has a label but is not focusable, so it gives a log message and no element,
  // while the root is reported without being focusable.
  EXPECT_EQ(host_tree.calls,
            (std::vector<std::string>{"start", "element face root", "class svg", "label Watch 10:09", "box 0 0 399 399",
                                      "enabled 0", "end element", "element button", "class section", "label Start",
                                      "box 100 200 149 229", "enabled 1", "end element", "end"}));
  EXPECT_TRUE(host.Logged("Widget must specify 'focusable=true'"));
  EXPECT_EQ(Shapes(), std::vector<std::string>{});
  // Collecting runs the drawing walk in another mode with painting off. Both modes have to be back
  // where they were, or the next frame would draw nothing.
  EXPECT_EQ(get_canvas_aria_label_mode(canvas), 0);
  EXPECT_EQ(get_canvas_drawing_mode(canvas), 1);
  // The table lives in a local of this test, so the context has to let go of it before the
  // function returns.
  glueSetA11yHost(ctx, nullptr);
}

// Names in brackets are looked up beyond the labelled element: [count] lies inside the panel and
// [goal] outside it. A text without a label of its own gets the one of the section around it,
// filled in the same way.
TEST_F(DrawTest, AnAriaLabelTemplateFillsInNamedTextsAndFailsWhenTooLong) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<section id='panel' aria-label='Steps: [count] of [goal]'>"
      "<text id='count'>4200</text>"
      "</section>"
      "<text id='goal'>10000</text>"
      "<section id='long' aria-label='[abcdefghijklmnopqrstuvwxyz012345]'/>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  char out[64];
  ASSERT_EQ(read_svgml_aria_label(view, find_svgml_elem(view, 0, 0, 0, 0, "panel"), sizeof(out), out), 0);
  EXPECT_STREQ(out, "Steps: 4200 of 10000");
  // The text inside takes the template of the section around it.
  ASSERT_EQ(read_svgml_aria_label(view, find_svgml_elem(view, 0, 0, 0, 0, "count"), sizeof(out), out), 0);
  EXPECT_STREQ(out, "Steps: 4200 of 10000");
  // The finished label has 20 characters and cannot fit in 10 bytes. The call reports 75 and does
  // not pass off a cut label as a good one.
  EXPECT_EQ(read_svgml_aria_label(view, find_svgml_elem(view, 0, 0, 0, 0, "panel"), 10, out), 75);
  // The bracketed name has 26 + 6 = 32 characters. It gives 75 although the buffer's 64 bytes are
  // more than the whole template, so the limit met here is on the name and not on the output.
  EXPECT_EQ(read_svgml_aria_label(view, find_svgml_elem(view, 0, 0, 0, 0, "long"), sizeof(out), out), 75);
  // An offset that stands for no element is not a failure; the call returns 0.
  EXPECT_EQ(read_svgml_aria_label(view, SVGML_NO_OFFSET, sizeof(out), out), 0);
}

// A widget that answers the get-text event with the text the test sets.
std::string g_widget_text;
int AnswerText(svgml*, uint32_t, uint32_t, int64_t, int32_t event, int32_t room, intptr_t y, intptr_t z) {
  // Other events are answered with 0 and change nothing. For get-text, z is the buffer and y
  // receives the length. At most room - 1 characters are copied, leaving one for the terminator.
  // With 100 characters set and less room than that, the answer is exactly room - 1 long, which
  // the reader takes as a text that may have been cut.
  if (event != 61) return 0;
  int32_t n =
      static_cast<int32_t>(g_widget_text.size()) < room - 1 ? static_cast<int32_t>(g_widget_text.size()) : room - 1;
  memcpy(reinterpret_cast<char*>(z), g_widget_text.data(), static_cast<size_t>(n));
  reinterpret_cast<char*>(z)[n] = '\0';
  *reinterpret_cast<int32_t*>(y) = n;
  return 0;
}

TEST_F(DrawTest, AnAriaLabelAsksOtherElementsForTheirTextWithTheGetTextEvent) {
  auto events = std::make_unique<event_context>();
  glueSetEventContext(ctx, events.get());
  // Static, because the lookup lambda below is handed over as a plain function and can reach the
  // definition only without capturing it.
  static pruliwidgetdefinition widget{};
  widget.name = "rate";
  widget.callback = AnswerText;
  widget.callback_kind = PRULI_WIDGET_EVENT_HANDLER;
  glueSetTypeHandleToWidgetDefinitionCallback(ctx, [](void*, uint32_t, const void** out) {
    *out = &widget;
    return 0;
  });
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<section id='panel' aria-label='Heart [rate] bpm'><section id='rate'/></section>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  // The event has to find its way to the handler, so the test sets by hand what a running view
  // would have: the loaded state here and a widget type in the element's record below.
  view->state_flags |= SVGML_STATE_LOADED;
  svgelement* rate = get_svgml_elem(view, find_svgml_elem(view, 0, 0, 0, 0, "rate"), 0);
  svgml_detail::Write16(rate, kSvgmlWidgetTypeHandleOffset, PRULI_WIDGET_HANDLE_FIRST);
  uint32_t panel = find_svgml_elem(view, 0, 0, 0, 0, "panel");
  char out[64];
  g_widget_text = "72";
  ASSERT_EQ(read_svgml_aria_label(view, panel, sizeof(out), out), 0);
  EXPECT_STREQ(out, "Heart 72 bpm");
  // Less than 32 bytes left for the answer, or an answer filling the room.
  EXPECT_EQ(read_svgml_aria_label(view, panel, 36, out), 75);
  g_widget_text = std::string(100, '7');
  EXPECT_EQ(read_svgml_aria_label(view, panel, sizeof(out), out), 75);
  glueSetTypeHandleToWidgetDefinitionCallback(ctx, nullptr);
  // The event context belongs to this function and is freed when it returns, so the context's
  // pointer is cleared first.
  glueSetEventContext(ctx, nullptr);
}

TEST_F(DrawTest, TextSpansFollowTheTspansUpToTheCapacity) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<text id='plain' max-tspans='0' fill='blue'>no spans</text>"
      "<text id='five' max-tspans='5' fill='blue'>abcdef</text>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  // The text with tspans is set after parsing, which changes the size of the stored records, so
  // the view is made editable before the edit.
  MakeEditable(view);
  const std::string text =
      "a<tspan fill='red'>b</tspan><tspan fill='inherit'>c</tspan><tspan>d</tspan><tspan>e</tspan><tspan>f</tspan>";
  uint32_t handle = get_xml_elem_handle(view, find_svgml_elem(view, 0, 0, 0, 0, "five"));
  ASSERT_EQ(set_text_buffer_attribute(view, handle, text.data(), static_cast<int>(text.size()), 0, nullptr), 0);
  delete_xml_elem_handle(view, handle);
  CanvasTextSpan spans[8];
  int count = 0;
  auto at = [&](const char* id) { return find_svgml_elem(view, 0, 0, 0, 0, id); };
  ASSERT_EQ(initialize_canvas_text_spans(view, at("plain"), get_svgml_elem(view, at("plain"), 0), spans, 8, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(spans[0].next, -1);

  const svgelement* five = get_svgml_elem(view, at("five"), 0);
  ASSERT_EQ(initialize_canvas_text_spans(view, at("five"), five, spans, 8, &count), 0);
  // The text's own entry plus five tspans. Colours have red in the lowest byte, so red is 0x0000FF
  // and blue 0xFF0000. The first tspan starts at 1 because the plain "a" is character 0. The
  // entries are chained through next, 0 to 1 and on to 5, and the last has -1.
  ASSERT_EQ(count, 6);
  EXPECT_EQ(spans[1].fill_color, 0x0000FFu) << "a tspan's own fill";
  EXPECT_EQ(spans[2].fill_color, 0xFF0000u) << "inherit takes the text's fill";
  EXPECT_EQ(spans[3].fill_color, 0xFF0000u) << "unset takes the text's fill";
  EXPECT_EQ(spans[1].start, 1);
  EXPECT_EQ(spans[1].length, 1);
  EXPECT_EQ(spans[0].next, 1);
  EXPECT_EQ(spans[4].next, 5);
  EXPECT_EQ(spans[5].next, -1);
  // The capacity counts the text's own entry, so 3 leaves room for two tspans. The rest are
  // dropped without an error, and the chain is ended at the last entry kept. A capacity of 0 has
  // no room even for the first entry and gives 22.
  ASSERT_EQ(initialize_canvas_text_spans(view, at("five"), five, spans, 3, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(spans[2].next, -1);
  EXPECT_EQ(initialize_canvas_text_spans(view, at("five"), five, spans, 0, &count), 22);
}

// A record stores names as small numbers that mean something only in the view that holds them. A
// plain copy of the bytes would carry the source's numbers along, and they would stand for other
// names, or none, in the destination.
TEST_F(DrawTest, ACopiedRecordInternsItsNamesInTheDestinationView) {
  svgml* from = Load("<svg overflow='visible'><text id='label' font-family='Rounded Sans'>hi</text></svg>");
  svgml* to = Load("<svg id='other' overflow='visible'/>");
  ASSERT_TRUE(from != nullptr && to != nullptr);
  // Checked first, because the test would prove little if the destination already had the name.
  ASSERT_EQ(find_svgml_name(to, "Rounded Sans"), SVGML_NAME_NONE) << "the destination does not know the family";
  MakeEditable(to);
  uint32_t source = find_svgml_elem(from, 0, 0, 0, 0, "label");
  const svgelement* root = get_svgml_elem(to, to->first_offset, 0);
  // The end of the root's subtree is the place behind its last child, so the copy is added as a
  // new last child of the root.
  uint32_t at = to->first_offset + root->subtree_size;
  ASSERT_EQ(
      copy_elems_to_svgml_buffer(to, at, to->first_offset, from, source, get_svgml_elem(from, source, 0)->subtree_size),
      0);
  const svgelement* record = get_svgml_elem(to, at, 0);
  ASSERT_NE(record, nullptr);
  uint16_t family = svgml_detail::Read16(record, 88);
  EXPECT_STREQ(get_svgml_name(to, family), "Rounded Sans");
  EXPECT_STREQ(get_svgml_name(to, record->id), "label");
}

// Adds a view with one canvas element and keeps a handle to it, since the drawing context is asked
// for by handle and not by offset. The handle is released before the base fixture takes the
// context apart.
class DrawingContextTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    view = Load("<svg overflow='visible'><canvas id='pad' x='10' y='20' width='100' height='100'/></svg>");
    ASSERT_NE(view, nullptr);
    pad = get_xml_elem_handle(view, find_svgml_elem(view, 0, 0, 0, 0, "pad"));
  }
  void TearDown() override {
    delete_xml_elem_handle(view, pad);
    DrawTest::TearDown();
  }
  // A context outside a paint event does not draw; it writes elements into a view of its own. This
  // gives that view as nested names, such as "g(rect)".
  std::string Recorded(svgml_drawing* c) { return svgml_testing::Dump(c->base.view); }
  svgml* view = nullptr;
  uint32_t pad = 0;
};

// Asking again returns the same context, so what was recorded before is still there. Asking with
// phase 1 succeeds only while the element's paint event is running, and otherwise gives null, as
// does an element that is not a canvas.
TEST_F(DrawingContextTest, OneContextPerCanvasAndItsPhaseMustMatch) {
  svgml_drawing* c = get_drawing_context(view, pad, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(get_drawing_context(view, pad, 0), c);
  EXPECT_EQ(drawing_context_is_paint(c), 0);
  // Outside the element's paint event there is no paint context.
  EXPECT_EQ(get_drawing_context(view, pad, 1), nullptr);
  EXPECT_STREQ(c->base.view->record->path, "drawing_context_svgml");
  uint32_t root = get_xml_elem_handle(view, view->first_offset);
  EXPECT_EQ(get_drawing_context(view, root, 0), nullptr) << "only canvas elements have one";
  delete_xml_elem_handle(view, root);
  EXPECT_EQ(drawing_context_draw_texture(c), 0);
}

TEST_F(DrawingContextTest, RecordingKeepsSavesAsNestedGroups) {
  svgml_drawing* c = get_drawing_context(view, pad, 0);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(drawing_context_push_state(c), 0);
  ASSERT_EQ(drawing_context_translate(c, 5, 6), 0);
  ASSERT_EQ(drawing_context_set_fill_opacity(c, 0.5f), 0);
  // Opacity is held as a whole number with 256 for full, so 0.5 becomes 128.
  EXPECT_EQ(c->states[c->index].fill_opacity, 128);
  ASSERT_EQ(drawing_context_fill_rect(c, 1, 2, 0, 0, 30, 40), 0);
  ASSERT_EQ(drawing_context_pop_state(c), 0);
  ASSERT_EQ(drawing_context_fill_rect(c, 3, 4, 0, 0, 10, 10), 0);
  // The save opens one group and the translate a second inside it. The restore closes both, so the
  // next rect stands outside them. Leaving one open would shift that rect by 5 and 6.
  EXPECT_EQ(Recorded(c), "g(g(rect)) rect");
  // The rect in the groups has the saved state's half opacity; the one after
  // the restore the default.
  std::vector<int> opacities;
  for (uint32_t at = c->base.view->first_offset; at < c->base.view->end_offset;) {
    const svgelement* e = get_svgml_elem(c->base.view, at, 0);
    if ((e->type & 0x3F) == svgml_geometry::kTypeRect)
      opacities.push_back(svgml_geometry::Short(e, svgml_geometry::kOffFillOpacity));
    // Steps by the size of the record alone and not of its subtree, so the loop goes down into the
    // groups and sees both rects.
    at += e->own_size;
  }
  EXPECT_EQ(opacities, (std::vector<int>{128, 256}));
  EXPECT_EQ(drawing_context_pop_state(c), 0) << "a restore without a save is ignored";
}

TEST_F(DrawingContextTest, ThirtyOneSavesAtMostAndImagePathsAreCut) {
  svgml_drawing* c = get_drawing_context(view, pad, 0);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 31; ++i) ASSERT_EQ(drawing_context_push_state(c), 0) << i;
  // The 32nd save is refused with 12 and leaves the index at 31, so the 31 restores that follow
  // still match the saves that worked.
  EXPECT_EQ(drawing_context_push_state(c), 12);
  EXPECT_EQ(c->index, 31);
  for (int i = 0; i < 31; ++i) ASSERT_EQ(drawing_context_pop_state(c), 0);
  // Empties the recording, so that the image drawn next is the first element of the context's view
  // and can be read at its first offset.
  ASSERT_EQ(drawing_context_reset(c), 0);
  const std::string path(140, 'p');
  ASSERT_EQ(drawing_context_draw_image(c, path.c_str(), 0, 0, 10, 10), 0);
  const svgelement* image = get_svgml_elem(c->base.view, c->base.view->first_offset, 0);
  ASSERT_NE(image, nullptr);
  // A path of 140 characters is cut to its first 127, and the call still returns 0, so a caller is
  // not told that the path was shortened.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image) + svgml_geometry::kOffImageHref), std::string(127, 'p'));
  uint32_t code = 0x565;
  EXPECT_EQ(get_texture_format(&code), 0x100565u);
}

// The paint event of the canvas element: its paint context draws at once.
int PaintPad(svgml* view, uint32_t, uint32_t target, int64_t, uint32_t event, int32_t phase, intptr_t, intptr_t) {
  // The handler is called for other events too and must leave them alone. It asks for the paint
  // context afresh each time, and the handle is needed only to get it, so it is released before
  // the drawing.
  if (event != 53 || phase != 1) return 0;
  uint32_t handle = get_xml_elem_handle(view, target);
  svgml_drawing* c = get_drawing_context(view, handle, 1);
  delete_xml_elem_handle(view, handle);
  if (c == nullptr || drawing_context_is_paint(c) == 0) return 22;
  return drawing_context_fill_rect(c, 1, 2, 0, 0, 3, 4);
}

TEST_F(DrawingContextTest, APaintEventPaintsThroughTheCanvasInsideTheElement) {
  view->record->post_event_handler = PaintPad;
  engine.calls.clear();
  ASSERT_EQ(draw_one_svgml(view), 0);
  // The rect reaches the engine during the draw itself, with x 1 + 3 = 4 and y 2 + 4 = 6 as its
  // far edges, and is not recorded for later.
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"rect 1 2 4 6"}));
  // Outside the event there is no paint context to be had.
  EXPECT_EQ(get_drawing_context(view, pad, 1), nullptr);
}

// Texts measured through their layouts in the view's text blob.
class TextBoxTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    text_testing::InstallTextPieces(ctx);
  }
  void TearDown() override {
    while (glueGetSVGML(ctx) != nullptr) delete_svgml(static_cast<svgml*>(glueGetSVGML(ctx)));
    text_testing::RemoveTextPieces(ctx);
    DrawTest::TearDown();
  }
  // The box of an element in window coordinates as left, top, right, bottom. The id is added to
  // the failure message, as several boxes are checked in one test.
  std::vector<float> Box(svgml* view, const char* id) {
    uint32_t at = find_svgml_elem(view, 0, 0, 0, 0, id);
    float x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    EXPECT_EQ(get_vertexes(0, 0, kSize, kSize, view, at, &x0, &y0, &x1, &y1), 0) << id;
    return {x0, y0, x1, y1};
  }
  // The width the text itself needs, before any rounding. Only the first output is asked for, and
  // the others are passed as null.
  float MeasuredWidth(svgml* view, const char* id) {
    float width = 0;
    EXPECT_EQ(calculate_text_metrics(view, find_svgml_elem(view, 0, 0, 0, 0, id), NAN, NAN, &width, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kSpecUnsetInt,
                                     nullptr, kSpecUnsetInt),
              0);
    return width;
  }
};

TEST_F(TextBoxTest, ATextArcSpansItsCircleGrownByTheTextHeight) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<textArc id='out' x='100' y='20' r='50' height='10'>round</textArc>"
      "<textArc id='in' x='100' y='20' r='-50' height='10'>round</textArc>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  // For r 50 the point (100, 20) is the top of the circle, so the centre is (100, 70). The text
  // stands outside and adds its height: 50 + 10 = 60, giving 40 to 160 and 10 to 130. For r -50
  // the point is the bottom, the centre is (100, -30), and the text lies inside, so the box keeps
  // radius 50: 50 to 150 and -80 to 20.
  EXPECT_EQ(Box(view, "out"), (std::vector<float>{40, 10, 160, 130}));
  EXPECT_EQ(Box(view, "in"), (std::vector<float>{50, -80, 150, 20}));
}

TEST_F(TextBoxTest, AutomaticTextSizesAreMeasuredAndTheAnchorMovesTheStart) {
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<text id='start' x='200' y='10'>Hello</text>"
      "<text id='middle' x='200' y='10' text-anchor='middle'>Hello</text>"
      "<text id='end' x='200' y='10' text-anchor='end'>Hello</text>"
      "<rect id='after' x='$+300' y='0' width='1' height='1'/>"
      "<text id='rl' x='200' y='10' writing-mode='rl'>Hello</text>"
      "<svg id='flex' display='flexible-width' height='40'><text x='0' y='0'>Hello</text></svg>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  const float measured = MeasuredWidth(view, "start");
  ASSERT_GT(measured, 20.0f);
  // Boxes use the measured width rounded up to a whole unit, so all expectations below start from
  // this value. The anchor then moves the start by half of it or all of it, and right-to-left text
  // lies one unit further left still.
  const float w = ceilf(measured);
  struct Case {
    const char* id;
    float x0;
  } const cases[] = {{"start", 200}, {"middle", 200 - w / 2}, {"end", 200 - w}, {"rl", 200 - w - 1}};
  for (const Case& c : cases) {
    std::vector<float> box = Box(view, c.id);
    EXPECT_FLOAT_EQ(box[0], c.x0) << c.id;
    EXPECT_FLOAT_EQ(box[2] - box[0], w) << c.id;
    EXPECT_GT(box[3] - box[1], 10.0f) << c.id << ": the line's height";
  }
  // A text anchored at its end leads the flow left by its width.
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_EQ(get_elem_position_and_size(view, find_svgml_elem(view, 0, 0, 0, 0, "after"), &x, &y, &width, &height), 0);
  // With w = 40 the flow stands at 200 + 20 - 40 = 180, and '$+300' puts the rect at 480.
  EXPECT_EQ(x, static_cast<int>(lroundf(300 + 200 + w / 2 - w)));
  // A container that takes its width from its content takes the text's.
  uint32_t flex = find_svgml_elem(view, 0, 0, 0, 0, "flex");
  svgelement* record = get_svgml_elem(view, flex, 0);
  ASSERT_EQ(set_flexible_element_size(view, flex, record, svgml_geometry::kKeyFlexibleWidth), 0);
  // The record is fetched again after the call, which stores the width it worked out in the
  // element. The text starts at x 0, so the container is exactly as wide as the text.
  EXPECT_FLOAT_EQ(svgml_geometry::Length(get_svgml_elem(view, flex, 0), svgml_geometry::kOffVpWidth).absolute, w);
}

TEST_F(DrawTest, SelectingAndTrackingTakeTheAreaAPaintEventMayPaint) {
  // Static because the handler is a plain function and cannot capture a local. It is set to 0
  // separately, since a static keeps its value when the test is repeated in the same process.
  static int painted;
  painted = 0;
  svgml* view = Load(
      "<svg overflow='visible'>"
      "<canvas id='pad' x='10' y='20' width='100' height='50' overflow='hidden'/>"
      "<rect id='dot' x='300' y='300' width='4' height='4'/>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  view->record->post_event_handler = [](svgml* v, uint32_t, uint32_t target, int64_t, uint32_t event, int32_t phase,
                                        intptr_t, intptr_t) {
    ++painted;
    uint32_t handle = get_xml_elem_handle(v, target);
    svgml_drawing* c = event == 53 && phase == 1 ? get_drawing_context(v, handle, 1) : nullptr;
    delete_xml_elem_handle(v, handle);
    return c != nullptr ? drawing_context_fill_rect(c, 1, 2, 0, 0, 3, 4) : 22;
  };
  ASSERT_EQ(draw_one_svgml(view), 0);
  ASSERT_EQ(painted, 1);

  ASSERT_EQ(disable_canvas_drawing(canvas), 0);
  // The point (60, 40) lies in the canvas element, 10 to 110 by 20 to 70, but far from the small
  // rect its handler paints. A hit therefore has to come from the element's whole area.
  ASSERT_EQ(begin_canvas_select(canvas, 60, 40), 0);
  ASSERT_EQ(draw_one_svgml(view), 0);
  ASSERT_EQ(end_canvas_select(canvas), 0);
  int32_t name = 0;
  ASSERT_EQ(get_canvas_select(canvas, 0, &name), 0);
  EXPECT_EQ(static_cast<uint32_t>(name), find_svgml_elem(view, 0, 0, 0, 0, "pad")) << "its whole area is hit";
  ASSERT_EQ(enable_canvas_drawing(canvas), 0);

  // A canvas element painting in its paint event changes in every frame.
  PartialArea(view);
  // What a handler will paint is not known while tracking, so the element's whole area counts as
  // changed in each pass. The dot, which did not change, adds nothing.
  EXPECT_EQ(PartialArea(view), (std::vector<int>{10, 20, 100, 50}));
  EXPECT_EQ(PartialArea(view), (std::vector<int>{10, 20, 100, 50}));
  EXPECT_EQ(painted, 1) << "measuring calls no handler";
}

// Gives the context a cache that holds lists of timed texts. Views are deleted before the cache,
// the cache's delete must succeed, and the context's pointer is cleared before the base fixture
// goes on.
class TextHrefTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    cache = static_cast<cachecontext*>(create_cache(ctx));
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(glueSetCacheContext(ctx, cache), 0);
  }
  void TearDown() override {
    while (glueGetSVGML(ctx) != nullptr) delete_svgml(static_cast<svgml*>(glueGetSVGML(ctx)));
    EXPECT_EQ(delete_cache(cache), 0);
    glueSetCacheContext(ctx, nullptr);
    DrawTest::TearDown();
  }
  // Draws a text naming a list of texts valid in the given windows
  // (seconds from now); its text afterwards.
  struct Item {
    const char* text;
    int begin, end;
  };
  // The windows are turned from offsets into absolute seconds using the test host's clock, so
  // results do not depend on the real time. The list must be in the cache before the draw, because
  // the draw is what looks for a new text. The texts used by the tests are all shorter than the
  // old one in the markup.
  std::string DrawWith(std::initializer_list<Item> list) {
    int64_t now = host.epoch_ms / 1000;
    std::vector<cache_timed_string> items;
    for (const Item& item : list) {
      items.push_back({item.text, static_cast<uint32_t>(now + item.begin), static_cast<uint32_t>(now + item.end)});
    }
    EXPECT_EQ(load_cache_timed_strings(cache, "news", items.data(), static_cast<int>(items.size())), 0);
    svgml* view = Load("<svg overflow='visible'><text id='t' text-href='news'>old text, long enough</text></svg>");
    EXPECT_EQ(draw_one_svgml(view), 0);
    const char* text = get_svgml_elem_text(view, find_svgml_elem(view, 0, 0, 0, 0, "t"));
    return text != nullptr ? text : "<none>";
  }
  // Milliseconds until the next timer, or -1 when none is set. A deadline of 0 means no timer, so
  // it must be checked before subtracting.
  int64_t TimerDelay() {
    int64_t deadline = glueGetNextTimerDeadline(ctx);
    return deadline == 0 ? -1 : deadline - glueMonotonicTime(ctx);
  }
  cachecontext* cache = nullptr;
};

TEST_F(TextHrefTest, TheNarrowestTextValidNowIsShown) {
  // Two texts are valid now, one for 86400 seconds and one for 3600, and the shorter window wins
  // whatever the order in the list. "later" would be narrower still, but starts only in 100
  // seconds.
  EXPECT_EQ(DrawWith({{"all day", 0, 86400}, {"this hour", 0, 3600}, {"later", 100, 200}}), "this hour");
  // The next look is when "later" starts.
  EXPECT_EQ(TimerDelay(), 100000);
}

TEST_F(TextHrefTest, AllExpiredReloadsTheFileAndLogs) {
  // Both windows ended in the past, so the element keeps the text it had, and no timer is set
  // since nothing in the list will become valid.
  EXPECT_EQ(DrawWith({{"gone", -100, -50}, {"too", -20, -1}}), "old text, long enough");
  EXPECT_TRUE(host.Logged("No valid text found"));
  EXPECT_EQ(TimerDelay(), -1);
}

TEST_F(TextHrefTest, ARedrawTimerIsSetForUpdatesWithinHalfADay) {
  // The next change is the start of "soon" in 600 seconds, before "now" ends at 1000, so the timer
  // is set to 600 x 1000 milliseconds.
  EXPECT_EQ(DrawWith({{"now", 0, 1000}, {"soon", 600, 900}}), "now");
  EXPECT_EQ(TimerDelay(), 600000);
}

TEST_F(TextHrefTest, NoTimerForAnUpdateThirteenHoursAway) {
  // "then" starts after 13 x 3600 = 46800 seconds, beyond the half day of 43200, so no timer is
  // set. "now" is given 100 seconds more than that, so that its end is not the nearer change.
  EXPECT_EQ(DrawWith({{"now", 0, 13 * 3600 + 100}, {"then", 13 * 3600, 14 * 3600}}), "now");
  EXPECT_EQ(TimerDelay(), -1);
}

}  // namespace
