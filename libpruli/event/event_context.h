#pragma once

// The event loop. It has no thread of its own: every call of the host enters
// it through one entry pattern (the context mutex held, the in-event bit
// set), does its work and, on leaving the outermost entry, runs the
// pending-work loop. Events travel through a 30-slot ring in the event
// context; the event context also keeps the pointer, key and timer state of
// the input modules.

#include <stdint.h>

#include "glue/glue.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Source and target codes besides element offsets.
enum {
  kEventSystem = 1,          // the engine / a system event for the view
  kEventView = 2,            // the view itself
  kEventSystemCallback = 3,  // the host's system callback (target only)
};
#define EVENT_UNDEFINED 0x80000000u

// Flags word of the event context.
enum {
  kEventInEvent = 0x1,
  kEventTimersDue = 0x2,
  kEventViewsDirty = 0x4,
  kEventUiLocked = 0x8,
};

enum {
  kEventQueueSize = 30,
  kEventTimerCount = 32,
  kEventCaptureCount = 5,
  kEventPointerHistory = 4,
  kEventAnimationStep = 10,  // ms between animation ticks
  kEventListEnd = 0x8000,
};

// Markup event codes the loop itself names.
enum {
  kMarkupKeydown = 2,
  kMarkupKeypress = 4,
  kMarkupPointerFirst = 5,
  kMarkupPointerLast = 16,
  kMarkupRotate = 12,
  kMarkupScale = 13,
  kMarkupPreload = 33,
  kMarkupFinish = 34,
  kMarkupLoad = 35,
  kMarkupUnload = 36,
  kMarkupReload = 37,
  kMarkupOrientate = 38,
  kMarkupContextMenu = 39,
  kMarkupPause = 40,
  kMarkupResume = 41,
  kMarkupHipower = 42,
  kMarkupLopower = 43,
  kMarkupListen = 44,
  kMarkupUnlisten = 45,
  kMarkupError = 50,
  kMarkupSignal = 51,
  kMarkupTimer = 52,
  kMarkupPaint = 53,
  kMarkupChange = 54,
  kMarkupSetValue = 58,
  kMarkupGetData = 67,
  kMarkupInit = 68,
  kMarkupExit = 69,
  kMarkupCustomFirst = 224,
  kMarkupCustomLast = 255,
};

// One queued event: nine words.
typedef struct event_queue_entry {
  svgml* view;
  uint32_t source;
  uint32_t target;
  uint32_t time_low;
  uint32_t time_high;
  uint32_t event;
  int32_t x;
  intptr_t y, z;  // pointer-wide: requests pass buffers and texts here
} event_queue_entry;

// y and z are pointer-wide: a key capture gets the key reference in z.
typedef int (*event_capture_callback)(svgml* view, uint32_t element, void* user, int64_t time, int event, int32_t x,
                                      intptr_t y, intptr_t z);

typedef struct event_pointer_capture {
  svgml* view;
  uint32_t element;  // persistent element handle
  void* user;
  event_capture_callback callback;
  event_capture_callback internal_callback;
} event_pointer_capture;

typedef struct event_key_capture {
  svgml* view;
  uint32_t element;  // persistent element handle; 0: the view's root
  void* user;
  event_capture_callback callback;
} event_key_capture;

typedef struct event_timer_entry {
  svgml* view;  // null while free
  int32_t value;
  uint32_t element;  // persistent element handle or 0
  uint16_t source;
  uint16_t next;
  uint16_t interval;
  uint16_t suspended;
} event_timer_entry;

typedef struct event_context event_context;
typedef int (*event_tick_callback)(event_context* events, int64_t time);

struct event_context {
  gluecontext* ctx;
  int64_t animation_deadline;  // 0: no animation timer running
  int64_t last_animation_time;
  int32_t pointer_x, pointer_y;
  int32_t pointer_pressed;
  uint32_t flags;
  int64_t pointer_times[kEventPointerHistory];
  int16_t pointer_xs[kEventPointerHistory];
  int16_t pointer_ys[kEventPointerHistory];
  int32_t pointer_index;
  int32_t pointer_capture_depth;  // captures in use (entries 0 ..)
  int32_t pointer_capture_level;  // the capture a pointer event goes to next
  event_pointer_capture pointer_captures[kEventCaptureCount];
  int32_t key_capture_depth;  // captures in use (entries 0 ..)
  int32_t key_capture_level;  // the capture a key goes to next
  event_key_capture key_captures[kEventCaptureCount];
  int64_t long_tap_deadline;
  int16_t long_tap_x, long_tap_y;
  int64_t double_tap_deadline;
  int64_t first_tap_time;
  int16_t tap_count;
  int16_t first_tap_x, first_tap_y;
  uint8_t key_consumed;
  int64_t key_down_time;
  int16_t long_press_key;
  uint16_t long_press_state;
  int16_t held_key;
  int16_t key_scratch;
  uint8_t keyboard_in_use;  // set by the first keypress of the engine
  uint8_t pointer_known;    // a pointer position was reported
  uint8_t listen_mode;      // the developer key's listen toggle
  int16_t wheel_active;
  int64_t wheel_end_deadline;
  uint16_t used_timers, free_timers;
  event_timer_entry timers[kEventTimerCount];
  uint32_t queue_hold;
  int32_t queue_write, queue_read;
  int32_t dispatch_depth;
  event_queue_entry queue[kEventQueueSize];
  event_tick_callback tick;
};

// Creation, entry and teardown.
event_context* create_event_context(gluecontext* ctx, event_tick_callback tick);
int start_event_context(event_context* events);
int event_enter_context(event_context* events, int64_t time, int* out_entered);
int event_exit_context(event_context* events, int64_t time, int entered);
int finalize_event_context(gluecontext* ctx, event_context* events, int64_t time);
int delete_event_context(gluecontext* ctx, event_context* events);
// The application definition's initial views (a pruli_app_definition),
// built in an entry by load_views: 0, or its failure reported.
int load_initial_views(gluecontext* ctx, event_context* events, int width, int height, void* app_context,
                       const void* definition);
int check_event_handlers(gluecontext* ctx);
int remove_task(gluecontext* ctx, event_context* events);
int event_entry_recursion_test_func(gluecontext* ctx, int depth, int level);

// The guard of public API functions and the outside lock.
int check_pruli_api_entry(svgml* view, const char* function_name, int allow_locked);
int lock_ui_thread(gluecontext* ctx);
int unlock_ui_thread(gluecontext* ctx);

// The keyboard focus of a view (kept among its tracked element offsets):
// moves it to a focusable element (set on) or clears it (set off, for the
// focus or SVGML_NO_OFFSET); "focusout" and "focusin" go to the elements
// that lose and gain it. The focus offset, SVGML_NO_OFFSET for none.
enum {
  kEventFocusSlot = 4,
  kFocusableTrue = 31,
  kMarkupFocusin = 18,
  kMarkupFocusout = 19,
  kMarkupAriaFocusin = 31,
  kMarkupAriaFocusout = 32,
};
int set_focus_elem(svgml* view, uint32_t element, int set, int animate, int32_t x, int32_t y, int32_t z);
uint32_t get_focus_elem(svgml* view);

// The event ring and synchronous delivery.
int post_event_handler(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                       intptr_t y, intptr_t z);
int flush_event_queue(event_context* events);
int call_event_handler(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                       intptr_t y, intptr_t z);

// The time that means "now", and its replacement.
#define EVENT_TIME_NOW ((int64_t)((uint64_t)0x80000000u << 32))
int64_t event_resolve_time(gluecontext* ctx, int64_t time);

// Runs work inside the entry pattern: the outermost entry frees temporary
// element handles and runs the pending-work loop when the work is done; a
// nested one runs inside a temporary handle scope. Returns the work's result,
// or 22 without an event context.
typedef int (*event_entry_work)(gluecontext* ctx, event_context* events, int64_t time, void* user);
int run_event_entry(gluecontext* ctx, int64_t time, event_entry_work work, void* user);

// The engine's callbacks, installed by start-up.
int draw_callback(gluecontext* ctx, int64_t time);
int signal_event_callback(gluecontext* ctx, int64_t time, int signal);
int display_event(gluecontext* ctx, int64_t time);
int keyboard_event_callback(gluecontext* ctx, int64_t time, int key, int x, int y);
int keyboard_up_event_callback(gluecontext* ctx, int64_t time, int key, int x, int y);
int special_event_callback(gluecontext* ctx, int64_t time, int key, int x, int y);
int special_up_event_callback(gluecontext* ctx, int64_t time, int key, int x, int y);
int mouse_event_callback(gluecontext* ctx, int64_t time, int button, int state, int x, int y);
int motion_event_callback(gluecontext* ctx, int64_t time, int x, int y);
int passive_motion_event_callback(gluecontext* ctx, int64_t time, int x, int y);
int rotate_event_callback(gluecontext* ctx, int64_t time, int x, int y, int rotation);
int scale_event_callback(gluecontext* ctx, int64_t time, int x, int y, int scale);
int scrollwheel_event_callback(gluecontext* ctx, int64_t time, int delta);
int reshape_event_callback(gluecontext* ctx, int64_t time, int width, int height);
int orientation_event_callback(gluecontext* ctx, int64_t time, int orientation);
int execute_event_callback(gluecontext* ctx, int64_t time, glue_execute_function function, void* user);
int notify_task_event_callback(gluecontext* ctx, int64_t time, int signal);
int get_partial_area_callback(gluecontext* ctx, int* x, int* y, int* width, int* height);
int get_widget_definition_from_handle(void* view, uint32_t handle, const void** out_definition);
int get_widget_definition_from_string(gluecontext* ctx, const char* name, uint32_t* out_handle,
                                      const void** out_definition);
int get_widget_version(gluecontext* ctx, const void* definition, uint32_t* out_version);
int get_svgml_widget_set_checksum(gluecontext* ctx, uint32_t* out_checksum);
int update_custom_colors_callback(gluecontext* ctx, const glue_custom_color* old_table, int old_count,
                                  const glue_custom_color* new_entries, int new_count);
int cache_file_loaded_callback(gluecontext* ctx, void* cache_file);
int shell_command_event_callback(gluecontext* ctx, const void* sink, const char* command, int remote, int integer_count,
                                 int string_count, const int32_t* integers, const char* const* strings);
int dumpsys_event_callback(gluecontext* ctx, const void* sink, int argc, const char* const* args);
int on_event_ambient_mode(gluecontext* ctx, int64_t time, int mode);
int get_version_callback(gluecontext* ctx);
int reload_graphics(gluecontext* ctx, int old_id, int new_id);
int delete_font_callback(void* font, void* ctx);

#ifdef __cplusplus
}
#endif
