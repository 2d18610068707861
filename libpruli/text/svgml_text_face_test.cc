// The text face of tools/svgml_render (one text element per attribute) as
// svgml_render drew it, against a reference drawn here part by part
// through the canvas: each part's layout specification and style words
// written out by hand, laid out by the text engine and painted with the
// canvas's text calls. The frames must match per channel within the
// picture tolerance (anti-aliased edges left out).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/canvas_text.h"
#include "egl_context.h"
#include "gl/gfx.h"
#include "gl/testing/everything_frame.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "testing/fake_host.h"
#include "text/font_matcher.h"
#include "text/text_frame_testing.h"
#include "text/text_pieces_testing.h"
#include "text/textlayout.h"
#include "vfs/vfs.h"

namespace {

// Draws a table of text samples twice over, as it were: one 320 by 320 frame is read from a PNG,
// the other is painted here, and the two are compared pixel by pixel. The table drives the
// painting: the draw function registered with the engine walks it, and each row passes through
// style words, a layout specification, the text layout and a canvas call. The test builds the
// engine around that function, takes one frame, tears everything down and only then compares.
constexpr int kSize = 320;
constexpr int kTolerance = 8;
constexpr int kUnset = CANVAS_UNDEFINED;
constexpr int kNoKeyword = kCanvasUndefinedKeyword;

CanvasLength L(float v) { return CanvasLength{v, 0, 0}; }
// Marks an argument as not given, which differs from L(0), a real length of zero.
const CanvasLength kAbsent{0, 0, kCanvasLengthAbsent};

// One part of the face: where it stands, what it lays out and how.
struct Part {
  const char* text;
  // For fitted text, size is the upper end of the range and min_size the lower.
  float x, y, size;
  // Fitting range (text, textArc): the minimum size; a text area has a
  // fixed size and a box.
  float min_size;
  int32_t width;  // the box width (kSpecUnsetInt: unlimited)
  // Only a text area passes line_increment on; the other parts leave it unset whatever the row
  // says.
  int16_t spacing, line_increment;
  int weight, underline, transform, direction, tnum, warping;
  // Rows that stop before this field get false and zeros, so they are plain text without a radius.
  bool area;
  float box_height, radius;
};

// Equal size and min_size leave nothing to fit; only the long text, from 30 down to 10 in a width
// of 140, can shrink. The last string is split into pieces because B and C are hex digits and
// would otherwise be read as part of the \x escape before them.
const Part kParts[] = {
    {"Spaced", 10, 10, 20, 20, kSpecUnsetInt, 6, kSpecUnsetShort, kUnset, kNoKeyword, kNoKeyword,
     kNoKeyword, 0, 0},
    {"Underlined", 10, 40, 20, 20, kSpecUnsetInt, 0, kSpecUnsetShort, kUnset, kCanvasUnderline,
     kNoKeyword, kNoKeyword, 0, 0},
    {"upper case", 10, 70, 20, 20, kSpecUnsetInt, 0, kSpecUnsetShort, 700, kNoKeyword,
     kCanvasUppercase, kNoKeyword, 0, 0},
    {"A long text fitted into its box", 10, 100, 30, 10, 140, 0, kSpecUnsetShort, kUnset,
     kNoKeyword, kNoKeyword, kNoKeyword, 0, 0},
    {"Right", 310, 10, 20, 20, kSpecUnsetInt, 0, kSpecUnsetShort, kUnset, kNoKeyword, kNoKeyword,
     kCanvasRightToLeft, 0, 0},
    {"12:30", 200, 40, 20, 20, kSpecUnsetInt, 0, kSpecUnsetShort, kUnset, kNoKeyword, kNoKeyword,
     kNoKeyword, 1, 0},
    {"A text area that wraps at its width and clips at its height", 10, 140, 18, 18, 150, 0, 24,
     kUnset, kNoKeyword, kNoKeyword, kNoKeyword, 0, 0, true, 80},
    {"On an arc", 190, 140, 20, 20, kSpecUnsetInt, 0, kSpecUnsetShort, kUnset, kNoKeyword,
     kNoKeyword, kNoKeyword, 0, kCanvasTrue, false, 0, 60},
    {"A\xF0\x9F\x91\x8D"
     "B\xF0\x9F\x8E\x89"
     "C",
     10, 250, 30, 30, kSpecUnsetInt, 0, kSpecUnsetShort, kUnset, kNoKeyword, kNoKeyword, kNoKeyword,
     0, 0},
};

// The initializer zeroes the span, so fields whose unset mark is not zero are set by hand; an
// opacity left at 0 would count as a value.
CanvasTextSpan Black() {
  CanvasTextSpan s{};
  s.length = 0x7FFF;
  s.next = -1;
  s.brightness = s.opacity = s.stroke_opacity = CANVAS_UNDEFINED_SHORT;
  s.fill_opacity = CANVAS_UNDEFINED_SHORT;
  s.fill_color = 0;
  s.stroke_color = static_cast<uint32_t>(CANVAS_UNDEFINED);
  s.stroke_flags = 1;
  return s;
}

int DrawPart(gluecontext* ctx, void* canvas, const Part& p) {
  // The same two words go into the specification and the draw call, so layout and painting work
  // from one style.
  uint32_t style[2];
  int rc = get_canvas_text_style(style, nullptr, p.weight, kUnset, kUnset, p.underline, p.transform,
                                 p.direction, p.tnum != 0 ? 1 : kUnset, p.warping);
  if (rc != 0) return rc;
  uint8_t direction = p.direction == kCanvasRightToLeft ? kTextDirectionRl : kTextDirectionBidi;
  textlayoutspec spec;
  if (p.area) {
    // The size is fixed and the range slots stay unset. With a line increment of 24 and a height
    // of 80, three lines take 72 and a fourth would reach 96, past the box.
    rc = set_text_layout_specification(
        &spec, p.text, kSpecUnsetInt, nullptr, p.size, -32768.0f, -32768.0f, kSpecUnsetShort,
        style[0], style[1], p.spacing, kNoKeyword, p.width, static_cast<int32_t>(p.box_height),
        kSpecUnsetShort, p.line_increment, kSpecUnsetShort, direction);
  } else {
    // The reverse of the area case: NAN leaves the fixed size unset and the range is given
    // instead. An unset width becomes the largest int32_t here, while the draw call below gets
    // kAbsent for it.
    rc = set_text_layout_specification(
        &spec, p.text, kSpecUnsetInt, nullptr, NAN, p.min_size, p.size, 4, style[0], style[1],
        p.spacing, kNoKeyword, p.width == kSpecUnsetInt ? 2147483647 : p.width, kSpecUnsetInt,
        kSpecUnsetShort, kSpecUnsetShort, 1, direction);
  }
  if (rc != 0) return rc;
  textspan text_span{};
  textlayout layout;
  textlayout_init(&layout, 0);
  rc = textlayout_layout_text(ctx, &layout, &spec, 1, &text_span);
  if (rc != 0) return rc;
  auto* fonts = static_cast<gfxfontmanager*>(glueGetFontManager(ctx));
  CanvasTextSpan span = Black();
  const int16_t any = CANVAS_UNDEFINED_SHORT;
  if (p.area) {
    rc = draw_canvas_shaped_textarea(canvas, fonts, any, any, L(p.x), L(p.y),
                                     L(static_cast<float>(p.width)), L(p.box_height), kNoKeyword,
                                     kNoKeyword, kNoKeyword, kUnset, style, 1, &span, &layout);
  } else {
    CanvasLength width = p.width == kSpecUnsetInt ? kAbsent : L(static_cast<float>(p.width));
    rc = draw_canvas_shaped_text(canvas, fonts, any, any, L(p.x), L(p.y), width, kAbsent, kAbsent,
                                 p.radius > 0 ? L(p.radius) : kAbsent, kAbsent, kNoKeyword, kUnset,
                                 style, kNoKeyword, kNoKeyword, 1, &span, &layout);
  }
  // The draw call reads the layout, so it is released only afterwards, and the draw's own result
  // is still returned.
  textlayout_reset(ctx, &layout);
  return rc;
}

int DrawReference(gluecontext* ctx, int64_t) {
  void* canvas = glueGetCanvas(ctx);
  int rc = begin_canvas_drawing(canvas);
  clear_canvas(canvas, 0xFFFFFFFFu);
  for (const Part& p : kParts) {
    int part = DrawPart(ctx, canvas, p);
    // A failed part is reported by its text and the loop goes on, so one run shows every failing
    // part; rc keeps the last failure.
    if (part != 0) {
      ADD_FAILURE() << p.text << ": " << part;
      rc = part;
    }
  }
  // Drawing is ended even after a failure, and its code counts only when nothing failed before.
  int ended = end_canvas_drawing(canvas);
  return rc != 0 ? rc : ended;
}

TEST(TextFace, TheRenderedFaceMatchesItsPartsDrawnThroughTheCanvas) {
  skia_testing::EglContext egl{kSize, kSize};
  if (!egl.ok()) GTEST_SKIP() << "no EGL pbuffer context on Mesa's surfaceless platform";
  std::vector<uint8_t> face;
  // Read before the engine exists, so a missing picture ends the test with nothing to tear down.
  ASSERT_TRUE(gfx_testing::ReadFramePng(TEXT_FACE_PNG, &face, kSize, kSize))
      << "svgml_render's frame " << TEXT_FACE_PNG;
  // An engine of the canvas, the graphics layer and the text engine only:
  // no view draws in it.
  pruli::testing::FakeHost host;
  gluecontext* ctx = glueCreate(&host);
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(glueInitMultithreadingMutex(ctx), 0);
  glueSetWindowSize(ctx, kSize, kSize);
  glueSetDefaultGraphicsEngine(ctx, 2);
  glueSetGraphicsEngine(ctx, 2);
  glueSetMath(ctx, glueCreateMath(ctx));
  ASSERT_EQ(glueSetDrawFunc(ctx, DrawReference), 0);
  void* gfx = glueCreateEngine(ctx, kSize, kSize);
  ASSERT_NE(gfx, nullptr);
  ASSERT_EQ(glueSetGfx(ctx, gfx), 0);
  void* graphics = create_graphics(ctx, kSize, kSize, 0, 0, 0);
  void* canvas = create_canvas(ctx, kSize, kSize, 0, 0, 0);
  ASSERT_EQ(glueSetGraphics(ctx, graphics), 0);
  ASSERT_EQ(glueSetCanvas(ctx, canvas), 0);
  text_testing::InstallTextPieces(ctx);
  const std::string path = ::testing::TempDir() + "text_face_reference.png";
  std::vector<uint8_t> reference;
  // EXPECT rather than ASSERT, so that a failed frame still reaches the teardown below.
  EXPECT_TRUE(text_testing::TakeFrame(ctx, graphics, path, kSize, kSize, &reference));
  // Teardown runs against the order of setup, and the context's pointers are cleared before
  // glueDelete so that it holds none to deleted objects.
  text_testing::RemoveTextPieces(ctx);
  delete_canvas(canvas);
  glueSetCanvas(ctx, nullptr);
  delete_graphics(graphics);
  glueSetGraphics(ctx, nullptr);
  glueSetGfx(ctx, nullptr);
  gfxDelete(gfx);
  gfxDeleteMath(glueGetMath(ctx));
  glueSetMath(ctx, nullptr);
  EXPECT_EQ(glueDelete(ctx), 0);
  ASSERT_EQ(reference.size(), face.size());
  int compared = 0;
  EXPECT_EQ(
      gfx_testing::CountFrameDifferences(face, reference, kTolerance, &compared, kSize, kSize), 0)
      << "the reference is " << path;
  // Left-out edges are not compared, so zero differences could also mean that hardly anything was
  // checked; at least 51200 of the 102400 pixels must count.
  EXPECT_GE(compared, kSize * kSize / 2);
}

}  // namespace
