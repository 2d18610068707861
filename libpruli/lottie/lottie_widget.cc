// The "LottiePlayer" widget.
#include "lottie/lottie_widget.h"

#include <math.h>
#include <string.h>
#include <time.h>

#include "canvas/canvas.h"
#include "event/event_timers.h"
#include "gl/gfx_engine.h"
#include "gl/gfx_types.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_render.h"
#include "log/log.h"
#include "lottie/binary_format.h"
#include "lottie/canvas_renderer.h"
#include "lottie/lottie_engine.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_events.h"
#include "widget/widget_builtin.h"

namespace lottie {
namespace {

// Plays an animation inside an element by keeping all playback state in that element's data block
// and changing it as events arrive. Callback finds the block and picks the phase, then HandleEvent
// routes the event. Load stores the end frame and the milliseconds per frame, which timer ticks
// need to turn elapsed time into frames. A begin trigger arms the timer, ticks move the progress
// on and ask for a redraw, and paint opens the file again to draw at the stored progress. Timers,
// clock, file access and drawing are reached through widget_hooks(), so replacing a hook changes
// every later call.
constexpr const char* kWidgetSource = "libpruli/lottie/lottie_widget";
constexpr float kEpsilon = 1.1920929e-7f;
constexpr int32_t kUndefinedInteger = INT32_MIN;
constexpr int kClipLimit = 399;

using namespace widget_off;

// The offset is one of the widget_off constants. T must match what the tables below declare for
// it, as nothing checks the width: kSource is read as uint16_t, kProgress as float.
template <typename T>
T Get(const uint8_t* data, int offset) {
  return Load<T>(data + offset);
}
template <typename T>
void Set(uint8_t* data, int offset, T value) {
  Store(data + offset, value);
}

gluecontext* EngineOf(svgml* view) { return view != nullptr ? view->ctx : nullptr; }

// The engine's own hooks.
// The element's timer of kind 0 from this widget: repeating at the
// animation interval (code -1, a negative 64-bit delay), or cleared (0).
int EngineSchedule(svgml* view, uint32_t element) {
  int64_t code = kTimerEvery10ms;
  // The signed code is widened to 64 bits and passed as a low and a high half; for -1 both halves
  // are 0xFFFFFFFF.
  auto bits = static_cast<uint64_t>(code);
  return set_event_timer_2(view, element, static_cast<uint32_t>(bits),
                           static_cast<uint32_t>(bits >> 32), 0, kTimerSourceWidget);
}
int EngineClear(svgml* view, uint32_t element) {
  return set_event_timer_2(view, element, 0, 0, 0, kTimerSourceWidget);
}
void EngineRedraw(svgml* view) {
  if (gluecontext* ctx = EngineOf(view)) glueRequestRedraw(ctx);
}
int64_t EngineEpoch(svgml* view) {
  gluecontext* ctx = EngineOf(view);
  return ctx != nullptr ? glueEpochTime(ctx) : 0;
}
uint32_t EngineMarkupEvent(int32_t event) { return map_pruli_event_to_xml_event(event); }
// The size is asked for only when the position succeeded. The outputs are written even on failure,
// so the caller must look at the return code before using them.
int EngineElementBox(svgml* view, uint32_t element, float* x, float* y, float* w, float* h) {
  int32_t px = 0, py = 0, pw = 0, ph = 0;
  int rc = pruliGetElementPosition(view, element, &px, &py);
  if (rc == 0) rc = pruliGetElementSize(view, element, &pw, &ph);
  *x = static_cast<float>(px);
  *y = static_cast<float>(py);
  *w = static_cast<float>(pw);
  *h = static_cast<float>(ph);
  return rc;
}
// The top canvas context's opacity (16.16), 1 without a canvas.
float EngineCanvasOpacity(svgml* view) {
  gluecontext* ctx = EngineOf(view);
  void* canvas = ctx != nullptr ? glueGetCanvas(ctx) : nullptr;
  CanvasContext* top = canvas != nullptr ? get_canvas_context(canvas) : nullptr;
  // A stored opacity of 32768 gives 0.5.
  return top != nullptr ? static_cast<float>(top->opacity) / 65536.0f : 1.0f;
}
struct NativeDraw {
  int (*draw)(lumet::SkCanvas* canvas, void* user);
  void* user;
};
int NativeTrampoline(gfxengine*, int kind, void* canvas, void* user) {
  // The void pointer may be cast to a canvas only for this kind, so the kind is checked before the
  // cast.
  if (kind != NativeObjectLumetCanvas || canvas == nullptr)
    return fatal_error(kWidgetSource, __LINE__, 0, 0, 0, kPruliInvalid);
  auto* d = static_cast<NativeDraw*>(user);
  return d->draw(static_cast<lumet::SkCanvas*>(canvas), d->user);
}
int EngineDrawNative(svgml* view, int (*draw)(lumet::SkCanvas* canvas, void* user), void* user) {
  gluecontext* ctx = EngineOf(view);
  auto* engine = ctx != nullptr ? static_cast<gfxengine*>(glueGetGfx(ctx)) : nullptr;
  if (engine == nullptr || glueGetCanvas(ctx) == nullptr)
    return fatal_error(kWidgetSource, __LINE__, 0, 0, 0, kPruliInvalid);
  // The pair lives on this stack frame and is passed by address, so the trampoline has to run
  // before drawNative returns.
  NativeDraw d{draw, user};
  return engine->drawNative(NativeTrampoline, NativeObjectLumetCanvas, &d);
}

// Sets every hook. The widget still tests hooks for null before calling them, because a
// replacement set may leave some out.
WidgetHooks MakeEngineHooks() {
  WidgetHooks h;
  h.schedule = EngineSchedule;
  h.clear = EngineClear;
  h.request_redraw = EngineRedraw;
  h.epoch_ms = EngineEpoch;
  h.markup_event = EngineMarkupEvent;
  h.element_box = EngineElementBox;
  h.canvas_opacity = EngineCanvasOpacity;
  h.draw_native = EngineDrawNative;
  h.open_animation = OpenCachedAnimation;
  h.close_animation = CloseCachedAnimation;
  return h;
}

// One open animation file for the length of a call.
class ScopedAnimation {
 public:
  // Source 0 means that no source is set, so the open hook is not called and open() stays false.
  ScopedAnimation(svgml* view, uint16_t source) : view_(view) {
    WidgetHooks& h = widget_hooks();
    if (source != 0 && h.open_animation != nullptr) {
      open_ = h.open_animation(view, source, &buffer_, &size_, &file_);
    }
  }
  ~ScopedAnimation() {
    // Closes only what was opened. A file that opened with a null buffer still counts as open and
    // is closed here too.
    if (open_ && widget_hooks().close_animation != nullptr)
      widget_hooks().close_animation(view_, file_);
  }
  bool open() const { return open_; }
  const uint8_t* buffer() const { return buffer_; }
  size_t size() const { return size_; }

 private:
  svgml* view_;
  bool open_ = false;
  // Points into the open file, so it must not be used after this object is destroyed.
  const uint8_t* buffer_ = nullptr;
  size_t size_ = 0;
  void* file_ = nullptr;
};

// These values are stored in the kPlaybackSync byte and compared with ProgressSync, so the two
// must stay in step. The attribute row takes the table's size in bytes, not its entry count.
const pruliwidgetenum kSyncNames[] = {{0, "none"}, {1, "clock-seconds"}};
// Puts the datatype above a low byte of 0xFF: datatype 3 would give 0x3FF.
constexpr uint32_t Type(uint32_t datatype) { return 0xFFu | (datatype << 8); }

}  // namespace

// The hooks are built on the first call and shared from then on. Returning a reference lets a
// caller save, replace and restore the whole set by assignment.
WidgetHooks& widget_hooks() {
  static WidgetHooks hooks = MakeEngineHooks();
  return hooks;
}

// Each row names the offset and byte count of its value in the data block. A trigger takes 12
// bytes: for begin, the 8-byte event set at 16 and the float delay at 24, ending at 28 where the
// interval starts. The delay therefore has no row of its own.
const pruliwidgetattribute LottieWidget::kWidgetAttributes[6] = {
    {"LottiePlayer.anim-begin", Type(SVGML_DT_TRIGGER), nullptr, nullptr, 0, kBegin, 12, 0, 1},
    {"LottiePlayer.anim-end", Type(SVGML_DT_TRIGGER), nullptr, nullptr, 0, kEnd, 12, 0, 1},
    {"LottiePlayer.playback-sync", Type(SVGML_DT_ENUM), nullptr, kSyncNames, 0, kPlaybackSync, 1,
     sizeof(kSyncNames), 1},
    {"LottiePlayer.progress", Type(SVGML_DT_FLOAT), nullptr, nullptr, 0, kProgress, 4, 0, 1},
    {"LottiePlayer.repeat-count", Type(SVGML_DT_INT), nullptr, nullptr, 0, kRepeatCount, 4, 0, 1},
    {"LottiePlayer.source", Type(SVGML_DT_NAME), nullptr, nullptr, 0, kSource, 2, 0, 1},
};

// State the player writes itself. Together with the attribute rows these cover bytes 0 to 63 with
// no overlap, so moving or widening one value means checking its neighbours.
const pruliwidgetfield LottieWidget::kWidgetFields[6] = {
    {"int32_t", "_field_end_frame_", kEndFrame, 4, 1},
    {"float", "_field_interval_", kInterval, 4, 1},
    {"uint8_t", "_field_state_", kState, 1, 1},
    {"int64_t", "_field_start_time_", kStartTime, 8, 1},
    {"int64_t", "_field_previous_draw_time_", kPreviousDrawTime, 8, 1},
    {"int32_t", "_field_loop_count_", kLoopCount, 4, 1},
};

// The two sixes are the lengths of the attribute and field tables and must change with them.
const pruliwidgetdefinition pruliLottiePlayer = {"LottiePlayer",
                                                 LottieWidget::kWidgetAttributes,
                                                 LottieWidget::kWidgetFields,
                                                 nullptr,
                                                 LottieWidget::Callback,
                                                 PRULI_WIDGET_CALLBACK,
                                                 kSize,
                                                 6,
                                                 6,
                                                 1,
                                                 0,
                                                 nullptr,
                                                 0};

int BindLottieWidget() { return bind_builtin_widget_definition(&pruliLottiePlayer); }

uint32_t get_svgml_duration(svgml*, float ms) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (ms != ms) return 0x80000000u;
  if (ms < 0) {
    fatal_error(kWidgetSource, __LINE__, 0, 0, 0, kPruliTooLarge);
    return 0;
  }
  // Tested before the cast, since converting a float beyond the range of uint32_t is undefined.
  // Values in range lose their fraction, so 500.7 gives 500.
  if (ms >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(ms);
}

// The event loop hands a widget (view, source, target, time, event, x, y,
// z): a dispatched event ("load" among them) carries its phase in z, while
// the drawing walk's "paint" carries its phase in x.
int LottieWidget::Callback(svgml* view, uint32_t, uint32_t target, int64_t time, int32_t event,
                           int32_t x, intptr_t, intptr_t z) {
  // The block belongs to the target element; the event's source plays no part.
  auto* data = static_cast<uint8_t*>(pruliGetWidgetContext(view, target, &pruliLottiePlayer));
  if (data == nullptr || EngineOf(view) == nullptr)
    return fatal_error(kWidgetSource, __LINE__, 0, 0, 0, kPruliInvalid);
  int32_t phase = event == kEventPaint ? x : static_cast<int32_t>(z);
  return HandleEvent(data, view, target, time, event, phase);
}

// Works in two steps: first the player's own handling of the event, then the begin and end
// triggers. Timer and null events return before the triggers, as do a paint in phase 1 and a
// reload while playing, which arms the timer again.
int LottieWidget::HandleEvent(uint8_t* data, svgml* view, uint32_t element, int64_t time,
                              int32_t event, int32_t arg) {
  WidgetHooks& h = widget_hooks();
  bool playing = data[kState] == 1;
  switch (event) {
    case kEventPaint:
      if (arg == 1) return OnDraw(data, view, element);
      break;
    case kEventTimer:
      OnTimerTick(data, view, time);
      return 0;
    case kEventLoad:
      if (arg == 1) OnLoad(data, view);
      break;
    case kEventReload:
      if (playing) return h.schedule != nullptr ? h.schedule(view, element) : 0;
      break;
    case kEventNull:
      if (playing) Stop(data, view, element);
      return 0;
    default:
      break;
  }
  // Read again because OnLoad may just have stopped the player, and a load trigger must then be
  // able to start it.
  playing = data[kState] == 1;
  uint32_t code = h.markup_event != nullptr ? h.markup_event(event) : static_cast<uint32_t>(event);
  eventset begin = Get<uint64_t>(data, kBegin), end = Get<uint64_t>(data, kEnd);
  // Bit 0 in the begin set makes load start the player as well, without the load bit itself being
  // set.
  bool b =
      EVENTSET_ISSET(&begin, code) != 0 || (event == kEventLoad && EVENTSET_ISSET(&begin, 0) != 0);
  bool e = EVENTSET_ISSET(&end, code) != 0;
  // An event in both sets works as a toggle, so this must come before the single cases.
  if (b && e) return playing ? Stop(data, view, element) : Start(data, view, element, time);
  if (b && !playing) return Start(data, view, element, time);
  if (e && playing) return Stop(data, view, element);
  return 0;
}

// Does nothing while already playing, so a repeated begin event resets neither the loop count nor
// the start time.
int LottieWidget::Start(uint8_t* data, svgml* view, uint32_t element, int64_t time) {
  if (data[kState] == 1) return 0;
  Set<int32_t>(data, kLoopCount, 0);
  int64_t start = time;
  // Keeps the event's time without the delay. The first tick past a 500 ms delay therefore
  // advances by those 500 ms, 15 frames at 30 a second.
  Set<int64_t>(data, kPreviousDrawTime, time);
  data[kState] = 1;
  float delay = Get<float>(data, kBeginDelay);
  // A NaN delay means none and fails the self-comparison, leaving the start at the event's time.
  if (delay == delay) start += get_svgml_duration(view, delay);
  Set<int64_t>(data, kStartTime, start);
  float progress = Get<float>(data, kProgress);
  // A run that reached its end left the progress there, so it is rewound. One stopped midway
  // continues from where it was.
  if (progress != progress || progress >= static_cast<float>(Get<int32_t>(data, kEndFrame))) {
    Set<float>(data, kProgress, 0);
  }
  WidgetHooks& h = widget_hooks();
  return h.schedule != nullptr ? h.schedule(view, element) : 0;
}

int LottieWidget::Stop(uint8_t* data, svgml* view, uint32_t element) {
  // Cleared before the hook is called, so the player counts as stopped even when clearing the
  // timer fails. The progress is left as it is.
  data[kState] = 0;
  WidgetHooks& h = widget_hooks();
  int rc = h.clear != nullptr ? h.clear(view, element) : 0;
  return rc != 0 ? fatal_error(kWidgetSource, __LINE__, 0, 0, 0, kPruliInvalid) : 0;
}

int LottieWidget::OnLoad(uint8_t* data, svgml* view) {
  data[kState] = 0;
  ScopedAnimation file(view, Get<uint16_t>(data, kSource));
  // A missing file is not an error: the player stays stopped and keeps the end frame and interval
  // it had.
  if (!file.open()) return 0;
  if (file.buffer() == nullptr || file.size() < kHeaderSize) {
    return fatal_error(kWidgetSource, __LINE__, 0, 0, 0, kPruliInvalid);
  }
  Header header = Header::Read(file.buffer());
  Set<int32_t>(data, kEndFrame, header.out_point);
  // At 30 frames a second the interval is 33.333 ms. A rate of 0 stores 0, which the tick takes as
  // no movement.
  Set<float>(data, kInterval,
             header.frame_rate != 0 ? 1000.0f / static_cast<float>(header.frame_rate) : 0.0f);
  return 0;
}

// Turns the time since the previous tick into frames, so late or uneven ticks do not change the
// playing speed. Ticks before the start time return without touching any state.
int LottieWidget::OnTimerTick(uint8_t* data, svgml* view, int64_t time) {
  if (data[kState] != 1 || time < Get<int64_t>(data, kStartTime)) return 0;
  // Holds only while the progress is not above 0, as at a fresh start or after a wrap. In between,
  // the frames follow elapsed time alone.
  if (data[kPlaybackSync] == static_cast<uint8_t>(ProgressSync::kClockSeconds) &&
      !(Get<float>(data, kProgress) > 0)) {
    SynchronizePlayback(data, view, time, ProgressSync::kClockSeconds);
  }
  float interval = Get<float>(data, kInterval);
  float delta = 0;
  if (isfinite(interval) && fabsf(interval) > kEpsilon) {
    delta = static_cast<float>(time - Get<int64_t>(data, kPreviousDrawTime)) / interval;
  }
  Set<int64_t>(data, kPreviousDrawTime, time);
  float progress = Get<float>(data, kProgress) + delta;
  Set<float>(data, kProgress, progress);
  if (progress >= static_cast<float>(Get<int32_t>(data, kEndFrame))) {
    int32_t repeat = Get<int32_t>(data, kRepeatCount);
    // An undefined count repeats without end and leaves the loop counter alone. Otherwise passes
    // are counted, and counts of 0 and 1 both stop after the first pass.
    if (repeat != kUndefinedInteger) {
      int32_t loops = Get<int32_t>(data, kLoopCount) + 1;
      Set<int32_t>(data, kLoopCount, loops);
      if (loops >= repeat) {
        data[kState] = 0;
        return 0;
      }
    }
    // The overshoot is dropped: reaching 63 of 60 frames restarts at 0, not at 3.
    Set<float>(data, kProgress, 0);
  }
  if (view != nullptr) view->state_flags |= SVGML_VIEW_LAYOUT;  // bit 0x8000: redraw the view
  WidgetHooks& h = widget_hooks();
  if (h.request_redraw != nullptr) h.request_redraw(view);
  return 0;
}

int LottieWidget::SynchronizePlayback(uint8_t* data, svgml* view, int64_t time, ProgressSync mode) {
  if (view == nullptr || EngineOf(view) == nullptr)
    return fatal_error(kWidgetSource, __LINE__, 0, 0, 0, kPruliInvalid);
  if (mode != ProgressSync::kClockSeconds) return 0;
  float interval = Get<float>(data, kInterval);
  float progress = 0;
  WidgetHooks& h = widget_hooks();
  // Without a usable interval or a clock the progress becomes 0.
  if (isfinite(interval) && interval > kEpsilon && h.epoch_ms != nullptr) {
    int64_t epoch = h.epoch_ms(view);
    time_t seconds = static_cast<time_t>(epoch / 1000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    // Milliseconds since the UTC minute began: 12:00:30.250 gives 30 * 1000 + 250 = 30250, which
    // is frame 907.5 at 33.333 ms a frame.
    int64_t ms = static_cast<int64_t>(utc.tm_sec) * 1000 + epoch % 1000;
    // The smaller of the event time and the clock's value is used, so at event time 5000 that same
    // clock gives frame 150.
    progress = static_cast<float>(time < ms ? time : ms) / interval;
  }
  Set<float>(data, kProgress, progress);
  return 0;
}

int LottieWidget::OnDraw(uint8_t* data, svgml* view, uint32_t element) {
  if (view == nullptr || element == 0)
    return fatal_error(kWidgetSource, __LINE__, 0, 0, 0, kPruliInvalid);
  // Must stay in scope until draw_native returns, because the record below points into its buffer.
  ScopedAnimation file(view, Get<uint16_t>(data, kSource));
  if (!file.open()) return 0;
  if (file.buffer() == nullptr) return fatal_error(kWidgetSource, __LINE__, 0, 0, 0, kPruliInvalid);
  WidgetHooks& h = widget_hooks();
  if (h.element_box == nullptr || h.draw_native == nullptr)
    return fatal_error(kWidgetSource, __LINE__, 0, 0, 0, kPruliInvalid);
  float x = 0, y = 0, w = 0, hgt = 0;
  int rc = h.element_box(view, element, &x, &y, &w, &hgt);
  if (rc != 0) return fatal_error(kWidgetSource, __LINE__, 0, 0, 0, rc);
  float limit = static_cast<float>(kClipLimit);
  // The part of the box between 0 and 399 on this axis: x 398 with width 20 leaves 399 - 398 = 1.
  // The result only decides whether to draw; the renderer still gets the full box size.
  float visible_w = fminf(x + w, limit) - fmaxf(x, 0.0f);
  float visible_h = fminf(y + hgt, limit) - fmaxf(y, 0.0f);
  if (!(visible_w > 0) || !(visible_h > 0)) return 0;
  DrawRecord record{file.buffer(),
                    file.size(),
                    w,
                    hgt,
                    Get<float>(data, kProgress),
                    h.canvas_opacity != nullptr ? h.canvas_opacity(view) : 1.0f};
  return h.draw_native(view, DrawFrame, &record);
}

// Receives the DrawRecord that OnDraw built on its stack. Opacity is clamped to 0 to 1, and both
// it and the time are set before Paint.
int LottieWidget::DrawFrame(lumet::SkCanvas* canvas, void* user) {
  const auto* record = static_cast<const DrawRecord*>(user);
  CanvasRenderer renderer(record->animation, record->size, canvas, record->w, record->h);
  float opacity = record->opacity;
  renderer.set_opacity(opacity < 0 ? 0 : opacity > 1 ? 1 : opacity);
  renderer.set_time(record->progress);
  renderer.Paint();  // a renderer error is reported by the renderer
  return 0;
}

}  // namespace lottie
