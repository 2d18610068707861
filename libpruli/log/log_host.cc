// The host's platform hooks of the log module: the Android log as console,
// glibc backtraces, the Android system trace and the POSIX clocks.
#include <android/log.h>
#include <android/trace.h>
#include <execinfo.h>
#include <sys/time.h>
#include <time.h>

#include <cstdlib>

#include "log/log.h"
#include "system/port.h"

extern "C" {

void log_host_function(void) {}

void pruli_port_console_write(const char* text) {
  __android_log_write(ANDROID_LOG_INFO, "pruli", text);
}

void pruli_port_console_vprintf(const char* format, va_list arguments) {
  __android_log_vprint(ANDROID_LOG_INFO, "pruli", format, arguments);
}

// The symbol lines go through console_puts, so an installed sink receives the backtrace too.
void pruli_port_print_backtrace(int max_frames) {
  void* frames[kPruliBacktraceFrames];
  // The limit matches the size of the frames array, which a larger request would overrun.
  if (max_frames > kPruliBacktraceFrames) max_frames = kPruliBacktraceFrames;
  if (max_frames <= 0) return;
  int count = backtrace(frames, max_frames);
  char** symbols = backtrace_symbols(frames, count);
  if (symbols == nullptr) return;
  for (int i = 0; i < count; ++i) console_puts(symbols[i]);
  // backtrace_symbols allocates the pointers and their strings as one block, so this single free
  // releases everything.
  free(symbols);
}

int pruli_port_trace_enabled(void) { return ATrace_isEnabled() ? 1 : 0; }
void pruli_port_trace_begin(const char* name) { ATrace_beginSection(name); }
void pruli_port_trace_end(void) { ATrace_endSection(); }
// The end call must repeat this name and cookie to close the section.
void pruli_port_trace_async_begin(const char* name, int32_t cookie) {
  ATrace_beginAsyncSection(name, cookie);
}
void pruli_port_trace_async_end(const char* name, int32_t cookie) {
  ATrace_endAsyncSection(name, cookie);
}

// The raw clock is not adjusted by time synchronisation, which suits measuring intervals.
// Nanoseconds are cut, not rounded: 2 s and 345678901 ns give 2345.
int64_t get_monotonic_time(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Wall-clock time can jump in either direction when the system clock is set.
int64_t get_system_time_us(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t get_system_time(void) { return get_system_time_us() / 1000; }

}  // extern "C"
