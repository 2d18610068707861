#pragma once

// MarqueeText's model and controller: which phase a marquee is in at a
// time, where its text stands and when it wakes next.

#include <stdint.h>

#include "widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const pruliwidgetdefinition pruliMarqueeText;

#ifdef __cplusplus
}

namespace pruli_widgets {

enum MarqueePhase : int32_t {
  kMarqueeStopped = 0,
  kMarqueeInitialDelay = 1,
  kMarqueeRestBefore = 2,
  kMarqueeScrolling = 3,
  kMarqueeRestAfter = 4,
  kMarqueeRepeatDelay = 5,
};

// The attributes as stored (floats in seconds, NaN undefined) and the
// measurements.
struct MarqueeSettings {
  bool scrolling;
  float velocity, spacing, begin_delay, scroll_begin_delay, scroll_end_delay, repeat_delay;
  int32_t repeat_count;
  float text_width, container_width, space_width;
};

struct MarqueeStep {
  int error;  // 0, or 22 with `message`
  const char* message;
  int32_t phase;
  int64_t delay_ms;  // 0: no wake-up
  float offset;
  int64_t start_ms;  // the (possibly new) start time
};

// The scroll duration of one pass in ms, or -1 with the step's error.
int64_t MarqueeScrollDuration(const MarqueeSettings& settings, MarqueeStep* error);
// The controller at `now` for a run that started at `start_ms` (0: not yet).
MarqueeStep MarqueeControl(const MarqueeSettings& settings, int64_t start_ms, int64_t now);

}  // namespace pruli_widgets
#endif
