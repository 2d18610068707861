#pragma once

// What the engine context uses of the event loop: its context (created,
// entered, left, started, finalized and deleted by start-up and teardown)
// and the engine's implementations of the host callbacks.

#include <stdint.h>

#include "glue/glue.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*event_tick_callback)(gluecontext* ctx, int64_t time);

void* create_event_context(gluecontext* ctx, event_tick_callback tick);
int start_event_context(void* events);
int event_enter_context(void* events, int64_t time, int* out_entered);
int event_exit_context(void* events, int64_t time, int entered);
int finalize_event_context(gluecontext* ctx, void* events, int64_t time);
int delete_event_context(gluecontext* ctx, void* events);
int load_initial_views(gluecontext* ctx, void* events, int width, int height, void* app_context,
                       const void* definition);
int check_event_handlers(gluecontext* ctx);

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
int get_partial_area_callback(gluecontext* ctx, int* x, int* y, int* width, int* height);
int get_widget_definition_from_handle(void* view, uint32_t handle, const void** out_definition);
int get_widget_definition_from_string(gluecontext* ctx, const char* name, uint32_t* out_handle,
                                      const void** out_definition);
int get_widget_version(gluecontext* ctx, const void* definition, uint32_t* out_version);
int get_svgml_widget_set_checksum(gluecontext* ctx, uint32_t* out_checksum);
int update_custom_colors_callback(gluecontext* ctx, const glue_custom_color* old_table, int old_count,
                                  const glue_custom_color* new_entries, int new_count);
int cache_file_loaded_callback(gluecontext* ctx, void* cache_file);
int shell_command_event_callback(gluecontext* ctx, const void* sink, const char* command, int remote,
                                 int integer_count, int string_count, const int32_t* integers,
                                 const char* const* strings);
int dumpsys_event_callback(gluecontext* ctx, const void* sink, int argc, const char* const* args);
int on_event_ambient_mode(gluecontext* ctx, int64_t time, int mode);
int get_version_callback(gluecontext* ctx);
int reload_graphics(gluecontext* ctx, int old_id, int new_id);
int delete_font_callback(void* font, void* ctx);

#ifdef __cplusplus
}
#endif
