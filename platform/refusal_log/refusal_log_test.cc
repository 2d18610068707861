#include "vek/shared/refusal_log.h"

#include <chrono>
#include <string>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "pw_log/log.h"

namespace vek::shared {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RefusalLogTest, FirstRefusalThenOneLineAMinuteWithTheCountSinceTheLast) {
  RefusalLog log;
  pw::log_host::ScopedCapture capture;
  // 10 refusals a second for three and a half minutes, starting late in a run.
  const milliseconds start = seconds(5000);
  for (int i = 0; i < 2100; ++i) {
    VEK_LOG_REFUSAL(log, start + milliseconds(100 * i), PW_LOG_WARN, "Refused request %d", 7);
  }
  EXPECT_EQ(capture.Text(),
            "Refused request 7\n"
            "Refused request 7 (600 refused since the last report)\n"
            "Refused request 7 (600 refused since the last report)\n"
            "Refused request 7 (600 refused since the last report)\n");
  EXPECT_EQ(log.total(), 2100u);
}

TEST(RefusalLogTest, QuietMinutesAndOneRefusalLogTheLineAsItStands) {
  struct Case {
    seconds at;
    uint32_t reported;  // 0: no line
  };
  const Case cases[] = {
      {seconds(0), 1},   // the first in the run, at the clock's start
      {seconds(59), 0},  // within the minute
      {seconds(59), 0},
      {seconds(60), 3},   // a minute after the first line: itself and the two before
      {seconds(600), 1},  // after a quiet time: itself
      {seconds(601), 0},
  };
  RefusalLog log;
  for (const Case& c : cases) {
    EXPECT_EQ(log.Refuse(c.at), c.reported) << c.at.count();
  }
  EXPECT_EQ(log.total(), 6u);
}

TEST(RefusalLogTest, SecondsCountWrapping) {
  RefusalLog log;
  const uint64_t near_wrap = 0xFFFFFFF0u;
  EXPECT_EQ(log.Refuse(seconds(near_wrap)), 1u);
  EXPECT_EQ(log.Refuse(seconds(near_wrap + 30)), 0u);
  EXPECT_EQ(log.Refuse(seconds(near_wrap + 61)), 2u);
}

}  // namespace
}  // namespace vek::shared
