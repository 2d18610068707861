// The built-in widgets on a parsed face: the widget calls, Clock, Hand and
// Complication, with timers read from the engine's own timer table and the
// engine clock of the test host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "event/event_context.h"
#include "event/event_timers.h"
#include "glue/glue.h"
#include "pruliapi/api_test_util.h"
#include "pruliapi/api_test_widget.h"
#include "widget/test_widget.h"
#include "widget/widget_aligned.h"
#include "widget/widget_builtin.h"
#include "widget/widget_complication.h"
#include "widget/widget_marquee.h"
#include "widget/widget_protocol.h"
#include "widget/widget_sprite.h"
#include "widget/widget_tray.h"

namespace {

using pruliapi_testing::ApiWidget;
using pruliapi_testing::kApiWidget;
using namespace pruli_widgets;

// Runs each test on a parsed face with the built-ins bound and one extra test widget registered.
// The engine gets an event context of its own in place of the base fixture's, so the timers that
// widgets arm can be read back from its table. Tests call a widget's callback directly through
// Send and Load or go through the public calls, then read the attributes, the widget's data or the
// log. TearDown undoes the set-up while the view and the context still exist.
class BuiltinTest : public pruliapi_testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // Cleared so that a text recorded by an earlier test cannot satisfy this one.
    ApiWidget() = {};
    widget_testing::UseRegistry(ctx);
    ASSERT_EQ(bind_builtin_widgets(), 0);
    ASSERT_EQ(register_widget_definition(ctx, &kApiWidget), 0);
    engine_events = create_event_context(ctx, nullptr);
    ASSERT_NE(engine_events, nullptr);
    glueSetEventContext(ctx, engine_events);
    // The tests call the callbacks directly, without a dispatcher around them, so the flag is set
    // here by hand.
    engine_events->flags = kEventInEvent;
  }
  void TearDown() override {
    // The order matters: the timers are cancelled while engine_events is still installed, and the
    // base fixture's context is put back before engine_events is deleted, so ctx does not keep a
    // pointer to a deleted context.
    cancel_event_timers(view);
    glueSetEventContext(ctx, &events);
    delete_event_context(ctx, engine_events);
    EXPECT_EQ(unregister_widget_definition(ctx, &kApiWidget), 0);
    unbind_builtin_widgets();
    ApiTest::TearDown();
  }
  // Sends an event to a widget's own callback, as the dispatcher does.
  int Send(const pruliwidgetdefinition& definition, const char* id, int32_t event, int32_t x, intptr_t y, intptr_t z) {
    uint32_t element = Id(id);
    return definition.callback(view, element, element, 0, event, x, y, z);
  }
  // Load comes in two passes, told apart by the last argument, 1 and then 2. Tests that need just
  // one of the passes call Send themselves.
  void Load(const pruliwidgetdefinition& definition, const char* id) {
    Send(definition, id, PRULI_EVENT_LOAD, 0, 0, 1);
    Send(definition, id, PRULI_EVENT_LOAD, 0, 0, 2);
  }
  // The top byte is masked off, here and in Rgb, so two colours compare by their lower 24 bits
  // alone.
  uint32_t Color(const char* id, const char* attribute) {
    uint32_t element = Id(id);
    uint32_t color = 0;
    EXPECT_EQ(pruliGetColorAttributeValue(view, element, pruliGetAttribute(view, element, attribute), &color), 0);
    return color & 0xFFFFFF;
  }
  // The stored form of 0xRRGGBB.
  uint32_t Rgb(uint32_t hex) { return pruliRGB(view, hex >> 16, (hex >> 8) & 0xFF, hex & 0xFF) & 0xFFFFFF; }
  // A failed read comes back as "error" and its number. It therefore shows up in the failed
  // comparison and cannot pass for an empty attribute.
  std::string Text(const char* id, const char* attribute = "text-buffer") {
    char buffer[256] = "";
    int result = pruliGetElementAttributeValue(view, Id(id), attribute, buffer, sizeof(buffer));
    return result == 0 ? buffer : "error " + std::to_string(result);
  }
  // The widget timer of an element: its period (ms, 0 for a one-shot) and
  // the delay until it fires, or -1 when none runs.
  struct Timer {
    int interval;
    int64_t delay;
  };
  // Follows the used timers by index until the end mark kEventTimerCount and takes the first one a
  // widget owns. The delay comes from the context's next deadline over all timers, so it belongs
  // to the widget's timer only while no other timer is due sooner.
  Timer WidgetTimer() {
    for (uint16_t i = engine_events->used_timers; i < kEventTimerCount; i = engine_events->timers[i].next) {
      if (engine_events->timers[i].source != kTimerSourceWidget) continue;
      return {engine_events->timers[i].interval, glueGetNextTimerDeadline(ctx) - host.monotonic_ms};
    }
    return {-1, -1};
  }
  event_context* engine_events = nullptr;
};

TEST(WidgetCalls, ModeDigitsAndTimeFormats) {
  EXPECT_EQ(pruliGetWidgetModeDigit(305, 17, 1), 5);
  // A digit that is 0 in the first number is taken from the second: the tens of 305 are 0, so 17
  // supplies the 1.
  EXPECT_EQ(pruliGetWidgetModeDigit(305, 17, 2), 1) << "the tens digit of 305 is 0";
  EXPECT_EQ(pruliGetWidgetModeDigit(305, 17, 0), 5) << "below 2 means units";
  // The sign stays with the digit, as with the C remainder: -305 % 10 is -5.
  EXPECT_EQ(pruliGetWidgetModeDigit(-305, 17, 1), -5);
  struct Case {
    const char* format;
    // In "%%S" the first two characters are a literal percent sign, so the S is plain text; "%%%S"
    // has a real %S after the literal. The modifiers E and O are skipped, and %c, %r, %T and %X
    // count because their expansions contain seconds. A lone "%" at the end counts as no seconds.
    int seconds;
  } cases[] = {{"%H:%M:%S", 1}, {"%X", 1},  {"%H:%M", 0}, {"%%S", 0}, {"%%%S", 1}, {"%T", 1},
               {"%EX", 1},      {"%OS", 1}, {"%c", 1},    {"%r", 1},  {"", 0},     {"%", 0}};
  for (const Case& c : cases) EXPECT_EQ(pruliHasTimeFormatSeconds(c.format), c.seconds) << c.format;
  // The error code is not zero, so a caller that treats the result as a plain yes or no would read
  // null as "has seconds".
  EXPECT_EQ(pruliHasTimeFormatSeconds(nullptr), 22);
}

TEST(WidgetCalls, Utf8CharacterLengths) {
  const char euro[] = "\xE2\x82\xAC";
  EXPECT_EQ(pruliUtf8CharLength(euro, 3), 3);
  // A negative limit measures the character that ends at the pointer: from just past the euro
  // sign, -3 reaches back over its three bytes. With -2, below, the lead byte lies out of reach
  // and the answer is 0.
  EXPECT_EQ(pruliUtf8CharLength(euro + 3, -3), 3);
  EXPECT_EQ(pruliUtf8CharLength(euro, 2), 0) << "cut short";
  EXPECT_EQ(pruliUtf8CharLength(euro + 1, 2), 0) << "a continuation byte";
  EXPECT_EQ(pruliUtf8CharLength("a", 1), 1);
  EXPECT_EQ(pruliUtf8CharLength(euro + 3, -2), 0) << "the limit reached";
  EXPECT_EQ(pruliUtf8CharLength(euro, 0), 0);
}

TEST(WidgetCalls, SegmentColoursOfARecord) {
  const uint32_t red = 0xFF0000, yellow = 0xFFFF00, green = 0x00FF00, u = kColorUndefined;
  uint32_t out[kSegments];
  bool gradient = false;
  // The list ends at the first undefined colour, so this one holds three.
  const uint32_t three[kSegments] = {red, yellow, green, u, u, u, u};
  // Six segments have seven end points, so 6 is returned while all seven entries of out are
  // filled. The three given colours land on entries 0, 3 and 6, and the steps between them are
  // thirds: 255 / 3 = 85, or 0x55, which takes green through 0x55 and 0xAA on the way from red to
  // yellow.
  ASSERT_EQ(ExpandSegmentColors(three, true, out, &gradient), 6);
  EXPECT_TRUE(gradient);
  const uint32_t expected[kSegments] = {red, 0xFF5500, 0xFFAA00, yellow, 0xAAFF00, 0x55FF00, green};
  for (int i = 0; i < kSegments; i++) EXPECT_EQ(out[i], expected[i]) << i;
  // Without the gradient byte the colours stand as given.
  EXPECT_EQ(ExpandSegmentColors(three, false, out, &gradient), 3);
  EXPECT_FALSE(gradient);
  const uint32_t two[kSegments] = {0x000000, 0x0000FF, u, u, u, u, u};
  ASSERT_EQ(ExpandSegmentColors(two, true, out, &gradient), 6);
  // The division drops the fraction: 765 / 6 is 127.5 and gives 127, or 0x7F.
  EXPECT_EQ(out[3], 0x00007Fu);  // (3 * 0 + 3 * 255) / 6
  EXPECT_EQ(out[6], 0x0000FFu);
  const uint32_t five[kSegments] = {1, 2, 3, 4, 5, u, u};
  // Five colours are not stretched to six segments; they are the end points of four.
  EXPECT_EQ(ExpandSegmentColors(five, true, out, &gradient), 4);
  // Red in the second place does not count, because the undefined first entry has already ended
  // the list.
  const uint32_t none[kSegments] = {u, red, u, u, u, u, u};
  EXPECT_EQ(ExpandSegmentColors(none, true, out, &gradient), 0);
  const uint32_t one[kSegments] = {red, u, u, u, u, u, u};
  EXPECT_EQ(ExpandSegmentColors(one, true, out, &gradient), 1);
  EXPECT_FALSE(gradient) << "one colour makes no gradient";
}

TEST(WidgetCalls, ValidityWindowsAreCappedAtAWeek) {
  // The arguments are seconds and the delay is in milliseconds: 3600 s remain until the end of the
  // window, so 3600000.
  EXPECT_EQ(CheckValidity(1000, kUnboundedFrom, 1000 + 3600).delay_ms, 3600000);
  EXPECT_TRUE(CheckValidity(1000, kUnboundedFrom, 1000 + 3600).shown);
  Validity ahead = CheckValidity(1000, 1000 + 14 * 86400, kUnboundedUntil);
  EXPECT_FALSE(ahead.shown);
  // The window opens in 14 days, but a single delay is at most 7 * 86400 * 1000 ms. After it has
  // run out, another seven days are still to go, so one timer does not reach the opening.
  EXPECT_EQ(ahead.delay_ms, 604800000);
  // With both ends open nothing will change later, and the delay 0 says that there is nothing to
  // wait for.
  EXPECT_EQ(CheckValidity(1000, kUnboundedFrom, kUnboundedUntil).delay_ms, 0);
  EXPECT_FALSE(CheckValidity(1000, kUnboundedFrom, 1000).shown) << "at valid-until it is gone";
}

TEST_F(BuiltinTest, AnEmptyFormatChildSetsDashes) {
  Face("<svg id='top'><apiwidget id='w' type='apiwidget'><text id='format'></text></apiwidget></svg>");
  print_time_fields time{};
  // Starts at 7 so that the 0 expected below proves the call wrote it.
  int has_seconds = 7;
  EXPECT_EQ(pruliFormatAndSetTimeText(view, Id("w"), Id("w"), 0, 5, 1, &time, &has_seconds), 0) << Lines();
  EXPECT_EQ(ApiWidget().last_set_text, "--");
  EXPECT_EQ(has_seconds, 0);
  // The out parameter is required: null is refused with 22, even though the empty format has no
  // seconds to report.
  EXPECT_EQ(pruliFormatAndSetTimeText(view, Id("w"), Id("w"), 0, 5, 1, &time, nullptr), 22);
}

TEST_F(BuiltinTest, TheClockInTwelveHourModeShowsTwelveAfterMidnight) {
  Face(
      "<svg id='top'><Clock id='c' type='Clock' Clock.clock-type='12h'><text id='hour-text'>----</text>"
      "<text id='minute-text'>----</text></Clock>"
      "<Clock id='z' type='Clock' Clock.clock-type='12h' Clock.zero-based-12h='true'><text id='hour-text'>----</text>"
      "</Clock></svg>");
  // Seven minutes past midnight, so the hour is 0. The 12-hour clock shows it as 12, while the
  // zero-based one shows 0 without a leading zero.
  ASSERT_EQ(pruliSetTestTime(view, 7 * 60), 0);
  Load(pruliClock, "c");
  EXPECT_EQ(Text("hour-text"), "12") << Lines();
  EXPECT_EQ(Text("minute-text"), "07");
  Load(pruliClock, "z");
  char buffer[16] = "";
  // Both clocks have a child called hour-text, so the search starts at z; looking the id up from
  // the top could return the first clock's text.
  uint32_t hour = pruliGetElementById(view, Id("z"), "hour-text", "*");
  pruliGetElementAttributeValue(view, hour, "text-buffer", buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "0");
}

TEST_F(BuiltinTest, TheClockOffsetShowsAnotherZone) {
  Face(
      "<svg id='top'><Clock id='c' type='Clock' Clock.clock-type='24h' Clock.offset='330'>"
      "<text id='hour-text'>----</text><text id='minute-text'>----</text></Clock></svg>");
  // 86400 is a midnight. The offset counts minutes, and 330 of them are 5 hours 30, hence 05:30.
  ASSERT_EQ(pruliSetTestTime(view, 86400), 0);
  Load(pruliClock, "c");
  EXPECT_EQ(Text("hour-text") + ":" + Text("minute-text"), "05:30") << Lines();
}

TEST_F(BuiltinTest, HandsRunAMinuteTimerAndASweepHandTenMilliseconds) {
  Face(
      "<svg id='top'><Clock id='c' type='Clock'><HourHand id='h' type='Hand'/><MinuteHand id='m' type='Hand'/>"
      "</Clock><Clock id='s' type='Clock'><SweepSecondHand id='sw' type='Hand'/></Clock></svg>");
  Load(pruliClock, "c");
  int32_t max = 0;
  EXPECT_TRUE(GetInt(view, Id("h"), "Hand.max-value", &max));
  // The hour hand counts minutes over one turn of the dial: 12 * 60 = 720.
  EXPECT_EQ(max, 720);
  Timer timer = WidgetTimer();
  EXPECT_EQ(timer.interval, 60000) << Lines();
  int64_t epoch = glueEpochTime(ctx);
  // The timer first waits for the rest of the running minute. At 12345 ms into a minute the delay
  // is 60000 - 12345 + 5 = 47660.
  EXPECT_EQ(timer.delay, 60000 - epoch % 60000 + 5) << "5 ms past the minute";
  // WidgetTimer returns the first widget timer it meets, so the first clock's timer has to go
  // before the second clock is loaded.
  cancel_event_timers(view);
  Load(pruliClock, "s");
  EXPECT_EQ(WidgetTimer().interval, 10);
  // Pause cancels it.
  Send(pruliClock, "s", PRULI_EVENT_PAUSE, 0, 0, 0);
  // An interval of -1 is WidgetTimer's answer when no widget timer is left.
  EXPECT_EQ(WidgetTimer().interval, -1);
}

TEST_F(BuiltinTest, AHandTurnsItsValueIntoAnAngle) {
  Face("<svg id='top'><Hand id='h' type='Hand' Hand.max-value='720'/></svg>");
  Send(pruliHand, "h", PRULI_EVENT_LOAD, 0, 0, 1);
  // The value is larger than the maximum on purpose of the wrap: 750 * 360 / 720 is 375 degrees,
  // which is 15 after a full turn.
  Send(pruliHand, "h", PRULI_EVENT_SETVALUE, 0, PRULI_NO_ANIMATION, 750);
  float angle = NAN;
  ASSERT_TRUE(GetFloat(view, Id("h"), "angle", &angle)) << Lines();
  EXPECT_FLOAT_EQ(angle, 15.0f);
  // A step of a tenth of a degree is not redrawn.
  Send(pruliHand, "h", PRULI_EVENT_SETVALUE, 0, PRULI_NO_ANIMATION, 750 + 0);
  // Puts 15.1 straight into the attribute, behind the widget's back. The reload works out 15
  // again, finds it only a tenth of a degree away and writes nothing, so 15.1 is still there
  // afterwards.
  ASSERT_EQ(SetFloat(view, Id("h"), "angle", 15.1f), 0);
  Send(pruliHand, "h", PRULI_EVENT_RELOAD, 0, 0, 2);
  ASSERT_TRUE(GetFloat(view, Id("h"), "angle", &angle));
  EXPECT_NEAR(angle, 15.1f, 0.01f) << "left as it was";
}

// A complication record.
struct Record {
  // Zero-filled, so a field that a test does not set reads as an empty text or the number 0.
  uint8_t bytes[kComplicationRecordSize] = {};
  // Copies the type name without its terminator; the zero fill ends it. The name must be shorter
  // than 32 bytes, because the title starts at byte 32.
  Record(const char* type) {
    std::memcpy(bytes, type, std::strlen(type));
    uint32_t undefined = kColorUndefined;
    // The seven segment colours fill bytes 192 to 219 and one more colour follows at 220. They
    // need the undefined value explicitly, since the zero fill would make each of them a given
    // colour, black.
    for (int i = 0; i < kSegments; i++) std::memcpy(bytes + 192 + 4 * i, &undefined, 4);
    std::memcpy(bytes + 220, &undefined, 4);
  }
  void Color(int i, uint32_t color) { std::memcpy(bytes + 192 + 4 * i, &color, 4); }
  // Both times are in seconds, and a 0 leaves that end of the window open. They are copied
  // bytewise, as is each number in the record, because the byte array promises no alignment.
  void Window(int64_t from, int64_t until) {
    std::memcpy(bytes + 224, &from, 8);
    std::memcpy(bytes + 232, &until, 8);
  }
};

// The dashes are longer than the record's title (32 bytes) and text (64 bytes). The arcs stand in
// reverse, g6 first and g0 last, and the ids give the segment each one draws.
const std::string kComplicationFace =
    "<svg id='top'><Complication id='c' type='Complication'><text id='title'>" + std::string(40, '-') +
    "</text><text id='comp-text'>" + std::string(70, '-') +
    "</text>"
    "<g id='segments'><gradientArc id='g6'/><gradientArc id='g5'/><gradientArc id='g4'/><gradientArc id='g3'/>"
    "<gradientArc id='g2'/><gradientArc id='g1'/><gradientArc id='g0'/></g></Complication></svg>";

TEST_F(BuiltinTest, ARangedValueWithAGradientGetsSixSegmentsAndTheRampClass) {
  Face(kComplicationFace.c_str());
  Load(pruliComplication, "c");
  Record record("ranged-value");
  record.Color(0, 0xFF0000);
  record.Color(1, 0xFFFF00);
  record.Color(2, 0x00FF00);
  // Byte 241 is the gradient flag. Without it the three colours would stand as given and not be
  // spread over six segments.
  record.bytes[241] = 1;
  ASSERT_EQ(pruliSetWidgetData(view, Id("c"), kSetDataRecord, record.bytes, kComplicationRecordSize), 0) << Lines();
  // The widget's own data is read at fixed offsets: the colours from byte 176, the segment count
  // at 242. A change to that layout must be followed here and in the other tests that read it.
  const uint8_t* data = static_cast<const uint8_t*>(pruliGetWidgetContext(view, Id("c"), &pruliComplication));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[242], 6) << "segment count";
  uint32_t colors[kSegments];
  std::memcpy(colors, data + 176, sizeof(colors));
  // The same ramp as in SegmentColoursOfARecord, this time after the record has passed through the
  // widget.
  EXPECT_EQ(colors[1], 0xFF5500u);
  EXPECT_EQ(colors[6], 0x00FF00u);
  std::string classes = Text("c", "class");
  // The class list starts with the type name, and the marks for what the record contains follow
  // it.
  EXPECT_EQ(classes.rfind("ranged-value", 0), 0u) << classes;
  EXPECT_NE(classes.find(" comp-w-ramp"), std::string::npos) << classes;
  // The first arc stands for segment 6, which six segments do not have;
  // each of the others runs from its colour to the next.
  EXPECT_EQ(Text("g6", "display"), "none") << Lines();
  // Segment 5 is the last one drawn and runs from colour 5 to colour 6, so it ends in the pure
  // green that was given.
  EXPECT_EQ(Color("g5", "gradient-color1"), Rgb(0x55FF00));
  EXPECT_EQ(Color("g5", "gradient-color2"), Rgb(0x00FF00));
  EXPECT_EQ(Color("g0", "gradient-color1"), Rgb(0xFF0000));
  EXPECT_EQ(Color("g0", "gradient-color2"), Rgb(0xFF5500));
  EXPECT_EQ(Text("g0", "display"), "inline");
}

TEST_F(BuiltinTest, TheValidityWindowShowsHidesAndArmsTheTimer) {
  Face(kComplicationFace.c_str());
  Load(pruliComplication, "c");
  // The engine clock is in milliseconds and the record's window in seconds.
  const int64_t now = glueEpochTime(ctx) / 1000;
  Record soon("short-text");
  soon.Window(0, now + 3600);
  ASSERT_EQ(pruliSetWidgetData(view, Id("c"), kSetDataRecord, soon.bytes, kComplicationRecordSize), 0);
  EXPECT_EQ(Text("c", "opacity"), "1") << Lines();
  // The window closes in 3600 s, and that is when the widget has to look at it again.
  EXPECT_EQ(WidgetTimer().delay, 3600000);
  Record later("short-text");
  later.Window(now + 14 * 86400, 0);
  ASSERT_EQ(pruliSetWidgetData(view, Id("c"), kSetDataRecord, later.bytes, kComplicationRecordSize), 0);
  EXPECT_EQ(Text("c", "opacity"), "0");
  // The second record must have replaced the first one's timer; had the old one stayed, the next
  // deadline would still be an hour away. The wait for the opening in 14 days is cut to a week.
  EXPECT_EQ(WidgetTimer().delay, 604800000);
}

TEST_F(BuiltinTest, RecordTextsAreReadWithinTheirFields) {
  Face(kComplicationFace.c_str());
  Load(pruliComplication, "c");
  // The title fills its 32 bytes without a terminator; the text after it
  // must not run into it, nor the text into the image type.
  Record record("short-text");
  std::memset(record.bytes + 32, 'T', 32);
  // The text fills all its 64 bytes, and the image type follows directly at byte 128. A read that
  // looked for a terminator would go on into the letters i.
  std::memset(record.bytes + 64, 'x', 64);
  std::memset(record.bytes + 128, 'i', 12);
  ASSERT_EQ(pruliSetWidgetData(view, Id("c"), kSetDataRecord, record.bytes, kComplicationRecordSize), 0);
  EXPECT_EQ(Text("title"), std::string(32, 'T')) << Lines();
  EXPECT_EQ(Text("comp-text"), std::string(64, 'x'));
  // A type name without its terminator is no type.
  Record bad("");
  // All 32 bytes of the type field are taken, so the name has no end within its field and the
  // record is handled as empty.
  std::memset(bad.bytes, 'e', 32);
  ASSERT_EQ(pruliSetWidgetData(view, Id("c"), kSetDataRecord, bad.bytes, kComplicationRecordSize), 0);
  EXPECT_EQ(Text("c", "class").rfind("empty", 0), 0u);
}

TEST_F(BuiltinTest, BadDataIsRefusedWithSetData) {
  Face(kComplicationFace.c_str());
  Load(pruliComplication, "c");
  Record record("short-text");
  // The log is emptied before each refused call, so that Logged finds only what that call wrote.
  host.log().Clear();
  pruliSetWidgetData(view, Id("c"), kSetDataRecord, record.bytes, kComplicationRecordSize - 1);
  EXPECT_TRUE(Logged("set_data")) << Lines();
  EXPECT_TRUE(Logged("Error 22"));
  // Key/value lists: the size must be a positive multiple of a pair; a null
  // value ends the list, what came before stays.
  const char* pairs[] = {"title", "Sunrise", "text", nullptr, "text", "late"};
  host.log().Clear();
  // The size is in bytes. A pair is two pointers, and 3 is no multiple of that.
  pruliSetWidgetData(view, Id("c"), kSetDataKeyValues, pairs, 3);
  EXPECT_TRUE(Logged("set_data"));
  host.log().Clear();
  // Three whole pairs, so the size passes. The title is applied, the null value in the second pair
  // stops the list with an error, and the third pair is not reached: comp-text keeps its dashes
  // although "late" was waiting.
  pruliSetWidgetData(view, Id("c"), kSetDataKeyValues, pairs, sizeof(pairs));
  EXPECT_TRUE(Logged("set_data"));
  EXPECT_EQ(Text("title"), "Sunrise");
  EXPECT_EQ(Text("comp-text"), std::string(70, '-'));
  EXPECT_NE(Text("c", "class").find(" comp-w-title"), std::string::npos);
  // An empty title clears it again.
  const char* empty[] = {"title", ""};
  // An empty string is a value, unlike null: it is accepted, and it takes the title's mark out of
  // the class list.
  pruliSetWidgetData(view, Id("c"), kSetDataKeyValues, empty, sizeof(empty));
  EXPECT_EQ(Text("c", "class").find(" comp-w-title"), std::string::npos);
}

TEST(WidgetCalls, SpriteCellsAndFrameNumbers) {
  SpriteSource source{};
  // Index 13 wraps in a sheet of 4 * 2 cells to 5, which is column 1 of row 1. With the padding, x
  // is 1 * (30 + 2) = 32 and y is 1 * (20 + 2) = 22.
  ASSERT_TRUE(SpriteCell(13, 30, 20, 2, 4, 2, &source));
  EXPECT_EQ(source.x, 32);
  EXPECT_EQ(source.y, 22);
  EXPECT_FALSE(SpriteCell(13, 30, 20, 2, 4, PRULI_UNDEFINED, &source)) << "no count-y";
  // An undefined index means the first cell, and an undefined padding is no obstacle, whereas the
  // missing count-y above is one.
  ASSERT_TRUE(SpriteCell(PRULI_UNDEFINED, 30, 20, PRULI_UNDEFINED, 4, 2, &source));
  EXPECT_EQ(source.x, 0);
  struct Case {
    const char* before;
    // The last run of digits in the name is replaced and keeps its width by leading zeros: 007
    // becomes 012. A longer number makes the name grow, and a name without digits is left alone
    // with the result 0.
    int32_t number;
    const char* after;
    int result;
  } cases[] = {{"frame_007.png", 12, "frame_012.png", 1},
               {"frame_007.png", 1234, "frame_1234.png", 1},
               {"a_1_b_2.png", 9, "a_1_b_9.png", 1},
               {"icon.png", 3, "icon.png", 0},
               {"x_.png", 3, "x_.png", 0}};
  for (const Case& c : cases) {
    char text[32];
    // A fresh copy for each case, because the name is edited in place.
    std::strcpy(text, c.before);
    EXPECT_EQ(SetNextImageFile(text, sizeof(text), c.number), c.result) << c.before;
    EXPECT_STREQ(text, c.after);
  }
  // Exactly full: 13 characters and the terminator. "frame_1234.png" would need 15 bytes, so the
  // call has to give up.
  char tight[14] = "frame_007.png";
  EXPECT_EQ(SetNextImageFile(tight, sizeof(tight), 1234), 0) << "no room to grow";
}

TEST_F(BuiltinTest, ASpriteShowsTheCellOfItsIndexAndTheClockDrivesDigits) {
  Face(
      "<svg id='top'><Sprite id='s' type='Sprite' Sprite.index='13' Sprite.width='30' Sprite.height='20' "
      "Sprite.padding='2' Sprite.count-x='4' Sprite.count-y='2'><image id='i' href='d.png'/></Sprite>"
      "<Clock id='c' type='Clock' Clock.clock-type='12h'>"
      "<Sprite id='hour-image-tens' type='Sprite' Sprite.width='10' Sprite.height='10' Sprite.count-x='10' "
      "Sprite.count-y='1'><image id='t' href='d.png'/></Sprite>"
      "<Sprite id='hour-image-ones' type='Sprite' Sprite.width='10' Sprite.height='10' Sprite.count-x='10' "
      "Sprite.count-y='1'><image id='o' href='d.png'/></Sprite></Clock></svg>");
  // The first load pass is enough for the sprite to place its image. Index 13 gives the cell
  // worked out in SpriteCellsAndFrameNumbers.
  Send(pruliSprite, "s", PRULI_EVENT_LOAD, 0, 0, 1);
  int32_t x = 0, y = 0;
  EXPECT_TRUE(GetInt(view, Id("i"), "source-x", &x)) << Lines();
  EXPECT_TRUE(GetInt(view, Id("i"), "source-y", &y));
  EXPECT_EQ(x, 32);
  EXPECT_EQ(y, 22);
  // 9 o'clock with "%d" has one hour digit: the tens are hidden.
  ASSERT_EQ(pruliSetTestTime(view, 9 * 3600), 0);
  Load(pruliClock, "c");
  EXPECT_EQ(Text("hour-image-tens", "display"), "none") << Lines();
  EXPECT_TRUE(GetInt(view, Id("o"), "source-x", &x));
  // Digit 9 is cell 9 in a single row of ten, at 9 * 10 with no padding given.
  EXPECT_EQ(x, 90);
}

// Settings as they are when the optional attributes are absent: NAN for the delays and
// PRULI_UNDEFINED for the repeat count. The gap after the text is 2 spaces of width 5, so one pass
// covers the text width plus 10.
MarqueeSettings Marquee(float text_width, float container_width) {
  MarqueeSettings s{};
  s.scrolling = true;
  s.velocity = 10;
  s.spacing = 2;
  s.begin_delay = s.scroll_begin_delay = s.scroll_end_delay = s.repeat_delay = NAN;
  s.repeat_count = PRULI_UNDEFINED;
  s.text_width = text_width;
  s.container_width = container_width;
  s.space_width = 5;
  return s;
}

TEST(WidgetCalls, AMarqueeScrollsItsPassAndStops) {
  MarqueeSettings s = Marquee(200, 100);
  MarqueeStep error{};
  // The text is 200 wide and the gap 10, at 10 units a second.
  EXPECT_EQ(MarqueeScrollDuration(s, &error), 21000) << "round(210 * 1000 / 10)";
  // A start time of 0 means that the marquee has not started yet, so the present time, 5000, is
  // handed back as its start. The caller passes that value in again on later steps, as the next
  // call does.
  MarqueeStep first = MarqueeControl(s, 0, 5000);
  EXPECT_EQ(first.phase, kMarqueeScrolling);
  EXPECT_EQ(first.delay_ms, 10);
  EXPECT_EQ(first.start_ms, 5000);
  MarqueeStep later = MarqueeControl(s, 5000, 5000 + 10000);
  // Ten seconds at 10 units a second.
  EXPECT_FLOAT_EQ(later.offset, 100.0f);
  // One pass by default; then it stops.
  EXPECT_EQ(MarqueeControl(s, 5000, 5000 + 21001).phase, kMarqueeStopped);
  // With -1 the passes go on without end: here five full passes are over and the sixth has begun.
  // Anything below -1 is refused.
  s.repeat_count = -1;
  EXPECT_EQ(MarqueeControl(s, 5000, 5000 + 21000 * 5 + 3).phase, kMarqueeScrolling) << "without end";
  s.repeat_count = -2;
  MarqueeStep refused = MarqueeControl(s, 5000, 6000);
  EXPECT_EQ(refused.error, 22);
  EXPECT_STREQ(refused.message, "MarqueeText repeat count attribute value cannot be less than -1.");
  // Delays frame each pass.
  s = Marquee(200, 100);
  s.begin_delay = 1;
  // The delays are in seconds. From the start at 1000 the initial delay lasts until 2000 and the
  // rest before the scroll until 2500, so at 1200 there are 800 ms left and at 2100 there are 400.
  s.scroll_begin_delay = 0.5f;
  EXPECT_EQ(MarqueeControl(s, 1000, 1200).phase, kMarqueeInitialDelay);
  EXPECT_EQ(MarqueeControl(s, 1000, 1200).delay_ms, 800);
  EXPECT_EQ(MarqueeControl(s, 1000, 2100).phase, kMarqueeRestBefore);
  EXPECT_EQ(MarqueeControl(s, 1000, 2100).delay_ms, 400);
  s.begin_delay = -1;
  EXPECT_STREQ(MarqueeControl(s, 1000, 2100).message, "MarqueeText delay attribute values cannot be negative.");
  // A text that fits never scrolls.
  EXPECT_EQ(MarqueeControl(Marquee(100, 100), 0, 1000).phase, kMarqueeStopped);
  // Equal widths already count as fitting. The start time stays 0, so the marquee is still
  // regarded as not started.
  EXPECT_EQ(MarqueeControl(Marquee(100, 100), 0, 1000).start_ms, 0);
}

TEST_F(BuiltinTest, AMarqueeChecksItsChildren) {
  Face(
      "<svg id='top'><MarqueeText id='m' type='MarqueeText'><text id='text'>a long text</text>"
      "<text id='copy-text' display='inline'/></MarqueeText></svg>");
  host.log().Clear();
  // The face gives copy-text the display 'inline' on purpose of this check. The load returns the
  // error to its caller and also logs it with the name of the checking call.
  EXPECT_EQ(Send(pruliMarqueeText, "m", PRULI_EVENT_LOAD, 0, 0, 1), 22);
  EXPECT_TRUE(Logged("MarqueeText id='copy-text' display attribute value must be 'none'")) << Lines();
  EXPECT_TRUE(Logged("viewVerifyChildElements"));
}

TEST_F(BuiltinTest, ValueArcsFollowTheValue) {
  Face(
      "<svg id='top'><Complication id='c' type='Complication'><arc id='progress-arc'/>"
      "<arc id='progress-complement-arc'/><arc id='background-arc'/><arc id='progress-arc-overlap'/></Complication>"
      "<Complication id='r' type='Complication' Complication.reverse='true'><arc id='rp'/></Complication></svg>");
  Load(pruliComplication, "c");
  // Reads an arc's two angles, the start as a length and the sweep as a plain float. The ASSERT
  // leaves only the lambda, so a test goes on after a failure here.
  auto Arc = [&](const char* id, float* start, float* sweep) {
    uint32_t element = Id(id);
    pruli_length length{};
    pruliGetLengthAttributeValue(view, element, pruliGetAttribute(view, element, "start-angle"), &length);
    *start = length.absolute;
    ASSERT_TRUE(GetFloat(view, element, "sweep-angle", sweep)) << id << Lines();
  };
  // Sends a record with its value, minimum and maximum, which are floats at bytes 140, 144 and
  // 148. The minimum stays 0, so the value's share is simply value / maximum.
  auto Send103 = [&](const char* id, const char* type, float value, float maximum) {
    Record record(type);
    float minimum = 0;
    std::memcpy(record.bytes + 140, &value, 4);
    std::memcpy(record.bytes + 144, &minimum, 4);
    std::memcpy(record.bytes + 148, &maximum, 4);
    ASSERT_EQ(pruliSetWidgetData(view, Id(id), kSetDataRecord, record.bytes, kComplicationRecordSize), 0);
  };
  // 75 of 100 is 270 degrees. The complement starts where the progress ends and takes the
  // remaining 90, while the background arc keeps the full circle.
  Send103("c", "ranged-value", 75, 100);
  float start = -1, sweep = -1;
  Arc("progress-arc", &start, &sweep);
  EXPECT_FLOAT_EQ(start, 0);
  EXPECT_FLOAT_EQ(sweep, 270);
  Arc("progress-complement-arc", &start, &sweep);
  EXPECT_FLOAT_EQ(start, 270);
  EXPECT_FLOAT_EQ(sweep, 90);
  Arc("background-arc", &start, &sweep);
  EXPECT_FLOAT_EQ(sweep, 360);
  // A goal past its maximum: full, and the overlap shows what is beyond.
  Send103("c", "goal-progress", 250, 100);
  Arc("progress-arc", &start, &sweep);
  EXPECT_FLOAT_EQ(sweep, 360);
  Arc("progress-arc-overlap", &start, &sweep);
  // 250 of 100 is two and a half turns; the full turns are dropped and the half that is left shows
  // as 180 degrees.
  EXPECT_FLOAT_EQ(sweep, 180);
  // Reversed with a positive sweep: nothing is drawn.
  Load(pruliComplication, "r");
  uint32_t rp = Id("rp");
  // The widget finds its arcs by id, but the face already has a progress-arc in the first
  // complication. This arc is therefore parsed as rp and renamed once its element has been looked
  // up; rp goes on naming the same element.
  ASSERT_EQ(SetText(view, rp, "id", "progress-arc"), 0);
  Send103("r", "ranged-value", 75, 100);
  ASSERT_TRUE(GetFloat(view, rp, "sweep-angle", &sweep));
  EXPECT_FLOAT_EQ(sweep, 0);
}

// Items load before their row, as the engine sends load depth-first.
constexpr char kArcFace[] =
    "<svg id='top'><AlignedArc id='a' type='AlignedArc' AlignedArc.radius='RADIUS' AlignedArc.start-angle='10' "
    "AlignedArc.max-angle='MAX' AlignedArc.alignment='middle'>"
    "<AlignedArcImage id='i1' type='AlignedArcImage'><image id='image' width='20' height='20'/></AlignedArcImage>"
    "<AlignedArcImage id='i2' type='AlignedArcImage'><image id='image' width='20' height='20'/></AlignedArcImage>"
    "<AlignedArcImage id='i3' type='AlignedArcImage'><image id='image' width='20' height='20'/></AlignedArcImage>"
    "<text id='ellipsis'></text></AlignedArc></svg>";

// Fills in the two placeholders by their first occurrence. They are upper case, so the attribute
// names radius and max-angle are not hit.
std::string ArcFace(const char* radius, const char* max) {
  std::string face = kArcFace;
  face.replace(face.find("RADIUS"), 6, radius);
  face.replace(face.find("MAX"), 3, max);
  return face;
}

TEST_F(BuiltinTest, AnAlignedArcCentresARowThatFitsAndCutsOneThatDoesNot) {
  Face(ArcFace("100", "90").c_str());
  for (const char* id : {"i1", "i2", "i3"}) Send(pruliAlignedArcImage, id, PRULI_EVENT_LOAD, 0, 0, 2);
  Send(pruliAlignedArc, "a", PRULI_EVENT_LOAD, 0, 0, 2);
  // The angle a 20-wide image takes on a circle of radius 100, about 11.46 degrees.
  const float per_image = 20 * 360 / (100 * 6.2831859f);
  float start = NAN;
  ASSERT_TRUE(GetFloat(view, Id("i1"), "AlignedArcImage.start-angle", &start)) << Lines();
  // The row of three is about 34.4 degrees long, so it begins half of that before the centre at
  // 55, near 37.8.
  EXPECT_NEAR(start, 10 + 45 - 1.5f * per_image, 1e-3) << "centred on start + max / 2";
  ASSERT_TRUE(GetFloat(view, Id("i3"), "AlignedArcImage.start-angle", &start));
  EXPECT_NEAR(start, 10 + 45 + 0.5f * per_image, 1e-3);
  EXPECT_EQ(Text("ellipsis", "display"), "none");
  // Room for two: the third is hidden (width 0) and the ellipsis follows.
  EXPECT_EQ(SetText(view, Id("a"), "AlignedArc.max-angle", "25"), 0);
  // The same loaded row is laid out again. Two images need about 22.9 degrees and fit in 25; the
  // third would bring the row to 34.4.
  Send(pruliAlignedArc, "a", PRULI_EVENT_RELOAD, 0, 0, 2);
  int32_t width = -1;
  ASSERT_TRUE(GetInt(view, Id("i3"), "AlignedArcImage.width", &width));
  EXPECT_EQ(width, 0);
  EXPECT_NE(Text("ellipsis", "display"), "none");
}

TEST_F(BuiltinTest, ANegativeRadiusRunsTheRowCounterClockwise) {
  Face(ArcFace("-100", "90").c_str());
  for (const char* id : {"i1", "i2", "i3"}) Send(pruliAlignedArcImage, id, PRULI_EVENT_LOAD, 0, 0, 2);
  Send(pruliAlignedArc, "a", PRULI_EVENT_LOAD, 0, 0, 2);
  const uint8_t* data = static_cast<const uint8_t*>(pruliGetWidgetContext(view, Id("a"), &pruliAlignedArc));
  ASSERT_NE(data, nullptr);
  float maximum = 0;
  // The widget keeps its maximum angle at byte 20 of its data, with the radius's sign: a radius of
  // -100 turns the 90 into -90.
  std::memcpy(&maximum, data + 20, 4);
  EXPECT_FLOAT_EQ(maximum, -90);
  float first = NAN, second = NAN;
  ASSERT_TRUE(GetFloat(view, Id("i1"), "AlignedArcImage.start-angle", &first));
  ASSERT_TRUE(GetFloat(view, Id("i2"), "AlignedArcImage.start-angle", &second));
  EXPECT_LT(second, first) << "each item further counter-clockwise";
}

TEST_F(BuiltinTest, AnAlignedLineHidesTheImageThatDoesNotFit) {
  Face(
      "<svg id='top'><AlignedLine id='l' type='AlignedLine' width='100' height='20' AlignedLine.alignment='right'>"
      "<image id='image-1' width='40' height='20'/><image id='image-2' width='40' height='20'/>"
      "<image id='image-3' width='40' height='20'/><text id='ellipsis'></text></AlignedLine></svg>");
  Send(pruliAlignedLine, "l", PRULI_EVENT_LOAD, 0, 0, 2);
  const uint8_t* data = static_cast<const uint8_t*>(pruliGetWidgetContext(view, Id("l"), &pruliAlignedLine));
  ASSERT_NE(data, nullptr);
  float maximum = 0;
  // The room for the row is kept at byte 4 and comes from the line's width. Three images need 120
  // of the 100, two need 80.
  std::memcpy(&maximum, data + 4, 4);
  ASSERT_FLOAT_EQ(maximum, 100) << Lines();
  EXPECT_EQ(Text("image-3", "display"), "none");
  EXPECT_NE(Text("image-2", "display"), "none");
  // Right alignment: the two shown images end at the right edge.
  pruli_length x{};
  pruliGetLengthAttributeValue(view, Id("image-1"), pruliGetAttribute(view, Id("image-1"), "x"), &x);
  // The two shown images are 80 wide, so the row starts at 100 - 80 = 20. The empty ellipsis takes
  // no room.
  EXPECT_FLOAT_EQ(x.absolute, 20);
}

// Returns an error of its own, so that a test can tell whether the caller passes it on.
int FailingBase(svgml*, uint32_t, uint32_t, int64_t, int32_t, int32_t, intptr_t, intptr_t) { return 5; }

TEST_F(BuiltinTest, ModesMergeTheirDigitsAndTheBaseHandlerAnswersZero) {
  Face(
      "<svg id='top'><apiwidget id='w' type='apiwidget' mode='3005'/>"
      "<DateText id='d' type='DateText' system-events='all'><text id='text'>------</text></DateText></svg>");
  // Digits that are not 0 replace those in the same place: 20 changes only the tens of 3005,
  // giving 3025.
  EXPECT_EQ(pruliSetWidgetModeAttribute(view, Id("w"), 20), 3025) << Lines();
  EXPECT_EQ(pruliGetWidgetModeAttribute(view, Id("w")), 3025);
  EXPECT_EQ(pruliSetWidgetModeAttribute(view, Id("w"), 0), 3025) << "mode 0 changes nothing";
  pruliwidgetdefinition base{};
  base.name = "base";
  base.callback = FailingBase;
  base.callback_kind = PRULI_WIDGET_CALLBACK;
  pruliwidgetdefinition derived{};
  derived.name = "derived";
  derived.base = &base;
  // The definition passed in is the derived one, and its base is the one called. The 5 from
  // FailingBase does not come through; the answer is 0. The 22 below is for a definition that has
  // no base to call.
  EXPECT_EQ(pruliCallBaseWidgetEventHandler(view, Id("w"), Id("w"), 0, PRULI_EVENT_CHANGE, 0, 0, 0, &derived), 0);
  EXPECT_EQ(pruliCallBaseWidgetEventHandler(view, Id("w"), Id("w"), 0, PRULI_EVENT_CHANGE, 0, 0, 0, &base), 22)
      << "no base";
  // A date text without a format shows "--" and runs a minute timer.
  Send(pruliDateText, "d", PRULI_EVENT_LOAD, 0, 0, 2);
  char text[16] = "";
  EXPECT_EQ(pruliGetWidgetText(view, Id("d"), "text", nullptr, text, sizeof(text)), 0) << Lines();
  EXPECT_STREQ(text, "--");
  // The text has no seconds to show, so a timer once a minute will do.
  EXPECT_EQ(WidgetTimer().interval, 60000);
}

TEST_F(BuiltinTest, AnArcComplicationHidesATitleLongerThanItsLimit) {
  Face(
      "<svg id='top'><ComplicationArcTop id='c' type='Complication' width='200' height='200'>"
      "<g id='text-content'/><text id='title'>----------------</text><text id='comp-text'>----------</text>"
      "<arc id='progress-arc'/></ComplicationArcTop></svg>");
  Load(pruliComplication, "c");
  Record record("ranged-value");
  std::memcpy(record.bytes + 32, "Sunshine", 8);  // eight characters: one above the limit
  ASSERT_EQ(pruliSetWidgetData(view, Id("c"), kSetDataRecord, record.bytes, kComplicationRecordSize), 0);
  // The title is hidden by its opacity, and byte 243 of the widget's data records that the layout
  // did it.
  EXPECT_EQ(Text("title", "opacity"), "0") << Lines();
  const uint8_t* data = static_cast<const uint8_t*>(pruliGetWidgetContext(view, Id("c"), &pruliComplication));
  ASSERT_NE(data, nullptr);
  uint32_t state = 0;
  std::memcpy(&state, data, 4);
  // The first four bytes of the data are a word of state bits. 0x200 is set when the layout on the
  // arc was used, which shows that the title was not hidden by some other path.
  EXPECT_NE(state & 0x200u, 0u) << "laid out on the arc";
  EXPECT_EQ(data[243], 1) << "the title is hidden by the layout";
}

TEST_F(BuiltinTest, WeightedElementsShareTheSweepByWeight) {
  Face(
      "<svg id='top'><Complication id='c' type='Complication'><section id='segments' width='106' height='106'>"
      "<gradientArc id='g6'/><gradientArc id='g5'/><gradientArc id='g4'/><gradientArc id='g3'/>"
      "<gradientArc id='g2'/><gradientArc id='g1'/><gradientArc id='g0'/></section></Complication></svg>");
  Load(pruliComplication, "c");
  Record record("weighted-elements");
  const float weights[3] = {1, 1, 2};
  for (int i = 0; i < 3; i++) {
    record.Color(i, 0x102030u * (i + 1));
    // The weights are floats from byte 164 on, one for each segment, in the same order as the
    // colours.
    std::memcpy(record.bytes + 164 + 4 * i, &weights[i], 4);
  }
  ASSERT_EQ(pruliSetWidgetData(view, Id("c"), kSetDataRecord, record.bytes, kComplicationRecordSize), 0);
  // Segments 0-2 are the last three children.
  float sweep[3];
  for (int i = 0; i < 3; i++) {
    std::string id = "g" + std::to_string(i);
    ASSERT_TRUE(GetFloat(view, Id(id.c_str()), "sweep-angle", &sweep[i])) << id << Lines();
    EXPECT_EQ(Text(id.c_str(), "display"), "inline");
  }
  // Three weights make three segments; the arcs beyond them are not shown.
  EXPECT_EQ(Text("g3", "display"), "none");
  // Each drawn sweep is its share less the cap: the shares run 1:1:2.
  const float q = (106 - 6) / 2.0f, cap = 6 / q * 180 / 3.1415927f;
  // The radius q is 50, so a cap of 6 takes about 6.9 degrees. The drawn sweeps alone do not stand
  // in the ratio 1:2; they do once the cap is added back to each.
  EXPECT_NEAR((sweep[2] + cap) / (sweep[0] + cap), 2.0f, 0.01f)
      << sweep[0] << " " << sweep[1] << " " << sweep[2] << " cap " << cap;
  EXPECT_NEAR(sweep[0], sweep[1], 1e-3f);
}

TEST_F(BuiltinTest, ASpriteImageWarmsTheFramesAheadAndShowsItsValue) {
  Face(
      "<svg id='top'><SpriteImage id='s' type='SpriteImage' mode='3'><image id='i' href='frame_001.png'/>"
      "<animate id='sprite-animation-1' attributeName='value' from='1' to='60' dur='2'/></SpriteImage></svg>");
  Send(pruliSpriteImage, "s", PRULI_EVENT_LOAD, 0, 0, 1);
  const uint8_t* data = static_cast<const uint8_t*>(pruliGetWidgetContext(view, Id("s"), &pruliSpriteImage));
  ASSERT_NE(data, nullptr);
  int32_t warmed = 0;
  // Byte 4 of the sprite image's data holds the last frame that was prepared.
  std::memcpy(&warmed, data + 4, 4);
  EXPECT_EQ(warmed, 3) << "frames 1-3 at load" << Lines();
  Send(pruliSpriteImage, "s", PRULI_EVENT_SETVALUE, 0, PRULI_NO_ANIMATION, 12);
  // The 12 takes the place of 001 and is padded to the same three digits.
  EXPECT_EQ(Text("i", "href"), "frame_012.png");
  host.log().Clear();
  Send(pruliSpriteImage, "s", PRULI_EVENT_SETVALUE, 0, PRULI_NO_ANIMATION, 12);
  EXPECT_FALSE(Logged("Invalid file name syntax")) << "the same value rewrites nothing";
}

TEST_F(BuiltinTest, TheCubeTrayObserverTurnsWithTheHandle) {
  Face(
      "<svg id='top'><g id='handle'><text id='position'>------</text></g>"
      "<section id='left-tray-group' width='300' height='100'/><g id='rotate-angle'/></svg>");
  // A narrow position record: kind, x, w.
  const int32_t record[3] = {0x4000C, 60, 90};
  // The callback gets the record's address in its last argument and the number of values, 3,
  // before it. The record has to live until the call returns.
  cube_tray_handle_observer_left_callback(view, Id("handle"), nullptr, 0, PRULI_EVENT_SETDATA, 3, 0,
                                          reinterpret_cast<intptr_t>(record));
  EXPECT_EQ(Text("position"), "60") << Lines();
  pruli_transform transform{};
  ASSERT_EQ(pruliGetTransformAttributeValue(view, Id("rotate-angle"),
                                            pruliGetAttribute(view, Id("rotate-angle"), "transform"), &transform),
            0);
  // The handle's x and w add up to d = 60 + 90 = 150, which is half of the tray's width, so half
  // of the 90 degrees is taken off.
  EXPECT_FLOAT_EQ(transform.angle, 45) << "d = 150 of 300: 90 - 45";
}

TEST_F(BuiltinTest, TheRegistryListsTheBoundBuiltInsWithTheirVersions) {
  // What the peer engine's widget-version list reads by index.
  const pruliwidgetdefinition* definition = nullptr;
  // A built-in can be looked up without an engine context, hence the null. Index 6 is
  // Complication's place in the sorted names.
  ASSERT_EQ(pruliGetWidgetDefinition(nullptr, 6, &definition), 0);
  ASSERT_NE(definition, nullptr);
  char text[64];
  std::snprintf(text, sizeof(text), "%s=%hu.%hu", definition->name, definition->version_major,
                definition->version_minor);
  EXPECT_STREQ(text, "Complication=1.3");
  for (int i = 0; i < PRULI_BUILTIN_WIDGET_MAX; i++) {
    // Reset in each round, so that a lookup which leaves the pointer untouched is not mistaken for
    // a find.
    definition = nullptr;
    int result = pruliGetWidgetDefinition(nullptr, i, &definition);
    if (i == 11) continue;  // LottiePlayer is bound by the animation module
    ASSERT_EQ(result, 0) << i;
    ASSERT_NE(definition, nullptr) << i;
    // Definition i must carry name i, which shows that binding by name put each definition into
    // its own entry.
    EXPECT_STREQ(definition->name, get_builtin_widget_names()[i]);
    EXPECT_EQ(check_widget_specific_attribute_names(definition), 0) << definition->name;
  }
}

}  // namespace
