// Base logging through the log library: priorities, tags, and a failed
// check that ends the process with its condition's text.

#define LOG_TAG "LoggingTest"

#include "android-base/logging.h"

#include "android/log.h"
#include "android/log_capture.h"
#include "gtest/gtest.h"

namespace {

TEST(BaseLogging, SeveritiesBecomePriorities) {
  vek::android_log::ScopedCapture capture;
  LOG(INFO) << "GestureHal initialized" << '.';
  LOG(WARNING) << "attempt " << 3;
  LOG(ERROR) << "err " << -5;
  // Logged at the same priority as FATAL, yet the test goes on, because the destructor compares
  // the severity and not the priority.
  LOG(FATAL_WITHOUT_ABORT) << "still here";
  auto entries = capture.Entries();
  // A wrong count has to stop the test here, since the loop indexes the four-element arrays by
  // entries.size().
  ASSERT_EQ(entries.size(), 4u);
  const int priorities[] = {ANDROID_LOG_INFO, ANDROID_LOG_WARN, ANDROID_LOG_ERROR,
                            ANDROID_LOG_FATAL};
  const char* texts[] = {"GestureHal initialized.", "attempt 3", "err -5", "still here"};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].priority, priorities[i]);
    EXPECT_EQ(entries[i].tag, "LoggingTest");
    EXPECT_EQ(entries[i].text, texts[i]);
  }
}

TEST(BaseLogging, PassingCheckWritesNothingAndEvaluatesOnce) {
  vek::android_log::ScopedCapture capture;
  int evaluated = 0;
  // The macro's conditional skips the streamed part when the condition holds; a second evaluation
  // would leave the counter at 2.
  CHECK(++evaluated == 1) << "never written";
  EXPECT_EQ(evaluated, 1);
  EXPECT_TRUE(capture.Entries().empty());
}

TEST(BaseLoggingDeathTest, FailedCheckAborts) {
  const int status = -1;
  // CHECK turns its condition into text unexpanded, so the message shows this name and not 0.
  const int STATUS_OK = 0;  // NOLINT: the binder status' name
  EXPECT_DEATH(CHECK(status == STATUS_OK), "Check failed: status == STATUS_OK");
  // The expected text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(CHECK(status == STATUS_OK) << " (status " << status << ")",
               "Check failed: status == STATUS_OK \\(status -1\\)");
  EXPECT_DEATH(LOG(FATAL) << "gone", "gone");
}

}  // namespace
