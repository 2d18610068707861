// The host bridge of the application processor's engine.
#include "android/glue_host.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"

// Routes the engine's requests for memory, time, timers, sound, logging and environment variables
// to the attached host's hooks, with a fallback or an error where a hook is null. One process-wide
// Bridge holds the host pointer and the state a host can read back, such as the pending exception
// and the exit code. The host pointer is read under the mutex and the hook runs after the mutex is
// released, so a hook may call back into these functions. Environment variables are kept per
// engine context and are looked up there before the host is asked.
extern "C" void glue_host_bridge_function(void) {}

namespace {

// Code that changes a field holds the mutex. std::mutex does not nest, so a function holding it
// must not call Host() or anything else that locks.
struct Bridge {
  std::mutex mutex;
  const glue_host* host = nullptr;
  bool exception_pending = false;
  // While set, throwTivroException drops new exceptions; one already pending can still be taken.
  bool exceptions_held = false;
  char exception[kPruliErrorStringSize] = {};
  gluecontext* engine = nullptr;
  int exit_code = 0;
  char title[80] = {};
  // The variables each engine set, by engine. Node-based: a value's
  // characters stay where they are until that variable changes.
  std::map<gluecontext*, std::map<std::string, std::string>> environment;
};

// Allocated once and not destroyed, so threads still running while static destructors execute find
// a live mutex and maps. The language makes the first initialisation thread-safe.
Bridge& GetBridge() {
  static Bridge* bridge = new Bridge;
  return *bridge;
}

// The font subset's code points are cache memory.
constexpr int kCodepointsMemoryKind = 5;

// Returns the pointer, not a copy of the table. The table must stay valid while it is attached and
// until hook calls already under way have returned.
const glue_host* Host() {
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.host;
}

}  // namespace

extern "C" {

// Drops a pending exception, so a new host does not receive a message raised for the previous one.
// The engine, exit code, title, hold flag and environments survive a change of host.
const glue_host* glue_host_attach(const glue_host* host) {
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  const glue_host* previous = b.host;
  b.host = host;
  b.exception_pending = false;
  b.exception[0] = '\0';
  return previous;
}

const glue_host* glue_host_current(void) { return Host(); }

// The exception is consumed even when out is null or size is 0. A message longer than size - 1
// characters is cut to fit.
int glue_host_take_exception(char* out, size_t size) {
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (!b.exception_pending) return 0;
  if (out != nullptr && size > 0) snprintf(out, size, "%s", b.exception);
  b.exception_pending = false;
  b.exception[0] = '\0';
  return 1;
}

gluecontext* glue_host_engine(void) {
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.engine;
}

int glue_host_exit_code(void) {
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.exit_code;
}

const char* glue_host_window_title(void) { return GetBridge().title; }

int glueInit(gluecontext* ctx, int* argc, char** argv) {
  glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Initializing glue");
  glueEnable(ctx, kGlueFeatureLowPowerRole, 0);
  return glueParseCommandLine(ctx, argc, argv);
}

int glueMainLoop(gluecontext* ctx) {
  (void)ctx;
  return 0;
}

// The inner block releases the mutex before Host() locks it again; otherwise this thread would
// deadlock. The code is stored before the hook runs, so the hook can already read it through
// glue_host_exit_code.
void glueExit(gluecontext* ctx, int code) {
  {
    Bridge& b = GetBridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.exit_code = code;
  }
  const glue_host* host = Host();
  if (host != nullptr && host->exit != nullptr) host->exit(host->user, ctx, code);
  exit(code);
}

int glueInitWindowPosition(gluecontext* ctx, int x, int y) { return glueSetWindowPosition(ctx, x, y); }

// The window is resized only once the initial size has been accepted; the first failure is what
// the caller gets.
int glueInitWindowSize(gluecontext* ctx, int width, int height) {
  int result = glueSetInitialSize(ctx, width, height);
  if (result == 0) result = glueSetWindowSize(ctx, width, height);
  return result;
}

// Creates nothing itself: it records the context and title for the host to query and returns 1. A
// second call replaces both, and a title over 79 characters is cut.
int glueCreateWindow(gluecontext* ctx, const char* title) {
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.engine = ctx;
  snprintf(b.title, sizeof(b.title), "%s", title != nullptr ? title : "");
  return 1;
}

// Writes to the console only; glue_host_window_title keeps the title given to glueCreateWindow.
int glueSetWindowTitle(gluecontext* ctx, const char* title) {
  (void)ctx;
  console_printf("PRULI: %s", title != nullptr ? title : "");
  return 0;
}

// Size 0 yields null without a report, so null is not a failure in that case. Each memory hook
// falls back on its own: a host that supplies alloc must also supply realloc and free, or its
// blocks would reach the C heap's functions.
void* glueAllocMemory(gluecontext* ctx, int kind, int size) {
  if (size < 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  if (size == 0) return nullptr;
  const glue_host* host = Host();
  if (host != nullptr && host->alloc != nullptr) return host->alloc(host->user, ctx, kind, static_cast<size_t>(size));
  return malloc(static_cast<size_t>(size));
}

// Unlike glueAllocMemory, size 0 is an error here and leaves the block untouched. Sizes 1 to 3 are
// raised to 4.
void* glueReallocMemory(gluecontext* ctx, int kind, void* block, int size) {
  if (size < 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  if (size == 0) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return nullptr;
  }
  if (size < 4) size = 4;
  const glue_host* host = Host();
  if (host != nullptr && host->realloc != nullptr) {
    return host->realloc(host->user, ctx, kind, block, static_cast<size_t>(size));
  }
  return realloc(block, static_cast<size_t>(size));
}

void glueFreeMemory(gluecontext* ctx, void* block) {
  if (block == nullptr) return;
  const glue_host* host = Host();
  if (host != nullptr && host->free != nullptr) {
    host->free(host->user, ctx, block);
    return;
  }
  free(block);
}

// Copies the host's array into a block from glueAllocMemory, which the caller releases with
// glueFreeMemory. The count is set to 0 up front, so a failure after that point leaves null and 0.
uint32_t* glueGetCodepointsForFontSubset(gluecontext* ctx, int* out_count) {
  if (out_count == nullptr) return PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr), nullptr;
  *out_count = 0;
  const glue_host* host = Host();
  int64_t count = 0;
  const uint32_t* points = host != nullptr && host->codepoints_for_font_subset != nullptr
                               ? host->codepoints_for_font_subset(host->user, ctx, &count)
                               : nullptr;
  if (points == nullptr || count <= 0) {
    return PRULI_FATAL(kPruliNotFound, "No codepoints found for locale", nullptr, nullptr), nullptr;
  }
  // glueAllocMemory takes an int size. The limit is 2147483647 / 4 = 536870911 points, or
  // 2147483644 bytes; a larger count takes the out-of-memory path instead of wrapping.
  constexpr int64_t kMostPoints = INT32_MAX / static_cast<int64_t>(sizeof(uint32_t));
  auto* copy = count <= kMostPoints ? static_cast<uint32_t*>(glueAllocMemory(
                                          ctx, kCodepointsMemoryKind, static_cast<int>(count * sizeof(uint32_t))))
                                    : nullptr;
  if (copy == nullptr) return PRULI_FATAL(kPruliNoMemory, "Out of memory", nullptr, nullptr), nullptr;
  memcpy(copy, points, static_cast<size_t>(count) * sizeof(uint32_t));
  *out_count = static_cast<int>(count);
  return copy;
}

void glueSvgmlDeleted(gluecontext* ctx) { (void)ctx; }

void* glueGetFrameBuffer(gluecontext* ctx) {
  (void)ctx;
  return nullptr;
}

int64_t glueMonotonicTime(gluecontext* ctx) {
  // The wall-clock marker and null are not contexts to read from, so they skip the debug clock. A
  // nonzero debug time replaces the real clock; 0 means none is set.
  int64_t debug = ctx != nullptr && ctx != GLUE_WALL_CLOCK_CONTEXT ? glueGetDebugTime(ctx) : 0;
  if (debug != 0) return debug;
  const glue_host* host = Host();
  if (host != nullptr && host->elapsed_realtime != nullptr) return host->elapsed_realtime(host->user);
  return get_monotonic_time();
}

// Ignores the context, so a debug time that steers glueMonotonicTime does not shift wall-clock
// time.
int64_t glueEpochTime(gluecontext* ctx) {
  (void)ctx;
  const glue_host* host = Host();
  if (host != nullptr && host->current_time != nullptr) return host->current_time(host->user);
  return get_system_time();
}

int glueRequestTimer(gluecontext* ctx, int64_t deadline) {
  const glue_host* host = Host();
  if (host == nullptr || host->request_timer == nullptr) {
    return PRULI_FATAL(kPruliNotSupported, "No host to wake the engine", nullptr, nullptr);
  }
  int result = host->request_timer(host->user, ctx, deadline);
  if (result != 0) PRULI_REPORT(result);
  return result;
}

// Timers run first and the next deadline is read afterwards, so timers added while dispatching are
// taken into account. A deadline of 0 means there is nothing to wait for. A failed request does
// not change the result, which is that of the dispatch.
int glueTimerEvent(gluecontext* ctx) {
  int result = glueDispatchTimerEvents(ctx);
  int64_t next = glueGetNextTimerDeadline(ctx);
  if (next != 0) glueRequestTimer(ctx, next);
  return result;
}

int gluePostRedisplay(gluecontext* ctx) {
  const glue_host* host = Host();
  if (host == nullptr || host->post_redisplay == nullptr) {
    return PRULI_FATAL(kPruliNotSupported, "No host to redisplay", nullptr, nullptr);
  }
  int result = host->post_redisplay(host->user, ctx);
  if (result != 0) PRULI_REPORT(result);
  return result;
}

// Unlike gluePostRedisplay, a missing hook counts as success here.
int glueSwapFrameBuffer(gluecontext* ctx) {
  const glue_host* host = Host();
  if (host == nullptr || host->swap_frame_buffer == nullptr) return 0;
  int result = host->swap_frame_buffer(host->user, ctx);
  if (result != 0) PRULI_REPORT(result);
  return result;
}

// The hook's result is passed on without a report, unlike the timer and redisplay requests.
int glueSignalMainThread(gluecontext* ctx, int signal) {
  const glue_host* host = Host();
  if (host == nullptr || host->signal_main_thread == nullptr) {
    return PRULI_FATAL(kPruliNotSupported, "No host to signal", nullptr, nullptr);
  }
  return host->signal_main_thread(host->user, ctx, signal);
}

int glueReshapeWindow(gluecontext* ctx, int width, int height) {
  const glue_host* host = Host();
  if (host == nullptr || host->reshape_window == nullptr) {
    return PRULI_FATAL(kPruliNotSupported, "No host to reshape the window", nullptr, nullptr);
  }
  int result = host->reshape_window(host->user, ctx, width, height);
  if (result != 0) PRULI_REPORT(result);
  return result;
}

int glueGetWorkPath(gluecontext* ctx, char* out, int size) {
  (void)ctx;
  if (out == nullptr || size <= 0) return PRULI_REPORT(kPruliInvalid);
  memset(out, 0, static_cast<size_t>(size));  // no work directory on this platform
  return 0;
}

const char* glueGetCompiledXmlDirectory(gluecontext* ctx) {
  (void)ctx;
  const glue_host* host = Host();
  if (host == nullptr || host->compiled_xml_directory == nullptr) return nullptr;
  return host->compiled_xml_directory(host->user);
}

// A failing hook raises an error that names the path, while glueDidWriteCompiledXml merely reports
// the code.
int glueDidReadCompiledXml(gluecontext* ctx, const char* path) {
  if (path == nullptr) return PRULI_REPORT(kPruliInvalid);
  const glue_host* host = Host();
  if (host == nullptr || host->did_read_compiled_xml == nullptr) return 0;
  int result = host->did_read_compiled_xml(host->user, ctx, path);
  return result != 0 ? PRULI_FATAL(result, "Compiled file not touched", path, nullptr) : 0;
}

int glueDidWriteCompiledXml(gluecontext* ctx, const char* path) {
  if (path == nullptr) return PRULI_REPORT(kPruliInvalid);
  const glue_host* host = Host();
  if (host == nullptr || host->did_write_compiled_xml == nullptr) return 0;
  int result = host->did_write_compiled_xml(host->user, ctx, path);
  if (result != 0) PRULI_REPORT(result);
  return result;
}

int gluePlaySound(gluecontext* ctx, const char* name) {
  const glue_host* host = Host();
  if (host == nullptr || host->play_sound == nullptr) {
    return PRULI_FATAL(kPruliNotSupported, "No host to play sounds", name, nullptr);
  }
  static const char kResources[] = "./Resources/";
  // Null becomes the empty name, which glueStopSound relies on. A resource path loses its
  // 12-character prefix: "./Resources/beep.wav" is requested as "beep.wav".
  if (name == nullptr) {
    name = "";
  } else if (strncmp(name, kResources, sizeof(kResources) - 1) == 0) {
    name += sizeof(kResources) - 1;
  }
  int result = host->play_sound(host->user, ctx, name);
  return result != 0 ? PRULI_FATAL(result, "Sound request failed", name, nullptr) : 0;
}

int glueWriteLogEntry(const char* source_path, int line, int code, const char* message, const char* item,
                      const char* location) {
  return write_log_entry(source_path, line, code, message, item, location, 0);
}

namespace {

// Levels 0 to 4 map to Android's priorities 3 (debug) to 7 (fatal), so level 1 becomes 4, info.
// Other levels become ANDROID_LOG_DEFAULT.
int LogPriority(int level) { return level >= 0 && level <= 4 ? level + 3 : ANDROID_LOG_DEFAULT; }

bool Loggable(int priority, const char* tag) {
  const glue_host* host = Host();
  int default_priority = ANDROID_LOG_VERBOSE;
  if (host != nullptr && host->default_log_priority != nullptr)
    default_priority = host->default_log_priority(host->user);
  return __android_log_is_loggable(priority, tag != nullptr ? tag : "pruli", default_priority) != 0;
}

constexpr char kResourcePrefix[] = "./Resources/";

}  // namespace

int glueIsLoggable(int level, const char* tag) { return Loggable(LogPriority(level), tag) ? 1 : 0; }

// Both a test and a conversion: null for a path outside the resources, otherwise a pointer just
// past the prefix. The result shares path's storage and lives no longer than it does.
const char* glueIsResource(gluecontext* ctx, const char* path) {
  (void)ctx;
  if (path == nullptr || strncmp(path, kResourcePrefix, sizeof(kResourcePrefix) - 1) != 0) return nullptr;
  return path + sizeof(kResourcePrefix) - 1;
}

int glueReleaseResource(gluecontext* ctx, int32_t handle) {
  (void)ctx;
  // The engine frees the resource's data block itself.
  return handle == -1 ? 0 : PRULI_REPORT(kPruliInvalid);
}

int glueStopSound(gluecontext* ctx) { return gluePlaySound(ctx, nullptr); }

// Logs the text and returns an error; nothing is spoken.
int glueTextToSpeech(gluecontext* ctx, int unused, const char* text) {
  (void)ctx;
  (void)unused;
  console_printf("PRULI: text to speech: \"%s\"", text != nullptr ? text : "");
  return PRULI_REPORT(kPruliNotSupported);
}

// The console switch and the tag's level are checked before formatting, so suppressed messages
// cost little. Prefix and message share 300 bytes, and longer text is cut.
void glueLogPrint(const char* source_path, unsigned line, int level, const char* tag, const char* format, ...) {
  int priority = LogPriority(level);
  if (tag == nullptr) tag = "pruli";
  if (!is_console_enabled() || !Loggable(priority, tag)) return;
  char text[300];
  int n = 0;
  if (source_path != nullptr) n = snprintf(text, sizeof(text), "%s:%u : ", pruli_basename(source_path), line);
  if (n < 0) n = 0;
  // snprintf returns the length it wanted, not what it wrote. For a prefix of 320 characters n is
  // 320 and text + n would lie beyond the buffer, so the message is left out and the cut prefix is
  // logged.
  if (format != nullptr && n < static_cast<int>(sizeof(text))) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text + n, sizeof(text) - static_cast<size_t>(n), format, arguments);
    va_end(arguments);
  }
  __android_log_write(priority, tag, text);
}

// The name is taken by length and need not end in a null byte. A value the engine set hides the
// host's value of the same name.
const char* glueGetEnvironmentVariable(gluecontext* ctx, const char* name, int length) {
  if (name == nullptr || length <= 0) return nullptr;
  const glue_host* host;
  {
    Bridge& b = GetBridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto engine = b.environment.find(ctx);
    if (engine != b.environment.end()) {
      auto it = engine->second.find(std::string(name, static_cast<size_t>(length)));
      if (it != engine->second.end()) return it->second.c_str();
    }
    host = b.host;
  }
  if (host == nullptr || host->environment == nullptr) return nullptr;
  return host->environment(host->user, name, length);
}

// The process environment is left alone: setenv while other threads read
// the environment is undefined behaviour.
int glueSetEnvironmentVariable(gluecontext* ctx, const char* name, const char* value) {
  if (name == nullptr || value == nullptr) return PRULI_REPORT(kPruliInvalid);
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  // Creates the engine's map and the variable on first use and copies the value. Overwriting ends
  // the life of pointers that glueGetEnvironmentVariable returned for this variable.
  b.environment[ctx][name] = value;
  return 0;
}

// Removes the engine's own value only, so a later lookup falls through to the host's. Unsetting an
// unknown name succeeds.
int glueUnsetEnvironmentVariable(gluecontext* ctx, const char* name) {
  if (name == nullptr) return PRULI_REPORT(kPruliInvalid);
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  auto engine = b.environment.find(ctx);
  if (engine != b.environment.end()) {
    engine->second.erase(name);
    if (engine->second.empty()) b.environment.erase(engine);
  }
  return 0;
}

uint32_t glue_host_environment_digest(gluecontext* ctx) {
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  // One variable "A" set to "1" gives 2015 * 131 + 65 = 264030, then 264030 * 131 + 49 = 34587979.
  // An engine without variables gives 2015.
  uint32_t h = 2015;
  auto engine = b.environment.find(ctx);
  if (engine == b.environment.end()) return h;
  for (const auto& [name, value] : engine->second) {
    // unsigned char keeps bytes from 0x80 up positive where char is signed, so the digest is the
    // same on each platform.
    for (unsigned char c : name) h = h * 131 + c;
    for (unsigned char c : value) h = h * 131 + c;
  }
  return h;
}

// Ends the life of the value pointers handed out for this engine, so it belongs after their last
// use.
void glueReleaseEnvironment(gluecontext* ctx) {
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.environment.erase(ctx);
}

int glueCallJavaApplicationCallback(gluecontext* ctx, void* view, uint32_t element, const char* event_name, int32_t x,
                                    intptr_t y, intptr_t z) {
  const glue_host* host = Host();
  if (host == nullptr || host->application_callback == nullptr) return 0;
  host->application_callback(host->user, ctx, view, element, event_name, x, static_cast<int64_t>(y),
                             static_cast<int64_t>(z));
  return 0;
}

// The mask keeps just the three documented bits: a hook result of 13 becomes 5, shift and alt.
int glueGetModifiers(gluecontext* ctx) {
  const glue_host* host = Host();
  if (host == nullptr || host->modifiers == nullptr) return 0;
  return host->modifiers(host->user, ctx) & 7;
}

int glueGetClockType(gluecontext* ctx, int* out) {
  (void)ctx;
  const glue_host* host = Host();
  int type = host != nullptr && host->is_24_hour_format != nullptr && host->is_24_hour_format(host->user) ? 24 : 12;
  if (out != nullptr) *out = type;
  return type;
}

int glueIsDebuggableBuild(gluecontext* ctx) {
  (void)ctx;
  const glue_host* host = Host();
  return host != nullptr && host->is_debuggable != nullptr && host->is_debuggable(host->user) != 0 ? 1 : 0;
}

int glueOffloadFatalError(gluecontext*, const char*, int, int, const char*) { return kPruliNotSupported; }

// Returns the former setting so that nested callers can put it back when they finish.
int glue_host_hold_exceptions(int hold) {
  Bridge& b = GetBridge();
  std::lock_guard<std::mutex> lock(b.mutex);
  const int previous = b.exceptions_held ? 1 : 0;
  b.exceptions_held = hold != 0;
  return previous;
}

// The first message wins: later ones are dropped until the host takes it, and nothing is stored
// without a host or during a hold. The message is stored even if the exception hook is null.
void throwTivroException(const char* message) {
  const glue_host* host;
  {
    Bridge& b = GetBridge();
    std::lock_guard<std::mutex> lock(b.mutex);
    host = b.host;
    if (host == nullptr || b.exception_pending || b.exceptions_held) return;
    b.exception_pending = true;
    snprintf(b.exception, sizeof(b.exception), "%s", message != nullptr ? message : "");
  }
  // Runs after unlocking, so the hook may take the exception at once. It receives the whole
  // message, while the stored copy may be cut.
  if (host->exception != nullptr) host->exception(host->user, message != nullptr ? message : "");
}

}  // extern "C"
