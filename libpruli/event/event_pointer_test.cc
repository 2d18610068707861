// Pointer and key dispatch inside views read from markup, driven through the
// host hooks on the test's clock: what each element's script and the view
// see for presses, releases, moves, holds, hover, wheel steps, a pass-through
// element over a lower view, a cancelled gesture, and for keys through the
// focus, key maps, access keys and the tab order.
#include "event/event_pointer.h"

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
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_lookup.h"
#include "svgml/svgml_parser.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"

namespace {

constexpr int U = PRULI_UNDEFINED;
// Engine event numbers: the handlers see those (and element handles).
enum : int {
  kKeypress = 28,
  kMove = 12,
  kDown = 13,
  kUp = 14,
  kOver = 15,
  kOut = 16,
  kClick = 19,
  kLongTap = 22,
  kWheelBegin = 58,
  kWheelEnd = 59,
  kWheel = 60,
  kActivate = 45,
  kFocusIn = 24,
  kFocusOut = 25,
};

struct Seen {
  std::string who;  // the element's id, or "view"
  int event;
  int32_t x, z;
  bool operator==(const Seen& o) const { return who == o.who && event == o.event && x == o.x && z == o.z; }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.who << " " << s.event << " x=" << s.x << " z=" << s.z << "}";
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    events = static_cast<event_context*>(glueGetEventContext(ctx));
    ASSERT_NE(events, nullptr);
    ASSERT_NE(glueGetCanvas(ctx), nullptr);
    current = this;
  }

  void TearDown() override {
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
    current = nullptr;
  }

  // A loaded, visible view on top of the others, read from the markup.
  svgml* Load(const char* markup, const char* path = "face.svgml") {
    svgml* view = nullptr;
    InEntry([&] {
      view = create_svgml(ctx, path, 400, 400, 0, nullptr, ViewCallback, ScriptCallback, post_event_handler);
      if (view == nullptr) return 1;
      if (glueGetSVGML(ctx) != view) move_svgml(view, event_top_view(ctx) == view ? view->prev : event_top_view(ctx));
      EXPECT_EQ(create_parser(view), 0);
      EXPECT_EQ(parse_svgml(view, -1, markup), 0);
      EXPECT_EQ(parse_svgml_finish(view), 0);
      delete_parser(view);
      view->state_flags |= SVGML_STATE_LOADED | SVGML_STATE_VISIBLE | SVGML_STATE_EVENTS;
      return 0;
    });
    EXPECT_NE(view, nullptr);
    return view;
  }

  static int ViewCallback(svgml*, uint32_t, void*, int64_t, int event, int32_t x, intptr_t, intptr_t z) {
    bool key = event >= 26 && event <= kKeypress;
    current->seen.push_back({"view", event, x, key ? 0 : static_cast<int32_t>(z)});
    return 0;
  }

  // Elements with script-events reach here with a handle.
  static int ScriptCallback(svgml* view, uint32_t, uint32_t target, void*, int64_t, int event, int32_t x, intptr_t,
                            intptr_t z) {
    std::string who = get_svgelem_id(view, get_xml_elem_offset(view, target));
    // Key events carry a reference to the key being dispatched.
    bool key = event >= 26 && event <= kKeypress;
    current->seen.push_back({who, event, x, key ? 0 : static_cast<int32_t>(z)});
    if (key && who == current->consumer) *reinterpret_cast<int16_t*>(z) = 0;
    return 0;
  }

  int InEntry(std::function<int()> work) { return pruli::testing::InEntry(ctx, host.monotonic_ms, std::move(work)); }

  int Press(int x, int y) {
    return mouse_event_callback(ctx, host.monotonic_ms, kInputButtonPrimary, kInputDown, x, y);
  }
  int Release(int x, int y) {
    return mouse_event_callback(ctx, host.monotonic_ms, kInputButtonPrimary, kInputUp, x, y);
  }
  void Cancel(int x, int y) { mouse_event_callback(ctx, host.monotonic_ms, kInputButtonPrimary, kInputCancel, x, y); }
  void Drag(int x, int y) { motion_event_callback(ctx, host.monotonic_ms, x, y); }
  void Hover(int x, int y) { passive_motion_event_callback(ctx, host.monotonic_ms, x, y); }
  void Key(int key) {
    keyboard_event_callback(ctx, host.monotonic_ms, key, 0, 0);
    keyboard_up_event_callback(ctx, host.monotonic_ms, key, 0, 0);
  }
  void Run(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      host.Advance(1);
      glueTimerEvent(ctx);
    }
  }
  // The events seen, without the ones the filter drops.
  std::vector<Seen> Take(std::function<bool(const Seen&)> keep = nullptr) {
    std::vector<Seen> out;
    for (const Seen& s : seen) {
      if (!keep || keep(s)) out.push_back(s);
    }
    seen.clear();
    return out;
  }
  std::string FocusId(svgml* view) {
    std::string id;
    InEntry([&] {
      uint32_t focus = get_focus_elem(view);
      id = focus == SVGML_NO_OFFSET ? "" : get_svgelem_id(view, focus);
      return 0;
    });
    return id;
  }

  static DispatchTest* current;
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  event_context* events = nullptr;
  std::vector<Seen> seen;
  std::string consumer;
};

DispatchTest* DispatchTest::current = nullptr;

constexpr char kTwoButtons[] =
    "<svg>"
    "<rect id='A' x='0' y='0' width='100' height='100' pointer-events='all' script-events='all'/>"
    "<rect id='B' x='200' y='0' width='100' height='100' pointer-events='all' script-events='all'/>"
    "<rect id='none' x='0' y='200' width='100' height='100' pointer-events='none' script-events='all'/>"
    "</svg>";

TEST_F(DispatchTest, PressAndReleaseOnAnElementClickIt) {
  ASSERT_NE(Load(kTwoButtons), nullptr);
  EXPECT_EQ(Press(50, 50), kInputTouchHandled);
  EXPECT_EQ(Release(50, 50), kInputTouchHandled);
  EXPECT_EQ(Take(),
            (std::vector<Seen>{{"A", kOver, 50, 1}, {"A", kDown, 50, 1}, {"A", kUp, 50, 1}, {"A", kClick, 50, U}}));
  // Nothing under the pointer takes it: the host is told it went unhandled.
  EXPECT_EQ(Press(50, 250), 0);
  EXPECT_EQ(Release(50, 250), 0);
  EXPECT_EQ(Take(), (std::vector<Seen>{{"A", kOut, 50, 1}}));
}

TEST_F(DispatchTest, APressThatMovesBeyondTheSlopIsNoClick) {
  ASSERT_NE(Load(kTwoButtons), nullptr);
  // 40 pixels away is still a click.
  Press(10, 10);
  Drag(50, 10);
  Release(50, 10);
  auto pointer = [](const Seen& s) { return s.event != kMove; };
  EXPECT_EQ(Take(pointer),
            (std::vector<Seen>{{"A", kOver, 10, 1}, {"A", kDown, 10, 1}, {"A", kUp, 50, 1}, {"A", kClick, 50, U}}));
  // 41: the press ends with a "mouseup" without link at the move.
  Press(10, 10);
  Drag(51, 10);
  Release(51, 10);
  EXPECT_EQ(Take(), (std::vector<Seen>{{"A", kDown, 10, 1}, {"A", kUp, 51, U}, {"A", kMove, 51, 1}}));
}

TEST_F(DispatchTest, AHeldPressIsALongTapAndNoClick) {
  ASSERT_NE(Load(kTwoButtons), nullptr);
  Press(20, 20);
  Run(500);
  Release(20, 20);
  EXPECT_EQ(Take(),
            (std::vector<Seen>{{"A", kOver, 20, 1}, {"A", kDown, 20, 1}, {"A", kLongTap, 20, 0}, {"A", kUp, 20, 1}}));
}

TEST_F(DispatchTest, HoverMovesFromElementToElement) {
  ASSERT_NE(Load(kTwoButtons), nullptr);
  Hover(10, 10);
  Hover(20, 10);
  Hover(250, 10);
  EXPECT_EQ(Take(), (std::vector<Seen>{{"A", kOver, 10, 0},
                                       {"A", kMove, 10, 0},
                                       {"A", kMove, 20, 0},
                                       {"A", kOut, 250, 0},
                                       {"B", kOver, 250, 0},
                                       {"B", kMove, 250, 0}}));
}

TEST_F(DispatchTest, AWheelGestureGoesToTheElementItBeganOn) {
  ASSERT_NE(Load(kTwoButtons), nullptr);
  Hover(250, 50);
  Take();
  scrollwheel_event_callback(ctx, host.monotonic_ms, 3);
  scrollwheel_event_callback(ctx, host.monotonic_ms, 2);
  Run(500);
  EXPECT_EQ(Take(), (std::vector<Seen>{
                        {"B", kWheelBegin, 250, 1}, {"B", kWheel, 0, 1}, {"B", kWheel, 0, 1}, {"B", kWheelEnd, 0, 1}}));
}

TEST_F(DispatchTest, APassThroughElementHandsThePressToTheViewBelow) {
  ASSERT_NE(Load("<svg><rect id='L' x='0' y='0' width='100' height='100' pointer-events='all' "
                 "script-events='all'/></svg>",
                 "lower.svgml"),
            nullptr);
  ASSERT_NE(Load("<svg><rect id='P' x='0' y='0' width='400' height='400' pointer-events='passthrough' "
                 "script-events='all'/></svg>",
                 "upper.svgml"),
            nullptr);
  Press(30, 40);
  Release(30, 40);
  EXPECT_EQ(Take(),
            (std::vector<Seen>{{"L", kOver, 30, 1}, {"L", kDown, 30, 1}, {"L", kUp, 30, 1}, {"L", kClick, 30, U}}));
  // Declared at half the window, the upper view works in doubled
  // coordinates; the lower view still gets the window's.
  svgml* upper = event_top_view(ctx);
  upper->record->undefined_values[0] = 200;
  upper->record->undefined_values[1] = 200;
  Press(30, 40);
  Release(30, 40);
  EXPECT_EQ(Take(), (std::vector<Seen>{{"L", kDown, 30, 1}, {"L", kUp, 30, 1}, {"L", kClick, 30, U}}));
}

TEST_F(DispatchTest, ACancelledGestureEndsWhatItStarted) {
  ASSERT_NE(Load(kTwoButtons), nullptr);
  Press(50, 50);
  Cancel(50, 50);
  Release(50, 50);
  EXPECT_EQ(Take(),
            (std::vector<Seen>{{"A", kOver, 50, 1}, {"A", kDown, 50, 1}, {"A", kUp, 50, U}, {"A", kOut, 50, U}}));
}

TEST_F(DispatchTest, AMonitorSeesThePointerAndConsumesIt) {
  ASSERT_NE(Load("<svg><rect id='B' x='0' y='0' width='100' height='100' pointer-events='all' script-events='all'/>"
                 "<rect id='M' x='0' y='0' width='400' height='50' pointer-events='monitor' script-events='all'/>"
                 "</svg>"),
            nullptr);
  // Over B, the monitor on top sees the gesture and nothing else does; the
  // host is not told it was handled.
  EXPECT_EQ(Press(20, 20), 0);
  EXPECT_EQ(Release(20, 20), 0);
  EXPECT_EQ(Take(), (std::vector<Seen>{{"M", kDown, 20, 1}, {"M", kUp, 20, 1}}));
  // Below the monitor B is pressed; the secondary button is a context menu
  // that ends the press first.
  constexpr int kContextMenu = 23;
  Press(20, 70);
  mouse_event_callback(ctx, host.monotonic_ms, kInputButtonSecondary, kInputDown, 20, 70);
  EXPECT_EQ(Take(), (std::vector<Seen>{{"B", kOver, 20, 1},
                                       {"B", kDown, 20, 1},
                                       {"B", kUp, 20, U},
                                       {"B", kOut, 20, U},
                                       {"B", kContextMenu, 20, 2}}));
}

constexpr char kFocusables[] =
    "<svg>"
    "<section id='A' focusable='true' script-events='all'/>"
    "<section id='B' focusable='true' script-events='all'/>"
    "<symbol id='hidden'><section id='H' focusable='true'/></symbol>"
    "<section id='C' focusable='true' script-events='all'/>"
    "</svg>";

TEST_F(DispatchTest, TabWalksTheFocusableElementsRoundAndShiftTabBack) {
  svgml* view = Load(kFocusables);
  ASSERT_NE(view, nullptr);
  Key(kKeyTab);
  EXPECT_EQ(FocusId(view), "A");
  Key(kKeyTab);
  Key(kKeyTab);
  EXPECT_EQ(FocusId(view), "C") << "the symbol's content is passed over";
  seen.clear();
  Key(kKeyTab);
  EXPECT_EQ(FocusId(view), "A");
  auto focus = [](const Seen& s) { return s.event == kFocusIn || s.event == kFocusOut; };
  EXPECT_EQ(Take(focus), (std::vector<Seen>{{"C", kFocusOut, U, U}, {"A", kFocusIn, U, U}}));
  // Shift with the host's 0xE20 is shift-tab.
  host.modifiers = kInputModifierShift;
  Key(0xE20);
  host.modifiers = 0;
  EXPECT_EQ(FocusId(view), "C");
}

TEST_F(DispatchTest, AKeyMapTurnsEnterIntoSpaceWhichActivatesTheLink) {
  svgml* view = Load(
      "<svg>"
      "<a id='link' actuate='activate'>"
      "<section id='F' focusable='true' script-events='all'><keymap key='#D' code='#20'/></section>"
      "</a></svg>");
  ASSERT_NE(view, nullptr);
  Key(kKeyTab);
  ASSERT_EQ(FocusId(view), "F");
  seen.clear();
  Key(13);
  auto presses = [](const Seen& s) { return s.event == kKeypress || s.event == kActivate; };
  EXPECT_EQ(Take(presses),
            (std::vector<Seen>{{"F", kKeypress, 32, 0}, {"view", kKeypress, 32, 0}, {"view", kActivate, U, U}}));
  // A handler that consumes the key ends its way there.
  consumer = "F";
  Key(13);
  EXPECT_EQ(Take(presses), (std::vector<Seen>{{"F", kKeypress, 32, 0}}));
}

// Key captures take the key in turn: the first one, and the next one for a
// key the first sends on. The captures and the host's system callback get
// the key reference and may consume the key.
TEST_F(DispatchTest, KeyCapturesTakeTurnsAndMayConsumeTheKey) {
  svgml* view = Load("<svg/>");
  ASSERT_NE(view, nullptr);
  static std::vector<Seen>* log;
  log = &seen;
  struct Hooks {
    static bool IsKey(int event) { return event >= 26 && event <= kKeypress; }
    static int First(svgml* v, uint32_t, void*, int64_t time, int event, int32_t key, intptr_t, intptr_t z) {
      log->push_back({"first", event, key, 0});
      if (key == 'f' && event == kKeypress) send_key_event(v, v->first_offset, time, kMarkupKeypress, key, 0);
      if (key == 'c') *reinterpret_cast<int16_t*>(z) = 0;
      // Released while it runs: the key it sends on still reaches the next
      // capture, now first in the list.
      if (key == 'r' && event == kKeypress) {
        EXPECT_EQ(pruliReleaseKeyboard(v, PRULI_APPLICATION_ELEMENT), 0);
        send_key_event(v, v->first_offset, time, kMarkupKeypress, key, 0);
      }
      return 0;
    }
    static int Second(svgml*, uint32_t, void*, int64_t, int event, int32_t key, intptr_t, intptr_t) {
      log->push_back({"second", event, key, 0});
      return 0;
    }
    static int System(glueviewcontext*, int, int, void*, int64_t, int event, int32_t key, intptr_t, intptr_t z) {
      if (IsKey(event) && key == 's') *reinterpret_cast<int16_t*>(z) = 0;
      return 0;
    }
  };
  ASSERT_EQ(glueSetSystemCallback(ctx, Hooks::System), 0);
  events->key_captures[0] = event_key_capture{view, 0, nullptr, Hooks::First};
  events->key_captures[1] = event_key_capture{view, 0, nullptr, Hooks::Second};
  events->key_capture_depth = 2;
  auto presses = [](const Seen& s) { return s.event == kKeypress; };
  struct Case {
    int key;
    std::vector<Seen> expected;
  } cases[] = {
      {'a', {{"first", kKeypress, 'a', 0}, {"view", kKeypress, 'a', 0}}},
      {'f',
       {{"first", kKeypress, 'f', 0},
        {"second", kKeypress, 'f', 0},
        {"view", kKeypress, 'f', 0},
        {"view", kKeypress, 'f', 0}}},
      {'c', {{"first", kKeypress, 'c', 0}}},  // consumed by the capture
      {'s', {}},                              // consumed by the host
      {'r',
       {{"first", kKeypress, 'r', 0},
        {"second", kKeypress, 'r', 0},
        {"view", kKeypress, 'r', 0},
        {"view", kKeypress, 'r', 0}}},
  };
  for (const Case& c : cases) {
    seen.clear();
    Key(c.key);
    EXPECT_EQ(Take(presses), c.expected) << static_cast<char>(c.key);
    EXPECT_EQ(events->key_capture_level, 0);
  }
  EXPECT_EQ(events->key_capture_depth, 1);
  // Removing a capture below the turn moves the turn down with it.
  events->key_capture_level = 1;
  InEntry([&] { return cancel_event_pointer_captures(view); });
  EXPECT_EQ(events->key_capture_depth, 0);
  EXPECT_EQ(events->key_capture_level, 0);
}

TEST_F(DispatchTest, AnAccessKeyFocusesItsElementAndPressesSpaceOnIt) {
  svgml* view = Load(
      "<svg>"
      "<section id='outer' shortcut='x' script-events='all'>"
      "<section id='inner' shortcut='x' focusable='true' script-events='all'/></section>"
      "<section id='other' shortcut='y' focusable='true' script-events='all'/>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  // The "keydown" already moves the focus there, so the focus sees the
  // "keypress" first; unconsumed, the key goes on to the view as it was.
  Key('x');
  EXPECT_EQ(FocusId(view), "inner") << "the deepest match";
  auto presses = [](const Seen& s) { return s.event == kKeypress; };
  EXPECT_EQ(
      Take(presses),
      (std::vector<Seen>{{"inner", kKeypress, 'x', 0}, {"inner", kKeypress, 32, 0}, {"view", kKeypress, 'x', 0}}));
  Key('y');
  EXPECT_EQ(FocusId(view), "other");
  // A focus that consumes the key ends its way there.
  consumer = "inner";
  Key('x');
  EXPECT_EQ(Take(presses), (std::vector<Seen>{{"other", kKeypress, 'y', 0},
                                              {"other", kKeypress, 32, 0},
                                              {"view", kKeypress, 'y', 0},
                                              {"inner", kKeypress, 'x', 0}}));
}

TEST_F(DispatchTest, WithVoiceOverAPressClicksTheFocusThatTakesPointerEvents) {
  svgml* view = Load(
      "<svg>"
      "<section id='A' focusable='true' pointer-events='all' script-events='all'/>"
      "<section id='B' focusable='true' script-events='all'/>"
      "</svg>");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(glueSetValue(ctx, GLUE_SETTINGS_VOICE_OVER_ENABLED, 1), 0);
  constexpr int kAriaFocusIn = 64, kAriaFocusOut = 65;
  Key(kKeyTab);
  Press(300, 300);
  Release(300, 300);
  Key(kKeyTab);
  Press(300, 300);
  Release(300, 300);
  auto kept = [](const Seen& s) { return s.event != kKeypress && s.event != 26 && s.event != 27; };
  EXPECT_EQ(Take(kept),
            (std::vector<Seen>{
                {"A", kAriaFocusIn, U, U}, {"A", kClick, U, U}, {"A", kAriaFocusOut, U, U}, {"B", kAriaFocusIn, U, U}}))
      << "B takes no pointer events: no click";
}

}  // namespace
