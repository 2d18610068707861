// Schema version and custom colour references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_test_util.h"
#include "svgml/svgml_version.h"

namespace {

using svgml_testing::SvgmlTest;

// Runs the version hash with a checksum callback whose value and result come from two globals, so
// a test sets both before it asks for a version. The colour tests install a table of two names,
// store references to it in elements, swap the table and read the raw record words back. A last
// test runs update_color alone over a list of cases and needs no view.
uint32_t g_checksum = 0;
int g_checksum_result = 0;
// Writes the value even when it reports an error, so the failing case shows that the result
// decides and not the output.
int Checksum(gluecontext*, uint32_t* out) {
  *out = g_checksum;
  return g_checksum_result;
}

class SchemaVersionTest : public SvgmlTest {};

TEST_F(SchemaVersionTest, FollowsTheWidgetSetChecksum) {
  // Has to come before the callback is installed, as it covers the context without one.
  EXPECT_EQ(get_svgml_version(ctx), -1);  // no checksum callback
  ASSERT_EQ(glueSetWidgetSetChecksumCallback(ctx, Checksum), 0);
  // The globals outlive a test, so each test that reads the version sets them itself.
  g_checksum = 0;
  g_checksum_result = 0;
  int64_t base = get_svgml_version(ctx);
  ASSERT_GE(base, 0);
  EXPECT_EQ(get_svgml_version(ctx), base);  // stable
  // The checksum is the last value added to the running hash.
  g_checksum = 12345;
  // The layout part is multiplied before the checksum is added, so raising the checksum from 0 to
  // 12345 raises the version by 12345. The inner cast repeats the 32-bit wrap.
  EXPECT_EQ(get_svgml_version(ctx), static_cast<int64_t>(static_cast<uint32_t>(base + 12345)));
  g_checksum_result = 12;
  EXPECT_EQ(get_svgml_version(ctx), -1);
  g_checksum_result = 0;
}

TEST_F(SchemaVersionTest, RunningHash) {
  EXPECT_EQ(svgml_running_hash(0, 7), 7u);
  EXPECT_EQ(svgml_running_hash(1, 0), 131u);
  // 0xFFFFFFFF acts as -1 modulo 2^32, so the result is -131 + 1, which is 4294967166.
  EXPECT_EQ(svgml_running_hash(0xFFFFFFFFu, 1), static_cast<uint32_t>(0xFFFFFFFFull * 131 + 1));
}

// The layout is a file format: any change of an offset or size shows here.
TEST_F(SchemaVersionTest, PinnedLayoutHash) {
  ASSERT_EQ(glueSetWidgetSetChecksumCallback(ctx, Checksum), 0);
  g_checksum = 0;
  g_checksum_result = 0;
  // With a checksum of 0 this is the layout hash times 131, modulo 2^32. The value lies above 2^31
  // and must come back positive. An intended layout change needs a new number here.
  EXPECT_EQ(get_svgml_version(ctx), INT64_C(3076306570));
}

class CustomColorTest : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
    // Registered before the first table is set, so a later glueSetCustomColors can reach
    // update_custom_colors without the test calling it.
    ASSERT_EQ(glueSetColorUpdateCallback(ctx, update_custom_colors), 0);
    ASSERT_EQ(glueSetCustomColors(ctx, kTwo, 2, 0), 0);
  }
  // Takes the table away while the context still exists, so it comes before the base teardown.
  void TearDown() override {
    glueSetCustomColors(ctx, nullptr, 0, 0);
    SvgmlTest::TearDown();
  }
  uint32_t H(const char* name) { return parse_standard_attribute_type(name, static_cast<int>(strlen(name))); }
  void Set(uint32_t element, const char* name, const char* text) {
    ASSERT_EQ(parse_and_set_xml_elem_attribute(view, element, H(name), text, static_cast<int>(strlen(text))), 0)
        << name << "=" << text;
  }
  // Looks the record up on each call instead of keeping a pointer across appends, and copies the
  // bytes so that alignment does not matter.
  uint32_t Word(uint32_t element, uint32_t offset) {
    uint32_t word;
    memcpy(&word, reinterpret_cast<const uint8_t*>(get_svgelem(view, element, nullptr)) + offset, 4);
    return word;
  }
  // Writes past the attribute parser, which lets a test place a chosen reference at a chosen
  // offset.
  void SetWord(uint32_t element, uint32_t offset, uint32_t word) {
    memcpy(reinterpret_cast<uint8_t*>(get_svgelem(view, element, nullptr)) + offset, &word, 4);
  }
  static constexpr glue_custom_color kTwo[2] = {{0x0000FF, "alpha"}, {0x00FF00, "gamma"}};
  // Puts beta in the middle, so alpha keeps index 0 while gamma moves from 1 to 2. Both outcomes
  // show in one swap.
  static constexpr glue_custom_color kThree[3] = {{0x0000FF, "alpha"}, {0xFF0000, "beta"}, {0x00FF00, "gamma"}};
  svgml* view = nullptr;
};

TEST_F(CustomColorTest, ReferencesFollowTheirNamesIntoTheNewTable) {
  uint32_t svg = Append(view, 0, SVGML_TYPE_SVG, "svg");
  uint32_t rect = Append(view, svg, SVGML_TYPE_RECT, "rect");
  uint32_t gradient = Append(view, svg, 0x3340F, "gradient");
  uint32_t animate_color = Append(view, svg, 0x80F03, "anim");
  Set(svg, "viewport-fill", "gamma");
  Set(rect, "fill", "gamma");
  Set(rect, "stroke", "#123456");
  Set(gradient, "gradient-color1", "gamma");
  Set(gradient, "gradient-color2", "alpha");
  SetWord(animate_color, 96, 0xF0000001u);   // from
  SetWord(animate_color, 100, 0xF0000000u);  // to
  SetWord(animate_color, 104, 0x00ABCDEFu);  // by: a plain colour
  SetWord(animate_color, 108, 0xF0000001u);  // final value
  EXPECT_EQ(get_svgml_color(view, Word(rect, 56)), 0x00FF00u);

  // The update runs through the callback registered in SetUp.
  ASSERT_EQ(glueSetCustomColors(ctx, kThree, 3, 1), 0);
  EXPECT_EQ(Word(svg, 104), 0xF0000002u);
  EXPECT_EQ(Word(rect, 56), 0xF0000002u);
  // Red sits in the low byte, so #123456 is stored as 0x563412, and the swap leaves it alone.
  EXPECT_EQ(Word(rect, 60), 0x563412u);
  EXPECT_EQ(Word(gradient, 132), 0xF0000002u);
  EXPECT_EQ(Word(gradient, 136), 0xF0000000u);
  EXPECT_EQ(Word(animate_color, 96), 0xF0000002u);
  EXPECT_EQ(Word(animate_color, 100), 0xF0000000u);
  EXPECT_EQ(Word(animate_color, 104), 0x00ABCDEFu);
  EXPECT_EQ(Word(animate_color, 108), 0xF0000002u);
  EXPECT_EQ(get_svgml_color(view, Word(rect, 56)), 0x00FF00u);
  EXPECT_EQ(get_svgml_color(view, 0x00123456u), 0x00123456u);
}

TEST_F(CustomColorTest, OversizedTableChangesNothing) {
  uint32_t rect = Append(view, 0, SVGML_TYPE_RECT);
  Set(rect, "fill", "gamma");
  // Each entry carries the name being looked for, so the count of 256 is the one reason to fail.
  std::vector<glue_custom_color> big(256, glue_custom_color{0, "gamma"});
  EXPECT_EQ(update_custom_colors(ctx, kTwo, 2, big.data(), 256), 75);
  EXPECT_EQ(Word(rect, 56), 0xF0000001u);
}

TEST_F(CustomColorTest, MissingNameStopsTheUpdate) {
  uint32_t first = Append(view, 0, SVGML_TYPE_RECT);
  uint32_t second = Append(view, 0, SVGML_TYPE_RECT);
  Set(first, "fill", "alpha");
  Set(second, "fill", "gamma");
  static const glue_custom_color kOnlyGamma[1] = {{0x00FF00, "gamma"}};
  // The first element refers to alpha, which the new table lacks, so the walk ends there.
  EXPECT_EQ(update_custom_colors(ctx, kTwo, 2, kOnlyGamma, 1), 22);
  EXPECT_EQ(Word(first, 56), 0xF0000000u);   // keeps its old index
  // Gamma has index 0 in the new table, so a visit would have turned this word into 0xF0000000.
  EXPECT_EQ(Word(second, 56), 0xF0000001u);  // not visited
}

TEST(UpdateColor, Cases) {
  static const glue_custom_color kOld[3] = {{1, "a"}, {2, ""}, {3, nullptr}};
  // The name a stands at index 1, so a re-resolved 0xF0000000 visibly becomes 0xF0000001.
  static const glue_custom_color kNew[2] = {{1, "x"}, {1, "a"}};
  struct Case {
    uint32_t word;
    const glue_custom_color* old_table;
    int old_count;
    int result;
    uint32_t after;
  } cases[] = {
      {0x00123456u, nullptr, 0, 0, 0x00123456u},  // plain colours need no table
      {0x80000000u, kOld, 3, 0, 0x80000000u},     // undefined
      {0xF0000000u, kOld, 3, 0, 0xF0000001u},    {0xF0000000u, nullptr, 0, 22, 0xF0000000u},
      {0xF0000003u, kOld, 3, 22, 0xF0000003u},  // index past the old table
      {0xF0000001u, kOld, 3, 22, 0xF0000001u},  // empty name
      {0xF0000002u, kOld, 3, 22, 0xF0000002u},  // no name
  };
  for (const Case& c : cases) {
    uint32_t word = c.word;
    EXPECT_EQ(update_color(&word, c.old_table, c.old_count, kNew, 2), c.result) << std::hex << c.word;
    EXPECT_EQ(word, c.after) << std::hex << c.word;
  }
  uint32_t word = 0xF0000000u;
  // The same lookup succeeds above with a count of 2; with 1 the search ends before the matching
  // entry.
  EXPECT_EQ(update_color(&word, kOld, 3, kNew, 1), 22);  // found only past the new count
}

}  // namespace
