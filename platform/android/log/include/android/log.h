#pragma once

// Android's log library (liblog) on the host: the priority-based log calls of
// the NDK. Entries go to standard error as "<P>/<tag>: <text>" lines and to the
// capture of log_capture.h while one is active.

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
} android_LogPriority;

// Writes one entry; returns the number of bytes written (1 when the entry is
// filtered out, as liblog does), or a negative errno.
int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
// Writes a fatal entry (the formatted message, or "Assertion failed: " and
// `cond` when `fmt` is null) and ends the process with abort().
void __android_log_assert(const char* cond, const char* tag, const char* fmt, ...)
    __attribute__((noreturn, format(printf, 3, 4)));
// Whether an entry of this priority and tag would be written: the priority
// must reach the process minimum (see log_capture.h), or `default_prio` when
// the minimum is ANDROID_LOG_DEFAULT.
int __android_log_is_loggable(int prio, const char* tag, int default_prio);

// The process-wide minimum priority (ANDROID_LOG_DEFAULT: no minimum of its
// own, the callers' defaults apply). Returns the previous one.
int __android_log_set_minimum_priority(int priority);
int __android_log_get_minimum_priority(void);

#ifdef __cplusplus
}
#endif
