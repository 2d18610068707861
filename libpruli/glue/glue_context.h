/*
 * Lays out the state that one engine context carries and decides whether a pointer really names
 * such a context. An accessor passes its pointer through GLUE_CHECK, which compares the tag in the
 * record with GLUE_CONTEXT_TAG and hands a mismatch to glue_check_failed. The settings block
 * inside the record is raw bytes, addressed by the offsets in the enum at the end.
 */
#pragma once

// The record behind gluecontext, in declaration order. Only the glue module
// reads it directly; every other module goes through the accessors.

#include <stdint.h>

#include "glue/glue.h"
#include "thread/thread.h"

typedef struct glue_timer glue_timer;

// Sub-context slots are plain void pointers, so this header needs none of their types, and the
// compiler will not notice when two of them are swapped.
struct gluecontext {
  // Stays the first member: a foreign block is then judged by its first four bytes.
  uint32_t tag;
  int16_t window_x, window_y;
  // Signed 16 bits, so a side can be at most 32767.
  int16_t window_width, window_height;
  int16_t depth;
  uint8_t graphics_engine;
  uint8_t default_graphics_engine;
  uint32_t initial_width, initial_height;
  // The area from which pointer positions are mapped to the window. With a width of 0 positions
  // pass through unmapped.
  int32_t viewport_x, viewport_y, viewport_width, viewport_height;
  int64_t time_offset;
  int64_t debug_time;
  // Takes a new value only while null; a second owner gets 22 until the slot is cleared.
  void* gfx;
  void* math;
  void* cache_context;
  void* canvas;
  void* graphics;
  void* handle_context;
  void* data_context;  // owned
  void* ramfs_context;
  void* romfs_context;
  void* flashfs_context;
  void* thread_context;
  void* reserved;
  void* event_context;
  void* trove;
  void* font_manager;
  void* shaper_context;
  void* text_metrics_cache;
  void* text_blob;
  void* glyph_collect;
  void* glyph_map;
  void* inspector;
  void* views;
  void* topmost_view;
  void* application_definition;
  void* app_context;
  uintptr_t attribute_procedures;
  glue_system_callback system_callback;
  void* system_context;
  uintptr_t application_context;
  uintptr_t application_setup;
  glue_autotest_callback autotest_setup_callback;
  glue_app_exit_callback application_exit_callback;
  glue_app_start_callback application_start_callback;
  void* trace_handler;
  glue_add_text_func add_text_callback;
  glue_widget_by_string_func type_string_to_widget_callback;
  glue_widget_by_handle_func type_handle_to_widget_callback;
  glue_widget_version_func widget_version_callback;
  glue_widget_checksum_func widget_set_checksum_callback;
  glue_colour_update_func colour_update_callback;
  glue_shell_command_func shell_command_callback;
  glue_dumpsys_func dumpsys_callback;
  glue_ambient_mode_func ambient_mode_callback;
  void* offload_state_callback;
  glue_version_func version_callback;
  glue_load_remote_file_func load_remote_file_callback;
  glue_cache_file_loaded_func cache_file_loaded_callback;
  glue_trove_value_func trove_callback;
  glue_trove_permission_func trove_permission_callback;
  glue_reload_graphics_func reload_graphics_callback;
  const struct glue_a11y_host* a11y_host;
  void* offload_message_callback;
  void* offload_event_callback;
  void* offload_timeout_callback;
  void* offload_get_state_callback;
  void* offload_render_status_callback;
  glue_draw_func draw;
  glue_void_func begin_draw;
  glue_void_func end_draw;
  glue_window_text_func window_text;
  glue_exit_func exit;
  glue_signal_func signal;
  glue_display_func display;
  glue_key_func keyboard_down;
  glue_key_func keyboard_up;
  glue_key_func special_down;
  glue_key_func special_up;
  glue_mouse_func mouse;
  glue_motion_func motion;
  glue_motion_func passive_motion;
  glue_reshape_func reshape;
  glue_rotate_func rotate;
  glue_scale_func scale;
  glue_execute_func execute;
  glue_wheel_func wheel;
  glue_orientation_func orientation;
  glue_partial_area_func partial_area;
  glue_locale_text* locale_texts;
  glue_custom_color* custom_colors;
  glue_custom_event* custom_events;
  int32_t locale_text_count, custom_color_count, custom_event_count;
  int32_t instance_id;
  int32_t z_level;
  int32_t permission;
  int32_t draw_planes;
  uint32_t offload_flags;
  uint32_t debug_flags;
  uint32_t feature_flags[2];
  int32_t element_handle_capacity;
  glue_paint_event_handler paint_event_handler;
  glue_timer* active_timers;
  glue_timer* free_timers;
  // Allocated apart from the record, so creating a context makes two allocations.
  glue_timer* timer_table;
  int32_t exit_status;
  int32_t file_system_errno;
  // Nested locks held: two locks give 2, and an unlock at 0 is refused with 22.
  int32_t mutex_depth;
  uint8_t dirty;
  uint8_t exit_requested;
  uint8_t http_monitor_running;
  uint8_t lopower_mode;
  uint8_t listen_mode;
  uint8_t print_fps_count;
  uint8_t bounding_box_types;
  uint16_t element_bounding_box_types;
  // A byte array promises no alignment, so a wider value should be copied in and out rather than
  // read through a cast pointer.
  uint8_t settings[kGlueSettingsSize];
  // The last id handed out. After 0xFFFF comes 1, because 0 is the answer for a bad context.
  uint16_t message_id;
  thread_mutex* multithreading_mutex;  // owned
  uintptr_t lopower_pipe;
  uint32_t lopower_state_flags;
  uintptr_t pipe, pipe_test;
  uintptr_t incoming_message_buffer;
  int64_t redraw_posted_time;
  // While a frame limited to part of the window is drawn: that part.
  int32_t frame_area[4];
  uint8_t frame_limited;
  int32_t redraw_request_count;
  int32_t test_offload_count;
  int32_t touch_event_handled;
  uint32_t trace_flags;
  uintptr_t segmented_offload_data;
  // Keeps the first error of a frame; later ones are dropped until the next display event clears
  // it.
  int32_t draw_error;
  uint8_t deoffload_content_view, deoffload_content_trove;
  uint8_t offloadable;
  uint8_t headless;
  void* offload;
  uintptr_t mouse_trace;
  int32_t render_count, ignored_render_count, failed_render_count;
  int64_t timer_overdue_at_render;
  int64_t test_time;
};

// Reports a pointer that is not a live engine context (22); false.
bool glue_check_failed(const char* file, int line);

// Whether the pointer is a live engine context (reports 22 when not). The
// accessors check on every call: the live case is decided here, inline.
inline bool glue_check(const gluecontext* ctx, const char* file, int line) {
  // Null is tested before the tag is read. A pointer that is not null must still lead to readable
  // memory, since the tag is loaded through it.
  return (ctx != nullptr && ctx->tag == GLUE_CONTEXT_TAG) || glue_check_failed(file, line);
}
// A macro, so that file and line name the calling accessor and not this header.
#define GLUE_CHECK(ctx) glue_check((ctx), __FILE__, __LINE__)

// Settings block offsets.
enum {
  // Byte positions, not counters: 4 to 8 leaves four bytes, 16 to 18 leaves two. Moving one
  // changes what its readers find.
  kSettingsClockType = 0,
  kSettingsVoiceOver = 1,
  kSettingsPrefetch = 2,
  kSettingsAnimationScale = 4,
  kSettingsFontScale = 8,
  kSettingsFontWeight = 12,
  kSettingsTextblobStrings = 16,
  kSettingsDecimalSeparator = 18,
  kSettingsGroupingSeparator = 20,
  kSettingsDevicePixelScale = 24,
};
