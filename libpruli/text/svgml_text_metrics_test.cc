// Text elements of views and the text engine: inherited font size,
// measuring, localized texts, the view's string literals and dropping an
// element's layout from the blob.
#include "text/svgml_text_metrics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "cache/cache.h"
#include "cache/cache_timed.h"
#include "gl/gfx.h"
#include "glue/glue.h"
#include "svgml/svgml_test_util.h"
#include "svgml/svgml_text_elem.h"
#include "text/glyph_collect.h"
#include "text/text.h"
#include "text/text_pieces_testing.h"

namespace {

// Adds to the parser fixture what laying out text needs: a graphics engine setting and the text
// pieces installed in the context. Each test parses its own markup and finds its elements by
// walking the view's records.
class ViewTextTest : public svgml_testing::ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    glueSetDefaultGraphicsEngine(ctx, 2);
    glueSetGraphicsEngine(ctx, 2);
    text_testing::InstallTextPieces(ctx);
  }
  void TearDown() override {
    // Only a test that makes a cache sets this member. The context's pointer is cleared after the
    // deletion, so the teardown that follows doesn't find a deleted cache.
    if (cache != nullptr) {
      EXPECT_EQ(delete_cache(cache), 0);
      glueSetCacheContext(ctx, nullptr);
    }
    // Removed while the context still exists, before the base fixture takes it down.
    text_testing::RemoveTextPieces(ctx);
    ParserFixture::TearDown();
  }
  // The offset of the first element of the type (by tag name in the dump
  // order).
  uint32_t FirstText() {
    // Steps from record to record by own_size, and picks elements by their having a text buffer
    // rather than by name.
    for (uint32_t at = view->first_offset; at < view->end_offset;) {
      svgelement* e = get_svgml_elem(view, at, 0);
      if (e == nullptr || e->own_size == 0) break;
      if (get_text_buffer_offset(e->type & SVGML_ELEM_TYPE_MASK) != 0) return at;
      at += e->own_size;
    }
    return SVGML_NO_OFFSET;
  }
  textblob* blob() { return static_cast<textblob*>(glueGetTextBlob(ctx)); }
  cachecontext* cache = nullptr;
};

// Checks the size twice for each text, from the attribute lookup and from the laid-out line, so
// that both agree on 24 with nothing set and on 30 from the group.
TEST_F(ViewTextTest, FontSizeIsInheritedOr24) {
  Parse("<svg><g><text>Hello</text></g><g font-size=\"30\"><text>Hello</text></g></svg>");
  uint32_t first = FirstText();
  ASSERT_NE(first, SVGML_NO_OFFSET);
  EXPECT_EQ(get_svgml_font_size(view, first), 24.0f);
  float width = 0, size = 0, line = 0;
  ASSERT_EQ(calculate_text_metrics(view, first, NAN, NAN, &width, nullptr, nullptr, nullptr, &size,
                                   nullptr, nullptr, &line, nullptr, nullptr, kSpecUnsetInt,
                                   nullptr, kSpecUnsetInt),
            0);
  EXPECT_EQ(size, 24.0f);
  // A loose bound: the exact width depends on the font.
  EXPECT_GT(width, 30.0f);
  uint32_t second = SVGML_NO_OFFSET;
  // Starts one record past the first text, so the next element with a text buffer is the second
  // one.
  for (uint32_t at = first + get_svgml_elem(view, first, 0)->own_size; at < view->end_offset;) {
    svgelement* e = get_svgml_elem(view, at, 0);
    if (get_text_buffer_offset(e->type & SVGML_ELEM_TYPE_MASK) != 0) {
      second = at;
      break;
    }
    at += e->own_size;
  }
  ASSERT_NE(second, SVGML_NO_OFFSET);
  EXPECT_EQ(get_svgml_font_size(view, second), 30.0f);
  float wider = 0;
  ASSERT_EQ(calculate_text_metrics(view, second, NAN, NAN, &wider, nullptr, nullptr, nullptr, &size,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, kSpecUnsetInt,
                                   nullptr, kSpecUnsetInt),
            0);
  EXPECT_EQ(size, 30.0f);
  EXPECT_GT(wider, width);
}

// Each text attribute's bits in the style words the drawing and the shaper
// read, set on the element itself or (for the font's values) on its group.
TEST_F(ViewTextTest, EveryTextAttributeReachesTheStyleWords) {
  // The group's and the element's attributes are separate so a case can test inheritance, the
  // element's own value, or one overriding the other. The mask picks the bits of the low word a
  // case is about; the high word is compared whole.
  struct Case {
    const char* group;
    const char* element;
    uint32_t low_mask, low, high;
  } cases[] = {
      {"", "", 0xffffffffu, kDefaultStyleLow, kDefaultStyleHigh},
      {"", "tnum='true'", 0x3, 0x1, kDefaultStyleHigh},
      {"", "writing-mode='rl'", 0x4, 0x4, kDefaultStyleHigh},
      {"", "text-decoration='underline'", 0x8, 0x8, kDefaultStyleHigh},
      {"text-decoration='underline'", "", 0x8, 0x8, kDefaultStyleHigh},
      {"text-transform='lowercase'", "", 0x70, 0x10, kDefaultStyleHigh},
      {"", "text-transform='uppercase'", 0x70, 0x20, kDefaultStyleHigh},
      {"", "text-transform='capitalize'", 0x70, 0x30, kDefaultStyleHigh},
      {"font-weight='700'", "", 1023u << 7, 700u << 7, kDefaultStyleHigh},
      {"font-width='75'", "", 1023u << 17, 75u << 17, kDefaultStyleHigh},
      {"font-roundness='50'", "", 0, 0, 50},
      {"text-transform='uppercase'", "text-transform='none'", 0x70, 0x00, kDefaultStyleHigh},
  };
  // All cases share one view, each in its own group, so the texts come in the same order as the
  // table.
  std::string markup = "<svg>";
  for (const Case& c : cases)
    markup += std::string("<g ") + c.group + "><text " + c.element + ">Hello</text></g>";
  Parse(markup + "<textArc r='50' glyph-warping='true'>Hello</textArc></svg>");
  uint32_t at = view->first_offset;
  // The position is captured by reference and moved past each text found, so every call returns
  // the next one.
  auto next_text = [&] {
    for (; at < view->end_offset; at += get_svgml_elem(view, at, 0)->own_size) {
      if (get_text_buffer_offset(get_svgml_elem(view, at, 0)->type & SVGML_ELEM_TYPE_MASK) != 0) {
        uint32_t found = at;
        at += get_svgml_elem(view, at, 0)->own_size;
        return found;
      }
    }
    return SVGML_NO_OFFSET;
  };
  for (const Case& c : cases) {
    uint32_t text = next_text();
    ASSERT_NE(text, SVGML_NO_OFFSET);
    uint32_t low = 0, high = 0;
    ASSERT_EQ(get_svgml_text_style(&low, &high, view, text), 0) << c.group << c.element;
    // In the low word the weight starts at bit 7 and the width at bit 17, so a weight of 700 is
    // expected as 700 << 7 = 89600. The roundness case has a mask of 0 and tests only the high
    // word.
    EXPECT_EQ(low & c.low_mask, c.low) << c.group << c.element;
    EXPECT_EQ(high, c.high) << c.group << c.element;
  }
  // Glyph warping is a textArc's.
  uint32_t low = 0, high = 0;
  // The loop has used up one text per case, so the next one is the textArc added at the end of the
  // markup.
  ASSERT_EQ(get_svgml_text_style(&low, &high, view, next_text()), 0);
  EXPECT_NE(low & (1u << 27), 0u);
}

// The layout specifications (`textlayoutspec`) a text and a text area are laid out with.
TEST_F(ViewTextTest, LayoutSpecificationsCarryTheElementsValues) {
  // The group gives every element a font size of 30 and a minimum of 40; each element then sets or
  // leaves out the values checked below.
  Parse(
      "<svg width='300' height='200'><g font-size='30' min-font-size='40'>"
      "<text width='100' max-width='80' letter-spacing='3' text-overflow='ellipsis'>Hello</text>"
      "<text font-step-size='0' min-font-size='12'>Hello</text>"
      "<textArea width='150' line-increment='28' rows='3' baseline='20' "
      "writing-mode='rl'>Hello</textArea>"
      "<textArea>Hello</textArea></g></svg>");
  uint32_t at[4], n = 0;
  // Collects the offsets in document order: two texts, then two text areas.
  for (uint32_t o = view->first_offset; o < view->end_offset && n < 4;) {
    svgelement* e = get_svgml_elem(view, o, 0);
    if (get_text_buffer_offset(e->type & SVGML_ELEM_TYPE_MASK) != 0) at[n++] = o;
    o += e->own_size;
  }
  ASSERT_EQ(n, 4u);
  textlayoutspec spec;
  // Minimum above the size: the size; the narrower of width and maximum width.
  ASSERT_EQ(set_text_elem_layout_specification(view, at[0], &spec, NAN, NAN), 0);
  // A text is fitted between two sizes, so the fixed-size flag is clear; the text area below has
  // it set.
  EXPECT_EQ(spec.flags & kLayoutFixedSize, 0u);
  EXPECT_EQ(spec.min_size, 30.0f);
  EXPECT_EQ(spec.max_size, 30.0f);
  EXPECT_EQ(spec.size_step, 4);
  EXPECT_EQ(spec.width, 80);
  EXPECT_EQ(spec.letter_spacing, 3);
  EXPECT_EQ(spec.rows, 1);
  EXPECT_EQ(spec.overflow, kOverflowEllipsis);
  // A step of 0 becomes 4; without widths the width is unlimited.
  ASSERT_EQ(set_text_elem_layout_specification(view, at[1], &spec, NAN, NAN), 0);
  EXPECT_EQ(spec.min_size, 12.0f);
  EXPECT_EQ(spec.size_step, 4);
  // The largest 32-bit integer stands for no limit.
  EXPECT_EQ(spec.width, 2147483647);
  EXPECT_NE(set_text_elem_layout_specification(view, at[2], &spec, NAN, NAN), 0)
      << "a text area is not a text";
  // The container's extents are given here, so the missing height must come out as exactly 200.
  ASSERT_EQ(set_textarea_elem_layout_specification(view, at[2], &spec, 300, 200), 0);
  EXPECT_NE(spec.flags & kLayoutFixedSize, 0u);
  EXPECT_EQ(spec.font_size, 30.0f);
  EXPECT_EQ(spec.width, 150);
  EXPECT_EQ(spec.height, 200) << "the container's height";
  EXPECT_EQ(spec.line_increment, 28);
  EXPECT_EQ(spec.rows, 3);
  EXPECT_EQ(spec.baseline, 20);
  EXPECT_EQ(spec.direction, kTextDirectionRl);
  ASSERT_EQ(set_textarea_elem_layout_specification(view, at[3], &spec, 300, 200), 0);
  EXPECT_EQ(spec.width, 300);
  // Attributes the element leaves out must keep their flags clear, not just hold some default
  // value.
  EXPECT_EQ(spec.flags & (kLayoutLineIncrement | kLayoutBaseline | kLayoutRows), 0u);
  EXPECT_EQ(spec.direction, kTextDirectionBidi);
}

// Tells the two paths apart by looking in the blob for a layout under the element's id after each
// call.
TEST_F(ViewTextTest, TextMetricsOverridesLayOutWithoutStoring) {
  Parse(
      "<svg width='300' height='200'><text width='100' height='50%' font-size='20'>Hello wide "
      "world</text>"
      "</svg>");
  uint32_t at = FirstText();
  svgelement* element = get_svgml_elem(view, at, 0);
  uint64_t id = get_svgml_elem_unique_id_number(view, element);
  float width = 0, advance = 0, full = 0, height = 0;
  int truncated = 0;
  // The element's own width: its layout, stored.
  ASSERT_EQ(
      calculate_text_metrics(view, at, NAN, NAN, &width, &advance, &full, &height, nullptr, nullptr,
                             &truncated, nullptr, nullptr, nullptr, 100, nullptr, kSpecUnsetInt),
      0);
  // The override of 100 equals the element's own width, so it doesn't count as one and the layout
  // is stored.
  EXPECT_NE(textblob_find_shapedlayout(blob(), id), nullptr);
  EXPECT_LE(width, 100.0f);
  EXPECT_EQ(truncated, 1) << "the text is wider than its box at the minimum size";
  EXPECT_GT(full, advance) << "the whole text's advance";
  // The height is 50 percent of the container's 200: 0 + 50 * 200 / 100 = 100.
  EXPECT_EQ(height, 100.0f) << "half the container's height";
  // A wider box: laid out, not stored.
  ASSERT_EQ(reset_text_layout(view, element), 0);
  float wide = 0;
  ASSERT_EQ(
      calculate_text_metrics(view, at, NAN, NAN, &wide, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &truncated, nullptr, nullptr, nullptr, 1000, nullptr, kSpecUnsetInt),
      0);
  // The stored layout was dropped just before the call, so finding none now shows that the wider
  // layout wasn't stored.
  EXPECT_EQ(textblob_find_shapedlayout(blob(), id), nullptr);
  EXPECT_EQ(truncated, 0);
  EXPECT_GT(wide, width);
  // Another text, and a length: measured as given.
  float shorter = 0;
  // The new text is set before its length, so only the first two letters of "Hello" are measured.
  ASSERT_EQ(calculate_text_metrics(view, at, NAN, NAN, &shorter, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, kSpecUnsetInt,
                                   "Hello", 2),
            0);
  EXPECT_GT(shorter, 0.0f);
  EXPECT_LT(shorter, width / 2);
}

TEST_F(ViewTextTest, TextAreaMetricsFollowItsBoxAndOverrides) {
  Parse(
      "<svg width='300' height='300'><textArea width='150' font-size='20' line-increment='25'>"
      "A text area that wraps at its width</textArea></svg>");
  uint32_t at = FirstText();
  float width = 0, height = 0;
  // Starts at 1 so that the 0 expected below must have been written by the call.
  int truncated = 1;
  ASSERT_EQ(calculate_textarea_metrics(view, at, &width, &height, &truncated, kSpecUnsetInt,
                                       kSpecUnsetInt, kSpecUnsetShort),
            0);
  EXPECT_EQ(width, 150.0f);
  EXPECT_EQ(truncated, 0);
  // Two lines would be about 20 + 25 = 45 high and give 2; three would be about 70 and give 3. The
  // bound of 2.5 therefore asks for at least three lines while leaving room for the font's own
  // measures.
  float lines = (height - 20) / 25 + 1;  // baseline and descent, then one increment a line
  EXPECT_GE(lines, 2.5f);
  // One row only: cut, one line high.
  float one = 0;
  // One row can't hold the text, so the layout is cut. The null width also checks that an output
  // may be left out.
  ASSERT_EQ(calculate_textarea_metrics(view, at, nullptr, &one, &truncated, kSpecUnsetInt,
                                       kSpecUnsetInt, 1),
            0);
  EXPECT_EQ(truncated, 1);
  EXPECT_LT(one, 30.0f);
  // Wider: fewer lines.
  float wide = 0;
  ASSERT_EQ(calculate_textarea_metrics(view, at, &width, &wide, nullptr, 400, kSpecUnsetInt,
                                       kSpecUnsetShort),
            0);
  // The width reported is the override itself, though it is wider than the view's 300.
  EXPECT_EQ(width, 400.0f);
  EXPECT_LT(wide, height);
}

// Calls the function twice on one buffer, which it rewrites in place: the second call starts from
// what the first one left.
TEST_F(ViewTextTest, LocalizedTextKeepsItsKeyWhileParsing) {
  Parse("<svg/>");
  char buffer[32] = "_greeting";
  view->state_flags |= 0x8;
  // With this state flag set only the leading mark changes, from an underscore to a tilde, so the
  // length stays 9.
  EXPECT_EQ(svgml_gettext(view, 9, sizeof buffer, buffer), 9);
  EXPECT_STREQ(buffer, "~greeting");
  view->state_flags &= ~0x18u;
  // No translation: the bare key.
  EXPECT_EQ(svgml_gettext(view, 9, sizeof buffer, buffer), 8);
  EXPECT_STREQ(buffer, "greeting");
  char plain[8] = "x";
  // A text without a leading mark gives -1.
  EXPECT_EQ(svgml_gettext(view, 1, sizeof plain, plain), -1);
}

TEST_F(ViewTextTest, TimedTextFileAddsItsStringLiterals) {
  cache = static_cast<cachecontext*>(create_cache(ctx));
  ASSERT_NE(cache, nullptr);
  // The cache has to be in the context before the blobs are made, because create_svgml_text_blobs
  // looks the file up there.
  glueSetCacheContext(ctx, cache);
  glueSetValue(ctx, GLUE_SETTINGS_TEXTBLOB_TVX_AND_LOCALE_STRINGS_ENABLED, 1);
  cache_timed_string items[] = {{"Monday", 0, 100}, {"Tuesday", 101, 200}, {"Wednesday", 201, 300}};
  // Loaded under the same name the element's text-href gives; the lookup goes by that name.
  ASSERT_EQ(load_cache_timed_strings(cache, "days.timed", items, 3), 0);
  Parse("<svg><text text-href=\"days.timed\">x</text></svg>");
  ASSERT_EQ(create_svgml_text_blobs(view), 0);
  int literals = 0;
  textblobiterator it;
  textblob_init_iterator(&it, kTextBlobItemShapedText);
  // The strings are stored with an id of 0, while the element's own text "x" is stored under the
  // element's id. Counting only zero ids leaves the three strings.
  while (auto* t = static_cast<shapedtext*>(textblob_get_next_item_data(blob(), &it)))
    if (t->id_low == 0 && t->id_high == 0) ++literals;
  EXPECT_EQ(literals, 3);
}

TEST_F(ViewTextTest, ChangedTextDropsTheElementLayout) {
  Parse("<svg><text>Hello</text></svg>");
  uint32_t at = FirstText();
  svgelement* element = get_svgml_elem(view, at, 0);
  uint64_t id = get_svgml_elem_unique_id_number(view, element);
  textlayoutspec spec;
  // The layout is made by hand instead of through create_elem_text_layout, so the test depends
  // only on the blob and on the call that drops it.
  ASSERT_EQ(set_text_layout_specification(&spec, "Hello", kSpecUnsetInt, nullptr, 24, NAN, NAN,
                                          kSpecUnsetShort, kDefaultStyleLow, kDefaultStyleHigh, 0,
                                          87, kSpecUnsetInt, kSpecUnsetInt, kSpecUnsetShort,
                                          kSpecUnsetShort, 1, 0),
            0);
  textlayout layout;
  // The element's id, not 0, makes this count as the element's stored layout.
  textlayout_init(&layout, id);
  textspan span{};
  ASSERT_EQ(textlayout_layout_text(ctx, &layout, &spec, 1, &span), 0);
  ASSERT_EQ(textlayout_add_to_textblob(ctx, blob(), &layout), 0);
  textlayout_reset(ctx, &layout);
  // The layout is still found after the local one was reset, and its presence here gives the
  // checks below their meaning.
  ASSERT_NE(shapedlayout_get_from_textblob(blob(), id), nullptr);
  ASSERT_EQ(reset_elem_text_cache(view, element, 4 | 1), 0);
  EXPECT_EQ(shapedlayout_get_from_textblob(blob(), id), nullptr);
  // The shaped text kept under the id must go along with the layout.
  EXPECT_EQ(shapedtext_get_from_textblob(blob(), id, 0), nullptr);
}

TEST_F(ViewTextTest, MissingGlyphsAreTofuAndLayoutsAreStored) {
  Parse("<svg><text>Hello</text><text>Hi \xEE\x80\x80</text></svg>");
  uint32_t first = FirstText();
  // Starts at -1, so the 0 expected below must have been written by the call.
  int tofu = -1;
  ASSERT_EQ(does_text_render_tofu(view, first, &tofu), 0);
  EXPECT_EQ(tofu, 0);
  uint64_t id = get_svgml_elem_unique_id_number(view, get_svgml_elem(view, first, 0));
  // does_text_render_tofu lays the text out the normal way, so the layout stays in the blob
  // afterwards.
  EXPECT_NE(shapedlayout_get_from_textblob(blob(), id), nullptr) << "the element layout is stored";
  // The two texts are siblings with nothing between them, so the second record begins where the
  // first one ends.
  uint32_t second = first + get_svgml_elem(view, first, 0)->own_size;
  ASSERT_EQ(does_text_render_tofu(view, second, &tofu), 0);
  EXPECT_EQ(tofu, 1) << "a private-use character no font covers";
}

}  // namespace
