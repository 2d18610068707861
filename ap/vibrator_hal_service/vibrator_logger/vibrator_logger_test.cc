/*
 * Exercises recording, dumping and timestamps through the real tracing calls, with a clock that
 * moves only when a test advances it, so expected dumps can be written out to the millisecond.
 * Captured system-log lines show what is forwarded, and closed pipes and sockets show how a failed
 * write ends a dump.
 */
#include "vibrator_logger/vibrator_logger.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vibrator_logger {
namespace {

using vibhal::tracing::Emit;
using vibhal::tracing::Span;

// 06-12 13:45:07 UTC, 2026.
const Clock::time_point kStart = Clock::from_time_t(1781271907);

// The tracing layers and logger are process-wide, so the fixture installs its own and removes them
// again for the next test.
class LoggerTest : public ::testing::Test {
 protected:
  LoggerTest() {
    // The clock callback captures this, so the layer must be gone before the fixture is; the
    // destructor body clears it while the members still exist.
    vibhal::tracing::SetLayers(
        {std::make_shared<RecorderLayer>(records_, [this] { return now_; })});
    vibhal::tracing::SetLogger(vibhal::tracing::MakeAndroidLogWriter("vibhal", Level::kInfo));
  }
  ~LoggerTest() override {
    vibhal::tracing::SetLayers({});
    vibhal::tracing::SetLogger(nullptr);
  }
  std::string Dump() {
    std::string text;
    vibhal::Status done = Dumper(records_).dump([&](const std::string& part) -> vibhal::Status {
      text += part;
      return {};
    });
    EXPECT_TRUE(done.ok());
    return text;
  }
  void Advance(std::chrono::microseconds step) { now_ += step; }

  std::shared_ptr<Records> records_ = std::make_shared<Records>();
  // The extra 456 microseconds show that output is truncated and that small steps carry over into
  // the next millisecond.
  Clock::time_point now_ = kStart + std::chrono::microseconds(123456);
  vek::android_log::ScopedCapture log_;
};

TEST_F(LoggerTest, EmptyDumpIsOneLine) { EXPECT_EQ(Dump(), "--- VibHal Logs Dump ---\n"); }

TEST_F(LoggerTest, RingKeepsTheLastEntriesAndListsTheFirstEvents) {
  // Fills the ring exactly, so nothing has been evicted yet, while the info list stopped growing
  // at 200.
  for (int i = 0; i < 4000; ++i) Emit(Level::kInfo, "t", "event " + std::to_string(i));
  EXPECT_EQ(records_->logs().front().name, "event 0");
  Emit(Level::kWarn, "t", "late warning");  // the 4001st evicts the first
  std::vector<LogEntry> logs = records_->logs();
  ASSERT_EQ(logs.size(), 4000u);
  EXPECT_EQ(logs.front().name, "event 1");
  EXPECT_EQ(logs.back().name, "late warning");
  std::vector<LogEntry> info = records_->info_logs();
  ASSERT_EQ(info.size(), 200u);
  EXPECT_EQ(info.back().name, "event 199");  // the 201st missed its list
  EXPECT_EQ(records_->warning_logs().size(), 1u);
  EXPECT_TRUE(records_->error_logs().empty());
}

TEST_F(LoggerTest, DumpWritesLevelListsThenSpansWithDepthsAndDurations) {
  {
    // The clock runs 123.456, 124.956, 127.956 and 128.955 ms past the second. The outer span thus
    // lasts 5.499 ms, printed as 5ms, and the second write 0.999 ms, printed as 0ms.
    Span on(Level::kInfo, "t", "on", {{"timeout_ms", "100"}});
    Emit(Level::kDebug, "t", "quiet");
    Advance(std::chrono::microseconds(1500));
    {
      Span first(Level::kInfo, "t", "write");
      Advance(std::chrono::milliseconds(3));
    }
    {
      Span second(Level::kInfo, "t", "write");
      Advance(std::chrono::microseconds(999));
    }
    Emit(Level::kError, "t", "failed", {{"id", "3"}});
    // The empty message is replaced by the field, which then no longer appears among the printed
    // fields.
    Emit(Level::kWarn, "t", "", {{"message", "named by field"}, {"error", "-8"}});
  }
  const std::string ts = "06-12 13:45:07..";
  // The 15 entries are four for each of the three spans plus three events. The debug event shows
  // up among the spans alone, and with no info event that section is missing altogether.
  const std::string expected =
      "--- VibHal Logs Dump ---\n"
      "\n--- Warning Logs (captured: 1) ---\n"
      "  " +
      ts +
      "128 [W] named by field (error=-8)\n"
      "\n--- Error Logs (captured: 1) ---\n"
      "  " +
      ts +
      "128 [E] failed (id=3)\n"
      "\n--- Spans (captured: 15) ---\n" +
      ts + "123 --> on(timeout_ms=100)\n" + ts + "123 (+) on\n" + "    " + ts + "123 [D] quiet\n" +
      "    " + ts + "124 --> write\n" + "    " + ts + "124 (+) write\n" + "    " + ts +
      "127 (-) write\n" + "    " + ts + "127 <-- write (3ms)\n" + "    " + ts + "127 --> write\n" +
      "    " + ts + "127 (+) write\n" + "    " + ts + "128 (-) write\n" + "    " + ts +
      "128 <-- write (0ms)\n" + "    " + ts + "128 [E] failed(id=3)\n" + "    " + ts +
      "128 [W] named by field(error=-8)\n" + ts + "128 (-) on\n" + ts + "128 <-- on (5ms)\n";
  EXPECT_EQ(Dump(), expected);
  // DEBUG stays out of the system log; forwarded texts carry their fields.
  EXPECT_EQ(log_.Texts("vibhal"),
            (std::vector<std::string>{"failed { id=3 }", "named by field { error=-8 }"}));
}

TEST_F(LoggerTest, InfoLinesHaveNoLabelAndACloseWithoutItsOpeningHasNoDuration) {
  {
    Span evicted(Level::kInfo, "t", "old");  // its NewSpan and Enter leave the ring
    Emit(Level::kInfo, "t", "plain");
    // With the span's two opening entries and "plain" this makes 4002, two over capacity, so
    // exactly the openings go. The exit and close then push out "plain" and one filler, yet
    // "plain" survives in the info list.
    for (int i = 0; i < 3999; ++i) Emit(Level::kTrace, "t", "filler");
  }
  std::string dump = Dump();
  EXPECT_NE(dump.find("\n--- Info Logs (captured: 1) ---\n  06-12 13:45:07..123 plain\n"),
            std::string::npos);
  // The line break right after the name shows that no duration was added.
  EXPECT_NE(dump.find("06-12 13:45:07..123 <-- old\n"), std::string::npos) << dump;
}

TEST_F(LoggerTest, AGoneReaderIsAWriteErrorNotASignal) {
  Emit(Level::kInfo, "t", "something");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // With no read end left, the very first write fails with EPIPE; an unhandled SIGPIPE would kill
  // the test process instead.
  close(pipe_fds[0]);
  vibhal::Status done = Dumper(records_).dump(FdWriter(pipe_fds[1]));
  close(pipe_fds[1]);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error().message(), "Broken pipe");

  int sockets[2];
  // A socket takes the send path, where the flag suppresses the signal, while the pipe above takes
  // the write path.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  close(sockets[0]);
  done = Dumper(records_).dump(FdWriter(sockets[1]));
  close(sockets[1]);
  EXPECT_FALSE(done.ok());
}

TEST(VibratorLoggerDeathTest, ASecondConfigurationIsFatal) {
  // The death test runs its statement in a child process, so the layers set there do not reach the
  // other tests.
  EXPECT_DEATH(
      {
        vibhal::tracing::SetLayers({vibhal::tracing::MakeSystemTraceLayer()});
        VibratorLogger::init_logger();
      },
      "Failed to initialize Vibtrator logger, logging won't work");
}

TEST(DumpTimestampTest, TwoFullStopsAndTruncatedMilliseconds) {
  // 7999 microseconds are 7.999 ms, cut to 7 and padded to three digits.
  EXPECT_EQ(DumpTimestamp(kStart + std::chrono::microseconds(7999)), "06-12 13:45:07..007");
  EXPECT_EQ(DumpTimestamp(kStart), "06-12 13:45:07..000");
}

}  // namespace
}  // namespace vibrator_logger
