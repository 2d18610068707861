// The board's loggers as each board's logging unit builds them: the first
// board's 33 with the power-rail (ODPM) logger, the second board's the same
// 32 without it (VEK_RDL_CORVATH).

#include "vek/sensors/logging/board_logging.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/rdl/recording_debug_log.h"
#include "vud/testing/vud_test_env.h"

namespace vek::sensors::logging {
namespace {

class BoardLoggingTest : public vud::testing::VudTestEnv {};

TEST_F(BoardLoggingTest, TheBoardsLoggersAreBuiltInTheManagersOrder) {
  rdl::testing::RecordingDebugLog debug_log;
  EXPECT_TRUE(BoardLoggers().empty());
  StartBoardLogging(debug_log, nullptr);
  std::vector<std::string> names;
  for (const SensorLogger* logger : BoardLoggers()) names.push_back(logger->name());
#if VEK_RDL_CORVATH
  ASSERT_EQ(names.size(), 32u);
  for (const std::string& name : names) EXPECT_NE(name, "odpm");
#else
  ASSERT_EQ(names.size(), 33u);
  EXPECT_EQ(names[27], "odpm");
  names.erase(names.begin() + 27);
#endif
  // The power-rail logger's neighbours close up on the second board.
  EXPECT_EQ(names[26], "swim_lap");
  EXPECT_EQ(names[27], "ceda_minute_record");
  // Started once.
  const auto first = BoardLoggers();
  StartBoardLogging(debug_log, nullptr);
  EXPECT_EQ(BoardLoggers().data(), first.data());
}

}  // namespace
}  // namespace vek::sensors::logging
