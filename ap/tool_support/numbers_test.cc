// The command-line number readers take a whole decimal number within the
// bounds and nothing else.

#include "tool_support/numbers.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "gtest/gtest.h"

namespace {

using tool_support::ParseDecimal;
using tool_support::ParseWhole;

TEST(ToolNumbersTest, WholeNumbersParseWholeAndFit) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // The bounds used below are the full int32_t range, so 2147483648 is refused by from_chars as
  // out of range and not by the comparison with max. Where digits lead, as in "5s", "2.5" or
  // "0x10", reading stops early and the unread rest causes the refusal.
  for (const Case& c : {
           Case{"0", 0},
           Case{"42", 42},
           Case{"-7", -7},
           Case{"2147483647", INT32_MAX},
           Case{"2147483648", std::nullopt},
           Case{"4294967297", std::nullopt},  // 1 once cut to 32 bits
           Case{"9223372036854775807", std::nullopt},
           Case{"99999999999999999999999", std::nullopt},
           Case{"", std::nullopt},
           Case{"+5", std::nullopt},
           Case{" 5", std::nullopt},
           Case{"5 ", std::nullopt},
           Case{"5s", std::nullopt},
           Case{"0x10", std::nullopt},
           Case{"1e3", std::nullopt},
           Case{"2.5", std::nullopt},
           Case{"-", std::nullopt},
       }) {
    EXPECT_EQ(ParseWhole<int32_t>(c.text, INT32_MIN, INT32_MAX), c.value) << c.text;
  }
  // Both bounds are inclusive: 16 and 0 parse as numbers and fail only the comparison, while 15
  // passes.
  EXPECT_EQ(ParseWhole<int>("16", 1, 15), std::nullopt);
  EXPECT_EQ(ParseWhole<int>("0", 1, 15), std::nullopt);
  EXPECT_EQ(ParseWhole<int>("15", 1, 15), 15);
  // For an unsigned type from_chars takes no minus sign, so -1 is refused instead of wrapping to
  // 4294967295.
  EXPECT_EQ(ParseWhole<uint32_t>("-1", 0, UINT32_MAX), std::nullopt);
}

TEST(ToolNumbersTest, DecimalsAreFiniteAndWithinTheirBounds) {
  // With the widest finite bounds, 1e309 is refused by from_chars as out of range, and the
  // spellings of infinity and not-a-number by the letter check that runs before it.
  constexpr double kMax = std::numeric_limits<double>::max();
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  for (const Case& c : {
           Case{"2.5", 2.5},
           Case{"50", 50.0},
           Case{"1e3", 1000.0},
           Case{"-5", -5.0},
           Case{".5", 0.5},
           Case{"1e308", 1e308},
           Case{"1e309", std::nullopt},
           Case{"-1e309", std::nullopt},
           Case{"nan", std::nullopt},
           Case{"NaN", std::nullopt},
           Case{"inf", std::nullopt},
           Case{"-inf", std::nullopt},
           Case{"infinity", std::nullopt},
           Case{"0x10", std::nullopt},
           Case{"", std::nullopt},
           Case{" 1", std::nullopt},
           Case{"1,5", std::nullopt},
           Case{"1.5.2", std::nullopt},
           Case{"+1", std::nullopt},
       }) {
    EXPECT_EQ(ParseDecimal(c.text, -kMax, kMax), c.value) << c.text;
  }
  EXPECT_EQ(ParseDecimal("-5", 0, 100), std::nullopt);
  EXPECT_EQ(ParseDecimal("100.5", 0, 100), std::nullopt);
  // This is a finite double that parses well; only the upper bound, the largest int32_t, keeps it
  // out.
  EXPECT_EQ(ParseDecimal("1e30", 0, 2147483647.0), std::nullopt);
}

}  // namespace
