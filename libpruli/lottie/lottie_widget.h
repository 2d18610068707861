#pragma once

// The "LottiePlayer" widget: plays a Lottie animation file inside its box.
// The widget advances a frame counter on the element's timer, starts and
// stops on its trigger events, can lock its progress to the clock's seconds,
// and draws each frame with the canvas renderer through the graphics
// engine's native drawing (kind 1: the embedded renderer's canvas).
//
// What the widget asks of the engine (timers, redraws, the clock, the
// animation file through the asset cache, the element's box, the canvas
// opacity and native drawing) goes through `WidgetHooks`, so that tests
// drive it with a clock and a canvas of their own.

#include <stddef.h>
#include <stdint.h>

#include "lumet/canvas.h"
#include "svgml/svgml_types.h"
#include "widget/widget.h"

namespace lottie {

enum class ProgressSync : uint8_t { kNone = 0, kClockSeconds = 1 };

// Offsets in the element's 68-byte widget data block.
namespace widget_off {
constexpr int kStartTime = 0, kPreviousDrawTime = 8, kBegin = 16, kBeginDelay = 24, kInterval = 28,
              kEnd = 32, kProgress = 44, kRepeatCount = 48, kLoopCount = 52, kEndFrame = 56,
              kSource = 60, kState = 62, kPlaybackSync = 63;
constexpr int kSize = 68;
}  // namespace widget_off

// Engine events the widget handles.
enum WidgetEvent : int32_t {
  kEventNull = 0,
  kEventPaint = 7,
  kEventLoad = 8,
  kEventReload = 10,
  kEventTimer = 34
};

struct WidgetHooks {
  // The element's repeating animation timer (interval code -1), or none.
  int (*schedule)(svgml* view, uint32_t element) = nullptr;
  int (*clear)(svgml* view, uint32_t element) = nullptr;
  void (*request_redraw)(svgml* view) = nullptr;
  int64_t (*epoch_ms)(svgml* view) = nullptr;
  // The animation of a source name, held open until `close_animation`;
  // false when there is no such file.
  bool (*open_animation)(svgml* view, uint16_t source, const uint8_t** buffer, size_t* size,
                         void** file) = nullptr;
  void (*close_animation)(svgml* view, void* file) = nullptr;
  int (*element_box)(svgml* view, uint32_t element, float* x, float* y, float* w,
                     float* h) = nullptr;
  float (*canvas_opacity)(svgml* view) = nullptr;
  // Calls `draw` with the embedded renderer's canvas placed at the element.
  int (*draw_native)(svgml* view, int (*draw)(lumet::SkCanvas* canvas, void* user),
                     void* user) = nullptr;
  // Markup code of an engine event.
  uint32_t (*markup_event)(int32_t event) = nullptr;
};
// The hooks in use (the engine's by default); tests replace them.
WidgetHooks& widget_hooks();

// The record handed to the native draw.
struct DrawRecord {
  const uint8_t* animation;
  size_t size;
  float w, h, progress, opacity;
};

class LottieWidget {
 public:
  static const pruliwidgetattribute kWidgetAttributes[6];
  static const pruliwidgetfield kWidgetFields[6];

  static int Callback(svgml* view, uint32_t source, uint32_t target, int64_t time, int32_t event,
                      int32_t x, intptr_t y, intptr_t z);
  static int HandleEvent(uint8_t* data, svgml* view, uint32_t element, int64_t time, int32_t event,
                         int32_t arg);
  static int OnLoad(uint8_t* data, svgml* view);
  static int OnDraw(uint8_t* data, svgml* view, uint32_t element);
  static int OnTimerTick(uint8_t* data, svgml* view, int64_t time);
  static int SynchronizePlayback(uint8_t* data, svgml* view, int64_t time, ProgressSync mode);
  // The native draw: a renderer over the canvas at the record's progress.
  static int DrawFrame(lumet::SkCanvas* canvas, void* record);

 private:
  static int Start(uint8_t* data, svgml* view, uint32_t element, int64_t time);
  static int Stop(uint8_t* data, svgml* view, uint32_t element);
};

extern const pruliwidgetdefinition pruliLottiePlayer;

// A duration in milliseconds as an unsigned count: NaN gives 0x80000000, a
// negative value 0 (reported, 75), 2^32 or more 0xFFFFFFFF.
uint32_t get_svgml_duration(svgml* view, float milliseconds);

// Fills the "LottiePlayer" entry of the built-in widgets.
int BindLottieWidget();

}  // namespace lottie
