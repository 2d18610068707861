#pragma once

// The script language of the host input fuzz target and its seed writer:
// four bytes a step, an operation and three argument bytes, played against
// an engine with one view whose pointer and key captures record what
// reaches them.

#include <cstddef>
#include <cstdint>

#include "event/event_context.h"
#include "event/event_input.h"
#include "event/event_loop.h"
#include "event/event_timers.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "view/view_lifecycle.h"

namespace input_fuzz {

enum Op : uint8_t {
  kPress,         // a: button (bit 0), b, c: x, y
  kRelease,       // b, c: x, y
  kCancel,        // b, c: x, y
  kDrag,          // b, c: x, y
  kHover,         // b, c: x, y
  kWheel,         // a: signed step
  kKeyDown,       // a, b: key
  kKeyUp,         //
  kTick,          // a: milliseconds to run
  kVoiceOver,     // a: on (bit 0)
  kFlip,          // a: on (bit 0)
  kTimer,         // a: delay code (signed), b: value
  kOpCount,
};

// A session: the engine, its view and the recording capture.
class Session {
 public:
  Session() {
    ctx = glueCreate(&host);
    if (ctx == nullptr || glue_main_init(ctx, 0, nullptr) != 0) return;
    events = static_cast<event_context*>(glueGetEventContext(ctx));
    pruli::testing::InEntry(ctx, host.monotonic_ms, [&] {
      view = create_root_svgml(event_top_view(ctx), ctx, 400, 400, 0, nullptr, nullptr, nullptr, post_event_handler);
      return 0;
    });
    if (view == nullptr || events == nullptr) return;
    view->state_flags |= SVGML_STATE_LOADED;
    view->record->view_width = 400;
    view->record->view_height = 400;
    events->pointer_captures[0] = event_pointer_capture{view, 0, this, nullptr, Record};
    events->pointer_capture_depth = 1;
    events->key_captures[0] = event_key_capture{view, 0, this, Record};
    events->key_capture_depth = 1;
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
      case kPress: mouse_event_callback(ctx, now, s[1] & 1, kInputDown, x, y); break;
      case kRelease: mouse_event_callback(ctx, now, s[1] & 1, kInputUp, x, y); break;
      case kCancel: mouse_event_callback(ctx, now, 0, kInputCancel, x, y); break;
      case kDrag: motion_event_callback(ctx, now, x, y); break;
      case kHover: passive_motion_event_callback(ctx, now, x, y); break;
      case kWheel: scrollwheel_event_callback(ctx, now, static_cast<int8_t>(s[1])); break;
      case kKeyDown: keyboard_event_callback(ctx, now, s[1] | (s[2] << 8), 0, 0); break;
      case kKeyUp: keyboard_up_event_callback(ctx, now, 0, 0, 0); break;
      case kTick:
        for (int i = 0; i <= s[1] * 4; ++i) {
          host.Advance(1);
          glueTimerEvent(ctx);
        }
        break;
      case kVoiceOver: glueSetValue(ctx, GLUE_SETTINGS_VOICE_OVER_ENABLED, s[1] & 1); break;
      case kFlip: glueEnable(ctx, kInputFlipFlag, s[1] & 1); break;
      case kTimer: {
        int32_t delay = static_cast<int8_t>(s[1]);
        if (delay > 0) delay *= 10;
        uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(delay));
        pruli::testing::InEntry(ctx, now, [&] {
          set_event_timer(view, kEventView, static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), s[2]);
          return 0;
        });
        break;
      }
      case kOpCount: break;
    }
  }

  // Closes the view: nothing of it may stay behind.
  bool CloseLeavesNothing() {
    pruli::testing::InEntry(ctx, host.monotonic_ms, [&] { return close_svgml_view(view); });
    for (int i = 0; i < kEventTimerCount; ++i) {
      if (events->timers[i].view == view) return false;
    }
    return events->pointer_capture_depth == 0 && events->pointer_capture_level == 0 && events->key_capture_depth == 0;
  }

  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  event_context* events = nullptr;
  svgml* view = nullptr;
  size_t seen = 0;

 private:
  static int Record(svgml*, uint32_t, void* user, int64_t, int, int32_t, int32_t, int32_t) {
    static_cast<Session*>(user)->seen++;
    return 0;
  }
};

}  // namespace input_fuzz
