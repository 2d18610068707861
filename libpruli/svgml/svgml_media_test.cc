// Media queries.
#include <gtest/gtest.h>

#include "svgml/svgml_media.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_test_util.h"

namespace {

using svgml_testing::SvgmlTest;

// Checks media query results, logged errors and token kinds against tables of short texts. The
// fixture gives each query test a view on a 384 by 500 window with a pixel scale of 2, and three
// variables: one true, one "0" and one holding text. Eval passes queries as NUL-terminated, and
// the expected 31 and 32 are SVGML_MEDIA_TRUE and SVGML_MEDIA_FALSE.
class MediaTest : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
    glueSetValue(ctx, GLUE_WINDOW_WIDTH, 384);
    glueSetValue(ctx, GLUE_WINDOW_HEIGHT, 500);
    glueSetFloatValue(ctx, GLUE_DEVICE_PIXEL_SCALE, 2.0f);
    host.environment["round"] = "1";
    host.environment["square"] = "0";
    host.environment["locale"] = "en-US";
  }
  int Eval(const char* query) { return evaluate_media_string(view, 0, query, SVGML_MEDIA_NUL_TERMINATED); }
  svgml* view = nullptr;
};

// The dp rows depend on the scale of 2: 12dp is 24 and below the width of 384, while 200dp is 400
// and is not. "theme" is left unset so that it equals null.
TEST_F(MediaTest, Queries) {
  struct Case {
    const char* query;
    int result;
  } cases[] = {
      {"", 31},
      {"   ", 31},
      {"all", 31},
      {"allx", 32},
      {"not all", 32},
      {"not square", 31},
      {"not round", 32},
      {"round", 31},
      {"square, round", 31},
      {"square, nothing", 32},
      {"(width >= 384)", 31},
      {"(width > 384)", 32},
      {"(200 <= width <= 400)", 31},
      {"(400 < height)", 31},
      {"(height < 400)", 32},
      {"(12dp < width)", 31},
      {"(200dp < width)", 32},
      {"(locale startsWith en)", 31},
      {"(locale startsWith fr)", 32},
      {"(locale = en-US)", 31},
      {"(theme = null)", 31},
      {"all and (width = 384)", 31},
      {"all and (width = 300)", 32},
      {"((round) or (square))", 31},
      {"(not (square) and (round))", 31},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.query), c.result) << c.query;
}

// The false "allx" matters: a true first query would return before the unexpected token is read.
// Likewise (round) is true so that "and" does not stop before the "or" is met.
TEST_F(MediaTest, ErrorsMakeTheListFalse) {
  view->state_flags |= SVGML_STATE_READING;  // errors are reported while markup is read
  struct Case {
    const char* query;
    const char* logged;
  } cases[] = {
      {"((round) and (square) or (round))", "Ambiguous comparison operators, use parentheses"},
      {"(width != 300)", "Invalid comparison operator '!='"},
      {"(width < abc)", "Invalid media feature"},
      {"not (width)", "Invalid media query"},
      {"allx (width)", "Unexpected token"},
      {"(a < b < c < d)", "Invalid media feature"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.query), 32) << c.query;
    EXPECT_TRUE(host.Logged(c.logged)) << c.query << " should log " << c.logged;
  }
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING);
}

// get_token takes only text, so no fixture is needed.
TEST(MediaTokens, Kinds) {
  struct Case {
    const char* text;
    int kind;
    int length;
  } cases[] = {
      {"  ", SVGML_TOKEN_END, 0},       {"(a)", SVGML_TOKEN_FEATURE, 3}, {"((a) or (b))", SVGML_TOKEN_CONDITION, 12},
      {"(a", SVGML_TOKEN_FEATURE, 2},   {", b", SVGML_TOKEN_COMMA, 1},   {"and(", SVGML_TOKEN_AND, 3},
      {"android", SVGML_TOKEN_TYPE, 7}, {"not x", SVGML_TOKEN_NOT, 3},   {"or", SVGML_TOKEN_OR, 2},
  };
  for (const Case& c : cases) {
    // No row expects -1, so an output left unwritten fails the comparison.
    int kind = -1, start = -1, length = -1;
    get_token(c.text, static_cast<int>(strlen(c.text)), &kind, &start, &length);
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

}  // namespace
