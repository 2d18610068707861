// The porting layer over an engine context of its own: frame clocks from
// render ticks, the timer-deadline log, the monotonic watch and number
// formatting through the locale's formatters.

#include <cstring>
#include <string>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/graphics/tivro/glue-v3/context.h"
#include "vek/graphics/tivro/glue-v3/decimal_formatter.h"

namespace vek::graphics {
namespace {

// A system context with only the clocks and formatters (no session).
class BareContext final : public systemcontext {
 public:
  // The drawing and signalling overrides do nothing and the framebuffer is null, so these tests
  // can't render. sendMessage answers -1 and the pool sizes 0, and the assertions below rely on
  // none of them.
  void swapFramebuffer() override {}
  void swapFramebufferPartial(int, int, int, int) override {}
  void signalMainThread(void*) override {}
  void postRedisplay() override {}
  lumet::SkSurface* getFramebuffer() override { return nullptr; }
  int sendMessage(const uint8_t*, int, const uint8_t*, int) override { return -1; }
  pw::Status setTrovePermissions() override { return pw::OkStatus(); }
  // A size of zero or less gives null: cast to size_t, a negative int would become a huge request.
  void* allocMemory(int, int size) override { return size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr; }
  void* reallocMemory(int, void* ptr, int size) override { return std::realloc(ptr, static_cast<size_t>(size)); }
  void freeMemory(void* ptr) override { std::free(ptr); }
  size_t getMemoryPoolSize(int) override { return 0; }
  size_t getMemoryPoolUsed(int) override { return 0; }
  void sendTelemetry(const TelemetryMessage&) override {}
};

// Gives each test its own system context and engine context, so a locale or time set in one test
// doesn't reach the next.
class PortingLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The watch is reset without naming a context, so its state isn't the fixture's own. Without
    // this, the call count of an earlier test could shift the counts that the stalled-clock test
    // expects.
    ResetMonotonicWatch();
    glue_ = glueCreateContext(&context_);
    ASSERT_NE(glue_, nullptr);
  }
  void TearDown() override { glueDelete(glue_); }

  // The properties are, in order, minimum integer digits, minimum and maximum fraction digits, and
  // the grouping flag. The returned length becomes the string's size, so it must not be negative;
  // callers set a locale first.
  std::string FormatInt(int64_t value, int8_t min_digits, bool grouping) {
    char buf[32];
    PRULILOCALEFORMATPROPERTIES properties{min_digits, 0, 0, static_cast<uint8_t>(grouping ? 1 : 0)};
    const int n = glueFormatInt(glue_, buf, sizeof(buf), properties, value);
    return std::string(buf, static_cast<size_t>(n));
  }

  // The engine context is created with a pointer to this member, so it must be deleted first.
  // TearDown does that before the fixture's members are destroyed.
  BareContext context_;
  gluecontext* glue_ = nullptr;
};

TEST_F(PortingLayerTest, FrameTicksBecomeMillisecondsCutTowardZero) {
  // 12345 ticks at 32768 per second are 376.7 ms, cut to 376. The offset of -65537 ticks is just
  // past -2 s and is cut to -2, where rounding down would give -3. Local time is then 10000 - 2000
  // = 8000 ms.
  context_.syncTime(glue_, RenderTime{12345, 32768 * 10, -32768 * 2 - 1});
  EXPECT_EQ(glueMonotonicTime(glue_), 376);
  EXPECT_EQ(glueEpochTime(glue_), 10000);
  EXPECT_EQ(context_.offsetSeconds(), -2);
  // Local time: wall clock plus the offset.
  EXPECT_EQ(glueGetTime(glue_), 8000);
}

TEST_F(PortingLayerTest, EpochTimeIsZeroUntilAWallClockIsKnown) {
  // Only the wall clock is zero here; the frame clock already stands at one second, so the zero
  // epoch time can't come from the frame ticks.
  context_.syncTime(glue_, RenderTime{32768, 0, 0});
  EXPECT_EQ(glueEpochTime(glue_), 0);
}

TEST_F(PortingLayerTest, ADeadlineMoreThanAMinuteAheadIsLogged) {
  context_.syncTime(glue_, RenderTime{32768, 0, 0});  // 1000 ms
  pw::log_host::ScopedCapture log;
  // The limit is exclusive: exactly 60000 ms ahead stays quiet and 60001 ms is logged. The request
  // returns 0 in both cases, so the log is only a warning.
  EXPECT_EQ(glueRequestTimer(glue_, 1000 + 60000), 0);
  EXPECT_FALSE(log.Contains("Next glueTimer deadline exceeds a minute"));
  EXPECT_EQ(glueRequestTimer(glue_, 1000 + 60001), 0);
  EXPECT_TRUE(log.Contains("Next glueTimer deadline exceeds a minute (scheduled in 60001 milliseconds)"));
}

TEST_F(PortingLayerTest, AStalledFrameClockIsReportedOnceAndItsRecovery) {
  context_.syncTime(glue_, RenderTime{32768, 0, 0});
  pw::log_host::ScopedCapture log;
  // The 1500 calls pass the limit of 1000 only once, so one line is expected, while the recovery
  // line gives the full count of 1500. The clock then moves from 1000 to 2000 ms, and back to 1000
  // for the backward jump.
  for (int i = 0; i < 1500; ++i) glueMonotonicTime(glue_);
  EXPECT_EQ(log.Count("glueMonotonicTime has not changed in 1000 calls"), 1u);
  context_.syncTime(glue_, RenderTime{65536, 0, 0});
  glueMonotonicTime(glue_);
  EXPECT_TRUE(log.Contains("glueMonotonicTime is incrementing again (count=1500)"));
  context_.syncTime(glue_, RenderTime{32768, 0, 0});
  glueMonotonicTime(glue_);
  EXPECT_TRUE(log.Contains("glueMonotonicTime has jumped backward"));
}

TEST_F(PortingLayerTest, IntegersUseTheLocalesDigitsAndGroups) {
  ASSERT_TRUE(context_.setLocale(DecimalFormatter::EnUs()).ok());
  EXPECT_EQ(FormatInt(7, 3, false), "007");
  EXPECT_EQ(FormatInt(12345, 0, true), "12,345");
  EXPECT_EQ(FormatInt(12345, 0, false), "12345");
  EXPECT_EQ(FormatInt(-1234567, 0, true), "-1,234,567");

  // A locale with other digits, separator and Indian grouping (3 then 2).
  LocaleConfig locale = DecimalFormatter::EnUs();
  // This separator takes three bytes in UTF-8 and each digit below takes two, so the formatter
  // can't assume one byte per character.
  locale.grouping_separator = 0x2019;  // right single quotation mark
  locale.group_size_secondary = 2;
  for (uint32_t i = 0; i < 10; ++i) locale.digits[i] = 0x0660 + i;  // Arabic-Indic digits
  // A zero sign character means none is written, so the minus moves from the front to the end.
  locale.minus_sign_prefix = 0;
  locale.minus_sign_suffix = '-';
  ASSERT_TRUE(context_.setLocale(locale).ok());
  // The last three digits form the first group and the rest go in twos, giving 12, 34 and 567.
  // That is 14 bytes of digits, 6 of separators and 1 for the sign.
  EXPECT_EQ(FormatInt(-1234567, 0, true),
            "\xD9\xA1\xD9\xA2\xE2\x80\x99\xD9\xA3\xD9\xA4\xE2\x80\x99\xD9\xA5\xD9\xA6\xD9\xA7-");
}

TEST_F(PortingLayerTest, ALocaleThatCannotFormatIsRefusedAndTheOldOneStays) {
  ASSERT_TRUE(context_.setLocale(DecimalFormatter::EnUs()).ok());
  // A zeroed configuration has no usable group sizes. The final check shows that the refusal
  // leaves the earlier formatters working.
  LocaleConfig broken{};
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(context_.setLocale(broken), pw::Status::Unavailable());
  EXPECT_TRUE(log.Contains("Couldn't make DecimalFormatter groupings"));
  EXPECT_EQ(FormatInt(12345, 0, true), "12,345");
}

TEST_F(PortingLayerTest, FloatsNeedALocaleAndTrimTrailingZeros) {
  char buf[32];
  PRULILOCALEFORMATPROPERTIES properties{0, 0, 2, 0};
  // Without a locale the result is -1, not an empty text. With one, it is the length without the
  // terminator, 3 for "1.5".
  EXPECT_EQ(glueFormatFloat(glue_, buf, sizeof(buf), properties, 1.5), -1);
  ASSERT_TRUE(context_.setLocale(DecimalFormatter::EnUs()).ok());
  EXPECT_EQ(glueFormatFloat(glue_, buf, sizeof(buf), properties, 1.5), 3);
  EXPECT_STREQ(buf, "1.5");
  // At least two integer digits and one to three fraction digits: 3.0 keeps one zero after the
  // point. -0.0004 rounds to zero at three places and loses its sign too.
  properties = PRULILOCALEFORMATPROPERTIES{2, 1, 3, 0};
  glueFormatFloat(glue_, buf, sizeof(buf), properties, 3.0);
  EXPECT_STREQ(buf, "03.0");
  glueFormatFloat(glue_, buf, sizeof(buf), properties, -0.0004);
  EXPECT_STREQ(buf, "00.0");
}

TEST_F(PortingLayerTest, TimesUseEnUsWhateverTheLocale) {
  // The formatters for times are made apart from the locale's, so the later setLocale call doesn't
  // replace them.
  ASSERT_TRUE(context_.makeEnUsFormatters());
  LocaleConfig comma = DecimalFormatter::EnUs();
  comma.decimal_separator = ',';
  comma.grouping_separator = '.';
  ASSERT_TRUE(context_.setLocale(comma).ok());
  char buf[32];
  PRULILOCALEFORMATPROPERTIES properties{0, 0, 1, 0};
  glueFormatFloat(glue_, buf, sizeof(buf), properties, 2.5);
  EXPECT_STREQ(buf, "2,5");
  glueFormatTime(glue_, buf, sizeof(buf), properties, 2.5);
  EXPECT_STREQ(buf, "2.5");
}

TEST_F(PortingLayerTest, TextThatDoesNotFitIsEmptied) {
  ASSERT_TRUE(context_.setLocale(DecimalFormatter::EnUs()).ok());
  // Four bytes hold three digits and the terminator, but "12345" needs six. The result is an empty
  // string and 0, so a shortened, wrong number is never shown.
  char buf[4];
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(glueFormatInt(glue_, buf, sizeof(buf), PRULILOCALEFORMATPROPERTIES{0, 0, 0, 0}, 12345), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(log.Contains("Formatting truncated"));
}

}  // namespace
}  // namespace vek::graphics
