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

class ViewTextTest : public svgml_testing::ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    glueSetDefaultGraphicsEngine(ctx, 2);
    glueSetGraphicsEngine(ctx, 2);
    text_testing::InstallTextPieces(ctx);
  }
  void TearDown() override {
    if (cache != nullptr) {
      EXPECT_EQ(delete_cache(cache), 0);
      glueSetCacheContext(ctx, nullptr);
    }
    text_testing::RemoveTextPieces(ctx);
    ParserFixture::TearDown();
  }
  // The offset of the first element of the type (by tag name in the dump
  // order).
  uint32_t FirstText() {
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

TEST_F(ViewTextTest, FontSizeIsInheritedOr24) {
  Parse("<svg><g><text>Hello</text></g><g font-size=\"30\"><text>Hello</text></g></svg>");
  uint32_t first = FirstText();
  ASSERT_NE(first, SVGML_NO_OFFSET);
  EXPECT_EQ(get_svgml_font_size(view, first), 24.0f);
  float width = 0, size = 0, line = 0;
  ASSERT_EQ(calculate_text_metrics(view, first, &width, nullptr, &size, nullptr, nullptr, &line, nullptr, nullptr), 0);
  EXPECT_EQ(size, 24.0f);
  EXPECT_GT(width, 30.0f);
  uint32_t second = SVGML_NO_OFFSET;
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
  ASSERT_EQ(calculate_text_metrics(view, second, &wider, nullptr, &size, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(size, 30.0f);
  EXPECT_GT(wider, width);
}

TEST_F(ViewTextTest, LocalizedTextKeepsItsKeyWhileParsing) {
  Parse("<svg/>");
  char buffer[32] = "_greeting";
  view->state_flags |= 0x8;
  EXPECT_EQ(svgml_gettext(view, 9, sizeof buffer, buffer), 9);
  EXPECT_STREQ(buffer, "~greeting");
  view->state_flags &= ~0x18u;
  // No translation: the bare key.
  EXPECT_EQ(svgml_gettext(view, 9, sizeof buffer, buffer), 8);
  EXPECT_STREQ(buffer, "greeting");
  char plain[8] = "x";
  EXPECT_EQ(svgml_gettext(view, 1, sizeof plain, plain), -1);
}

TEST_F(ViewTextTest, TimedTextFileAddsItsStringLiterals) {
  cache = static_cast<cachecontext*>(create_cache(ctx));
  ASSERT_NE(cache, nullptr);
  glueSetCacheContext(ctx, cache);
  glueSetValue(ctx, GLUE_SETTINGS_TEXTBLOB_TVX_AND_LOCALE_STRINGS_ENABLED, 1);
  cache_timed_string items[] = {{"Monday", 0, 100}, {"Tuesday", 101, 200}, {"Wednesday", 201, 300}};
  ASSERT_EQ(load_cache_timed_strings(cache, "days.timed", items, 3), 0);
  Parse("<svg><text text-href=\"days.timed\">x</text></svg>");
  ASSERT_EQ(create_svgml_text_blobs(view), 0);
  int literals = 0;
  textblobiterator it;
  textblob_init_iterator(&it, kTextBlobItemShapedText);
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
  ASSERT_EQ(set_text_layout_specification(&spec, "Hello", kSpecUnsetInt, nullptr, 24, NAN, NAN, kSpecUnsetShort,
                                          kDefaultStyleLow, kDefaultStyleHigh, 0, 87, kSpecUnsetInt, kSpecUnsetInt,
                                          kSpecUnsetShort, kSpecUnsetShort, 1, 0),
            0);
  textlayout layout;
  textlayout_init(&layout, id);
  textspan span{};
  ASSERT_EQ(textlayout_layout_text(ctx, &layout, &spec, 1, &span), 0);
  ASSERT_EQ(textlayout_add_to_textblob(ctx, blob(), &layout), 0);
  textlayout_reset(ctx, &layout);
  ASSERT_NE(shapedlayout_get_from_textblob(blob(), id), nullptr);
  ASSERT_EQ(reset_elem_text_cache(view, element, 4 | 1), 0);
  EXPECT_EQ(shapedlayout_get_from_textblob(blob(), id), nullptr);
  EXPECT_EQ(shapedtext_get_from_textblob(blob(), id, 0), nullptr);
}

TEST_F(ViewTextTest, MissingGlyphsAreTofuAndLayoutsAreStored) {
  Parse("<svg><text>Hello</text><text>Hi \xEE\x80\x80</text></svg>");
  uint32_t first = FirstText();
  int tofu = -1;
  ASSERT_EQ(does_text_render_tofu(view, first, &tofu), 0);
  EXPECT_EQ(tofu, 0);
  uint64_t id = get_svgml_elem_unique_id_number(view, get_svgml_elem(view, first, 0));
  EXPECT_NE(shapedlayout_get_from_textblob(blob(), id), nullptr) << "the element layout is stored";
  uint32_t second = first + get_svgml_elem(view, first, 0)->own_size;
  ASSERT_EQ(does_text_render_tofu(view, second, &tofu), 0);
  EXPECT_EQ(tofu, 1) << "a private-use character no font covers";
}

}  // namespace
