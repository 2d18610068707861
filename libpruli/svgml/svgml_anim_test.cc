// Animations of parsed views: starting them by events, the frame pass on a
// clock the test drives, repeats, final values, easing and animation
// events; and the view state, visibility and element queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "svgml/svgml_anim.h"
#include "svgml/svgml_lookup.h"
#include "svgml/svgml_test_util.h"
#include "view/view_state.h"

namespace {

using svgml_testing::ParserFixture;
using svgml_testing::SvgmlTest;

constexpr uint32_t kLoad = 35;
constexpr uint32_t kClick = 10;
constexpr int64_t kT = 100000;

struct Posted {
  uint32_t source, target, event;
  int64_t time;
};
std::vector<Posted> g_posted;

int RecordPost(svgml*, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t, intptr_t, intptr_t) {
  g_posted.push_back({source, target, event, time});
  return 0;
}

class AnimationTest : public ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    g_posted.clear();
    view->record->post_event_handler = RecordPost;
    // The speed factor the engine's settings start with.
    glueSetFloatValue(ctx, GLUE_ANIMATION_DURATION_SCALE, 1.0f);
  }
  // Parses the face and checks that it loaded as an animated view.
  void Load(const std::string& markup) {
    Parse(markup);
    ASSERT_EQ(finish_result, 0);
    ASSERT_NE(view->state_flags & SVGML_STATE_ANIMATED, 0u);
  }
  // A new empty view in place of the current one.
  void Fresh() {
    delete_parser(view);
    ASSERT_EQ(delete_svgml(view), 0);
    view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, RecordPost);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(create_parser(view), 0);
  }
  uint32_t Find(const char* id) {
    uint32_t at = find_svgml_elem(view, 0, 0, 0, 0, id);
    EXPECT_NE(at, SVGML_NO_OFFSET) << id;
    return at;
  }
  const uint8_t* Record(const char* id) { return reinterpret_cast<const uint8_t*>(get_svgml_elem(view, Find(id), 0)); }
  uint16_t U16(const char* id, uint32_t offset) {
    uint16_t v;
    std::memcpy(&v, Record(id) + offset, 2);
    return v;
  }
  uint32_t U32(const char* id, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, Record(id) + offset, 4);
    return v;
  }
  int64_t Time(const char* id, uint32_t offset) {
    int64_t v;
    std::memcpy(&v, Record(id) + offset, 8);
    return v;
  }
  uint8_t State(const char* id) { return Record(id)[kSvgmlTimingStateOffset]; }
  // The opacity of a rect (shortfixed 8.8).
  uint16_t Opacity(const char* id) { return U16(id, 66); }
  int StartAll(int64_t time, uint32_t event) { return start_svgml_animation(view, view->first_offset, time, event, 0); }
  int64_t Frame(int64_t time) {
    view->next_animation_time = 0;
    return animate_one_svgml(view, 0, time, view->first_offset, view->end_offset);
  }
};

TEST_F(AnimationTest, LoadStartsAnOpacityFadeThatTheFramePassAdvances) {
  Load(
      "<svg><rect id='r'><animate id='a' attributeName='opacity' from='0' to='1' "
      "dur='1s'/></rect></svg>");
  ASSERT_EQ(StartAll(kT, kLoad), 0);
  EXPECT_EQ(Time("a", kSvgmlStartOffset), kT);
  EXPECT_EQ(Time("a", kSvgmlStopOffset), kT + 1000);
  // Applied at once: `from`, and the view wants the next millisecond.
  EXPECT_EQ(Opacity("r"), 0x0000);
  EXPECT_EQ(view->next_animation_time, kT + 1);
  EXPECT_EQ(Frame(kT + 500), kT + 501);
  EXPECT_EQ(Opacity("r"), 0x0080);
  EXPECT_EQ(State("a"), SVGML_TIMING_RUNNING);
  // At the stop the interval ends; freeze is the default and keeps `to`.
  Frame(kT + 1000);
  EXPECT_EQ(Opacity("r"), 0x0100);
  EXPECT_EQ(State("a"), SVGML_TIMING_FINISHED);
  EXPECT_EQ(Frame(kT + 2000), 0);  // nothing left to run
}

TEST_F(AnimationTest, IntegerInterpolationAndEnumSteps) {
  Load(
      "<svg><g id='g' mode='0' value='0'>"
      "<animate id='v' attributeName='value' from='0' to='100000' dur='1000ms'/></g>"
      "<rect id='r'><animate id='e' attributeName='visibility' from='hidden' to='visible' "
      "dur='400ms'/></rect>"
      "</svg>");
  ASSERT_EQ(StartAll(kT, kLoad), 0);
  // An enum shows `from` until start + dur, then `to`.
  EXPECT_EQ(Record("r")[81], 0);  // hidden
  Frame(kT + 399);
  EXPECT_EQ(Record("r")[81], 0);
  Frame(kT + 400);
  EXPECT_EQ(Record("r")[81], 1);  // visible
  Frame(kT + 500);
  EXPECT_EQ(U32("g", 172), 50000u);
}

TEST_F(AnimationTest, ColoursMixPerChannelAndTransformPartsKeepTheRest) {
  Load(
      "<svg><rect id='r' fill='#000000'><animateColor attributeName='fill' from='#000000' "
      "to='#ff0080' dur='1s'/>"
      "</rect><g id='g' transform='translate(10,20)'>"
      "<animateTransform attributeType='rotate' from='0' to='90' dur='1s'/></g></svg>");
  ASSERT_EQ(StartAll(kT, kLoad), 0);
  Frame(kT + 500);
  EXPECT_EQ(U32("r", 56), 0x40007Fu);  // red in the low byte
  // The rotate angle (16.16) of the g's transform; its translate stays.
  EXPECT_EQ(U32("g", 104 + 36), 45u << 16);
  uint32_t x;
  std::memcpy(&x, Record("g") + 104, 4);
  float tx;
  std::memcpy(&tx, &x, 4);
  EXPECT_EQ(tx, 10.0f);
}

TEST_F(AnimationTest, APeriodicExpressionWakesTheViewAtTheNextWholeInterval) {
  Load("<svg><g id='g' value='0'><transform id='x' attributeName='value'/></g></svg>");
  // An update interval of 1000 ms, as the compiler records it.
  auto* record = reinterpret_cast<uint8_t*>(get_svgml_elem(view, Find("x"), 0));
  uint32_t interval = 1000;
  std::memcpy(record + 96, &interval, 4);
  host.Advance(250);  // engine time is 250 ms past a whole second
  ASSERT_EQ(StartAll(kT, kLoad), 0);
  EXPECT_EQ(State("x"), SVGML_TIMING_RUNNING);
  EXPECT_EQ(Time("x", kSvgmlStopOffset), kT + 750);
  EXPECT_EQ(view->next_animation_time, kT + 750);
}

TEST_F(AnimationTest, BeginTriggersWithOffsetsSpeedAndEarlyEnds) {
  Load(
      "<svg><rect id='r'>"
      "<animate id='click' attributeName='opacity' begin='click' dur='500ms' to='1'/>"
      "<animate id='late' attributeName='fill-opacity' begin='click+200ms' end='mouseup' "
      "dur='500ms' to='1'/>"
      "</rect></svg>");
  ASSERT_EQ(StartAll(kT, kClick), 0);
  EXPECT_EQ(Time("click", kSvgmlStartOffset), kT);
  EXPECT_EQ(Time("click", kSvgmlStopOffset), kT + 500);
  EXPECT_EQ(Time("late", kSvgmlStartOffset), kT + 200);
  // The delayed one only asks to be woken at its start.
  EXPECT_EQ(State("late"), SVGML_TIMING_ARMED);
  // An end before the delayed start leaves neither start nor stop.
  ASSERT_EQ(StartAll(kT + 50, 7), 0);
  EXPECT_EQ(Time("late", kSvgmlStartOffset), SVGML_TIME_UNSET);
  EXPECT_EQ(Time("late", kSvgmlStopOffset), SVGML_TIME_UNSET);

  // Animations run at twice the length with speed factor 2.
  glueSetFloatValue(ctx, GLUE_ANIMATION_DURATION_SCALE, 2.0f);
  ASSERT_EQ(StartAll(kT + 5000, kClick), 0);
  EXPECT_EQ(Time("click", kSvgmlStopOffset), kT + 6000);
}

TEST_F(AnimationTest, RepeatsAndFinalValues) {
  struct Case {
    const char* timing;  // attributes of the animate
    int64_t at;          // frame time after the start
    uint16_t opacity;    // expected opacity (0x0100 = 1)
    uint8_t state;
    uint16_t loops;
  };
  // The rect's own opacity is 0.25 (0x40); the animation runs 0 -> 1.
  const Case cases[] = {
      // repeatCount 3 runs three intervals and finishes with loop count 2.
      {"dur='100ms' repeatCount='3'", 150, 0x80, SVGML_TIMING_RUNNING, 1},
      {"dur='100ms' repeatCount='3'", 250, 0x80, SVGML_TIMING_RUNNING, 2},
      {"dur='100ms' repeatCount='3'", 300, 0x100, SVGML_TIMING_FINISHED, 2},
      // An indefinite repeat keeps going.
      {"dur='100ms' repeatCount='indefinite'", 1050, 0x80, SVGML_TIMING_RUNNING, 0},
      // Final values at the end of the interval.
      {"dur='100ms' final='freeze'", 100, 0x100, SVGML_TIMING_FINISHED, 0},
      {"dur='100ms' final='keep'", 100, 0x100, SVGML_TIMING_FINISHED, 0},
      {"dur='100ms' final='remove'", 100, 0x40, SVGML_TIMING_FINISHED, 0},
      {"dur='100ms' final='restore'", 100, 0x40, SVGML_TIMING_FINISHED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.timing) + " at " + std::to_string(c.at));
    Fresh();
    Load(std::string("<svg><rect id='r' opacity='0.25'><animate id='a' attributeName='opacity' "
                     "from='0' to='1' ") +
         c.timing + "/></rect></svg>");
    ASSERT_EQ(StartAll(kT, kLoad), 0);
    // Frames every 50 ms up to the time, as the loop would run them.
    for (int64_t t = 50; t < c.at; t += 50) Frame(kT + t);
    Frame(kT + c.at);
    EXPECT_EQ(Opacity("r"), c.opacity);
    EXPECT_EQ(State("a"), c.state);
    if (c.loops != 0 || c.state == SVGML_TIMING_FINISHED) {
      EXPECT_EQ(U16("a", kSvgmlLoopCountOffset), c.loops);
    }
  }
}

TEST_F(AnimationTest, AViewNotAnimatedForManyPeriodsJumpsToTheCurrentOne) {
  Load(
      "<svg><rect id='r'><animate id='a' attributeName='opacity' from='0' to='1' dur='100ms' "
      "repeatCount='indefinite'/></rect></svg>");
  ASSERT_EQ(StartAll(kT, kLoad), 0);
  g_posted.clear();
  Frame(kT + 1025);  // ten periods later
  EXPECT_EQ(Time("a", kSvgmlStartOffset), kT + 1000);
  EXPECT_EQ(Opacity("r"), 0x40);
  EXPECT_EQ(U16("a", kSvgmlLoopCountOffset), 0);  // indefinite counts nothing
}

TEST_F(AnimationTest, AnimationEventsReachListeningAncestorsOfNamedAnimations) {
  Load(
      "<svg><g id='g' animation-events='iteration'><rect id='r'>"
      "<animate id='named' attributeName='opacity' from='0' to='1' dur='100ms'/>"
      "<animate attributeName='fill-opacity' from='0' to='1' dur='100ms'/>"
      "</rect></g></svg>");
  ASSERT_EQ(StartAll(kT, kLoad), 0);
  g_posted.clear();
  Frame(kT + 50);
  Frame(kT + 60);
  // Only the animation with an id delivers, and only "animationiteration"
  // (48) is listened to, by the g.
  ASSERT_EQ(g_posted.size(), 2u);
  for (const Posted& p : g_posted) {
    EXPECT_EQ(p.source, Find("named"));
    EXPECT_EQ(p.target, Find("g"));
    EXPECT_EQ(p.event, 48u);
  }
}

TEST_F(AnimationTest, ImplicitFromAndByAreTakenAtTheBeginAndForgottenAtTheEnd) {
  Load(
      "<svg><rect id='r' opacity='0.5'><animate id='a' attributeName='opacity' by='0.25' "
      "dur='100ms'/>"
      "</rect></svg>");
  ASSERT_EQ(StartAll(kT, kLoad), 0);
  EXPECT_EQ(U16("a", 96), 0x80);  // from: the present 0.5
  EXPECT_EQ(U16("a", 98), 0xC0);  // to: 0.5 + 0.25
  Frame(kT + 100);
  EXPECT_EQ(Opacity("r"), 0xC0);
  EXPECT_EQ(U16("a", 96), 0x8000);  // unset again
  EXPECT_EQ(U16("a", 98), 0x8000);
}

TEST_F(AnimationTest, AFontWeightAnimationWithoutFamilyIsRefused) {
  Load(
      "<svg><text id='t'>x<animate id='a' attributeName='font-weight' to='700' "
      "dur='100ms'/></text></svg>");
  ASSERT_EQ(StartAll(kT, kLoad), 0);
  EXPECT_TRUE(host.Logged("Font weight of this font cannot be animated"));
  EXPECT_EQ(State("a"), SVGML_TIMING_ARMED);  // never begun
}

TEST_F(AnimationTest, UnloadStartsItsAnimationsOnceAndHoldsTheViewForThem) {
  Load(
      "<svg><rect id='r'><animate id='a' attributeName='opacity' begin='unload' from='1' to='0' "
      "dur='300ms'/>"
      "</rect></svg>");
  int64_t now = host.monotonic_ms;
  ASSERT_EQ(unload_svgml(view, 0), 0);
  EXPECT_EQ(Time("a", kSvgmlStartOffset), now);
  EXPECT_EQ(Opacity("r"), 0x0100);
  // Animations pending: the view may finish a second later at the latest.
  EXPECT_EQ(view->finish_deadline, now + 1000);
  host.Advance(100);
  ASSERT_EQ(unload_svgml(view, 0), 0);
  EXPECT_EQ(Time("a", kSvgmlStartOffset), now);  // not started again
}

TEST_F(AnimationTest, AudioPlaysWhenItBegins) {
  Load("<svg><audio id='s' href='./Resources/click.ogg' begin='click' dur='200ms'/></svg>");
  ASSERT_EQ(StartAll(kT, kClick), 0);
  EXPECT_EQ(host.sounds, std::vector<std::string>{"click.ogg"});
  Frame(kT + 200);
  EXPECT_EQ(State("s"), SVGML_TIMING_FINISHED);
  // Started without audio: nothing more is played.
  ASSERT_EQ(start_svgml_animation(view, view->first_offset, kT + 300, kClick, SVGML_START_NO_AUDIO), 0);
  EXPECT_EQ(host.sounds.size(), 1u);
}

TEST(EasingTest, CurvesAndLinearProgress) {
  // x1 = -32768 is linear and is not clamped after the end.
  const uint16_t linear[4] = {0x8000, 0, 0, 0};
  EXPECT_EQ(svgml_easing(500, 0, 1000, linear), 0x8000);
  EXPECT_EQ(svgml_easing(1500, 0, 1000, linear), 0x18000);
  EXPECT_EQ(svgml_easing(500, 0, 0, linear), 0);
  // ease (0.25, 0.1, 0.25, 1) is past half way at half time.
  const uint16_t ease[4] = {64, 26, 64, 256};
  EXPECT_GT(svgml_easing(500, 0, 1000, ease), 0x8000);
  EXPECT_EQ(svgml_easing(5, 0, 100000, ease), 0);            // p = 0.00005
  EXPECT_EQ(svgml_easing(99995, 0, 100000, ease), 0x10000);  // p = 0.99995
  EXPECT_GT(cubic_easing(0.25f, 0.1f, 0.25f, 1.0f, 0.5f), 0.5f);
  // Fixed interpolation with the clamps of a step.
  EXPECT_EQ(animate_fixed_value(500, 0, 1000, 0, 0x10000, linear), 0x8000);
  EXPECT_EQ(animate_fixed_value(2000, 0, 1000, 0, 0x10000, linear), 0x10000);
  EXPECT_EQ(animate_fixed_value(-5, 0, 1000, 7, 0x10000, linear), 7);
  EXPECT_EQ(animate_fixed_value(500, 0, 1000, static_cast<int32_t>(0x80000000u), 9, linear), 9);
  // Durations times the speed factor; unset stays unset.
  EXPECT_EQ(get_animation_duration(500.0f, 2.0f), 1000u);
  EXPECT_EQ(get_animation_duration(__builtin_nanf(""), 2.0f), SVGML_DURATION_UNSET);
  EXPECT_EQ(get_animation_duration(1e12f, 1.0f), 0xFFFFFFFFu);
}

// ----- view state and element queries

class ViewStateTest : public ParserFixture {};

TEST_F(ViewStateTest, OpaqueViewsHideTheViewsBelowThem) {
  // Three views; the middle one covers the whole view with a fill.
  Parse("<svg id='bottom'/>");
  svgml* bottom = view;
  auto make = [&](const char* path, const char* markup) {
    svgml* v = create_svgml(ctx, path, 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    svgml* tail = bottom;
    while (tail->next != nullptr) tail = tail->next;
    move_svgml(v, tail);
    EXPECT_EQ(create_parser(v), 0);
    EXPECT_EQ(parse_svgml(v, -1, markup), 0);
    EXPECT_EQ(parse_svgml_finish(v), 0);
    delete_parser(v);
    return v;
  };
  svgml* middle = make("middle.svgml", "<svg width='400' height='400' viewport-fill='#000000'/>");
  svgml* top = make("top.svgml", "<svg/>");
  EXPECT_NE(middle->state_flags & SVGML_STATE_OPAQUE, 0u);
  EXPECT_NE(middle->view_flags & SVGML_VIEW_COVERING, 0u);
  EXPECT_EQ(top->state_flags & SVGML_STATE_OPAQUE, 0u);
  EXPECT_NE(bottom->state_flags & SVGML_STATE_COVERED, 0u);
  EXPECT_EQ(find_bottommost_visible_svgml(bottom), middle);
  EXPECT_EQ(find_topmost_visible_svgml(bottom), top);
  EXPECT_EQ(find_previous_visible_svgml(top), middle);
  EXPECT_EQ(find_previous_visible_svgml(middle), nullptr);
  EXPECT_EQ(is_svgml_visible(bottom), 0);
  EXPECT_EQ(is_svgml_visible(middle), 1);

  // A root 390 wide in a 400-wide view covers nothing.
  svgml* narrow = make("narrow.svgml", "<svg width='390' height='400' viewport-fill='#000000'/>");
  EXPECT_EQ(narrow->state_flags & SVGML_STATE_OPAQUE, 0u);
  // Percentages of the view and an unset size cover it too.
  svgml* percent = make("percent.svgml", "<svg width='100%' viewport-fill='#000000'/>");
  EXPECT_NE(percent->state_flags & SVGML_STATE_OPAQUE, 0u);
  // Without a fill colour neither.
  svgml* clear = make("clear.svgml", "<svg width='100%' height='400'/>");
  EXPECT_EQ(clear->state_flags & SVGML_STATE_OPAQUE, 0u);
}

TEST_F(ViewStateTest, InheritedValuesAndIdentity) {
  Parse(
      "<svg id='root'><g id='hidden' display='none'><rect id='in' display='inherit' "
      "focusable='true'/></g>"
      "<a id='link'><rect id='linked'/></a><rect id='plain' class='c'/></svg>");
  uint32_t in = find_svgml_elem(view, 0, 0, 0, 0, "hidden/in");
  uint32_t plain = find_svgml_elem(view, 0, 0, 0, 0, "plain");
  EXPECT_EQ(get_display(view, in), -32);   // none, from the parent
  EXPECT_EQ(get_display(view, plain), 2);  // inline
  EXPECT_EQ(get_focusable(view, in), 31);
  EXPECT_EQ(get_focusable(view, plain), 32);
  EXPECT_EQ(get_pointer_events(view, get_svgml_elem(view, find_svgml_elem(view, 0, 0, 0, 0, "linked"), 0)), 41);
  EXPECT_EQ(get_pointer_events(view, get_svgml_elem(view, plain, 0)), -32);
  EXPECT_STREQ(get_svgelem_id(view, 2), "APPLICATION");
  EXPECT_STREQ(get_svgelem_id(view, 1), "SYSTEM");
  EXPECT_STREQ(get_svgelem_id(view, SVGML_NO_OFFSET), "UNDEFINED");
  EXPECT_STREQ(get_svgelem_id(view, plain), "plain");
  EXPECT_STREQ(get_svgelem_id(nullptr, plain), "NULL");
  EXPECT_STREQ(get_svgelem_class(view, plain), "c");
  EXPECT_EQ(get_svgelem_owner(view, plain), view->first_offset);
  // A bad offset is reported and answers undefined.
  EXPECT_EQ(get_display(view, 3), -128);

  // Direct children with an id, then the end.
  uint32_t first = get_next_svgml_elem(view, view->first_offset, SVGML_NO_OFFSET, 0, 1 | 2);
  EXPECT_STREQ(get_svgelem_id(view, first), "hidden");
  uint32_t second = get_next_svgml_elem(view, view->first_offset, first, 0, 1 | 2);
  EXPECT_STREQ(get_svgelem_id(view, second), "link");
  uint32_t third = get_next_svgml_elem(view, view->first_offset, second, 0, 1 | 2);
  EXPECT_EQ(third, plain);
  EXPECT_EQ(get_next_svgml_elem(view, view->first_offset, third, 0, 1 | 2), SVGML_NO_OFFSET);
  // Entering children finds the nested rect next.
  EXPECT_EQ(get_next_svgml_elem(view, view->first_offset, first, SVGML_TYPE_RECT, 0), in);
}

TEST_F(ViewStateTest, TextHrefRefreshNeedsANameOfTheView) {
  Parse("<svg><text id='t' text-href='clock'>x</text><text id='u'>y</text></svg>");
  uint32_t t = find_svgml_elem(view, 0, 0, 0, 0, "t");
  auto* record = reinterpret_cast<uint8_t*>(get_svgml_elem(view, t, 0));
  uint32_t stamp = 1234;
  std::memcpy(record + 160, &stamp, 4);
  EXPECT_EQ(reset_text_href_update_time(view, "never-used"), 2);
  EXPECT_EQ(reset_text_href_update_time(view, "clock"), 0);
  std::memcpy(&stamp, record + 160, 4);
  EXPECT_EQ(stamp, 0u);
}

TEST(KeywordTableTest, ExactNamesOnly) {
  const svgml_keyword table[] = {{3, "bar"}, {1, "foo"}, {2, "foobar"}, {4, "zed"}};
  EXPECT_EQ(search_svgml_list(table, 4, "foo", -1), 1);
  EXPECT_EQ(search_svgml_list(table, 4, "foobar", -1), 2);
  EXPECT_EQ(search_svgml_list(table, 4, "fo", -1), -1);
  EXPECT_EQ(search_svgml_list_n(table, 4, "foobarx", 3, -1), 1);
  int index = 0;
  EXPECT_EQ(search_svgml_list_with_index_n(table, 4, "zed", 3, -1, &index), 4);
  EXPECT_EQ(index, 3);
  EXPECT_STREQ(search_svgml_list_by_value(table, 4, 2, "none"), "foobar");
  EXPECT_STREQ(search_svgml_list_by_value(table, 4, 9, "none"), "none");
  const svgml_easing_entry easings[] = {{{0.25f, 0.1f, 0.25f, 1.0f}, "ease"}, {{0, 0, 1, 1}, "linear"}};
  const svgml_easing_entry* found = search_svgml_easing_list(easings, 2, "linear");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->values[2], 1.0f);
  EXPECT_EQ(search_svgml_easing_list(easings, 2, "ease-in"), nullptr);
}

}  // namespace
