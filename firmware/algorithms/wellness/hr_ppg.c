// Heart-rate front end: pre-processing, gain normalisation, pre-filter
// conditioning, band filter, spike smasher, Savitzky-Golay filter, the PPG
// and accelerometer spectra, the peak finder and the third-harmonic test.

#include <string.h>

#include "wellness/algo_math.h"
#include "wellness/hr_algo.h"
#include "wellness_internal.h"

// One row per second-order section, in 1/1024 units with the leading 1024 as 1.0.
// hralgo_linfilter_process reads columns 1 and 2 and divides by a literal 1024, so column 0 must
// stay 1024. Row n pairs with row n of the B table.
const int16_t butterworth_A_coefficients[7][3] = {
    {1024, -1939, 920}, {1024, -1830, 827}, {1024, -1687, 718}, {1024, -635, 246},
    {1024, -1511, 601}, {1024, -1265, 856}, {1024, -1536, 887},
};
// The row sums give the gain for a constant input. Rows 0 to 2 add up to 0 or -1, so they block
// it. Rows 3 and 4 add up to 636 and 115 against 635 and 114 in the A table, so they pass it with
// a gain of almost 1.
const int16_t butterworth_B_coefficients[7][3] = {
    {971, -1942, 971}, {920, -1841, 920}, {857, -1714, 857},   {159, 318, 159},
    {29, 57, 29},      {168, -162, 168},  {1024, -1813, 1024},
};

// Half of a symmetric 49-tap smoother: 24 mirrored pairs, then the centre tap 1178. All 49 taps
// add up to 2 × 7602 + 1178 = 16382, which is why the filter shifts its sum by 14 bits (16384).
const int16_t COEFF_ORDER4[25] = {469,  184, -33,  -187, -287, -339, -349, -324, -269,
                                  -190, -92, 20,   141,  268,  397,  524,  646,  761,
                                  865,  957, 1034, 1096, 1141, 1169, 1178};

// min(255, floor(256 × (0.54 − 0.46 cos(2πi/255)))).
const uint8_t hamming_window[129] = {
    20,  20,  20,  20,  21,  21,  21,  22,  22,  23,  24,  24,  25,  26,  27,  28,  29,  30,  31,
    33,  34,  35,  37,  38,  40,  42,  43,  45,  47,  49,  51,  53,  55,  57,  59,  61,  63,  66,
    68,  70,  73,  75,  78,  80,  83,  85,  88,  91,  93,  96,  99,  101, 104, 107, 110, 113, 115,
    118, 121, 124, 127, 130, 133, 136, 138, 141, 144, 147, 150, 153, 156, 159, 162, 164, 167, 170,
    173, 176, 178, 181, 184, 186, 189, 192, 194, 197, 199, 202, 204, 206, 209, 211, 213, 215, 218,
    220, 222, 224, 226, 228, 229, 231, 233, 235, 236, 238, 239, 241, 242, 243, 245, 246, 247, 248,
    249, 250, 251, 252, 252, 253, 253, 254, 254, 255, 255, 255, 255, 255, 255,
};

// --- Pre-processing and normalisation ----------------------------------------------

void hralgo_preprocessing_init(hralgo_preprocessing_t* s) {
  // -1 stands for "no sample yet" and makes the next sample seed the filter.
  s->previous = -1;
  s->last = 0;
  s->restart = 0;
}

// Differentiates the input, scales the difference by gain (128 is 1.0) and integrates it again
// with a leak of 1/1024, so a steady level fades and a dropped difference leaves no step. With
// previous 5000, last 1000, x 5100 and gain 256 the result is 200 + 999 = 1199.
int32_t hralgo_preprocessing_process_sample(hralgo_preprocessing_t* s, int32_t x, int changed,
                                            uint32_t gain) {
  if (s->previous == -1) {
    s->previous = x;
    s->last = x;
    return x;
  }
  int32_t d = x - s->previous;
  s->previous = x;
  // Differences outside -25000 to 25000 count as jumps and add nothing. previous already holds the
  // new level, so the following sample is measured from there.
  if (d > 25000 || d <= -25001) d = 0;
  // After a setting change the difference compares two different scales, so it is discarded
  // whatever its size. restart is left set; this function does not clear it.
  if (changed) {
    s->restart = 1;
    d = 0;
  }
  const int32_t y = (int32_t)((int64_t)gain * d / 128) + (int32_t)((int64_t)s->last * 1023 / 1024);
  s->last = y;
  return y;
}

// The starting level and ac both correspond to a gain of 128 (5120000 / 40000 and 1638400 /
// 12800). The gain itself starts at 384, so with slewing it needs 52 updates of at most 5 to come
// down.
void hralgo_normalization_init(hralgo_normalization_t* s) {
  s->level = 40000;
  s->ac = 12800;
  s->gain = 384;
}

// Tracks the signal level through the second, derives one gain from ac and one from level, takes
// the larger and limits how far it may move per call. Gains are in 1/128 units and the targets lie
// between 128 and 1280 (1.0 to 10.0).
uint32_t hralgo_normalization_update_gain(hralgo_normalization_t* s,
                                          const uint32_t values[HR_SAMPLES], uint32_t changed,
                                          int use_level, int level_always, int use_ac,
                                          int no_slew) {
  uint32_t level = s->level;
  for (int i = 0; i < HR_SAMPLES; ++i) {
    // Bit i of changed marks a sample taken at a new setting: the level jumps to it, because the
    // slow 1/256 average would otherwise carry the old setting's level for many seconds.
    if (changed & (1u << i)) {
      level = values[i];
    } else {
      level = (values[i] + 255u * level) >> 8;
    }
    level &= 0xFFFFu;
  }
  s->level = (uint16_t)level;
  uint32_t gain = 128;
  // Aims at ac × gain = 1638400, so an ac of 6400 gives 256, a gain of 2.0. At 1280 the quotient
  // is just 1280, so the cap joins without a jump and also bounds the gain for a tiny pulse.
  if (use_ac && s->ac != 0) {
    if (s->ac < 1280) {
      gain = 1280;
    } else {
      gain = 1638400u / s->ac;
      if (gain < 128) gain = 128;
    }
  }
  // Unless level_always is set, the level has a say only while the ac gain is below 2.0. A level
  // of 20000 asks for 256; below 3997 the quotient would pass the cap of 1280.
  if (use_level && s->level != 0 && (level_always || gain <= 255)) {
    uint32_t g2 = s->level < 3997 ? 1280u : 5120000u / s->level;
    if (g2 < 128) g2 = 128;
    if (g2 > gain) gain = g2;
  }
  // Limits the move to 5 units per call in either direction, so the gain does not itself modulate
  // the pulse. From 384 towards 128 the next value is 379.
  if (!no_slew) {
    const int32_t change = (int32_t)gain - (int32_t)s->gain;
    if (change <= -6) gain = s->gain - 5;
    if (change > 5) gain = s->gain + 5;
  }
  s->gain = gain;
  return gain;
}

// Averages the magnitude of one second in 1/128 units and, unless unscaled, divides out the
// current gain. The values must therefore have been scaled with the gain still stored here, that
// is, before the next gain update.
void hralgo_normalization_update_AC(hralgo_normalization_t* s, const int32_t values[HR_SAMPLES],
                                    int unscaled) {
  int64_t sum = 0;
  for (int i = 0; i < HR_SAMPLES; ++i) sum += values[i] < 0 ? -(int64_t)values[i] : values[i];
  int64_t m = sum * 128 / HR_SAMPLES;
  if (!unscaled && s->gain != 0) m = m * 128 / s->gain;
  // A mean magnitude above 1000 is discarded as a disturbance and leaves ac as it was.
  if (m > 128000) return;
  const uint32_t a = s->ac;
  // A large ac falls quickly, with weight 1/4 instead of 1/16, so that the gain recovers after a
  // burst. From 64000 with m = 6400 it drops to 49600; the slow branch would give 60400.
  if (a > 12800 && m < (int64_t)a - 12800) {
    s->ac = (uint32_t)((3 * (int64_t)a + m) >> 2);
  } else {
    s->ac = (uint32_t)((15 * (int64_t)a + m) >> 4);
  }
}

// --- Filters ---------------------------------------------------------------------------

void hralgo_prefilt_conditioning_init(hralgo_prefilt_t* s) {
  // INT32_MIN marks the state before the first sample.
  s->previous = INT32_MIN;
  s->high_passed = 0;
  s->mean = 0;
}

// Removes the baseline in two stages: a leaky difference filter, then subtraction of that filter's
// own 1/256 running mean. The first sample is returned unchanged and leaves both stages at zero.
int32_t hralgo_prefilt_conditioning_process(hralgo_prefilt_t* s, int32_t x) {
  if (s->previous == INT32_MIN) {
    s->previous = x;
    s->high_passed = 0;
    s->mean = 0;
    return x;
  }
  const int64_t d = (int64_t)x - s->previous;
  s->previous = x;
  const int32_t h = s->high_passed;
  // The high-passed value is held at the 32-bit limits instead of wrapping.
  if (!((h <= -2147478648 && d < 0) || (h >= 2147478647 && d > 0))) {
    int64_t next = d + (int64_t)h * 1023 / 1024;
    if (next > INT32_MAX) next = INT32_MAX;
    if (next < INT32_MIN) next = INT32_MIN;
    s->high_passed = (int32_t)next;
  }
  s->mean = (int32_t)(((int64_t)s->high_passed + 255 * (int64_t)s->mean) / 256);
  return txalg_math_saturate_int32((int64_t)s->high_passed - s->mean, INT32_MIN, INT32_MAX);
}

// Second-order filter in transposed form: s0 and s1 carry the pending terms at 1024 times the
// signal scale. The state belongs to one signal and one row, since terms made with one row's
// coefficients mean nothing to another. row must be 0 to 6; it is not checked.
int32_t hralgo_linfilter_process(hralgo_linfilter_t* s, int32_t x, uint32_t row) {
  const int16_t* a = butterworth_A_coefficients[row];
  const int16_t* b = butterworth_B_coefficients[row];
  const int32_t y = (int32_t)(((int64_t)s->s0 + (int64_t)b[0] * x) / 1024);
  s->s0 = saturate_I32((int64_t)s->s1 + (int64_t)b[1] * x - (int64_t)a[1] * y);
  s->s1 = saturate_I32((int64_t)b[2] * x - (int64_t)a[2] * y);
  return y;
}

// --- Spike smasher -------------------------------------------------------------------

void hralgo_spikesmasher_init(hralgo_spikesmasher_t* s) {
  memset(s, 0, sizeof *s);
  // At 50 there is nothing to revert: hralgo_spikesmasher_revert returns for an index above 49.
  // Each shift sets this value again.
  s->fill_index = 50;
  s->fresh = 1;
}

// Keeps two seconds of history, the older in slots 0 to 24 and the newer in 25 to 49.
void hralgo_spikesmasher_shift(hralgo_spikesmasher_t* s, const int32_t values[HR_SAMPLES]) {
  if (s->fresh) {
    // With no earlier second to use, the older half repeats the first sample, so the two halves
    // join without a step.
    for (int i = 0; i < 25; ++i) s->history[i] = values[0];
    for (int i = 0; i < 25; ++i) s->history[25 + i] = values[i];
    s->fresh = 0;
  } else {
    memmove(s->history, s->history + 25, 25 * sizeof s->history[0]);
    int32_t before = s->last_raw;
    for (int i = 0; i < 25; ++i) {
      // The new half continues from the stored history, which detrending may have moved away from
      // the raw level, by adding raw differences to a slightly leaking sum. That is why the last
      // raw sample is kept apart from the history.
      const int64_t leak = ((int64_t)s->history[24 + i] * 1023) >> 10;
      s->history[25 + i] = saturate_I32(leak + (int64_t)values[i] - before);
      before = values[i];
    }
  }
  s->last_raw = values[HR_SAMPLES - 1];
  s->fill_index = 50;
}

// Rebuilds the history from its sample-to-sample differences and leaves out those beyond
// threshold, which flattens steps. With a threshold of 1000 the series 10, 20, 5020, 5030 becomes
// 10, 20, 20, 30. The flags record which half was affected.
void hralgo_spikesmasher_detrend(hralgo_spikesmasher_t* s, uint16_t threshold) {
  uint8_t first = 0, second = 0;
  const int32_t start = s->history[0];
  int32_t rebuilt[50];
  int64_t value = start;
  rebuilt[0] = start;
  for (int i = 1; i < 50; ++i) {
    const int64_t d = (int64_t)s->history[i] - s->history[i - 1];
    if (d > threshold || d < -(int64_t)threshold) {
      if (i < 25)
        first = 1;
      else
        second = 1;
    } else {
      value += d;
    }
    // In the newer half a value beyond ±10000 is pulled back by 1/1024 per sample and reported as
    // a spike, even if no single difference was too large.
    if (i >= 25 && (value < -10000 || value > 10000)) {
      value = value * 1023 / 1024;
      second = 1;
    }
    rebuilt[i] = saturate_I32(value);
  }
  // The quadratic trend is removed twice on a 16-bit copy (the history of
  // a spike-free second stays well inside ±10000).
  int16_t series[50];
  for (int i = 0; i < 50; ++i) {
    series[i] = (int16_t)txalg_math_saturate_int32(rebuilt[i], -32768, 32767);
    if (series[i] != rebuilt[i]) second = 1;
  }
  detrend_quad(series, 50);
  detrend_quad(series, 50);
  for (int i = 0; i < 50; ++i) rebuilt[i] = series[i];
  // Trend removal moves the first sample. Adding one shift to all 50 puts it back at its old value
  // and leaves the differences as they are.
  if (rebuilt[0] != start) {
    const int32_t shift = start - rebuilt[0];
    for (int i = 0; i < 50; ++i) rebuilt[i] += shift;
  }
  memcpy(s->history, rebuilt, sizeof rebuilt);
  s->spike_first_half = first;
  s->spike_second_half = second;
}

// Puts the incoming values back from slot fill_index on, offset to meet the history just before
// it. For index 30 the offset is history[29] - values[4], and history[30] becomes values[5] plus
// that offset.
void hralgo_spikesmasher_revert(hralgo_spikesmasher_t* s, const int32_t values[HR_SAMPLES]) {
  uint32_t i = s->fill_index;
  if (i > 49) return;
  // The sample before the joint must exist in values too; slot 25 would need values[-1].
  if (i < 26) i = 26;
  const int32_t offset = s->history[i - 1] - values[i - 1 - 25];
  for (uint32_t k = i; k < 50; ++k) s->history[k] = values[k - 25] + offset;
}

// --- Savitzky-Golay high-pass ------------------------------------------------------

int32_t hralgo_savgolfilter_process(hralgo_savgol_t* s, int32_t x) {
  // index is the slot written next, so the one before it holds the newest sample.
  const int32_t p = s->ring[(s->index + 48) % 49];
  int32_t d = x - p;
  // The limit of 500 per sample, together with the averaging below, makes the ring follow the
  // input about half way each time. A step from 0 to 400 is stored as 200, then 299.
  if (d > 500) d = 500;
  if (d < -500) d = -500;
  s->ring[s->index] = (int32_t)(((int64_t)d + p + (int64_t)p * 1023 / 1024) / 2);
  s->index = (uint8_t)((s->index + 1) % 49);
  // e[k]: k = 0 the oldest (the slot written next), 48 the newest.
  int64_t sum = 0;
  // index has moved on and now points at the oldest entry, so k and 48 - k are mirror positions
  // sharing one coefficient.
  for (int k = 0; k < 24; ++k) {
    sum += (int64_t)COEFF_ORDER4[k] *
           ((int64_t)s->ring[(s->index + k) % 49] + s->ring[(s->index + 48 - k) % 49]);
  }
  const int32_t centre = s->ring[(s->index + 24) % 49];
  sum += (int64_t)COEFF_ORDER4[24] * centre;
  // The centre minus its smoothed value is the high-passed output, which therefore lags the newest
  // input by 24 samples. Adding 8192 rounds the shift to nearest.
  return saturate_I32((int64_t)centre - ((sum + 8192) >> 14));
}

// --- Time-domain estimator ----------------------------------------------------------------

void hralgo_timedomain_init(hralgo_timedomain_t* t) {
  memset(t, 0, sizeof *t);
  // These extremes make the first sample and the first difference replace them.
  t->minimum = 0x7FFFFFFF;
  t->smallest_difference = 0x7FFF;
  t->largest_difference = (int16_t)0x8000;
}

// The ring sample k places before the newest (0 the newest).
static int32_t td_back(const hralgo_timedomain_t* t, int k) {
  // Adding 16 before the remainder keeps the index non-negative for k from 0 to 15. With
  // ring_index 0, the newest sample is in slot 15.
  return t->ring[(t->ring_index + 16 - 1 - k) % 16];
}

// Compares the shape around the current candidate with the one saved at the previous candidate:
// true when the squared correlation exceeds 0.56. Means are removed first, so the level does not
// matter, and a flat window gives 0 > 0, which is false.
static int td_correlates(const hralgo_timedomain_t* t) {
  int64_t sx = 0, sy = 0;
  for (int i = 0; i < 16; ++i) {
    sx += t->template_[i];
    sy += td_back(t, 15 - i);
  }
  const int64_t mx = sx / 16, my = sy / 16;
  int64_t sxx = 0, syy = 0, sxy = 0;
  for (int i = 0; i < 16; ++i) {
    const int64_t a = t->template_[i] - mx, b = td_back(t, 15 - i) - my;
    sxx += a * a;
    syy += b * b;
    sxy += a * b;
  }
  // 100 Sxy² > 56 Sxx Syy, in doubles: the products exceed 64 bits.
  return 100.0 * (double)sxy * (double)sxy > 56.0 * (double)sxx * (double)syy;
}

// Finds pulse peaks, keeps the intervals between those that pass the shape tests and returns the
// mean rate in 1/256 bpm, or 0 if this second confirmed none. Must be called once per second,
// because the ages count calls.
int32_t hralgo_timedomain_process(hralgo_timedomain_t* t, const int32_t values[HR_SAMPLES]) {
  // Ageing: intervals older than 5 s past their window leave the ring.
  for (uint8_t k = 0, i = t->read; k < t->stored; ++k, i = (uint8_t)((i + 1) % 10)) --t->ages[i];
  // Intervals enter with age 2 and lose 1 per call, so they go on the eighth call after. The
  // oldest sits at read, so checking from there is enough.
  while (t->stored > 0 && t->ages[t->read] < -5) {
    t->read = (uint8_t)((t->read + 1) % 10);
    --t->stored;
  }
  t->output_flag = 0;
  for (int n = 0; n < HR_SAMPLES; ++n) {
    const int32_t previous = td_back(t, 0);
    t->ring[t->ring_index] = values[n];
    t->ring_index = (uint8_t)((t->ring_index + 1) % 16);
    ++t->samples;
    // Held at 41, beyond the longest interval accepted, so a long gap stays invalid without the
    // counter wrapping.
    if (t->since_peak < 41) ++t->since_peak;
    const int32_t x = values[n];
    if (x < t->minimum) {
      t->minimum = x;
      t->minimum_position = t->since_peak;
    }
    if ((previous < 0 && x >= 0) || (previous >= 0 && x < 0)) {
      if (t->crossings < 2) t->crossing_positions[t->crossings] = t->since_peak;
      if (t->crossings < 255) ++t->crossings;
    }
    const int32_t d32 = x - previous;
    const int16_t d = (int16_t)(d32 > 32767 ? 32767 : d32 < -32768 ? -32768 : d32);
    if (d > t->largest_difference) t->largest_difference = d;
    if (d < t->smallest_difference) t->smallest_difference = d;
    // The peak test and the correlation look back through the whole ring, which is full from the
    // sixteenth sample.
    if (t->samples < 16) continue;
    // The candidate lies 5 places back: at least its 5 predecessors, above
    // the one 2 before it and the 4 after it.
    const int32_t c = td_back(t, 5);
    int candidate = c >= 11 && c <= 999 && c > td_back(t, 7);
    for (int k = 6; candidate && k <= 10; ++k) candidate = c >= td_back(t, k);
    for (int k = 1; candidate && k <= 4; ++k) candidate = c > td_back(t, k);
    if (!candidate) continue;
    const uint32_t interval = (uint32_t)t->since_peak - 1;
    // Requires 9 to 39 samples since the last candidate (360 to 1560 ms by since_peak), a trough
    // below zero in the first half, exactly one crossing down and one up, and a steepest fall
    // larger than the steepest rise. The correlation costs the most and runs last.
    const int accepted = interval >= 8 && interval <= 38 && t->minimum < 0 &&
                         interval > 2u * t->minimum_position && t->crossings == 2 &&
                         t->largest_difference < -(int32_t)t->smallest_difference &&
                         td_correlates(t);
    if (accepted) {
      const uint8_t before = t->matches;
      if (t->matches < 255) ++t->matches;
      // When the ring of ten is full the oldest interval gives way.
      if (t->stored == 10) {
        t->read = (uint8_t)((t->read + 1) % 10);
        --t->stored;
      }
      // since_peak counts 25 Hz samples of 40 ms, so the ring holds milliseconds.
      t->intervals[t->write] = (uint16_t)(t->since_peak * 40u);
      t->ages[t->write] = 2;
      t->write = (uint8_t)((t->write + 1) % 10);
      ++t->stored;
      // A rate is reported from the fourth match in a row onwards.
      if (before >= 3) t->output_flag = 1;
    } else {
      // One rejected candidate ends the run. Its intervals stay in the ring, but the sum below
      // reaches back no further than the current run.
      t->matches = 0;
    }
    // Accepted or not, the candidate starts a new interval and becomes the template for the next
    // comparison.
    t->since_peak = 0;
    t->minimum = 0x7FFFFFFF;
    t->crossings = 0;
    t->largest_difference = d;
    t->smallest_difference = d;
    for (int i = 0; i < 16; ++i) t->template_[i] = td_back(t, 15 - i);
  }
  if (!t->output_flag || t->matches == 0) return 0;
  // Leaves out the first interval of the run, then limits the count to what is still stored.
  uint32_t n = t->matches - 1u;
  if (n > t->stored) n = t->stored;
  uint32_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) sum += t->intervals[(t->write + 10 - 1 - k) % 10];
  if (sum == 0) return 0;
  // 15360000 is 60000 ms × 256. Three intervals adding up to 2400 ms give 19200, which is 75 bpm.
  return (int32_t)(15360000ull * n / sum);
}

// --- Spectrum ----------------------------------------------------------------------------

void hralgo_spectrum_init(hralgo_spectrum_t* s, int32_t* buffer, uint16_t n) {
  // The buffer stays the caller's and must outlive s; it needs room for n values.
  s->buffer = buffer;
  s->size = n;
  memset(buffer, 0, n * sizeof buffer[0]);
  s->roughness = 0;
  s->rough = 0;
}

// Drops the oldest n values and appends the new ones. n must not exceed size, and the move
// overlaps, hence memmove.
void hralgo_spectrum_shift_samples(hralgo_spectrum_t* s, const int32_t* values, uint32_t n) {
  memmove(s->buffer, s->buffer + n, (s->size - n) * sizeof s->buffer[0]);
  memcpy(s->buffer + s->size - n, values, n * sizeof values[0]);
}

void hralgo_spectrum_stitch_samples(hralgo_spectrum_t* s, const int32_t* values, uint32_t n) {
  // The newest n positions are rewritten, offset so that the first of them
  // keeps the value already there: a level step does not enter the buffer.
  int32_t* dst = s->buffer + s->size - n;
  // If the buffer holds 500 where the new values start at 40500, the offset is -40000 and only the
  // shape of the new values comes in.
  const int32_t offset = dst[0] - values[0];
  for (uint32_t i = 0; i < n; ++i) dst[i] = values[i] + offset;
}

int32_t hralgo_spectrum_buffer_maxmin(const hralgo_spectrum_t* s) {
  int32_t hi = s->buffer[0], lo = s->buffer[0];
  for (uint32_t i = 1; i < s->size; ++i) {
    if (s->buffer[i] > hi) hi = s->buffer[i];
    if (s->buffer[i] < lo) lo = s->buffer[i];
  }
  return saturate_I32((int64_t)hi - lo);
}

int32_t hralgo_spectrum_mean(const int32_t* values, uint32_t n) {
  int64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += values[i];
  return n ? (int32_t)(sum / (int64_t)n) : 0;
}

void hralgo_spectrum_window(const int32_t* x, uint32_t count, uint32_t fft_size,
                            uint32_t window_ds_factor, uint32_t offset, int complex_layout,
                            q15_t* out) {
  ALGO_ASSERT(256 == (window_ds_factor * fft_size));
  // The mean covers the real samples alone, so the zeros used as padding lie at the signal's own
  // centre.
  const int32_t mean = hralgo_spectrum_mean(x, count);
  for (uint32_t i = 0; i < fft_size; ++i) {
    int32_t v = 0;
    if (i < count) {
      // The table holds half a window of 256 points and is read backwards for the second half. A
      // 64-point window takes every fourth entry: i = 31 reads 124, i = 32 reads 127 and i = 63
      // reads 3.
      const uint32_t w = i < offset + fft_size / 2 ? hamming_window[i * window_ds_factor]
                                                   : hamming_window[255 - i * window_ds_factor];
      // Dividing by 64 rather than 256 leaves a gain of about 4 at the centre: a deviation of 1000
      // becomes 3984. Deviations beyond about 8224 saturate there.
      v = txalg_math_saturate_int32((((int64_t)x[i] - mean) * (int64_t)w) >> 6, -32768, 32767);
    }
    if (complex_layout) {
      out[2 * i] = (q15_t)v;
      out[2 * i + 1] = 0;
    } else {
      out[i] = (q15_t)v;
    }
  }
}

// Fills psd from bin 0 to last + 1, not just from first, and updates the running roughness over
// first to last.
int32_t hralgo_spectrum_compute_psd(hralgo_spectrum_t* s, q15_t work[2 * HR_FFT_POINTS],
                                    uint32_t first, uint32_t last, int raw_power,
                                    int32_t psd[HR_PSD_BINS]) {
  static arm_cfft_instance_q15 fft;
  static uint8_t fft_ready;
  if (!fft_ready) {
    const arm_status status = arm_cfft_init_256_q15(&fft);
    ALGO_ASSERT(status == ARM_MATH_SUCCESS);
    fft_ready = 1;
  }
  hralgo_spectrum_window(s->buffer, s->size, HR_FFT_POINTS, 1, 1, 1, work);
  arm_cfft_q15(&fft, work, 0, 1);
  const uint32_t shift = raw_power ? 0 : 3;
  // One bin past last is needed because the peak interpolation reads the right-hand neighbour.
  if (last + 1 >= HR_PSD_BINS) last = HR_PSD_BINS - 2;
  for (uint32_t k = 0; k <= last + 1; ++k) {
    const int32_t re = work[2 * k], im = work[2 * k + 1];
    psd[k] = (int32_t)(((uint32_t)(re * re) + (uint32_t)(im * im)) >> shift);
  }
  // Roughness is the mean bin-to-bin change relative to the range, in thousandths, averaged with
  // weight 1/16. A single clean peak over 40 steps scores 2 × range / 40, or 50; a full zigzag
  // scores 1000. A flat spectrum is skipped to avoid dividing by zero.
  if (last > first) {
    int64_t tv = 0;
    int32_t hi = psd[first], lo = psd[first];
    for (uint32_t k = first + 1; k <= last; ++k) {
      const int32_t d = psd[k] - psd[k - 1];
      tv += d < 0 ? -d : d;
      if (psd[k] > hi) hi = psd[k];
      if (psd[k] < lo) lo = psd[k];
    }
    if (hi != lo) {
      const int64_t r = (tv / (int64_t)(last - first)) * 1000 / (hi - lo);
      s->roughness = (int32_t)((15 * (int64_t)s->roughness + r) / 16);
      s->rough = s->roughness > 100;
    }
  }
  return (int32_t)(shift * 256 + 6);
}

void hralgo_spectrum_accel_compute_psd(const int32_t buffer[HR_ACCEL_SPECTRUM_SAMPLES], uint32_t hi,
                                       int32_t* psd) {
  static arm_rfft_instance_q15 fft;
  static uint8_t fft_ready;
  if (!fft_ready) {
    const arm_status status = arm_rfft_init_64_q15(&fft, 0, 1);
    ALGO_ASSERT(status == ARM_MATH_SUCCESS);
    fft_ready = 1;
  }
  q15_t in[HR_ACCEL_SPECTRUM_SAMPLES];
  // The real transform writes the complete complex spectrum, two values per point, so the output
  // is twice the input length.
  q15_t out[2 * HR_ACCEL_SPECTRUM_SAMPLES];
  hralgo_spectrum_window(buffer, HR_ACCEL_SPECTRUM_SAMPLES, HR_ACCEL_SPECTRUM_SAMPLES, 4, 0, 0, in);
  arm_rfft_q15(&fft, in, out);
  if (hi >= HR_ACCEL_PSD_BINS) hi = HR_ACCEL_PSD_BINS - 1;
  for (uint32_t k = 0; k <= hi; ++k) {
    const int32_t re = out[2 * k], im = out[2 * k + 1];
    psd[k] = (int32_t)(((uint32_t)(re * re) + (uint32_t)(im * im)) >> 3);
  }
}

// Walks down the initial slope and returns the first bin not above its right neighbour: 9, 5, 3, 4
// from bin 0 gives 2. A slope that falls to the end gives n - 1.
uint32_t hralgo_spectrum_dragmin_calculate(const int32_t* psd, uint32_t start, uint32_t n) {
  for (uint32_t m = start; m + 1 < n; ++m) {
    if (psd[m] <= psd[m + 1]) return m;
  }
  return n - 1;
}

uint32_t hralgo_spectrum_dragmin(int32_t* psd, uint32_t start, uint32_t n) {
  const uint32_t m = hralgo_spectrum_dragmin_calculate(psd, start, n);
  // Levels the slope below the minimum so that it cannot pass for a peak; bin 0 keeps its value.
  for (uint32_t k = 1; k < m; ++k) psd[k] = psd[m];
  return m;
}

// Gives the same levelling without changing the array: bins 1 to lowest - 1 read as the value at
// lowest.
int32_t hralgo_spectrum_get_value(const int32_t* psd, int32_t bin, uint32_t lowest) {
  if (bin != 0 && bin < (int32_t)lowest) return psd[lowest];
  return psd[bin];
}

// Subtracts from each bin the ones two places away and drops negative results, so narrow peaks
// survive and broad humps vanish: 0, 10, 40, 10, 0 keeps 40 at the centre, while a plateau of 40s
// becomes 0. The result goes to a copy because later bins still need the original neighbours.
void hralgo_spectrum_sharpen(int32_t* psd, uint32_t last, uint32_t lowest) {
  int32_t t[HR_PSD_BINS];
  if (last >= HR_PSD_BINS - 2) last = HR_PSD_BINS - 3;
  for (uint32_t k = 0; k <= last + 1; ++k) {
    int64_t v = hralgo_spectrum_get_value(psd, (int32_t)k, lowest);
    if (k >= 2) v -= hralgo_spectrum_get_value(psd, (int32_t)k - 2, lowest);
    if (k + 2 <= last + 1) v -= psd[k + 2];
    t[k] = v > 0 ? saturate_I32(v) : 0;
  }
  for (uint32_t k = 0; k + 1 < last; ++k) psd[k] = (int32_t)(((int64_t)t[k] + t[k + 1]) / 2);
  if (last >= 1) psd[last - 1] = t[last - 1];
  for (uint32_t k = 0; k <= last; ++k) {
    if (psd[k] < 1) psd[k] = 1;
  }
}

int32_t hralgo_spectrum_find_max(const int32_t* psd, uint32_t from, uint32_t to, uint32_t lowest) {
  return hralgo_spectrum_get_value(
      psd, (int32_t)hralgo_spectrum_find_max_ind(psd, from, to, lowest), lowest);
}

// Both ends are included and a tie goes to the lower bin.
uint32_t hralgo_spectrum_find_max_ind(const int32_t* psd, uint32_t from, uint32_t to,
                                      uint32_t lowest) {
  uint32_t best = from;
  int32_t best_value = hralgo_spectrum_get_value(psd, (int32_t)from, lowest);
  for (uint32_t k = from + 1; k <= to; ++k) {
    const int32_t v = hralgo_spectrum_get_value(psd, (int32_t)k, lowest);
    if (v > best_value) {
      best_value = v;
      best = k;
    }
  }
  return best;
}

uint32_t hralgo_spectrum_freq8_to_ind(int32_t q8) {
  if (q8 <= 0) return 0;
  // Multiplying by 43 / 65536 slightly underestimates the bin, so the search goes upwards only. At
  // 25 Hz and 256 points a bin is 5.86 bpm: 72 bpm starts at bin 12 (70.3 bpm), which beats bin 13
  // (76.2 bpm).
  const uint32_t base = (uint32_t)(((int64_t)q8 * 43) >> 16);
  uint32_t best = base;
  int64_t best_distance = -1;
  for (uint32_t c = base; c <= base + 2; ++c) {
    int64_t d = (int64_t)q8 - (int64_t)c * HR_BIN_Q8;
    if (d < 0) d = -d;
    if (best_distance < 0 || d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  return best;
}

uint32_t hralgo_spectrum_freq_to_ind(int32_t bpm) {
  return hralgo_spectrum_freq8_to_ind(bpm * 256);
}

// --- Peak finder ------------------------------------------------------------------------

void hralgo_spectralpeaks_find(hralgo_peak_result_t* r, const hralgo_peak_query_t* q) {
  memset(r, 0, sizeof *r);
  r->bin = (int16_t)q->first;
  if (q->last < q->first) return;
  // Without a delta the highest bin in the range counts as the peak, even at its edge, if it
  // exceeds min_height.
  if (q->delta == 0) {
    const uint32_t k = hralgo_spectrum_find_max_ind(q->psd, q->first, q->last, q->lowest);
    r->bin = (int16_t)k;
    r->value = hralgo_spectrum_get_value(q->psd, (int32_t)k, q->lowest);
    r->found = r->value > q->min_height;
    r->count = r->found;
    if (r->found && k < 64) r->mask = 1ull << k;
    return;
  }
  // Otherwise a peak needs a rise of more than delta from the last minimum and then a fall of more
  // than delta. With delta 10, the values 5, 30, 12 make a peak at the 30. One still rising at the
  // end of the range is not counted.
  int looking_for_fall = 0;
  int32_t maximum = 0, minimum = 32000;
  uint32_t max_bin = q->first;
  for (uint32_t k = q->first; k <= q->last; ++k) {
    const int32_t v = hralgo_spectrum_get_value(q->psd, (int32_t)k, q->lowest);
    if (looking_for_fall) {
      if (v > maximum) {
        maximum = v;
        max_bin = k;
      } else if (v < maximum - q->delta) {
        if (maximum > q->min_height && max_bin >= 1) {
          ++r->count;
          if (max_bin < 64) r->mask |= 1ull << max_bin;
          if (maximum > r->value || r->bin == (int16_t)q->first) {
            r->value = maximum;
            r->bin = (int16_t)max_bin;
          }
          r->found = 1;
        }
        minimum = k - q->first < 2 ? v / 2 : v;
        looking_for_fall = 0;
      }
    } else {
      if (v > minimum + q->delta) {
        maximum = v;
        max_bin = k;
        looking_for_fall = 1;
      } else if (v < minimum) {
        minimum = v;
      }
    }
  }
}

void hralgo_spectralpeaks_full_find(hralgo_peak_result_t* r, const hralgo_peak_query_t* q) {
  hralgo_spectralpeaks_find(r, q);
  if (!r->found) {
    r->off_peak = 0;
    r->frequency = 0;
    return;
  }
  const int32_t k = r->bin;
  int32_t off = 0;
  // The strongest bin outside the peak is sought at least two bins away, since the direct
  // neighbours are part of the peak itself.
  if (k - 2 >= (int32_t)q->off_first) {
    const int32_t v = hralgo_spectrum_find_max(q->psd, q->off_first, (uint32_t)(k - 2), q->lowest);
    if (v > off) off = v;
  }
  if (k + 2 <= q->off_last) {
    const int32_t v =
        hralgo_spectrum_find_max(q->psd, (uint32_t)(k + 2), (uint32_t)q->off_last, q->lowest);
    if (v > off) off = v;
  }
  r->off_peak = off;
  if (k == 0) {
    r->frequency = 0;
    return;
  }
  const int32_t a = hralgo_spectrum_get_value(q->psd, k - 1, q->lowest) / 4;
  const int32_t b = q->psd[k] / 4;
  const int32_t c = q->psd[k + 1] / 4;
  const int64_t sum = (int64_t)a + b + c;
  if (sum == 0) {
    r->frequency = 0;
    return;
  }
  // Shifts the bin's frequency towards the heavier neighbour, in 1/256 bpm. With a = 100, b = 800
  // and c = 300 the shift is 200 × 19 / 1200 = 3, times 93 = 279, about 1.1 bpm up.
  r->frequency = (int32_t)(((int64_t)(c - a) * 19 / sum) * 93 + (int64_t)k * HR_BIN_Q8);
}

// --- Third-harmonic test -----------------------------------------------------------------

void hralgo_thirdharmonic_init(hralgo_thirdharmonic_t* t) {
  t->wiggle = 0;
  // Starts above both limits used in the test (1408 and 1664), so early spectra do not trigger
  // them at once.
  t->logratio = 2176;
}

// Returns 1 if the candidate should be avoided. The two running averages are updated before any
// early return, so they go on learning while the candidate is far from the step-related rates.
// Must be called once per second of samples.
int hralgo_thirdharmonic_avoid_compute(hralgo_thirdharmonic_t* t, int32_t candidate,
                                       const int32_t ppg[HR_SAMPLES], uint32_t s1, uint32_t s2,
                                       const int32_t* psd, uint32_t lowest) {
  const int64_t span = (int64_t)ppg[24] - ppg[0];
  int32_t count = 0;
  int64_t previous_second = 0;
  for (int i = 2; i < HR_SAMPLES; ++i) {
    const int64_t first = (int64_t)ppg[i] - ppg[i - 1];
    const int64_t second = first - ((int64_t)ppg[i - 1] - ppg[i - 2]);
    // Counts bends in the waveform, sign changes of the second difference, where the slope is
    // below the second's average slope. At i = 2 there is no earlier second difference to compare
    // with.
    if (i > 2 && ((previous_second < 0 && second >= 0) || (previous_second > 0 && second <= 0)) &&
        24 * first < span) {
      ++count;
    }
    previous_second = second;
  }
  // A slow average in 1/256 units: a steady count of 1 per call settles near 256.
  t->wiggle = (254 * t->wiggle + 512 * count) >> 8;
  if (candidate > 30720) {
    const uint32_t k = hralgo_spectrum_freq8_to_ind(candidate);
    const int32_t p3 = hralgo_spectrum_get_value(psd, (int32_t)k, lowest);
    // Compares the power at the candidate with that at two thirds of its frequency, rounded up:
    // bin 26 is set against bin 18. Done only above 120 bpm (30720 / 256).
    const int32_t p2 = hralgo_spectrum_get_value(psd, (int32_t)((2 * k + 2) / 3), lowest);
    if (p3 > 0 && p2 > 0) {
      const int32_t l3 = hr_log2fix((uint32_t)p3, 8), l2 = hr_log2fix((uint32_t)p2, 8);
      if (l3 != l2) t->logratio = (3 * (l3 - l2) + 253 * t->logratio) >> 8;
    } else if (p2 == 0 && p3 > 0 && t->logratio < 2048) {
      t->logratio = (6144 + 253 * t->logratio) >> 8;
    }
  }
  const int64_t three2 = 6 * (int64_t)s2, three1 = 6 * (int64_t)s1;
  if (three2 <= 120 * 256) return 0;
  const int64_t d2 = candidate - three2, d1 = candidate - three1;
  // Continues only if the candidate lies from about 12 bpm below to 25 above 6 × s2, or from about
  // 10 below to 25 above 6 × s1.
  if (!((d2 >= -3071 && d2 <= 6399) || (d1 >= -2559 && d1 <= 6399))) return 0;
  // The more the step term exceeds the observed bends, the lower logratio must be to reject the
  // candidate: under 1408 from 256 up, under 1664 from 128 to 255. Below 128 it is rejected
  // outright.
  const int32_t r = (int32_t)(12 * (int64_t)s1 / 60) - t->wiggle;
  if (r >= 256) return t->logratio < 1408;
  if (r < 128) return 1;
  return t->logratio < 1664;
}
