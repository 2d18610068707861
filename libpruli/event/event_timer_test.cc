// Event timers on the test's clocks: periodic timers on the wall-clock grid,
// restart and cancel by identity, the full table, engine timers that cannot
// start, suspension while the view is hidden; and the spring, fling and text
// rotation helpers.
#include <gtest/gtest.h>

#include "android/log_capture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "event/event_context.h"
#include "event/event_loop.h"
#include "event/event_timers.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"

namespace {

// Runs event timers against a fake host whose clocks move only when a test advances them, and
// checks the spring, fling and text helpers directly. Timer requests go through a host entry, Run
// steps the clocks and lets due engine timers run, and ViewCallback records each timer event with
// its time and value. Tests then compare that record and the linked list of used table entries
// with what they expect. The callbacks are plain functions, so they find the running fixture
// through a static pointer that SetUp sets and TearDown clears.
class EventTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    events = static_cast<event_context*>(glueGetEventContext(ctx));
    ASSERT_NE(events, nullptr);
    uint32_t flag = 0;
    // The view callback receives engine event numbers, not markup ones, so the number to compare
    // against is looked up here once.
    timer_event = map_xml_event_and_arguments_to_pruli(kMarkupTimer, nullptr, &flag, nullptr);
    current = this;
    previous_sink = console_set_sink(&sink);
  }

  void TearDown() override {
    // The sink lives in this fixture and writes to its console string, so the former sink goes
    // back before either is destroyed.
    console_set_sink(previous_sink);
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    // Checked after glueDelete, when nothing obtained from the host may remain.
    EXPECT_EQ(host.Outstanding(), 0u);
    current = nullptr;
  }

  static int ViewCallback(svgml*, uint32_t, void*, int64_t, int event, int32_t, intptr_t, intptr_t z) {
    // Other events reach this callback too; only timer events are recorded. The timer's value
    // arrives in z.
    if (event == current->timer_event) current->fired.push_back({current->host.monotonic_ms, static_cast<int32_t>(z)});
    return 0;
  }

  static void Console(void* user, const char* text) { static_cast<std::string*>(user)->append(text); }

  int InEntry(std::function<int()> work) { return pruli::testing::InEntry(ctx, host.monotonic_ms, std::move(work)); }

  // A view with one element, "button".
  svgml* View(const char* path) {
    svgml* view = nullptr;
    InEntry([&] {
      view =
          create_root_svgml(event_top_view(ctx), ctx, 400, 400, 0, nullptr, ViewCallback, nullptr, post_event_handler);
      if (view == nullptr) return 0;
      pruli_strlcpy(view->record->path, path, sizeof(view->record->path));
      // The tree is edited only while the reading state is set; the flag is cleared and the state
      // updated again once the button is in place.
      view->state_flags |= SVGML_STATE_READING;
      update_svgml_state(view);
      uint32_t root = get_xml_elem_handle(view, view->first_offset);
      uint32_t button = append_xml_elem_to_svgml_buffer(view, root, SVGML_TYPE_RECT);
      get_svgelem(view, button, &button_offset)->id = create_svgml_name(view, "button");
      view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING);
      update_svgml_state(view);
      return 0;
    });
    EXPECT_NE(view, nullptr);
    return view;
  }

  // Moves both clocks and lets the engine timers that are due run.
  void Run(int64_t ms) {
    // Steps of 1 ms make a timer fire in its due millisecond. A single large step would record the
    // time at the end of the step instead of the deadline.
    for (int64_t i = 0; i < ms; ++i) {
      host.Advance(1);
      glueTimerEvent(ctx);
    }
  }

  // Asks for a timer of the view itself inside an entry.
  int Timer(svgml* view, int64_t delay, int32_t value) {
    return InEntry([&] {
      // The 64-bit delay travels as low and high words. A negative one such as -5 becomes
      // 0xFFFFFFFB and 0xFFFFFFFF, keeping its sign bits.
      auto bits = static_cast<uint64_t>(delay);
      return set_event_timer(view, kEventView, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), value);
    });
  }

  int UsedTimers() const {
    int n = 0;
    // Entries are chained by index up to kEventListEnd. The bound on n ends the walk even if the
    // chain loops, giving a count one above the table size that no test expects.
    for (uint32_t i = events->used_timers; i != kEventListEnd && n <= kEventTimerCount; i = events->timers[i].next) ++n;
    return n;
  }

  struct Fired {
    int64_t at;
    int32_t value;
    bool operator==(const Fired& o) const { return at == o.at && value == o.value; }
  };

  static EventTimerTest* current;
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  event_context* events = nullptr;
  int32_t timer_event = 0;
  uint32_t button_offset = 0;
  std::vector<Fired> fired;
  std::string console;
  // Text written to the sink is appended to console through the Console function.
  printwriter sink{Console, &console};
  const printwriter* previous_sink = nullptr;
};

EventTimerTest* EventTimerTest::current = nullptr;

TEST_F(EventTimerTest, APeriodicTimerFiresFiveMillisecondsAfterEachWholeSecond) {
  svgml* view = View("a.svgml");
  // Wall-clock time ...345,678 ms: 322 ms to the next second, plus 5.
  host.epoch_ms = 12345678;
  ASSERT_EQ(glueGetTime(ctx), 12345678);
  int64_t asked = host.monotonic_ms;
  ASSERT_EQ(Timer(view, kTimerEverySecond, 7), 0);
  // One millisecond short of 322 + 5 = 327, so an early tick would show here.
  Run(326);
  EXPECT_TRUE(fired.empty());
  Run(1);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], (Fired{asked + 327, 7}));
  Run(1000);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1].at, asked + 1327);
  // 12345678 + 1327 = 12347005, which is 5 ms past a whole second: the second tick stays on the
  // grid and does not drift.
  EXPECT_EQ(glueGetTime(ctx) % 1000, 5);

  // Asking again with delay 0 cancels it; cancelling an unknown timer does nothing.
  EXPECT_EQ(Timer(view, 0, 7), 0);
  EXPECT_EQ(UsedTimers(), 0);
  EXPECT_EQ(Timer(view, 0, 8), 0);
  Run(2000);
  EXPECT_EQ(fired.size(), 2u);
}

TEST_F(EventTimerTest, AOneShotTimerFiresOnceAndTheSameRequestRestartsIt) {
  svgml* view = View("a.svgml");
  int64_t t0 = host.monotonic_ms;
  ASSERT_EQ(Timer(view, 100, 1), 0);
  Run(60);
  ASSERT_EQ(Timer(view, 100, 1), 0);  // the same (view, element, value, source): restarted
  EXPECT_EQ(UsedTimers(), 1);
  Run(300);
  // The restart at 60 ms moves the deadline to 60 + 100 = 160. Had the first request survived,
  // there would be another entry at 100.
  EXPECT_EQ(fired, (std::vector<Fired>{{t0 + 160, 1}}));
  EXPECT_EQ(UsedTimers(), 0);
}

TEST_F(EventTimerTest, RequestsTheTableCannotTakeAreRefused) {
  svgml* view = View("a.svgml");
  // Each value differs, so each request takes its own entry instead of restarting an earlier one.
  for (int i = 0; i < kEventTimerCount; ++i) ASSERT_EQ(Timer(view, 1000, i), 0) << i;
  // Emptied so that the searches below see only what the refusal prints.
  console.clear();
  // Value 99 matches none of the running timers, so this needs a new entry and cannot pass as a
  // restart.
  EXPECT_EQ(Timer(view, 1000, 99), kPruliBusy);
  // The refusal lists the table.
  EXPECT_NE(console.find("      Event timers: used 32, free 0, total 32 (configured 32)\n"), std::string::npos)
      << console;
  // The first and last rows, 0 and 31, show that the whole table is listed.
  EXPECT_NE(console.find("\n        0  "), std::string::npos) << console;
  EXPECT_NE(console.find("\n       31  "), std::string::npos) << console;
  EXPECT_NE(console.find("                     -   A  "), std::string::npos) << console;
  EXPECT_EQ(cancel_event_timers(view), 0);
  EXPECT_EQ(UsedTimers(), 0);

  // An invalid interval code and the special elements.
  EXPECT_EQ(Timer(view, -5, 1), kPruliInvalid);
  EXPECT_EQ(InEntry([&] { return set_event_timer(view, kEventSystem, 10, 0, 1); }), kPruliInvalid);
  EXPECT_EQ(InEntry([&] { return set_event_timer_2(view, kEventView, 10, 0, 1, kTimerSourceSystem); }), kPruliInvalid);
  // None of the refused requests may leave an entry behind.
  EXPECT_EQ(UsedTimers(), 0);
}

TEST_F(EventTimerTest, EngineTimersThatCannotStartGiveTheirEntriesBack) {
  svgml* view = View("a.svgml");
  // Take every engine timer.
  auto hold = [](gluecontext*, int64_t, uint64_t) { return 0; };
  int held = 0;
  while (glueAddTimer(ctx, host.monotonic_ms + 100000, hold, static_cast<uint64_t>(held)) == 0) ++held;
  ASSERT_GT(held, 0);
  // 40 attempts are more than the 32 table entries, so entries lost on failure would use up the
  // table.
  for (int i = 0; i < 40; ++i) EXPECT_NE(Timer(view, 10, i), 0);
  EXPECT_EQ(UsedTimers(), 0);
  for (int i = 0; i < held; ++i) glueCancelTimer(ctx, hold, static_cast<uint64_t>(i));
  EXPECT_EQ(Timer(view, 10, 1), 0);
  EXPECT_EQ(UsedTimers(), 1);
}

TEST_F(EventTimerTest, AWidgetTimerReachesItsElementAndGoesWithTheView) {
  svgml* view = View("a.svgml");
  uint32_t handle = 0;
  InEntry([&] {
    handle = create_persistent_xml_elem_handle(view, button_offset);
    return set_event_timer(view, handle, 50, 0, 3);
  });
  ASSERT_EQ(UsedTimers(), 1);
  // With one timer in use, the list head is the index of its entry.
  EXPECT_EQ(events->timers[events->used_timers].source, kTimerSourceWidget);
  EXPECT_NE(events->timers[events->used_timers].element, 0u);
  // A view that is closed takes its timers and their handles with it.
  InEntry([&] {
    delete_xml_elem_handle(view, handle);
    return cancel_event_timers(view);
  });
  EXPECT_EQ(UsedTimers(), 0);
  // Runs past the 50 ms deadline to show that the cancelled timer stays silent.
  Run(100);
  EXPECT_TRUE(fired.empty());
}

TEST_F(EventTimerTest, APeriodicTimerOfAHiddenViewWaitsAndFiresOnceWhenShown) {
  svgml* view = View("a.svgml");
  host.epoch_ms = 1000000;  // on the grid: the first tick is 105 ms away
  ASSERT_EQ(Timer(view, kTimerEvery100ms, 5), 0);
  Run(105);
  ASSERT_EQ(fired.size(), 1u);
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_VISIBLE);
  // Ticks would be due at 205, 305 and 405 ms. The first finds the view hidden and suspends the
  // timer, so none is delivered.
  Run(300);
  EXPECT_EQ(fired.size(), 1u);
  // The suspended timer keeps its table entry, and the same index is checked again after it
  // resumes.
  uint16_t index = events->used_timers;
  ASSERT_LT(index, kEventTimerCount);
  EXPECT_EQ(events->timers[index].suspended, 1);
  // Shown again: the next pending-work pass fires it at once and re-arms it.
  view->state_flags |= SVGML_STATE_VISIBLE;
  // An entry with no work of its own is enough, because the pending work runs as the outermost
  // entry ends.
  InEntry([] { return 0; });
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[1].at, host.monotonic_ms);
  EXPECT_EQ(events->timers[index].suspended, 0);
  // The wall clock stands at 1000405, so the next grid tick is 100 ms away. Exactly one more event
  // shows that the missed ticks are not made up.
  Run(100);
  EXPECT_EQ(fired.size(), 3u);
}

TEST(EventSpringTest, TheSpringSettlesAndFlingsScale) {
  struct Case {
    int32_t x0, u0, t;
    int32_t position, velocity;
  } cases[] = {
      {100, 0, 0, 100, 0},   // no time has passed
      {100, 0, 1024, 0, 0},  // one second: at rest
      {0, 1000, 64, 23, 0},  // e^-1 x 62.5
  };
  for (const Case& c : cases) {
    // Starting at -1, which no case expects, reveals an output that was never written.
    int32_t position = -1, velocity = -1;
    EXPECT_EQ(spring_transition(&position, &velocity, c.x0, c.u0, c.t), c.position) << c.x0 << " " << c.t;
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(velocity, c.velocity) << c.x0 << " " << c.t;
  }
  int32_t position = 0, velocity = 0;
  EXPECT_EQ(spring_transition_customised(&position, &velocity, 0, 1000, 64, 0), 23);  // 0 means 16
  EXPECT_EQ(pointer_velocity_to_inertial_distance(1000), 217);
  EXPECT_EQ(pointer_velocity_to_inertial_distance(-1000), -217);
  EXPECT_EQ(pointer_velocity_to_inertial_distance_customised(1000, 500), 500);
  EXPECT_EQ(timer_interval_to_ms(kTimerEveryMinute), 60000);
  // An interval of 0 has no length in milliseconds and gives the end marker.
  EXPECT_EQ(timer_interval_to_ms(0), kEventListEnd);
}

TEST(EventSpringTest, TextRotatesByWholeCharacters) {
  vek::android_log::ScopedCapture quiet;  // the refusals are reported
  char abc[] = "abc";
  EXPECT_EQ(rotate_text_left(abc, 3), 1);
  EXPECT_STREQ(abc, "bca");
  char accent[] = "a\xC3\xA9";
  EXPECT_EQ(rotate_text_right(accent, 3), 2);
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // \xA9 escape.
  EXPECT_STREQ(accent,
               "\xC3\xA9"
               "a");
  // Rotating left undoes the rotation to the right, so accent again holds "a" followed by the
  // two-byte character for the checks below.
  EXPECT_EQ(rotate_text_left(accent, 3), 2);
  EXPECT_STREQ(accent, "a\xC3\xA9");

  const char euro[] = "\xE2\x82\xAC";
  EXPECT_EQ(utf8_char_length(accent + 1, 2), 2);
  EXPECT_EQ(utf8_char_length(accent + 3, -2), 2);
  EXPECT_EQ(utf8_char_length(euro + 3, -3), 3);
  // A continuation byte first, a cut character, n = 0, too few bytes back.
  EXPECT_EQ(utf8_char_length(euro + 1, 2), 0);
  // The lead byte 0xE2 announces three bytes but only two are allowed.
  EXPECT_EQ(utf8_char_length(euro, 2), 0);
  EXPECT_EQ(utf8_char_length(euro, 0), 0);
  // Both bytes in reach are continuation bytes; the lead byte is a third step back.
  EXPECT_EQ(utf8_char_length(euro + 3, -2), 0);
  char cut[] = "\x82\xAC";
  // No lead byte exists in the whole text, so the length is 0 and nothing moves.
  EXPECT_EQ(rotate_text_right(cut, 2), 0);
  EXPECT_STREQ(cut, "\x82\xAC");
}

}  // namespace
