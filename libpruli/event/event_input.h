#pragma once

// Host input to markup events: presses, releases and motion with their
// coordinates flipped for a rotated display, long taps, double taps while
// voice-over is on, and wheel gestures with their end after a pause; each
// recognised event goes to dispatch_system_event. The gesture timers run on
// engine timers and act only once their deadline has passed.

#include <stdint.h>

#include "event/event_context.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kInputLongTapDelay = 500,
  kInputDoubleTapWindow = 200,  // while voice-over is on
  kInputDoubleTapKey = 0xF50,
  kInputTapSlop = 10,
  kInputWheelEndDelay = 500,
  kInputTimerSlack = 10,
  kInputTouchHandled = 900,
  kInputLongKeyDelay = 500,
  kInputLongKeyBit = 0x4000,  // added to a key held for the delay
  kInputPointerEventsNone = -32,
};

// Mouse buttons and states the host reports.
enum { kInputButtonPrimary = 0, kInputButtonSecondary = 1 };
enum { kInputDown = 0, kInputUp = 1, kInputCancel = 5 };

// The wheel (crown) record of the host: flags, where a gesture begins, the
// movement and the velocity at its end.
enum {
  kWheelRecordBegin = 1 << 16,
  kWheelRecordEnd = 1 << 17,
  kWheelRecordMove = 1 << 18,
  kWheelRecordUnset = -32768,  // position not given, movement 0, velocity measured
};
typedef struct event_wheel_record {
  uint32_t flags;
  int16_t x, y;
  int16_t dx, dy;
  int16_t vx, vy;
} event_wheel_record;

// Modifier bits of glueGetModifiers and the key code bits they add.
enum {
  kInputModifierShift = 1,
  kInputModifierControl = 2,
  kInputModifierAlt = 4,
  kInputKeyShift = 0x1000,
  kInputKeyControl = 0x2000,
  kInputKeyAlt = 0x4000,
  kInputKeyShiftTab = 0x1E20,
};

// Window coordinates into the first view's: a rotated display flips them
// and the view's zoom is undone about its centre.
void map_input_position(gluecontext* ctx, svgml* view, int* x, int* y);
int glue_mouse(gluecontext* ctx, event_context* events, int64_t time, int button, int state, int x, int y);
int glue_motion(gluecontext* ctx, event_context* events, int64_t time, int x, int y, int pressed);
// A wheel record: begins a gesture when it says so or none is active, moves
// it, ends it; without an end the gesture ends 500 ms after its last move.
int glue_wheel_event(gluecontext* ctx, event_context* events, int64_t time, const event_wheel_record* record);
// The host entry of a wheel record (the wheel hook takes a bare step).
int wheel_record_event_callback(gluecontext* ctx, int64_t time, const event_wheel_record* record);
int get_double_tap_threshold(gluecontext* ctx);
// Keys: a down, and the release of the key held. Escape and the keys
// 0xFBE-0xFC5 are long-press keys: their "keypress" waits for the release,
// or carries the key + 0x4000 when held 500 ms.
int glue_special(gluecontext* ctx, event_context* events, int64_t time, int32_t key);
int glue_special_up(gluecontext* ctx, event_context* events, int64_t time);
int is_long_press_key(int32_t key);
// The key code of a host key: its 12 bits and the modifiers; shift alone is
// dropped except for shift-tab.
int32_t build_key_code(gluecontext* ctx, int32_t key);
// Runs the developer shortcut of the key code against the topmost visible
// view; 1 when the key was one (it is not dispatched then).
int run_developer_key(gluecontext* ctx, event_context* events, int64_t time, int32_t code);
int glue_keypress_timer_callback(gluecontext* ctx, int64_t time, uint64_t value);
// Keys from inside the engine: the same work without the entry pattern.
int glue_keyboard(event_context* events, int64_t time, int32_t key);
int glue_virtual_keyboard(gluecontext* ctx, int64_t time, int32_t key);
int glue_keyboard_up(event_context* events, int64_t time);
int glue_keyboard_mode(void);
// Ends a key press now: the held key is told "keyup" and its release is
// swallowed; a waiting long press is forgotten.
int reset_long_keypress_detection(svgml* view);
// The keyboard capture whose turn it is receives a key event (2 keydown, 3
// keyup, 4 keypress) with the key and, in z, the key reference; a key the
// callback sends on reaches the next capture.
int deliver_key_to_capture(event_context* events, int64_t time, uint32_t event, int32_t key);
int reset_longtap_detection(event_context* events);

int glue_doubletap_timer_callback(gluecontext* ctx, int64_t time, uint64_t value);
int glue_longtap_timer_callback(gluecontext* ctx, int64_t time, uint64_t value);
int glue_wheelend_timer_callback(gluecontext* ctx, int64_t time, uint64_t value);

// Pointer routing of dispatch_system_event: the pointer history, then the
// pointer capture whose turn it is. 1 when a capture took the event.
// The pointer velocity over the history, pixels per 1024 ms; components
// below 100 count as 0.
int get_pointer_velocity(const event_context* events, int32_t* out_vx, int32_t* out_vy);
int event_record_pointer(event_context* events, int64_t time, uint32_t event, int32_t x, int32_t y, int32_t z);
// Calls pointer capture `index` with the event (the engine number for a
// public callback); the host is told the touch was handled.
int event_call_pointer_capture(event_context* events, int32_t index, int64_t time, uint32_t event, int32_t x, int32_t y,
                               int32_t z);
int event_deliver_to_pointer_capture(event_context* events, int64_t time, uint32_t event, int32_t x, int32_t y,
                                     int32_t z);

#ifdef __cplusplus
}
#endif
