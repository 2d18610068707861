/*
 * Supplies the small detectors that decide when magnetometer calibration may run and when it must
 * start over: field anomalies, a time budget, temperature changes, prolonged motion and
 * high-frequency shaking. Each keeps its state in a plain struct that its init function fills from
 * a copy of the parameters and that its update functions advance with the caller's timestamps.
 * Some results are returned directly, while others are flags in the struct that the caller reads
 * or clears. The init function has to run before any other call on a struct.
 */
#include "calibration/mag/mag_gyro_support.h"

#include <cmath>

#include "pw_assert/check.h"

// --- Field anomalies ---------------------------------------------------------

void NormThresholdDetectInit(NormThresholdDetector* d, const NormThresholdDetectorParameters* p) {
  PW_CHECK_NOTNULL(d);
  PW_CHECK_NOTNULL(p);
  *d = NormThresholdDetector{};
  d->parameters = *p;
}

void NormThresholdDetectReset(NormThresholdDetector* d) {
  PW_CHECK_NOTNULL(d);
  d->above_threshold = false;
  d->long_anomaly_reported = false;
  d->anomaly_ended = false;
}

void NormThresholdDetectSetOffset(NormThresholdDetector* d, float x, float y, float z) {
  PW_CHECK_NOTNULL(d);
  d->offset = {x, y, z};
}

// Reports a long anomaly once while the field is still too strong, and an ended one only after the
// field has dropped and the hold time has passed. With a minimum of 1 s and a hold of 2 s, a field
// above the threshold from 10 s to 12 s gives kNormAnomalyEnded at the first low sample from 14 s
// on.
int NormThresholdDetectUpdate(NormThresholdDetector* d, uint64_t t, float x, float y, float z) {
  PW_CHECK_NOTNULL(d);
  Vec3 m = {x, y, z};
  vec3Sub(&m, &d->offset);
  const NormThresholdDetectorParameters& p = d->parameters;
  // Comparing squares avoids a square root, so the parameter must be a squared norm too.
  if (vec3NormSquared(&m) >= p.norm_threshold_squared) {
    if (!d->above_threshold) {
      d->above_threshold = true;
      d->anomaly_start_nanos = t;
      d->long_anomaly_reported = false;
      return kNormAnomalyNone;
    }
    if (!d->long_anomaly_reported && t > d->anomaly_start_nanos &&
        t - d->anomaly_start_nanos > p.long_anomaly_duration_nanos) {
      d->long_anomaly_reported = true;
      return kNormAnomalyLong;
    }
    return kNormAnomalyNone;
  }
  if (d->above_threshold) {
    // Shorter spikes are forgotten. A further anomaly that is long enough moves the end time and
    // so restarts the hold.
    if (t >= d->anomaly_start_nanos && t - d->anomaly_start_nanos >= p.min_anomaly_duration_nanos) {
      d->anomaly_ended = true;
      d->anomaly_end_nanos = t;
    }
    d->above_threshold = false;
    d->long_anomaly_reported = false;
  }
  // A clock that went backward ends the hold at once; the unsigned subtraction would otherwise
  // wrap.
  if (d->anomaly_ended &&
      (t < d->anomaly_end_nanos || t - d->anomaly_end_nanos >= p.hold_time_nanos)) {
    d->anomaly_ended = false;
    return kNormAnomalyEnded;
  }
  return kNormAnomalyNone;
}

// --- 12-hour quality state machine -------------------------------------------

void MagGyroStateMachineInitialize(MagGyroStateMachine* m, const MagGyroStateMachineParameters* p) {
  PW_CHECK_NOTNULL(m);
  PW_CHECK_NOTNULL(p);
  *m = MagGyroStateMachine{};
  m->parameters = *p;
}

void MagGyroStateMachineUpdateCalQuality(MagGyroStateMachine* m, float quality_value) {
  PW_CHECK_NOTNULL(m);
  // Larger values mean worse quality, and a value equal to the threshold is not low.
  m->low_quality = quality_value > m->parameters.quality_threshold;
}

void MagGyroStateMachineUpdateTimestamp(MagGyroStateMachine* m, uint64_t t) {
  PW_CHECK_NOTNULL(m);
  if (!m->started) {
    // The first time starts the first period.
    m->started = true;
    m->period_start_nanos = t;
    m->last_time_nanos = t;
  }
  // A new period gives back the full budget, also when time jumps to before the period start. It
  // precedes the active test so that the fresh budget applies in this same call. period_restarted
  // stays set until the caller clears it.
  if (t < m->period_start_nanos || t - m->period_start_nanos >= m->parameters.period_nanos) {
    m->period_start_nanos = t;
    m->budget_exhausted = false;
    m->active_time_nanos = 0;
    m->period_restarted = true;
  }
  m->active = m->enabled && m->low_quality && !m->budget_exhausted;
  // Charges the whole step since the previous call: active at 12 s after a call at 10 s adds 2 s.
  // A backward step adds nothing.
  if (m->active && t > m->last_time_nanos) m->active_time_nanos += t - m->last_time_nanos;
  // Once spent, the budget keeps the machine inactive until the next period. A budget of 0 makes
  // this true on every call, so the machine never becomes active.
  if (m->active_time_nanos >= m->parameters.active_budget_nanos) {
    m->budget_exhausted = true;
    m->active_time_nanos = 0;
    m->active = false;
  }
  m->last_time_nanos = t;
}

// --- Temperature tracker -----------------------------------------------------

void MagGyroTemperatureTrackerInit(MagGyroTemperatureTracker* t,
                                   const MagGyroTemperatureTrackerParameters* p) {
  PW_CHECK_NOTNULL(t);
  PW_CHECK_NOTNULL(p);
  *t = MagGyroTemperatureTracker{};
  t->parameters = *p;
}

void MagGyroTemperatureTrackerUpdate(MagGyroTemperatureTracker* t, uint64_t now, float celsius) {
  PW_CHECK_NOTNULL(t);
  if (!t->initialized) {
    t->initialized = true;
    t->reference_celsius = celsius;
    t->reference_time_nanos = now;
    return;
  }
  // A reading near the reference restarts the clock but does not move the reference, so slow drift
  // still adds up. With a reference of 25 and a threshold of 5, 27 restarts the clock and 31 lets
  // it run; if that lasts for duration_nanos, 31 becomes the new reference.
  if (std::fabs(celsius - t->reference_celsius) < t->parameters.temperature_threshold_celsius) {
    t->reference_time_nanos = now;
    return;
  }
  if (now >= t->reference_time_nanos &&
      now - t->reference_time_nanos >= t->parameters.duration_nanos) {
    t->significant_change = true;
    t->reference_celsius = celsius;
    t->reference_time_nanos = now;
  }
}

bool MagGyroTemperatureTrackerIsSignificantChange(MagGyroTemperatureTracker* t) {
  PW_CHECK_NOTNULL(t);
  // Reading consumes the flag, so one change is reported once.
  const bool change = t->significant_change;
  t->significant_change = false;
  return change;
}

// --- Motion gate -------------------------------------------------------------

void MagGyroMotionGateInit(MagGyroMotionGate* g, const MagGyroMotionGateParameters* p) {
  PW_CHECK_NOTNULL(g);
  PW_CHECK_NOTNULL(p);
  *g = MagGyroMotionGate{};
  g->parameters = *p;
  // Stored as a cosine so that windows can be compared by dot product. A larger angle has a
  // smaller cosine: with a 60 degree limit the stored value is 0.5, and vectors 90 degrees apart
  // give 0, which counts as changed.
  g->cos_angle = std::cos(p->orientation_angle_degrees * 0.017453292f);
  // -1 marks that no count has been seen; the first one then serves as a baseline and adds no
  // steps.
  g->last_step_count = -1;
}

void MagGyroMotionGateUpdateAccel(MagGyroMotionGate* g, uint64_t t, float x, float y, float z) {
  PW_CHECK_NOTNULL(g);
  if (g->in_motion && g->last_accel_nanos != 0 && t > g->last_accel_nanos) {
    g->motion_time_nanos += t - g->last_accel_nanos;
  }
  g->last_accel_nanos = t;
  if (g->window_count == 0) g->window_start_nanos = t;
  const Vec3 a = {x, y, z};
  vec3Add(&g->window_sum, &a);
  ++g->window_count;
  if (t < g->window_start_nanos + g->parameters.accel_window_nanos) return;
  g->current_mean = g->window_sum;
  vec3ScalarMul(&g->current_mean, 1.0f / static_cast<float>(g->window_count));
  g->window_sum = {0.0f, 0.0f, 0.0f};
  g->window_count = 0;
  // The mean is refreshed even when the gate is not armed, because it becomes the reference at the
  // moment of arming.
  if (!g->armed) return;
  const float nc = vec3Norm(&g->current_mean);
  const float nr = vec3Norm(&g->reference_mean);
  // A mean near zero has no usable direction and would make the division unstable, so it is
  // treated as a change.
  if (nc < 0.001f || nr < 0.001f ||
      vec3Dot(&g->current_mean, &g->reference_mean) / (nc * nr) < g->cos_angle) {
    g->orientation_changed = true;
  }
}

void MagGyroMotionGateUpdateInMotion(MagGyroMotionGate* g, bool in_motion) {
  PW_CHECK_NOTNULL(g);
  g->in_motion = in_motion;
}

void MagGyroMotionGateUpdateStepCount(MagGyroMotionGate* g, int64_t count) {
  PW_CHECK_NOTNULL(g);
  if (count < 0) return;
  // Only increases count. After 100, a count of 103 adds 3 steps, while a drop to 5 just sets a
  // new baseline.
  if (g->last_step_count >= 0 && count > g->last_step_count) {
    g->steps += static_cast<uint32_t>(count - g->last_step_count);
  }
  g->last_step_count = count;
  if (g->steps >= g->parameters.min_steps) {
    g->steps_reached = true;
    // Capping the sum stops it from growing without bound once the goal is met.
    g->steps = g->parameters.min_steps;
  }
}

bool MagGyroMotionGateCheckConditionsAndUpdateState(MagGyroMotionGate* g) {
  PW_CHECK_NOTNULL(g);
  // A requirement whose parameter is zero or less is switched off and counts as met.
  const bool movement = (g->steps_reached || g->parameters.min_steps < 1) &&
                        (g->orientation_changed || g->parameters.orientation_angle_degrees <= 0);
  if (movement && g->armed) {
    g->armed = false;
    g->motion_time_nanos = 0;
    return false;
  }
  // Too much motion time arms the gate, and steps and orientation are then measured afresh from
  // this point. The true result marks this transition alone; disarming returns false and restarts
  // the motion time.
  if (g->motion_time_nanos > g->parameters.motion_time_limit_nanos && !g->armed) {
    g->armed = true;
    g->reference_mean = g->current_mean;
    g->steps = 0;
    g->steps_reached = false;
    g->orientation_changed = false;
    return true;
  }
  return false;
}

// --- High-frequency motion ---------------------------------------------------

namespace {

// The taps add up to about zero, so a constant input such as gravity on a still device cancels out
// and fast changes remain.
constexpr float kHighFrequencyBufferHighPassCoeffs[kHighFrequencyTaps] = {
    0.0054573701f, -0.03172097f, -0.25497237f, 0.56247193f,
    -0.25497237f,  -0.03172097f, 0.0054573701f};

float highPass(const float* ring, uint32_t oldest) {
  float out = 0.0f;
  for (int k = 0; k < kHighFrequencyTaps; ++k) {
    out += kHighFrequencyBufferHighPassCoeffs[k] * ring[(oldest + k) % kHighFrequencyTaps];
  }
  return out;
}

}  // namespace

void HighFrequencyDetectorInit(HighFrequencyDetector* d, const HighFrequencyDetectorParameters* p) {
  PW_CHECK_NOTNULL(d);
  PW_CHECK_NOTNULL(p);
  *d = HighFrequencyDetector{};
  d->parameters = *p;
}

int HighFrequencyDetectorSetSensorData(HighFrequencyDetector* d, uint64_t t, float x, float y,
                                       float z) {
  PW_CHECK_NOTNULL(d);
  // A threshold that is zero, negative or NaN turns the detector off.
  if (!(d->parameters.energy_threshold > 0.0f)) return kHighFrequencyNone;
  d->x[d->write_index] = x;
  d->y[d->write_index] = y;
  d->z[d->write_index] = z;
  d->write_index = (d->write_index + 1) % kHighFrequencyTaps;
  if (d->write_index == 0) d->buffer_full = true;
  if (!d->buffer_full) return kHighFrequencyNone;
  // Once the ring is full, the next slot to be overwritten holds the oldest sample. Starting there
  // lines up the centre tap with the middle of the window.
  const uint32_t oldest = d->write_index;
  const float hx = highPass(d->x, oldest), hy = highPass(d->y, oldest), hz = highPass(d->z, oldest);
  const float energy = hx * hx + hy * hy + hz * hz;
  if (energy > d->parameters.energy_threshold) {
    d->last_above_nanos = t;
    if (!d->detected) {
      d->detected = true;
      return kHighFrequencyBegan;
    }
    return kHighFrequencyNone;
  }
  // Clamped to 0 because a timestamp before the last strong sample would wrap the unsigned
  // difference and end the detection early.
  const uint64_t since = t > d->last_above_nanos ? t - d->last_above_nanos : 0;
  if (d->detected && since >= d->parameters.hold_time_nanos) {
    d->detected = false;
    return kHighFrequencyEnded;
  }
  return kHighFrequencyNone;
}
