// Barometric submersion detector.

#include "wellness/submersion.h"

#include <math.h>
#include <string.h>

// Decides from barometer samples whether the device is under water. Each sample enters a ring of
// pressures and a ring of differences; calm stretches set a baseline pressure, and the excess over
// it together with the latest jumps decides entry and exit. The caller passes the previous answer
// back in as submerged, while everything else lives in the state, which must be reset before the
// first sample.
static void buffer_init(submersion_buffer_t* b, uint8_t absolute) {
  memset(b, 0, sizeof *b);
  b->absolute = absolute;
}

static void buffer_push(submersion_buffer_t* b, double v) {
  b->values[b->head] = v;
  b->head = (uint8_t)((b->head + 1) % SUBMERSION_BUFFER);
  if (b->count < SUBMERSION_BUFFER) ++b->count;
}

static int buffer_full(const submersion_buffer_t* b) { return b->count == SUBMERSION_BUFFER; }

// The value `ago` pushes back (0: the newest).
static double buffer_at(const submersion_buffer_t* b, uint32_t ago) {
  // head is the next slot to write, so the newest value lies one before it. Adding twice the size
  // keeps the unsigned sum from going below zero.
  return b->values[(b->head + 2u * SUBMERSION_BUFFER - 1u - ago) % SUBMERSION_BUFFER];
}

static double buffer_mean(const submersion_buffer_t* b) {
  if (b->count == 0) return 0.0;
  double sum = 0.0;
  for (uint32_t i = 0; i < b->count; ++i) sum += b->absolute ? fabs(b->values[i]) : b->values[i];
  return sum / b->count;
}

void ResetSubmersionAlgorithm(submersion_state_t* s) {
  memset(s, 0, sizeof *s);
  buffer_init(&s->pressure, 0);
  buffer_init(&s->diff, 1);
}

enum { kExitCountdown = 64, kQuietSecondsInWater = 20 };
static const double kQuietDiff = 0.2, kBaselineFollowDiff = 1.5, kEntryExcess = 4.0,
                    kEntryStep = 1.5, kEntryNoBaselineStep = 3.0, kDeep = 20.0, kSettled = 5.0;

uint8_t ProcessBarometerSample(submersion_state_t* s, uint8_t submerged, double pressure) {
  submerged = submerged ? 1 : 0;
  const uint8_t previous_phase = s->phase;
  // Cycles through 1 to 8, so the baseline check below runs on every eighth sample, once a second
  // at 8 Hz.
  s->phase = (uint8_t)(s->phase >= 8 ? 1 : s->phase + 1);
  // Must come before the pressure is pushed, while index 0 is still the previous sample. The
  // differences therefore fill one sample later than the pressures.
  if (s->pressure.count > 0) buffer_push(&s->diff, pressure - buffer_at(&s->pressure, 0));
  buffer_push(&s->pressure, pressure);

  if (submerged && s->quiet_count >= 21) s->quiet_count = 0;
  if (!submerged && s->quiet_count > 1) s->quiet_count = 0;

  const double mean_abs = buffer_mean(&s->diff);
  const int diff_full = buffer_full(&s->diff);
  if (previous_phase == 8) {
    if (diff_full && mean_abs < kQuietDiff) {
      ++s->quiet_count;
      // On land one quiet check sets the baseline; in water it takes 20 in a row.
      if (s->quiet_count >= (submerged ? kQuietSecondsInWater : 1)) {
        s->baseline = buffer_mean(&s->pressure);
        s->baseline_valid = 1;
        s->quiet_count = 0;
      }
    } else {
      s->quiet_count = 0;
    }
  }

  const double last3 =
      (buffer_at(&s->pressure, 0) + buffer_at(&s->pressure, 1) + buffer_at(&s->pressure, 2)) / 3.0;
  // On land with moving pressure the baseline only follows downwards, so a rise still shows up as
  // excess.
  if (!submerged && s->baseline_valid && diff_full && mean_abs > kBaselineFollowDiff &&
      s->pressure.count >= 3 && last3 <= s->baseline)
    s->baseline = last3;

  // Until both rings are full the caller's state stands and the debug values are untouched.
  if (!diff_full || !buffer_full(&s->pressure)) return submerged;

  const double excess = last3 - s->baseline;
  double top = buffer_at(&s->diff, 0);
  for (uint32_t i = 1; i < 3; ++i)
    if (buffer_at(&s->diff, i) > top) top = buffer_at(&s->diff, i);
  const int quiet = mean_abs < kQuietDiff;
  const double last = buffer_at(&s->pressure, 0);
  uint8_t result;
  if (!submerged) {
    // Needs both a raised level and a recent jump. After a step of 4.5 hPa the three-sample excess
    // is 1.5, 3.0, then 4.5, so entry comes on the third sample.
    result = s->baseline_valid ? (excess >= kEntryExcess && top > kEntryStep)
                               : (buffer_at(&s->diff, 0) > kEntryNoBaselineStep);
    if (result) {
      s->exit_countdown = kExitCountdown;
      s->deep = 0;
    }
  } else if (s->baseline_valid) {
    // Once deep, the countdown stops and only calm pressure near the baseline ends the dive. A
    // shallow dip ends after at most 64 samples, even while moving.
    if (last - s->baseline > kDeep) s->deep = 1;
    if (!s->deep && s->exit_countdown >= 1) --s->exit_countdown;
    if (!s->deep && s->exit_countdown <= 0)
      result = 0;
    else
      result = !(quiet && last - s->baseline < kSettled);
  } else {
    // Without a baseline, the mean of recent pressures takes its place.
    result = !(quiet && last - buffer_mean(&s->pressure) < kSettled);
  }

  s->debug.baseline_valid = s->baseline_valid;
  s->debug.state_changed = (uint8_t)(submerged ^ result);
  s->debug.in_water_score = result ? 1.0f : 0.0f;
  s->debug.baseline = (float)s->baseline;
  s->debug.excess = (float)excess;
  s->debug.top_diff = (float)top;
  s->debug.mean_abs_diff = (float)mean_abs;
  return result;
}

double GetPressureBaseline(const submersion_state_t* s) {
  return s->baseline_valid ? s->baseline : 0.0;
}

const SubmersionDebugState* GetDebugState(const submersion_state_t* s) { return &s->debug; }
