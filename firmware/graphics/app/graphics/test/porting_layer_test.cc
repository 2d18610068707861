// The porting layer over an engine context of its own: frame clocks from
// render ticks, the timer-deadline log, the monotonic watch and number
// formatting through the locale's formatters.

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "canvas/canvas.h"
#include "event/event_context.h"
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
  void swapFramebuffer() override {}
  void swapFramebufferPartial(int, int, int, int) override {}
  void signalMainThread(void*) override {}
  void postRedisplay() override {}
  lumet::SkSurface* getFramebuffer() override { return nullptr; }
  int sendMessage(const uint8_t*, int, const uint8_t*, int) override { return -1; }
  pw::Status setTrovePermissions() override {
    ++trove_permission_requests;
    return pw::OkStatus();
  }
  // The request is noted before the size check, so an empty list proves that the caller never
  // asked, not merely that it got null.
  void* allocMemory(int kind, int size) override {
    allocations.push_back({kind, size});
    if (size <= 0) return nullptr;
    // Garbage, so that a zero fill shows.
    void* block = std::malloc(static_cast<size_t>(size));
    if (block != nullptr) std::memset(block, 0xA5, static_cast<size_t>(size));
    return block;
  }
  void* reallocMemory(int, void* ptr, int size) override {
    return std::realloc(ptr, static_cast<size_t>(size));
  }
  // Blocks come from malloc and realloc, so whatever the engine takes through this context has to
  // come back here and not to delete.
  void freeMemory(void* ptr) override { std::free(ptr); }
  size_t getMemoryPoolSize(int) override { return 0; }
  size_t getMemoryPoolUsed(int) override { return 0; }
  void sendTelemetry(const TelemetryMessage&) override {}

  int trove_permission_requests = 0;
  std::vector<std::pair<int, int>> allocations;  // kind, size
};

class PortingLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The watch takes no context and so is shared by all tests; a count left by an earlier one
    // would shift the thousand-call report.
    ResetMonotonicWatch();
    glue_ = glueCreateContext(&context_);
    ASSERT_NE(glue_, nullptr);
  }
  void TearDown() override {
    // Null when a test has already deleted the context itself; deleting it again would free it
    // twice.
    if (glue_ != nullptr) glueDelete(glue_);
  }

  std::string FormatInt(int64_t value, int8_t min_digits, bool grouping) {
    char buf[32];
    // The fields are the minimum of whole digits, the minimum and maximum of fraction digits, then
    // the grouping flag.
    PRULILOCALEFORMATPROPERTIES properties{min_digits, 0, 0,
                                           static_cast<uint8_t>(grouping ? 1 : 0)};
    // The result is used directly as the string's length, so this helper suits only calls that
    // succeed; a negative result would become a huge size.
    const int n = glueFormatInt(glue_, buf, sizeof(buf), properties, value);
    return std::string(buf, static_cast<size_t>(n));
  }

  // glue_ is created from context_, so context_ has to stay alive until TearDown has deleted
  // glue_.
  BareContext context_;
  gluecontext* glue_ = nullptr;
};

// There are 32768 ticks to a second: 12345 * 1000 / 32768 is 376.7, cut to 376. The offset of
// -65537 ticks is just past -2 seconds and becomes -2, where rounding down would give -3.
TEST_F(PortingLayerTest, FrameTicksBecomeMillisecondsCutTowardZero) {
  context_.syncTime(glue_, RenderTime{12345, 32768 * 10, -32768 * 2 - 1});
  EXPECT_EQ(glueMonotonicTime(glue_), 376);
  EXPECT_EQ(glueEpochTime(glue_), 10000);
  EXPECT_EQ(context_.offsetSeconds(), -2);
  // Local time: wall clock plus the offset.
  EXPECT_EQ(glueGetTime(glue_), 8000);
}

TEST_F(PortingLayerTest, EpochTimeIsZeroUntilAWallClockIsKnown) {
  // Wall-clock ticks of zero mean that no time is known yet, although the monotonic clock already
  // stands at one second.
  context_.syncTime(glue_, RenderTime{32768, 0, 0});
  EXPECT_EQ(glueEpochTime(glue_), 0);
}

TEST_F(PortingLayerTest, ADeadlineMoreThanAMinuteAheadIsLogged) {
  context_.syncTime(glue_, RenderTime{32768, 0, 0});  // 1000 ms
  pw::log_host::ScopedCapture log;
  // Deadlines are absolute, so 61000 against a clock of 1000 is exactly 60000 ahead and still
  // within the limit. One millisecond more is logged, yet the request is accepted all the same.
  EXPECT_EQ(glueRequestTimer(glue_, 1000 + 60000), 0);
  EXPECT_FALSE(log.Contains("Next glueTimer deadline exceeds a minute"));
  EXPECT_EQ(glueRequestTimer(glue_, 1000 + 60001), 0);
  EXPECT_TRUE(
      log.Contains("Next glueTimer deadline exceeds a minute (scheduled in 60001 milliseconds)"));
}

TEST_F(PortingLayerTest, AStalledFrameClockIsReportedOnceAndItsRecovery) {
  context_.syncTime(glue_, RenderTime{32768, 0, 0});
  pw::log_host::ScopedCapture log;
  // Reading the clock is what advances the watch. The report comes at 1000 unchanged calls and is
  // not repeated over the remaining 500.
  for (int i = 0; i < 1500; ++i) glueMonotonicTime(glue_);
  EXPECT_EQ(log.Count("glueMonotonicTime has not changed in 1000 calls"), 1u);
  // The clock goes from 1000 to 2000 ms; the recovery message is written at the next read and
  // carries the full 1500 calls.
  context_.syncTime(glue_, RenderTime{65536, 0, 0});
  glueMonotonicTime(glue_);
  EXPECT_TRUE(log.Contains("glueMonotonicTime is incrementing again (count=1500)"));
  // Back to 1000 ms from 2000, which is a case of its own and neither a stall nor a recovery.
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
  locale.grouping_separator = 0x2019;  // right single quotation mark
  locale.group_size_secondary = 2;
  // Digits are ten separate code points, so a locale can use any set; here digit n is 0x0660 + n.
  for (uint32_t i = 0; i < 10; ++i) locale.digits[i] = 0x0660 + i;  // Arabic-Indic digits
  // A zero code point stands for no mark, so the sign moves from before the number to after it.
  locale.minus_sign_prefix = 0;
  locale.minus_sign_suffix = '-';
  ASSERT_TRUE(context_.setLocale(locale).ok());
  // Groups are cut from the right, three digits and then twos: 12, 34, 567. Each digit takes two
  // bytes in UTF-8 and the separator three, with the minus at the end.
  EXPECT_EQ(FormatInt(-1234567, 0, true),
            "\xD9\xA1\xD9\xA2\xE2\x80\x99\xD9\xA3\xD9\xA4\xE2\x80\x99\xD9\xA5\xD9\xA6\xD9\xA7-");
}

TEST_F(PortingLayerTest, ALocaleThatCannotFormatIsRefusedAndTheOldOneStays) {
  ASSERT_TRUE(context_.setLocale(DecimalFormatter::EnUs()).ok());
  LocaleConfig broken{};
  pw::log_host::ScopedCapture log;
  // The new formatters have to be complete before the old ones are replaced; a failure halfway
  // then leaves the previous locale working, as the last check shows.
  EXPECT_EQ(context_.setLocale(broken), pw::Status::Unavailable());
  EXPECT_TRUE(log.Contains("Couldn't make DecimalFormatter groupings"));
  EXPECT_EQ(FormatInt(12345, 0, true), "12,345");
}

TEST_F(PortingLayerTest, FloatsNeedALocaleAndTrimTrailingZeros) {
  char buf[32];
  PRULILOCALEFORMATPROPERTIES properties{0, 0, 2, 0};
  // Without a locale there are no formatters, and the result is -1 rather than a text in some
  // default format.
  EXPECT_EQ(glueFormatFloat(glue_, buf, sizeof(buf), properties, 1.5), -1);
  ASSERT_TRUE(context_.setLocale(DecimalFormatter::EnUs()).ok());
  // The result is the length without the terminator. Up to two fraction digits are allowed, but
  // 1.50 loses its trailing zero.
  EXPECT_EQ(glueFormatFloat(glue_, buf, sizeof(buf), properties, 1.5), 3);
  EXPECT_STREQ(buf, "1.5");
  // At least two whole digits and one to three fraction digits: 3.000 is trimmed only down to the
  // one required, and the whole part is padded, giving 03.0.
  properties = PRULILOCALEFORMATPROPERTIES{2, 1, 3, 0};
  glueFormatFloat(glue_, buf, sizeof(buf), properties, 3.0);
  EXPECT_STREQ(buf, "03.0");
  // Rounded to three places this is zero, and a zero must not keep its minus sign.
  glueFormatFloat(glue_, buf, sizeof(buf), properties, -0.0004);
  EXPECT_STREQ(buf, "00.0");
}

TEST_F(PortingLayerTest, TimesUseEnUsWhateverTheLocale) {
  // The en-US formatters are a set apart from the locale's own, so setLocale does not disturb them
  // and times keep their point.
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
  char buf[4];
  pw::log_host::ScopedCapture log;
  // 12345 needs six bytes with its terminator and the buffer has four. Cutting it to 123 would
  // show a wrong number, so the buffer is emptied and the length is 0.
  EXPECT_EQ(glueFormatInt(glue_, buf, sizeof(buf), PRULILOCALEFORMATPROPERTIES{0, 0, 0, 0}, 12345),
            0);
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(log.Contains("Formatting truncated"));
}

TEST_F(PortingLayerTest, FontSubsetCodepointsAreTheLocalesDigitsAndMarks) {
  // Starts at -1 so that the zero written on failure can be told from a count left untouched.
  int count = -1;
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(glueGetCodepointsForFontSubset(glue_, &count), nullptr) << "no locale yet";
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(log.Contains("No codepoints found for locale"));

  LocaleConfig locale = DecimalFormatter::EnUs();
  for (uint32_t i = 0; i < 10; ++i) locale.digits[i] = 0x0660 + i;
  locale.grouping_separator = 0x066C;
  locale.minus_sign_suffix = '-';  // the same mark as the prefix: kept once
  ASSERT_TRUE(context_.setLocale(locale).ok());
  uint32_t* points = glueGetCodepointsForFontSubset(glue_, &count);
  ASSERT_NE(points, nullptr);
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 10; ++i) expected.push_back(0x0660 + i);
  // The marks follow the ten digits as minus, decimal and grouping; with the suffix minus dropped
  // as a duplicate there are 13 points.
  expected.insert(expected.end(), {'-', '.', 0x066C});
  EXPECT_EQ(std::vector<uint32_t>(points, points + count), expected);
  // The array belongs to the caller and goes back through the context's allocator.
  glueFreeMemory(glue_, points);
}

TEST_F(PortingLayerTest, CallocZeroFillsAndRefusesEmptyOrOversizedProducts) {
  struct Case {
    int count, size;
    bool block;
  };
  // One case in five yields a block. 0x10000 x 0x10000 is 2 to the power 32 and would wrap to 0 in
  // 32 bits; it is also the only refusal that is logged.
  const Case cases[] = {
      {0, 8, false}, {4, 0, false}, {3, 5, true}, {0x10000, 0x10000, false}, {-1, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
    context_.allocations.clear();
    pw::log_host::ScopedCapture log;
    void* block = glueCallocMemory(glue_, 7, c.count, c.size);
    EXPECT_EQ(log.Contains("exceed an allocation"), c.count == 0x10000);
    ASSERT_EQ(block != nullptr, c.block);
    if (!c.block) {
      EXPECT_TRUE(context_.allocations.empty()) << "the allocator is not asked";
      continue;
    }
    // The allocator gets one request for the whole product, 3 x 5 = 15, under the caller's kind.
    // Refused cases have left the loop by now, so this product cannot overflow.
    EXPECT_EQ(context_.allocations, (std::vector<std::pair<int, int>>{{7, c.count * c.size}}));
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (int i = 0; i < c.count * c.size; ++i) EXPECT_EQ(bytes[i], 0) << i;
    glueFreeMemory(glue_, block);
  }
}

TEST_F(PortingLayerTest, EngineEntriesReachTheContextTheCanvasAndTheAnimationTimer) {
  EXPECT_EQ(glueSetTrovePermissions(glue_), 0);
  EXPECT_EQ(context_.trove_permission_requests, 1);

  // No canvas yet: nothing to reshape. Then the viewport follows a reshape
  // unless the context is headless.
  glue_reshape(glue_, 320, 200);
  void* canvas = create_canvas(glue_, 480, 480, 0, 0, 0);
  ASSERT_NE(canvas, nullptr);
  ASSERT_EQ(glueSetCanvas(glue_, canvas), 0);
  // Still the created width: the reshape made before there was a canvas was dropped, not kept for
  // later.
  EXPECT_EQ(get_canvas_context_at(canvas, 0)->width, 480.0f);
  glue_reshape(glue_, 320, 200);
  const CanvasContext* base = get_canvas_context_at(canvas, 0);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->width, 320.0f);
  EXPECT_EQ(base->height, 200.0f);
  glueSetHeadless(glue_, 1);
  glue_reshape(glue_, 100, 100);
  EXPECT_EQ(base->width, 320.0f);
  glueSetHeadless(glue_, 0);
  // The canvas is detached first so that the context does not keep a pointer to a deleted one.
  glueSetCanvas(glue_, nullptr);
  delete_canvas(canvas);

  // No view: an orientation reaches no one.
  pw::log_host::ScopedCapture log;
  glue_app_orientation(glue_, 90);
  EXPECT_FALSE(log.Contains("Error"));

  event_context* events = create_event_context(glue_, nullptr);
  ASSERT_NE(events, nullptr);
  events->animation_deadline = 1234;
  events->last_animation_time = 1000;
  // Firing the timer moves the deadline into the last animation time and clears it, so the same
  // deadline does not fire twice.
  EXPECT_EQ(glue_anim_timer(glue_, events), 0);
  EXPECT_EQ(events->last_animation_time, 1234);
  EXPECT_EQ(events->animation_deadline, 0);
  // A missing event context is answered with an error code instead of being read.
  EXPECT_EQ(glue_anim_timer(glue_, nullptr), 22);
  glueFreeMemory(glue_, events);

  EXPECT_EQ(glueDeleteContext(glue_), 0);
  // Tells TearDown that the context is already gone.
  glue_ = nullptr;
}

}  // namespace
}  // namespace vek::graphics
