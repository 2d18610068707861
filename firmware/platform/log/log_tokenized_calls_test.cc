// Log calls in the MCU build's form (PW_LOG_TOKENIZED_CALLS): the call site
// builds the metadata word itself. The entries must be those of the form
// that passes level, module, flags and line apart (log_test.cc).
#define PW_LOG_TOKENIZED_CALLS 1
// Must precede the log header's use in PW_LOG_INFO, whose detokenized text is expected to name
// this module.
#define PW_LOG_MODULE_NAME "LOGCALLS"

#include <optional>
#include <string>

#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/log.h"
#include "pw_log/log.pb.h"
#include "pw_tokenizer/detokenize.h"
#include "vek/log/log.h"

namespace vek::log {
namespace {

class TokenizedCallsTest : public ::testing::Test {
 protected:
  // Empties the sink after attaching, so entries left by an earlier test cannot be mistaken for
  // this test's.
  void SetUp() override {
    freertos::test::ResetPort();
    GetMultiSink().AttachDrain(drain_);
    while (Next().has_value()) {
    }
  }
  void TearDown() override { GetMultiSink().DetachDrain(drain_); }

  // Returns the oldest unread entry, or nullopt when the drain reports an error status. Parsing
  // copies the fields, so the result stays valid after the local buffer is gone.
  std::optional<pw::log::LogEntry> Next() {
    std::byte buffer[kMaxLogEntrySize];
    uint32_t drops = 0, ingress = 0;
    auto entry = drain_.GetEntry(buffer, drops, ingress);
    if (!entry.ok()) return std::nullopt;
    pw::log::LogEntry parsed;
    EXPECT_TRUE(parsed.ParseFromArray(entry->data(), static_cast<int>(entry->size())));
    return parsed;
  }

  static std::string Text(const pw::log::LogEntry& entry) {
    static const pw::tokenizer::Detokenizer detokenizer =
        *pw::tokenizer::Detokenizer::FromElfFile("/proc/self/exe");
    const std::string& message = entry.message();
    // A message that yields no result becomes an empty string, which then fails the caller's
    // comparison instead of dereferencing an empty optional.
    return detokenizer.Detokenize(pw::as_bytes(pw::span<const char>(message))).value_or("");
  }

  pw::multisink::MultiSink::Drain drain_;
};

TEST_F(TokenizedCallsTest, EntriesCarryTheCallsLevelLineFlagsAndArguments) {
  freertos::test::Tick(7);
  // Each __LINE__ + 1 here refers to the very next line, so nothing may be inserted between such a
  // pair.
  const int info_line = __LINE__ + 1;
  PW_LOG_INFO("Battery at %d%% (%s)", 57, "charging");
  const int warn_line = __LINE__ + 1;
  // 1 << 40 is 1099511627776, which does not fit in 32 bits, so a truncated argument would show in
  // the text.
  PW_LOG(PW_LOG_LEVEL_WARN, "OTHER", 2, "flagged %u of %llu", 3u, 1ull << 40);
  // With a variable level the metadata word cannot be a compile-time constant.
  int level = PW_LOG_LEVEL_ERROR;  // a level known only when the call runs
  const int error_line = __LINE__ + 1;
  PW_LOG(level, PW_LOG_MODULE_NAME, 0, "late %f", 0.5);

  // The entries are read in call order: info, warning, error.
  auto entry = Next();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(Text(*entry),
            std::string("■msg♦Battery at 57% (charging)■module♦LOGCALLS■file♦") + __FILE__);
  EXPECT_EQ(entry->line_level(), static_cast<uint32_t>(info_line) << 3 | PW_LOG_LEVEL_INFO);
  EXPECT_EQ(entry->flags(), 0u);
  EXPECT_EQ(entry->timestamp(), 7);

  entry = Next();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(Text(*entry),
            std::string("■msg♦flagged 3 of 1099511627776■module♦OTHER■file♦") + __FILE__);
  EXPECT_EQ(entry->line_level(), static_cast<uint32_t>(warn_line) << 3 | PW_LOG_LEVEL_WARN);
  EXPECT_EQ(entry->flags(), 2u);

  entry = Next();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(Text(*entry), std::string("■msg♦late 0.500000■module♦LOGCALLS■file♦") + __FILE__);
  EXPECT_EQ(entry->line_level(), static_cast<uint32_t>(error_line) << 3 | PW_LOG_LEVEL_ERROR);
  // Three calls must leave exactly three entries.
  EXPECT_FALSE(Next().has_value());
}

}  // namespace
}  // namespace vek::log
