/*
 * Checks status codes, error propagation through results, the text of fatal checks, and log
 * capture. Half yields a value or an error, and Quarter chains it twice through the try macros, so
 * the tests can make either step succeed or fail.
 */
#include <string>

#include "gtest/gtest.h"
#include "pw_assert/check.h"
#include "pw_assert/handler.h"
#include "pw_log/host_sink.h"
#include "pw_log/log.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_status/try.h"

namespace {

TEST(Status, CodesAreNumberedInStandardOrder) {
  EXPECT_EQ(pw::OkStatus().code(), 0);
  EXPECT_EQ(pw::Status::Cancelled().code(), 1);
  EXPECT_EQ(pw::Status::InvalidArgument().code(), 3);
  EXPECT_EQ(pw::Status::ResourceExhausted().code(), 8);
  EXPECT_EQ(pw::Status::Unimplemented().code(), 12);
  EXPECT_EQ(pw::Status::Unauthenticated().code(), 16);
  EXPECT_STREQ(pw::Status::DataLoss().str(), "DATA_LOSS");
  pw::Status s;
  s.Update(pw::Status::Aborted());
  // Ignored, because Update keeps the first error.
  s.Update(pw::Status::Internal());
  EXPECT_EQ(s, pw::Status::Aborted());
}

pw::Result<int> Half(int v) {
  if (v % 2 != 0) return pw::Status::InvalidArgument();
  return v / 2;
}

// A failing Half makes the macro return its status at once. 8 gives 4, then 2; 6 gives 3, which
// the second Half rejects.
pw::Status Quarter(int v, int* out) {
  PW_TRY_ASSIGN(int h, Half(v));
  PW_TRY_ASSIGN(*out, Half(h));
  return pw::OkStatus();
}

TEST(Result, ValueOrStatusAndTryMacros) {
  int out = 0;
  EXPECT_EQ(Quarter(8, &out), pw::OkStatus());
  EXPECT_EQ(out, 2);
  EXPECT_EQ(Quarter(6, &out), pw::Status::InvalidArgument());
  pw::Result<std::string> r = std::string("abc");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 3u);
  EXPECT_EQ(Half(3).value_or(-1), -1);
}

TEST(CheckDeathTest, MessagesNameTheExpressionAndValues) {
  int alignment = -4;
  // The INT form also prints both operand values; the plain form below prints just the expression.
  EXPECT_DEATH(PW_CHECK_INT_GT(alignment, 0), "Check failed: alignment \\(=-4\\) > 0 \\(=0\\)\\.");
  EXPECT_DEATH(PW_CHECK(alignment > 0), "Check failed: alignment > 0\\.");
  EXPECT_DEATH(PW_CRASH("Invalid ServiceId: %u", 40u), "Crash: Invalid ServiceId: 40");
  EXPECT_DEATH((void)Half(3).value(), "Check failed: ok\\(\\)");
}

TEST(Log, HostSinkCapturesFormattedEntries) {
  // Created before the log calls so that both entries fall within its lifetime.
  pw::log_host::ScopedCapture capture;
  PW_LOG_INFO("value=%d", 42);
  PW_LOG_WARN("second");
  EXPECT_TRUE(capture.Contains("value=42"));
  EXPECT_EQ(capture.Count("second"), 1u);
}

}  // namespace
