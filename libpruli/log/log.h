#pragma once

// Console output, error lines, fatal errors, debug breaks, time sources and
// performance trace sections of the engine.
//
// Console text goes to a replaceable sink, or to the platform log (tag
// "pruli", info priority) while none is installed. An error line has the form
// "PRULI: <file>:<line>: Error <code> ..."; the last one is kept as text and
// code. fatal_error does not stop the process: it logs, prints a backtrace
// and raises the host's exception; the caller then returns its error code.

#include <stdarg.h>
#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A print writer: callback(user, text) receives each formatted piece of text.
typedef struct printwriter {
  void (*callback)(void* user, const char* text);
  void* user;
} printwriter;

enum {
  kPruliConsoleLineSize = 200,  // console formatting buffer (199 characters)
  kPruliErrorStringSize = 256,  // last-error text (255 characters)
  kPruliBacktraceFrames = 20,
};

void console_puts(const char* text);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_vprintf(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
void printwriter_puts(const printwriter* writer, const char* text);
void printwriter_printf(const printwriter* writer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void printwriter_vprintf(const printwriter* writer, const char* format, va_list arguments)
    __attribute__((format(printf, 2, 0)));
// Installs a sink (null: the platform log again) and returns the previous
// one. The console's own writer is refused (it would print to itself).
const printwriter* console_set_sink(const printwriter* writer);
const printwriter* get_console_print_writer(void);
int enable_console(int on);
int is_console_enabled(void);
int open_log_file(const char* path);
int close_log_file(void);
void console_print_test_result(const char* module_name, int failures);

// Prints one error line and keeps it as the last error; returns `result`
// (22 without a source path, printing nothing).
int write_log_entry(const char* source_path, int line, int code, const char* message,
                    const char* item, const char* location, int result);
// write_log_entry, a backtrace, and the host's exception; returns `code`.
// Marked cold: the paths that report a fault are laid out apart from the
// working paths around them.
__attribute__((cold)) int fatal_error(const char* source_path, int line, const char* message,
                                      const char* item, const char* location, int code);
char* get_error_string_pointer(void);
int get_error_code(void);
void reset_error_code(void);
void debugbreak(const char* source_path, int line);
int is_debugger_present(void);
int enable_debugbreak(int on);
int find_pruliapi_function_name(char* buffer, int size);
int find_pruliapi_caller_function_name(char* buffer, int size);

// Time sources (platform): raw monotonic milliseconds, wall-clock
// microseconds and milliseconds since 1970.
int64_t get_monotonic_time(void);
int64_t get_system_time_us(void);
int64_t get_system_time(void);

// Performance trace sections.
extern const char* const PerformanceHookFPS;
extern const char* const PerformanceHookDrawView;
extern const char* const PerformanceHookFlush;
extern const char* const PerformanceHookSwap;
extern const char* const PerformanceHookFrame;
extern const char* const PerformanceHookAnimate;
extern const char* const PerformanceHookPartialUpdate;

void start_recording(const char* name);
void stop_recording(const char* name);
void pulse_recording(const char* name);
int start_async_recording(gluecontext* ctx, const char* name);
int stop_async_recording(gluecontext* ctx, const char* name);
uint32_t BKDR_hash(uint32_t seed, const char* text);
void reset_recording(void);
void print_recording(void);
int is_performance_recording_enabled(void);
int read_recording(gluecontext* ctx, int64_t* out1, int64_t* out2, int64_t* out3, int count);
int get_recording_fps(void);
void reset_profiling_data(void);
void print_profiling_data(void);
void profiling_touch_unused_vars(void);
// Deepest stack use (bytes) of the thread that started the probe.
int stack_peak_size(int reset);

#ifdef __cplusplus
}
#endif

// Reports through fatal_error with this source position.
#define PRULI_FATAL(code, message, item, location) \
  fatal_error(__FILE__, __LINE__, (message), (item), (location), (code))
#define PRULI_REPORT(code) fatal_error(__FILE__, __LINE__, 0, 0, 0, (code))
#define PRULI_LOG_ERROR(code, message, item) \
  write_log_entry(__FILE__, __LINE__, (code), (message), (item), 0, (code))
