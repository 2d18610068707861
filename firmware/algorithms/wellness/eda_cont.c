// Continuous EDA: median and low-pass stages, minute SCL and skin
// temperature trends, the contact count and the EDA-activity prediction.

#include "wellness/eda_cont.h"

#include <math.h>
#include <string.h>

#include "arm_math.h"
#include "wellness/algo_math.h"

// The 51-tap Chebyshev-window low-pass, symmetric about index 25 (1.0).
static const float chebyshev_coeffs[EDA_LPF_LEN] = {
    0.000408906926f, 0.00117162266f, 0.00274941162f, 0.00558743486f, 0.0102947066f, 0.0176223945f,
    0.0284477528f,   0.0437396504f,  0.0645046383f,  0.09171471f,    0.126220122f,  0.168653235f,
    0.21933125f,     0.278167337f,   0.344599932f,   0.417549878f,   0.495413333f,  0.576095283f,
    0.657085776f,    0.735575855f,   0.808607459f,   0.873246133f,   0.926764011f,  0.966818035f,
    0.991607785f,    1.0f,           0.991607785f,   0.966818035f,   0.926764011f,  0.873246133f,
    0.808607459f,    0.735575855f,   0.657085776f,   0.576095283f,   0.495413333f,  0.417549878f,
    0.344599932f,    0.278167337f,   0.21933125f,    0.168653235f,   0.126220122f,  0.09171471f,
    0.0645046383f,   0.0437396504f,  0.0284477528f,  0.0176223945f,  0.0102947066f, 0.00558743486f,
    0.00274941162f,  0.00117162266f, 0.000408906926f};
// Sum of the 51 coefficients. Dividing by it gives the filter unit gain, so a steady 2.0 comes out
// as 2.0.
static const float kChebyshevSum = 18.703953f;
// Serves two tests: samples strictly above it count as contact, and a minute whose newest filtered
// value lies below it is treated as off the skin.
static const float kContactLevel = 0.16f;

// --- Stages ------------------------------------------------------------------------------------

void txalg_eda_cont_median_filter_reset(eda_cont_state_t* s) {
  // Old samples stay in the buffer; with the count at zero they are not read until overwritten.
  s->median_write = s->median_count = 0;
  s->decimation = s->medians = 0;
}

void txalg_eda_cont_median_filter_add_data(eda_cont_state_t* s, float value) {
  s->median[s->median_write] = value;
  s->median_write = (uint16_t)((s->median_write + 1) % EDA_MEDIAN_LEN);
  if (s->median_count < EDA_MEDIAN_LEN) ++s->median_count;
}

// Guards the median stage: until the ring has filled once, no median is taken.
int txalg_eda_cont_is_median_filter_buffer_filled(const eda_cont_state_t* s) {
  return s->median_count >= EDA_MEDIAN_LEN;
}

float txalg_eda_cont_median_filter_find_median(eda_cont_state_t* s) {
  // Works on a copy so that the ring keeps its time order. While the ring is part full, writing
  // starts at slot 0, so the first median_count slots are the valid ones.
  memcpy(s->scratch, s->median, s->median_count * sizeof s->scratch[0]);
  return txalg_stat_median(s->scratch, s->median_count);
}

void txalg_eda_cont_lpf_reset(eda_cont_state_t* s) {
  s->lpf_index = s->lpf_filled = s->lpf_count = 0;
  // The coefficient pointer lives in the state, so this must run after any memset of the state and
  // before the filter is applied.
  s->coeffs = chebyshev_coeffs;
}

void txalg_eda_cont_lpf_add_data(eda_cont_state_t* s, float value) {
  s->lpf[s->lpf_index] = value;
  s->lpf_index = (uint8_t)((s->lpf_index + 1) % EDA_LPF_LEN);
  if (s->lpf_count < EDA_LPF_LEN) ++s->lpf_count;
  s->lpf_filled = s->lpf_count >= EDA_LPF_LEN;
}

int txalg_eda_cont_is_lpf_buffer_filled(const eda_cont_state_t* s) { return s->lpf_filled; }

// Needs a full ring; the caller checks this first, because empty slots would enter the sum while
// the divisor still covers all 51 weights.
float txalg_eda_cont_apply_chebyshev_lpf(const eda_cont_state_t* s) {
  float ordered[EDA_LPF_LEN];
  // In a full ring lpf_index names the next slot to overwrite, which is the oldest value, so the
  // copy runs from oldest to newest.
  for (int i = 0; i < EDA_LPF_LEN; ++i) ordered[i] = s->lpf[(s->lpf_index + i) % EDA_LPF_LEN];
  float sum;
  arm_dot_prod_f32(ordered, s->coeffs, EDA_LPF_LEN, &sum);
  return sum / kChebyshevSum;
}

// Least-squares line with the index 0..n-1 as x. Seven readings 33.0 to 33.6 give sx = 21, sxx =
// 91, den = 7 * 91 - 21 * 21 = 196, slope 0.1 and intercept 33.0. The outputs are written only on
// EDA_OK.
int priv_ceda_simple_linear_regression(const float* values, uint32_t n, float* slope,
                                       float* intercept) {
  if (values == NULL || slope == NULL || intercept == NULL) return EDA_NULL;
  // One point would make den zero; from two points on it is positive (n = 2 gives 1).
  if (n < 2) return EDA_TOO_FEW;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // Only NaN differs from itself; one such value rejects the whole series.
    if (values[i] != values[i]) return EDA_NAN;
    sx += i;
    sy += values[i];
    sxx += (double)i * i;
    sxy += (double)i * values[i];
  }
  const double den = n * sxx - sx * sx;
  const double b = (n * sxy - sx * sy) / den;
  *slope = (float)b;
  *intercept = (float)((sy - b * sx) / n);
  return EDA_OK;
}

// --- State -------------------------------------------------------------------------------------

int txalg_eda_cont_activity_reset(eda_activity_t* a) {
  if (a == NULL) return EDA_ACTIVITY_NULL;
  memset(a, 0, sizeof *a);
  txalg_activity_logistic_regression_init(&a->lr);
  return EDA_OK;
}

// Clears data and filters but carries the initialised and active flags across the memset, so a
// reset neither starts nor stops a session.
int txalg_eda_cont_reset(eda_cont_state_t* s) {
  if (s == NULL) return EDA_NULL;
  const uint8_t initialised = s->initialised, active = s->active;
  memset(s, 0, sizeof *s);
  s->initialised = initialised;
  s->active = active;
  txalg_eda_cont_median_filter_reset(s);
  txalg_eda_cont_lpf_reset(s);
  txalg_eda_cont_activity_reset(&s->activity);
  return EDA_OK;
}

int txalg_eda_cont_init(eda_cont_state_t* s) {
  if (s == NULL) return EDA_NULL;
  // The flags must be zeroed first because the reset below reads and restores them; otherwise it
  // would preserve whatever the memory held.
  memset(s, 0, sizeof *s);
  txalg_eda_cont_reset(s);
  s->initialised = 1;
  return EDA_OK;
}

int txalg_eda_cont_start(eda_cont_state_t* s) {
  if (s == NULL) return EDA_NULL;
  // Each start drops earlier samples and trends, so the filters have to fill again before a level
  // appears.
  txalg_eda_cont_reset(s);
  s->active = 1;
  return EDA_OK;
}

// Only lowers the flag; collected data stays until the next reset. The process functions here do
// not test the flag, so gating them is the caller's part.
int txalg_eda_cont_stop(eda_cont_state_t* s) {
  if (s == NULL) return EDA_NULL;
  s->active = 0;
  return EDA_OK;
}

int txalg_eda_cont_is_active(const eda_cont_state_t* s, uint8_t* out) {
  if (s == NULL || out == NULL) return EDA_NULL;
  *out = s->active;
  return EDA_OK;
}

int txalg_eda_cont_process_conductance_data(eda_cont_state_t* s, const uint8_t* samples,
                                            uint32_t count) {
  if (s == NULL || samples == NULL) return EDA_NULL;
  for (uint32_t i = 0; i < count; ++i) {
    float v;
    // The value is a float at byte 8 of each record; memcpy avoids any alignment demand on the
    // byte buffer.
    memcpy(&v, samples + i * EDA_SAMPLE_BYTES + 8, sizeof v);
    // Counted before decimation, so every sample takes part. The count stops at 255 instead of
    // wrapping: a minute of 1500 samples in contact reports 255.
    if (v > kContactLevel && s->contact < 255) ++s->contact;
    if (++s->decimation < EDA_DECIMATION) continue;
    s->decimation = 0;
    txalg_eda_cont_median_filter_add_data(s, v);
    if (!txalg_eda_cont_is_median_filter_buffer_filled(s)) continue;
    // Counting begins only once the median ring is full, so the first median follows
    // EDA_MEDIAN_EVERY further decimated samples, the one that filled the ring included.
    if (++s->medians < EDA_MEDIAN_EVERY) continue;
    s->medians = 0;
    txalg_eda_cont_lpf_add_data(s, txalg_eda_cont_median_filter_find_median(s));
    // The low-pass is fed even when the minute's array is full, so surplus outputs are dropped
    // without a gap in the filter's input.
    if (txalg_eda_cont_is_lpf_buffer_filled(s) && s->scl_count < EDA_SCL_MAX)
      s->scl[s->scl_count++] = txalg_eda_cont_apply_chebyshev_lpf(s);
  }
  return EDA_OK;
}

int txalg_eda_cont_process_skin_temp_data(eda_cont_state_t* s, const uint8_t* samples,
                                          uint32_t count) {
  if (s == NULL || samples == NULL) return EDA_NULL;
  // Keeps the first readings of the minute and ignores the rest: of ten readings 33.0 to 33.9,
  // seven remain, ending at 33.6.
  for (uint32_t i = 0; i < count && s->temp_count < EDA_TEMP_MAX; ++i) {
    int32_t v;
    // Same record layout as conductance, but the value is an integer in tenths of a degree: 336
    // becomes 33.6.
    memcpy(&v, samples + i * EDA_SAMPLE_BYTES + 8, sizeof v);
    s->temp[s->temp_count++] = (float)v / 10.0f;
  }
  return EDA_OK;
}

int txalg_eda_cont_process_1sec(eda_cont_state_t* s, uint8_t bpm, uint8_t confidence,
                                const uint8_t activity[ACTIVITY_LR_INPUTS]) {
  if (s == NULL || activity == NULL) return EDA_NULL;
  eda_activity_t* a = &s->activity;
  // Seconds with zero confidence enter neither the sum nor the divisor. Sixty seconds at 255 bpm
  // sum to 15300, well within 16 bits.
  if (confidence != 0) {
    a->bpm_sum = (uint16_t)(a->bpm_sum + bpm);
    ++a->seconds;
  }
  txalg_activity_logistic_regression_process_1_sec(&a->lr, activity);
  return EDA_OK;
}

// --- EDA activity -------------------------------------------------------------------------------

int prv_eda_cont_activity_run_post_processing(eda_activity_t* a, float p, float mean_bpm) {
  if (a == NULL) return EDA_ACTIVITY_NULL;
  // The newest finished entry lies one behind ring_index; adding EDA_RING - 1 keeps the operand
  // from going negative. After a reset it is all zero, meaning no movement.
  const eda_activity_entry_t* previous = &a->ring[(a->ring_index + EDA_RING - 1) % EDA_RING];
  // A middling probability needs support: 0.6 at 120 bpm counts as movement only after a movement
  // minute, while 0.6 at 141 bpm counts by itself. At 0.4 neither helps.
  const uint8_t movement =
      p > 0.95f || (p > 0.5f && mean_bpm > 140.0f) || (p > 0.5f && previous->movement);
  // The phase-delayed outputs are the previous minute's (a movement minute
  // also marks the minute before it).
  a->delayed_prediction = previous->prediction;
  a->delayed_movement = (uint8_t)(previous->movement || movement);
  // Read before have_prediction is set below, so the first call after a reset marks its delayed
  // output invalid and the second is the first valid one.
  a->delayed_valid = a->have_prediction;
  eda_activity_entry_t* e = &a->ring[a->ring_index];
  e->prediction = p;
  e->movement = movement;
  a->ring_index = (uint8_t)((a->ring_index + 1) % EDA_RING);
  a->have_prediction = 1;
  return EDA_OK;
}

int txalg_eda_cont_activity_get_phase_delayed_movement_flag(const eda_activity_t* a, uint8_t* out) {
  if (a == NULL || out == NULL) return EDA_ACTIVITY_NULL;
  *out = a->delayed_movement;
  return EDA_OK;
}

int txalg_eda_cont_activity_get_phase_delayed_prediction(const eda_activity_t* a, float* out) {
  if (a == NULL || out == NULL) return EDA_ACTIVITY_NULL;
  *out = a->delayed_prediction;
  return EDA_OK;
}

// Closes the activity minute: takes the mean heart rate, steps the regression, then adds a ring
// entry if there is skin contact and a probability.
static void activity_minute(eda_cont_state_t* s, float newest_scl) {
  eda_activity_t* a = &s->activity;
  const float mean_bpm = a->seconds ? (float)a->bpm_sum / (float)a->seconds : 0.0f;
  a->seconds = 0;
  a->bpm_sum = 0;
  txalg_activity_logistic_regression_process_60_sec(&a->lr);
  // Written as a negation so that NaN, passed when the minute had no filtered value, also counts
  // as off the skin.
  if (!(newest_scl >= kContactLevel)) {
    a->scl_count = 0;  // off the skin: the SCL history starts again
    return;
  }
  a->scl[a->scl_index] = newest_scl;
  a->scl_index = (uint8_t)((a->scl_index + 1) % EDA_ACTIVITY_SCL);
  if (a->scl_count < EDA_ACTIVITY_SCL) ++a->scl_count;
  float p;
  if (txalg_activity_logistic_regression_process_activity_probability(&a->lr, &p) != 0) return;
  // Must be fetched before post-processing advances ring_index; afterwards the same index
  // expression names the new entry.
  const uint8_t keep = a->ring[(a->ring_index + EDA_RING - 1) % EDA_RING].movement;
  prv_eda_cont_activity_run_post_processing(a, p, mean_bpm);
  // A high level keeps the previous movement flag.
  if (newest_scl > 0.31f) a->ring[(a->ring_index + EDA_RING - 1) % EDA_RING].movement = keep;
}

int txalg_eda_cont_process_60sec(eda_cont_state_t* s, eda_cont_minute_t* out, uint32_t monotonic_s,
                                 uint32_t real_s) {
  if (s == NULL || out == NULL) return EDA_NULL;
  memset(out, 0, sizeof *out);
  // Both stamps lie 300 s before the given times: 1000 is reported as 700.
  out->monotonic_s = monotonic_s - 300;
  out->real_s = real_s - 300;
  s->contact_ring[s->contact_index] = s->contact;
  s->contact_index = (uint8_t)((s->contact_index + 1) % EDA_RING);
  out->contact = s->contact;
  float slope = 0.0f, intercept = 0.0f;
  if (s->temp_count >= EDA_TEMP_MIN &&
      priv_ceda_simple_linear_regression(s->temp, s->temp_count, &slope, &intercept) == EDA_OK) {
    // The level is the fitted line at the last reading, not the reading itself: 33.0 + 0.1 * 6 =
    // 33.6. The slope of 0.1 per reading is reported as 0.6.
    out->temp_level = intercept + slope * (float)(s->temp_count - 1);
    out->temp_slope = slope * 6.0f;
  }
  // A minute without a trend stores zeros, so the ring still advances one slot a minute.
  s->temp_out[s->temp_index][0] = out->temp_level;
  s->temp_out[s->temp_index][1] = out->temp_slope;
  s->temp_index = (uint8_t)((s->temp_index + 1) % EDA_RING);
  // The return code describes the conductance fit alone; a missing temperature trend shows only as
  // zeros. Without a conductance fit, level and slope stay NaN.
  int rc = EDA_TOO_FEW;
  out->scl_level = out->scl_slope = NAN;
  if (s->scl_count >= EDA_SCL_MIN) {
    rc = priv_ceda_simple_linear_regression(s->scl, s->scl_count, &slope, &intercept);
    if (rc == EDA_OK) {
      out->scl_level = intercept + slope * (float)(s->scl_count - 1);
      // Scales the slope per value to ten values: 0.01 a value is reported as 0.1.
      out->scl_slope = slope * 10.0f;
    }
  }
  // Passes the last filtered value, not the fitted level, and must run before scl_count is
  // cleared.
  activity_minute(s, s->scl_count ? s->scl[s->scl_count - 1] : NAN);
  out->movement = s->activity.delayed_movement;
  // The score is the percentage without predicted activity: a delayed prediction of 0.25 gives 75.
  // 255 means there is none yet.
  out->activity_score = s->activity.delayed_valid
                            ? (uint8_t)lrintf((1.0f - s->activity.delayed_prediction) * 100.0f)
                            : 255;
  // Only the minute's collections are emptied. The median and low-pass rings run on across
  // minutes, since they need several minutes to fill.
  s->scl_count = 0;
  s->temp_count = 0;
  s->contact = 0;
  return rc;
}
