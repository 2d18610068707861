/*
 * Checks the small utilities against fixed values at their edges, and the fatal entry points by
 * letting them end a child process. For the latter, PrintReason is installed as the failure
 * handler: it prints the message it receives and exits with code 3. A matching text and code
 * therefore show that the message went all the way to the handler, and that the std::abort behind
 * it was not reached.
 */
#include <cstring>
#include <string>

#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_assert/handler.h"
#include "vek/base/runtime.h"
#include "vek/base/small_utils.h"
#include "xrb/string_builder.h"

namespace {

TEST(SmallUtilsTest, Crc8CheckValues) {
  using vek::base::crc8::Crc8ComputeBuffer;
  // No bytes leaves the initial value as the result.
  EXPECT_EQ(Crc8ComputeBuffer("", 0), 0xFF);
  EXPECT_EQ(Crc8ComputeBuffer("123456789", 9), 0xF7);
  EXPECT_EQ(Crc8ComputeBuffer("abc", 3), 0xE2);
}

TEST(SmallUtilsTest, DecimalDigits) {
  using xrb::math::NumberOfDecimalDigits;
  // Mostly pairs on both sides of a power of ten, where the digit estimate needs correcting, plus
  // 1023 and 1024, where the bit length changes but the digit count does not.
  const struct {
    uint64_t value;
    uint8_t digits;
  } cases[] = {{0, 1},
               {9, 1},
               {10, 2},
               {99, 2},
               {100, 3},
               {1023, 4},
               {1024, 4},
               {999999, 6},
               {1000000, 7},
               {4294967295u, 10},
               {9999999999999999999ull, 19},
               {10000000000000000000ull, 20},
               {18446744073709551615ull, 20}};
  for (const auto& c : cases) EXPECT_EQ(NumberOfDecimalDigits(c.value), c.digits) << c.value;
}

TEST(SmallUtilsTest, StringBuilderCutsAndStaysExhausted) {
  char buffer[8];
  xrb::StringBuilder builder(buffer, sizeof(buffer));
  builder.Printf("%d", 1234);
  EXPECT_TRUE(builder.status().ok());
  // Four of the eight bytes are taken, so "567" and the NUL fill the rest and "89" is lost.
  builder.Printf("%s", "56789");
  EXPECT_STREQ(builder.c_str(), "1234567");
  EXPECT_EQ(builder.size(), 7u);
  EXPECT_EQ(builder.status(), pw::Status::ResourceExhausted());
  // An empty text still fits in a full buffer, so this call succeeds while the overall status
  // keeps the earlier cut.
  builder.Printf("%s", "");
  EXPECT_TRUE(builder.last_status().ok());
  EXPECT_EQ(builder.status(), pw::Status::ResourceExhausted());
  builder.clear();
  EXPECT_TRUE(builder.status().ok());
  EXPECT_STREQ(builder.c_str(), "");
}

TEST(SmallUtilsTest, NamesAndBooleans) {
  using vek::hardware::touch::GestureType;
  EXPECT_EQ(vek::hardware::touch::GetGestureName(GestureType::kMotion), "Motion");
  EXPECT_EQ(vek::hardware::touch::GetGestureName(GestureType::kSwipeDown), "Swipe down");
  EXPECT_EQ(vek::hardware::touch::GetGestureName(GestureType::kWaterModeExit), "Water mode exit");
  EXPECT_EQ(vek::hardware::touch::GetGestureName(static_cast<GestureType>(200)), "Invalid");
  char text[8];
  xrb::ToString(true, text, sizeof(text));
  EXPECT_STREQ(text, "true");
  // Four bytes hold three characters and the NUL.
  xrb::ToString(false, text, 4);
  EXPECT_STREQ(text, "fal");
}

TEST(RuntimeTest, UnsignedDivisionByZeroYieldsZero) {
  // A marker value that shows whether the division wrote the remainder.
  uint64_t remainder = 77;
  EXPECT_EQ(vek::runtime::UDivModDI4(1000000000000ull, 0, &remainder), 0u);
  EXPECT_EQ(remainder, 77u);
  EXPECT_EQ(vek::runtime::UDivModDI4(1000000000007ull, 10, &remainder), 100000000000u);
  EXPECT_EQ(remainder, 7u);
}

[[noreturn]] void PrintReason(const char* message, const char* file, int line) {
  std::fprintf(stderr, "REASON<%s>\n", message);
  // Exits at once, without atexit handlers or static destructors, and so never returns to the
  // caller.
  std::_Exit(3);
}

TEST(RuntimeDeathTest, FatalEntryPointsReachTheCrashPathWithTheirText) {
  // The threadsafe style runs the test binary again for each child, which repeats the setup below
  // before it reaches its statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vek::freertos::test::ResetPort();
  pw::assert::SetFailureHandler(&PrintReason);
  EXPECT_EXIT(vek::runtime::StackCorruption(), ::testing::ExitedWithCode(3),
              "REASON<Crash: Stack corruption on main stack>");
  EXPECT_EXIT(vek::runtime::ThrowPoint("throw_bad_alloc"), ::testing::ExitedWithCode(3),
              "REASON<Crash: std::throw_bad_alloc>");
  EXPECT_EXIT(vek::runtime::AssertFailed("f.c", 3, "fn", "x > 0"), ::testing::ExitedWithCode(3),
              "REASON<Assertion failed: x > 0>");
  // Takes the path through SablenInternalLogFatal, hence the prefix in capitals.
  EXPECT_EXIT(__xrb_assert_func("f.c", 4, "y != 1"), ::testing::ExitedWithCode(3),
              "REASON<ASSERTION FAILED: y != 1>");
  pw::assert::SetFailureHandler(nullptr);
}

}  // namespace
