// A section's position and a group's rotation set on parsed records: a
// value equal to the stored one changes nothing, another is stored with its
// change mark (the record's bit, or the view's moved-sections flag).
#include "svgml/svgml_elem_setters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "svgml/svgml_geometry.h"
#include "svgml/svgml_test_util.h"

namespace {

constexpr uint32_t kChangeFlags = 29;

class ElemSettersTest : public svgml_testing::ParserFixture {
 protected:
  svgelement* Record(const char* id) { return get_svgml_elem(view, find_svgml_elem(view, 0, 0, 0, 0, id), 0); }
  static uint8_t Changes(const svgelement* e) { return reinterpret_cast<const uint8_t*>(e)[kChangeFlags]; }
  static void ClearChanges(svgelement* e) { reinterpret_cast<uint8_t*>(e)[kChangeFlags] = 0; }
};

TEST_F(ElemSettersTest, ASectionMovesOnlyForAnotherValue) {
  Parse("<svg><section id='s' x='10' y='20%' width='50' height='50'/></svg>");
  svgelement* s = Record("s");
  ASSERT_NE(s, nullptr);
  svgml_length x = svgml_geometry::Length(s, 112), y = svgml_geometry::Length(s, 124);
  ClearChanges(s);
  // The same values (within 0.00001) and kind: nothing.
  ASSERT_EQ(set_svgml_section_x(nullptr, s, x.absolute + 0.000001f, x.percent, x.flags, 0), 0);
  ASSERT_EQ(set_svgml_section_y(nullptr, s, y.absolute, y.percent, y.flags, 0), 0);
  EXPECT_EQ(Changes(s), 0);
  // Another x: stored and marked on the record.
  ASSERT_EQ(set_svgml_section_x(nullptr, s, 30, 0, x.flags, 0), 0);
  EXPECT_EQ(svgml_geometry::Length(s, 112).absolute, 30.0f);
  EXPECT_EQ(Changes(s), 0x40);
  // Another kind with the same parts is a change too; with the view and
  // the flag, the view's sections are marked as moved instead.
  ClearChanges(s);
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_SECTION_MOVED);
  ASSERT_EQ(set_svgml_section_y(view, s, y.absolute, y.percent, y.flags ^ 2u, 1), 0);
  EXPECT_NE(view->state_flags & SVGML_STATE_SECTION_MOVED, 0u);
  EXPECT_EQ(Changes(s), 0);
  // NaN equals NaN.
  ASSERT_EQ(set_svgml_section_x(nullptr, s, NAN, 0, x.flags, 0), 0);
  ClearChanges(s);
  ASSERT_EQ(set_svgml_section_x(nullptr, s, NAN, 0, x.flags, 0), 0);
  EXPECT_EQ(Changes(s), 0);
}

TEST_F(ElemSettersTest, AGroupTurnsOnlyForAnotherAngle) {
  Parse("<svg><g id='g' transform='rotate(30)'/></svg>");
  svgelement* g = Record("g");
  ASSERT_NE(g, nullptr);
  int32_t angle;
  std::memcpy(&angle, reinterpret_cast<const uint8_t*>(g) + 140, 4);
  EXPECT_EQ(angle, 30 << 16) << "the transform's angle";
  ClearChanges(g);
  ASSERT_EQ(set_svgml_group_rotation(g, 30 << 16), 0);
  EXPECT_EQ(Changes(g), 0);
  ASSERT_EQ(set_svgml_group_rotation(g, 45 << 16), 0);
  std::memcpy(&angle, reinterpret_cast<const uint8_t*>(g) + 140, 4);
  EXPECT_EQ(angle, 45 << 16);
  EXPECT_EQ(Changes(g), 0x20);
}

TEST(ElemSetters, LengthAndFixedComparisons) {
  EXPECT_EQ(is_length_value_undefined_or_expected(0, 0, 1, 5, 5, 0), 1) << "automatic";
  EXPECT_EQ(is_length_value_undefined_or_expected(5, 10, 2, 5.000001f, 10, 2), 1);
  EXPECT_EQ(is_length_value_undefined_or_expected(5, 10, 0, 5, 10, 2), 0) << "another kind";
  EXPECT_EQ(is_length_value_undefined_or_expected(5, 10, 0, 6, 10, 0), 0);
  EXPECT_EQ(is_fixed_value_undefined_or_expected(static_cast<int32_t>(0x80000000u), 7), 1);
  EXPECT_EQ(is_fixed_value_undefined_or_expected(7 << 16, 7), 1);
  EXPECT_EQ(is_fixed_value_undefined_or_expected(7 << 16, 8), 0);
}

}  // namespace
