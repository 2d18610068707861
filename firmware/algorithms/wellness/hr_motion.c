// Heart-rate motion analysis: the accelerometer filter bank with its
// adaptive canceller, motion states, step-rate metrics, walk detector,
// walk/run classifier, dynamic heart-rate model, cadence track and SLB.

#include <math.h>
#include <string.h>

#include "wellness/algo_math.h"
#include "wellness/hr_algo.h"

// --- Canceller -------------------------------------------------------------------------

void hralgo_lmsfilter_init(hralgo_lmsfilter_t* f) { memset(f, 0, sizeof *f); }

// Weights have 16 fraction bits, so the limit of 12800 is a gain of about 0.2 per tap. With at
// most 50 per sample, a weight needs 256 samples, some ten seconds, to go from zero to its limit.
void hralgo_lmsfilter_params_accel(hralgo_lms_params_t* p, int normalised, int variant) {
  p->normalised = (uint8_t)(normalised ? 1 : 0);
  p->numerator = normalised ? (variant ? 33000 : 35000) : (variant ? 33 : 327);
  p->weight_limit = 12800;
  p->max_step = 50;
}

// A 25-tap adaptive FIR filter: it predicts the input from the current and the 24 preceding
// reference samples, outputs the prediction error and then uses that error to correct the weights.
// Calls must pass consecutive blocks of one signal pair, because weights and reference history
// live in f.
void hralgo_lmsfilter_process(hralgo_lmsfilter_t* f, const int32_t input[HR_SAMPLES],
                              const int32_t reference[HR_SAMPLES], const hralgo_lms_params_t* p,
                              int32_t output[HR_SAMPLES]) {
  // Reference values of the previous block then this one: r[k] for the
  // sample n is joined[n + 25 - k], k = 0 the newest.
  int32_t joined[2 * HR_SAMPLES];
  memcpy(joined, f->previous_reference, sizeof f->previous_reference);
  memcpy(joined + HR_SAMPLES, reference, HR_SAMPLES * sizeof reference[0]);
  int marked = 0;
  for (int n = 0; n < HR_SAMPLES; ++n) {
    int64_t estimate = 0, energy = 0;
    for (int k = 0; k < HR_SAMPLES; ++k) {
      const int32_t r = joined[n + HR_SAMPLES - k];
      estimate += (int64_t)f->weights[k] * r;
      if (p->normalised && r < 32767 && r > -32767) energy += (int64_t)r * r;
    }
    // At this cap the quotient below, with a numerator of 35000, has come down to the minimum gain
    // of 33, so the switch to the constant makes no jump.
    if (energy > 69507878) energy = 69507878;
    const int64_t e64 = input[n] - estimate / 65536;
    const int32_t e = saturate_I32(e64);
    output[n] = e;
    // The output is already stored, so a skipped sample is still emitted; only the weight update
    // is left out.
    if (e >= 0 && e < 32) continue;
    int64_t mu = p->numerator;
    if (p->normalised) {
      const int64_t quarter = (energy + 1) / 4;
      // The gain falls as the reference grows, which keeps the adaptation speed similar for weak
      // and strong motion. An energy of 4000000 gives 35000 × 16384 / 1000000 = 573. An energy
      // below 3 makes quarter zero, and the test avoids that division.
      mu = (quarter == 0 || energy >= 69507878) ? 33 : (int64_t)p->numerator * 16384 / quarter;
      if (mu < 33) mu = 33;
    }
    for (int k = 0; k < HR_SAMPLES; ++k) {
      const int32_t r = joined[n + HR_SAMPLES - k];
      if (r >= 0 && r <= 31) continue;
      // μ e r / 2^20 in 64 bits (the operands stay below 2^63 here).
      const double product = (double)mu * (double)e * (double)r;
      int64_t delta;
      if (product > 4.0e18 || product < -4.0e18) {
        delta = product > 0 ? p->max_step : -(int64_t)p->max_step;
      } else {
        // With mu 573, an error of 40 and a reference of 2000 the step is 45840000 / 2^20 = 43. An
        // error of 100 would give 109 and is cut to 50.
        delta = (mu * (int64_t)e * r) / (1 << 20);
      }
      if (delta > p->max_step) delta = p->max_step;
      if (delta < -(int64_t)p->max_step) delta = -(int64_t)p->max_step;
      int32_t w = f->weights[k] + (int32_t)delta;
      if (w > p->weight_limit) {
        w = p->weight_limit;
        marked = 1;
      } else if (w < -p->weight_limit) {
        w = -p->weight_limit;
        marked = 1;
      }
      f->weights[k] = (int16_t)w;
    }
  }
  // Once a weight has hit its limit, the common offset of all taps is removed after the block. If
  // all 25 stood at 12800, the mean would be 12800 and they would restart from 0. Differences stay
  // within ±25600 and so fit in 16 bits.
  if (marked) {
    int32_t sum = 0;
    for (int k = 0; k < HR_SAMPLES; ++k) sum += f->weights[k] / 32;
    const int32_t mean = sum / HR_SAMPLES * 32;
    for (int k = 0; k < HR_SAMPLES; ++k) f->weights[k] = (int16_t)(f->weights[k] - mean);
  }
  memcpy(f->previous_reference, reference, HR_SAMPLES * sizeof reference[0]);
}

// --- Motion state ------------------------------------------------------------------------
// The flags are derived from the statistics as outlined: a burst is a slow
// variance more than four times its baseline after 10 quiet seconds; the
// hold-off flag is set while a strong level outlasts its 60-second count;
// strong motion holds the recent-motion flag for 120 s; walking is
// permitted while there are steps or the activity flag is set.

void hralgo_motion_state_init(hralgo_motion_state_t* m) {
  // Starts as if an hour of activity had just passed: the long-activity flags are set and quiet
  // has to be earned by a falling energy average or 20 still seconds. A quiet counter of 250 lets
  // a burst be reported without a 10-second wait.
  memset(m, 0, sizeof *m);
  m->energy = 320;
  m->quiet_counter = 250;
  m->non_quiet_seconds = 3600;
  m->long_activity = 1;
  m->long_activity_60 = 1;
}

void hralgo_motion_state_calc_update(hralgo_motion_state_t* m, const int32_t x[HR_SAMPLES],
                                     uint32_t c) {
  // Welford variance of x / 32.
  double mean = 0.0, m2 = 0.0;
  for (int i = 0; i < HR_SAMPLES; ++i) {
    const double v = (double)(x[i] / 32);
    const double d = v - mean;
    mean += d / (i + 1);
    m2 += d * (v - mean);
  }
  // Dividing by 24 gives the sample variance of 25 values. This one level feeds the thresholds,
  // averages and counters below.
  const int64_t level = (int64_t)(32.0 * m2 / 24.0);
  const int32_t term = (int32_t)(level > INT32_MAX ? INT32_MAX : level);
  m->last_level = term;
  m->slow_variance = saturate_I32((9 * (int64_t)m->slow_variance + term) / 10);
  // The baseline drops at once with the slow variance but climbs by 1/128 of the gap, at least 100
  // a call, and never above it. From 1000 towards 2000 the division gives 1007, so the minimum
  // step applies and the result is 1100.
  if (m->slow_variance < m->baseline) {
    m->baseline = m->slow_variance;
  } else {
    const int32_t next = (int32_t)((127 * (int64_t)m->baseline + m->slow_variance) / 128);
    m->baseline = next - m->baseline < 100 ? m->baseline + 100 : next;
    if (m->baseline > m->slow_variance) m->baseline = m->slow_variance;
  }
  if ((int64_t)m->slow_variance - m->baseline > 3 * (int64_t)m->baseline &&
      m->quiet_counter >= 10) {
    m->onset = 1;
    m->quiet_counter = 0;
  } else if (m->quiet_counter < 250) {
    ++m->quiet_counter;
  }
  // The counter restarts at 0 with a burst, so the flag lasts 12 calls, unless the variance is
  // still high when the counter is back at 10 and starts the burst anew.
  if (m->quiet_counter > 11) m->onset = 0;
  const int32_t v = term >= 23040 ? 960 : term / 24;
  m->energy = (int32_t)((127 * (int64_t)m->energy + v) / 128);
  const int high = term >= 23040;
  // Each call moves a tenth of the way to 512 or 0. From zero the level goes 51, 97, 138, so
  // activity needs three strong seconds in a row.
  m->activity_level += (((high || c > 5) ? 512 : 0) - m->activity_level) / 10;
  m->activity = m->activity_level > 128;
  m->still = term < 7680;
  m->still_seconds =
      (uint8_t)(m->still ? (m->still_seconds < 250 ? m->still_seconds + 1 : 250) : 0);
  // Quiet: the energy average is low, or the wrist has been still for 20 s
  // (the average, started high, takes minutes to settle).
  m->quiet = (int64_t)m->energy * 128 < 12416 || m->still_seconds >= 20;
  if (m->quiet) {
    if (m->quiet_seconds < 30000) ++m->quiet_seconds;
    m->non_quiet_seconds = 0;
  } else {
    m->quiet_seconds = 0;
    if (m->non_quiet_seconds < 3600) ++m->non_quiet_seconds;
  }
  m->long_activity = m->non_quiet_seconds >= 300;
  m->long_activity_60 = m->non_quiet_seconds > 59;
  if (high) {
    // The count also runs down through weak seconds and then waits at 1. A strong second there
    // raises the flag; a weak one returns the count to 0, so that the next strong second starts a
    // full count again.
    if (m->hold_off == 0) m->hold_off = 60;
    m->recent_motion = 120;
  }
  if (m->hold_off > 1) --m->hold_off;
  m->hold_off_flag = m->hold_off == 1 && high;
  if (!high && m->hold_off == 1) m->hold_off = 0;
  if (m->recent_motion > 0 && !high) --m->recent_motion;
  // Walking needs motion that shows now: steps, or the arm's activity
  // level; a slow energy average still settling from its start is none.
  m->walking_permission = m->activity || c > 5;
}

// --- Filter bank ---------------------------------------------------------------------------

void hralgo_accel_filterbank_init(hralgo_accel_filterbank_t* b) { memset(b, 0, sizeof *b); }

// Filters each accelerometer axis, cancels its motion from ppg in place and updates the axis's
// motion state. Returns the axis with the highest level; on a tie the lower index wins. The band
// filters and motion states advance even with the canceller off, while its weights and reference
// history then stand still.
uint32_t hralgo_accel_filterbank_process(hralgo_accel_filterbank_t banks[3],
                                         const int16_t* const accel[3], int32_t ppg[HR_SAMPLES],
                                         hralgo_motion_state_t states[3], uint32_t row,
                                         int canceller_on, uint32_t c) {
  hralgo_lms_params_t params;
  hralgo_lmsfilter_params_accel(&params, 1, 0);
  uint32_t current = 0;
  int32_t strongest = -1;
  for (int axis = 0; axis < 3; ++axis) {
    hralgo_accel_filterbank_t* b = &banks[axis];
    int32_t y1[HR_SAMPLES], y2[HR_SAMPLES], y3[HR_SAMPLES];
    for (int i = 0; i < HR_SAMPLES; ++i) {
      y1[i] = hralgo_linfilter_process(&b->band, accel[axis][i], row);
      y2[i] = hralgo_linfilter_process(&b->envelope, y1[i] < 0 ? -y1[i] : y1[i], row);
      y3[i] = hralgo_linfilter_process(&b->low, y1[i], 4);
    }
    int32_t out[HR_SAMPLES];
    if (canceller_on) {
      int32_t mid[HR_SAMPLES];
      // Two references are removed in turn: first the low-passed motion, then from the remainder
      // its rectified envelope. Each has its own canceller, since weights and history fit one
      // reference only.
      hralgo_lmsfilter_process(&b->canceller_a, ppg, y3, &params, mid);
      hralgo_lmsfilter_process(&b->canceller_b, mid, y2, &params, out);
    } else {
      memcpy(out, ppg, sizeof out);
    }
    // The axes run in cascade: each cancels what the one before it left.
    memcpy(ppg, out, sizeof out);
    hralgo_motion_state_calc_update(&states[axis], y1, c);
    const int32_t magnitude = states[axis].last_level;
    if (magnitude > strongest) {
      strongest = magnitude;
      current = (uint32_t)axis;
    }
  }
  return current;
}

// --- Step-rate metrics -------------------------------------------------------------------

void hralgo_stepratemetrics_init(hralgo_stepratemetrics_t* m) {
  memset(m, 0, sizeof *m);
  // A negative value marks that there is no previous rate, so the first call is not judged as a
  // jump.
  m->last = -1;
}

int hralgo_stepratemetrics_compute(hralgo_stepratemetrics_t* m, int32_t c) {
  if (c == m->repeat_value) {
    if (m->repeat_count < 255) ++m->repeat_count;
  } else {
    m->repeat_value = c;
    m->repeat_count = 1;
  }
  const int stuck = m->repeat_count >= 10;
  const int32_t change = m->last - c;
  // A jump of more than 4 leaves s alone for this call. As last is still updated, a new steady
  // rate is taken up from the next call on.
  if (m->last < 0 || (change <= 4 && change >= -4)) {
    const uint32_t target = 128u * (uint32_t)c;
    // s holds the rate times 128. From 50 (6400), a rate of 54 moves a quarter of the way, to
    // 6528, and a fall to 46 only 1/128, to 6396. Rises from 80 up are slow too, until ten equal
    // values in a row set s directly.
    if (stuck || (c < 80 && target > m->s + 1280)) {
      m->s = target;
    } else if (c <= 79 && target > m->s) {
      m->s = (3 * m->s + target) / 4;
    } else if (c > 29) {
      m->s = (127 * m->s + target) / 128;
    } else {
      m->s = (15 * m->s + target) / 16;
    }
  }
  m->last = c;
  // h holds the recent peak of s for up to 120 calls, and drops to s early once s is below 5 steps
  // a minute.
  if (m->s > m->h || m->s < 640 || m->hold_counter >= 120) {
    m->h = m->s;
    m->hold_counter = 0;
  } else {
    ++m->hold_counter;
  }
  int twentieth = 0;
  if (++m->calls >= 20) {
    m->calls = 0;
    twentieth = 1;
    m->slow[m->slow_index] = c;
    m->slow_index = (uint8_t)((m->slow_index + 1) % 10);
    // The slow ring takes one value in 20 calls and so spans 200, against the last ten for the
    // fast ring. Zeros from init count in both variances until ten values are stored.
    m->slow_variance = ComputeVariance(m->slow, 10) * 32;
  }
  m->fast[m->fast_index] = c;
  m->fast_index = (uint8_t)((m->fast_index + 1) % 10);
  m->fast_variance = ComputeVariance(m->fast, 10) * 32;
  if (c > 65) {
    if (m->cadence_seconds < 3000) ++m->cadence_seconds;
    m->no_cadence_seconds = 0;
    // Seconds above 65 add up across pauses. After a break of 241 to 600 seconds the count
    // survives, so one second of cadence sets run again; a longer break clears it.
    if (m->cadence_seconds > 60) m->run = 1;
  } else {
    if (m->no_cadence_seconds < 65535) ++m->no_cadence_seconds;
    if (m->no_cadence_seconds > 240) m->run = 0;
    if (m->no_cadence_seconds > 600) m->cadence_seconds = 0;
  }
  if (c >= 10) {
    if (m->stepping_count < 255) ++m->stepping_count;
  } else {
    m->stepping_count = 0;
  }
  m->stepping = m->stepping_count > 15;
  return twentieth;
}

// --- Walk detector ------------------------------------------------------------------------

void hralgo_walkdetector_init(hralgo_walkdetector_t* w) {
  memset(w, 0, sizeof *w);
  w->since_walking = 3600;
}

void hralgo_walkdetector_process_20Hz_samples(hralgo_walkdetector_t* w, uint8_t motion) {
  // Keeping every fourth sample leaves 5 a second at 20 Hz, so the 36 entries span 7.2 seconds.
  if (w->phase++ % 4 == 0) {
    w->ring[w->ring_index] = motion;
    w->ring_index = (uint8_t)((w->ring_index + 1) % 36);
  }
}

// back = 0 is the newest entry. The added multiple of 36 keeps the index positive; the largest
// back used is 10 + 25 = 35, the oldest entry.
static uint8_t ring_at(const hralgo_walkdetector_t* w, int back) {
  return w->ring[(w->ring_index + 36 * 4 - 1 - back) % 36];
}

// Looks for motion that repeats at the step rate and gathers evidence against walking in score; a
// low score together with the walking permission reports walking. After 120 calls with c at 4 or
// less the analysis stops, and it later restarts with the fast learning weights.
int hralgo_walkdetector_process(hralgo_walkdetector_t* w, const hralgo_motion_state_t* m, int32_t c,
                                int low_activity) {
  int walking = 0;
  if (c <= 4) {
    if (w->rest_seconds < 120) ++w->rest_seconds;
  } else {
    w->rest_seconds = 0;
  }
  if (w->rest_seconds >= 120) {
    w->walking_seconds = 0;
  } else {
    w->walking_seconds = (uint8_t)(w->walking_seconds < 60 ? w->walking_seconds + 1 : 60);
    // The weight k / 2^n is 0.9 in the first second, 0.01 up to the 59th and 0.0001 from then on:
    // a quick start and then a very steady level. The floors on level and deviation also keep the
    // later division away from zero.
    const uint32_t k = w->walking_seconds == 1 ? 230 : w->walking_seconds < 60 ? 164 : 7;
    const uint32_t n = w->walking_seconds == 1 ? 8 : w->walking_seconds < 60 ? 14 : 16;
    for (int i = 4; i >= 0; --i) {
      const int64_t b = 1888 * (int64_t)ring_at(w, i);
      w->level = (int32_t)((w->level * (int64_t)((1 << n) - k) + k * b) >> n);
      if (w->level < 16000) w->level = 16000;
      const int64_t dev = b - w->level < 0 ? w->level - b : b - w->level;
      w->deviation = (int32_t)((w->deviation * (int64_t)((1 << n) - k) + k * dev) >> n);
      if (w->deviation < 8000) w->deviation = 8000;
    }
    int period = 10;
    if (c >= 80) {
      period = 2;
    } else if (c >= 5) {
      // The step period in ring entries, 300 a minute: c = 60 gives 5. The cap of 10 keeps the
      // lookups below inside the ring.
      period = (300 + c / 2) / c;
      if (period > 10) period = 10;
    }
    int32_t hi = INT32_MIN, lo = INT32_MAX;
    for (int phase = 0; phase <= period; ++phase) {
      // Sums three entries one period apart and subtracts three taken half a period away. Motion
      // at the step rate makes this differ strongly between phases, while a flat ring gives 0 for
      // each, so the spread is the contrast.
      const int32_t on =
          ring_at(w, phase) + ring_at(w, phase + period) + ring_at(w, phase + 2 * period);
      const int32_t off = ring_at(w, phase + period / 2) + ring_at(w, phase + 3 * period / 2) +
                          ring_at(w, phase + 5 * period / 2);
      const int32_t mag = on - off < 0 ? off - on : on - off;
      const int32_t v = (int32_t)((int64_t)mag * 30208 / w->deviation);
      if (v > hi) hi = v;
      if (v < lo) lo = v;
    }
    const int32_t contrast = hi - lo;
    // fast jumps or moves 80 % up but only 10 % down; slow does the opposite and ignores distant
    // values. The gap between them therefore opens when the contrast varies. From 100, a contrast
    // of 150 takes fast to 140.
    if (contrast >= w->fast + 64) {
      w->fast = (uint16_t)contrast;
    } else if (contrast > w->fast) {
      w->fast = (uint16_t)(w->fast + (205 * (contrast - w->fast)) / 256);
    } else {
      w->fast = (uint16_t)(w->fast - (26 * (w->fast - contrast)) / 256);
    }
    if (contrast - w->slow <= 63 && contrast - w->slow >= -63) {
      if (contrast > w->slow) {
        w->slow = (uint16_t)(w->slow + (26 * (contrast - w->slow)) / 256);
      } else {
        w->slow = (uint16_t)(w->slow - (205 * (w->slow - contrast)) / 256);
      }
    }
    const int32_t change = c - w->last_c < 0 ? w->last_c - c : c - w->last_c;
    w->change_average =
        (uint16_t)((243 * w->change_average + ((change < 240 && c > 5) ? 208 * change : 0)) / 256);
    const uint8_t was_unsteady = w->unsteady;
    if (c < 5 || w->change_average > 48 || c >= 66) {
      w->unsteady = (uint8_t)(w->unsteady + 5 > 30 ? 30 : w->unsteady + 5);
    } else {
      w->unsteady = 0;
    }
    // The unsteady value from before this call is used, so five unsteady calls must have passed.
    // The score gains 2 a call and passes 59 after 30 calls; from 360 it needs 301 calls to come
    // back, or 61 with low activity.
    if ((w->fast - w->slow > 128 || was_unsteady > 24) && w->score < 360) {
      w->score = (uint16_t)(w->score + 2);
    } else if (!(w->fast - w->slow > 128 || was_unsteady > 24)) {
      const uint16_t drop = low_activity ? 5 : 1;
      w->score = (uint16_t)(w->score > drop ? w->score - drop : 0);
    }
    w->not_walking = w->score < 360;
    walking = w->score <= 59 && m->walking_permission;
  }
  w->last_c = (uint8_t)c;
  if (walking) {
    w->since_walking = 0;
  } else if (w->since_walking < 30000) {
    ++w->since_walking;
  }
  return walking;
}

// --- Walk/run classifier -----------------------------------------------------------------

void hralgo_walkrunclassifier_init(hralgo_walkrunclassifier_t* w) { memset(w, 0, sizeof *w); }

// Returns the sum of squared deviations, in units of 8000 counts; the caller's division by 24
// makes it a variance.
static float axis_variance(const int16_t* v) {
  float mean = 0.0f;
  for (int i = 0; i < HR_SAMPLES; ++i) mean += (float)v[i] / 8000.0f;
  mean /= HR_SAMPLES;
  float ss = 0.0f;
  for (int i = 0; i < HR_SAMPLES; ++i) {
    const float d = (float)v[i] / 8000.0f - mean;
    ss += d * d;
  }
  return ss;
}

// A running mean whose memory is capped, so a new value always weighs at least 1 / (cap + 1). With
// run_count 0 the old average is dropped altogether.
static void average_in(hralgo_walkrunclassifier_t* w, float t, uint32_t cap) {
  const uint32_t n = w->run_count < cap ? w->run_count : cap;
  w->average = (w->average * (float)n + t) / (float)(n + 1);
}

void hralgo_walkrunclassifier_process(hralgo_walkrunclassifier_t* w, const int16_t* x,
                                      const int16_t* y, const int16_t* z, float f) {
  const float t = sqrtf((axis_variance(x) + axis_variance(y) + axis_variance(z)) / 24.0f);
  w->magnitude = t;
  if (w->previous == 2) {
    if (w->drop_count == 0) {
      // While running, a sudden drop in magnitude opens a trial period instead of lowering the
      // average. The average decides between walk and run from 125 to 145, so a briefly quiet arm
      // does not turn a run into a walk. At f = 180 the last test asks for at least 1.14.
      if ((w->run_count >= 9 && t < 0.85f * w->average) || t < 0.9f || t < (f - 140.0f) / 35.0f) {
        w->drop_average = t;
        w->drop_count = 1;
      } else if (t > 1.3f * w->average || (t > 1.2f * w->average && f - w->last_frequency > 7.0f)) {
        w->average = t;
        w->run_count = 1;
      } else {
        average_in(w, t, t > w->average ? 4 : 8);
        ++w->run_count;
      }
    } else {
      // The drop ends at 90 % of the average, above the 85 % that started it, so values near the
      // limit do not toggle it.
      if (w->run_count < 9 || t > 0.9f * w->average) {
        w->drop_count = 0;
        average_in(w, t, 10);
        ++w->run_count;
      } else if (w->drop_count >= 13 && t > 1.3f && t > 1.5f * w->drop_average) {
        w->drop_count = 0;
        w->average = t;
      } else {
        w->drop_average = (w->drop_average * (float)w->drop_count + t) / (float)(w->drop_count + 1);
        ++w->drop_count;
      }
    }
  } else {
    w->drop_count = 0;
    average_in(w, t, 10);
    ++w->run_count;
  }
  if (w->run_count > 1000) w->run_count = 1000;
  uint8_t cls = 0;
  if (f > 145.0f) {
    cls = 2;
  } else if (f > 125.0f) {
    cls = w->average > 1.0f ? 2 : 1;
  } else if (f > 60.0f) {
    cls = 1;
  }
  // Clearing the count lets the next averaging start afresh with the new class.
  if (cls != w->previous) w->run_count = 0;
  w->previous = cls;
  w->cls = cls;
  w->last_frequency = f;
  if (cls == 1) {
    w->intensity = 2.0f * f / 100.0f + 1.0f;
  } else if (cls == 2) {
    w->intensity = ((w->average > 1.0f ? w->average : 1.0f) + f / 140.0f) * 10.7429f - 18.6687f;
  } else {
    w->intensity = t;
  }
  w->effort = cls == 0 ? 5.25f : 3.5f * w->intensity;
}

// --- Dynamic model ------------------------------------------------------------------------

void hralgo_dynamic_model_init(hralgo_dynamic_model_t* m, float rate) {
  memset(m, 0, sizeof *m);
  m->x = rate;
  m->floor = rate;
  m->g = 60.0f;
  m->r = 50.0f;
  m->rise_gain = 0.0205f;
  m->fall_gain = 0.0174f;
  m->fall_smoothing = 0.1f;
  m->floor_drift = 1.0f / 3600.0f;
  m->tracked = 160.0f;
  m->constants[0] = 42.0f;
  m->constants[1] = 50.0f;
  m->constants[2] = 1.75f;
  m->constants[3] = 68.0f;
  m->spare = 0.0f;
  m->floor_minimum = 50.0f;
  m->effort_low = 2.819f;
  m->hr_high = 210.0f;
  m->effort_high = 60.9f;
}

void hralgo_dynamic_model_process(hralgo_dynamic_model_t* m, const hralgo_walkrunclassifier_t* w,
                                  float reset_rate) {
  static const float kClassRate[4] = {60.0f, 45.0f, 60.0f, 40.0f};
  // An effort of -1 is a reset request. The classifier's own results do not produce it, and floor
  // and v keep their values.
  if (w->effort == -1.0f) {
    m->tracked = 40.0f;
    m->x = m->g = reset_rate;
    return;
  }
  float f = m->floor;
  if (m->x - 55.0f > f) f = m->x - 55.0f;
  if (m->floor_minimum > f) f = m->floor_minimum;
  f += m->floor_drift * (m->floor_minimum - f);
  m->floor = f;
  // Maps effort 2.819 to 50 bpm and 60.9 to 210 linearly: an effort of 10.5 gives about 71. The
  // floor replaces lower results, and the target is then cut to 160.
  float mapped = m->floor_minimum + (w->effort - m->effort_low) * (m->hr_high - m->floor_minimum) /
                                        (m->effort_high - m->effort_low);
  if (mapped > m->hr_high) mapped = m->hr_high;
  m->g = f > mapped ? f : mapped;
  if (m->g > 160.0f) m->g = 160.0f;
  if (w->cls <= 3) m->r = kClassRate[w->cls];
  if (m->x < m->g) {
    m->v = (m->g - m->x) * m->rise_gain;
    m->x += m->v;
    m->tracked += m->rise_gain * (m->r - m->tracked);
  } else {
    m->tracked += m->fall_gain * (m->r - m->tracked);
    // Falling goes through a smoothed velocity. v is still positive after a rise, so the rate can
    // climb a little further before it turns.
    m->v = (1.0f - m->fall_smoothing) * m->v + m->fall_smoothing * m->fall_gain * (m->g - m->x);
    m->x += m->v;
  }
}

// --- Cadence track --------------------------------------------------------------------------

void hralgo_cadence_track_init(hralgo_cadence_track_t* t) { memset(t, 0, sizeof *t); }

// Tracks which cadence bins persist over many seconds and returns the top bin of the persistent
// group it picks, or 0 for none. Each call adds 6 or 7 samples to the spectrum buffer, as phase
// carries over between calls.
uint32_t hralgo_cadence_track_calc_lower_bound(hralgo_cadence_track_t* t,
                                               const int16_t values[HR_SAMPLES],
                                               uint32_t first_bin) {
  int32_t kept[HR_SAMPLES];
  uint32_t n = 0;
  for (int i = 0; i < HR_SAMPLES; ++i) {
    // All samples pass through the low-pass before three in four are dropped, which limits
    // aliasing and keeps the filter state continuous.
    const int32_t v = hralgo_linfilter_process(&t->decimation, values[i], 3);
    if (t->phase++ % 4 == 0) kept[n++] = v;
  }
  memmove(t->buffer, t->buffer + n, (HR_ACCEL_SPECTRUM_SAMPLES - n) * sizeof t->buffer[0]);
  memcpy(t->buffer + HR_ACCEL_SPECTRUM_SAMPLES - n, kept, n * sizeof kept[0]);
  int32_t* psd = t->psd;
  hralgo_spectrum_accel_compute_psd(t->buffer, 31, psd);
  const uint32_t lo = hralgo_spectrum_freq_to_ind(40), hi = hralgo_spectrum_freq_to_ind(220);
  const uint32_t last = hi > 31 ? 31 : hi;
  hralgo_peak_query_t q = {
      psd, (uint16_t)first_bin, (uint16_t)last, (uint16_t)lo, (int16_t)last, 100, 300, 0};
  hralgo_peak_result_t r;
  hralgo_spectralpeaks_full_find(&r, &q);
  // A bin needs ten more hits than misses to count as persistent, and from the cap of 30 it takes
  // 21 misses to lose that. Updating comes before the early return, so weak seconds count too.
  for (uint32_t k = first_bin; k <= last; ++k) {
    if (r.mask & (1ull << k)) {
      if (t->counters[k] < 30) ++t->counters[k];
    } else if (t->counters[k] > 0) {
      --t->counters[k];
    }
  }
  if (!(r.found && (int64_t)r.value > 3 * (int64_t)r.off_peak)) return 0;
  uint32_t start = 0;
  // Prefers the lowest persistent bin with activity near its double, taken as the fundamental: for
  // bin 8 that is 15, 16 or 17. Stopping at 15 keeps the double inside the 32 counters.
  for (uint32_t k = 1; k <= 15; ++k) {
    if (t->counters[k] < 10) continue;
    const uint32_t h = 2 * k;
    if ((h - 1 < 32 && t->counters[h - 1] > 5) || (h < 32 && t->counters[h] > 5) ||
        (h + 1 < 32 && t->counters[h + 1] > 5)) {
      start = k;
      break;
    }
  }
  if (start == 0) {
    for (uint32_t k = 1; k < 32; ++k) {
      if (t->counters[k] >= 10) {
        start = k;
        break;
      }
    }
  }
  if (start == 0 || t->counters[start] < 10) return start;
  uint32_t end = start;
  while (end + 1 < 32 && t->counters[end + 1] >= 10) ++end;
  return end;
}

// --- SLB ---------------------------------------------------------------------------------

const hralgo_slb_params_t slb_params_biking = {{0, -7617, 0, 16, 10725, 21578, 10356}};
// p[6] divides the whole polynomial and p[5] is added afterwards. The divisor is negative here, so
// the signs turn: for a resting rate of 60 the negative p[4] raises the bound by about 14645.
const hralgo_slb_params_t slb_params_workout = {{-1129, 7750, 4, -13, -4058, 69553, -4256}};

void hralgo_slb_init(hralgo_slb_t* s) {
  memset(s, 0, sizeof *s);
  s->y = 30848;
}

void hralgo_slb_process_20Hz_samples(hralgo_slb_t* s, uint8_t motion) {
  // Limiting a second to 25 samples also bounds the sum: at most 25 × 235² × 235, about 324
  // million, which fits in 32 bits.
  if (s->count >= 25) return;
  const int32_t d = (int32_t)motion - 20;
  s->accumulator += d * d * 235;
  ++s->count;
}

int32_t hralgo_slb_compute_bound(hralgo_slb_t* s, int32_t c, int32_t resting_bpm,
                                 const hralgo_slb_params_t* p) {
  int32_t e = 0;
  if (s->count == 0) {
    memset(s->energies, 0, sizeof s->energies);
    s->sum = 0;
  } else {
    // Scales to a full 25 samples, so seconds with 20 or 25 samples weigh the same.
    e = (int32_t)((int64_t)s->accumulator * 25 / s->count);
  }
  // sum is kept equal to the ring's total by swapping the oldest energy for the new one. That is
  // why ring and sum must be cleared together.
  s->sum += (int64_t)e - s->energies[s->index];
  s->energies[s->index] = e;
  s->index = (uint8_t)((s->index + 1) % 10);
  s->accumulator = 0;
  s->count = 0;
  int64_t scaled = s->sum * 256;
  // Ten strong seconds times 256 exceed 32 bits, so the value is held at the maximum before the
  // cast.
  if (scaled > UINT32_MAX) scaled = UINT32_MAX;
  const int32_t l = scaled > 0 ? hr_log2fix((uint32_t)scaled, 6) : 0;
  // Each call keeps 122/128 of the old value, so a constant c settles near 12c × 128 / 6 = 256c: z
  // is a smoothed c with 8 fraction bits.
  s->z = (int32_t)(((int64_t)122 * s->z >> 7) + 12 * (int64_t)c);
  s->y = (int32_t)(((int64_t)122 * s->y >> 7) + 6 * (int64_t)(l / 4) + 22);
  const int64_t z = s->z, y = s->y;
  const int64_t bound = ((p->p[0] * z + p->p[1] * y) * 2 + p->p[2] * z * z / 64 +
                         p->p[3] * y * y / 64 + 256 * (int64_t)p->p[4] * resting_bpm) /
                            p->p[6] +
                        p->p[5];
  return saturate_I32(bound);
}
