// The barometer model's pressure scripts: what parses, what is refused, and
// the pressure between, before and after the rows.

#include <sstream>

#include "gtest/gtest.h"
#include "sim_devices/sim_cdpb22.h"

namespace vek::device::palvine::host {
namespace {

TEST(PressureScriptTest, ParsesRowsAndRefusesAnythingElse) {
  std::istringstream good("# a climb\n0 1013.25\n\n10 1013.25 # level\n25 1012.89\n25 1012.5\n");
  const auto rows = ParsePressureScript(good);
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_DOUBLE_EQ((*rows)[2].t_s, 25.0);
  EXPECT_DOUBLE_EQ((*rows)[2].hpa, 1012.89);
  for (const char* bad :
       {"", "# nothing\n", "1\n", "1 1000 2\n", "2 1000\n1 1000\n", "-1 1000\n", "nan 1000\n",
        "1 nan\n", "1 299\n", "1 1201\n", "x 1000\n", "1 1000x\n"}) {
    std::istringstream in(bad);
    EXPECT_FALSE(ParsePressureScript(in).has_value()) << bad;
  }
}

TEST(PressureScriptTest, InterpolatesBetweenRowsAndHoldsTheEnds) {
  const std::vector<PressureScriptRow> rows = {
      {1.0, 1000.0}, {3.0, 1002.0}, {3.0, 990.0}, {5.0, 994.0}};
  EXPECT_DOUBLE_EQ(PressureScriptAt(rows, 0.0), 1000.0);
  EXPECT_DOUBLE_EQ(PressureScriptAt(rows, 2.0), 1001.0);
  // A step at 3 s: the later row from then on.
  EXPECT_DOUBLE_EQ(PressureScriptAt(rows, 3.0), 990.0);
  EXPECT_DOUBLE_EQ(PressureScriptAt(rows, 4.5), 993.0);
  EXPECT_DOUBLE_EQ(PressureScriptAt(rows, 60.0), 994.0);
}

}  // namespace
}  // namespace vek::device::palvine::host
