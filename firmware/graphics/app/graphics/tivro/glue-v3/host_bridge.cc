// The rest of what the engine asks of its platform, as the MCU serves it:
// start-up, the window, files (there are none: the engine's files arrive
// from the peer into its cache), the environment, the offload host
// operations, threads and mutexes, time sources, the console and traces.
#define PW_LOG_MODULE_NAME "pruli_lopower"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "display_offload/render_session_manager/ostel/ostel_render_session.h"
#include "glue/glue.h"
#include "glue/glue_file.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/lopower_fsm.h"
#include "offload/offload_host.h"
#include "offload/offload_message.h"
#include "pw_assert/check.h"
#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "pw_thread/sleep.h"
#include "system/port.h"
#include "text/font_subset.h"
#include "thread/thread.h"
#include "vek/graphics/tivro/glue-v3/context.h"

#if defined(VEK_MCU)
#include "pw_sync/binary_semaphore.h"
#include "pw_sync/mutex.h"
#include "pw_thread/id.h"
#else
#include <pthread.h>
#include <semaphore.h>
#endif

namespace {

// create_thread returns this code, so a caller that asks for a second thread gets an error rather
// than a thread that never runs.
constexpr int kNotSupported = 95;
// The file functions use this code in two ways: as a direct return value and as the error value
// left in g_file_errno.
constexpr int kNotFound = 2;
// The font subset's code points are cache memory.
constexpr int kCodepointsMemoryKind = 5;
// Shared by the whole program, because the getter and setter below ignore the context they are
// given. It keeps the last error until glueSetFileSystemErrno stores another, so it says something
// only right after a call that failed.
int g_file_errno = 0;

// The engine's offload timer on the engine's own timers (the render loop
// dispatches them every frame).
int OffloadTimerExpired(gluecontext* ctx, int64_t, uint64_t) {
  // The callback is looked up when the timer fires, not when it is armed, so one registered in
  // between is the one that runs. With no callback the expiry does nothing and yields 0.
  glue_offload_timeout_func timeout = glueGetOffloadTimeoutCallback(ctx);
  return timeout != nullptr ? timeout(ctx) : 0;
}

#if defined(VEK_MCU)
// A recursive mutex over the kernel's: the holder and its depth.
struct RecursiveMutex {
  // The kernel mutex itself may not be locked twice by one thread; owner and depth below supply
  // the recursion.
  pw::sync::Mutex mutex;
  // Meaningful while depth is above 0. It is written with the mutex held, so a thread that finds
  // its own id here is the holder.
  pw::thread::Id owner;
  // Counts the holder's nested locks; 0 means that nobody holds the mutex.
  int depth = 0;
};
// The objects are built inside the caller's storage with placement new. If a kernel type outgrows
// that storage the build stops here instead of the constructor writing past the end.
static_assert(sizeof(RecursiveMutex) <= sizeof(thread_mutex), "thread_mutex storage too small");
static_assert(sizeof(pw::sync::BinarySemaphore) <= sizeof(thread_semaphore),
              "thread_semaphore storage too small");
// Valid between create_thread_mutex and delete_thread_mutex, while an object lives in the storage.
// std::launder is needed because the storage is declared as something other than the object now
// living in it.
RecursiveMutex& AsMutex(thread_mutex* m) {
  return *std::launder(reinterpret_cast<RecursiveMutex*>(m->storage));
}
// The same view for a semaphore, under the same rule: create before, delete after.
pw::sync::BinarySemaphore& AsSemaphore(thread_semaphore* s) {
  return *std::launder(reinterpret_cast<pw::sync::BinarySemaphore*>(s->storage));
}
#endif

}  // namespace

extern "C" {

// --- Start-up and window ---

int glueInit(gluecontext* ctx, int* argc, char** argv) {
  // The low-power role (feature 36) stays as the session set it.
  glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Initializing glue");
  // The result of start-up is the result of the command line parse; nothing else here can fail it.
  return glueParseCommandLine(ctx, argc, argv);
}

// Returns at once, so a caller must not count on it blocking while the engine runs.
int glueMainLoop(gluecontext*) { return 0; }

// Does not return. The code is logged first because the check's own message does not carry it.
void glueExit(gluecontext*, int code) {
  PW_LOG_CRITICAL("The engine asked to exit (%d)", code);
  // PW_CHECK stays active in release builds and its failure handler does not come back, which is
  // what lets the unreachable mark below hold.
  PW_CHECK(false, "glueExit");
  __builtin_unreachable();
}

int glueInitWindowPosition(gluecontext* ctx, int x, int y) {
  return glueSetWindowPosition(ctx, x, y);
}
// Records the initial size first and changes the current size only if that succeeded, so a refused
// initial size leaves the current one alone and its error goes back to the caller.
int glueInitWindowSize(gluecontext* ctx, int width, int height) {
  int result = glueSetInitialSize(ctx, width, height);
  return result == 0 ? glueSetWindowSize(ctx, width, height) : result;
}
int glueCreateWindow(gluecontext*, const char*) { return 0; }
int glueSetWindowTitle(gluecontext*, const char*) { return 0; }
int glueReshapeWindow(gluecontext* ctx, int width, int height) {
  return glueSetWindowSize(ctx, width, height);
}
int gluePlaySound(gluecontext*, const char*) { return 0; }
int glueGetWorkPath(gluecontext*, char* out, int size) {
  // A size of at least 1 is needed for the terminator written next. An unusable buffer gives 7 and
  // is not touched; otherwise the path is the empty string.
  if (out == nullptr || size <= 0) return 7;
  out[0] = '\0';
  return 0;
}
const char* glueGetCompiledXmlDirectory(gluecontext*) { return nullptr; }
// Only the argument is checked and nothing is recorded, so 0 means no more than that a path was
// given.
int glueDidReadCompiledXml(gluecontext*, const char* path) { return path == nullptr ? 22 : 0; }
int glueDidWriteCompiledXml(gluecontext*, const char* path) { return path == nullptr ? 22 : 0; }
void glueSvgmlDeleted(gluecontext*) {}
// Null for every name, which matches the setter below: since no variable can be stored, none can
// be found.
const char* glueGetEnvironmentVariable(gluecontext*, const char*, int) { return nullptr; }
// The MCU has no environment and keeps none for the engine: setting a
// variable is not supported here (95), unsetting one finds nothing.
int glueSetEnvironmentVariable(gluecontext*, const char* name, const char* value) {
  // The null check comes first, so a bad argument is told apart from a valid request that this
  // platform refuses.
  return name == nullptr || value == nullptr ? 22 : 95;
}
int glueUnsetEnvironmentVariable(gluecontext*, const char* name) {
  return name == nullptr ? 22 : 0;
}
void glueReleaseEnvironment(gluecontext*) {}
// No host application runs beside the low-power engine.
int glueCallJavaApplicationCallback(gluecontext*, void*, uint32_t, const char*, int32_t, intptr_t,
                                    intptr_t) {
  return 0;
}
int glueGetModifiers(gluecontext*) { return 0; }
int glueGetClockType(gluecontext* ctx, int* out) {
  // Without a context the setting is taken as 0, so the function still answers.
  const int setting = ctx != nullptr ? glueGetValue(ctx, GLUE_SETTINGS_CLOCK_TYPE) : 0;
  // Any setting other than the 24-hour one yields 12, including values this code does not know.
  const int type = setting == GLUE_CLOCK_TYPE_24H ? 24 : 12;
  // The answer goes out both ways, through the optional pointer and as the return value.
  if (out != nullptr) *out = type;
  return type;
}
int glueIsDebuggableBuild(gluecontext*) { return 0; }

// An engine error report: logged here; the firmware build's error report
// fails the current session.
void throwTivroException(const char* message) {
  // A null pointer must not reach %s, so an empty string stands in for it.
  PW_LOG_ERROR("Engine exception: %s", message != nullptr ? message : "");
}

// The firmware build's continuation of an engine error report: logged once
// more through the glue log, then the session the engine serves fails.
int glueOffloadFatalError(gluecontext*, const char* source_path, int line, int code,
                          const char* message) {
  // Logged before the session is failed, so the source path and line are on record by the time the
  // session reacts.
  glueWriteLogEntry(source_path, line, code, message, nullptr, nullptr);
  // The session receives the code and text but not the source position, and a null message becomes
  // an empty one.
  ostelOffloadFatalError(code, message != nullptr ? message : "");
  return 0;
}

void glueLogPrint(const char* source_path, unsigned line, int level, const char* tag,
                  const char* format, ...) {
  // Longer messages are cut to 255 characters plus the terminator; vsnprintf keeps to the buffer
  // and terminates it.
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  // Levels outside the known range are folded in: -1 and 0 log as debug, 1 as info, 2 as warning,
  // and 3 or 7 as error.
  const int pw_level = level <= 0   ? PW_LOG_LEVEL_DEBUG
                       : level == 1 ? PW_LOG_LEVEL_INFO
                       : level == 2 ? PW_LOG_LEVEL_WARN
                                    : PW_LOG_LEVEL_ERROR;
  // The backend is called directly so that the entry carries the engine's source path and line;
  // the logging macros would record this function's own. The finished text is passed as an
  // argument to "%s", so a percent sign in it is not expanded a second time.
  pw_log_backend_Log(0, pw_level, tag != nullptr ? tag : "pruli", 0,
                     source_path != nullptr ? source_path : "", static_cast<int>(line), "%s", text);
}

// --- Files: none on this side ---

glue_file* glueOpenFile(gluecontext* ctx, const char*, const char*) {
  // The null result only says that opening failed; the reason is left for glueGetFileSystemErrno.
  if (ctx != nullptr) glueSetFileSystemErrno(ctx, kNotFound);
  return nullptr;
}
// glueOpenFile hands out no handle, so no valid one can arrive here. Close reports an error, reads
// and writes transfer 0 items, and position and size queries give -1.
int glueCloseFile(gluecontext*, glue_file*) { return 22; }
int glueReadFile(gluecontext*, void*, int, int, glue_file*) { return 0; }
int glueWriteFile(gluecontext*, const void*, int, int, glue_file*) { return 0; }
int glueSeekFile(gluecontext*, glue_file*, long, int) { return -1; }
long glueTellFile(gluecontext*, glue_file*) { return -1; }
long glueFileSize(gluecontext*, glue_file*) { return -1; }
int glueUnlinkFile(gluecontext*, const char*) { return kNotFound; }
int glueMapFile(gluecontext* ctx, void** out_data, int* out_size, const char*) {
  // Both outputs are cleared before the error is returned, so a caller that looks at them sees an
  // empty mapping and not stale values.
  if (out_data != nullptr) *out_data = nullptr;
  if (out_size != nullptr) *out_size = 0;
  if (ctx != nullptr) glueSetFileSystemErrno(ctx, kNotFound);
  return kNotFound;
}
int glueUnmapFile(gluecontext*, void*, int) { return 0; }
int glueGetFileChangeTime(gluecontext*, const char*, int64_t* out_ms) {
  if (out_ms != nullptr) *out_ms = 0;
  return kNotFound;
}
int glueUpdateFileModifiedTime(gluecontext*, const char*) { return kNotFound; }
long glueGetFreeDiskSpace(gluecontext*, const char*) { return 0; }
// One engine renders at a time (the render thread): one error value.
int glueGetFileSystemErrno(gluecontext*) { return g_file_errno; }
int glueSetFileSystemErrno(gluecontext*, int error) {
  g_file_errno = error;
  return 0;
}

// --- Offload host operations: this side is the low-power renderer ---

int glueOffloadSetTimeout(gluecontext* ctx, int ms) {
  // Cancelling first keeps at most one offload timer pending: a second call restarts the wait
  // instead of adding another expiry. The function and the 0 identify the timer, so they must be
  // the same here, in the start below and in glueOffloadResetTimeout.
  glueCancelTimer(ctx, OffloadTimerExpired, 0);
  return glueStartTimer(ctx, static_cast<uint32_t>(ms), OffloadTimerExpired, 0);
}
// Only cancels. No timeout runs afterwards until glueOffloadSetTimeout arms one again.
int glueOffloadResetTimeout(gluecontext* ctx) {
  return glueCancelTimer(ctx, OffloadTimerExpired, 0);
}
int glueOffloadCheckCapability(gluecontext*) { return 1; }
uint32_t glueOffloadGetVersion(gluecontext*) { return TIVRO_OFFLOAD_VERSION; }
// These operations acknowledge with 0 and change nothing, so the engine's state machine can go
// through its steps without a platform action behind them.
int glueOffloadInitialize(gluecontext*) { return 0; }
int glueOffloadShutdown(gluecontext*) { return 0; }
int glueOffloadTransitionAbort(gluecontext*, int) { return 0; }
int glueOffloadTransitionComplete(gluecontext*) { return 0; }
int glueOffloadSuppressTimers(gluecontext*, int) { return 0; }
int glueSignalHiPowerReady(gluecontext*, int) { return 0; }
int glueOffloadIsExceptionPending(gluecontext*, int* out_pending) {
  if (out_pending != nullptr) *out_pending = 0;
  return 0;
}
// Each move of the low-power machine is logged by its state's name.
int glueOffloadNotifyStateChange(gluecontext*, int state) {
  PW_LOG_INFO("Lopower offload state: %s", lopower_state_to_string(state));
  return 0;
}

// The high-power engine subsets fonts for this side; this side only
// receives them.
uint8_t* font_subset_ttf(gluecontext*, const void*, size_t, int, const uint32_t*, int,
                         const uint32_t*, int, uint32_t*, size_t* size) {
  // The size is zeroed along with the null result, so pointer and length agree that there is no
  // font data.
  if (size != nullptr) *size = 0;
  return nullptr;
}
uint8_t* font_subset_atlas(gluecontext*, const void*, size_t, int, const uint32_t*, int,
                           size_t* size) {
  if (size != nullptr) *size = 0;
  return nullptr;
}

// The locale's ten digits and its signs and separators, as the session's
// locale record gives them, for a font subset of this side's locale.
uint32_t* glueGetCodepointsForFontSubset(gluecontext* ctx, int* out_count) {
  // The count is cleared before anything can fail, so each later null return comes with a count of
  // 0. In these returns the comma operator runs the report first and then yields null.
  if (out_count == nullptr)
    return PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr), nullptr;
  *out_count = 0;
  auto* system = ctx != nullptr
                     ? static_cast<vek::graphics::systemcontext*>(glueGetSystemContext(ctx))
                     : nullptr;
  // A missing context, a missing system context and a missing locale all end in the same report.
  if (system == nullptr || !system->hasLocale()) {
    return PRULI_FATAL(kNotFound, "No codepoints found for locale", nullptr, nullptr), nullptr;
  }
  const vek::graphics::LocaleConfig& locale = system->locale();
  const uint32_t marks[] = {locale.plus_sign_prefix,  locale.plus_sign_suffix,
                            locale.minus_sign_prefix, locale.minus_sign_suffix,
                            locale.decimal_separator, locale.grouping_separator};
  // Room for every digit and every mark at once, the case without duplicates, so add needs no
  // bounds check.
  uint32_t points[vek::graphics::LocaleConfig::kDigits + sizeof(marks) / sizeof(marks[0])];
  int count = 0;
  auto add = [&points, &count](uint32_t point) {
    // Zero marks an unused entry, such as the suffix of a sign that is written as a prefix.
    if (point == 0) return;
    // Keeps each code point once. Digits 0 to 9 with '+', '-', '.' and ',' and two empty suffixes
    // give 10 + 4 = 14 points, thus 56 bytes; if both separators were the same character there
    // would be 13.
    for (int i = 0; i < count; ++i) {
      if (points[i] == point) return;
    }
    points[count++] = point;
  };
  for (uint32_t digit : locale.digits) add(digit);
  for (uint32_t mark : marks) add(mark);
  // Reached when a locale is present but all its entries are zero.
  if (count == 0)
    return PRULI_FATAL(kNotFound, "No codepoints found for locale", nullptr, nullptr), nullptr;
  // The points sit on the stack, so they are copied to engine memory that outlives the call. The
  // block is handed to the caller and is not released here.
  auto* copy = static_cast<uint32_t*>(
      glueAllocMemory(ctx, kCodepointsMemoryKind, count * static_cast<int>(sizeof(uint32_t))));
  if (copy == nullptr)
    return PRULI_FATAL(kPruliNoMemory, "Out of memory", nullptr, nullptr), nullptr;
  for (int i = 0; i < count; ++i) copy[i] = points[i];
  *out_count = count;
  return copy;
}

// --- Threads: the engine runs on the render thread alone ---

int create_thread(thread_function, void*) { return kNotSupported; }
int start_thread(void) { return 0; }
int clean_thread(void*) { return 0; }
int thread_sleep(int duration) {
  // Zero and negative durations return at once. The duration is in milliseconds, and for_at_least
  // rounds up to whole clock ticks, so the sleep is not cut short by rounding.
  if (duration > 0) {
    pw::this_thread::sleep_for(
        pw::chrono::SystemClock::for_at_least(std::chrono::milliseconds(duration)));
  }
  return 0;
}

#if defined(VEK_MCU)
int get_thread_id(uint64_t* out) {
  if (out == nullptr) return 22;
  *out = reinterpret_cast<uintptr_t>(pw::this_thread::get_id().native_id());
  return 0;
}
int create_thread_mutex(thread_mutex* mutex) {
  if (mutex == nullptr) return 22;
  // Builds the mutex in the caller's storage, unlocked and with depth 0. It must run before any
  // lock and must not be repeated on a live mutex.
  new (mutex->storage) RecursiveMutex();
  return 0;
}
int delete_thread_mutex(thread_mutex* mutex) {
  if (mutex == nullptr) return 22;
  // The destructor is called by hand because the storage belongs to the caller and is not freed
  // here. The mutex must not be held at this point.
  AsMutex(mutex).~RecursiveMutex();
  return 0;
}
int lock_thread_mutex(thread_mutex* mutex, int mode) {
  if (mutex == nullptr) return 22;
  RecursiveMutex& m = AsMutex(mutex);
  const pw::thread::Id self = pw::this_thread::get_id();
  // Re-entry by the holder only raises the depth; going on to the kernel mutex would lock it twice
  // from one thread. Lock, lock, unlock, unlock takes the depth through 1, 2, 1, 0.
  if (m.depth > 0 && m.owner == self) {
    ++m.depth;
    return 0;
  }
  if (mode == kThreadLockTry) {
    // Try mode gives 16 when another thread holds the mutex; every other mode waits.
    if (!m.mutex.try_lock()) return 16;
  } else {
    m.mutex.lock();
  }
  m.owner = self;
  m.depth = 1;
  return 0;
}
int unlock_thread_mutex(thread_mutex* mutex) {
  if (mutex == nullptr) return 22;
  RecursiveMutex& m = AsMutex(mutex);
  // Unlocking a free mutex, or one held by another thread, is refused with 1 and changes nothing.
  if (m.depth <= 0 || m.owner != pw::this_thread::get_id()) return 1;
  if (--m.depth == 0) {
    // The owner is cleared before the mutex is released. Afterwards another thread may already
    // have stored its own id, which a late write would erase.
    m.owner = pw::thread::Id();
    m.mutex.unlock();
  }
  return 0;
}
int create_thread_semaphore(thread_semaphore* semaphore) {
  if (semaphore == nullptr) return 22;
  // Starts empty, so the first blocking lock waits until some thread calls unlock.
  new (semaphore->storage) pw::sync::BinarySemaphore();
  return 0;
}
int delete_thread_semaphore(thread_semaphore* semaphore) {
  if (semaphore == nullptr) return 22;
  AsSemaphore(semaphore).~BinarySemaphore();
  return 0;
}
int lock_thread_semaphore(thread_semaphore* semaphore, int mode) {
  if (semaphore == nullptr) return 22;
  // Try mode reports 16 at once when there is nothing to take, the same code as for a busy mutex.
  if (mode == kThreadLockTry) return AsSemaphore(semaphore).try_acquire() ? 0 : 16;
  AsSemaphore(semaphore).acquire();
  return 0;
}
int unlock_thread_semaphore(thread_semaphore* semaphore) {
  if (semaphore == nullptr) return 22;
  AsSemaphore(semaphore).release();
  return 0;
}
#else
// The host image runs the firmware's threads on POSIX threads.
int get_thread_id(uint64_t* out) {
  if (out == nullptr) return 22;
  *out =
      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(pthread_self())));
  return 0;
}
int create_thread_mutex(thread_mutex* mutex) {
  if (mutex == nullptr) return 22;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Recursive, so that nested locking by one thread behaves as it does with the MCU's
  // RecursiveMutex.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  const int result = pthread_mutex_init(&mutex->mutex, &attributes);
  // The attributes are needed only during the initialisation, so they are released whether or not
  // it succeeded, and its result is returned afterwards.
  pthread_mutexattr_destroy(&attributes);
  return result;
}
int delete_thread_mutex(thread_mutex* mutex) {
  return mutex == nullptr ? 22 : pthread_mutex_destroy(&mutex->mutex);
}
int lock_thread_mutex(thread_mutex* mutex, int mode) {
  if (mutex == nullptr) return 22;
  return mode == kThreadLockTry ? pthread_mutex_trylock(&mutex->mutex)
                                : pthread_mutex_lock(&mutex->mutex);
}
int unlock_thread_mutex(thread_mutex* mutex) {
  return mutex == nullptr ? 22 : pthread_mutex_unlock(&mutex->mutex);
}
int create_thread_semaphore(thread_semaphore* semaphore) {
  // The first 0 keeps the semaphore within this process, the second starts it empty as on the MCU.
  // This one counts, though: two unlocks before a wait let two waiters through, while a binary
  // semaphore holds one. Code meant for both must not rely on unlocks adding up.
  return semaphore == nullptr ? 22 : sem_init(&semaphore->semaphore, 0, 0);
}
int delete_thread_semaphore(thread_semaphore* semaphore) {
  return semaphore == nullptr ? 22 : sem_destroy(&semaphore->semaphore);
}
int lock_thread_semaphore(thread_semaphore* semaphore, int mode) {
  if (semaphore == nullptr) return 22;
  if (mode == kThreadLockTry) return sem_trywait(&semaphore->semaphore) == 0 ? 0 : 16;
  while (sem_wait(&semaphore->semaphore) != 0) {
    // A signal can interrupt the wait without the semaphore having been taken, so EINTR means wait
    // again; any other error is returned.
    if (errno != EINTR) return errno;
  }
  return 0;
}
int unlock_thread_semaphore(thread_semaphore* semaphore) {
  return semaphore == nullptr ? 22 : sem_post(&semaphore->semaphore);
}
#endif

// --- Time sources: the frame's clocks ---

int64_t get_monotonic_time(void) { return glueMonotonicTime(GLUE_WALL_CLOCK_CONTEXT); }
int64_t get_system_time(void) { return glueEpochTime(GLUE_WALL_CLOCK_CONTEXT); }
// Scaled up from milliseconds, so the value moves in steps of 1000.
int64_t get_system_time_us(void) { return get_system_time() * 1000; }

// --- Console and traces ---

void pruli_port_console_write(const char* text) {
  pw_log_backend_Log(0, PW_LOG_LEVEL_INFO, "pruli", 0, "", 0, "%s", text != nullptr ? text : "");
}
void pruli_port_console_vprintf(const char* format, va_list arguments) {
  // Longer console text is cut to 199 characters plus the terminator.
  char text[200];
  std::vsnprintf(text, sizeof(text), format, arguments);
  pruli_port_console_write(text);
}
void pruli_port_print_backtrace(int) {}
// Reports tracing as off, in keeping with the empty trace functions around it.
int pruli_port_trace_enabled(void) { return 0; }
void pruli_port_trace_begin(const char*) {}
void pruli_port_trace_end(void) {}
void pruli_port_trace_async_begin(const char*, int32_t) {}
void pruli_port_trace_async_end(const char*, int32_t) {}

}  // extern "C"
