// The event loop in a scripted host session: entries, the guard, the event
// ring, dispatch to views and elements, the pending-work loop with its
// animation pacing on the test's clock, frame entry and host signals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "event/event_context.h"
#include "event/event_loop.h"
#include "event/view_services.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "view/data_binding.h"

namespace {

// Engine event numbers the handlers see (feature flag 2 is on after start-up).
constexpr int kEngineSignal = 4;
constexpr int kEnginePreload = 5;
constexpr int kEngineLoad = 8;
constexpr int kEngineReload = 10;
constexpr int kEngineFinish = 6;
constexpr int kEngineHipower = 68;
constexpr int kCustom = 230;

struct Seen {
  std::string who;  // view path or "script"
  int event;
  int32_t x, z;
  bool operator==(const Seen& o) const { return who == o.who && event == o.event && x == o.x && z == o.z; }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{" << s.who << " " << s.event << " x=" << s.x << " z=" << s.z << "}";
}

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    events = static_cast<event_context*>(glueGetEventContext(ctx));
    ASSERT_NE(events, nullptr);
    current = this;
  }

  void TearDown() override {
    on_view = nullptr;
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
    current = nullptr;
  }

  static int ViewCallback(svgml* view, uint32_t, void*, int64_t, int event, int32_t x, intptr_t, intptr_t z) {
    EventLoopTest* self = current;
    self->seen.push_back({view->record->path, event, x, static_cast<int32_t>(z)});
    if (self->on_view) self->on_view(view, event, x);
    return 0;
  }

  static int ScriptCallback(svgml*, uint32_t, uint32_t target, void*, int64_t, int event, int32_t x, intptr_t,
                            intptr_t z) {
    current->seen.push_back({"script", event, x, static_cast<int32_t>(z)});
    current->script_targets.push_back(target);
    return 0;
  }

  // Runs the function inside a host entry.
  int InEntry(std::function<int()> work) { return pruli::testing::InEntry(ctx, host.monotonic_ms, std::move(work)); }

  // A view above the others: section#root-view(g#panel(rect#button)), with
  // the panel answering system events and the button scripted.
  svgml* View(const char* path, bool with_elements = false) {
    svgml* view = nullptr;
    InEntry([&] {
      view = MakeView(path, with_elements);
      return 0;
    });
    return view;
  }

  svgml* MakeView(const char* path, bool with_elements) {
    svgml* above = event_top_view(ctx);
    svgml* view = create_root_svgml(above, ctx, 400, 400, 0, nullptr, ViewCallback, ScriptCallback, post_event_handler);
    EXPECT_NE(view, nullptr);
    if (view == nullptr) return nullptr;
    pruli_strlcpy(view->record->path, path, sizeof(view->record->path));
    if (with_elements) {
      view->state_flags |= SVGML_STATE_READING;
      update_svgml_state(view);
      uint32_t root = get_xml_elem_handle(view, view->first_offset);
      uint32_t panel = append_xml_elem_to_svgml_buffer(view, root, SVGML_TYPE_G);
      get_svgelem(view, panel, &panel_offset)->id = create_svgml_name(view, "panel");
      uint32_t button = append_xml_elem_to_svgml_buffer(view, panel, SVGML_TYPE_RECT);
      get_svgelem(view, button, &button_offset)->id = create_svgml_name(view, "button");
      get_svgelem(view, panel, &panel_offset);
      SetEnum(view, panel, "system-events", "all");
      SetEnum(view, button, "script-events", "bubbling");
      SetEnum(view, button, "change-events", "all");
      view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING);
      update_svgml_state(view);
      delete_temporary_handles(ctx);
    }
    return view;
  }

  static void SetEnum(svgml* view, uint32_t element, const char* attribute, const char* value) {
    uint32_t handle = parse_standard_attribute_type(attribute, static_cast<int>(strlen(attribute)));
    EXPECT_EQ(parse_and_set_xml_elem_attribute(view, element, handle, value, static_cast<int>(strlen(value))), 0)
        << attribute;
  }

  static EventLoopTest* current;
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  event_context* events = nullptr;
  std::vector<Seen> seen;
  std::vector<uint32_t> script_targets;
  std::function<void(svgml*, int, int32_t)> on_view;
  uint32_t panel_offset = 0, button_offset = 0;
};

EventLoopTest* EventLoopTest::current = nullptr;

TEST_F(EventLoopTest, PostsReachTheViewInOrderAndHandlerPostsFollowTheirEvent) {
  svgml* view = View("a.svgml");
  on_view = [&](svgml* v, int event, int32_t x) {
    if (event == kCustom && x == 1) {
      // Posted while a delivery runs: queued, delivered after this one.
      EXPECT_EQ(post_event_handler(v, kEventSystem, kEventView, EVENT_TIME_NOW, kCustom, 2, 0, 0), 0);
      EXPECT_EQ(post_event_handler(v, kEventSystem, kEventView, EVENT_TIME_NOW, kCustom, 3, 0, 0), 0);
      EXPECT_EQ(events->queue_write, 2);
    }
  };
  seen.clear();
  EXPECT_EQ(InEntry([&] {
              EXPECT_EQ(post_event_handler(view, kEventSystem, kEventView, EVENT_TIME_NOW, kCustom, 1, 0, 0), 0);
              // Delivered before the post returned, with what it posted.
              EXPECT_EQ(seen.size(), 3u);
              return 0;
            }),
            0);
  std::vector<Seen> expected = {{"a.svgml", kCustom, 1, 0}, {"a.svgml", kCustom, 2, 0}, {"a.svgml", kCustom, 3, 0}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(events->queue_read, events->queue_write);
}

TEST_F(EventLoopTest, AFullRingRefusesTheNextPostAndKeepsTheQueuedOnes) {
  svgml* view = View("a.svgml");
  std::vector<int> results;
  on_view = [&](svgml* v, int event, int32_t x) {
    if (event != kCustom || x != -1) return;
    for (int i = 0; i < kEventQueueSize; ++i) {
      results.push_back(post_event_handler(v, kEventSystem, kEventView, EVENT_TIME_NOW, kCustom, i, 0, 0));
    }
    // A paint is delivered at once even now, after what was posted before.
    EXPECT_EQ(post_event_handler(v, kEventSystem, kEventView, EVENT_TIME_NOW, kMarkupPaint, 99, 0, 0), 0);
    EXPECT_EQ(seen.size(), 1u + 29u + 1u);
  };
  seen.clear();
  InEntry([&] { return call_event_handler(view, kEventSystem, kEventView, EVENT_TIME_NOW, kCustom, -1, 0, 0); });

  // The ring holds 29 events; the 30th is refused with 11.
  ASSERT_EQ(results.size(), 30u);
  for (int i = 0; i < 29; ++i) EXPECT_EQ(results[i], 0) << i;
  EXPECT_EQ(results[29], kPruliEventRingFull);
  EXPECT_FALSE(host.exceptions.empty());
  // The 29 in order, then the paint.
  ASSERT_EQ(seen.size(), 1u + 29u + 1u);
  for (int i = 0; i < 29; ++i) EXPECT_EQ(seen[1 + i].x, i);
  EXPECT_EQ(seen[30].event, 7);  // "paint" in engine numbering
}

TEST_F(EventLoopTest, PostsThatCannotBeMadeAreRefused) {
  svgml* view = View("a.svgml");
  seen.clear();
  InEntry([&] {
    // "settext" cannot be posted.
    EXPECT_EQ(post_event_handler(view, kEventSystem, kEventView, EVENT_TIME_NOW, 60, 0, 0, 0), kPruliInvalidPost);
    EXPECT_TRUE(host.Logged("Invalid post event"));
    // Bad sources and targets; target 3 only for direct calls.
    EXPECT_EQ(post_event_handler(view, kEventSystemCallback, kEventView, EVENT_TIME_NOW, kCustom, 0, 0, 0),
              kPruliInvalid);
    EXPECT_EQ(post_event_handler(view, kEventSystem, kEventSystemCallback, EVENT_TIME_NOW, kCustom, 0, 0, 0),
              kPruliInvalid);
    EXPECT_EQ(post_event_handler(view, kEventSystem, view->end_offset, EVENT_TIME_NOW, kCustom, 0, 0, 0),
              kPruliInvalid);
    EXPECT_EQ(post_event_handler(nullptr, kEventSystem, kEventView, EVENT_TIME_NOW, kCustom, 0, 0, 0), kPruliInvalid);
    return 0;
  });
  EXPECT_TRUE(seen.empty());
}

TEST_F(EventLoopTest, ApiCallsAreGuardedOutsideTheLoop) {
  svgml* view = View("a.svgml");
  EXPECT_EQ(check_pruli_api_entry(view, "pruliTest", 1), kPruliNotPermitted);
  EXPECT_TRUE(host.Logged("PRULI: Invalid call from outside PRULI event loop"));
  EXPECT_TRUE(host.Logged("pruliTest"));
  EXPECT_EQ(InEntry([&] { return check_pruli_api_entry(view, "pruliTest", 0); }), 0);

  // Held from outside: only calls that allow it.
  ASSERT_EQ(lock_ui_thread(ctx), 0);
  EXPECT_EQ(check_pruli_api_entry(view, "pruliTest", 0), kPruliNotPermitted);
  EXPECT_EQ(check_pruli_api_entry(view, "pruliTest", 1), 0);
  EXPECT_EQ(unlock_ui_thread(ctx), 0);
  EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), 0);
  EXPECT_EQ(check_pruli_api_entry(view, "pruliTest", 1), kPruliNotPermitted);

  // Not from inside an entry; the mutex depth is left as it was.
  InEntry([&] {
    int depth = glueGetMultithreadingMutexCount(ctx);
    EXPECT_EQ(lock_ui_thread(ctx), kPruliInvalid);
    EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), depth);
    return 0;
  });
  EXPECT_EQ(check_pruli_api_entry(nullptr, "pruliTest", 0), kPruliInvalid);
}

TEST_F(EventLoopTest, OnlyTheOutermostEntryRunsThePendingWork) {
  static int passes;
  passes = 0;
  events->tick = [](event_context*, int64_t) { return ++passes, 0; };
  EXPECT_EQ(event_entry_recursion_test_func(ctx, 4, 0), 0);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(events->flags & kEventInEvent, 0u);
  events->tick = nullptr;
}

TEST_F(EventLoopTest, SystemEventsReachTargetElementsScriptsAndTheView) {
  svgml* view = View("a.svgml", true);
  seen.clear();
  // A custom event sent to the root, delivered children first: the button
  // inherits system-events "all" from the panel and runs its script, then
  // the view hears of it for the button, the panel and the root.
  InEntry([&] { return send_system_event(view, view->first_offset, EVENT_TIME_NOW, kCustom, 5, 0, 0, 0); });
  std::vector<Seen> expected = {
      {"script", kCustom, 5, 0}, {"a.svgml", kCustom, 5, 0}, {"a.svgml", kCustom, 5, 0}, {"a.svgml", kCustom, 5, 0}};
  EXPECT_EQ(seen, expected);

  // An event for the button climbs to the first element with handlers: the
  // button's own script.
  seen.clear();
  InEntry([&] { return call_event_handler(view, kEventSystem, button_offset, EVENT_TIME_NOW, 10, 1, 2, 3); });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].who, "script");
  EXPECT_EQ(seen[0].event, 19);                 // "click"
  EXPECT_NE(script_targets[0], button_offset);  // handed over as an element handle

  // For the panel (no handlers up to the root) the view gets it.
  seen.clear();
  InEntry([&] { return call_event_handler(view, kEventSystem, panel_offset, EVENT_TIME_NOW, 10, 1, 2, 3); });
  std::vector<Seen> to_view = {{"a.svgml", 19, 1, 3}};
  EXPECT_EQ(seen, to_view);
}

TEST_F(EventLoopTest, LoadHoldsPostsUntilTheLoadHandlersAreDone) {
  svgml* view = View("a.svgml", true);
  seen.clear();
  bool first = true;
  on_view = [&](svgml* v, int event, int32_t) {
    if (event == kEnginePreload) {
      // While preloading, posts are dropped and other calls refused.
      EXPECT_EQ(post_event_handler(v, kEventSystem, kEventView, EVENT_TIME_NOW, kCustom, 6, 0, 0), 0);
      EXPECT_EQ(call_event_handler(v, kEventSystem, kEventView, EVENT_TIME_NOW, kCustom, 6, 0, 0), kPruliInvalid);
    }
    if (event == kEngineLoad && first) {
      first = false;
      EXPECT_EQ(call_event_handler(v, kEventSystem, kEventView, EVENT_TIME_NOW, kCustom, 0, 0, 0), kPruliInvalid);
      EXPECT_EQ(post_event_handler(v, kEventSystem, kEventView, EVENT_TIME_NOW, kCustom, 7, 0, 0), 0);
    }
  };
  InEntry([&] {
    return send_system_event(view, view->first_offset, EVENT_TIME_NOW, kMarkupLoad, PRULI_UNDEFINED, PRULI_UNDEFINED,
                             PRULI_UNDEFINED, 0);
  });
  // "preload" to the view; phase 1 reaches the button's script and, for the
  // root only, the view; then the held post; phase 2 reaches the script and
  // the view for every target and the root.
  const int32_t u = PRULI_UNDEFINED;
  std::vector<Seen> expected = {{"a.svgml", kEnginePreload, u, u}, {"script", kEngineLoad, u, 1},
                                {"a.svgml", kEngineLoad, u, 1},    {"a.svgml", kCustom, 7, 0},
                                {"script", kEngineLoad, u, 2},     {"a.svgml", kEngineLoad, u, 2},
                                {"a.svgml", kEngineLoad, u, 2},    {"a.svgml", kEngineLoad, u, 2}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(events->queue_hold, 0u);
}

TEST_F(EventLoopTest, PendingChangesBecomeChangeEventsAtTheEndOfTheEntry) {
  svgml* view = View("a.svgml", true);
  seen.clear();
  InEntry([&] {
    EXPECT_EQ(set_change_flags(view, button_offset, nullptr, 0x4, nullptr), 0);
    EXPECT_TRUE(seen.empty());  // not yet
    return 0;
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (Seen{"script", 33, 0x4, PRULI_UNDEFINED}));  // "change" with the changed bits
  EXPECT_EQ(evaluate_change_event(view, view->first_offset), 0);   // all cleared
  EXPECT_EQ(evaluate_change_event(view, button_offset), 0);
}

TEST_F(EventLoopTest, StateCodesMapBetweenMarkupAndEngine) {
  const struct {
    int32_t markup, engine;
  } pairs[] = {{0, 0}, {20, 2}, {25, 7}, {27, 9}, {30, 99}, {100, 100}, {4000, 4000}};
  for (const auto& p : pairs) {
    EXPECT_EQ(map_xml_state_to_pruli_state(p.markup), p.engine) << p.markup;
    EXPECT_EQ(map_pruli_state_to_xml_state(p.engine), p.markup) << p.engine;
  }
  // Codes without a counterpart are reported and give 0.
  for (int32_t markup : {1, 19, 28, 31, 99}) EXPECT_EQ(map_xml_state_to_pruli_state(markup), 0) << markup;
  for (int32_t engine : {1, 10, 98}) EXPECT_EQ(map_pruli_state_to_xml_state(engine), 0) << engine;
  EXPECT_FALSE(host.exceptions.empty());
}

struct PacingCase {
  int64_t since_last;  // now - last animation time
  int64_t asked;       // requested deadline - now
  int64_t expected;    // scheduled deadline - now
};

TEST_F(EventLoopTest, AnimationTicksArePacedOnATenMillisecondGrid) {
  const PacingCase cases[] = {
      {5, 0, 5},    // 5 ms after the last tick: last + 10
      {15, 0, 5},   // 5 ms late: last + 20
      {25, 0, 0},   // 15 ms late: at once
      {53, 0, 7},   // 43 ms late: the next grid point (last + 60)
      {50, 0, 0},   // late, on the grid: now
      {5, 40, 40},  // a later deadline wins
  };
  for (const PacingCase& c : cases) {
    glueCancelTimer(ctx, glue_anim_timer_callback, 0);
    events->animation_deadline = 0;
    events->last_animation_time = host.monotonic_ms - c.since_last;
    host.timer_requests.clear();
    EXPECT_EQ(set_animation_timer(ctx, events, host.monotonic_ms + c.asked), 0);
    EXPECT_EQ(events->animation_deadline - host.monotonic_ms, c.expected) << c.since_last << " " << c.asked;
    // An earlier running timer is kept.
    int64_t kept = events->animation_deadline;
    set_animation_timer(ctx, events, kept + 100);
    EXPECT_EQ(events->animation_deadline, kept);
  }
}

TEST_F(EventLoopTest, ThePendingWorkLoopDrivesAnAnimatingViewOnTheEngineClock) {
  svgml* view = View("a.svgml");
  int64_t t0 = host.monotonic_ms;
  InEntry([&] {
    view->view_flags |= SVGML_VIEW_ANIMATING;
    view->next_animation_time = t0 + 3;
    return 0;
  });
  // The loop scheduled the tick 10 ms after the last one (none yet: now).
  EXPECT_EQ(events->animation_deadline, t0 + 10);
  ASSERT_FALSE(host.timer_requests.empty());
  EXPECT_EQ(host.timer_requests.back(), t0 + 10);

  host.Advance(9);
  glueTimerEvent(ctx);
  EXPECT_EQ(view->next_animation_time, t0 + 3);  // not yet
  host.Advance(1);
  glueTimerEvent(ctx);
  EXPECT_EQ(view->next_animation_time, 0);  // animated
  EXPECT_EQ(events->last_animation_time, t0 + 10);
  EXPECT_EQ(events->animation_deadline, 0);

  // Asking for 1 ms later keeps the 10 ms pace.
  InEntry([&] {
    view->next_animation_time = host.monotonic_ms + 1;
    return 0;
  });
  EXPECT_EQ(events->animation_deadline, t0 + 20);
}

TEST_F(EventLoopTest, ADeletedViewGoesAndTheViewBelowIsReloaded) {
  svgml* below = View("below.svgml");
  svgml* above = View("above.svgml");
  InEntry([] { return 0; });
  EXPECT_EQ(glueGetTopmostSVGML(ctx), above);
  above->view_flags |= SVGML_VIEW_COVERING;
  InEntry([] { return 0; });
  EXPECT_NE(below->view_flags & SVGML_VIEW_UNCOVERED, 0u);

  seen.clear();
  InEntry([&] {
    above->view_flags |= SVGML_VIEW_FINISHING | SVGML_VIEW_HANDLERS_RUN;
    above->finish_deadline = host.monotonic_ms;
    return 0;
  });
  EXPECT_EQ(event_top_view(ctx), below);
  EXPECT_EQ(glueGetTopmostSVGML(ctx), below);
  std::vector<Seen> expected = {{"above.svgml", kEngineFinish, PRULI_UNDEFINED, PRULI_UNDEFINED},
                                {"below.svgml", kEngineReload, PRULI_UNDEFINED, 1},
                                {"below.svgml", kEngineReload, PRULI_UNDEFINED, 2}};
  EXPECT_EQ(seen, expected);
}

TEST_F(EventLoopTest, ANestedResetRequestIsRefused) {
  svgml* view = View("a.svgml");
  int loads = 0;
  on_view = [&](svgml* v, int event, int32_t) {
    if (event == kEngineLoad) {
      ++loads;
      v->view_flags |= SVGML_VIEW_RESET_REQUESTED;
    }
  };
  InEntry([&] {
    view->view_flags |= SVGML_VIEW_RESET_REQUESTED;
    return 0;
  });
  EXPECT_EQ(loads, 2);  // phases 1 and 2 of the one reload
  EXPECT_TRUE(host.Logged("PRULI: Erroneous request for nested view reset"));
  EXPECT_EQ(view->view_flags & SVGML_VIEW_RESET_REQUESTED, 0u);
}

TEST_F(EventLoopTest, SignalValuesReachEveryViewFromTheTop) {
  View("one.svgml");
  View("two.svgml");
  View("three.svgml");
  seen.clear();
  EXPECT_EQ(signal_event_callback(ctx, host.monotonic_ms, 12), 0);
  std::vector<Seen> expected = {
      {"three.svgml", kEngineSignal, 12, 0}, {"two.svgml", kEngineSignal, 12, 1}, {"one.svgml", kEngineSignal, 12, 2}};
  EXPECT_EQ(seen, expected);
}

TEST_F(EventLoopTest, RestartSignalsKeepOrDropTheCompiledCacheFlag) {
  const struct {
    int signal;
    int flag_after;
  } cases[] = {{2, 0}, {5, 1}, {6, 0}};
  for (const auto& c : cases) {
    glueEnable(ctx, 11, 1);
    EXPECT_EQ(signal_event_callback(ctx, host.monotonic_ms, c.signal), 0);
    EXPECT_EQ(glueIsEnabled(ctx, 11), c.flag_after) << c.signal;
    EXPECT_EQ(glueIsEnabled(ctx, 29), 0);
  }
}

TEST_F(EventLoopTest, RestartDeletesTheViewsThatAreNotPersistent) {
  svgml* kept = View("kept.svgml");
  View("dropped.svgml");
  kept->view_flags |= SVGML_VIEW_PERSISTENT;
  EXPECT_EQ(signal_event_callback(ctx, host.monotonic_ms, 1), 0);
  EXPECT_EQ(event_bottom_view(ctx), kept);
  EXPECT_EQ(event_top_view(ctx), kept);
}

TEST_F(EventLoopTest, RestartDropsTheDataContextAndAsksForTheInitialWindowSize) {
  svgml* view = View("kept.svgml");
  view->view_flags |= SVGML_VIEW_PERSISTENT;
  InEntry([&] { return create_data_binding(view, "steps", 7) == 0x80000000u ? 1 : 0; });
  ASSERT_NE(glueGetDataContext(ctx), nullptr);
  int32_t width = glueGetValue(ctx, GLUE_INIT_WIDTH), height = glueGetValue(ctx, GLUE_INIT_HEIGHT);
  EXPECT_EQ(signal_event_callback(ctx, host.monotonic_ms, 6), 0);
  EXPECT_EQ(glueGetDataContext(ctx), nullptr);
  EXPECT_TRUE(host.reshapes.empty()) << "the canvas has the initial size";
  // The window was resized since: a restart asks for the initial size again.
  glueSetValue(ctx, GLUE_INIT_WIDTH, width + 10);
  EXPECT_EQ(signal_event_callback(ctx, host.monotonic_ms, 1), 0);
  EXPECT_EQ(host.reshapes, (std::vector<std::pair<int, int>>{{width + 10, height}}));
  EXPECT_EQ(view->record->view_width, width + 10);
}

TEST_F(EventLoopTest, PowerAndAudioSignalsAreLoggedAndSentToTheViews) {
  View("a.svgml", true);
  seen.clear();
  EXPECT_EQ(signal_event_callback(ctx, host.monotonic_ms, 10), 0);
  EXPECT_TRUE(host.Logged("Entering HIPOWER mode"));
  // The button's script, then the view for the button, panel and root.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].who, "script");
  for (const Seen& s : seen) EXPECT_EQ(s.event, kEngineHipower);
  EXPECT_EQ(signal_event_callback(ctx, host.monotonic_ms, 14), 0);
  EXPECT_TRUE(host.Logged("Audio not listening state"));
}

TEST_F(EventLoopTest, EngineCodeRaisesOnlyRestartInspectorAndRedrawSignals) {
  host.signals.clear();
  EXPECT_EQ(set_event_signal(ctx, 3), kPruliInvalid);
  EXPECT_EQ(set_event_signal(ctx, 4), 0);
  EXPECT_EQ(host.signals, std::vector<int>{4});

  // The redraw signal posts one redisplay; a second waits for the frame.
  View("a.svgml");
  InEntry([] { return 0; });
  int before = host.redisplays;
  int64_t posted = 0;
  int count = 0;
  glueResetRedraw(ctx, &posted, &count);
  EXPECT_EQ(signal_event_callback(ctx, host.monotonic_ms, 4), 0);
  EXPECT_EQ(signal_event_callback(ctx, host.monotonic_ms, 4), 0);
  EXPECT_EQ(host.redisplays, before + 1);
}

TEST_F(EventLoopTest, TheDrawHookClearsRedrawRequestsAndRendersAnEmptyStack) {
  glueRequestRedraw(ctx);
  int renders = glueGetRenderCount(ctx);
  EXPECT_EQ(draw_callback(ctx, host.monotonic_ms), 0);
  EXPECT_EQ(glueGetRenderCount(ctx), renders + 1);
  int64_t posted = -1;
  int count = -1;
  glueResetRedraw(ctx, &posted, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(glueGetMultithreadingMutexCount(ctx), 0);
  EXPECT_EQ(events->flags & kEventInEvent, 0u);

  int x = -1, y = -1, w = 0, h = 0;
  EXPECT_EQ(get_partial_area_callback(ctx, &x, &y, &w, nullptr), kPruliInvalid);
  View("a.svgml");
  // The new topmost view is drawn whole once.
  EXPECT_EQ(get_partial_area_callback(ctx, &x, &y, &w, &h), 0);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 400, 400}));
  // Then its one section, which has no size and paints nothing, leaves no
  // area to update.
  EXPECT_EQ(get_partial_area_callback(ctx, &x, &y, &w, &h), 0);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
