// Host input and gesture recognition, and the pointer history and capture
// turn of pointer dispatch.
#include "event/event_input.h"

#include "event/event_loop.h"
#include "event/event_pointer.h"
#include "event/event_timers.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_lookup.h"
#include "view/view_state.h"

extern "C" void event_input_function(void) {}

namespace {

enum : uint32_t {
  kMouseMove = 5,
  kMouseDown = 6,
  kMouseUp = 7,
  kClick = 10,
  kLongTap = 11,
  kWheelBegin = 14,
  kWheelEnd = 15,
  kWheel = 16,
};

svgml* FirstView(gluecontext* ctx) { return static_cast<svgml*>(glueGetSVGML(ctx)); }

bool VoiceOver(gluecontext* ctx) { return glueIsVoiceOverEnabled(ctx) != 0; }

int16_t Clamp16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32767) return -32767;
  return static_cast<int16_t>(v);
}

void Map(gluecontext* ctx, svgml* view, int* x, int* y) { map_input_position(ctx, view, x, y); }

int Dispatch(svgml* view, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z) {
  int result = dispatch_system_event(view, time, event, x, y, z);
  return result == kPruliNotSupported ? 0 : result;
}

int DispatchKey(gluecontext* ctx, int64_t time, uint32_t event, int32_t key);

// Starts a gesture timer unless one is pending; a failure loses the gesture.
void StartGestureTimer(gluecontext* ctx, event_context* events, int64_t delay, glue_timer_callback callback,
                       int64_t* deadline) {
  if (glueStartTimer(ctx, static_cast<uint32_t>(delay < 0 ? 0 : delay), callback, 0) != 0) {
    dump_event_timers(events);
    *deadline = 0;
  }
}

// A gesture timer acts once its deadline has passed, less the slack; a
// timer that fired early is restarted for the rest.
bool Due(gluecontext* ctx, event_context* events, int64_t time, int64_t deadline, glue_timer_callback callback) {
  if (deadline == 0) return false;
  if (deadline - time >= kInputTimerSlack) {
    int64_t rest = deadline - time;
    StartGestureTimer(ctx, events, rest, callback, &rest);
    return false;
  }
  return true;
}

int WheelEnd(gluecontext* ctx, event_context* events, int64_t time, void*) {
  if (!Due(ctx, events, time, events->wheel_end_deadline, glue_wheelend_timer_callback)) return 0;
  events->wheel_end_deadline = 0;
  events->wheel_active = 0;
  svgml* view = FirstView(ctx);
  return view != nullptr ? Dispatch(view, time, kWheelEnd, 0, 0, 1) : 0;
}

int LongTap(gluecontext* ctx, event_context* events, int64_t time, void*) {
  if (!Due(ctx, events, time, events->long_tap_deadline, glue_longtap_timer_callback)) return 0;
  events->long_tap_deadline = 0;
  svgml* view = FirstView(ctx);
  if (view == nullptr) return 0;
  // The release after a long tap is no click.
  clear_click_candidate(find_topmost_visible_svgml(event_top_view(ctx)));
  return Dispatch(view, time, kLongTap, events->long_tap_x, events->long_tap_y, 0);
}

int DoubleTap(gluecontext* ctx, event_context* events, int64_t time, void*) {
  if (!Due(ctx, events, time, events->double_tap_deadline, glue_doubletap_timer_callback)) return 0;
  events->double_tap_deadline = 0;
  int taps = events->tap_count;
  events->tap_count = 0;
  svgml* view = FirstView(ctx);
  if (view == nullptr || VoiceOver(ctx) || taps == 0) return 0;
  // A single tap reaches the views late, as a press and a release.
  int result = Dispatch(view, events->first_tap_time, kMouseDown, events->first_tap_x, events->first_tap_y, 1);
  if (result == 0 && taps >= 2) result = Dispatch(view, time, kMouseUp, events->first_tap_x, events->first_tap_y, 1);
  return result;
}

int DispatchKey(gluecontext* ctx, int64_t time, uint32_t event, int32_t key) {
  svgml* view = FirstView(ctx);
  return view != nullptr ? Dispatch(view, time, event, key, static_cast<int32_t>(EVENT_UNDEFINED), 0) : 0;
}

int KeypressTimer(gluecontext* ctx, event_context* events, int64_t time, void*) {
  if (is_long_press_key(events->long_press_key) == 0 || events->long_press_state != 1) return 0;
  int64_t deadline = events->key_down_time + kInputLongKeyDelay;
  if (!Due(ctx, events, time, deadline, glue_keypress_timer_callback)) return 0;
  int32_t key = events->long_press_key;
  events->long_press_key = 0;  // the release adds no short press
  return DispatchKey(ctx, time, kMarkupKeypress, key + kInputLongKeyBit);
}

}  // namespace

extern "C" {

void map_input_position(gluecontext* ctx, svgml* view, int* x, int* y) {
  if (view == nullptr || view->record == nullptr) return;
  const svgml_record* r = view->record;
  int32_t width = r->undefined_values[0] != PRULI_UNDEFINED ? r->undefined_values[0] : r->view_width;
  int32_t height = r->undefined_values[1] != PRULI_UNDEFINED ? r->undefined_values[1] : r->view_height;
  if (glueIsEnabled(ctx, kGlueFeatureTurnedDisplay) != 0) {
    *x = width - *x;
    *y = height - *y;
  }
  float zoom = r->nan_values[1];  // NaN when the view is not zoomed
  if (zoom > 0.001f) {
    auto unzoom = [zoom](int v, int32_t size) {
      double at = (static_cast<double>(v) - (1.0 - zoom) * size * 0.5) / zoom;
      if (at > 1e9) return 1000000000;
      if (at < -1e9) return -1000000000;
      return static_cast<int>(at);
    };
    *x = unzoom(*x, width);
    *y = unzoom(*y, height);
  }
}

int32_t build_key_code(gluecontext* ctx, int32_t key) {
  int modifiers = glueGetModifiers(ctx);
  int32_t code = key & 0xFFF;
  if ((modifiers & kInputModifierShift) != 0) code |= kInputKeyShift;
  if ((modifiers & kInputModifierControl) != 0) code |= kInputKeyControl;
  if ((modifiers & kInputModifierAlt) != 0) code |= kInputKeyAlt;
  // Shift alone is no part of the code, but for shift-tab.
  if ((code & 0xF000) == kInputKeyShift && code != kInputKeyShiftTab) code &= 0xFFF;
  return code;
}

int is_long_press_key(int32_t key) { return key == 27 || (key >= 0xFBE && key <= 0xFC5) ? 1 : 0; }

int glue_special(gluecontext* ctx, event_context* events, int64_t time, int32_t key) {
  if (events->key_consumed != 0) return 0;
  key = build_key_code(ctx, key);
  int result = 0;
  if (events->long_press_key != 0 && events->long_press_key != key && is_long_press_key(events->long_press_key)) {
    result = DispatchKey(ctx, time, kMarkupKeypress, events->long_press_key);
    events->long_press_key = 0;
    events->long_press_state = 0;
  }
  if (run_developer_key(ctx, events, time, key) != 0) return result;
  if (events->held_key == 0) {
    events->held_key = static_cast<int16_t>(key);
    result = DispatchKey(ctx, time, kMarkupKeydown, key);
  }
  if (is_long_press_key(key) == 0) return DispatchKey(ctx, time, kMarkupKeypress, key);
  if (events->long_press_state == 0) {
    events->long_press_key = static_cast<int16_t>(key);
    events->key_down_time = time;
    events->long_press_state = 1;
    if (glueStartTimer(ctx, kInputLongKeyDelay, glue_keypress_timer_callback, 0) != 0) {
      dump_event_timers(events);
      events->long_press_state = 0;
    }
  }
  return result;
}

int glue_special_up(gluecontext* ctx, event_context* events, int64_t time) {
  if (events->key_consumed != 0) {
    events->key_consumed = 0;
    return 0;
  }
  int result = 0;
  if (is_long_press_key(events->long_press_key) != 0) {
    result = DispatchKey(ctx, time, kMarkupKeypress, events->long_press_key);  // the short press
  }
  if (events->held_key != 0) {
    int32_t held = events->held_key;
    events->held_key = 0;
    int up = DispatchKey(ctx, time, kMarkupKeydown + 1, held);
    if (result == 0) result = up;
  }
  events->long_press_key = 0;
  events->long_press_state = 0;
  return result;
}

int glue_keyboard(event_context* events, int64_t time, int32_t key) {
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  return glue_special(events->ctx, events, time, key);
}

int glue_virtual_keyboard(gluecontext* ctx, int64_t time, int32_t key) {
  auto* events = static_cast<event_context*>(glueGetEventContext(ctx));
  return events != nullptr ? glue_special(ctx, events, time, key) : PRULI_REPORT(kPruliInvalid);
}

int glue_keyboard_up(event_context* events, int64_t time) {
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  return glue_special_up(events->ctx, events, time);
}

int glue_keyboard_mode(void) { return 0; }

int reset_long_keypress_detection(svgml* view) {
  if (view == nullptr || view->ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  gluecontext* ctx = view->ctx;
  auto* events = static_cast<event_context*>(glueGetEventContext(ctx));
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = 0;
  if (events->held_key != 0) {
    int32_t held = events->held_key;
    events->held_key = 0;
    events->key_consumed = 1;  // the coming release is swallowed
    result = DispatchKey(ctx, event_resolve_time(ctx, EVENT_TIME_NOW), kMarkupKeydown + 1, held);
  }
  events->long_press_key = 0;  // no stale short press when the next key comes
  events->long_press_state = 0;
  // The key press timer runs once more and finds nothing to do.
  if (glueStartTimer(ctx, 0, glue_keypress_timer_callback, 0) != 0) dump_event_timers(events);
  return result;
}

int glue_keypress_timer_callback(gluecontext* ctx, int64_t time, uint64_t) {
  return run_event_entry(ctx, time, KeypressTimer, nullptr);
}

int get_double_tap_threshold(gluecontext* ctx) { return VoiceOver(ctx) ? kInputDoubleTapWindow : 0; }

int reset_longtap_detection(event_context* events) {
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  events->long_tap_deadline = 0;
  return 0;
}

int glue_mouse(gluecontext* ctx, event_context* events, int64_t time, int button, int state, int x, int y) {
  svgml* view = FirstView(ctx);
  if (view == nullptr) return 0;
  Map(ctx, view, &x, &y);
  events->pointer_x = x;
  events->pointer_y = y;
  events->pointer_known = 1;
  if (button == kInputButtonPrimary && (state == kInputDown || state == kInputUp)) {
    events->pointer_pressed = state == kInputDown ? 1 : 0;
  }
  uint32_t event = 0;
  int32_t z = 0;
  int window = get_double_tap_threshold(ctx);
  if (button == kInputButtonPrimary && state == kInputDown) {
    if (window > 0) {
      bool pending = events->double_tap_deadline != 0;
      events->double_tap_deadline = time + window;
      if (events->tap_count++ == 0) {
        events->first_tap_time = time;
        events->first_tap_x = Clamp16(x);
        events->first_tap_y = Clamp16(y);
      }
      if (!pending) StartGestureTimer(ctx, events, window, glue_doubletap_timer_callback, &events->double_tap_deadline);
    } else {
      event = kMouseDown;
      z = 1;
    }
    bool pending = events->long_tap_deadline != 0;
    events->long_tap_x = Clamp16(x);
    events->long_tap_y = Clamp16(y);
    events->long_tap_deadline = time + kInputLongTapDelay;
    if (!pending)
      StartGestureTimer(ctx, events, kInputLongTapDelay, glue_longtap_timer_callback, &events->long_tap_deadline);
  } else if (button == kInputButtonPrimary && state == kInputUp) {
    events->long_tap_deadline = 0;
    if (events->tap_count == 1) {
      events->double_tap_deadline = time + 2 * window;
      events->tap_count = 2;
    } else if (events->tap_count >= 2) {
      events->tap_count = 0;
      events->double_tap_deadline = 0;
      // A double tap is a key; its press and releases never reach the views.
      return Dispatch(view, time, kMarkupKeypress, kInputDoubleTapKey, 0, 0);
    } else {
      event = kMouseUp;
      z = 1;
    }
  } else if (button == kInputButtonSecondary && state == kInputDown) {
    event = kMarkupContextMenu;
    z = 2;
  }
  if (VoiceOver(ctx)) {
    // Only a press, as a click on the focus.
    if (state != kInputDown) return 0;
    svgml* top = static_cast<svgml*>(glueGetTopmostSVGML(ctx));
    uint32_t focus = top != nullptr ? get_focus_elem(top) : SVGML_NO_OFFSET;
    if (focus == SVGML_NO_OFFSET) return 0;
    // Only a focus that takes pointer events at all.
    const svgelement* record = get_svgml_elem(top, focus, 0);
    if (record == nullptr || get_pointer_events(top, record) == kInputPointerEventsNone) return 0;
    return call_event_handler(top, kEventSystem, focus, time, kClick, static_cast<int32_t>(EVENT_UNDEFINED),
                              static_cast<intptr_t>(EVENT_UNDEFINED), static_cast<intptr_t>(EVENT_UNDEFINED));
  }
  if (state == kInputCancel) {
    events->long_tap_deadline = 0;
    events->pointer_pressed = 0;
    return reset_event_pointer(view);
  }
  return event != 0 ? Dispatch(view, time, event, x, y, z) : 0;
}

int glue_motion(gluecontext* ctx, event_context* events, int64_t time, int x, int y, int pressed) {
  svgml* view = FirstView(ctx);
  if (view == nullptr) return 0;
  Map(ctx, view, &x, &y);
  events->pointer_x = x;
  events->pointer_y = y;
  events->pointer_known = 1;
  events->pointer_pressed = pressed;
  auto far = [&](int16_t from_x, int16_t from_y) {
    return x - from_x > kInputTapSlop || from_x - x > kInputTapSlop || y - from_y > kInputTapSlop ||
           from_y - y > kInputTapSlop;
  };
  if (events->double_tap_deadline != 0 && far(events->first_tap_x, events->first_tap_y)) {
    events->double_tap_deadline = 0;
    bool withheld = events->tap_count > 0;
    events->tap_count = 0;
    if (withheld && pressed != 0 && !VoiceOver(ctx)) {
      int result = Dispatch(view, events->first_tap_time, kMouseDown, events->first_tap_x, events->first_tap_y, 1);
      if (result != 0) return result;
    }
  }
  if (events->long_tap_deadline != 0 && far(events->long_tap_x, events->long_tap_y)) events->long_tap_deadline = 0;
  return Dispatch(view, time, kMouseMove, x, y, pressed);
}

int glue_wheel_event(gluecontext* ctx, event_context* events, int64_t time, const event_wheel_record* record) {
  svgml* view = FirstView(ctx);
  if (view == nullptr || record == nullptr) return 0;
  auto value = [](int16_t v) { return v == kWheelRecordUnset ? 0 : static_cast<int32_t>(v); };
  bool begins = (record->flags & kWheelRecordBegin) != 0;
  bool moves = (record->flags & kWheelRecordMove) != 0;
  bool ends = (record->flags & kWheelRecordEnd) != 0;
  int result = 0;
  if (begins || events->wheel_active == 0) {
    int32_t x = events->pointer_x, y = events->pointer_y;
    if (record->x != kWheelRecordUnset && record->y != kWheelRecordUnset) {
      x = record->x;
      y = record->y;
    } else if (events->pointer_known == 0 && view->record != nullptr) {
      x = view->record->view_width / 2;
      y = view->record->view_height / 2;
    }
    events->wheel_active = 1;
    result = Dispatch(view, time, kWheelBegin, x, y, 1);
  }
  if (moves) {
    int moved = Dispatch(view, time, kWheel, value(record->dx), value(record->dy), 1);
    if (result == 0) result = moved;
  }
  if (ends) {
    int32_t vx = 0, vy = 0;
    get_pointer_velocity(events, &vx, &vy);
    if (record->vx != kWheelRecordUnset) vx = record->vx;
    if (record->vy != kWheelRecordUnset) vy = record->vy;
    // The gesture is over: the end timer finds nothing more to end.
    events->wheel_active = 0;
    events->wheel_end_deadline = 0;
    int ended = Dispatch(view, time, kWheelEnd, vx, vy, 1);
    return result != 0 ? result : ended;
  }
  if (begins || moves) {
    bool pending = events->wheel_end_deadline != 0;
    events->wheel_end_deadline = time + kInputWheelEndDelay;
    if (!pending) {
      StartGestureTimer(ctx, events, kInputWheelEndDelay, glue_wheelend_timer_callback, &events->wheel_end_deadline);
    }
  }
  return result;
}

int get_pointer_velocity(const event_context* events, int32_t* out_vx, int32_t* out_vy) {
  if (events == nullptr || out_vx == nullptr || out_vy == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_vx = 0;
  *out_vy = 0;
  int32_t newest = events->pointer_index;
  if (newest < 0 || newest >= kEventPointerHistory) return 0;
  int32_t oldest = (newest + 1) % kEventPointerHistory;
  int64_t dt = events->pointer_times[newest] - events->pointer_times[oldest];
  if (dt <= 0) return 0;
  auto axis = [dt](int32_t to, int32_t from) {
    int64_t v = (static_cast<int64_t>(to) - from) * 1024 / dt;
    return v > -100 && v < 100 ? 0 : static_cast<int32_t>(v);
  };
  *out_vx = axis(events->pointer_xs[newest], events->pointer_xs[oldest]);
  *out_vy = axis(events->pointer_ys[newest], events->pointer_ys[oldest]);
  return 0;
}

int glue_doubletap_timer_callback(gluecontext* ctx, int64_t time, uint64_t) {
  return run_event_entry(ctx, time, DoubleTap, nullptr);
}

int glue_longtap_timer_callback(gluecontext* ctx, int64_t time, uint64_t) {
  return run_event_entry(ctx, time, LongTap, nullptr);
}

int glue_wheelend_timer_callback(gluecontext* ctx, int64_t time, uint64_t) {
  return run_event_entry(ctx, time, WheelEnd, nullptr);
}

int event_record_pointer(event_context* events, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z) {
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  int32_t index = events->pointer_index;
  if (index < 0 || index >= kEventPointerHistory) index = 0;
  if (event == kMouseDown || event == kWheelBegin) {
    for (int i = 0; i < kEventPointerHistory; ++i) {
      events->pointer_times[i] = time;
      events->pointer_xs[i] = Clamp16(x);
      events->pointer_ys[i] = Clamp16(y);
    }
    events->pointer_index = 0;
    return 0;
  }
  if (event != kMouseUp && !(event == kMouseMove && z == 1) && event != kWheel) return 0;
  if (event == kWheel) {
    x += events->pointer_xs[index];
    y += events->pointer_ys[index];
  }
  int16_t sx = Clamp16(x), sy = Clamp16(y);
  int32_t next = index;
  if (sx != events->pointer_xs[index] || sy != events->pointer_ys[index]) next = (index + 1) % kEventPointerHistory;
  events->pointer_times[next] = time;
  events->pointer_xs[next] = sx;
  events->pointer_ys[next] = sy;
  events->pointer_index = next;
  return 0;
}

int event_call_pointer_capture(event_context* events, int32_t index, int64_t time, uint32_t event, int32_t x, int32_t y,
                               int32_t z) {
  if (events == nullptr || index < 0 || index >= kEventCaptureCount) return PRULI_REPORT(kPruliInvalid);
  const event_pointer_capture capture = events->pointer_captures[index];
  svgml* view = capture.view;
  if (view == nullptr) return 0;
  uint32_t offset = capture.element != 0 ? get_xml_elem_offset(view, capture.element) : SVGML_NO_OFFSET;
  if (capture.internal_callback != nullptr) {
    capture.internal_callback(view, offset, capture.user, time, static_cast<int>(event), x, y, z);
  } else if (capture.callback != nullptr) {
    uint32_t flag = static_cast<uint32_t>(y);
    int32_t engine = map_xml_event_and_arguments_to_pruli(event, nullptr, &flag, nullptr);
    uint32_t element = offset != SVGML_NO_OFFSET ? get_xml_elem_handle(view, offset) : 2;
    capture.callback(view, element, capture.user, time, engine, x, y, z);
    if (element != 2 && element != 0) delete_xml_elem_handle(view, element);
  }
  glueSetTouchEventHandled(events->ctx, kInputTouchHandled);
  return 0;
}

int event_deliver_to_pointer_capture(event_context* events, int64_t time, uint32_t event, int32_t x, int32_t y,
                                     int32_t z) {
  if (events == nullptr) return PRULI_REPORT(kPruliInvalid);
  int32_t level = events->pointer_capture_level;
  if (level < 0 || level >= kEventCaptureCount || level >= events->pointer_capture_depth) return 0;
  const event_pointer_capture& capture = events->pointer_captures[level];
  svgml* view = capture.view;
  if ((capture.callback == nullptr && capture.internal_callback == nullptr) || view == nullptr ||
      (view->state_flags & SVGML_STATE_LOADED) == 0 || (view->view_flags & SVGML_VIEW_FINISHING) != 0) {
    return 0;
  }
  events->pointer_capture_level = level + 1;
  event_call_pointer_capture(events, level, time, event, x, y, z);
  // Back down one: captures the callback removed below the turn already
  // moved it.
  events->pointer_capture_level = events->pointer_capture_level > 0 ? events->pointer_capture_level - 1 : 0;
  return 1;
}

// Host entries.

int mouse_event_callback(gluecontext* ctx, int64_t time, int button, int state, int x, int y) {
  struct Press {
    int button, state, x, y;
    static int Work(gluecontext* ctx, event_context* events, int64_t time, void* user) {
      auto* p = static_cast<Press*>(user);
      glueSetTouchEventHandled(ctx, 0);
      glue_mouse(ctx, events, time, p->button, p->state, p->x, p->y);
      return glueGetTouchEventHandled(ctx);
    }
  } press{button, state, x, y};
  return run_event_entry(ctx, time, Press::Work, &press);
}

namespace {
struct Motion {
  int x, y, pressed;
  static int Work(gluecontext* ctx, event_context* events, int64_t time, void* user) {
    auto* m = static_cast<Motion*>(user);
    glueSetTouchEventHandled(ctx, 0);
    glue_motion(ctx, events, time, m->x, m->y, m->pressed);
    return glueGetTouchEventHandled(ctx);
  }
};
}  // namespace

int motion_event_callback(gluecontext* ctx, int64_t time, int x, int y) {
  Motion motion{x, y, 1};
  return run_event_entry(ctx, time, Motion::Work, &motion);
}

int passive_motion_event_callback(gluecontext* ctx, int64_t time, int x, int y) {
  Motion motion{x, y, 0};
  return run_event_entry(ctx, time, Motion::Work, &motion);
}

namespace {
struct Key {
  int key;
  bool down;
  static int Work(gluecontext* ctx, event_context* events, int64_t time, void* user) {
    auto* k = static_cast<Key*>(user);
    if (FirstView(ctx) == nullptr) return 0;
    return k->down ? glue_special(ctx, events, time, k->key) : glue_special_up(ctx, events, time);
  }
};
}  // namespace

int keyboard_event_callback(gluecontext* ctx, int64_t time, int key, int, int) {
  Key k{key, true};
  return run_event_entry(ctx, time, Key::Work, &k);
}

int keyboard_up_event_callback(gluecontext* ctx, int64_t time, int key, int, int) {
  Key k{key, false};
  return run_event_entry(ctx, time, Key::Work, &k);
}

int special_event_callback(gluecontext* ctx, int64_t time, int key, int x, int y) {
  return keyboard_event_callback(ctx, time, key, x, y);
}

int special_up_event_callback(gluecontext* ctx, int64_t time, int key, int x, int y) {
  return keyboard_up_event_callback(ctx, time, key, x, y);
}

int wheel_record_event_callback(gluecontext* ctx, int64_t time, const event_wheel_record* record) {
  struct Step {
    static int Work(gluecontext* ctx, event_context* events, int64_t time, void* user) {
      return glue_wheel_event(ctx, events, time, static_cast<const event_wheel_record*>(user));
    }
  };
  return run_event_entry(ctx, time, Step::Work, const_cast<event_wheel_record*>(record));
}

// A bare step of the wheel hook is a movement along y.
int scrollwheel_event_callback(gluecontext* ctx, int64_t time, int delta) {
  auto clamp = [](int v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32767 ? -32767 : v); };
  event_wheel_record record{kWheelRecordMove, kWheelRecordUnset, kWheelRecordUnset, 0,
                            clamp(delta),     kWheelRecordUnset, kWheelRecordUnset};
  return wheel_record_event_callback(ctx, time, &record);
}

}  // extern "C"
