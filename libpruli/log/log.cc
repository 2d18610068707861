/*
 * Sends console text to the installed sink or, without one, to the platform port, and builds error
 * lines on top of that path. write_log_entry formats each line twice, once for the console and
 * once into the shared last-error buffer; fatal_error then hands that buffer to the exception
 * call, so the entry has to be written first. Trace sections are forwarded to the port, and a
 * probe samples stack depth. Sink, last error, recording flag and probe are plain globals with no
 * locking here.
 */
#include "log/log.h"

#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "prulilib/prulilib.h"
#include "system/port.h"
#include "thread/thread.h"

extern "C" void log_function(void) {}

namespace {

// Calls back into console_puts, so text printed through this writer follows whatever sink is
// installed at that moment.
void console_printwriter_print(void* user, const char* text) {
  (void)user;
  console_puts(text);
}

const printwriter kConsoleWriter = {console_printwriter_print, nullptr};

// Process-wide state (see the header: serialised by the engine's mutex).
const printwriter* g_sink = nullptr;
char g_error_string[kPruliErrorStringSize];
int g_error_code = 0;
bool g_recording = false;

// State of stack_peak_size: the owning thread, the address where measuring began and the lowest
// address sampled since.
struct StackProbe {
  bool started = false;
  uint64_t thread = 0;
  uintptr_t baseline = 0;
  uintptr_t lowest = 0;
} g_stack_probe;

}  // namespace

extern "C" {

const char* const PerformanceHookFPS = "0: FPS";
const char* const PerformanceHookDrawView = "1: DrawView";
const char* const PerformanceHookFlush = "2: Flush";
const char* const PerformanceHookSwap = "2: SwapBuffers";
const char* const PerformanceHookFrame = "3: Frame";
const char* const PerformanceHookAnimate = "4: Animate";
const char* const PerformanceHookPartialUpdate = "4: PartialUpdate";

void console_puts(const char* text) {
  if (text == nullptr) text = "(null)";
  if (g_sink != nullptr) {
    g_sink->callback(g_sink->user, text);
  } else {
    pruli_port_console_write(text);
  }
}

// With a sink the text is formatted into a 200-byte buffer, so a 300-character result arrives as
// 199 characters. The platform path gets the format and arguments directly and skips this buffer.
void console_vprintf(const char* format, va_list arguments) {
  if (format == nullptr) return;
  if (g_sink != nullptr) {
    char line[kPruliConsoleLineSize];
    pruli_vsnprintf_without_locale(line, sizeof(line), format, arguments);
    g_sink->callback(g_sink->user, line);
  } else {
    pruli_port_console_vprintf(format, arguments);
  }
}

void console_printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  console_vprintf(format, arguments);
  va_end(arguments);
}

// Writes to the given writer directly and bypasses g_sink. A missing writer or callback drops the
// text, while null text becomes "(null)".
void printwriter_puts(const printwriter* writer, const char* text) {
  if (writer == nullptr || writer->callback == nullptr) return;
  writer->callback(writer->user, text != nullptr ? text : "(null)");
}

void printwriter_vprintf(const printwriter* writer, const char* format, va_list arguments) {
  if (writer == nullptr || writer->callback == nullptr || format == nullptr) return;
  char line[kPruliConsoleLineSize];
  pruli_vsnprintf_without_locale(line, sizeof(line), format, arguments);
  writer->callback(writer->user, line);
}

void printwriter_printf(const printwriter* writer, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  printwriter_vprintf(writer, format, arguments);
  va_end(arguments);
}

// Keeps the pointer, not a copy, so the writer must stay alive until another sink replaces it. The
// returned sink lets a caller put the earlier one back when done.
const printwriter* console_set_sink(const printwriter* writer) {
  // This writer's callback is console_puts, which would call the sink, which would call
  // console_puts again without end. The refusal is printed through the current sink, which stays
  // installed.
  if (writer == &kConsoleWriter) {
    console_puts(
        "console_printwriter passed to console_set_sink, this will cause an infinite loop!");
    return g_sink;
  }
  const printwriter* previous = g_sink;
  g_sink = writer;
  return previous;
}

const printwriter* get_console_print_writer(void) { return &kConsoleWriter; }

int enable_console(int on) {
  (void)on;
  return 1;
}

int is_console_enabled(void) { return 1; }

int open_log_file(const char* path) {
  (void)path;
  return 0;
}

int close_log_file(void) { return 0; }

void console_print_test_result(const char* module_name, int failures) {
  if (failures != 0) {
    console_printf("\nPRULI: %s module tests failed: %d\n", module_name, failures);
  } else {
    console_printf("\nPRULI: %s module tests completed successfully\n\xF0\x9F\x91\x8D\n",
                   module_name);
  }
}

// The branches run from the most texts to the fewest, so the first match uses the most detail. An
// item without a message drops the location: item "x" with location "view" gives "Error 9 'x'".
// With a sink the printed line stops at 199 characters, while the stored copy may reach 255.
int write_log_entry(const char* source_path, int line, int code, const char* message,
                    const char* item, const char* location, int result) {
  if (source_path == nullptr) return kPruliInvalid;
  const char* base = pruli_basename(source_path);
  char* err = g_error_string;
  const int size = kPruliErrorStringSize;
  if (message != nullptr && item != nullptr && location != nullptr) {
    console_printf("PRULI: %s:%d: Error %d %s '%s' in %s", base, line, code, message, item,
                   location);
    pruli_snprintf_without_locale(err, size, "PRULI: %s:%d: Error %d %s '%s' in %s", base, line,
                                  code, message, item, location);
  } else if (message != nullptr && item != nullptr) {
    console_printf("PRULI: %s:%d: Error %d %s '%s'", base, line, code, message, item);
    pruli_snprintf_without_locale(err, size, "PRULI: %s:%d: Error %d %s '%s'", base, line, code,
                                  message, item);
  } else if (message != nullptr && location != nullptr) {
    console_printf("PRULI: %s:%d: Error %d %s in %s", base, line, code, message, location);
    pruli_snprintf_without_locale(err, size, "PRULI: %s:%d: Error %d %s in %s", base, line, code,
                                  message, location);
  } else if (message != nullptr) {
    console_printf("PRULI: %s:%d: Error %d %s", base, line, code, message);
    pruli_snprintf_without_locale(err, size, "PRULI: %s:%d: Error %d %s", base, line, code,
                                  message);
  } else if (item != nullptr) {
    console_printf("PRULI: %s:%d: Error %d '%s'", base, line, code, item);
    pruli_snprintf_without_locale(err, size, "PRULI: %s:%d: Error %d '%s'", base, line, code, item);
  } else if (location != nullptr) {
    console_printf("PRULI: %s:%d: Error %d in %s", base, line, code, location);
    pruli_snprintf_without_locale(err, size, "PRULI: %s:%d: Error %d in %s", base, line, code,
                                  location);
  } else {
    console_printf("PRULI: %s:%d: Error %d", base, line, code);
    pruli_snprintf_without_locale(err, size, "PRULI: %s:%d: Error %d", base, line, code);
  }
  // The stored code and the return value are independent: code 9 with result 41 records 9 and
  // returns 41.
  g_error_code = code;
  return result;
}

// Returning the code unchanged lets a caller report and leave in one statement, as AsyncRecording
// does with a null name.
int fatal_error(const char* source_path, int line, const char* message, const char* item,
                const char* location, int code) {
  write_log_entry(source_path, line, code, message, item, location, code);
  // Prints more console text but leaves g_error_string alone, so the next call still passes on the
  // line just written. The position printed is this one, not the reporter's.
  debugbreak(__FILE__, __LINE__);
  throwTivroException(g_error_string);
  glueOffloadFatalError(nullptr, source_path, line, code, message);
  return code;
}

// Hands out the shared buffer itself: the next error overwrites it and reset_error_code empties
// it, so copy the text to keep it.
char* get_error_string_pointer(void) { return g_error_string; }

int get_error_code(void) { return g_error_code; }

void reset_error_code(void) {
  g_error_string[0] = '\0';
  g_error_code = 0;
}

// Prints up to 20 frames and then the position; execution simply continues afterwards.
void debugbreak(const char* source_path, int line) {
  pruli_port_print_backtrace(kPruliBacktraceFrames);
  if (source_path != nullptr) console_printf("PRULI: %s:%d: debugbreak", source_path, line);
}

int is_debugger_present(void) { return 1; }

int enable_debugbreak(int on) {
  (void)on;
  return 1;
}

static int UnknownFunctionName(char* buffer, int size) {
  if (buffer != nullptr && size > 0) pruli_strlcpy(buffer, "???", size);
  return kPruliNotFound;
}

int find_pruliapi_function_name(char* buffer, int size) {
  return UnknownFunctionName(buffer, size);
}

int find_pruliapi_caller_function_name(char* buffer, int size) {
  return UnknownFunctionName(buffer, size);
}

void start_recording(const char* name) { pruli_port_trace_begin(name); }

// The name goes unused because the platform ends the section most recently begun on the calling
// thread. Begins and ends must therefore nest properly on one thread.
void stop_recording(const char* name) {
  (void)name;
  pruli_port_trace_end();
}

// Opens and closes a section at once, leaving a marker of almost no length in the trace.
void pulse_recording(const char* name) {
  pruli_port_trace_begin(name);
  pruli_port_trace_end();
}

// Multiplies by 131 and adds each byte, wrapping at 32 bits. Null or empty text is reported and
// hashes to 0.
uint32_t BKDR_hash(uint32_t seed, const char* text) {
  if (text == nullptr || text[0] == '\0') {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  // 17161 is 131 * 131. Seed 0 starts from 131 instead, so "a" gives 131 * 131 + 97 = 17258, while
  // seed 1 gives 17162 * 131 + 97 = 2248319.
  uint32_t h = seed != 0 ? seed + 17161u : 131u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    h = h * 131u + *p;
  }
  return h;
}

static int AsyncRecording(gluecontext* ctx, const char* name, bool begin) {
  // Comes first so that a disabled trace costs no hashing; a null name then also passes
  // unreported.
  if (!pruli_port_trace_enabled()) return 0;
  if (name == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The cookie mixes the low 32 bits of the context's address with the name. Start and stop must
  // pass the same pair to match, and overlapping sections with an equal pair share one cookie.
  uint32_t cookie = BKDR_hash(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ctx)), name);
  if (begin) {
    pruli_port_trace_async_begin(name, static_cast<int32_t>(cookie));
  } else {
    pruli_port_trace_async_end(name, static_cast<int32_t>(cookie));
  }
  return 0;
}

int start_async_recording(gluecontext* ctx, const char* name) {
  return AsyncRecording(ctx, name, true);
}

int stop_async_recording(gluecontext* ctx, const char* name) {
  return AsyncRecording(ctx, name, false);
}

// Sets the flag that is_performance_recording_enabled returns; print_recording clears it. The
// trace functions above do not consult it.
void reset_recording(void) { g_recording = true; }

void print_recording(void) { g_recording = false; }

int is_performance_recording_enabled(void) { return g_recording ? 1 : 0; }

int read_recording(gluecontext* ctx, int64_t* out1, int64_t* out2, int64_t* out3, int count) {
  if (ctx == nullptr || out1 == nullptr || out2 == nullptr || out3 == nullptr) {
    PRULI_REPORT(kPruliInvalid);
  }
  return count;
}

int get_recording_fps(void) { return 0; }

void reset_profiling_data(void) {}

void print_profiling_data(void) {}

void profiling_touch_unused_vars(void) {}

// Samples depth from the address of a local variable, counting on a stack that grows downwards.
// Use between calls goes unseen, so call it from the deep places of interest.
int stack_peak_size(int reset) {
  volatile char marker = 0;
  uintptr_t here = reinterpret_cast<uintptr_t>(&marker);
  uint64_t thread = 0;
  get_thread_id(&thread);
  // The first call, or one with a nonzero reset, makes the calling thread the owner and starts
  // measuring from its present depth.
  if (reset != 0 || !g_stack_probe.started) {
    g_stack_probe.started = true;
    g_stack_probe.thread = thread;
    g_stack_probe.baseline = here;
    g_stack_probe.lowest = here;
    return 0;
  }
  // Addresses from another thread's stack cannot be compared with this baseline.
  if (thread != g_stack_probe.thread) return 0;
  if (here < g_stack_probe.lowest) g_stack_probe.lowest = here;
  // With a baseline of 0x7000, a call at 0x6f00 returns 256, and a later, shallower call at 0x6f80
  // still returns 256.
  return static_cast<int>(g_stack_probe.baseline - g_stack_probe.lowest);
}

}  // extern "C"
