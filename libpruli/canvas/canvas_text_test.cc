// Text elements through the canvas over a hand-made one-line layout:
// placement by alignment and direction, boxes in the measuring modes and
// the overflow result.
#include "canvas/canvas_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "canvas/testing/canvas_fixture.h"
#include "text/text_blob.h"

namespace {

using canvas_testing::CanvasTest;

// A layout of one line of `count` shapes, each 10 wide: baseline 16 below
// the top, descent 4.
class OneLine {
 public:
  // Both structs end in a run-time sized array, so they are laid over vectors of 64-bit words,
  // which keeps them aligned and zeroes the fields not set here. Dividing the byte count by 8 and
  // adding 1 covers a partial last word.
  OneLine(int count, bool rtl, bool truncated) {
    text_.resize((sizeof(shapedtext) + count * sizeof(textshape)) / 8 + 1);
    auto* text = reinterpret_cast<shapedtext*>(text_.data());
    text->shape_count = static_cast<uint32_t>(count);
    text->font_size = 20;
    for (int i = 0; i < count; ++i) text->shapes[i] = textshape{'a', 5, 1, 10, 0, 0, 0, 0};
    layout_bytes_.resize((sizeof(shapedlayout) + sizeof(shapedline)) / 8 + 1);
    auto* layout = reinterpret_cast<shapedlayout*>(layout_bytes_.data());
    layout->font_size = 20;
    layout->baseline = 16;
    layout->font_descent = 4;
    layout->line_count = 1;
    layout->width = static_cast<float>(10 * count);
    // A line of 3 shapes is 30 wide in both width fields; truncated changes only the end mark, not
    // the widths.
    layout->lines[0] = shapedline{static_cast<uint32_t>(truncated ? kLineCut : kLineEnd),
                                  static_cast<uint32_t>(rtl ? kTextDirectionRl : 84),
                                  0,
                                  static_cast<uint32_t>(count),
                                  static_cast<float>(10 * count),
                                  static_cast<float>(10 * count),
                                  0,
                                  0,
                                  0,
                                  0};
    // The layout holds plain pointers into the two vectors, so they must not be resized after
    // this, and the OneLine must outlive any use of get().
    value_ = textlayout{0, text, layout, 0, 0};
  }
  const textlayout* get() const { return &value_; }

 private:
  std::vector<uint64_t> text_, layout_bytes_;
  textlayout value_;
};

class CanvasTextTest : public CanvasTest {
 protected:
  // Paint values start undefined and bit 0 of the stroke flags is set, so the span adds neither
  // color nor stroke width. A test that wants the stroke width to count must clear that bit first.
  void SetUp() override {
    CanvasTest::SetUp();
    span.brightness = span.opacity = span.fill_opacity = span.stroke_opacity =
        CANVAS_UNDEFINED_SHORT;
    span.fill_color = span.stroke_color = static_cast<uint32_t>(CANVAS_UNDEFINED);
    span.stroke_flags = 1;
    span.next = -1;
  }
  // The anchor is fixed at (100, 50) and the font manager is null: placement, boxes and results
  // come from the layout's numbers alone, without any real font.
  int Draw(const OneLine& line, int alignment, int overflow, CanvasLength radius = Absent()) {
    return draw_canvas_shaped_text(canvas, nullptr, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT,
                                   Len(100), Len(50), Absent(), Absent(), Absent(), radius,
                                   Absent(), kCanvasUndefinedKeyword, CANVAS_UNDEFINED, nullptr,
                                   alignment, overflow, 1, &span, line.get());
  }
  CanvasTextSpan span{};
};

// The line is 30 wide, yet left-to-right text at the start moves the flow by 31, and by half of
// that, 15.5, when centered. Right-to-left is not an exact mirror: start gives -31, middle -15 and
// end +30.
TEST_F(CanvasTextTest, AlignmentAndDirectionPlaceTheFlowAfterTheText) {
  const struct {
    bool rtl;
    int alignment;
    float flow_x;
  } cases[] = {
      {false, kCanvasStart, 100 + 31},     {false, kCanvasUndefinedKeyword, 131},
      {false, kCanvasMiddle, 100 + 15.5f}, {false, kCanvasEnd, 100 - 30},
      {true, kCanvasStart, 100 - 31},      {true, kCanvasMiddle, 100 - 15},
      {true, kCanvasEnd, 100 + 30},
  };
  // One canvas serves all the cases and the expected x counts from 100 each time, so the flow left
  // by one draw must not leak into the next.
  for (const auto& c : cases) {
    OneLine line(3, c.rtl, false);
    ASSERT_EQ(Draw(line, c.alignment, kCanvasUndefinedKeyword), 0);
    EXPECT_FLOAT_EQ(get_canvas_context(canvas)->flow[0], c.flow_x) << c.rtl << " " << c.alignment;
    // The flow's y lands on the baseline, 50 + 16, not on the top of the text.
    EXPECT_FLOAT_EQ(get_canvas_context(canvas)->flow[1], 66);
  }
}

// Centered on 100, the 30-wide line covers x 85 to 115, and its height of 16 + 4 covers y 50 to
// 70. A stroke of 4 adds 2 on each side, giving 83 to 117 and 48 to 72.
TEST_F(CanvasTextTest, TheTextBoxIsTrackedGrownByHalfTheStroke) {
  ASSERT_EQ(begin_canvas_tracking(canvas), 0);
  ASSERT_EQ(set_canvas_element_tracking(canvas, 1), 0);
  span.stroke_flags = 0;
  span.stroke_width = 4;
  OneLine line(3, false, false);
  ASSERT_EQ(Draw(line, kCanvasMiddle, kCanvasUndefinedKeyword), 0);
  GraphicsArea area;
  ASSERT_EQ(get_canvas_tracking(canvas, &area), 0);
  EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}),
            (std::vector<int>{83, 48, 34, 24}));
  ASSERT_EQ(end_canvas_tracking(canvas), 0);
}

TEST_F(CanvasTextTest, OverflowErrorsAreReportedWhenDrawingOnly) {
  const struct {
    bool drawing;
    bool truncated;
    int overflow;
    int result;
  } cases[] = {
      {true, true, kCanvasError, 75},
      {true, false, kCanvasError, 0},
      {true, true, kCanvasUndefinedKeyword, 0},
      {false, true, kCanvasError, 0},
  };
  // Each case closes the mode it opened, because the next one may open the other mode on the same
  // canvas.
  for (const auto& c : cases) {
    OneLine line(4, false, c.truncated);
    if (c.drawing) {
      ASSERT_EQ(begin_canvas_drawing(canvas), 0);
    } else {
      ASSERT_EQ(begin_canvas_bounding_box(canvas), 0);
    }
    // The closing call must still return 0 after a 75: the overflow result belongs to the draw and
    // does not spoil the drawing mode.
    EXPECT_EQ(Draw(line, kCanvasStart, c.overflow), c.result) << c.drawing << c.truncated;
    EXPECT_EQ(c.drawing ? end_canvas_drawing(canvas) : end_canvas_bounding_box(canvas), 0);
  }
  EXPECT_TRUE(host.Logged("Font not found")) << "runs without a font are skipped";
}

TEST_F(CanvasTextTest, ArcTextMovesTheArcAngleAndMeasuresItsBand) {
  OneLine line(3, false, false);
  ASSERT_EQ(Draw(line, kCanvasStart, kCanvasUndefinedKeyword, Len(100)), 0);
  // The flow of 31 is taken as an arc length: on radius 100 it spans 31 * 180 / (pi * 100), about
  // 17.76 degrees.
  EXPECT_NEAR(get_canvas_context(canvas)->arc_angle, 31 * 180 / (3.14159265 * 100), 1e-3);
  // A quarter turn from 12 o'clock around (100, 150): the band of ascent 16
  // and descent 4 about radius 100.
  ASSERT_EQ(begin_canvas_bounding_box(canvas), 0);
  // The outer edge has radius 100 + 16 = 116. From 12 to 3 o'clock it reaches from (100, 34) to
  // (216, 150), hence a box of 116 by 116.
  ASSERT_EQ(get_canvas_textarc_bounding_box(canvas, 100, 150, 100, 0, 90, 16, 4, 0), 0);
  GraphicsArea area;
  ASSERT_EQ(get_canvas_bounding_box(canvas, &area), 0);
  EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}),
            (std::vector<int>{100, 34, 116, 116}));
  ASSERT_EQ(end_canvas_bounding_box(canvas), 0);
}

// The line is 16 + 4 = 20 high in a box of 100, which leaves 80 spare: "center" moves it down by
// 40 and "after" by 80. The tracked width is the box's 200, not the line's 30.
TEST_F(CanvasTextTest, TextAreasAlignTheirBlockVertically) {
  span.stroke_flags = 0;
  span.stroke_width = 0;
  const struct {
    int vertical;
    int top;
  } cases[] = {{kCanvasUndefinedKeyword, 0}, {kCanvasCenter, 40}, {kCanvasAfter, 80}};
  OneLine line(3, false, false);
  for (const auto& c : cases) {
    // Tracking restarts for each case, so that areas from different alignments are not merged.
    ASSERT_EQ(begin_canvas_tracking(canvas), 0);
    ASSERT_EQ(set_canvas_element_tracking(canvas, 1), 0);
    ASSERT_EQ(draw_canvas_shaped_textarea(
                  canvas, nullptr, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, Len(0), Len(0),
                  Len(200), Len(100), c.vertical, kCanvasStart, kCanvasUndefinedKeyword,
                  CANVAS_UNDEFINED, nullptr, 1, &span, line.get()),
              0);
    GraphicsArea area;
    ASSERT_EQ(get_canvas_tracking(canvas, &area), 0);
    EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}),
              (std::vector<int>{0, c.top, 200, 20}))
        << c.vertical;
    // The flow ends at the bottom of the box, wherever the line sits inside it.
    EXPECT_FLOAT_EQ(get_canvas_context(canvas)->flow[1], 100);
    ASSERT_EQ(end_canvas_tracking(canvas), 0);
  }
}

TEST_F(CanvasTextTest, SpansAreFoundAlongTheirChain) {
  // "aaaa" red at half opacity over 2..6, a gap, "bb" over 8..10.
  CanvasTextSpan chain[2] = {span, span};
  chain[0].start = 2, chain[0].length = 4, chain[0].next = 1;
  // An opacity of 0x80 is one half in 8.8, which becomes the alpha 0x7F in the fill's top byte. It
  // is the fill's opacity only, so the separate opacity result stays at one.
  chain[0].fill_color = 0x0000FFu, chain[0].fill_opacity = 0x80;
  chain[1].start = 8, chain[1].length = 2, chain[1].next = -1;
  const struct {
    int position;
    int result, index, run;
    uint32_t fill;
  } cases[] = {
      {0, 0, 0, 2, 0xFF000000u}, {3, 0, 0, 3, 0x7F0000FFu},  {6, 0, 0, 2, 0xFF000000u},
      {8, 0, 1, 2, 0xFF000000u}, {11, 0, 0, 1, 0xFF000000u}, {12, 22, 0, 0, 0},
  };
  // Position 3 is inside 2..6 and runs 3 to its end; position 6 is in the gap and runs 2 to the
  // next start. In a gap the index stays where the search began. Position 12 is the text end and
  // gives 22.
  for (const auto& c : cases) {
    int index = 0, run = 0;
    int32_t opacity = 0, brightness = 0;
    uint32_t fill = 0;
    EXPECT_EQ(find_next_text_span(canvas, kCanvasUndefinedKeyword, c.position, 12, 2, chain, &index,
                                  &run, &opacity, &fill, &brightness),
              c.result)
        << c.position;
    if (c.result != 0) continue;
    EXPECT_EQ(index, c.index) << c.position;
    EXPECT_EQ(run, c.run) << c.position;
    EXPECT_EQ(fill, c.fill) << c.position;
    EXPECT_EQ(opacity, CANVAS_FIXED_ONE);
  }
  // Position 11 lies past both spans, so the search keeps following the chain. With an end mark
  // the same position gave 0; here span 1 names itself as next, and the search must stop with 22
  // instead of looping.
  chain[1].next = 1;  // a chain that runs in a circle
  int index = 0, run = 0;
  int32_t opacity = 0, brightness = 0;
  uint32_t fill = 0;
  EXPECT_EQ(find_next_text_span(canvas, kCanvasUndefinedKeyword, 11, 12, 2, chain, &index, &run,
                                &opacity, &fill, &brightness),
            22);
}

}  // namespace
