#pragma once

// The developer shell's handlers: small commands that inspect and steer a
// running engine context from a console. Each takes the context and the
// command line's words (argv[0] is the command word) and returns 0 or an
// error code (22 for a wrong word count or a bad argument). Replies are
// console lines. The console that splits lines and calls a handler lives
// with the host.

#include "glue/glue.h"

#ifdef __cplusplus
extern "C" {
#endif

int shell_get_fps(gluecontext* ctx, int argc, char** argv);
int shell_run_benchmark(gluecontext* ctx, int argc, char** argv);
int shell_load_view(gluecontext* ctx, int argc, char** argv);
int shell_print_memory_blocks(gluecontext* ctx, int argc, char** argv);
int shell_print_memory_pools(gluecontext* ctx, int argc, char** argv);
int shell_print_view(gluecontext* ctx, int argc, char** argv);
int shell_print_element(gluecontext* ctx, int argc, char** argv);
int shell_tap_element(gluecontext* ctx, int argc, char** argv);
int shell_trace_callbacks(gluecontext* ctx, int argc, char** argv);
int shell_trace_events(gluecontext* ctx, int argc, char** argv);
int shell_set_viewport(gluecontext* ctx, int argc, char** argv);
int shell_clock_type(gluecontext* ctx, int argc, char** argv);
int shell_animation_duration_scale(gluecontext* ctx, int argc, char** argv);
int shell_trove_print(gluecontext* ctx, int argc, char** argv);
int shell_trove_set(gluecontext* ctx, int argc, char** argv);
int shell_attribute_set(gluecontext* ctx, int argc, char** argv);
int shell_partial_display_toggle(gluecontext* ctx, int argc, char** argv);
int shell_voice_over(gluecontext* ctx, int argc, char** argv);
int shell_inspect(gluecontext* ctx, int argc, char** argv);
int shell_inspect_enable(gluecontext* ctx, int argc, char** argv);
int shell_inspect_disable(gluecontext* ctx, int argc, char** argv);
int shell_app_load(gluecontext* ctx, int argc, char** argv);
int shell_app_close(gluecontext* ctx, int argc, char** argv);
int shell_app_activate(gluecontext* ctx, int argc, char** argv);
int shell_app_print(gluecontext* ctx, int argc, char** argv);
int shell_app_set_headless(gluecontext* ctx, int argc, char** argv);
int shell_app_set_z_level(gluecontext* ctx, int argc, char** argv);
int shell_plane_set(gluecontext* ctx, int argc, char** argv);
int shell_graphics_engine_set(gluecontext* ctx, int argc, char** argv);
int shell_print_text_blob(gluecontext* ctx, int argc, char** argv);
int shell_test_date_time(gluecontext* ctx, int argc, char** argv);
int shell_test_date_time_disable(gluecontext* ctx, int argc, char** argv);

#ifdef __cplusplus
}  // extern "C"
#endif
