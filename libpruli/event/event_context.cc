// The event context, the entry pattern, the guard of public API calls, the
// outside lock and the event ring.
#include "event/event_context.h"

#include "cache/cache_assets.h"
#include "event/event_loop.h"
#include "event/view_services.h"
#include "gl/gfx.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml.h"
#include "svgml/svgml_handles.h"
#include "view/view_lifecycle.h"

extern "C" void event_context_function(void) {}

namespace {

int NotSupported(const char* what) { return PRULI_FATAL(kPruliNotSupported, "Not supported yet", what, nullptr); }

// The most initial views an application definition may list.
constexpr int kMaxInitialViews = 16;

// Can be null, which callers check. Functions that are also handed an event context compare it
// with this one, to refuse a context that belongs to another glue context.
event_context* EventsOf(gluecontext* ctx) { return static_cast<event_context*>(glueGetEventContext(ctx)); }

// The range is half open: with first_offset 100 and end_offset 140, offsets 100 to 139 belong to
// the view and 140 does not.
bool IsElementOf(const svgml* view, uint32_t offset) {
  return offset >= view->first_offset && offset < view->end_offset;
}

// EVENT_UNDEFINED has no case of its own here, although posts and calls accept it as a target.
bool ValidSource(const svgml* view, uint32_t source) {
  return source == kEventSystem || source == kEventView || IsElementOf(view, source);
}

// Puts together the halves stored in a ring entry. The low word stays unsigned so that its top bit
// is not extended into the high half: 5000000000 is kept as low 705032704 and high 1, and comes
// back as 4294967296 + 705032704.
int64_t JoinTime(uint32_t low, uint32_t high) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// Entry work removing every view (the view lifecycle's on_remove_app). With
// the event context as user value it is the teardown's: the animation timer
// is stopped first and views are unloaded, never closed
// (on_finalize_event_context).
int CloseAllViews(gluecontext* ctx, event_context*, int64_t time, void* stop_animation) {
  (void)time;
  // The user value picks the branch: remove_task passes null, finalize_event_context passes its
  // event context.
  if (stop_animation == nullptr) return on_remove_app(ctx);
  glueCancelTimer(ctx, glue_anim_timer_callback, 0);
  static_cast<event_context*>(stop_animation)->animation_deadline = 0;
  return on_finalize_event_context(ctx);
}

}  // namespace

extern "C" {

int64_t event_resolve_time(gluecontext* ctx, int64_t time) {
  return time == EVENT_TIME_NOW ? glueMonotonicTime(ctx) : time;
}

// Returns null when the record cannot be allocated. The caller gets the new context back; nothing
// here attaches it to the glue context.
event_context* create_event_context(gluecontext* ctx, event_tick_callback tick) {
  auto* events = glue_new_record<event_context>(ctx, kGlueAllocContext);
  if (events == nullptr) return nullptr;
  events->ctx = ctx;
  events->tick = tick;
  events->pointer_pressed = PRULI_UNDEFINED;
  events->used_timers = kEventListEnd;
  events->free_timers = 0;
  // Timers are chained by index, not by pointer. All start in the free list, 0 to 1 to 2 and so
  // on, with the last one holding kEventListEnd, while the used list starts empty.
  for (int i = 0; i < kEventTimerCount; ++i) {
    events->timers[i].next = static_cast<uint16_t>(i + 1 < kEventTimerCount ? i + 1 : kEventListEnd);
  }
  return events;
}

int start_event_context(event_context* events) {
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  glueMonotonicTime(events->ctx);
  return 0;
}

// Marks the context as inside an event without taking the mutex. out_entered tells whether this
// call set the flag; the caller has to hand it to event_exit_context, so that in nested pairs the
// outermost exit alone runs the exit actions.
int event_enter_context(event_context* events, int64_t time, int* out_entered) {
  (void)time;
  if (events == nullptr || out_entered == nullptr) return PRULI_REPORT(kPruliInvalid);
  if ((events->flags & kEventInEvent) != 0) {
    *out_entered = 0;
  } else {
    events->flags |= kEventInEvent;
    *out_entered = 1;
  }
  return 0;
}

int event_exit_context(event_context* events, int64_t time, int entered) {
  if (events == nullptr || (events->flags & kEventInEvent) == 0) return PRULI_REPORT(kPruliInvalid);
  if (entered) return event_exit_actions(events->ctx, events, time);
  return 0;
}

// Runs work under the mutex, at once and on this thread, so callers can pass a user value that
// lives on their stack. The mutex is taken for nested entries too, and each path after a
// successful lock releases it exactly once. The result is that of work; what the exit actions
// return is dropped.
int run_event_entry(gluecontext* ctx, int64_t time, event_entry_work work, void* user) {
  if (glueLockMultithreadingMutex(ctx) != 0) return kPruliInvalid;
  event_context* events = EventsOf(ctx);
  if (events == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    glueUnlockMultithreadingMutex(ctx);
    debugbreak(__FILE__, __LINE__);
    return kPruliInvalid;
  }
  int result = 0;
  if ((events->flags & kEventInEvent) != 0) {
    // A nested entry: a host call made from inside a handler.
    uint32_t mark = create_temporary_handle_stack(ctx);
    // Nested work gives back its own temporary handles, down to the mark. Freeing all of them, as
    // the outermost entry does, would take away handles the interrupted handler still uses.
    if (mark != SVGML_NO_SCOPE_MARK) {
      result = work(ctx, events, time, user);
      delete_temporary_handle_stack(ctx, mark);
    }
  } else {
    events->flags |= kEventInEvent;
    result = work(ctx, events, time, user);
    // Handles go before the exit actions, and both run while the mutex is still held.
    delete_temporary_handles(ctx);
    event_exit_actions(ctx, events, time);
  }
  glueUnlockMultithreadingMutex(ctx);
  return result;
}

// Removes the views as an ordinary entry, so it belongs before delete_event_context, which frees
// the record this entry works on.
int finalize_event_context(gluecontext* ctx, event_context* events, int64_t time) {
  if (events == nullptr || EventsOf(ctx) != events) return PRULI_REPORT(kPruliInvalid);
  return run_event_entry(ctx, time, CloseAllViews, events);
}

int delete_event_context(gluecontext* ctx, event_context* events) {
  if (events == nullptr) {
    debugbreak(__FILE__, __LINE__);
    return PRULI_REPORT(kPruliInvalid);
  }
  if (glueLockMultithreadingMutex(ctx) != 0) return kPruliInvalid;
  // No entry can start any more.
  events->flags |= kEventInEvent;
  // Only the event context is freed here; the unlock that follows works on ctx and does not touch
  // the freed record.
  glueFreeMemory(ctx, events);
  glueUnlockMultithreadingMutex(ctx);
  return 0;
}

// An application without views is no error and gives 0. Up to 16 views are accepted; 17 are
// refused before anything is copied into the fixed array.
int load_initial_views(gluecontext* ctx, event_context* events, int width, int height, void* app_context,
                       const void* definition) {
  if (events == nullptr || definition == nullptr || EventsOf(ctx) != events) return PRULI_REPORT(kPruliInvalid);
  const auto* app = static_cast<const pruli_app_definition*>(definition);
  if (app->views == nullptr || app->view_count <= 0) return 0;
  if (app->view_count > kMaxInitialViews) return PRULI_REPORT(kPruliInvalid);
  // The application's table as the view lifecycle lists views: its third
  // word is the view's script callback.
  struct Initial {
    int width;
    int height;
    void* app_context;
    svgml_view_entry entries[kMaxInitialViews];
    svgml_view_list list;
    static int Work(gluecontext* ctx, event_context*, int64_t, void* user) {
      auto* self = static_cast<Initial*>(user);
      return load_views(ctx, self->width, self->height, self->app_context, &self->list);
    }
  } initial{width, height, app_context, {}, {app->view_count, nullptr}};
  for (int i = 0; i < app->view_count; ++i) {
    initial.entries[i] = {app->views[i].name, app->views[i].callback,
                          reinterpret_cast<svgml_script_event_callback>(app->views[i].reserved)};
  }
  // The list can point to the array only once the object exists. It points into this very object,
  // so a copy of initial would still refer to the entries of the first one.
  initial.list.entries = initial.entries;
  int result = run_event_entry(ctx, glueMonotonicTime(ctx), Initial::Work, &initial);
  return result != 0 ? PRULI_REPORT(result) : 0;
}

int remove_task(gluecontext* ctx, event_context* events) {
  if (events == nullptr || EventsOf(ctx) != events) return PRULI_REPORT(kPruliInvalid);
  return run_event_entry(ctx, glueMonotonicTime(ctx), CloseAllViews, nullptr);
}

// Enters once per level from level up to depth - 1. With depth 3 and level 0 there are three
// entries, at levels 0, 1 and 2, and the call at level 3 returns 0. Started outside an event, the
// first is an outermost entry and the other two are nested.
int event_entry_recursion_test_func(gluecontext* ctx, int depth, int level) {
  if (level >= depth) return 0;
  struct Recurse {
    int depth;
    int level;
    static int Work(gluecontext* ctx, event_context*, int64_t, void* user) {
      auto* self = static_cast<Recurse*>(user);
      return event_entry_recursion_test_func(ctx, self->depth, self->level + 1);
    }
  } recurse{depth, level};
  return run_event_entry(ctx, glueMonotonicTime(ctx), Recurse::Work, &recurse);
}

// Guard for public calls on a view: 0 lets the call go on, anything else has been reported.
// allow_locked tells whether the function may also be called under lock_ui_thread.
int check_pruli_api_entry(svgml* view, const char* function_name, int allow_locked) {
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  event_context* events = EventsOf(view->ctx);
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint32_t flags = events->flags;
  bool locked = (flags & kEventUiLocked) != 0;
  // Inside an event and not locked passes. With the lock flag set, allow_locked alone decides,
  // even when an event is running. Neither flag set is refused.
  if (((flags & kEventInEvent) != 0 || locked) && (!locked || allow_locked != 0)) return 0;
  glueWriteLogEntry(__FILE__, __LINE__, kPruliNotPermitted, "PRULI: Invalid call from outside PRULI event loop",
                    function_name, nullptr);
  return PRULI_REPORT(kPruliNotPermitted);
}

// On success the mutex stays held until unlock_ui_thread, which keeps entries of other threads
// waiting. Every failure after the lock releases it again, so the caller must unlock only after a
// result of 0.
int lock_ui_thread(gluecontext* ctx) {
  if (glueLockMultithreadingMutex(ctx) != 0) return kPruliInvalid;
  event_context* events = EventsOf(ctx);
  // A thread that is already inside an event may get through the mutex, so the flag has to be
  // checked as well.
  if (events == nullptr || (events->flags & kEventInEvent) != 0) {
    glueUnlockMultithreadingMutex(ctx);
    return kPruliInvalid;
  }
  events->flags |= kEventUiLocked;
  return 0;
}

int unlock_ui_thread(gluecontext* ctx) {
  event_context* events = EventsOf(ctx);
  if (events == nullptr) return kPruliInvalid;
  // The flag is cleared while the mutex is still held; after the release another thread could
  // already be reading or changing the flags.
  events->flags &= ~static_cast<uint32_t>(kEventUiLocked);
  return glueUnlockMultithreadingMutex(ctx) != 0 ? kPruliInvalid : 0;
}

// Queues the event when a dispatch is running or the queue is on hold, and otherwise delivers it
// before returning. The handler's result is not passed on in either case. Unlike
// call_event_handler, it does not accept kEventSystemCallback as a target.
int post_event_handler(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                       intptr_t y, intptr_t z) {
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!ValidSource(view, source) ||
      !(target == kEventSystem || target == kEventView || target == EVENT_UNDEFINED || IsElementOf(view, target))) {
    return PRULI_REPORT(kPruliInvalid);
  }
  gluecontext* ctx = view->ctx;
  if ((view->view_flags & SVGML_VIEW_PRELOADING) != 0 && glueIsEnabled(ctx, kGlueFeatureEngineEvents)) return 0;
  event_context* events = EventsOf(ctx);
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Both ends of this range are refused, whether the event would have been queued or delivered at
  // once.
  if (event >= kMarkupSetValue && event <= kMarkupGetData) {
    glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalidPost, "Invalid post event", nullptr, nullptr);
    return kPruliInvalidPost;
  }
  if (event != kMarkupPaint && (events->dispatch_depth != 0 || events->queue_hold != 0)) {
    // queue_write is the slot written last and queue_read the slot taken last, so equal indices
    // mean empty and one slot stays unused. With a size of 8, read 0 and write 7, next is 0 and
    // the ring is full with seven events.
    int next = (events->queue_write + 1) % kEventQueueSize;
    if (next == events->queue_read) {
      // The ring is full: this event is refused, the queued ones stay.
      return PRULI_REPORT(kPruliEventRingFull);
    }
    // The time is fixed when the event is posted. Left as EVENT_TIME_NOW, it would not tell how
    // long the event waited in the ring.
    time = event_resolve_time(ctx, time);
    events->queue[next] = event_queue_entry{view,
                                            source,
                                            target,
                                            static_cast<uint32_t>(static_cast<uint64_t>(time)),
                                            static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32),
                                            event,
                                            x,
                                            y,
                                            z};
    events->queue_write = next;
    return 0;
  }
  call_event_handler(view, source, target, time, event, x, y, z);
  return 0;
}

// Delivers events in the order they were posted, including those that handlers add while the loop
// runs. Does nothing while the queue is on hold. The views and targets were checked when the
// events were posted and are not checked again.
int flush_event_queue(event_context* events) {
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (events->queue_hold != 0) return 0;
  while (events->queue_read != events->queue_write) {
    // The index moves on and the entry is copied before any handler runs. A handler can dispatch
    // and so flush again: that inner flush must start at the next event, and later posts may reuse
    // this slot.
    events->queue_read = (events->queue_read + 1) % kEventQueueSize;
    event_queue_entry entry = events->queue[events->queue_read];
    int64_t time = JoinTime(entry.time_low, entry.time_high);
    if (entry.target == kEventSystem) {
      send_system_event(entry.view, entry.view->first_offset, time, entry.event, entry.x, entry.y, entry.z, 0);
    } else {
      call_event_callback(entry.view, entry.source, entry.target, time, entry.event, entry.x, entry.y, entry.z);
    }
  }
  return 0;
}

// Delivers one event immediately, after those already queued. The result comes from the callback;
// for the kEventSystem target it stays 0.
int call_event_handler(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                       intptr_t y, intptr_t z) {
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!ValidSource(view, source) ||
      !(target == kEventSystem || target == kEventView || target == kEventSystemCallback || target == EVENT_UNDEFINED ||
        IsElementOf(view, target))) {
    return PRULI_REPORT(kPruliInvalid);
  }
  gluecontext* ctx = view->ctx;
  bool error_to_view = event == kMarkupError && source == kEventSystem && target == kEventView;
  // A preloading view, with engine events enabled, takes only its preload event and errors sent by
  // the system to the view. A post in this state is dropped with 0 instead of being reported.
  if ((view->view_flags & SVGML_VIEW_PRELOADING) != 0 && glueIsEnabled(ctx, kGlueFeatureEngineEvents) &&
      event != kMarkupPreload && !error_to_view) {
    return PRULI_REPORT(kPruliInvalid);
  }
  event_context* events = EventsOf(ctx);
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (events->queue_hold != 0 && !(event == kMarkupLoad && z == 1) && !error_to_view) {
    // While load handlers run, events have to be posted.
    return PRULI_REPORT(kPruliInvalid);
  }
  time = event_resolve_time(ctx, time);
  // The count goes up before the first flush, so that whatever the flushed handlers post is queued
  // too.
  events->dispatch_depth++;
  // Older events go first, at every depth: if a handler posts A and then calls B directly, A is
  // delivered before B.
  flush_event_queue(events);
  int result = 0;
  if (target == kEventSystem) {
    send_system_event(view, view->first_offset, time, event, x, y, z, 0);
  } else {
    result = call_event_callback(view, source, target, time, event, x, y, z);
  }
  // Only the outermost dispatch drains the ring afterwards, and it does so with the count still at
  // 1. Events posted by these handlers are then queued and taken by the same loop; with the count
  // at 0 they would run inside the handler that posted them.
  if (events->dispatch_depth == 1) flush_event_queue(events);
  events->dispatch_depth--;
  return result;
}

// Host entries whose work is told here.

int reshape_event_callback(gluecontext* ctx, int64_t time, int width, int height) {
  struct Reshape {
    int width, height;
    static int Work(gluecontext* ctx, event_context*, int64_t, void* user) {
      auto* self = static_cast<Reshape*>(user);
      if (glueIsHeadless(ctx)) return 0;
      return set_canvas_viewport(glueGetCanvas(ctx), self->width, self->height, PRULI_UNDEFINED, PRULI_UNDEFINED,
                                 PRULI_UNDEFINED);
    }
  } reshape{width, height};
  // The outcome of the viewport change is dropped; the host gets 0 in any case.
  run_event_entry(ctx, time, Reshape::Work, &reshape);
  return 0;
}

namespace {

// Carries one system event through run_event_entry to the view on top. The view is looked up
// inside the entry, under the mutex, so it is the one on top when the event is delivered.
struct SystemDispatch {
  uint32_t event;
  int32_t x, y, z;
  static int Work(gluecontext* ctx, event_context*, int64_t time, void* user) {
    auto* self = static_cast<SystemDispatch*>(user);
    svgml* top = event_top_view(ctx);
    if (top == nullptr) return 0;  // no view to tell
    return dispatch_system_event(top, time, self->event, self->x, self->y, self->z);
  }
};

}  // namespace

int orientation_event_callback(gluecontext* ctx, int64_t time, int orientation) {
  (void)orientation;
  // The event says only that the orientation changed: the new value is not passed on, and all
  // three arguments are undefined.
  SystemDispatch dispatch{kMarkupOrientate, PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED};
  run_event_entry(ctx, time, SystemDispatch::Work, &dispatch);
  return 0;
}

int rotate_event_callback(gluecontext* ctx, int64_t time, int x, int y, int rotation) {
  SystemDispatch dispatch{kMarkupRotate, x, y, rotation};
  return run_event_entry(ctx, time, SystemDispatch::Work, &dispatch);
}

int scale_event_callback(gluecontext* ctx, int64_t time, int x, int y, int scale) {
  SystemDispatch dispatch{kMarkupScale, x, y, scale};
  return run_event_entry(ctx, time, SystemDispatch::Work, &dispatch);
}

int execute_event_callback(gluecontext* ctx, int64_t time, glue_execute_function function, void* user) {
  if (ctx == nullptr || function == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Wraps the host's function and its user value, as an entry has room for a single pointer. The
  // function runs under the mutex like any other work, and its result goes back to the host.
  struct Execute {
    glue_execute_function function;
    void* user;
    static int Work(gluecontext* ctx, event_context*, int64_t time, void* user) {
      auto* self = static_cast<Execute*>(user);
      return self->function(ctx, time, self->user);
    }
  } execute{function, user};
  return run_event_entry(ctx, time, Execute::Work, &execute);
}

int notify_task_event_callback(gluecontext* ctx, int64_t time, int signal) {
  struct Notify {
    int signal;
    static int Work(gluecontext* ctx, event_context*, int64_t time, void* user) {
      int result = glue_signal(ctx, time, static_cast<Notify*>(user)->signal);
      if (result != 0) PRULI_REPORT(result);
      return result;
    }
  } notify{signal};
  return run_event_entry(ctx, time, Notify::Work, &notify);
}

int update_custom_colors_callback(gluecontext* ctx, const glue_custom_color* old_table, int old_count,
                                  const glue_custom_color* new_entries, int new_count) {
  (void)old_table, (void)old_count, (void)new_entries, (void)new_count;
  // Only loaded views keep colours of their own, and the document model
  // cannot rewrite them yet.
  return event_bottom_view(ctx) == nullptr ? 0 : NotSupported("colour update");
}

int on_event_ambient_mode(gluecontext* ctx, int64_t time, int mode) {
  (void)time, (void)mode;
  if (EventsOf(ctx) == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Ambient mode changes only concern the offload link, which this build
  // does not have.
  return NotSupported("ambient mode");
}

int get_version_callback(gluecontext* ctx) {
  (void)ctx;
  return 0;  // no offload protocol yet
}

// A key goes to the keyboard capture whose turn it is: the first one, and
// the next one for a key a capture callback sends on. The key entries and
// their recognition are event_input.cc's.

int deliver_key_to_capture(event_context* events, int64_t time, uint32_t event, int32_t key) {
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  int32_t level = events->key_capture_level;
  // Without a capture at this level the key is dropped with 0, which is not an error. This is also
  // what ends the chain when the last capture sends the key on.
  if (key == 0 || level < 0 || level >= kEventCaptureCount || level >= events->key_capture_depth) return 0;
  // A copy: the callback may add or remove captures.
  const event_key_capture capture = events->key_captures[level];
  svgml* view = capture.view;
  if (capture.callback == nullptr || view == nullptr || (view->state_flags & SVGML_STATE_LOADED) == 0 ||
      (view->view_flags & SVGML_VIEW_FINISHING) != 0) {
    return 0;
  }
  // The scratch lives in the event context, so a key the callback replaced or cleared can still be
  // read there after this function returns.
  events->key_scratch = static_cast<int16_t>(key);
  // Public numbers of the key events the capture callbacks receive.
  int engine = event == kMarkupKeydown ? 26 : event == kMarkupKeypress ? 28 : 27;
  // The callback gets a handle of its own, freed after the call; 2 for the
  // whole view.
  uint32_t element = 2;
  if (capture.element != 0) {
    uint32_t offset = get_xml_elem_offset(view, capture.element);
    element = offset != SVGML_NO_OFFSET ? get_xml_elem_handle(view, offset) : 0;
    // Leaving here needs no clean-up: the level has not been raised yet and no handle was created.
    if (element == 0) return PRULI_REPORT(kPruliInvalid);
  }
  // The key reference: the callback may replace the key, or set it to 0
  // to consume it.
  events->key_capture_level = level + 1;
  capture.callback(view, element, capture.user, time, engine, events->key_scratch, PRULI_UNDEFINED,
                   reinterpret_cast<intptr_t>(&events->key_scratch));
  // Back down one: captures the callback removed below the turn already
  // moved it.
  events->key_capture_level = events->key_capture_level > 0 ? events->key_capture_level - 1 : 0;
  // 2 stands for the whole view and was not created here, so it must not be deleted.
  if (element != 2) delete_xml_elem_handle(view, element);
  return 0;
}

int cache_file_loaded_callback(gluecontext* ctx, void* cache_file) { return cache_file_loaded(ctx, cache_file); }

// Closes the file behind a font. ctx may be null; it is used only when the file names no cache of
// its own.
int delete_font_callback(void* font, void* ctx) {
  if (font == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* engine_font = static_cast<gfxfont*>(font);
  auto* file = static_cast<cachefile*>(gfxGetFontFile(engine_font));
  if (file == nullptr) return 0;
  // The font's file is closed in the cache it came from (a file of a ROM
  // volume names none: the engine's).
  cachecontext* cache = get_cache_of_file(file);
  if (cache == nullptr && ctx != nullptr) {
    cache = static_cast<cachecontext*>(glueGetCacheContext(static_cast<gluecontext*>(ctx)));
  }
  int result = close_cache_file(cache, file);
  // Detached even when closing failed, so the font does not keep a pointer to a file already given
  // up. A second call finds no file and returns 0.
  gfxSetFontFile(engine_font, nullptr);
  return result;
}

}  // extern "C"
