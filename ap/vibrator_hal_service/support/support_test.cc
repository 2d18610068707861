/*
 * Checks the support library's errors, its float and UTF-8 text forms, and its tracing, mostly by
 * comparing exact strings. The tracing tests change state that belongs to the whole process, the
 * layer stack and the logger, so each sets it, runs its calls and then resets it before comparing
 * what was captured. Recording is the probe for the layer stack: it turns callbacks into lines
 * whose order can be compared.
 */
#include <android/log.h>
#include <android/log_capture.h>
#include <android/trace_capture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vibhal/error.h"
#include "vibhal/text.h"
#include "vibhal/tracing.h"

namespace vibhal {
namespace {

TEST(VibhalErrorTest, ContextsChainOutermostFirst) {
  // Context is callable only on an rvalue, hence the chained temporary; it inserts at the front,
  // so the cause moves to second place.
  Error error = Error("Dummy vibrator does not support prepare").Context("Vibrator on failed");
  EXPECT_EQ(error.message(), "Vibrator on failed");
  EXPECT_EQ(error.ToString(), "Vibrator on failed: Dummy vibrator does not support prepare");
  Result<int> failed(std::move(error));
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(Result<int>(3).ok());
}

TEST(VibhalTextTest, FloatsReadBackExactly) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{1.0f, "1.0"},   {0.25f, "0.25"},   {0.1f, "0.1"},
               {-2.0f, "-2.0"}, {1e-7f, "1e-07"},  {0.0f, "0.0"},
               {NAN, "NaN"},    {INFINITY, "inf"}, {3.4028235e38f, "3.4028235e+38"}};
  // Text is compared rather than the number because NaN never equals itself.
  for (const Case& c : cases) EXPECT_EQ(FloatText(c.value), c.text);
  // These need care to round-trip: 1/3 has no finite binary form, and denorm_min is the smallest
  // positive float.
  for (float value : {0.1f, 1.0f / 3.0f, 65535.5f, std::numeric_limits<float>::denorm_min()}) {
    EXPECT_EQ(std::strtof(FloatText(value).c_str(), nullptr), value);
  }
}

TEST(VibhalTextTest, Utf8IsCheckedReplacedAndTrimmed) {
  struct Case {
    // A hex escape swallows every hex digit after it, so "\xFF" and "1" have to be separate
    // literals. The bytes end at the first NUL, so no row can hold a zero byte.
    const char* bytes;
    bool valid;
    // Ill-formed rows fix the number of replacements. ED A0 80 gives three: A0 is out of range
    // after ED, so ED fails alone, then A0 and 80 each fail as lead bytes.
    const char* lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"\xCE\xA9 ohm", true, "\xCE\xA9 ohm"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"a\xE2\x82", false, "a\xEF\xBF\xBD"},                            // cut short: one U+FFFD
      {"\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xFF"
       "1",
       false,
       "\xEF\xBF\xBD"
       "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUtf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(Utf8Lossy(c.bytes), c.lossy) << c.bytes;
  }
  EXPECT_EQ(TrimWhitespace(" \t8500\n"), "8500");
  // White space of two and three bytes has to go as whole code points, from the front and from the
  // back.
  EXPECT_EQ(TrimWhitespace("\xC2\xA0x y\xE3\x80\x80\r\n"), "x y");  // U+00A0, U+3000
  EXPECT_EQ(TrimWhitespace(" \n\t "), "");
  EXPECT_EQ(TrimWhitespace("\xCE\xA9"), "\xCE\xA9");
  EXPECT_EQ(PlainFloatText(9.0f), "9");
  // The quotient is exactly 8 - 2^-20, about 7.99999905, and seven digits are enough to tell it
  // from its neighbours.
  EXPECT_EQ(PlainFloatText(8388607.0f / 1048576), "7.999999");
  EXPECT_EQ(PlainFloatText(1e-7f), "0.0000001");
  EXPECT_EQ(PlainFloatText(NAN), "NaN");
}

// A layer that writes down what reaches it, with the nesting it saw.
class Recording : public tracing::Layer {
 public:
  void OnNewSpan(tracing::SpanRecord& span) override {
    // Stored at opening and read back in OnExit, which dereferences it unchecked, so a span must
    // reach OnNewSpan first.
    span.extensions.Insert<std::string>(span.parent ? span.parent->name : "-");
  }
  void OnExit(tracing::SpanRecord& span) override {
    seen.push_back("exit " + span.name + " under " + *span.extensions.Get<std::string>());
  }
  // Gives, for example, "ERROR failed error=-8 in playback"; a missing span shows as "-".
  void OnEvent(const tracing::EventRecord& event) override {
    seen.push_back(std::string(tracing::LevelName(event.level)) + " " + event.message +
                   (event.fields.empty() ? "" : " " + tracing::FieldsText(event.fields)) + " in " +
                   (event.span ? event.span->name : "-"));
  }
  // Has no lock: callbacks run on the thread of the span or event, and the test uses one thread.
  std::vector<std::string> seen;
};

TEST(VibhalTracingTest, SpansNestAndEveryLayerSeesThemInOrder) {
  auto first = std::make_shared<Recording>();
  auto second = std::make_shared<Recording>();
  vek::atrace::ScopedCapture trace;
  // The trace layer sits between the two recorders, so the second one also shows that events and
  // exits get past it.
  tracing::Layers previous = tracing::SetLayers({first, tracing::MakeSystemTraceLayer(), second});
  {
    tracing::Span outer(tracing::Level::kInfo, "t", "on", {{"timeout_ms", "100"}});
    tracing::Emit(tracing::Level::kDebug, "t", "quiet");
    {
      tracing::Span inner(tracing::Level::kInfo, "t", "playback");
      tracing::Emit(tracing::Level::kError, "t", "failed", {{"error", "-8"}});
    }
    // The inner span has ended here, so the outer record, compared by address, is current again.
    EXPECT_EQ(tracing::CurrentSpan(), &outer.record());
  }
  EXPECT_EQ(tracing::CurrentSpan(), nullptr);
  tracing::SetLayers(previous);

  // Entering and closing leave no line, as Recording does not override those callbacks. The inner
  // exit comes first because the inner scope ends first.
  const std::vector<std::string> expected = {"DEBUG quiet in on",
                                             "ERROR failed error=-8 in playback",
                                             "exit playback under on", "exit on under -"};
  EXPECT_EQ(first->seen, expected);
  EXPECT_EQ(second->seen, expected);
  // The spans are trace sections.
  auto events = trace.Events();
  // Two begins and two ends; the emitted events add no sections. The assertion stops the test
  // before events[3] could be read out of range.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "on");
  EXPECT_EQ(events[1].name, "playback");
  EXPECT_EQ(events[3].kind, vek::atrace::Kind::kEnd);
}

TEST(VibhalTracingTest, TheSystemLogWriterKeepsItsLowestLevel) {
  vek::android_log::ScopedCapture log;
  tracing::Log(tracing::Level::kError, "t", "before any logger");
  tracing::SetLogger(tracing::MakeAndroidLogWriter("vibhal", tracing::Level::kInfo));
  for (tracing::Level level :
       {tracing::Level::kTrace, tracing::Level::kDebug, tracing::Level::kInfo,
        tracing::Level::kWarn, tracing::Level::kError}) {
    // The text is the level's own name, so the captured texts show which levels passed.
    tracing::Log(level, "t", tracing::LevelName(level));
  }
  tracing::SetLogger(nullptr);
  std::vector<int> priorities;
  for (const auto& entry : log.Entries()) priorities.push_back(entry.priority);
  EXPECT_EQ(log.Texts("vibhal"), (std::vector<std::string>{"INFO", "WARN", "ERROR"}));
  EXPECT_EQ(priorities, (std::vector<int>{ANDROID_LOG_INFO, ANDROID_LOG_WARN, ANDROID_LOG_ERROR}));
}

}  // namespace
}  // namespace vibhal
