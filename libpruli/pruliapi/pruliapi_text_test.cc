// Text metrics through the public API.
#include <cmath>
#include <string>

#include "glue/glue.h"
#include "pruliapi/api_test_util.h"
#include "text/text_pieces_testing.h"

namespace {

using pruliapi_testing::ApiTest;

// Measures text through the public API, both the text of loaded elements and free strings with a
// given font. The fixture selects the graphics engine, installs the text pieces and then loads one
// face with a filled text, an empty text, a rect and a text area. The tests compare the float
// calls with their whole-number counterparts, which round up, and check what the outputs hold
// after a refusal. Exact widths depend on the font, so most checks are relations such as shorter,
// higher or rounded.
class TextMetricsTest : public ApiTest {
 protected:
  // The base setup runs first because the calls after it use ctx. The face is loaded last, when
  // engine and text pieces are in place.
  void SetUp() override {
    ApiTest::SetUp();
    glueSetDefaultGraphicsEngine(ctx, 2);
    glueSetGraphicsEngine(ctx, 2);
    text_testing::InstallTextPieces(ctx);
    Face(
        "<svg id='top'><text id='t'>Hello world</text><text id='e'></text><rect id='r'/>"
        "<textArea id='a' width='40'>one two three four five six</textArea></svg>");
  }
  // Undone in reverse order: the text pieces leave ctx before the base class tears the fixture
  // down.
  void TearDown() override {
    text_testing::RemoveTextPieces(ctx);
    ApiTest::TearDown();
  }
};

TEST_F(TextMetricsTest, WidthsOfAnElementsTextRoundUp) {
  const uint32_t text = Id("t");
  float width = 0, advance = 0;
  // The length 3 has no effect here, since the text is null; the call below passes 0 and must
  // arrive at the same width.
  ASSERT_EQ(pruliGetTextWidthFloat(view, text, nullptr, 3, &width, &advance), 0) << Lines();
  EXPECT_GT(width, 0.0f);
  int32_t whole = 0, whole_advance = 0;
  ASSERT_EQ(pruliGetTextWidth(view, text, nullptr, 0, &whole, &whole_advance), 0);
  // Rounding goes up and not to the nearest: a width of 61.2 would give 62.
  EXPECT_EQ(whole, static_cast<int32_t>(std::ceil(width)));
  EXPECT_EQ(whole_advance, static_cast<int32_t>(std::ceil(advance)));
  // A null text is the element's own whatever the length; another text is
  // measured in the element's style.
  float shorter = 0;
  ASSERT_EQ(pruliGetTextWidthFloat(view, text, "Hello", 5, &shorter, nullptr), 0);
  EXPECT_GT(shorter, 0.0f);
  // "Hello" is the first 5 of the element's 11 characters, so in the same style it must come out
  // narrower.
  EXPECT_LT(shorter, width);
  int8_t rtl = -1;
  EXPECT_EQ(pruliGetTextWidthAndDirectionFloat(view, text, nullptr, 0, &width, nullptr, &rtl), 0);
  EXPECT_EQ(rtl, 0);
  // A rect has no text to measure, so the call is refused even though its handle is valid.
  EXPECT_EQ(pruliGetTextWidth(view, Id("r"), nullptr, 0, &whole, nullptr), 22);
}

TEST_F(TextMetricsTest, ElementMetricsPresetsAndEmptyTexts) {
  float floats[5];
  int8_t bytes[2];
  int32_t ints[3];
  // Measures one element with width and height both undefined (NaN) and spreads the outputs over
  // the three arrays, so that each kind can be checked in a loop. The arrays are shared by the
  // calls below, and each call has to overwrite what the last one left.
  auto measure = [&](uint32_t element) {
    return pruliCalculateTextElemTextMetrics(view, element, NAN, NAN, &floats[0], &floats[1],
                                             &floats[2], &floats[3], &bytes[0], &bytes[1],
                                             &floats[4], &ints[0], &ints[1], &ints[2]);
  };
  // Not a text: the presets stay.
  EXPECT_EQ(measure(Id("r")), 22);
  // The arrays were never initialised, so these values were written by the refused call itself.
  // NaN needs isnan, as it is unequal even to itself.
  for (float f : floats) EXPECT_TRUE(std::isnan(f));
  for (int8_t b : bytes) EXPECT_EQ(b, -128);
  for (int32_t i : ints) EXPECT_EQ(i, PRULI_UNDEFINED);
  // An empty text measures 0 everywhere.
  EXPECT_EQ(measure(Id("e")), 0) << Lines();
  for (float f : floats) EXPECT_EQ(f, 0.0f);
  for (int8_t b : bytes) EXPECT_EQ(b, 0);
  for (int32_t i : ints) EXPECT_EQ(i, 0);
  // A text: an undefined height is the natural line height.
  EXPECT_EQ(measure(Id("t")), 0) << Lines();
  EXPECT_GT(floats[0], 0.0f);
  EXPECT_GT(ints[0], 0);
  // The height is a float and the line height a whole number, so rounding may part them by up to
  // 1.
  EXPECT_NEAR(floats[1], static_cast<float>(ints[0]), 1.0f);
  EXPECT_EQ(bytes[1], 0) << "one line holds it";
  EXPECT_EQ(floats[3], floats[2]) << "the total advance is the line's";
}

// A text area gives its width and the height of all its lines, and 0 in
// the last two outputs; a line text gives its first line.
TEST_F(TextMetricsTest, TextAreasAndLines) {
  float width = -1, height = -1, size = -1, advance = -1;
  int8_t truncated = -1;
  ASSERT_EQ(
      pruliCalculateTextMetricsFloat(view, Id("a"), &width, &height, &truncated, &size, &advance),
      0)
      << Lines();
  // This is the width attribute of the area and not the extent of its longest line.
  EXPECT_EQ(width, 40.0f);
  EXPECT_GT(height, 0.0f);
  // Both outputs started at -1, so the 0 was written and not just left alone.
  EXPECT_EQ(size, 0.0f);
  EXPECT_EQ(advance, 0.0f);
  float line_width = 0, line_height = 0;
  ASSERT_EQ(pruliCalculateTextMetricsFloat(view, Id("t"), &line_width, &line_height, &truncated,
                                           &size, &advance),
            0);
  // `height` still holds the area's result, because the second call wrote to line_height.
  EXPECT_GT(height, line_height) << "the area holds several lines";
  EXPECT_GT(size, 0.0f);
  int32_t whole_width = 0, whole_height = 0, whole_size = 0, whole_advance = 0;
  ASSERT_EQ(pruliCalculateTextMetrics(view, Id("t"), &whole_width, &whole_height, &truncated,
                                      &whole_size, &whole_advance),
            0);
  EXPECT_EQ(whole_width, static_cast<int32_t>(std::ceil(line_width)));
  EXPECT_EQ(
      pruliCalculateTextMetricsFloat(view, Id("r"), &width, &height, &truncated, &size, &advance),
      22);
}

TEST_F(TextMetricsTest, MetricsWithAFont) {
  float height = -1, width = -1, advance = -1;
  // An empty text is no error here: the call succeeds and replaces the -1 in all three outputs
  // with 0.
  EXPECT_EQ(pruliGetTextMetricsWithFontFloat(view, "", 0, "sans", 20, &height, &width, &advance),
            0);
  EXPECT_EQ(height, 0.0f);
  EXPECT_EQ(width, 0.0f);
  EXPECT_EQ(advance, 0.0f);
  // A NaN font size is refused even with a valid text and family.
  EXPECT_EQ(pruliGetTextMetricsWithFontFloat(view, "Hi", PRULI_UNDEFINED, "sans", NAN, &height,
                                             &width, &advance),
            22);
  // An empty family is the default one.
  ASSERT_EQ(pruliGetTextMetricsWithFontFloat(view, "Hello", PRULI_UNDEFINED, "", 20, &height,
                                             &width, &advance),
            0)
      << Lines();
  EXPECT_GT(height, 0.0f);
  EXPECT_GT(width, 0.0f);
  int32_t h = 0, w = 0, a = 0;
  EXPECT_EQ(pruliGetTextMetricsWithFont(view, "Hello", PRULI_UNDEFINED, "", 20, &h, &w, &a), 0);
  // Text, family and size are the same as in the float call above, so the two widths may differ by
  // rounding alone.
  EXPECT_EQ(w, static_cast<int32_t>(std::ceil(width)));
  host.log().Clear();
  // Unlike the WithFont calls, this one does not fall back to a default font for an empty family
  // but refuses it.
  EXPECT_EQ(pruliGetTextMetrics(view, "Hello", PRULI_UNDEFINED, "", 20, 10, 1, 0, 0, 0, 0, 100,
                                &height, &width, &advance),
            22);
  EXPECT_TRUE(Logged("Text and font family must not be empty"));
  // `width` was above 0 from the earlier measurement, so the refusal must have cleared it.
  EXPECT_EQ(width, 0.0f);
}

}  // namespace
