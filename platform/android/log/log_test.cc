/*
 * Checks log calls through a ScopedCapture, which records what the calls write so that a test can
 * read it back by entry or by tag. One case covers formatting, priority and tag, the other the
 * process's minimum priority.
 */
#include "android/log.h"

#include <gtest/gtest.h>

#include "android/log_capture.h"

namespace {

TEST(AndroidLog, PrintFormatsAndRecordsWithTagAndPriority) {
  vek::android_log::ScopedCapture capture;
  EXPECT_GT(__android_log_print(ANDROID_LOG_WARN, "pruli", "value %d of %s", 7, "x"), 0);
  __android_log_write(ANDROID_LOG_ERROR, "other", "second");
  auto entries = capture.Entries();
  // Stops the test on a wrong count, since the next lines index into entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].priority, ANDROID_LOG_WARN);
  EXPECT_EQ(entries[0].tag, "pruli");
  EXPECT_EQ(entries[0].text, "value 7 of x");
  EXPECT_EQ(capture.Texts("other"), std::vector<std::string>{"second"});
}

TEST(AndroidLog, MinimumPriorityFiltersEntries) {
  vek::android_log::ScopedCapture capture;
  int previous = __android_log_set_minimum_priority(ANDROID_LOG_WARN);
  // INFO passes the VERBOSE default given here, so the false result comes from the WARN minimum.
  EXPECT_FALSE(__android_log_is_loggable(ANDROID_LOG_INFO, "pruli", ANDROID_LOG_VERBOSE));
  EXPECT_TRUE(__android_log_is_loggable(ANDROID_LOG_ERROR, "pruli", ANDROID_LOG_VERBOSE));
  __android_log_write(ANDROID_LOG_INFO, "pruli", "dropped");
  __android_log_write(ANDROID_LOG_WARN, "pruli", "kept");
  // The minimum outlives the test, so the old value goes back before the last checks, which rely
  // on it.
  __android_log_set_minimum_priority(previous);
  EXPECT_EQ(capture.Texts("pruli"), std::vector<std::string>{"kept"});
  // Without a minimum of its own the caller's default decides.
  EXPECT_FALSE(__android_log_is_loggable(ANDROID_LOG_DEBUG, "pruli", ANDROID_LOG_INFO));
  EXPECT_FALSE(__android_log_is_loggable(ANDROID_LOG_SILENT, "pruli", ANDROID_LOG_VERBOSE));
}

}  // namespace
