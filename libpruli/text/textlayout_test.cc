// Line breaking, shaped layouts, text layouts with size fitting, their
// place in the blob and the line-run iterator.
#include "text/textlayout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "text/text_test_engine.h"

namespace {

using text_testing::Engine;

// Drives a single textlayout with id 42 from specification through line breaking to storage in a
// blob. Lay builds a size 24 specification, resets the layout and lays the text out again, so one
// test can try several texts and boxes in turn. Lines, Status, LineText and Advance read results
// back through the layout's getters, and the first three describe whatever was laid out last. The
// fitting test bypasses Lay because it needs its own sizes, and therefore has to reset the layout
// itself.
class LayoutTest : public ::testing::Test {
 protected:
  textspan span{};
  Engine e;
  textlayout layout{};
  void SetUp() override { textlayout_init(&layout, 42); }
  void TearDown() override { textlayout_reset(e.ctx, &layout); }

  // Lays out at a fixed size 24 in a box.
  int Lay(const char* text, int32_t width, int16_t rows = kSpecUnsetShort,
          uint8_t overflow = kOverflowClip, int32_t height = kSpecUnsetInt) {
    // A size together with NAN for both limits asks for a fixed size; the fitting test does the
    // reverse, with NAN for the size and real limits.
    textlayoutspec spec;
    EXPECT_EQ(set_text_layout_specification(&spec, text, kSpecUnsetInt, nullptr, 24, NAN, NAN,
                                            kSpecUnsetShort, kDefaultStyleLow, kDefaultStyleHigh,
                                            kSpecUnsetShort, overflow, width, height,
                                            kSpecUnsetShort, kSpecUnsetShort, rows, 0),
              0);
    // Clears the result of an earlier call before laying out again. The id given in SetUp has to
    // survive this, since the stored-layout test looks up 42 after a Lay.
    textlayout_reset(e.ctx, &layout);
    return textlayout_layout_text(e.ctx, &layout, &spec, 1, &span);
  }
  int Lines() {
    int n = 0;
    textlayout_get_info(&layout, nullptr, nullptr, nullptr, nullptr, &n);
    return n;
  }
  int Status(int line) {
    int status = 0;
    EXPECT_EQ(textlayout_get_line(&layout, line, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, &status, nullptr, nullptr),
              0);
    return status;
  }
  std::u32string LineText(int line) {
    textshape* shapes = nullptr;
    // Starting from zero means that a getter which hands out no shapes yields an empty string.
    int count = 0;
    textlayout_get_line(&layout, line, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, &shapes, &count);
    std::u32string s;
    for (int i = 0; i < count; ++i) s += static_cast<char32_t>(shapes[i].unicode);
    return s;
  }
  float Advance(const char* text) {
    EXPECT_EQ(Lay(text, kSpecUnsetInt), 0);
    float width = 0;
    textlayout_get_line(&layout, 0, nullptr, nullptr, nullptr, &width, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
    return width;
  }
};

TEST_F(LayoutTest, WordWiderThanTheBoxEndsInAnEllipsis) {
  // With one row allowed, the rest of the word has no further line to go to, so the line has to
  // end in the ellipsis.
  ASSERT_EQ(Lay("Extraordinarily", 80, 1, kOverflowEllipsis), 0);
  ASSERT_EQ(Lines(), 1);
  EXPECT_EQ(Status(0), kLineEllipsis);
  lineruniterator it;
  ASSERT_EQ(textlayout_init_lineruniterator(&layout, 0, &it), 0);
  std::vector<uint32_t> codes;
  // The outer loop steps through runs and the inner one through a run's shapes until null. The
  // ellipsis is expected to arrive here as one more shape after those of the text.
  while (lineruniterator_get_next_run(&it))
    while (const textshape* s = lineruniterator_get_next_shape(&it)) codes.push_back(s->unicode);
  // At least one text shape must precede the ellipsis; the advance sum below relies on the last
  // entry being the ellipsis.
  ASSERT_GE(codes.size(), 2u);
  textshape ellipsis;
  ASSERT_EQ(shapedlayout_get_ellipsis(layout.layout, &ellipsis), 0);
  EXPECT_EQ(codes.back(), ellipsis.unicode) << "the ellipsis closes the last run";
  // The ellipsis glyph is U+2026 of the font.
  gfxfont* font =
      get_font(e.ctx, e.fonts(), ellipsis.font_id, 24, kDefaultStyleLow, kDefaultStyleHigh, 0);
  EXPECT_EQ(get_glyph_index(font, 0x2026), ellipsis.glyph_index);
  float width = 0, advance = 0;
  textlayout_get_line(&layout, 0, nullptr, nullptr, &width, &advance, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr);
  EXPECT_LE(width, 80.0f);
  float shapes_advance = 0;
  for (size_t i = 0; i + 1 < codes.size(); ++i) shapes_advance += layout.text->shapes[i].x_advance;
  EXPECT_FLOAT_EQ(advance, shapes_advance + static_cast<float>(ellipsis.x_advance))
      << "the advance holds the ellipsis";
}

TEST_F(LayoutTest, SoftHyphenBreakNeedsTwentyPixels) {
  // "abc" + soft hyphen + "defghij": the break after the soft hyphen is
  // taken only when "abc-" plus 20 px fits.
  const char* text =
      "abc\xC2\xAD"
      "defghij";
  float head = Advance("abc\xC2\xAD");
  ASSERT_GT(head, 0);
  // The cast drops less than one pixel, so 21 still leaves at least 20 and 19 stays below it. With
  // a head of 40.5 the limit is 60.5: the boxes become 61, which takes the break, and 59, which
  // does not.
  int32_t roomy = static_cast<int32_t>(head + 21);
  ASSERT_EQ(Lay(text, roomy), 0);
  ASSERT_GE(Lines(), 2);
  EXPECT_EQ(Status(0), kLineSoftHyphen);
  EXPECT_EQ(LineText(0), U"abc\u00AD");
  ASSERT_EQ(Lay(text, static_cast<int32_t>(head + 19)), 0);
  EXPECT_EQ(Status(0), kLineForced) << "no other break: split inside the word";
}

TEST_F(LayoutTest, BreaksSeparatorsAndBoxes) {
  ASSERT_EQ(Lay("one two three", 60), 0);
  ASSERT_GE(Lines(), 2);
  EXPECT_EQ(Status(0), kLineBreak);
  EXPECT_EQ(LineText(0), U"one");
  // Only the first letter is compared, so the check holds whether or not "three" fits on the same
  // line as "two".
  EXPECT_EQ(LineText(1).substr(0, 1), U"t") << "leading spaces of later lines are skipped";
  EXPECT_EQ(Status(Lines() - 1), kLineEnd);

  ASSERT_EQ(Lay("ab  \ncd", 200), 0);
  ASSERT_EQ(Lines(), 2);
  EXPECT_EQ(Status(0), kLineSeparator);
  EXPECT_EQ(LineText(0), U"ab");
  EXPECT_EQ(LineText(1), U"cd");

  ASSERT_EQ(Lay("one two three", kSpecUnsetInt), 0);
  EXPECT_EQ(Lines(), 1) << "no width: one line";
  // A height of 3 cannot hold a line of size 24 text. The layout call still succeeds and simply
  // has no lines.
  ASSERT_EQ(Lay("one", kSpecUnsetInt, kSpecUnsetShort, kOverflowClip, 3), 0);
  EXPECT_EQ(Lines(), 0) << "a height below baseline + descent";
}

TEST_F(LayoutTest, FittingFallsToTheMinimumAndWraps) {
  const char* text = "Hello world again";
  // The width at size 30, then a box half as wide.
  textlayoutspec spec;
  ASSERT_EQ(set_text_layout_specification(
                &spec, text, kSpecUnsetInt, nullptr, 30, NAN, NAN, kSpecUnsetShort,
                kDefaultStyleLow, kDefaultStyleHigh, kSpecUnsetShort, kOverflowClip, kSpecUnsetInt,
                kSpecUnsetInt, kSpecUnsetShort, kSpecUnsetShort, kSpecUnsetShort, 0),
            0);
  ASSERT_EQ(textlayout_layout_text(e.ctx, &layout, &spec, 1, &span), 0);
  float wide = 0;
  textlayout_get_info(&layout, nullptr, &wide, nullptr, nullptr, nullptr);
  textlayout_reset(e.ctx, &layout);
  // If widths scale with size, half the width at 30 suits about size 15 on one line. That is below
  // the minimum of 16, so the text ends at 16 and still has to wrap.
  ASSERT_EQ(set_text_layout_specification(
                &spec, text, kSpecUnsetInt, nullptr, NAN, 16, 30, 2, kDefaultStyleLow,
                kDefaultStyleHigh, kSpecUnsetShort, kOverflowClip, static_cast<int32_t>(wide / 2),
                kSpecUnsetInt, kSpecUnsetShort, kSpecUnsetShort, kSpecUnsetShort, 0),
            0);
  ASSERT_EQ(textlayout_layout_text(e.ctx, &layout, &spec, 1, &span), 0);
  float size = 0;
  textlayout_get_info(&layout, &size, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(size, 16.0f);
  EXPECT_GE(Lines(), 2) << "wrapped at the minimum";
  EXPECT_EQ(Status(0), kLineBreak);

  // A fitting specification without sizes is refused; so is a longer text
  // length.
  EXPECT_EQ(set_text_layout_specification(&spec, text, kSpecUnsetInt, nullptr, NAN, NAN, 30, 2, 0,
                                          0, 0, 0, 100, 0, 0, 0, 0, 0),
            22);
  // The text now has three characters, so a length of 4 reaches past its end and is refused with
  // 22.
  ASSERT_EQ(set_text_layout_specification_text(&spec, "abc"), 0);
  EXPECT_EQ(set_text_layout_specification_text_length(&spec, 4), 22);
}

TEST_F(LayoutTest, StoredLayoutIsReadBackAfterTheBlobGrows) {
  ASSERT_EQ(Lay("one two three", 60), 0);
  ASSERT_EQ(textlayout_add_to_textblob(e.ctx, e.blob(), &layout), 0);
  EXPECT_NE(shapedtext_get_from_textblob(e.blob(), 42, 0), nullptr);
  // Grow the blob past its capacity.
  for (int i = 0; i < 40; ++i) textblob_create_item(e.blob(), 1000);
  // Reading back has to leave the layout pointing at the place where the blob now keeps id 42,
  // which the comparison with a fresh lookup confirms.
  ASSERT_EQ(textlayout_get_from_textblob(e.ctx, e.blob(), &layout), 0);
  EXPECT_TRUE(layout.layout_in_blob && layout.text_in_blob);
  EXPECT_EQ(layout.layout, shapedlayout_get_from_textblob(e.blob(), 42));
  EXPECT_GE(Lines(), 2);
  EXPECT_EQ(textlayout_remove_from_textblob(e.blob(), 42), 0);
  // A fresh layout with the same id shows that the lookup goes by id and finds nothing once the
  // entry is removed.
  textlayout other;
  textlayout_init(&other, 42);
  EXPECT_EQ(textlayout_get_from_textblob(e.ctx, e.blob(), &other), 61);
}

}  // namespace
