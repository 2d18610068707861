// Active zone minutes and the high/low heart-rate alert.

#include "wellness/hr_consumers.h"

#include <math.h>
#include <string.h>

#include "wellness_internal.h"

// --- Zone minutes -------------------------------------------------------------------

void algo_zone_minutes_init(zone_minutes_t* z, uint8_t fat_burn, uint8_t cardio, uint8_t peak) {
  // Zeroes the running sum, second count and last result, then enables the module. The zone limits
  // must go in after the memset, or they would be wiped.
  memset(z, 0, sizeof *z);
  z->enabled = 1;
  z->fat_burn = fat_burn;
  z->cardio = cardio;
  z->peak = peak;
}

void algo_zone_minutes_process_1_sec(zone_minutes_t* z, uint8_t bpm, uint8_t confidence) {
  // A second without confidence enters neither the sum nor the count, so it cannot drag the mean
  // down. The cap at 255 seconds also keeps the sum within 16 bits: 255 x 255 = 65025.
  if (!z->enabled || confidence == 0 || z->seconds == UINT8_MAX) return;
  z->bpm_sum = (uint16_t)(z->bpm_sum + bpm);
  ++z->seconds;
}

void algo_zone_minutes_process_60_sec(zone_minutes_t* z, int qualifies) {
  // The result belongs to this one minute, so it is cleared first and a minute that earns nothing
  // reads 0. last_mean, in contrast, keeps its value from the last minute that passed the test.
  z->minutes = 0;
  z->zone = 0;
  if (z->enabled && z->seconds >= 30 && qualifies) {
    // Integer division drops the fraction: 30 seconds summing to 5189 give 172, not 173. The
    // 30-second minimum above also rules out a zero divisor.
    const uint16_t mean = (uint16_t)(z->bpm_sum / z->seconds);
    z->last_mean = mean;
    // Tested from the highest limit down, which relies on peak >= cardio >= fat_burn. Cardio and
    // peak minutes count double.
    if (mean >= z->peak) {
      z->minutes = 2;
      z->zone = 3;
    } else if (mean >= z->cardio) {
      z->minutes = 2;
      z->zone = 2;
    } else if (mean >= z->fat_burn) {
      z->minutes = 1;
      z->zone = 1;
    }
  }
  // Cleared even when the minute was refused, so its seconds do not leak into the next mean.
  z->bpm_sum = 0;
  z->seconds = 0;
}

// --- High/low heart-rate alert ------------------------------------------------------

static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

void algo_skellin_calc_thresholds(uint8_t age, uint8_t resting, algo_skellin_thresholds_t* out) {
  ALGO_ASSERT(out != NULL);
  // The defaults go in first, so an unknown resting rate (0) still leaves a usable pair. An
  // unknown age (0) keeps the high default while the low limit still follows the resting rate.
  out->high_bpm = 120.0f;
  out->low_bpm = 50.0f;
  if (resting == 0) return;
  const float r = (float)resting;
  // Resting rate plus 40 % of the reserve up to 220 - age. Age 25 and resting 90 give 90 + 0.4 x
  // 105 = 132; the low limit is then 77, clamped to 50.
  if (age != 0) out->high_bpm = clampf(r + 0.4f * (220.0f - (float)age - r), 120.0f, 200.0f);
  out->low_bpm = clampf(r - 13.0f, 36.0f, 50.0f);
}

int algo_skellin_are_thresholds_valid(const algo_skellin_thresholds_t* t) {
  ALGO_ASSERT(t != NULL);
  return algo_check_skellin_thresholds_valid_unsafe(NULL, t) == 0;
}

void algo_skellin_daily_hr_init(skellin_t* s) {
  memset(&s->daily, 0, sizeof s->daily);
  // The extremes start crossed over, so the first accepted minute replaces both: one minute at 70
  // makes min and max 70.
  s->daily.min_bpm = 220;
  s->daily.max_bpm = 30;
}

// Drops the per-minute sums and counts. The rings, the consecutive-minute counts, the cooldown and
// the hold must outlive the minute and are left alone.
static void clear_minute(skellin_t* s) {
  s->bpm_sum = 0;
  s->confident = s->seconds = s->on_wrist = 0;
  s->value_sum = s->value_count = 0;
  s->sleep_sum = 0;
  s->sleep_count = 0;
  memset(s->sprenn_sum, 0, sizeof s->sprenn_sum);
  s->sprenn_count = 0;
}

void algo_skellin_init(skellin_t* s, const algo_skellin_thresholds_t* t, skellin_alert_cb_t cb,
                       void* user) {
  ALGO_ASSERT(s != NULL && t != NULL);
  memset(s, 0, sizeof *s);
  // Copied by value, so the caller's struct need not outlive this call. Everything set from here
  // on has to follow the memset.
  s->thresholds = *t;
  s->conf_threshold = 2;
  s->high_armed = s->low_armed = 1;
  s->cb = cb;
  s->cb_user = user;
  algo_skellin_daily_hr_init(s);
  s->initialised = 1;
}

void algo_skellin_set_hr_thresholds(skellin_t* s, const algo_skellin_thresholds_t* t) {
  ALGO_ASSERT(s != NULL && t != NULL);
  // Compared before the new limits are stored, since afterwards the difference would be zero. A
  // run counted against a clearly different limit starts over; a change of up to 0.1 bpm keeps it.
  if (s->high_armed && fabsf(t->high_bpm - s->thresholds.high_bpm) > 0.1f) s->high_count = 0;
  if (s->low_armed && fabsf(t->low_bpm - s->thresholds.low_bpm) > 0.1f) s->low_count = 0;
  s->thresholds = *t;
}

void algo_skellin_set_hr_conf_threshold(skellin_t* s, uint8_t confidence) {
  ALGO_ASSERT(s != NULL);
  s->conf_threshold = confidence;
}

void algo_skellin_process_1_sec(skellin_t* s, uint8_t bpm, uint8_t confidence, uint8_t on_wrist,
                                uint8_t value) {
  ALGO_ASSERT(s != NULL);
  if (s->seconds == UINT8_MAX) return;  // a minute without its boundary stops counting
  // Confidence is merely counted here; the rate below is summed for low-confidence seconds too.
  // The cap on seconds bounds confident and on_wrist as well, and keeps bpm_sum at 65025 or less.
  if (confidence >= s->conf_threshold) ++s->confident;
  s->bpm_sum = (uint16_t)(s->bpm_sum + bpm);
  ++s->seconds;
  if (on_wrist) ++s->on_wrist;
  s->value_sum += value;
  ++s->value_count;
}

void algo_skellin_process_additional_sprenn(skellin_t* s, const uint8_t features[SPRENN_FEATURES]) {
  ALGO_ASSERT(s != NULL);
  if (s->sprenn_count == UINT8_MAX) return;
  // The first feature is skipped: sum i takes features[i + 1].
  for (int i = 0; i < SKELLIN_SPRENN; ++i)
    s->sprenn_sum[i] = (uint16_t)(s->sprenn_sum[i] + features[i + 1]);
  ++s->sprenn_count;
}

void algo_skellin_process_sleep_coefficient(skellin_t* s, uint8_t level) {
  ALGO_ASSERT(s != NULL);
  if (s->sleep_count == UINT8_MAX) return;
  s->sleep_sum = (uint16_t)(s->sleep_sum + level);
  ++s->sleep_count;
}

// Mean of the last 15 entries of a ring of 30 (newest before `index`).
static float last15(const float* ring, uint8_t index, uint32_t stride) {
  // `index` is the next slot to write, so j = 1 is the newest entry. Adding the ring size before
  // subtracting avoids unsigned wrap: index 0 gives slot 29. The divisor is fixed at 15, so
  // callers wait for ring_ready.
  float sum = 0.0f;
  for (uint32_t j = 1; j <= 15; ++j)
    sum += ring[((index + SKELLIN_RING - j) % SKELLIN_RING) * stride];
  return sum / 15.0f;
}

static void fire(skellin_t* s, uint8_t kind, float bpm, uint32_t now_s, uint8_t on_wrist_ok) {
  // Delivery needs both an expired cooldown and enough time on the wrist, and each condition has
  // its own override. A held alert is still recorded and still reaches the callback, but does not
  // restart the cooldown.
  const uint8_t delivered = (uint8_t)((s->cooldown == 0 || s->override_cooldown) &&
                                      (on_wrist_ok || s->override_on_wrist));
  s->status = delivered ? SKELLIN_STATUS_DELIVERED : SKELLIN_STATUS_HELD;
  if (delivered) s->cooldown = SKELLIN_COOLDOWN_MINUTES;
  s->alert.time_s = now_s;
  // Clamped before the cast, because converting an out-of-range float to uint8_t is undefined in
  // C. The fraction is dropped.
  s->alert.bpm = (uint8_t)(bpm > 255.0f ? 255 : bpm < 0.0f ? 0 : (uint8_t)bpm);
  // The counts are copied here, so the caller must zero its count after fire(), not before.
  s->alert.high_minutes = s->high_count;
  s->alert.low_minutes = s->low_count;
  if (s->cb != NULL) s->cb(s->cb_user, kind, delivered, (uint8_t)(s->hold == 0), s->status);
}

// Closes one minute: averages the sums, updates the rings, then the daily extremes, then the alert
// counts, and clears the sums. Before init it discards the minute and returns -1.
int algo_skellin_check_alerts(skellin_t* s, int exercising, uint32_t now_s) {
  ALGO_ASSERT(s != NULL);
  if (!s->initialised) {
    s->high_count = s->low_count = 0;
    clear_minute(s);
    return -1;
  }
  // Counted down before the alert test, so a cooldown of N minutes is over on the Nth minute after
  // delivery, and that minute can deliver again.
  if (s->cooldown > 0) --s->cooldown;
  // The hold does not stop counting or firing; it reaches the callback as a flag that is 0 until
  // the hold has run out.
  if (exercising)
    s->hold = SKELLIN_HOLD_MINUTES;
  else if (s->hold > 0)
    --s->hold;

  const float sleep_mean = s->sleep_count ? (float)s->sleep_sum / s->sleep_count : 0.0f;
  const float activity_mean = s->value_count ? (float)s->value_sum / (float)s->value_count : 0.0f;
  s->sleep_ring[s->ring_index] = sleep_mean;
  s->activity_ring[s->ring_index] = activity_mean;
  for (int i = 0; i < SKELLIN_SPRENN; ++i)
    s->sprenn_ring[s->ring_index][i] =
        s->sprenn_count ? (float)s->sprenn_sum[i] / s->sprenn_count : 0.0f;
  // Advanced before last15() runs, which expects the index to stand just past the newest entry.
  s->ring_index = (uint8_t)((s->ring_index + 1) % SKELLIN_RING);
  if (s->ring_count < SKELLIN_RING) ++s->ring_count;
  if (s->ring_count >= SKELLIN_RING_READY) s->ring_ready = 1;
  const float hr = s->seconds ? (float)s->bpm_sum / s->seconds : 0.0f;
  s->hr_ring[s->hr_index] = hr;
  s->hr_index = (uint8_t)((s->hr_index + 1) % SKELLIN_HR_RING);

  // The two 15-minute motion averages: sleep coefficient and activity.
  if (s->ring_ready) {
    s->motion[s->motion_index][0] = last15(s->sleep_ring, s->ring_index, 1);
    s->motion[s->motion_index][1] = last15(s->activity_ring, s->ring_index, 1);
    s->motion_index = (uint8_t)((s->motion_index + 1) % SKELLIN_RING);
    // The flag latches: motion_index later wraps to 0, but history_ready stays set until the next
    // init.
    if (s->motion_index >= SKELLIN_HISTORY_READY) s->history_ready = 1;
  }
  const uint8_t qualifies = s->confident >= 54 && s->on_wrist >= 44;
  // The newest pair sits just behind motion_index; at index 0 that is the last slot of the ring.
  const float* motion = s->motion[(s->motion_index + SKELLIN_RING - 1) % SKELLIN_RING];
  // Both this minute and the 15-minute averages must be calm. Without ring_ready, the still-zero
  // motion entries would pass as calm.
  if (qualifies && s->ring_ready && activity_mean <= 90.0f && sleep_mean <= 12.0f &&
      motion[0] <= 12.0f && motion[1] <= 90.0f) {
    const uint8_t bpm = (uint8_t)hr;
    // Two separate tests rather than else-if, because the first accepted minute has to set both
    // extremes. Rates above 219 cannot become the maximum, nor rates of 30 or less the minimum.
    if (bpm <= 219 && bpm > s->daily.max_bpm) {
      s->daily.max_bpm = bpm;
      s->daily.max_time_s = now_s;
    }
    if (bpm > 30 && bpm < s->daily.min_bpm) {
      s->daily.min_bpm = bpm;
      s->daily.min_time_s = now_s;
    }
  }

  // Status describes the latest minute, so a delivered or held result is readable until the next
  // call.
  s->status = SKELLIN_STATUS_NONE;
  if (s->history_ready) {
    // A rate exactly on a limit is in range. Each branch clears the opposite count, so at most one
    // run is in progress.
    if (hr > s->thresholds.high_bpm) {
      if (s->high_count < UINT8_MAX) ++s->high_count;
      s->low_count = 0;
    } else if (hr < s->thresholds.low_bpm) {
      if (s->low_count < UINT8_MAX) ++s->low_count;
      s->high_count = 0;
    } else {
      s->high_count = s->low_count = 0;
    }
    // An alert fires on the tenth consecutive minute; the count then starts
    // again so that a lasting rate alerts once per run of ten minutes.
    const uint8_t on_wrist_ok = s->on_wrist >= 44;
    if (s->high_count >= SKELLIN_ALERT_MINUTES) {
      fire(s, SKELLIN_ALERT_HIGH, hr, now_s, on_wrist_ok);
      s->high_count = 0;
    } else if (s->low_count >= SKELLIN_ALERT_MINUTES) {
      fire(s, SKELLIN_ALERT_LOW, hr, now_s, on_wrist_ok);
      s->low_count = 0;
    }
  }
  // Runs after the alert test, which still needs the on_wrist count.
  clear_minute(s);
  return 0;
}

uint8_t algo_skellin_get_alert_status(const skellin_t* s) { return s->status; }
void algo_skellin_get_alert_info(const skellin_t* s, skellin_alert_info_t* out) { *out = s->alert; }
void algo_skellin_alert_info_reset(skellin_t* s) { memset(&s->alert, 0, sizeof s->alert); }
void algo_skellin_validation_override(skellin_t* s, uint8_t cooldown, uint8_t on_wrist) {
  s->override_cooldown = cooldown;
  s->override_on_wrist = on_wrist;
}

// --- Heart rate at rest ------------------------------------------------------------

static void series_init(hr_rest_series_t* s, uint8_t size, uint8_t ready_after) {
  memset(s, 0, sizeof *s);
  s->size = size;
  s->ready_after = ready_after;
}

static void series_push(hr_rest_series_t* s, float v, uint32_t t) {
  // Once full, the new entry overwrites the oldest. The size must be nonzero for the modulo.
  s->value[s->index] = v;
  s->time[s->index] = t;
  s->index = (uint8_t)((s->index + 1) % s->size);
  if (s->count < s->size) ++s->count;
}

static int series_ready(const hr_rest_series_t* s) { return s->count >= s->ready_after; }

static void window_init(hr_rest_window_t* w, uint8_t size) {
  memset(w, 0, sizeof *w);
  w->size = size;
}

// Pushes v; returns the sum of the last 15 entries and their length (s).
static float window_push(hr_rest_window_t* w, float v, uint32_t* length) {
  w->entries[w->index] = v;
  w->index = (uint8_t)((w->index + 1) % w->size);
  if (w->count < w->size) ++w->count;
  // Before the window fills, the sum covers fewer entries and the length shrinks with it (3
  // entries give 180 s), so sum / length is a true mean from the first minute.
  const uint32_t n = w->count < HR_REST_WINDOW ? w->count : HR_REST_WINDOW;
  float sum = 0.0f;
  for (uint32_t j = 1; j <= n; ++j) sum += w->entries[(w->index + w->size - j) % w->size];
  *length = 60u * n;
  return sum;
}

int txalg_hr_at_rest_init(hr_at_rest_t* o) {
  if (o == NULL) return HR_REST_NOT_INITIALISED;
  memset(o, 0, sizeof *o);
  series_init(&o->logen, HR_REST_LOGEN_RING, 2);
  series_init(&o->sleep, HR_REST_SLEEP_RING, 3);
  window_init(&o->logen_window, HR_REST_WINDOW);
  window_init(&o->sleep_window, HR_REST_WINDOW);
  window_init(&o->wrist_window, HR_REST_WRIST_RING);
  txalg_activity_logistic_regression_init(&o->activity);
  o->initialised = 1;
  return HR_REST_OK;
}

#define HR_REST_CHECK(o) \
  if ((o) == NULL || !(o)->initialised) return HR_REST_NOT_INITIALISED

int txalg_hr_at_rest_process_heart_rate(hr_at_rest_t* o, uint8_t bpm, uint8_t confidence) {
  HR_REST_CHECK(o);
  o->bpm_sum += bpm;
  o->conf_sum += confidence;
  // The levels are cumulative: a second with confidence 3 adds to conf1, conf2 and conf3.
  o->conf1 += confidence >= 1;
  o->conf2 += confidence >= 2;
  o->conf3 += confidence >= 3;
  ++o->seconds;
  return HR_REST_OK;
}

int txalg_hr_at_rest_process_is_onwrist(hr_at_rest_t* o, uint8_t on_wrist) {
  HR_REST_CHECK(o);
  o->wrist_sum += on_wrist ? 1u : 0u;
  ++o->wrist_seconds;
  return HR_REST_OK;
}

int txalg_hr_at_rest_process_sprenn_logen(hr_at_rest_t* o, float value, uint32_t time_s) {
  HR_REST_CHECK(o);
  series_push(&o->logen, value, time_s);
  return HR_REST_OK;
}

int txalg_hr_at_rest_process_sleep_coefficient(hr_at_rest_t* o, float value, uint32_t time_s) {
  HR_REST_CHECK(o);
  series_push(&o->sleep, value, time_s);
  return HR_REST_OK;
}

int txalg_hr_at_rest_process_activity_input_1_sec(hr_at_rest_t* o,
                                                  const uint8_t features[ACTIVITY_LR_INPUTS]) {
  HR_REST_CHECK(o);
  return txalg_activity_logistic_regression_process_1_sec(&o->activity, features);
}

// Value of the series at time t: linear between the neighbouring entries.
static float series_at(const hr_rest_series_t* s, uint32_t t) {
  // One scan finds the latest entry at or before t and the earliest at or after it, so the ring's
  // storage order does not matter.
  int have_lo = 0, have_hi = 0;
  uint32_t tlo = 0, thi = 0;
  float vlo = 0.0f, vhi = 0.0f;
  for (uint32_t i = 0; i < s->count; ++i) {
    const uint32_t ti = s->time[i];
    if (ti <= t && (!have_lo || ti > tlo)) {
      have_lo = 1;
      tlo = ti;
      vlo = s->value[i];
    }
    if (ti >= t && (!have_hi || ti < thi)) {
      have_hi = 1;
      thi = ti;
      vhi = s->value[i];
    }
  }
  // Outside the stored times the nearest value holds; nothing is extrapolated. Equal times mean an
  // exact hit and would divide by zero below. With 20 at t = 100 and 50 at t = 160, t = 120 gives
  // 20 + 30 x 20 / 60 = 30.
  if (!have_lo) return vhi;
  if (!have_hi || thi == tlo) return vlo;
  return vlo + (vhi - vlo) * (float)(t - tlo) / (float)(thi - tlo);
}

float txalg_hr_at_rest_helper_calc_short_window_sum(const hr_rest_series_t* s, uint32_t start,
                                                    uint32_t end) {
  if (s->count == 0) return 0.0f;
  float sum = 0.0f;
  // Takes one value per second, excluding start and including end, so adjacent minutes share no
  // second. `t > start` ends the loop if t wraps past the 32-bit maximum.
  for (uint32_t t = start + 1; t <= end && t > start; ++t) sum += series_at(s, t);
  return sum;
}

int txalg_hr_at_rest_process_60_sec(hr_at_rest_t* o, hr_rest_features_t* out, uint32_t t) {
  HR_REST_CHECK(o);
  if (out == NULL) return HR_REST_NOT_INITIALISED;
  if (o->boundary_count == 0) {
    // The first call has no earlier boundary, so one is placed 60 s back, or at 0 if t is smaller.
    o->boundaries[o->boundary_index] = t >= 60 ? t - 60 : 0;
    o->boundary_index = (uint8_t)((o->boundary_index + 1) % 3);
    ++o->boundary_count;
  }
  // Read before the new boundary is stored and the index moves on.
  const uint32_t previous = o->boundaries[(o->boundary_index + 2) % 3];
  o->boundaries[o->boundary_index] = t;
  o->boundary_index = (uint8_t)((o->boundary_index + 1) % 3);
  if (o->boundary_count < 3) ++o->boundary_count;

  hr_rest_minute_t* r = &o->records[o->record_index];
  memset(r, 0, sizeof *r);
  r->time = t;
  if (o->seconds != 0 && o->wrist_seconds != 0) {
    const float n = (float)o->seconds;
    r->bpm = (float)o->bpm_sum / n;
    r->confidence = (float)o->conf_sum / n;
    r->on_wrist = (float)o->wrist_sum / (float)o->wrist_seconds;
    r->conf1 = (float)o->conf1 / n;
    r->conf2 = (float)o->conf2 / n;
    r->conf3 = (float)o->conf3 / n;
    r->valid = 1;
  }
  o->record_index = (uint8_t)((o->record_index + 1) % HR_REST_RECORDS);

  if (series_ready(&o->logen)) {
    o->logen_short = txalg_hr_at_rest_helper_calc_short_window_sum(&o->logen, previous, t);
    o->logen_long = window_push(&o->logen_window, o->logen_short, &o->logen_len);
  }
  if (series_ready(&o->sleep)) {
    o->sleep_short = txalg_hr_at_rest_helper_calc_short_window_sum(&o->sleep, previous, t);
    o->sleep_long = window_push(&o->sleep_window, o->sleep_short, &o->sleep_len);
  }
  // Scaled to a 60-second minute, so wrist_long / wrist_len is the fraction worn even when samples
  // were missed: 27 of 30 gives 54.
  const float wrist_rate =
      o->wrist_seconds ? 60.0f * (float)o->wrist_sum / (float)o->wrist_seconds : 0.0f;
  o->wrist_long = window_push(&o->wrist_window, wrist_rate, &o->wrist_len);

  float probability = 0.0f;
  // The probability is requested only if the regression's minute step succeeded.
  const uint8_t probability_valid =
      txalg_activity_logistic_regression_process_60_sec(&o->activity) == ACTIVITY_LR_OK &&
      txalg_activity_logistic_regression_process_activity_probability(&o->activity, &probability) ==
          0;

  // record_index has just advanced, so it names the oldest record. Until the ring has filled, that
  // slot is still zeroed and its valid flag refuses the output.
  const hr_rest_minute_t* oldest = &o->records[o->record_index];
  int result = HR_REST_NOT_READY;
  // Cleared even when nothing is ready, so the caller sees no stale fields.
  memset(out, 0, sizeof *out);
  if (oldest->valid && series_ready(&o->logen) && series_ready(&o->sleep) &&
      o->prev_probability_valid) {
    out->time = o->prev_time;
    out->bpm = oldest->bpm;
    out->confidence = oldest->confidence;
    out->conf1 = oldest->conf1;
    out->conf2 = oldest->conf2;
    out->conf3 = oldest->conf3;
    out->activity_probability = o->prev_probability;
    uint8_t resting = 1;
    if (o->logen_len != 0 && o->sleep_len != 0 && o->wrist_len != 0) {
      // Short sums cover 60 s and long sums their own length, so the limits apply to per-second
      // means. One second off the wrist is enough to fail: 59 / 60 = 0.983 for the minute, and 899
      // / 900 = 0.9989 over fifteen.
      if (oldest->on_wrist < 0.999f || o->wrist_long / (float)o->wrist_len < 0.999f ||
          o->logen_short / 60.0f > 90.0f || o->logen_long / (float)o->logen_len > 90.0f ||
          o->sleep_short / 60.0f > 12.0f || o->sleep_long / (float)o->sleep_len > 12.0f)
        resting = 0;
    }
    out->resting = resting;
    out->off_wrist = oldest->on_wrist < 0.999f;
    result = HR_REST_OK;
  }
  // Stored after the output is built, which therefore carries the previous call's time and
  // probability.
  o->prev_time = t;
  o->prev_probability = probability;
  o->prev_probability_valid = probability_valid;
  o->wrist_sum = o->wrist_seconds = o->bpm_sum = o->conf_sum = 0;
  o->conf1 = o->conf2 = o->conf3 = o->seconds = 0;
  return result;
}
