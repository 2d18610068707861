// The pending-work loop run at the end of every outermost entry, the
// animation timer with its 10 ms pacing, and the frame entries.
#include "event/event_loop.h"
#include "event/event_timers.h"

#include "event/view_services.h"
#include "gl/gfx.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_trove.h"

extern "C" void event_loop_function(void) {}

namespace {

// True when at least one of the bits is set, not only when all are.
bool Has(const svgml* view, uint32_t bits) { return (view->view_flags & bits) != 0; }
bool IsVisible(const svgml* view) { return (view->state_flags & SVGML_STATE_VISIBLE) != 0; }
bool IsLoaded(const svgml* view) { return (view->state_flags & SVGML_STATE_LOADED) != 0; }

// Adds to the set and removes nothing, so the ids of several views can be gathered in one.
void AddIds(trove_id_set* into, const trove_id_set& ids) {
  for (int i = 0; i < 4; ++i) into->words[i] |= ids.words[i];
}

// While this holds, animate_apps ignores whether an animation time has been reached, and
// event_exit_actions needs its own way out of the loop.
bool DebugTimeFrozen(gluecontext* ctx) { return glueGetDebugTime(ctx) != 0; }

// Sends straight to the view's first element.
void SendToRoot(svgml* view, int64_t time, uint32_t event, int32_t x, int32_t y) {
  send_system_event(view, view->first_offset, time, event, x, y, PRULI_UNDEFINED, 0);
}

// The earliest time an animating view needs the loop again; 0 for none,
// -1 after an error.
int64_t NextAnimationTime(gluecontext* ctx) {
  int64_t next = 0;
  bool covered = false;
  // Goes from the top down, so whether something above covers a view is known when the view is
  // reached.
  for (svgml* view = event_top_view(ctx); view != nullptr; view = view->prev) {
    int64_t wanted = 0;
    if (Has(view, SVGML_VIEW_FINISHING)) {
      // A deadline of 0 would read as no wake-up at all, and the view would wait for ever.
      if (view->finish_deadline == 0) {
        PRULI_FATAL(kPruliInvalid, "Finishing view without deadline", view->record->path, nullptr);
        return -1;
      }
      // A finishing view counts even when hidden or covered. It wakes the loop at the earlier of
      // its two times: with a deadline of 900 and an animation at 850, wanted is 850.
      wanted = view->finish_deadline;
      if (view->next_animation_time != 0 && view->next_animation_time < wanted) wanted = view->next_animation_time;
    } else if (Has(view, SVGML_VIEW_ANIMATING) && IsVisible(view) && !covered) {
      wanted = view->next_animation_time;
    }
    if (wanted != 0 && (next == 0 || wanted < next)) next = wanted;
    // Set only after the view's own time was taken, so a covering view does not shut out itself.
    if (Has(view, SVGML_VIEW_COVERING) && IsVisible(view)) covered = true;
  }
  return next;
}

// State of one walk over a view's elements. After the first failure the walk still runs to its
// end, but posts nothing more and keeps that first result.
struct ChangeWalk {
  int64_t time;
  int result;
  static int Post(svgml* view, uint32_t offset, svgelement*, void* user) {
    auto* walk = static_cast<ChangeWalk*>(user);
    if (walk->result == 0 && evaluate_change_event(view, offset))
      walk->result = act_change_event(view, offset, walk->time);
    return 0;
  }
};

// The change flags of an element's change byte; its upper bits are the
// redraw bits that change tracking reads and clears.
constexpr uint8_t kChangePending = 0x1F;

// Posts the pending change events of the view's elements; false after a
// failure.
bool DeliverChanges(svgml* view, int64_t time) {
  svgelement* root = get_svgml_elem_pointer(view, view->first_offset);
  if (root == nullptr || (root->type & SVGML_CLASS_EVENTS) == 0) return true;
  // The root's byte stands for the whole tree: with no change bit there, the elements below are
  // not walked.
  if ((reinterpret_cast<const uint8_t*>(root)[kSvgmlChangeFlagsOffset] & kChangePending) == 0) return true;
  ChangeWalk walk{time, 0};
  // Children first, so an element's change handler runs after those of its descendants.
  int result = process_xml_children_first(view, view->first_offset, nullptr, ChangeWalk::Post, &walk);
  return result == 0 && walk.result == 0;
}

// One view pass; false when it has to start again.
bool ViewPass(gluecontext* ctx, event_context* events, int64_t time) {
  // Waiting views hold back deferred reads in step e; waiting and finished ones both force full
  // redraws in step h.
  int waiting = 0, finished = 0, deferred = 0, pending = 0;
  // a, b: finishing and deleted views.
  for (svgml* view = event_top_view(ctx); view != nullptr;) {
    // Read before the view can be deleted below.
    svgml* below = view->prev;
    if (Has(view, SVGML_VIEW_FINISHING)) {
      // The view lives on only while it has an animation to run and its deadline is ahead. With a
      // deadline of 900 it waits at 850, but is finished at 900, or at once when no animation is
      // left.
      if (view->next_animation_time != 0 && view->finish_deadline > time) {
        ++waiting;
      } else {
        finish_svgml_view_implementation(view, 1);
        ++finished;
      }
    }
    if (Has(view, SVGML_VIEW_DEFERRED_READ)) ++deferred;
    if (Has(view, SVGML_VIEW_READ_PENDING)) ++pending;
    if (Has(view, SVGML_VIEW_DELETED)) {
      // Cleared before the view is deleted, so that step g does not compare against, or later code
      // use, a view that is gone.
      if (glueGetTopmostSVGML(ctx) == view) glueSetTopmostSVGML(ctx, nullptr);
      view->view_flags |= SVGML_VIEW_BEING_DESTROYED;
      delete_svgml(view);
      events->flags |= kEventTimersDue;
      // Whatever lay under the deleted view may now be in the open. The bit makes step f send
      // those views a reload when they are.
      for (svgml* other = below; other != nullptr; other = other->prev) other->view_flags |= SVGML_VIEW_UNCOVERED;
    }
    view = below;
  }
  // c: change events.
  for (svgml* view = event_top_view(ctx); view != nullptr; view = view->prev) {
    if (view->record == nullptr || !IsLoaded(view)) continue;
    if (!DeliverChanges(view, time)) {
      // The pass stops here and step i is not reached, so the temporary handles are released
      // before the caller tries again.
      PRULI_REPORT(kPruliInvalid);
      delete_temporary_handles(ctx);
      return false;
    }
  }
  // d: resets.
  for (svgml* view = event_top_view(ctx); view != nullptr; view = view->prev) {
    if (!Has(view, SVGML_VIEW_RESET_REQUESTED)) continue;
    SendToRoot(view, time, kMarkupUnload, events->pointer_x, events->pointer_y);
    // Runs what the unload queued before the load is sent, so work of the old state does not land
    // in the new one.
    flush_event_queue(events);
    // Cleared before the load, so a bit found set afterwards can only come from the load itself.
    // Such a request is logged and dropped, since honouring it could reset the view without end.
    view->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_RESET_REQUESTED | SVGML_VIEW_UNLOADED);
    SendToRoot(view, time, kMarkupLoad, PRULI_UNDEFINED, PRULI_UNDEFINED);
    if (Has(view, SVGML_VIEW_RESET_REQUESTED)) {
      glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid, "PRULI: Erroneous request for nested view reset",
                        view->record->path, nullptr);
      view->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_RESET_REQUESTED);
    }
    glueRequestRedraw(ctx);
    // The caller cleared the dirty bit before this pass, so setting it here brings another round.
    events->flags |= kEventTimersDue | kEventViewsDirty;
  }
  // e: views still to read, bottom up.
  if (pending > 0 || (deferred > 0 && waiting == 0)) {
    for (svgml* view = event_bottom_view(ctx); view != nullptr; view = view->next) {
      bool read = Has(view, SVGML_VIEW_READ_PENDING) || (waiting == 0 && Has(view, SVGML_VIEW_DEFERRED_READ));
      if (!read) continue;
      // Cleared before reading, so a request raised during the read is kept for a later pass.
      view->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_READ_PENDING | SVGML_VIEW_DEFERRED_READ);
      read_svgml_view(view, 2);
    }
    glueRequestRedraw(ctx);
    events->flags |= kEventTimersDue | kEventViewsDirty;
  }
  // f: coverage, reloads, redraws, trove ids and the new topmost view.
  trove_id_set system_ids{}, bound_ids{};
  bool covered = false;
  svgml* topmost = nullptr;
  for (svgml* view = event_top_view(ctx); view != nullptr; view = view->prev) {
    if (view->record == nullptr) continue;  // not a view of this engine
    // Widget ids are gathered from hidden and covered views too, while bindings further down count
    // only for views in the open.
    for (const svgml_widget_listener& listener : view->record->widgets) {
      if (listener.element != 0) AddIds(&system_ids, listener.ids);
    }
    if (covered) {
      // The bit is set for as long as the view is covered and is used up the first time the view
      // is found in the open, which is when it gets its reload.
      view->view_flags |= SVGML_VIEW_UNCOVERED;
    } else if (IsVisible(view)) {
      if (Has(view, SVGML_VIEW_UNCOVERED)) {
        view->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_UNCOVERED);
        if (Has(view, SVGML_VIEW_ANIMATING)) events->flags |= kEventTimersDue;
        // A view that is unloaded or finishing gets no reload, unless it is marked deleted.
        bool settled = !Has(view, SVGML_VIEW_UNLOADED) && !Has(view, SVGML_VIEW_FINISHING);
        if (IsLoaded(view) && (settled || Has(view, SVGML_VIEW_DELETED))) {
          SendToRoot(view, time, kMarkupReload, PRULI_UNDEFINED, PRULI_UNDEFINED);
          events->flags |= kEventViewsDirty;
        }
      }
      if (Has(view, SVGML_VIEW_REDRAW_REQUESTED)) {
        glueRequestRedraw(ctx);
        // The view's request has been passed on to the context, so it is dropped here and one
        // change gives one request.
        view->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_REDRAW_REQUESTED);
      }
      bool names = true;
      if (view->record->bindings_rebuild) {
        int result = update_svgml_trove_names(view);
        // A closed trove is no failure: this view's bindings are left out and the pass goes on.
        if (result == kPruliNotPermitted) {
          names = false;  // the trove is closed
        } else if (result != 0) {
          PRULI_REPORT(result);
          // True keeps the caller from starting the pass again; the remaining steps are left out
          // of this pass.
          return true;
        }
      }
      if (names) AddIds(&bound_ids, view->record->bindings);
      // The first visible view that nothing covers, counted from the top.
      if (topmost == nullptr) topmost = view;
      // Periodic timers that waited while the view was hidden fire now.
      if (!Has(view, SVGML_VIEW_DELETED)) resume_event_timers(events, view, time);
    }
    if (IsVisible(view) && Has(view, SVGML_VIEW_COVERING)) covered = true;
  }
  // g: a new topmost view.
  auto* old_top = static_cast<svgml*>(glueGetTopmostSVGML(ctx));
  if (topmost != old_top) {
    // A press begun on the old top view must not turn into a long tap on the new one.
    if (old_top != nullptr) {
      events->long_tap_deadline = 0;
      events->pointer_pressed = 0;
    }
    events->flags |= kEventViewsDirty;
    if (topmost != nullptr) {
      topmost->view_flags |= SVGML_VIEW_FULL_REDRAW;
      glueRequestRedraw(ctx);
    }
    // Stored so that the next pass finds no difference; otherwise each pass would mark the views
    // dirty and the loop would not settle.
    glueSetTopmostSVGML(ctx, topmost);
  }
  // h: finishing views change what lies below them.
  if ((finished > 0 || waiting > 0) && glueIsEnabled(ctx, kGlueFeaturePartialUpdate)) {
    for (svgml* view = event_bottom_view(ctx); view != nullptr; view = view->next) {
      if (!Has(view, SVGML_VIEW_DELETED)) view->view_flags |= SVGML_VIEW_FULL_REDRAW;
    }
  }
  // i: which trove values are in use.
  auto* store = static_cast<trove*>(glueGetTrove(ctx));
  if (event_bottom_view(ctx) != nullptr && store != nullptr)
    set_active_trove_ids(store, &bound_ids, &system_ids, nullptr);
  delete_temporary_handles(ctx);
  return true;
}

}  // namespace

extern "C" {

// Works in rounds until the queue is empty and neither the timer nor the view bit is set. The time
// is resolved once, so all rounds of an entry work with the same time, however long they take.
int event_exit_actions(gluecontext* ctx, event_context* events, int64_t time) {
  if (ctx == nullptr || events == nullptr) return PRULI_REPORT(kPruliInvalid);
  time = event_resolve_time(ctx, time);
  if (events->tick != nullptr) events->tick(events, time);
  // The first round thus makes a view pass, and animates only if the queued work or a frozen debug
  // time asks for it.
  events->flags &= ~static_cast<uint32_t>(kEventTimersDue);
  events->flags |= kEventViewsDirty;
  for (;;) {
    if (events->queue_read != events->queue_write) {
      flush_event_queue(events);
      events->flags |= kEventViewsDirty;
    } else if ((events->flags & (kEventTimersDue | kEventViewsDirty)) == 0) {
      break;
    }
    if (DebugTimeFrozen(ctx)) events->flags |= kEventTimersDue;
    if ((events->flags & kEventTimersDue) != 0) {
      // Each bit is cleared before its work, so that the work can set it again and get another
      // round. Clearing it afterwards would lose such requests.
      events->flags &= ~static_cast<uint32_t>(kEventTimersDue);
      animate_apps(ctx, events, time);
      // Events queued by the animation are handled first, so the view pass below sees their
      // effects.
      if (events->queue_read != events->queue_write) flush_event_queue(events);
    }
    if ((events->flags & kEventViewsDirty) != 0) {
      events->flags &= ~static_cast<uint32_t>(kEventViewsDirty);
      // A failed change delivery starts the pass again, a bounded number of
      // times.
      for (int attempt = 0; attempt < 4 && !ViewPass(ctx, events, time); ++attempt) {
      }
    }
    // A frozen debug time animates on every pass: one pass is enough.
    if (DebugTimeFrozen(ctx) && events->queue_read == events->queue_write && (events->flags & kEventViewsDirty) == 0) {
      break;
    }
  }
  // 0 means that nothing is waiting and -1 an error; neither starts a timer.
  int64_t next = NextAnimationTime(ctx);
  if (next > 0) set_animation_timer(ctx, events, next);
  if (glueGetExitFlag(ctx)) glueExit(ctx, glueGetExitStatus(ctx));
  // Comes after all rounds, so the redraw requests they made are in before the redraw is posted.
  gluePostRedraw(ctx);
  events->flags &= ~static_cast<uint32_t>(kEventInEvent);
  return 0;
}

// Only looks; the bits stay until act_change_event takes them. An element outside the event class
// counts as unchanged, and its change byte is not read.
int evaluate_change_event(svgml* view, uint32_t element) {
  svgelement* record = get_svgml_elem_pointer(view, element);
  if (record == nullptr || (record->type & SVGML_CLASS_EVENTS) == 0) return 0;
  return (reinterpret_cast<const uint8_t*>(record)[kSvgmlChangeFlagsOffset] & kChangePending) != 0 ? 1 : 0;
}

int act_change_event(svgml* view, uint32_t element, int64_t time) {
  svgelement* record = get_svgml_elem_pointer(view, element);
  if (record == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* bytes = reinterpret_cast<uint8_t*>(record);
  // Taken before the bits are cleared. They are cleared before the event is posted, so a change
  // made by the handler counts as a new one, and also when nobody listens, so a stale change does
  // not come back.
  uint8_t pending = bytes[kSvgmlChangeFlagsOffset] & kChangePending;
  uint8_t listened = bytes[kSvgmlChangeEventsOffset];
  if (listened == 0x80) listened = 0;  // unset
  // The redraw bits above the change flags stay for change tracking.
  bytes[kSvgmlChangeFlagsOffset] &= static_cast<uint8_t>(~kChangePending);
  // With a flag byte of 0xE5 and listened 0x04, pending is 0x05, wanted is 0x04 and the byte is
  // left at 0xE0. The event carries the 0x04.
  uint8_t wanted = pending & listened;
  if (wanted == 0) return 0;
  int result =
      post_event_handler(view, kEventSystem, element, time, kMarkupChange, wanted, PRULI_UNDEFINED, PRULI_UNDEFINED);
  return result;
}

// Runs the animations that are due, from the top view down, and finishes views whose time is up.
// The timer callback calls it directly and event_exit_actions calls it between rounds.
int animate_apps(gluecontext* ctx, event_context* events, int64_t time) {
  if (ctx == nullptr || events == nullptr) return PRULI_REPORT(kPruliInvalid);
  start_recording(PerformanceHookAnimate);
  bool redraw = false;
  bool covered = false;
  bool frozen = DebugTimeFrozen(ctx);
  for (svgml* view = event_top_view(ctx); view != nullptr;) {
    svgml* below = view->prev;
    // Taken before the view's own covering bit is looked at, so a covering view still counts as
    // shown.
    bool shown = IsVisible(view) && !covered;
    if (IsVisible(view) && Has(view, SVGML_VIEW_COVERING)) covered = true;
    bool finishing = Has(view, SVGML_VIEW_FINISHING);
    // Finishing views and those marked to animate while hidden run out of sight; the others have
    // to be visible and uncovered.
    if ((Has(view, SVGML_VIEW_ANIMATING) && shown) || finishing || Has(view, SVGML_VIEW_ANIMATE_HIDDEN)) {
      bool animated = false;
      if (view->next_animation_time != 0 && (view->next_animation_time <= time || frozen)) {
        // Cleared before the animation runs, so a time set during the run is kept. If it is still
        // 0 afterwards nothing is left to animate, and a finishing view can end at once.
        view->next_animation_time = 0;
        animate_one_svgml(view, 0, time, view->first_offset, view->end_offset);
        events->flags |= kEventViewsDirty;
        animated = true;
      }
      if (finishing && (view->next_animation_time == 0 || view->finish_deadline <= time)) {
        finish_svgml_view_implementation(view, 1);
      }
      // The request bit is only read here; ViewPass clears it later. A view out of sight does not
      // cause a redraw.
      if (animated && shown && Has(view, SVGML_VIEW_REDRAW_REQUESTED)) redraw = true;
    }
    view = below;
  }
  if (redraw) glueRequestRedraw(ctx);
  stop_recording(PerformanceHookAnimate);
  return 0;
}

// Picks the next moment on a grid of animation steps counted from the last animation, then starts
// a timer unless one at least as early is already set.
int set_animation_timer(gluecontext* ctx, event_context* events, int64_t deadline) {
  if (ctx == nullptr || events == nullptr) return PRULI_REPORT(kPruliInvalid);
  int64_t now = glueMonotonicTime(ctx);
  // The first call starts the grid at the present time.
  if (events->last_animation_time == 0) events->last_animation_time = now;
  int64_t last = events->last_animation_time;
  int64_t candidate = last + kEventAnimationStep;
  if (candidate < now) {
    int64_t late = now - candidate;
    // With a step of 10 and the last animation at 1000, the candidate is 1010. At 1015 it is 5
    // late and moves to the next step, 1020; at 1030 it is 20 late and becomes now.
    if (late <= 10) {
      candidate = last + 2 * kEventAnimationStep;
    } else if (late <= 30) {
      candidate = now;
    } else {
      // Further behind, the missed steps are skipped: at 1057 the remainder is 7, so the candidate
      // is 1057 + 3 = 1060, back on the grid.
      int64_t remainder = (now - last) % kEventAnimationStep;
      candidate = remainder == 0 ? now : now + (kEventAnimationStep - remainder);
    }
  }
  if (deadline > candidate) candidate = deadline;
  // Nothing is lost for a later deadline, because event_exit_actions works out the next time again
  // at the end of the entry the earlier timer makes.
  if (events->animation_deadline != 0 && events->animation_deadline <= candidate) return 0;
  events->animation_deadline = candidate;
  int64_t delay = candidate - now;
  // A negative delay would turn into a huge one in the unsigned cast below.
  if (delay < 0) delay = 0;
  if (glueStartTimer(ctx, static_cast<uint32_t>(delay), glue_anim_timer_callback, 0) != 0) {
    // With the deadline left in place, the check above would take the failed timer for a running
    // one and no new timer would be started.
    events->animation_deadline = 0;
    glueDumpUsedTimers(ctx);
  }
  return 0;
}

int glue_anim_timer_callback(gluecontext* ctx, int64_t time, uint64_t value) {
  (void)value;
  struct Tick {
    static int Work(gluecontext* ctx, event_context* events, int64_t time, void*) {
      // Takes the planned time, not the time the timer really ran, so late timers do not shift the
      // grid. It has to be read before the next line clears it, which in turn lets
      // set_animation_timer start a new timer.
      events->last_animation_time = events->animation_deadline;
      events->animation_deadline = 0;
      return animate_apps(ctx, events, time);
    }
  };
  return run_event_entry(ctx, time, Tick::Work, nullptr);
}

// Draws one frame under the engine lock. From the lock on, each way out has to release it.
int display_event_callback(gluecontext* ctx, int64_t time) {
  if (glueLockMultithreadingMutex(ctx) != 0) return kPruliInvalid;
  auto* events = static_cast<event_context*>(glueGetEventContext(ctx));
  if (events == nullptr) {
    glueUnlockMultithreadingMutex(ctx);
    debugbreak(__FILE__, __LINE__);
    return kPruliInvalid;
  }
  // Only the call that set the bit clears it at the end. Drawing inside another entry leaves the
  // bit to that entry.
  bool entered = (events->flags & kEventInEvent) == 0;
  events->flags |= kEventInEvent;
  time = event_resolve_time(ctx, time);

  int64_t next_deadline = glueGetNextTimerDeadline(ctx);
  int64_t now = glueMonotonicTime(ctx);
  // Reported once per delay: the stored deadline marks it as reported and later gives its length.
  // With a deadline of 5000, a render at 6200 logs 1200 ms, and one at 8000, with the timers
  // caught up, logs 3000 ms.
  if (next_deadline != 0 && now - next_deadline > 1000) {
    if (glueGetTimerOverdueAtRender(ctx) == 0) {
      glueLogPrint(__FILE__, __LINE__, 2, nullptr, "Render request while timers are overdue by %lld ms",
                   static_cast<long long>(now - next_deadline));
      glueSetTimerOverdueAtRender(ctx, next_deadline);
    }
  } else if (glueGetTimerOverdueAtRender(ctx) != 0) {
    glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Render request after timers were overdue for %lld ms",
                 static_cast<long long>(now - glueGetTimerOverdueAtRender(ctx)));
    glueSetTimerOverdueAtRender(ctx, 0);
  }

  start_recording(PerformanceHookDrawView);
  void* canvas = glueGetCanvas(ctx);
  auto* views = event_bottom_view(ctx);
  int result = begin_canvas_drawing(canvas) != 0 ? kPruliInvalid : 0;
  if (result == 0) {
    result = draw_svgml(views);
    if (result == 0) collect_svgml_aria_labels(views);
    // Each successful begin is matched by an end, even when drawing failed. An error from drawing
    // is kept over one from the end.
    if (end_canvas_drawing(canvas) != 0 && result == 0) result = kPruliInvalid;
  }
  stop_recording(PerformanceHookDrawView);

  if (result != 0) {
    // Only the first failure in a row is logged. The others are counted, and the next success logs
    // the count and resets it.
    if (glueGetFailedRenderCount(ctx) == 0) {
      glueLogPrint(__FILE__, __LINE__, 3, nullptr, "Render request failed (rc: %d)", result);
    }
    glueIncrementFailedRenderCount(ctx);
  } else {
    if (glueIsEnabled(ctx, kGlueFeaturePrintFps)) {
      // Counts down one for each drawn frame: starting from 3, the third frame finds 1, turns both
      // features off and prints the recording.
      int count = glueGetFeaturePrintFpsCount(ctx);
      glueSetFeaturePrintFpsCount(ctx, count > 0 ? count - 1 : 0);
      if (count <= 1) {
        glueEnable(ctx, kGlueFeaturePrintFps, 0);
        glueEnable(ctx, kGlueFeatureForceRedisplay, 0);
        print_recording();
      }
    }
    if (glueGetIgnoredRenderCount(ctx) != 0) {
      glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Render request success after ignoring render for %d times",
                   glueGetIgnoredRenderCount(ctx));
    }
    if (glueGetFailedRenderCount(ctx) != 0) {
      glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Render request success after failing for %d times",
                   glueGetFailedRenderCount(ctx));
    }
    glueResetIgnoredRenderCount(ctx);
    glueResetFailedRenderCount(ctx);
    glueIncrementRenderCount(ctx);
  }
  if (entered) events->flags &= ~static_cast<uint32_t>(kEventInEvent);
  glueUnlockMultithreadingMutex(ctx);
  return result;
}

// display_event_callback takes the same lock again while it is held here, so the lock has to be
// one that nests on a thread.
int display_callback(gluecontext* ctx, int64_t time) {
  if (glueLockMultithreadingMutex(ctx) != 0) return kPruliInvalid;
  int64_t posted = 0;
  int count = 0;
  // Reset before drawing, so that the second reset below finds only requests made while the frame
  // was drawn.
  if (glueResetRedraw(ctx, &posted, &count) != 0) {
    glueUnlockMultithreadingMutex(ctx);
    return PRULI_REPORT(kPruliInvalid);
  }
  int result = display_event_callback(ctx, time);
  if (glueResetRedraw(ctx, &posted, &count) == 0 && count > 0) {
    glueLogPrint(__FILE__, __LINE__, 2, nullptr, "Redraw request during draw: %lld %d", static_cast<long long>(posted),
                 count);
  }
  glueUnlockMultithreadingMutex(ctx);
  return result;
}

int get_partial_area_callback(gluecontext* ctx, int* x, int* y, int* width, int* height) {
  if (x == nullptr || y == nullptr || width == nullptr || height == nullptr) return PRULI_REPORT(kPruliInvalid);
  svgml* views = event_bottom_view(ctx);
  if (views == nullptr) return PRULI_REPORT(kPruliInvalid);
  *x = 0;
  *y = 0;
  // The whole window is the default area, and also the answer when there is no graphics engine.
  glueGetWindowSize(ctx, width, height);
  void* engine = glueGetGfx(ctx);
  if (engine == nullptr) return 0;
  // Carries the arguments and the result through the single user pointer of gfxExecute.
  struct Area {
    svgml* views;
    int *x, *y, *width, *height;
    int result;
    static int Run(gfxengine*, void* user) {
      auto* self = static_cast<Area*>(user);
      self->result = get_svgml_partial_area(self->views, self->x, self->y, self->width, self->height);
      return self->result;
    }
  } area{views, x, y, width, height, 0};
  int result = gfxExecute(engine, Area::Run, &area);
  // An error of gfxExecute itself goes first; otherwise the result stored by Run is returned.
  return result != 0 ? result : area.result;
}

}  // extern "C"
