#pragma once

// What the view and engine-service functions share: system events to a
// view's top element, the redisplay signal to the engine's main thread and
// the engine values behind the settings.

#include <stdint.h>

#include "svgml/svgml_types.h"

namespace pruliapi {

// System events to a view's top element (markup numbering).
enum : uint32_t {
  kViewLoad = 35,
  kViewReload = 37,
  kViewPause = 40,
  kViewResume = 41,
};
// The main-thread signal that makes the host run the engine's pending work.
inline constexpr int kSignalRedisplay = 4;

inline constexpr char kEmptyHref[] = "View href must not be null or empty string";
// Load flags of the views the API loads; with the deferred-read bit the
// view is read by the pending work.
inline constexpr uint32_t kLoadFlags = 0x100000u;
inline constexpr uint32_t kLoadFlagDeferredRead = 0x10000u;
// The engine's unload option of pruliUnloadView2 with flag 0.
inline constexpr uint32_t kUnloadOption = 0x80000u;

// The view header's viewport values: rotation and scale (NaN when unset),
// and the state flag that says the viewport changed (bit 15).
enum { kViewportRotationAt = 0, kViewportScaleAt = 1 };
inline constexpr uint32_t kViewportChanged = 1u << 15;

// Sends the system event to the view's top element; the handler's result,
// 22 for a view without elements.
int SendToTop(svgml* view, uint32_t event);
// Signals the main thread with the redisplay signal; 0 or the host's code,
// reported with "Signal main thread failed".
int SignalRedisplay(svgml* view, const char* function);

// Settings: the public setting numbers and the engine's numbered values
// behind them.
inline constexpr int32_t kSettingHourFormat = 1;
// The memory pool of the application's allocations.
inline constexpr int kApplicationMemory = 1;
inline constexpr int kValueHourFormat = 16;

}  // namespace pruliapi
