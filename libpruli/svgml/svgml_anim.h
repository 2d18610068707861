#pragma once

// Animation elements: easing curves, starting and stopping animations when
// events reach an element, and the frame pass that advances the armed
// animations of a view and writes their values into the animated
// attributes.
//
// Times are the engine's 64-bit monotonic milliseconds; an animation's
// start and stop use SVGML_TIME_UNSET for "not set".

#include <stdint.h>

#include "glue/glue_types.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SVGML_TIME_UNSET ((int64_t)((uint64_t)0x80000000u << 32))
// A duration that was not given.
#define SVGML_DURATION_UNSET 0x80000000u

// Record offsets of the timing group.
enum {
  kSvgmlTargetOffset = 24,  // byte offset of the animated value in the parent
  kSvgmlAttributeNameOffset = 28,
  kSvgmlStartOffset = 32,
  kSvgmlStopOffset = 40,
  kSvgmlBeginOffset = 48,
  kSvgmlDurOffset = 60,
  kSvgmlEndOffset = 64,
  kSvgmlRepeatDurOffset = 76,
  kSvgmlRepeatCountOffset = 80,
  kSvgmlLoopCountOffset = 82,
  kSvgmlFinalOffset = 84,
  kSvgmlTimingStateOffset = 85,
  kSvgmlTimingFlagsOffset = 86,
  kSvgmlEasingOffset = 88,
};

// Timing states.
enum {
  SVGML_TIMING_ARMED = 1,
  SVGML_TIMING_RUNNING = 2,
  SVGML_TIMING_RESTART = 3,
  SVGML_TIMING_FINISHED = 4,
};

// Timing flags.
enum {
  SVGML_TIMING_FROM_TAKEN = 0x1,
  SVGML_TIMING_TO_TAKEN = 0x2,
  SVGML_TIMING_NO_EVENTS = 0x4,
  SVGML_TIMING_UPDATES_VIEW = 0x10,
};

// `final` values.
enum {
  SVGML_FINAL_FREEZE = 99,
  SVGML_FINAL_REMOVE = 100,
  SVGML_FINAL_RESTORE = 101,
  SVGML_FINAL_KEEP = 102,
};

// Animator phases.
enum {
  SVGML_PHASE_BEGIN = 1,
  SVGML_PHASE_FINAL_TO = 2,
  SVGML_PHASE_FINAL_PRESENT = 3,
  SVGML_PHASE_STEP = 4,
  SVGML_PHASE_END = 5,
};

// Flags of start_svgml_animation.
enum {
  SVGML_START_NO_AUDIO = 0x1,
  SVGML_START_RESTART = 0x2,
  SVGML_START_END_SELF = 0x4,
};

// Easing: the cubic timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at
// progress p; and the eased progress of [start, start + duration) at now
// as 16.16 (0x10000 = 1) for a record of four 16-bit values in 1/256 (x1
// 0x8000: linear).
float cubic_easing(float x1, float y1, float x2, float y2, float progress);
int32_t svgml_easing(int64_t now, int64_t start, uint32_t duration, const void* easing);

// The animation speed factor of the context (never negative) and a
// duration in milliseconds times that factor (unset stays unset).
float get_animation_multiplier(gluecontext* ctx);
uint32_t get_animation_duration(float milliseconds, float multiplier);
// 16.16 interpolation with the clamps of an animation step.
int32_t animate_fixed_value(int64_t now, int64_t start, uint32_t duration, int32_t from, int32_t to,
                            const void* easing);

// Starts (and stops) the animations of the element's subtree that the
// markup event names (0: the element itself); 0 or 22.
int start_svgml_animation(svgml* view, uint32_t element, int64_t time, uint32_t event, int flags);
// One pass of start_svgml_animation: phases bit 0 begins, bit 1 ends.
int animate_svgml(svgml* view, uint32_t element, int64_t time, uint32_t event, int flags, int phases);

// Advances the armed animations whose records lie in [first, end) to now
// and returns the view's next animation time (0: none; 22 after an
// inconsistent buffer or a missing parent). `reserved` is not read.
int64_t animate_one_svgml(svgml* view, int reserved, int64_t now, uint32_t first, uint32_t end);

// The update state of an expression element: whether it follows trove
// changes (states 1-3), and suspending (4, 5) or resuming those updates.
int should_expression_respond_on_trove_signal(const svgelement* expression);
int control_expression_trove_signal_updates(svgelement* expression, int enable);

#ifdef __cplusplus
}
#endif
