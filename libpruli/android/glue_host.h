#pragma once

// The host bridge of the application processor's engine: how the engine
// reaches the process that hosts it (the watch-face host, or a test). The
// host attaches a table of hooks; a hook left null falls back to the
// process's own resources (heap, POSIX clocks) or, for requests only a host
// can serve (timers, redisplay, signals), fails with 95.

#include <stddef.h>
#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct glue_host {
  void* user;
  void* (*alloc)(void* user, gluecontext* ctx, int kind, size_t size);
  void* (*realloc)(void* user, gluecontext* ctx, int kind, void* block, size_t size);
  void (*free)(void* user, gluecontext* ctx, void* block);
  // The host's exit method; the process ends with the code afterwards.
  void (*exit)(void* user, gluecontext* ctx, int code);
  // Elapsed real time and wall-clock time, in milliseconds.
  int64_t (*elapsed_realtime)(void* user);
  int64_t (*current_time)(void* user);
  int (*request_timer)(void* user, gluecontext* ctx, int64_t deadline);
  int (*post_redisplay)(void* user, gluecontext* ctx);
  int (*signal_main_thread)(void* user, gluecontext* ctx, int signal);
  int (*is_24_hour_format)(void* user);
  // The host's own environment (what the engine did not set itself).
  const char* (*environment)(void* user, const char* name, int length);
  // Called when the engine raises an exception for the host.
  void (*exception)(void* user, const char* message);
  // Presents the frame rendered into the host's surface (null: the host
  // presents by itself once the display event returns).
  int (*swap_frame_buffer)(void* user, gluecontext* ctx);
  // Plays the named sound file; the empty name stops the sound playing.
  int (*play_sound)(void* user, gluecontext* ctx, const char* name);
  // Resizes the engine window (null: the host keeps its size, 95).
  int (*reshape_window)(void* user, gluecontext* ctx, int width, int height);
  // The directory of compiled markup files; null or "" for none (the work
  // directory is used then).
  const char* (*compiled_xml_directory)(void* user);
  // A compiled markup file was read or written (null: nothing to do).
  int (*did_read_compiled_xml)(void* user, gluecontext* ctx, const char* path);
  int (*did_write_compiled_xml)(void* user, gluecontext* ctx, const char* path);
  // The modifier bits of the key being reported: 1 shift, 2 control, 4 alt
  // (null: none).
  int (*modifiers)(void* user, gluecontext* ctx);
  // Whether the device runs a debuggable build: the engine's state-changing
  // developer commands run only then (null: a user build).
  int (*is_debuggable)(void* user);
  // A view's event for the application (null: not passed on): the view,
  // the element, the event's name (null when it has none) and its three
  // arguments.
  void (*application_callback)(void* user, gluecontext* ctx, void* view, uint32_t element, const char* event_name,
                               int64_t x, int64_t y, int64_t z);
  // The code points of the locale's digits and separators that every font
  // subset keeps, and their count; the array stays the host's and valid
  // until the next call. Null or a count of 0: the host has none (null: the
  // same).
  const uint32_t* (*codepoints_for_font_subset)(void* user, gluecontext* ctx, int64_t* count);
  // The default priority the platform log's is-loggable test starts from
  // (null: every priority is loggable unless the log says otherwise).
  int (*default_log_priority)(void* user);
} glue_host;

// Attaches the host (null detaches). Returns the previous one.
const glue_host* glue_host_attach(const glue_host* host);
const glue_host* glue_host_current(void);
// Takes the pending exception: copies its message and clears it; 0 when
// none is pending.
int glue_host_take_exception(char* out, size_t size);
// The context of the last window created and the last exit code stored.
gluecontext* glue_host_engine(void);
int glue_host_exit_code(void);
const char* glue_host_window_title(void);
// The digest of the variables the engine set: from 2015, h = h * 131 +
// byte over each name and then its value, in byte-wise name order.
uint32_t glue_host_environment_digest(gluecontext* ctx);

#ifdef __cplusplus
}
#endif
