// Host input on the test's clock: the markup events a pointer capture of
// the view sees for presses, releases, holds, moves and wheel steps, with a
// rotated display and with voice-over; the pointer history and velocity.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "event/event_context.h"
#include "event/event_input.h"
#include "event/event_loop.h"
#include "event/event_timers.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"

namespace {

// One event as the capture got it. Tests compare whole lists of these, so a missing, extra or
// reordered event fails as surely as a wrong coordinate.
struct Seen {
  int event;
  int32_t x, y, z;
  bool operator==(const Seen& o) const { return event == o.event && x == o.x && y == o.y && z == o.z; }
};

// gtest finds this operator and prints readable events when a comparison fails, instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.event << " " << s.x << "," << s.y << " z=" << s.z << "}";
}

// The same numbers go into event_record_pointer and through dispatch_system_event in the tests
// below, so no translation is needed here.
constexpr int kMove = 5, kDown = 6, kUp = 7, kLongTap = 11, kWheelBegin = 14, kWheelEnd = 15, kWheel = 16;

// Runs the engine against a fake host with one 400 by 400 root view. The clock is the host's
// monotonic_ms, which moves only when a test advances it, so limits can be checked to the
// millisecond.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    events = static_cast<event_context*>(glueGetEventContext(ctx));
    ASSERT_NE(events, nullptr);
    current = this;
    // The ASSERT macros need a function returning void, so the lambda only stores the view and the
    // check follows the entry.
    InEntry([&] {
      view = create_root_svgml(event_top_view(ctx), ctx, 400, 400, 0, nullptr, nullptr, nullptr, post_event_handler);
      return 0;
    });
    ASSERT_NE(view, nullptr);
    // ViewPass delivers change events and reloads only to views with this bit.
    view->state_flags |= SVGML_STATE_LOADED;
    // The capture of the whole view records what reaches it.
    events->pointer_captures[0] = event_pointer_capture{view, 0, nullptr, nullptr, Record};
    // The depth counts the captures in use, so it is raised only after entry 0 is filled.
    events->pointer_capture_depth = 1;
  }

  // The engine is closed and deleted before the host is asked for what is still outstanding. The
  // fixture pointer goes last, because Record dereferences it without a check.
  void TearDown() override {
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
    current = nullptr;
  }

  // Returning 0 without dispatching again ends the event here. A capture that wants the next one
  // to see it has to forward it, as Forwarding::First does.
  static int Record(svgml*, uint32_t, void*, int64_t, int event, int32_t x, intptr_t y, intptr_t z) {
    current->seen.push_back({event, x, static_cast<int32_t>(y), static_cast<int32_t>(z)});
    return 0;
  }

  int InEntry(std::function<int()> work) { return pruli::testing::InEntry(ctx, host.monotonic_ms, std::move(work)); }

  void Press(int x, int y, int button = kInputButtonPrimary) {
    mouse_event_callback(ctx, host.monotonic_ms, button, kInputDown, x, y);
  }
  void Release(int x, int y) { mouse_event_callback(ctx, host.monotonic_ms, kInputButtonPrimary, kInputUp, x, y); }
  void Drag(int x, int y) { motion_event_callback(ctx, host.monotonic_ms, x, y); }
  // Moves the clock in 1 ms steps, running what is due.
  void Run(int64_t ms) {
    // Stepping by 1 ms lets a timer run in the millisecond it falls due, including one started by
    // an earlier callback. That is why Run(499) followed by Run(1) can bracket a 500 ms limit.
    for (int64_t i = 0; i < ms; ++i) {
      host.Advance(1);
      glueTimerEvent(ctx);
    }
  }

  // The capture is registered without a user pointer, so the static callback reaches the running
  // fixture through this.
  static InputTest* current;
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  event_context* events = nullptr;
  svgml* view = nullptr;
  std::vector<Seen> seen;
};

InputTest* InputTest::current = nullptr;

TEST_F(InputTest, PressAndReleaseArriveAtOnceAndAHoldIsALongTap) {
  Press(100, 120);
  // Well under the 500 ms hold, so the release gives no long tap.
  Run(100);
  Release(100, 120);
  EXPECT_EQ(seen, (std::vector<Seen>{{kDown, 100, 120, 1}, {kUp, 100, 120, 1}}));
  EXPECT_EQ(mouse_event_callback(ctx, host.monotonic_ms, 0, kInputDown, 1, 1), kInputTouchHandled);
  Release(1, 1);

  // Held for 500 ms: a long tap at the press, then the release.
  seen.clear();
  Press(50, 60);
  Run(499);
  // At 499 ms only the down has arrived; the next millisecond reaches kInputLongTapDelay.
  EXPECT_EQ(seen.size(), 1u);
  Run(1);
  Release(50, 60);
  // The long tap carries z 0, while the down and the up around it carry 1.
  EXPECT_EQ(seen, (std::vector<Seen>{{kDown, 50, 60, 1}, {kLongTap, 50, 60, 0}, {kUp, 50, 60, 1}}));

  // A move beyond the tap slop while held is no long tap.
  seen.clear();
  Press(50, 60);
  // From 60 to 71 is 11 pixels, one more than kInputTapSlop allows.
  Drag(50, 71);
  Run(600);
  Release(50, 71);
  EXPECT_EQ(seen, (std::vector<Seen>{{kDown, 50, 60, 1}, {kMove, 50, 71, 1}, {kUp, 50, 71, 1}}));
}

TEST_F(InputTest, ARotatedDisplayFlipsThePointer) {
  ASSERT_EQ(InEntry([&] {
              view->record->view_width = 400;
              view->record->view_height = 400;
              return glueEnable(ctx, kGlueFeatureTurnedDisplay, 1);
            }),
            0);
  Press(10, 20);
  Release(10, 20);
  // Both axes flip within the 400 pixel view: 10 becomes 390 and 20 becomes 380.
  EXPECT_EQ(seen, (std::vector<Seen>{{kDown, 390, 380, 1}, {kUp, 390, 380, 1}}));
}

TEST_F(InputTest, AWheelStepWithoutABeginOpensAGestureThatEndsAfterAPause) {
  // A bare wheel step has no position, so the gesture begins where the pointer was last seen, here
  // 30,40.
  passive_motion_event_callback(ctx, host.monotonic_ms, 30, 40);
  seen.clear();
  scrollwheel_event_callback(ctx, host.monotonic_ms, 3);
  // 300 ms is inside the 500 ms pause, so the next step joins the same gesture and starts the
  // pause anew. The end then comes 800 ms after the first step, not 500.
  Run(300);
  scrollwheel_event_callback(ctx, host.monotonic_ms, -2);
  Run(499);
  EXPECT_EQ(seen, (std::vector<Seen>{{kWheelBegin, 30, 40, 1}, {kWheel, 0, 3, 1}, {kWheel, 0, -2, 1}}));
  Run(1);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3], (Seen{kWheelEnd, 0, 0, 1}));
  EXPECT_EQ(events->wheel_active, 0);
}

TEST_F(InputTest, WithVoiceOverTwoQuickTapsAreOneKeyAndNoPointerEvents) {
  ASSERT_EQ(glueSetValue(ctx, GLUE_SETTINGS_VOICE_OVER_ENABLED, 1), 0);
  ASSERT_NE(glueIsVoiceOverEnabled(ctx), 0);
  Press(10, 10);
  Run(50);
  Release(10, 10);
  // The second press comes 100 ms after the first release, inside the 200 ms double tap window.
  Run(100);
  Press(10, 10);
  Run(50);
  Release(10, 10);
  // Long enough for the tap window and the long tap delay to pass, so a late pointer event would
  // show up below.
  Run(1000);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(events->tap_count, 0);
  EXPECT_EQ(events->double_tap_deadline, 0);
}

// The keys a keyboard capture of the view receives (public numbers).
struct KeyCapture {
  // The list is shared by all tests of the process, so each use clears it first.
  static std::vector<std::pair<int, int32_t>>& Keys() {
    static std::vector<std::pair<int, int32_t>> keys;
    return keys;
  }
  static int Record(svgml*, uint32_t, void*, int64_t, int event, int32_t key, intptr_t, intptr_t) {
    Keys().push_back({event, key});
    return 0;
  }
};
// The engine numbers these events 2, 3 and 4 in deliver_key_to_capture; this callback sees each of
// them 24 higher.
constexpr int kKeydown = 26, kKeyup = 27, kKeypress = 28;
using Keys = std::vector<std::pair<int, int32_t>>;

TEST_F(InputTest, LongPressKeysWaitForTheReleaseOrCarryTheLongBit) {
  events->key_captures[0] = event_key_capture{view, 0, nullptr, KeyCapture::Record};
  events->key_capture_depth = 1;
  struct Case {
    int key;
    int64_t held;
    Keys expected;
  } cases[] = {
      {13, 600, {{kKeydown, 13}, {kKeypress, 13}, {kKeyup, 13}}},  // an ordinary key at once
      {27, 100, {{kKeydown, 27}, {kKeypress, 27}, {kKeyup, 27}}},  // short: the press on release
      {27, 500, {{kKeydown, 27}, {kKeypress, 27 + 0x4000}, {kKeyup, 27}}},
      {0xFC0, 800, {{kKeydown, 0xFC0}, {kKeypress, 0xFC0 + 0x4000}, {kKeyup, 0xFC0}}},
  };
  // Key 27 shows both paths: held 100 ms, its keypress waits for the release and comes just before
  // the keyup; held 500 ms, it comes during the hold as 27 + 0x4000, and the release adds only the
  // keyup.
  for (const Case& c : cases) {
    KeyCapture::Keys().clear();
    keyboard_event_callback(ctx, host.monotonic_ms, c.key, 0, 0);
    Run(c.held);
    keyboard_up_event_callback(ctx, host.monotonic_ms, c.key, 0, 0);
    EXPECT_EQ(KeyCapture::Keys(), c.expected) << c.key << " held " << c.held;
  }
  // A press ended from inside the engine: "keyup" now, the release is
  // swallowed and the held key gives no long press.
  KeyCapture::Keys().clear();
  keyboard_event_callback(ctx, host.monotonic_ms, 27, 0, 0);
  InEntry([&] { return reset_long_keypress_detection(view); });
  Run(600);
  keyboard_up_event_callback(ctx, host.monotonic_ms, 27, 0, 0);
  // An ordinary key after the swallowed release shows that only that one release was dropped.
  keyboard_event_callback(ctx, host.monotonic_ms, 13, 0, 0);
  keyboard_up_event_callback(ctx, host.monotonic_ms, 13, 0, 0);
  EXPECT_EQ(KeyCapture::Keys(), (Keys{{kKeydown, 27}, {kKeyup, 27}, {kKeydown, 13}, {kKeypress, 13}, {kKeyup, 13}}));
  EXPECT_EQ(events->key_consumed, 0);
  // With voice-over, a double tap is the key 0xF50.
  ASSERT_EQ(glueSetValue(ctx, GLUE_SETTINGS_VOICE_OVER_ENABLED, 1), 0);
  KeyCapture::Keys().clear();
  Press(10, 10);
  Release(10, 10);
  // A gap of 150 ms still counts as a double tap. It arrives as a lone keypress, with no keydown
  // or keyup around it.
  Run(150);
  Press(10, 10);
  Release(10, 10);
  Run(500);
  EXPECT_EQ(KeyCapture::Keys(), (Keys{{kKeypress, kInputDoubleTapKey}}));
  EXPECT_TRUE(seen.empty());
}

TEST_F(InputTest, ThePointerHistoryGivesTheVelocity) {
  struct Case {
    int32_t x1;
    float expected;
  } cases[] = {{50, 512.0f}, {5, 0.0f}, {-50, -512.0f}};
  // 50 pixels in 100 ms is 50 * 1024 / 100 = 512. 5 pixels would be about 51, which is below 100
  // and so reads as 0.
  for (const Case& c : cases) {
    InEntry([&] {
      event_record_pointer(events, 0, kDown, 0, 0, 1);
      event_record_pointer(events, 100, kMove, c.x1, 0, 1);
      return 0;
    });
    // Starting from -1 shows that the zeros expected below were really written by the call.
    float vx = -1, vy = -1;
    ASSERT_EQ(InEntry([&] { return pruliGetPointerVelocity(view, &vx, &vy); }), 0);
    EXPECT_EQ(vx, c.expected) << c.x1;
    EXPECT_EQ(vy, 0.0f);
  }
}

TEST_F(InputTest, ACaptureThatForwardsTheEventReachesTheNextCapture) {
  // Member functions of a local struct can use only static locals of the enclosing function, hence
  // static and the clear.
  static std::vector<int> order;
  order.clear();
  struct Forwarding {
    static int First(svgml* v, uint32_t, void*, int64_t time, int event, int32_t x, intptr_t y, intptr_t z) {
      order.push_back(1);
      // Dispatching from inside the callback hands the event to the next capture. The level tracks
      // whose turn it is and has to be back at 0 once the press is done.
      return dispatch_system_event(v, time, static_cast<uint32_t>(event), x, static_cast<int32_t>(y),
                                   static_cast<int32_t>(z));
    }
    static int Second(svgml*, uint32_t, void*, int64_t, int, int32_t, intptr_t, intptr_t) {
      order.push_back(2);
      return 0;
    }
  };
  events->pointer_captures[0] = event_pointer_capture{view, 0, nullptr, nullptr, Forwarding::First};
  events->pointer_captures[1] = event_pointer_capture{view, 0, nullptr, nullptr, Forwarding::Second};
  events->pointer_capture_depth = 2;
  Press(5, 5);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(events->pointer_capture_level, 0);
  // The view going takes its captures with it.
  InEntry([&] { return cancel_event_pointer_captures(view); });
  EXPECT_EQ(events->pointer_capture_depth, 0);
}

TEST_F(InputTest, AZoomedViewTakesThePointerAboutItsCentre) {
  InEntry([&] {
    view->record->nan_values[1] = 0.5f;
    return 0;
  });
  Press(150, 250);
  Release(150, 250);
  // The centre is 200,200 and the zoom 0.5: x is 200 + (150 - 200) / 0.5 = 100, y is 200 + (250 -
  // 200) / 0.5 = 300.
  EXPECT_EQ(seen, (std::vector<Seen>{{kDown, 100, 300, 1}, {kUp, 100, 300, 1}}));
}

TEST_F(InputTest, AWheelRecordBeginsWhereItSaysAndEndsWithItsVelocity) {
  // Fields left at this value are filled in by the engine: the position from the pointer, the
  // movement as 0, the velocity as measured.
  constexpr int16_t u = kWheelRecordUnset;
  event_wheel_record begin{kWheelRecordBegin, 10, 20, u, u, u, u};
  event_wheel_record move{kWheelRecordMove, u, u, u, 5, u, u};
  event_wheel_record end{kWheelRecordEnd, u, u, u, u, 300, u};
  wheel_record_event_callback(ctx, host.monotonic_ms, &begin);
  Run(20);
  wheel_record_event_callback(ctx, host.monotonic_ms, &move);
  wheel_record_event_callback(ctx, host.monotonic_ms, &end);
  // Past the 500 ms pause, so an end timer still acting after the explicit end would add a fourth
  // event. The given 300 is kept for x, and y is measured as 5 * 1024 / 20 = 256.
  Run(600);
  // The measured velocity along y: 5 pixels in 20 ms.
  EXPECT_EQ(seen, (std::vector<Seen>{{kWheelBegin, 10, 20, 1}, {kWheel, 0, 5, 1}, {kWheelEnd, 300, 256, 1}}))
      << "no second end after the pause";
  EXPECT_EQ(events->wheel_active, 0);
}

TEST_F(InputTest, ModifiersMakeTheKeyCodeAndDeveloperKeysStayInTheEngine) {
  struct Case {
    int key, modifiers;
    int32_t code;
  } cases[] = {
      {'a', 0, 'a'},
      {'a', kInputModifierShift, 'a'},       // shift alone is dropped
      {0xE20, kInputModifierShift, 0x1E20},  // but for shift-tab
      {'a', kInputModifierControl, 0x2061},
      {'a', kInputModifierAlt | kInputModifierShift, 0x5061},
      {0x1061, 0, 'a'},  // the host's 12 bits only
  };
  // With 'a' as 0x61, control gives 0x2000 + 0x61 = 0x2061, and alt with shift gives 0x4000 +
  // 0x1000 + 0x61 = 0x5061; shift is kept when another modifier is down.
  for (const Case& c : cases) {
    host.modifiers = c.modifiers;
    EXPECT_EQ(build_key_code(ctx, c.key), c.code) << c.key << " " << c.modifiers;
  }
  std::string console;
  printwriter sink{[](void* user, const char* text) { static_cast<std::string*>(user)->append(text); }, &console};
  // The sink writes into a local string, so the previous sink has to be back in place before this
  // test returns.
  const printwriter* previous = console_set_sink(&sink);
  events->key_captures[0] = event_key_capture{view, 0, nullptr, KeyCapture::Record};
  events->key_capture_depth = 1;
  KeyCapture::Keys().clear();
  // Alt-v turns voice-over on and off; the views never see the key.
  host.modifiers = kInputModifierAlt;
  keyboard_event_callback(ctx, host.monotonic_ms, 'v', 0, 0);
  keyboard_up_event_callback(ctx, host.monotonic_ms, 'v', 0, 0);
  EXPECT_NE(glueIsVoiceOverEnabled(ctx), 0);
  keyboard_event_callback(ctx, host.monotonic_ms, 'v', 0, 0);
  EXPECT_EQ(glueIsVoiceOverEnabled(ctx), 0);
  keyboard_up_event_callback(ctx, host.monotonic_ms, 'v', 0, 0);
  // Alt-1 toggles the background plane.
  int planes = glueGetDrawPlanes(ctx);
  keyboard_event_callback(ctx, host.monotonic_ms, '1', 0, 0);
  keyboard_up_event_callback(ctx, host.monotonic_ms, '1', 0, 0);
  // Only bit 0 of the planes changes.
  EXPECT_EQ(glueGetDrawPlanes(ctx), planes ^ 1);
  host.modifiers = 0;
  console_set_sink(previous);
  EXPECT_TRUE(KeyCapture::Keys().empty());
  EXPECT_NE(console.find("PRULI: Voice over enabled"), std::string::npos) << console;
  EXPECT_NE(console.find("PRULI: Voice over disabled"), std::string::npos);
  EXPECT_NE(console.find("Planes:"), std::string::npos);
}

}  // namespace
