#pragma once

// The script language of the host input fuzz target and its seed writer:
// four bytes a step, an operation and three argument bytes, played against
// an engine with two views read from markup (buttons, focusable sections,
// key maps, access keys, a pass-through area over the lower view), the top
// one with pointer and key captures (a step can take them away) that record
// what reaches them, as do the views' scripts.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "event/event_context.h"
#include "event/event_input.h"
#include "event/event_loop.h"
#include "event/event_timers.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_parser.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "view/view_lifecycle.h"

namespace input_fuzz {

enum Op : uint8_t {
  kPress,        // a: button (bit 0), b, c: x, y
  kRelease,      // b, c: x, y
  kCancel,       // b, c: x, y
  kDrag,         // b, c: x, y
  kHover,        // b, c: x, y
  kWheel,        // a: signed step
  kKeyDown,      // a, b: key
  kKeyUp,        //
  kTick,         // a: milliseconds to run
  kVoiceOver,    // a: on (bit 0)
  kFlip,         // a: on (bit 0)
  kTimer,        // a: delay code (signed), b: value
  kCapture,      // a: captures on (bit 0)
  kModifiers,    // a: modifier bits of the keys that follow
  kWheelRecord,  // a: begin (bit 0), end (bit 1), move (bit 2); b, c: signed dx, dy
  kOpCount,
};

// A session: the engine, its view and the recording capture.
class Session {
 public:
  Session() {
    ctx = glueCreate(&host);
    if (ctx == nullptr || glue_main_init(ctx, 0, nullptr) != 0) return;
    events = static_cast<event_context*>(glueGetEventContext(ctx));
    lower = Read("lower.svgml",
                 "<svg><rect id='under' x='0' y='0' width='200' height='200' pointer-events='all' "
                 "script-events='all' focusable='true'/></svg>");
    view = Read("top.svgml",
                "<svg><a id='link' actuate='activate'>"
                "<rect id='A' x='0' y='0' width='100' height='100' pointer-events='all' script-events='all' "
                "focusable='true'/></a>"
                "<section id='S' x='200' y='0' width='100' height='100' pointer-events='interior' shortcut='s' "
                "focusable='true' script-events='all'><keymap key='#D' code='#20'/>"
                "<section id='T' shortcut='s' focusable='true' script-events='all'/></section>"
                "<rect id='M' x='0' y='200' width='400' height='50' pointer-events='monitor' script-events='all'/>"
                "<rect id='P' x='0' y='300' width='200' height='100' pointer-events='passthrough'/>"
                "<symbol id='sym'><section id='H' focusable='true'/></symbol></svg>");
    if (view == nullptr || lower == nullptr || events == nullptr) return;
    Capture(true);
  }
  ~Session() {
    if (ctx == nullptr) return;
    glueCloseEvent(ctx, host.monotonic_ms);
    glueDelete(ctx);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Ready() const { return view != nullptr && events != nullptr; }

  void Step(const uint8_t* s) {
    int x = s[2] * 2, y = s[3] * 2;
    int64_t now = host.monotonic_ms;
    switch (static_cast<Op>(s[0] % kOpCount)) {
      case kPress:
        mouse_event_callback(ctx, now, s[1] & 1, kInputDown, x, y);
        break;
      case kRelease:
        mouse_event_callback(ctx, now, s[1] & 1, kInputUp, x, y);
        break;
      case kCancel:
        mouse_event_callback(ctx, now, 0, kInputCancel, x, y);
        break;
      case kDrag:
        motion_event_callback(ctx, now, x, y);
        break;
      case kHover:
        passive_motion_event_callback(ctx, now, x, y);
        break;
      case kWheel:
        scrollwheel_event_callback(ctx, now, static_cast<int8_t>(s[1]));
        break;
      case kKeyDown:
        keyboard_event_callback(ctx, now, s[1] | (s[2] << 8), 0, 0);
        break;
      case kKeyUp:
        keyboard_up_event_callback(ctx, now, 0, 0, 0);
        break;
      case kTick:
        for (int i = 0; i <= s[1] * 4; ++i) {
          host.Advance(1);
          glueTimerEvent(ctx);
        }
        break;
      case kVoiceOver:
        glueSetValue(ctx, GLUE_SETTINGS_VOICE_OVER_ENABLED, s[1] & 1);
        break;
      case kFlip:
        glueEnable(ctx, kGlueFeatureTurnedDisplay, s[1] & 1);
        break;
      case kTimer: {
        int32_t delay = static_cast<int8_t>(s[1]);
        if (delay > 0) delay *= 10;
        uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(delay));
        if (!Alive(view)) break;
        pruli::testing::InEntry(ctx, now, [&] {
          set_event_timer(view, kEventView, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), s[2]);
          return 0;
        });
        break;
      }
      case kCapture:
        Capture((s[1] & 1) != 0);
        break;
      case kModifiers:
        host.modifiers = s[1] & 7;
        break;
      case kWheelRecord: {
        auto value = [](uint8_t b) {
          return b == 0x80 ? static_cast<int16_t>(kWheelRecordUnset) : static_cast<int16_t>(static_cast<int8_t>(b));
        };
        event_wheel_record record{
            0, static_cast<int16_t>(x), static_cast<int16_t>(y), value(s[2]), value(s[3]), value(s[2]), value(s[3])};
        if ((s[1] & 1) != 0) record.flags |= kWheelRecordBegin;
        if ((s[1] & 2) != 0) record.flags |= kWheelRecordEnd;
        if ((s[1] & 4) != 0) record.flags |= kWheelRecordMove;
        if ((s[1] & 8) != 0) record.x = record.y = kWheelRecordUnset;
        wheel_record_event_callback(ctx, now, &record);
        break;
      }
      case kOpCount:
        break;
    }
  }

  // Every element a view keeps for the gesture or the focus is one of its
  // own.
  bool TrackedInside() const {
    for (const svgml* v : {lower, view}) {
      if (!Alive(v) || v->record == nullptr) continue;
      for (uint32_t offset : v->record->event_offsets) {
        if (offset != SVGML_NO_OFFSET && (offset < v->first_offset || offset >= v->end_offset)) return false;
      }
    }
    return true;
  }

  // Whether the engine still holds the view: input may close and delete
  // views (the engine's own exit actions), after which they are gone.
  bool Alive(const svgml* v) const {
    if (v == nullptr) return false;
    for (const svgml* at = event_bottom_view(ctx); at != nullptr; at = at->next) {
      if (at == v) return true;
    }
    return false;
  }

  // Closes the view: nothing of it may stay behind (a view the engine has
  // deleted already leaves nothing either).
  bool CloseLeavesNothing() {
    if (Alive(view)) pruli::testing::InEntry(ctx, host.monotonic_ms, [&] { return close_svgml_view(view); });
    for (int i = 0; i < kEventTimerCount; ++i) {
      if (events->timers[i].view == view) return false;
    }
    return events->pointer_capture_depth == 0 && events->pointer_capture_level == 0 && events->key_capture_depth == 0 &&
           events->key_capture_level == 0;
  }

  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  event_context* events = nullptr;
  svgml* view = nullptr;
  svgml* lower = nullptr;
  size_t seen = 0;

 private:
  static int Record(svgml*, uint32_t, void* user, int64_t, int, int32_t, intptr_t, intptr_t) {
    static_cast<Session*>(user)->seen++;
    return 0;
  }
  static int Script(svgml*, uint32_t, uint32_t, void* user, int64_t, int, int32_t, intptr_t, intptr_t) {
    static_cast<Session*>(user)->seen++;
    return 0;
  }

  // A loaded, visible view on top, read from the markup.
  svgml* Read(const char* path, const char* markup) {
    svgml* read = nullptr;
    pruli::testing::InEntry(ctx, host.monotonic_ms, [&] {
      read = create_svgml(ctx, path, 400, 400, 0, this, nullptr, Script, post_event_handler);
      if (read == nullptr) return 0;
      svgml* top = event_top_view(ctx);
      if (top != read) move_svgml(read, top);
      if (create_parser(read) != 0 || parse_svgml(read, -1, markup) != 0 || parse_svgml_finish(read) != 0) {
        delete_parser(read);
        return 0;
      }
      delete_parser(read);
      read->state_flags |= SVGML_STATE_LOADED | SVGML_STATE_VISIBLE | SVGML_STATE_EVENTS;
      return 0;
    });
    return read;
  }

  void Capture(bool on) {
    on = on && Alive(view);
    events->pointer_captures[0] = on ? event_pointer_capture{view, 0, this, nullptr, Record} : event_pointer_capture{};
    events->pointer_capture_depth = on ? 1 : 0;
    events->key_captures[0] = on ? event_key_capture{view, 0, this, Record} : event_key_capture{};
    events->key_capture_depth = on ? 1 : 0;
  }
};

}  // namespace input_fuzz
