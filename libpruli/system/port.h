#pragma once

// The engine's porting interface: what a platform supplies for the engine to
// run on it. On the application processor (libostel) the host build
// implements these with POSIX and the Android libraries; on the MCU the
// firmware implements them for its low-power engine.
//
// Besides the hooks below, a platform implements the functions declared in
//   glue/glue_host_bridge.h  the host bridge (memory, clocks, timers, redisplay,
//                            signals, window, environment, exceptions)
//   glue/glue_file.h         the host file layer (glueOpenFile ... )
//   thread/thread.h          threads, recursive mutexes, semaphores
//   log/log.h                the time sources get_monotonic_time,
//                            get_system_time_us and get_system_time

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes one console line to the platform's log (the console's output while
// no sink is installed), or formats it there with the platform's own
// formatter.
void pruli_port_console_write(const char* text);
void pruli_port_console_vprintf(const char* format, va_list arguments);

// Prints the calling thread's backtrace, at most `max_frames` frames, one
// line per frame through console_puts.
void pruli_port_print_backtrace(int max_frames);

// System trace sections.
int pruli_port_trace_enabled(void);
void pruli_port_trace_begin(const char* name);
void pruli_port_trace_end(void);
void pruli_port_trace_async_begin(const char* name, int32_t cookie);
void pruli_port_trace_async_end(const char* name, int32_t cookie);

#ifdef __cplusplus
}
#endif
