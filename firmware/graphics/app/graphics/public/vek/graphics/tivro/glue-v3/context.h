#pragma once

// The engine's porting layer on the MCU: the system context that every
// engine context of the firmware owns through its user data, and the glue
// functions the engine calls on this side (memory, time from the render
// tick, polled timers, number formatting, logs, signals, offload). The host
// bridge and file layer of the engine (glue/glue_host_bridge.h,
// glue/glue_file.h, offload/offload_host.h, thread/thread.h) are served in
// context.cc and host_bridge.cc.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "display_offload/render_session_manager/offload_telemetry.h"
#include "display_offload/render_session_manager/owned_buffer.h"
#include "display_offload/render_session_manager/render_session.h"
#include "glue/glue_types.h"
#include "lumet/nema.h"
#include "pw_status/status.h"
#include "vek/graphics/tivro/glue-v3/decimal_formatter.h"

struct event_context;

extern "C" {

// The engine's number-format properties, four bytes passed by value:
// minimum integer digits, minimum and maximum fraction digits, and flags
// (bit 0: group digits).
typedef struct PRULILOCALEFORMATPROPERTIES {
  int8_t min_integer_digits;
  uint8_t min_fraction_digits;
  uint8_t max_fraction_digits;
  uint8_t flags;
} PRULILOCALEFORMATPROPERTIES;

// An engine context of the screen's size (SetContextSize) on this side, its
// user data the system context; null (and error 12 reported) when it cannot
// be made.
gluecontext* glueCreateContext(void* user_data);
int glueFormatInt(gluecontext* glue, char* buf, int size, PRULILOCALEFORMATPROPERTIES properties,
                  int64_t value);
int glueFormatFloat(gluecontext* glue, char* buf, int size, PRULILOCALEFORMATPROPERTIES properties,
                    double value);
int glueFormatTime(gluecontext* glue, char* buf, int size, PRULILOCALEFORMATPROPERTIES properties,
                   double value);
int glueThreadSleep(gluecontext* glue, int ms);
// Asks the session's context to hand the engine its authorized bindings
// (the context's setTrovePermissions); 0.
int glueSetTrovePermissions(gluecontext* glue);
// count x size zero-filled bytes of the kind: none for a count or size of 0
// (the allocator is not asked), or for a product beyond what an allocation
// takes (logged; the caller sees a failed allocation).
void* glueCallocMemory(gluecontext* glue, int kind, int count, int size);
// Deletes the engine context (glueDelete); 0.
int glueDeleteContext(gluecontext* glue);
// The canvas's viewport becomes width x height (depth and origin unset);
// nothing for a headless context or one without a canvas.
void glue_reshape(gluecontext* glue, int width, int height);
// An orientation event (system event 38, the value as its first argument)
// for the context's views; nothing without a view.
void glue_app_orientation(gluecontext* glue, int64_t orientation);
// The engine's animation timer fired: its scheduled time (the events'
// animation deadline) becomes its last-fired time and is cleared, then the
// application animation step runs; its result (22 without a timer).
int glue_anim_timer(gluecontext* glue, struct event_context* timer);
// Delivers a signal when the offload layer lets it through now.
int glue_app_signal(gluecontext* glue, int64_t time, int signal);
// Microseconds of the MCU's 6 MHz high-resolution timer.
uint64_t get_trace_time_us(void);

}  // extern "C"

namespace vek::graphics {

using display_offload::display_offload_telemetry::TelemetryMessage;
using display_offload::render_session_manager::LocaleConfig;
using display_offload::render_session_manager::OwnedBuffer;
using display_offload::render_session_manager::RenderTime;

// Base of every engine context of the porting layer: the locale and its
// formatters, and the frame's clocks. The first operations of the engine
// context's interface; formatting through the context itself is not used on
// this side (the engine formats through the glue functions).
class systemcontext {
 public:
  systemcontext() = default;
  virtual ~systemcontext();
  systemcontext(const systemcontext&) = delete;
  systemcontext& operator=(const systemcontext&) = delete;

  virtual void swapFramebuffer() = 0;
  virtual void swapFramebufferPartial(int x, int y, int width, int height) = 0;
  virtual void signalMainThread(void* value) = 0;
  virtual void postRedisplay() = 0;
  virtual lumet::SkSurface* getFramebuffer() = 0;
  virtual int sendMessage(const uint8_t* header, int header_length, const uint8_t* payload,
                          int payload_length) = 0;
  virtual pw::Status setTrovePermissions() = 0;
  virtual void* allocMemory(int type, int size) = 0;
  virtual void* reallocMemory(int type, void* ptr, int size) = 0;
  virtual void freeMemory(void* ptr) = 0;
  virtual size_t getMemoryPoolSize(int type) = 0;
  virtual size_t getMemoryPoolUsed(int type) = 0;
  // Stop the firmware: "Crash: this function must be overridden if used".
  virtual int formatInt(char* buf, int size, PRULILOCALEFORMATPROPERTIES properties, int64_t value);
  virtual int formatFloat(char* buf, int size, PRULILOCALEFORMATPROPERTIES properties,
                          double value);
  virtual int formatTime(char* buf, int size, PRULILOCALEFORMATPROPERTIES properties, double value);
  virtual int64_t getEpochTime() { return epoch_ms_; }
  virtual int64_t getMonotonicTime() { return monotonic_ms_; }
  virtual void sendTelemetry(const TelemetryMessage& message) = 0;

  // The frame's clocks from the render tick (ticks of 1/32768 s, cut toward
  // zero), then the engine's local time.
  void syncTime(gluecontext* glue, const RenderTime& time);
  // The two en-US formatters; false when either cannot be made.
  bool makeEnUsFormatters();
  // The locale's formatters; UNAVAILABLE ("Couldn't make DecimalFormatter
  // groupings") when either cannot be made, the previous locale then stays.
  pw::Status setLocale(const LocaleConfig& config);

  bool hasLocale() const { return has_locale_; }
  const LocaleConfig& locale() const { return locale_; }
  bool formattingTime() const { return formatting_time_; }
  void setFormattingTime(bool on) { formatting_time_ = on; }
  // The formatter a number is written with: en-US while a time is
  // formatted, else the locale's; none before they exist.
  const DecimalFormatter* formatter(bool grouping) const;
  int32_t offsetSeconds() const { return offset_seconds_; }

 private:
  LocaleConfig locale_{};
  bool has_locale_ = false;
  bool formatting_time_ = false;
  std::optional<DecimalFormatter> locale_grouping_;
  std::optional<DecimalFormatter> locale_plain_;
  std::optional<DecimalFormatter> en_us_grouping_;
  std::optional<DecimalFormatter> en_us_plain_;
  int64_t epoch_ms_ = 0;
  int64_t monotonic_ms_ = 0;
  int32_t offset_seconds_ = 0;
};

// The engine context's system context; the firmware stops when the engine
// context or its system context is missing.
systemcontext& SystemContextOf(gluecontext* glue, const char* unit);

// Ticks of 1/32768 s to milliseconds, cut toward zero.
constexpr int64_t TicksToMs(int64_t ticks) { return ticks * 125 / 4096; }
// Milliseconds to ticks of 1/32768 s, cut toward zero.
constexpr int64_t MsToTicks(int64_t ms) { return ms * 4096 / 125; }

// The process-wide watch over the monotonic frame clock (render thread
// only); tests start it over.
void ResetMonotonicWatch();

// The high-resolution timer's ticks (6 MHz), which the board supplies;
// null reads 0. Returns the previous source.
using HiresTicksFn = uint64_t (*)();
HiresTicksFn SetHiresTicks(HiresTicksFn ticks);

// The size of the contexts glueCreateContext makes from now on: the board's
// screen, which the board's render services set before the engine starts
// (480 x 480 until then).
void SetContextSize(int width, int height);

}  // namespace vek::graphics
