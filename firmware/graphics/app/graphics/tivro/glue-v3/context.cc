// The porting layer's system context and the glue functions of this side.
#define PW_LOG_MODULE_NAME "glue-v3"

#include "vek/graphics/tivro/glue-v3/context.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "canvas/canvas.h"
#include "event/event_context.h"
#include "event/event_loop.h"
#include "glue/glue.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/offload.h"
#include "pw_assert/check.h"
#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "pw_thread/sleep.h"
#include "widget/widget_protocol.h"

namespace vek::graphics {
namespace {

constexpr int kGraphicsLumet = 1;
// The screen's size (SetContextSize).
int g_context_width = 480;
// Read when glueCreateContext runs, so SetContextSize affects only contexts created after it.
int g_context_height = 480;
constexpr int64_t kTimerLogLimitMs = 60000;
constexpr int64_t kMonotonicStallCalls = 1000;

// The frame clocks of the engine that rendered last (process-wide time
// sources of the engine: the render thread alone renders).
int64_t g_frame_epoch_ms = 0;
// glueMonotonicTime and glueEpochTime answer from these two values when given
// GLUE_WALL_CLOCK_CONTEXT, which has no system context to ask. syncTime refreshes them.
int64_t g_frame_monotonic_ms = 0;

// What Watch remembers between calls. count is the number of calls in a row that saw the same
// value, the first of them included.
struct MonotonicWatch {
  bool has_previous = false;
  int64_t previous = 0;
  int64_t count = 0;
};
MonotonicWatch g_watch;

HiresTicksFn g_hires_ticks = nullptr;

// Logs before the check so that the text is in the log as a critical entry too. Being noreturn, it
// lets the format methods below end without a return value.
[[noreturn]] void Crash(const char* text) {
  PW_LOG_CRITICAL("%s", text);
  PW_CHECK(false, "%s", text);
  __builtin_unreachable();
}

// Passes the value through unchanged and only logs oddities: a step backward, a clock that stands
// still, and its recovery.
int64_t Watch(int64_t value) {
  if (g_watch.has_previous && value < g_watch.previous) {
    PW_LOG_WARN("glueMonotonicTime has jumped backward (count = %lld, prev_count=%lld)",
                static_cast<long long>(value), static_cast<long long>(g_watch.previous));
  }
  // The very first reading has nothing to compare with and takes the else branch, so count starts
  // at 1.
  if (g_watch.has_previous && value != g_watch.previous) {
    if (g_watch.count >= kMonotonicStallCalls) {
      PW_LOG_INFO("glueMonotonicTime is incrementing again (count=%lld)",
                  static_cast<long long>(g_watch.count));
    }
    g_watch.count = 0;
  } else {
    ++g_watch.count;
    // Tested for equality, so a long stall is reported once, at the 1000th equal reading, and not
    // on every later call.
    if (g_watch.count == kMonotonicStallCalls) {
      PW_LOG_WARN("glueMonotonicTime has not changed in %d calls (count=%lld)",
                  static_cast<int>(kMonotonicStallCalls), static_cast<long long>(g_watch.count));
    }
  }
  g_watch.has_previous = true;
  g_watch.previous = value;
  return value;
}

}  // namespace

systemcontext::~systemcontext() = default;

// The base class has no formatting of its own. The glue functions below format through
// FormatNumber and do not call these three methods.
int systemcontext::formatInt(char*, int, PRULILOCALEFORMATPROPERTIES, int64_t) {
  Crash("Crash: this function must be overridden if used");
}
int systemcontext::formatFloat(char*, int, PRULILOCALEFORMATPROPERTIES, double) {
  Crash("Crash: this function must be overridden if used");
}
int systemcontext::formatTime(char*, int, PRULILOCALEFORMATPROPERTIES, double) {
  Crash("Crash: this function must be overridden if used");
}

// Takes over one frame's times, both for this context and for the process-wide clocks. Clock reads
// during the frame then agree with each other.
void systemcontext::syncTime(gluecontext* glue, const RenderTime& time) {
  epoch_ms_ = TicksToMs(time.wall_clock);
  monotonic_ms_ = TicksToMs(time.elapsed);
  // The offset arrives in units of 1/32768 second: 117964800 becomes 3600 seconds.
  offset_seconds_ = static_cast<int32_t>(time.utc_offset / 32768);
  g_frame_epoch_ms = epoch_ms_;
  g_frame_monotonic_ms = monotonic_ms_;
  // The engine is given local time, the epoch plus the offset in milliseconds, while epoch_ms_
  // itself stays without the offset.
  if (glue != nullptr) glueSetTime(glue, epoch_ms_ + static_cast<int64_t>(offset_seconds_) * 1000);
}

// Prepares the pair that formatter() hands out while a time is being formatted. Without it, time
// formatting yields an empty string.
bool systemcontext::makeEnUsFormatters() {
  en_us_grouping_ = DecimalFormatter::Make(DecimalFormatter::EnUs(), true);
  en_us_plain_ = DecimalFormatter::Make(DecimalFormatter::EnUs(), false);
  return en_us_grouping_.has_value() && en_us_plain_.has_value();
}

// Both formatters are built before any member changes, so a configuration that is refused leaves
// the previous locale in force.
pw::Status systemcontext::setLocale(const LocaleConfig& config) {
  std::optional<DecimalFormatter> grouping = DecimalFormatter::Make(config, true);
  std::optional<DecimalFormatter> plain = DecimalFormatter::Make(config, false);
  if (!grouping.has_value() || !plain.has_value()) {
    PW_LOG_ERROR("Couldn't make DecimalFormatter groupings");
    return pw::Status::Unavailable();
  }
  locale_grouping_ = grouping;
  locale_plain_ = plain;
  locale_ = config;
  has_locale_ = true;
  return pw::OkStatus();
}

// Time text uses the en-US pair whatever the locale is; other numbers use the locale's pair. Null
// means that the chosen formatter has not been made yet.
const DecimalFormatter* systemcontext::formatter(bool grouping) const {
  const std::optional<DecimalFormatter>& chosen =
      formatting_time_ ? (grouping ? en_us_grouping_ : en_us_plain_)
                       : (grouping ? locale_grouping_ : locale_plain_);
  return chosen.has_value() ? &*chosen : nullptr;
}

// The unit text only names the caller in the crash message. A missing glue or system context ends
// here, so callers use the reference without a test.
systemcontext& SystemContextOf(gluecontext* glue, const char* unit) {
  PW_CHECK(glue != nullptr, "glue (%s)", unit);
  auto* context = static_cast<systemcontext*>(glueGetSystemContext(glue));
  PW_CHECK(context != nullptr, "sys_ctxt (%s)", unit);
  return *context;
}

// The next reading counts as the first, so a clock that restarts from a lower value is not logged
// as a jump backward.
void ResetMonotonicWatch() { g_watch = MonotonicWatch{}; }

// Hands back the previous source so that a caller can restore it.
HiresTicksFn SetHiresTicks(HiresTicksFn ticks) {
  HiresTicksFn previous = g_hires_ticks;
  g_hires_ticks = ticks;
  return previous;
}

void SetContextSize(int width, int height) {
  g_context_width = width;
  g_context_height = height;
}

namespace {

// Common end of the integer and float paths. The callers have already checked that buf is not null
// and size is positive, which the writes to buf[0] rely on.
int FormatNumber(gluecontext* glue, char* buf, int size, PRULILOCALEFORMATPROPERTIES properties,
                 const Decimal& value) {
  systemcontext& context = SystemContextOf(glue, "src/app/graphics/tivro/glue-v3/format");
  Decimal decimal = value;
  // Pads a copy, so the caller's value stays as it was. With min_integer_digits 2, 7 becomes 07.
  decimal.PadIntegerTo(properties.min_integer_digits);
  const DecimalFormatter* formatter = context.formatter((properties.flags & 1u) != 0);
  if (formatter == nullptr || !DecimalToUtf8(decimal, *formatter, buf, static_cast<size_t>(size))) {
    PW_LOG_ERROR("Failed to make UTF from our decimal");
    // A truncated result may already stand in buf, so it is cleared to avoid showing a wrong
    // number.
    buf[0] = '\0';
    return 0;
  }
  return static_cast<int>(std::strlen(buf));
}

}  // namespace

}  // namespace vek::graphics

using vek::graphics::SystemContextOf;

extern "C" {

// Creates the engine's context, applies the size and renderer settings, then binds the widgets.
// Null means failure, and nothing is left for the caller to delete.
gluecontext* glueCreateContext(void* user_data) {
  gluecontext* glue = glueCreate(user_data);
  if (glue == nullptr) {
    fatal_error("src/app/graphics/tivro/glue-v3/context", 14, nullptr, nullptr, nullptr, 12);
    return nullptr;
  }
  // The firmware's engine draws with the embedded renderer.
  glueSetDefaultGraphicsEngine(glue, vek::graphics::kGraphicsLumet);
  glueSetFullscreen(glue, 0);
  glueSetInitialSize(glue, vek::graphics::g_context_width, vek::graphics::g_context_height);
  glueSetWindowScale(glue, 1.0f);
  glueSetWindowSize(glue, vek::graphics::g_context_width, vek::graphics::g_context_height);
  // The engine's built-in widgets fill their entries of the widget table.
  if (bind_builtin_widgets() != 0) {
    fatal_error("src/app/graphics/tivro/glue-v3/context", 15, nullptr, nullptr, nullptr, 22);
    // The context exists by now and the caller will only see null, so it has to be deleted here.
    glueDelete(glue);
    return nullptr;
  }
  return glue;
}

void* glueAllocMemory(gluecontext* ctx, int kind, int size) {
  return SystemContextOf(ctx, "glueAllocMemory").allocMemory(kind, size);
}

void* glueReallocMemory(gluecontext* ctx, int kind, void* block, int size) {
  return SystemContextOf(ctx, "glueReallocMemory").reallocMemory(kind, block, size);
}

void glueFreeMemory(gluecontext* ctx, void* block) {
  // Tested before ctx, so freeing null is allowed even without a context.
  if (block == nullptr) return;
  PW_CHECK(ctx != nullptr, "glue (glueFreeMemory)");
  // The engine frees its own record last, after it has cleared the
  // record's tag: the system context is read from the record itself.
  auto* context = static_cast<vek::graphics::systemcontext*>(ctx->system_context);
  PW_CHECK(context != nullptr, "sys_ctxt (glueFreeMemory)");
  context->freeMemory(block);
}

// The marker context is compared first, before ctx is handed to functions that expect a real one.
// A debug time other than 0 overrides the clock and bypasses Watch, so it cannot trigger the stall
// or jump logs.
int64_t glueMonotonicTime(gluecontext* ctx) {
  if (ctx == GLUE_WALL_CLOCK_CONTEXT) return vek::graphics::g_frame_monotonic_ms;
  const int64_t debug = glueGetDebugTime(ctx);
  if (debug != 0) return debug;
  return vek::graphics::Watch(SystemContextOf(ctx, "glueMonotonicTime").getMonotonicTime());
}

// The frame's wall clock; 0 until the application processor has told one
// (its uptime is no epoch).
int64_t glueEpochTime(gluecontext* ctx) {
  if (ctx == GLUE_WALL_CLOCK_CONTEXT) return vek::graphics::g_frame_epoch_ms;
  return SystemContextOf(ctx, "glueEpochTime").getEpochTime();
}

// Stores no deadline here; it only logs one that is far away. With the clock at 1000, a deadline
// of 61000 is silent and 61001 is logged.
int glueRequestTimer(gluecontext* ctx, int64_t deadline) {
  const int64_t ahead = deadline - glueMonotonicTime(ctx);
  if (ahead > vek::graphics::kTimerLogLimitMs) {
    PW_LOG_WARN("Next glueTimer deadline exceeds a minute (scheduled in %lld milliseconds)",
                static_cast<long long>(ahead));
  }
  return 0;
}

int glueTimerEvent(gluecontext* ctx) { return glueDispatchTimerEvents(ctx); }

int glueSetTrovePermissions(gluecontext* ctx) {
  (void)SystemContextOf(ctx, "glueSetTrovePermissions").setTrovePermissions();
  return 0;
}

void* glueCallocMemory(gluecontext* ctx, int kind, int count, int size) {
  if (count <= 0 || size <= 0) return nullptr;
  // Widened before multiplying: 65536 x 32768 is 2147483648, one above INT32_MAX, and is refused
  // instead of wrapping to a negative int.
  const int64_t total = int64_t{count} * size;
  if (total > INT32_MAX) {
    // As an allocation that failed: the caller reports what it could not do.
    PW_LOG_ERROR("glueCallocMemory: %d x %d bytes exceed an allocation", count, size);
    return nullptr;
  }
  void* block = glueAllocMemory(ctx, kind, static_cast<int>(total));
  if (block != nullptr) std::memset(block, 0, static_cast<size_t>(total));
  return block;
}

int glueDeleteContext(gluecontext* ctx) {
  glueDelete(ctx);
  return 0;
}

void glue_reshape(gluecontext* ctx, int width, int height) {
  if (ctx == nullptr || glueIsHeadless(ctx)) return;
  void* canvas = glueGetCanvas(ctx);
  if (canvas == nullptr) return;
  set_canvas_viewport(canvas, width, height, PRULI_UNDEFINED, PRULI_UNDEFINED, PRULI_UNDEFINED);
}

// The value travels to Work through a struct on this stack frame, so run_event_entry has to call
// Work before it returns.
void glue_app_orientation(gluecontext* ctx, int64_t orientation) {
  struct Orientation {
    int32_t value;
    static int Work(gluecontext* ctx, event_context*, int64_t time, void* user) {
      // Looked up again inside the event entry, where the earlier check may no longer hold.
      svgml* top = event_top_view(ctx);
      if (top == nullptr) return 0;
      return dispatch_system_event(top, time, kMarkupOrientate,
                                   static_cast<Orientation*>(user)->value, PRULI_UNDEFINED,
                                   PRULI_UNDEFINED);
    }
  } dispatch{static_cast<int32_t>(orientation)};
  if (ctx == nullptr || event_top_view(ctx) == nullptr) return;
  run_event_entry(ctx, glueMonotonicTime(ctx), Orientation::Work, &dispatch);
}

// Order matters: the deadline is saved as the last animation time and cleared before animate_apps
// runs, so a new deadline set during that call is not wiped out.
int glue_anim_timer(gluecontext* ctx, event_context* timer) {
  if (ctx == nullptr || timer == nullptr) return PRULI_REPORT(kPruliInvalid);
  timer->last_animation_time = timer->animation_deadline;
  timer->animation_deadline = 0;
  return animate_apps(ctx, timer, glueMonotonicTime(ctx));
}

// Blocks the calling thread and warns each time. A zero or negative duration is logged but does
// not sleep.
int glueThreadSleep(gluecontext*, int ms) {
  PW_LOG_WARN(
      "glueThreadSleep() occurred. Please report in the engine port's issue tracker (%d ms)", ms);
  if (ms > 0)
    pw::this_thread::sleep_for(
        pw::chrono::SystemClock::for_at_least(std::chrono::milliseconds(ms)));
  return 0;
}

int glueSignalLoPowerReady(gluecontext*) {
  PW_LOG_INFO("glueSignalLoPowerReady");
  return 0;
}

// The signal number itself is packed into the pointer. It is no address, so signalMainThread must
// convert it back and not dereference it.
int glueSignalMainThread(gluecontext* ctx, int signal) {
  SystemContextOf(ctx, "glueSignalMainThread")
      .signalMainThread(reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
  return 0;
}

int gluePostRedisplay(gluecontext* ctx) {
  SystemContextOf(ctx, "gluePostRedisplay").postRedisplay();
  return 0;
}

void* glueGetFrameBuffer(gluecontext* ctx) {
  return SystemContextOf(ctx, "glueGetFrameBuffer").getFramebuffer();
}

int glueSwapFrameBuffer(gluecontext* ctx) {
  SystemContextOf(ctx, "glueSwapFrameBuffer").swapFramebuffer();
  return 0;
}

// Passes on the result of sendMessage, whereas the neighbouring calls discard theirs and return 0.
int glueOffloadSendMessage(gluecontext* ctx, const uint8_t* header, int header_length,
                           const uint8_t* payload, int payload_length) {
  return SystemContextOf(ctx, "glueOffloadSendMessage")
      .sendMessage(header, header_length, payload, payload_length);
}

// Makes no locale check of its own. Without a formatter, FormatNumber logs the failure and leaves
// an empty string with result 0.
int glueFormatInt(gluecontext* glue, char* buf, int size, PRULILOCALEFORMATPROPERTIES properties,
                  int64_t value) {
  PW_CHECK(size > 0, "n > 0");
  PW_CHECK(buf != nullptr, "str");
  return vek::graphics::FormatNumber(glue, buf, size, properties,
                                     vek::graphics::Decimal::FromInt(value));
}

int glueFormatFloat(gluecontext* glue, char* buf, int size, PRULILOCALEFORMATPROPERTIES properties,
                    double value) {
  PW_CHECK(size > 0, "n > 0");
  PW_CHECK(buf != nullptr, "str");
  vek::graphics::systemcontext& context = SystemContextOf(glue, "glueFormatFloat");
  // A time needs no locale because it uses the en-US formatters. For other numbers -1 tells a
  // missing locale apart from the 0 returned for a value that cannot be formatted.
  if (!context.hasLocale() && !context.formattingTime()) {
    PW_LOG_ERROR("glueFormatFloat: no locale yet");
    buf[0] = '\0';
    return -1;
  }
  std::optional<vek::graphics::Decimal> decimal = vek::graphics::Decimal::FromDouble(
      value, properties.min_fraction_digits, properties.max_fraction_digits);
  // NaN, infinities and magnitudes of 1e18 or more have no Decimal and give an empty string.
  if (!decimal.has_value()) {
    buf[0] = '\0';
    return 0;
  }
  return vek::graphics::FormatNumber(glue, buf, size, properties, *decimal);
}

int glueFormatTime(gluecontext* glue, char* buf, int size, PRULILOCALEFORMATPROPERTIES properties,
                   double value) {
  vek::graphics::systemcontext& context = SystemContextOf(glue, "glueFormatTime");
  // The flag makes both the locale check and the formatter choice below treat the number as a
  // time. It must be cleared afterwards, or later plain numbers would come out in en-US form.
  context.setFormattingTime(true);
  const int result = glueFormatFloat(glue, buf, size, properties, value);
  context.setFormattingTime(false);
  return result;
}

// Null texts are replaced before they reach the %s conversions, which need real strings.
int glueWriteLogEntry(const char* source_path, int line, int code, const char* message,
                      const char* item, const char* location) {
  // A string entry (token 0), not a tokenized one: the text comes from the
  // engine at run time.
  pw_log_backend_Log(0, PW_LOG_LEVEL_INFO, "pruli_lopower", 0,
                     source_path != nullptr ? source_path : "", line, "Error: %d %s %s %s", code,
                     message != nullptr ? message : "", item != nullptr ? item : "null",
                     location != nullptr ? location : "null");
  return 0;
}

// While the offload side is not ready, the signal is not delivered and the result is still 0, the
// same as for success.
int glue_app_signal(gluecontext* glue, int64_t time, int signal) {
  if (offload_is_ready_for_signal(glue) == 0) return 0;
  const int result = glueSignalEvent(glue, time, signal);
  if (result != 0)
    return fatal_error(__FILE__, __LINE__, "signal delivery failed", nullptr, nullptr, result);
  return 0;
}

// Six ticks make one unit of the result, so 600 ticks give 100. It stays 0 until SetHiresTicks has
// set a source.
uint64_t get_trace_time_us(void) {
  return vek::graphics::g_hires_ticks != nullptr ? vek::graphics::g_hires_ticks() / 6 : 0;
}

}  // extern "C"
