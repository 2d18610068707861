// Exercises the log back ends end to end: the fixture tests make log calls, then pull the entries
// back out of the shared multisink through a drain, parse them and compare the fields. Tokenized
// messages are turned back into text with the token database in the test's own executable. Fatal
// logs run in child processes, because they end in the failure handler. The last test switches to
// crash-time mode and reads the simulated UART's output instead of the drain.
#define PW_LOG_MODULE_NAME "LOGTEST"

#include "vek/log/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "am_sim/sim.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_assert/handler.h"
#include "pw_log/log.h"
#include "pw_log/log.pb.h"
#include "pw_log_string/handler.h"
#include "pw_tokenizer/base64.h"
#include "pw_tokenizer/detokenize.h"
#include "xrb/crash_time_tty.h"

namespace vek::log {
namespace {

const pw::tokenizer::Detokenizer& OwnDetokenizer() {
  // Static, so the executable is read once and later calls share the result.
  static const pw::tokenizer::Detokenizer detokenizer =
      *pw::tokenizer::Detokenizer::FromElfFile("/proc/self/exe");
  return detokenizer;
}

std::string AsString(pw::ConstByteSpan bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freertos::test::ResetPort();
    GetMultiSink().AttachDrain(drain_);
    // Skip what earlier tests left behind.
    while (Next().has_value()) {
    }
  }
  // The drain is a member of the fixture while the multisink outlives it, so it must be detached
  // before the fixture is destroyed.
  void TearDown() override { GetMultiSink().DetachDrain(drain_); }

  // Pops one entry, or returns nullopt on any error status, which is how an empty sink shows. The
  // entry is a view into the local buffer, so its bytes are copied into last_raw_ before the
  // buffer goes away.
  std::optional<pw::log::LogEntry> Next() {
    std::byte buffer[kMaxLogEntrySize];
    uint32_t drops = 0, ingress = 0;
    auto entry = drain_.GetEntry(buffer, drops, ingress);
    if (!entry.ok()) return std::nullopt;
    pw::log::LogEntry parsed;
    last_raw_ = AsString(*entry);
    EXPECT_TRUE(parsed.ParseFromString(last_raw_));
    EXPECT_LE(entry->size(), kMaxLogEntrySize);
    return parsed;
  }

  pw::multisink::MultiSink::Drain drain_;
  std::string last_raw_;  // the bytes of the entry Next() returned
};

TEST_F(LogTest, TokenizedCallBecomesOneEntry) {
  freertos::test::Tick(42);
  // The sum names the line right below; keep the two statements adjacent, or the line_level check
  // fails.
  const int line = __LINE__ + 1;
  PW_LOG_INFO("Battery at %d%% (%s)", 57, "charging");
  auto entry = Next();
  ASSERT_TRUE(entry.has_value());
  const std::string message = entry->message();
  EXPECT_EQ(OwnDetokenizer().Detokenize(pw::as_bytes(pw::span<const char>(message))),
            std::string("■msg♦Battery at 57% (charging)■module♦LOGTEST■file♦") + __FILE__);
  EXPECT_EQ(entry->line_level(), static_cast<uint32_t>(line) << 3 | PW_LOG_LEVEL_INFO);
  EXPECT_EQ(entry->flags(), 0u);
  EXPECT_EQ(entry->timestamp(), 42);
  // The module is already part of the tokenized text, so the separate field stays empty.
  EXPECT_TRUE(entry->module().empty());
  // Fields in order: message, line_level, timestamp; flags 0 produce no field 3.
  ASSERT_EQ(last_raw_[0], '\x0A');
  // Skips the key byte and a one-byte length, which is enough only while the message is shorter
  // than 128 bytes.
  const size_t after_message = 2 + static_cast<uint8_t>(last_raw_[1]);
  // A key is the field number shifted left by 3 plus the wire type: 0x10 is field 2 as a varint,
  // 0x20 is field 4.
  EXPECT_EQ(last_raw_[after_message], '\x10');
  // The 3 is one key byte plus a two-byte varint, which holds while the logging line lies between
  // 16 and 2047.
  EXPECT_EQ(last_raw_[after_message + 3], '\x20');

  PW_LOG(PW_LOG_LEVEL_WARN, "LOGTEST", 2, "flagged");
  entry = Next();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->flags(), 2u);
  EXPECT_EQ(entry->line_level() & 7, static_cast<uint32_t>(PW_LOG_LEVEL_WARN));
}

TEST_F(LogTest, StringLogsCutTextAndModule) {
  const std::string long_text(200, 'x');
  const std::string long_module(40, 'm');
  pw_log_string_HandleMessage(PW_LOG_LEVEL_ERROR, 0, long_module.c_str(), "f.cc", 9, "%s",
                              long_text.c_str());
  auto entry = Next();
  ASSERT_TRUE(entry.has_value());
  // The 128-byte limit includes the NUL, leaving 127 characters: 124 of the text and three dots.
  EXPECT_EQ(entry->message(), std::string(124, 'x') + "...");
  // The module limit of 36 counts the dots too: 33 + 3.
  EXPECT_EQ(entry->module(), std::string(33, 'm') + "...");
  // Just the level: the line number 9 passed in is not recorded for string logs.
  EXPECT_EQ(entry->line_level(), static_cast<uint32_t>(PW_LOG_LEVEL_ERROR));

  pw_log_string_HandleMessage(PW_LOG_LEVEL_INFO, 0, "", "f.cc", 9, "short %d", 1);
  entry = Next();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->message(), "short 1");
  EXPECT_TRUE(entry->module().empty());
}

TEST_F(LogTest, ApWakeUpTriggers) {
  // Both events are logged before the first read, so this also relies on entries coming out in
  // call order.
  LogApWakeUpTriggerEventFromChannel("render", 18);
  LogApWakeUpTriggerEventFromChre("hr", 0x476f6f676c000001ull, 7, 0x9026);
  auto entry = Next();
  ASSERT_TRUE(entry.has_value());
  const std::string m1 = entry->message();
  EXPECT_NE(OwnDetokenizer()
                .Detokenize(pw::as_bytes(pw::span<const char>(m1)))
                ->find("Pellak channel render (18) triggered AP wake up"),
            std::string::npos);
  entry = Next();
  ASSERT_TRUE(entry.has_value());
  const std::string m2 = entry->message();
  EXPECT_NE(OwnDetokenizer()
                .Detokenize(pw::as_bytes(pw::span<const char>(m2)))
                ->find("CHRE nanoapp hr (ID 0x476f6f676c000001, messageType: 7, hostEndpoint: "
                       "0x9026) triggered AP wake up"),
            std::string::npos);
}

// The reason a fatal log hands to the crash path, printed for the death test.
[[noreturn]] void PrintReasonAndExit(const char* message, const char* file, int line) {
  std::fprintf(stderr, "REASON<%s>\n", message);
  // _Exit does not flush stdio, so the reason is pushed out first for the parent to match.
  std::fflush(stderr);
  std::_Exit(3);
}

TEST(LogDeathTest, FatalLogsStopWithTheirText) {
  // In this style the child runs the binary again and reaches the death statement through the
  // lines before it, so the handler has to be installed inside this test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  pw::assert::SetFailureHandler(&PrintReasonAndExit);
  EXPECT_EXIT(pw_log_string_HandleMessage(PW_LOG_LEVEL_FATAL, 0, "M", "f.cc", 1, "bad %d", 7),
              ::testing::ExitedWithCode(3), "REASON<bad 7>");
  // A tokenized fatal log's reason is its message as prefixed Base64.
  const auto fatal = [] { PW_LOG(PW_LOG_LEVEL_FATAL, "M", 0, "fatal %u", 99u); };
  // Checks only the shape, a "$" followed by Base64 characters, since the token's value depends on
  // the build.
  EXPECT_EXIT(fatal(), ::testing::ExitedWithCode(3), "REASON<\\$[A-Za-z0-9+/=]+>");
  pw::assert::SetFailureHandler(nullptr);
}

TEST_F(LogTest, CrashTimeModeGoesToTheConsoleOnly) {
  am_sim::PowerOnReset();
  freertos::test::ResetPort();
  xrb::CrashTimeUart uart(0, 115200);
  xrb::CrashTimeTty tty(uart);
  ASSERT_TRUE(tty.Enable().ok());
  // The console is set before the mode is switched, so the first crash-time log already has
  // somewhere to go.
  SetCrashTimeTty(&tty);
  EnterCrashTimeLoggingMode();
  PW_LOG_ERROR("after the crash %d", 3);
  pw_log_string_HandleMessage(PW_LOG_LEVEL_INFO, 0, "SH", "f.cc", 1, "plain");
  EXPECT_FALSE(Next().has_value());

  const std::vector<uint8_t> out = am_sim::UartOutput(0);
  const std::string text(out.begin(), out.end());
  // Two framed stream lines tagged "LOG", each one LogEntries with one entry.
  std::vector<std::string> lines;
  // A line runs from a 0x02 byte to CR, LF, 0x03; the payload between them is kept without these
  // marks.
  for (size_t at = 0; (at = text.find('\x02', at)) != std::string::npos; ++at) {
    const size_t end = text.find("\r\n\x03", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(text.substr(at + 1, end - at - 1));
  }
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string prefix = R"({"type": "stream", "name": "LOG", "data": ")";
    ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
    // The stream carries bare Base64, while the decoder expects the "$" prefix, so it is put back.
    // The 2 drops the closing quote and brace.
    const std::string b64 =
        "$" + lines[i].substr(prefix.size(), lines[i].size() - prefix.size() - 2);
    std::byte bytes[256];
    const size_t n = pw::tokenizer::PrefixedBase64Decode(pw::span<const char>(b64), bytes);
    ASSERT_GT(n, 0u);
    pw::log::LogEntries entries;
    ASSERT_TRUE(entries.ParseFromString(AsString(pw::ConstByteSpan(bytes, n))));
    ASSERT_EQ(entries.entries_size(), 1);
    // Only the second line came from a string log; the first one's message is tokenized and would
    // not compare as plain text.
    if (i == 1) {
      EXPECT_EQ(entries.entries(0).message(), "plain");
    }
  }
  // Leave the normal mode to later tests of this binary: a new process.
}

}  // namespace
}  // namespace vek::log
