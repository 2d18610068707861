/*
 * Runs a table of property texts through the parser: "3" and "-1" fall back to 1, while "abc"
 * gives 0.
 */
#include "tdmx/log_level.h"

#include <gtest/gtest.h>

namespace {

TEST(HdrLogLevel, PropertyTextToLevel) {
  struct Case {
    const char* text;
    int level;
  } cases[] = {{nullptr, 1}, {"", 1},  {"3", 1}, {"-1", 1}, {"0", 0},
               {"abc", 0},   {"1", 1}, {"2", 2}, {"2x", 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(tdmx::ParseHdrLogLevel(c.text), c.level) << (c.text ? c.text : "unset");
  }
}

}  // namespace
