// Drawing contexts of canvas elements through the public API.
#include <string>

#include "pruliapi/api_test_util.h"
#include "svgml/svgml_drawing_context.h"

namespace {

using pruliapi_testing::ApiTest;

// Checks canvas drawing through the public API: how a context is obtained, what drawing leaves
// behind and how the graphics state is set, saved and restored. Every test takes its context from
// the canvas of the document loaded here, and the rect serves as the element that is no canvas.
// Drawing calls add elements to a document owned by the context, while setters act on the current
// entry of its state stack.
class DrawingApiTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    Face("<svg id='top'><canvas id='c' width='100' height='100'/><rect id='r'/></svg>");
  }
};

TEST_F(DrawingApiTest, AContextOfOneKindACanvas) {
  const uint32_t canvas = Id("c");
  // Not being painted: no paint context.
  EXPECT_EQ(pruliGetCanvasPaintContext(view, canvas), nullptr);
  EXPECT_EQ(pruliGetCanvasDrawingContext(view, Id("r")), nullptr) << "not a canvas";
  svgml_drawing* context = pruliGetCanvasDrawingContext(view, canvas);
  ASSERT_NE(context, nullptr) << Lines();
  // Asking again returns the same context, so state set through one pointer is seen through the
  // other.
  EXPECT_EQ(pruliGetCanvasDrawingContext(view, canvas), context);
  // Painted now, but it has a drawing context already.
  ASSERT_EQ(set_svgml_painting_element(view, find_svgml_elem(view, 0, 0, 8, 0, "c")), 0);
  EXPECT_EQ(pruliGetCanvasPaintContext(view, canvas), nullptr);
  // Ends the painting state, so that the drawing below runs outside a paint.
  set_svgml_painting_element(view, 0);
  // Drawing records elements in the context's document.
  svgml* recording = context->base.view;
  ASSERT_NE(recording, nullptr);
  // The document's end offset serves as the measure: it must grow once shapes are recorded.
  const uint32_t before = recording->end_offset;
  EXPECT_EQ(pruliFillRect(context, 1, 2, 0, 0, 30, 40), 0);
  EXPECT_EQ(pruliDrawLine(context, 0, 0, 10, 10), 0);
  EXPECT_GT(recording->end_offset, before);
  // A null texture name is tolerated and returns 0, unlike the null context at the end, which
  // gives 22.
  EXPECT_EQ(pruliDrawTexture(context, nullptr, 0, 0, 1, 1, 0, 0, 1, 1), 0);
  EXPECT_EQ(pruliResetDrawingContext(context), 0);
  EXPECT_EQ(pruliFillRect(nullptr, 1, 2, 0, 0, 30, 40), 22);
}

TEST_F(DrawingApiTest, TheGraphicsState) {
  svgml_drawing* context = pruliGetCanvasDrawingContext(view, Id("c"));
  ASSERT_NE(context, nullptr);
  // Defaults.
  EXPECT_EQ(pruliGetFontSize(context), 24);
  EXPECT_EQ(pruliGetLineWidth(context), 1.0f);
  EXPECT_EQ(pruliGetLineCap(context), 1);
  EXPECT_EQ(pruliGetFillOpacity(context), 1.0f);

  EXPECT_EQ(pruliSetFillOpacity(context, 0.5f), 0);
  // Opacity is stored as an integer in steps of 1/256: 0.5 becomes 128 and reads back as exactly
  // 0.5, which a scale of 255 would not give.
  EXPECT_EQ(context->states[context->index].fill_opacity, 128);
  EXPECT_EQ(pruliGetFillOpacity(context), 0.5f);
  // One above the largest signed 16-bit value.
  EXPECT_EQ(pruliSetFontSize(context, 32768), 22);
  EXPECT_EQ(pruliSetFontSize(context, 20), 0);
  EXPECT_EQ(pruliGetFontSize(context), 20);
  EXPECT_EQ(pruliSetLineCap(context, 0), 0);
  EXPECT_EQ(pruliGetLineCap(context), 0);
  // Returns 0 although nothing changes. The cap was set to 0 first, so a fall back to the default
  // 1 would show.
  EXPECT_EQ(pruliSetLineCap(context, 2), 0);
  EXPECT_EQ(pruliGetLineCap(context), 0) << "2 leaves the cap";
  // The width keeps whole units and drops the fraction: 3.7 becomes 3, not 4.
  EXPECT_EQ(pruliSetLineWidth(context, 3.7f), 0);
  EXPECT_EQ(pruliGetLineWidth(context), 3.0f);
  EXPECT_EQ(pruliSetFillColor(context, 0x0000FFu), 0);
  EXPECT_EQ(pruliGetFillColor(context), 0x0000FFu);
  EXPECT_EQ(pruliSetFontFamily(context, "Roboto"), 0);
  // Room for three letters and the terminator; cutting the name short still counts as success.
  char family[4];
  EXPECT_EQ(pruliGetFontFamily(context, family, sizeof(family)), 0);
  EXPECT_STREQ(family, "Rob") << "truncated to the buffer";
  EXPECT_EQ(pruliGetFontFamily(context, nullptr, 4), 22);
}

TEST_F(DrawingApiTest, ThirtyOneSavesThenTwelve) {
  svgml_drawing* context = pruliGetCanvasDrawingContext(view, Id("c"));
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(pruliRestore(context), 0) << "nothing to restore";
  // Differs from the default 24, so the last check can tell this state from a fresh one.
  EXPECT_EQ(pruliSetFontSize(context, 30), 0);
  for (int i = 0; i < 31; ++i) ASSERT_EQ(pruliSave(context), 0) << i;
  // The 32nd save is refused with 12 and must not move the stack, or the 31 restores below would
  // end on the wrong state.
  EXPECT_EQ(pruliSave(context), 12);
  // Changes only the top entry; the size 30 lies in the saved ones.
  EXPECT_EQ(pruliSetFontSize(context, 10), 0);
  for (int i = 0; i < 31; ++i) ASSERT_EQ(pruliRestore(context), 0) << i;
  EXPECT_EQ(pruliGetFontSize(context), 30) << "the first state is back";
}

}  // namespace
