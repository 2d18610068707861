// Mimic pedometer, minute fusion of the step counts and the calorie counter.

#include <string.h>

#include "wellness_internal.h"

// Counts steps per minute and turns them into METs, distance and calories. Each detected step
// updates the minute counters and the running total, a per-second ring of totals gives the recent
// step rate, and a minute tick moves the counters into their last-minute fields. The pedometer
// minute then chooses between the peak count and the FFT count and publishes the result. The
// calorie minute reads those last-minute fields, so the pedometer minute must run first. It
// derives METs from steps, distance, grade, heart rate and sleep, in tenths of a MET.
void pedometer_mimic_init(mimic_pedometer_t* s) { memset(s, 0, sizeof *s); }

void pedometer_mimic_process_step(mimic_pedometer_t* s, uint64_t t_ns) {
  if (!s->have_step || t_ns > s->last_step_ns) {
    ++s->steps_minute;
    if (s->have_step && t_ns - s->last_step_ns <= MIMIC_SHORT_INTERVAL_NS) ++s->short_steps_minute;
  }
  // A first step or a clock that went backwards counts as a pause. The backwards test comes before
  // the subtraction, which would otherwise wrap to a huge unsigned interval.
  s->first_after_pause = (uint8_t)(!s->have_step || t_ns < s->last_step_ns ||
                                   t_ns - s->last_step_ns >= MIMIC_PAUSE_NS);
  s->last_step_ns = t_ns;
  s->have_step = 1;
  s->peak_detected = 1;
  ++s->steps_since_reset;
  ++s->daily_total;
}

void pedometer_mimic_process_second(mimic_pedometer_t* s) {
  s->snapshots[s->snapshot_index] = s->daily_total;
  s->snapshot_index = (uint8_t)((s->snapshot_index + 1) % 10);
}

void pedometer_mimic_process_minute(mimic_pedometer_t* s) {
  s->steps_last_minute = s->steps_minute;
  s->short_steps_last_minute = s->short_steps_minute;
  s->steps_minute = 0;
  s->short_steps_minute = 0;
}

// The limit is exclusive here and inclusive in first_after_pause, so a gap of exactly
// MIMIC_PAUSE_NS is a pause in both places.
int pedometer_mimic_are_steps_counting(const mimic_pedometer_t* s, uint64_t now_ns) {
  return s->have_step && now_ns >= s->last_step_ns && now_ns - s->last_step_ns < MIMIC_PAUSE_NS;
}

uint32_t pedometer_mimic_step_rate_last_10s(const mimic_pedometer_t* s) {
  // The next slot to write holds the oldest snapshot.
  uint32_t newest = s->snapshots[(s->snapshot_index + 9) % 10];
  uint32_t oldest = s->snapshots[s->snapshot_index];
  return newest > oldest ? newest - oldest : 0;
}

uint32_t pedometer_fft_minute_steps(int32_t activity, uint32_t fft_steps, uint8_t clean_mask,
                                    uint8_t* used_last_minute) {
  // Too much activity discards the FFT count and clears the flag, so the next accepted minute is
  // treated as a first one again.
  if (activity > PED_FFT_ACTIVITY_LIMIT) {
    *used_last_minute = 0;
    return 0;
  }
  uint32_t d = fft_steps;
  // Only the first accepted minute is reduced, and only for these two masks: 80 steps become 60.
  if (!*used_last_minute && (clean_mask == 7 || clean_mask == 14)) d = d * 3 / 4;
  *used_last_minute = 1;
  return d;
}

uint32_t pedometer_fuse_minute(uint32_t peak_steps, uint32_t fft_steps, uint32_t offwrist_seconds,
                               uint32_t* unreported) {
  *unreported = 0;
  // The FFT count wins only when it exceeds the peak count by more than a tenth. With 100 FFT
  // steps, 90 peak steps give 9900 < 10000, so 100 is returned with 10 unreported; 91 peak steps
  // stand. The subtraction below therefore cannot wrap.
  if ((uint64_t)peak_steps * 110u < (uint64_t)fft_steps * 100u && offwrist_seconds <= 29) {
    *unreported = fft_steps - peak_steps;
    return fft_steps;
  }
  return peak_steps;
}

void pedometer_minute(sAlgorithmContext* ctx) {
  mimic_pedometer_t* m = &ctx->mimic;
  // Runs before the enable check, so the mimic's minute counters roll over even while the
  // pedometer is off.
  pedometer_mimic_process_minute(m);
  if (!algo_is_processing_enabled_unsafe(ctx, ALGO_ID_PEDOMETER)) return;
  uint32_t d = pedometer_fft_minute_steps(
      ctx->ped.level_max, txalg_fft_pedometer_get_fft_steps_this_epoch(&ctx->fft_ped),
      txalg_fft_pedometer_clean_mask(&ctx->fft_ped), &ctx->fft_used_last_minute);
  // Cleared only after the activity check above has used it, so that each minute is judged by its
  // own maximum.
  ctx->ped.level_max = 0;
  txalg_fft_pedometer_reset_num_ffts_this_minute(&ctx->fft_ped);
  uint32_t unreported;
  uint32_t c = pedometer_fuse_minute(txalg_pedometer_take_epoch(&ctx->ped), d,
                                     ctx->offwrist_seconds_minute, &unreported);
  ctx->ped.last_minute = c;
  ctx->unreported_fft_minute = unreported;
  ctx->unreported_fft_hour += unreported;
  if (unreported != 0) ++ctx->unreported_fft_minutes_hour;
  ctx->fused_total += c;
  set_steps(ctx, ctx->steps_total + c);
  ctx->offwrist_seconds_minute = 0;
}

uint32_t calories_step_mets(uint32_t s, int running) {
  uint32_t v;
  if (s == 0) {
    v = 10;
  } else if (s <= 68) {
    // At 68 steps this gives 24 + 21 = 45. The branch below gives 48 for 69 walking steps.
    v = 24 + ((318u * s) >> 10);
  } else {
    v = 10 + (((running ? 680u : 578u) * s) >> 10);
  }
  return v > 254 ? 254 : v;
}

// Weighs the percentage of short-interval steps against the cadence. If every step is short,
// running starts at 114 steps a minute; if none is, at 245. The zero check also protects the
// division.
int calories_is_running(uint32_t s, uint32_t q) {
  if (s == 0) return 0;
  int64_t h = (int64_t)(100u * q / s) * 6585 - 421440;
  return h + 5045 * (int64_t)s - 811940 >= 1;
}

uint32_t calories_hybrid_accumulate(uint32_t* acc, uint32_t v) {
  uint32_t next = *acc + v;
  *acc = next > 32765u ? 32765u : next;
  return *acc;
}

// Speed in cm per minute and strokes per minute each give an estimate in thousandths of a MET. The
// stroke estimate is averaged in only when it is not the lower one. For 30 s, 2500 cm and 20
// strokes, a = 7460 and b = 11850 average to 9655, and half a minute of that returns 48.
uint8_t calculate_swim_mets(uint32_t duration_s, uint32_t strokes, uint32_t pool_cm) {
  if (duration_s == 0) return 0;
  int32_t v = (int32_t)(pool_cm * 60 / duration_s);
  int32_t f = (int32_t)(strokes * 60 / duration_s);
  int32_t a = 196 * v / 100 - 2340;
  int32_t b = 478 * f - 7270;
  if (a <= b) a = (b >> 1) + (a >> 1);
  if (a < 3500) a = 3500;
  if (a > 19000) a = 19000;
  return (uint8_t)(((a * (int32_t)duration_s + 30) / 60 + 50) / 100);
}

uint32_t calories_hr_delta(const calories_profile_t* p) {
  if (p->hr == 0) return 0;
  // Excess over 83 % of the resting rate: 100 bpm with a resting rate of 60 gives 100 - 49 = 51.
  int32_t d = (int32_t)p->hr - (int32_t)p->resting_hr * 83 / 100;
  int32_t t = d > 0 ? d : 0;
  int32_t m = 1523 * t + 59 * (int32_t)p->age + (p->is_female ? -15360 : 6144);
  // Below an excess of 23 the result is scaled by t / 23, so it fades to zero instead of jumping.
  // For a man of 30 with an excess of 51, m = 85587 and k = 204; at 70 kg the function returns
  // 1428.
  int32_t k = d < 23 ? t * (m / 23) / 418 : m / 418;
  if (k < 0) k = 0;
  return (uint32_t)k * p->mass_kg / 10;
}

uint32_t calories_hr_mets(uint32_t del_calorie, uint32_t bmr_times_10k) {
  // Prevents a division by zero and matches the default in calories_profile. With it, a delta of
  // 1428 gives 61 + 10 = 71.
  if (bmr_times_10k == 0) bmr_times_10k = 9060;
  return (uint32_t)((uint64_t)del_calorie * 100000u / bmr_times_10k / 256u) + 10;
}

uint32_t calories_hybrid_mets(const calories_profile_t* p, uint32_t step_mets, uint32_t steps,
                              int running, int sleep_max) {
  if (p->hr == 0) return step_mets;
  int32_t c = p->resting_hr <= 36 ? 30 : p->resting_hr * 83 / 100;
  if (c > 120) c = 120;
  int32_t v = step_mets > 10 ? (int32_t)step_mets : 10;
  int32_t hr = (int32_t)calories_hr_mets(calories_hr_delta(p), p->bmr_times_10k);
  int32_t f = (int32_t)p->hr - c;
  if ((steps <= 4 && f < 50) || f <= 22) {
    v = (90 * v + 10 * hr) / 100;
  } else if (f > 79) {
    v = (90 * hr + 10 * v) / 100;
  } else {
    // The heart-rate share grows with the excess f, from 10 % at 23 to 88 % at 79. At f = 51, w is
    // 39, so hr 71 and step METs 45 blend to (71 * 49 + 51 * 45) / 100 = 57.
    int32_t w = (80 * f - 1840) / 57;
    v = (hr * (w + 10) + (90 - w) * v) / 100;
  }
  if (v < 10) v = 10;
  if (v > 254) v = 254;
  // Asleep (a low sleep-classifier maximum) counts as rest.
  if (sleep_max >= 0 && sleep_max < 4) v = 10;
  // The lowest bit flags motion: set only while running with steps.
  uint32_t r = (uint32_t)v;
  if (steps == 0 || !running) {
    r &= ~1u;
  } else {
    r |= 1u;
    // Setting the bit turns 254 into 255; 253 is the largest odd value within the limit.
    if (r > 254) r = 253;
  }
  return r;
}

uint32_t calories_apply_grade(uint32_t step_mets, uint32_t steps, int32_t c_mm, uint32_t stride_mm,
                              int running) {
  const int32_t d1 = running ? 389 : 194, d2 = running ? 3889 : 1944;
  const int32_t s = (int32_t)steps, l = (int32_t)stride_mm;
  // The relief from walking downhill is greatest at a 10 % descent and shrinks beyond it, reaching
  // zero at 20 %. With 100 walking steps of 700 mm, a drop of 70 mm per step gives -36.
  int32_t term = 10 * c_mm > -l ? s * c_mm / d1 : s * (-(2 * l + 10 * c_mm)) / d2;
  term = (int16_t)term;
  const int32_t limit = 2 * (int32_t)step_mets;
  if (term > limit) term = limit;
  if (term < -limit) term = -limit;
  int32_t v = (int32_t)step_mets + term;
  if (v > 254) return 254;
  // A descent can take away at most half: 66 with a term of -36 returns 33.
  if (step_mets >= 11 && term < 0 && -term > (int32_t)step_mets / 2) return step_mets / 2;
  return v < 0 ? 0 : (uint32_t)v;
}

static calories_profile_t calories_profile(const sAlgorithmContext* ctx) {
  calories_profile_t p = {ctx->hr_bpm,
                          ctx->body.resting_hr,
                          ctx->body.age,
                          ctx->body.is_female,
                          ctx->body.weight_dg / 100u,
                          ctx->body.bmr_times_10k != 0 ? ctx->body.bmr_times_10k : 9060u};
  return p;
}

// Every 30 s while sleep classification runs: bits 1-4 of its metric.
void calories_sleep_30s(sAlgorithmContext* ctx, uint8_t metric) {
  calorie_state_t* c = &ctx->calories;
  c->sleep_buffer[c->sleep_index] = (uint8_t)((metric >> 1) & 0x0F);
  // Alternates between the two slots, so a third reading within a minute replaces the oldest.
  c->sleep_index ^= 1u;
  if (c->sleep_count < 2) ++c->sleep_count;
}

void calories_minute(sAlgorithmContext* ctx) {
  calorie_state_t* c = &ctx->calories;
  uint32_t s = ctx->mimic.steps_last_minute + ctx->ped.last_minute;
  uint32_t q = ctx->mimic.short_steps_last_minute + ctx->ped.short_steps_last_minute;
  // Uses the running flag of the previous minute; the stride, grade and blend below use the one
  // updated on the next line.
  uint32_t mets = calories_step_mets(s, c->running);
  c->running = (uint8_t)calories_is_running(s, q);
  uint32_t stride = c->running ? ctx->body.run_stride_mm : ctx->body.walk_stride_mm;
  uint32_t d = stride * s;
  c->minute_distance_mm = d > 600000 ? 600000 : d;
  if (d > 390048) {
    mets = 254;
  } else if (d >= 50001 && mets < d / 1434 - 18) {
    mets = d / 1434 - 18;
  }
  if (c->altitude_correction) {
    mets = calories_apply_grade(mets, s, c->ave_change_per_step_mm, stride, c->running);
  }
  calories_profile_t p = calories_profile(ctx);
  if (p.hr != 0) {
    c->del_calorie = calories_hr_delta(&p);
    uint32_t hrc = c->hr_calories + p.bmr_times_10k / 625 + c->del_calorie / 16;
    c->hr_calories = hrc > 0xFFFFu ? 0xFFFFu : hrc;
  }
  // -1 means no sleep reading, which keeps the rest override in calories_hybrid_mets from
  // applying.
  int sleep_max = -1;
  if (algo_is_processing_enabled_unsafe(ctx, ALGO_ID_SLEEP) && c->sleep_count > 0) {
    sleep_max = c->sleep_buffer[0] > c->sleep_buffer[1] ? c->sleep_buffer[0] : c->sleep_buffer[1];
  }
  mets = calories_hybrid_mets(&p, mets, s, c->running, sleep_max);
  calories_hybrid_accumulate(&c->hybrid_mets, mets);
  // Recomputed from the accumulated METs each minute, so truncation errors do not add up.
  c->hybrid_calories = (uint32_t)((uint64_t)p.bmr_times_10k * c->hybrid_mets / 100000u);
  c->total_mets = c->total_mets > UINT32_MAX - mets ? UINT32_MAX : c->total_mets + mets;
  increment_decimets(ctx, mets);
  // Converts millimetres to 1/128 m: 70000 mm becomes 8960.
  increment_distance_steps_q7(ctx, (uint32_t)((uint64_t)c->minute_distance_mm * 128u / 1000u));
  c->sleep_buffer[0] = c->sleep_buffer[1] = 0;
  c->sleep_index = 0;
  c->sleep_count = 0;
}
