// HRV beat detection and RR acceptance: front end, adaptive-threshold peak
// search with sub-sample timing, beat grading (waveform template, amplitude,
// interval) and the accepted-beat ring.

#include "wellness/hrv_beats.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "wellness_internal.h"

// Turns a stream of optical and accelerometer samples into graded heartbeats and hands accepted
// intervals to a sink. Each sample is filtered and normalised, then searched for a peak, which
// enters the beat ring once the signal has fallen far enough after it. Grading lags detection: a
// beat is judged only when its successor and the successor's trough are known, because both sides
// take part. Accepted beats update the reference interval that later gradings and merges rely on.
// Mutable state lives in the detector struct, so init must run before the first sample or pushed
// beat.
enum { NO_PEAK = -32768, NO_VALLEY = 0x7FFF, SHIFT = 13 };

static const int16_t kLowPassB[3] = {11968, 23936, 11968}, kLowPassA[3] = {8192, -7395, 3730};
// The numerator sums to zero, so a constant level is removed.
static const int16_t kHighPassB[3] = {512, -1024, 512}, kHighPassA[3] = {8192, -13864, 6254};
// Numerator and denominator both sum to 5, so a constant level passes at unit gain; this output is
// the divisor when samples are normalised.
static const int16_t kDcB[3] = {1, 3, 1}, kDcA[3] = {8192, -16093, 7906};

void txalg_hrv_detector_init(hrv_detector_t* d, hrv_beat_sink_t sink, void* sink_ctx) {
  ALGO_ASSERT(d != ((void*)0));
  memset(d, 0, sizeof *d);
  txalg_biquad_init(&d->lowpass, kLowPassB, kLowPassA);
  txalg_biquad_init(&d->highpass, kHighPassB, kHighPassA);
  txalg_biquad_init(&d->dc, kDcB, kDcA);
  // Zero is a legal sample value, so the empty candidate and trough need sentinels at opposite
  // ends of the 16-bit range, where the first comparison replaces them.
  d->cand = NO_PEAK;
  d->valley_min = NO_VALLEY;
  d->cand_valley = NO_VALLEY;
  d->env_low = 30;
  d->env_high = 120;
  d->sink = sink;
  d->sink_ctx = sink_ctx;
}

// --- Helpers ---------------------------------------------------------------------------

uint16_t median_local_rr(const uint16_t* rr, uint32_t n) {
  // Sorting works on a copy, so the caller's intervals keep their order.
  uint16_t v[HRV_EXTREMA];
  ALGO_ASSERT(n > 0 && n <= HRV_EXTREMA);
  memcpy(v, rr, n * sizeof v[0]);
  for (uint32_t i = 1; i < n; ++i) {  // insertion sort of a handful of values
    const uint16_t x = v[i];
    uint32_t j = i;
    for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
    v[j] = x;
  }
  // An odd count has a true middle, as in 800, 820, 1500 giving 820; an even count averages the
  // two middle values, rounding down.
  if (n % 2) return v[n / 2];
  return (uint16_t)(((uint32_t)v[n / 2 - 1] + v[n / 2]) / 2);
}

// Scores shape similarity as 256 times the cosine between the two vectors, capped at 255, so
// overall size cancels out. A wave exactly twice the template gives a = 512 and b = 128, whose
// geometric mean is 256, stored as 255. Opposed or all-zero input scores 0.
uint8_t txalg_hrv_template_score(const int16_t* templ, const int16_t* wave) {
  int64_t sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i < HRV_WAVEFORM; ++i) {
    sxy += (int64_t)templ[i] * wave[i];
    sxx += (int64_t)templ[i] * templ[i];
    syy += (int64_t)wave[i] * wave[i];
  }
  if (sxy < 1 || sxx == 0 || syy == 0) return 0;
  const double a = (double)(256 * sxy / sxx), b = (double)(256 * sxy / syy);
  const double score = sqrt(a * b);
  return score >= 255.0 ? 255 : (uint8_t)score;
}

// Parabolic interpolation of the peak between its neighbours, in
// thousandths of a sample, converted to ms (rounded, ±40 ms). A positive
// offset moves the peak towards the later neighbour.
int32_t txalg_hrv_subsample_offset_ms(int32_t before, int32_t peak, int32_t after) {
  int64_t den = 4 * (int64_t)peak - 2 * ((int64_t)before + after);
  if (den == 0) den = 1;
  // With neighbours 80 and 90 around a peak of 100, the denominator is 60 and delta is 166
  // thousandths. At 40 ms per sample that rounds to 7 ms.
  const int64_t delta = ((int64_t)after - before) * 1000 / den;
  int64_t ms = delta >= 0 ? (delta + 12) / 25 : -((-delta + 12) / 25);
  if (ms > 40) ms = 40;
  if (ms < -40) ms = -40;
  return (int32_t)ms;
}

// Slot of the k-th newest beat (0 the newest), -1 beyond the ring's count.
static int beat_slot(const hrv_detector_t* d, uint32_t k) {
  if (k >= d->extrema.count) return -1;
  // The write index points at the next free slot, so the newest beat is one behind it. Adding the
  // ring size first keeps the unsigned difference from wrapping.
  return (int)((d->extrema.write + HRV_EXTREMA - 1 - k) % HRV_EXTREMA);
}

// The next older beat than k that was not merged away; -1 when none.
static int older_beat(const hrv_detector_t* d, uint32_t* k) {
  for (;;) {
    // The counter moves before the lookup, so a caller that wants to start at position k must pass
    // k - 1. It is left at the beat found, ready for the next call.
    ++*k;
    const int s = beat_slot(d, *k);
    if (s < 0) return -1;
    if (!(d->extrema.flags[s] & HRV_BEAT_DROPPED)) return s;
  }
}

static int32_t rounded_mean(int32_t sum, int32_t n) {
  // Halves round away from zero for both signs: a sum of -7 over 2 gives -4. The count must be
  // positive.
  return sum >= 0 ? (sum + n / 2) / n : -((-sum + n / 2) / n);
}

// --- Instantaneous heart rate -------------------------------------------------------------

int Txalg_Hrv_GetIhrStats(const hrv_detector_t* d, uint8_t* min, uint8_t* max, uint8_t* mean) {
  // Walks from the newest accepted interval backwards until the summed spacing would pass 15
  // seconds. The newest entry's own spacing is not counted, so it is examined however long the gap
  // before it was. With no usable interval it returns 0 and leaves the outputs untouched.
  uint32_t span = 0, sum = 0, n = 0;
  uint8_t lo = 255, hi = 0;
  for (uint16_t i = 0; i < d->r2r_count; ++i) {
    const hrv_r2r_entry_t* e = &d->r2r[(d->r2r_ctr + HRV_R2R - 1 - i) % HRV_R2R];
    if (i > 0 && span + e->val > 15000) break;
    span += i > 0 ? e->val : 0;
    // Only the low 12 bits hold the interval; the gap mark shares the same field.
    const uint32_t rr = e->rr & 0xFFFu;
    if (rr == 0) continue;
    const uint32_t ihr = (60000 + rr / 2) / rr;
    const uint8_t bpm = ihr > 255 ? 255 : (uint8_t)ihr;
    if (bpm < lo) lo = bpm;
    if (bpm > hi) hi = bpm;
    sum += bpm;
    ++n;
  }
  if (n == 0) return 0;
  *min = lo;
  *max = hi;
  *mean = (uint8_t)((sum + n / 2) / n);
  return 1;
}

static void update_envelope(hrv_detector_t* d) {
  uint8_t lo, hi, mean;
  if (!Txalg_Hrv_GetIhrStats(d, &lo, &hi, &mean)) return;
  // The lower bound drops to a new minimum at once but climbs by an eighth of the distance; the
  // upper bound mirrors this. Rounding stalls small climbs: from 60, a minimum of 63 stays at 60
  // while 64 gives 61.
  d->env_low = lo < d->env_low ? lo : (uint8_t)((lo + 7u * d->env_low + 4) / 8);
  d->env_high = hi > d->env_high ? hi : (uint8_t)((hi + 7u * d->env_high + 4) / 8);
  // A narrow band is steered towards mean - 7 and mean + 15, where both formulas settle, so steady
  // rhythm cannot collapse it to nothing.
  if (d->env_high - d->env_low <= 21) {
    const int32_t low = (mean + 7 * (int32_t)d->env_low - 7) / 8;
    const int32_t high = (mean + 7 * (int32_t)d->env_high + 15) / 8;
    d->env_low = (uint8_t)(low < 0 ? 0 : low);
    d->env_high = (uint8_t)(high > 255 ? 255 : high);
  }
}

// --- Evaluation ---------------------------------------------------------------------------

// Tries the interval against the median of `need` clean neighbours; 1 when
// it passes.
static int interval_passes(const uint16_t* rrs, uint32_t n, uint32_t need, uint32_t span,
                           uint32_t span_limit, uint16_t rr) {
  if (n < need || span > span_limit) return 0;
  const uint32_t m = median_local_rr(rrs, n);
  // The pass range is about 0.7 to 1.7 times the median: a median of 800 admits 560 to 1360 ms.
  return (7 * m + 5) / 10 <= rr && rr <= (17 * m + 5) / 10;
}

// Publishes one accepted beat and updates everything derived from it. The caller's range check
// guarantees an interval of 330 to 1900 ms, so it fits 12 bits and the division by it is sound.
static void accept_beat(hrv_detector_t* d, int e) {
  hrv_extrema_t* x = &d->extrema;
  d->merge = 0;
  ALGO_ASSERT_TEXT(
      x->timestamp_ms[e] >= d->last_timestamp_ms,
      "state->extrema.timestamp_ms[state->rr_analyze.idx] >= state->r2r.last_timestamp_ms");
  const uint16_t rr = x->rr[e];
  // A last timestamp of zero means nothing was accepted yet; the beat's own interval then stands
  // in, so the first beat opens no gap.
  const uint64_t since = d->last_timestamp_ms ? x->timestamp_ms[e] - d->last_timestamp_ms : rr;
  hrv_r2r_entry_t* entry = &d->r2r[d->r2r_ctr];
  entry->val = since > UINT32_MAX ? UINT32_MAX : (uint32_t)since;
  entry->rr = rr & 0xFFFu;
  d->last_timestamp_ms = x->timestamp_ms[e];
  if (d->ref_rr <= 0) {
    d->ref_acc = 16 * (int32_t)rr;
  } else {
    // The accumulator holds 16 times the reference, and a new interval weighs 3/16. From 800, an
    // interval of 900 gives (13 * 12800 + 48 * 900) / 16 = 13100, hence a reference of 818.
    d->ref_acc = (13 * d->ref_acc + 48 * (int32_t)rr) / 16;
  }
  d->ref_rr = (int16_t)(d->ref_acc / 16);
  const int64_t apart = (int64_t)entry->val - rr;
  if (apart > 2 || apart < -2) {
    // A refused beat lies in between: the interval starts a new run.
    entry->rr |= HRV_R2R_GAP;
    ALGO_ASSERT_TEXT(d->last_timestamp_ms >= rr,
                     "state->r2r.last_timestamp_ms >= state->r2r.buffer[state->r2r.ctr].val");
    // The sink first gets the start of the new run with a zero interval and the last argument set,
    // then the beat itself.
    if (d->sink) d->sink(d->sink_ctx, d->last_timestamp_ms - rr, 0, 1);
  }
  if (d->sink) d->sink(d->sink_ctx, d->last_timestamp_ms, rr, 0);
  d->ihr_prev = d->ihr;
  const uint32_t ihr = (60000u + rr / 2u) / rr;
  d->ihr = ihr > 255 ? 255 : (uint8_t)ihr;
  d->r2r_ctr = (uint16_t)((d->r2r_ctr + 1) % HRV_R2R);
  if (d->r2r_count < HRV_R2R) ++d->r2r_count;
  ++d->accepted;
  update_envelope(d);
}

// Grades the beat one behind the newest and accepts or refuses it.
static void evaluate(hrv_detector_t* d) {
  hrv_extrema_t* x = &d->extrema;
  const int e = beat_slot(d, 1), next = beat_slot(d, 0);
  // Motion beats leave before scoring, so their score stays 0 and the following beat cannot use
  // them as a good predecessor.
  if (e < 0 || (x->flags[e] & (HRV_BEAT_MOTION | HRV_BEAT_DROPPED))) return;
  if (d->evaluated_beats < UINT16_MAX) ++d->evaluated_beats;
  // Start-up: three clean neighbours until 13 beats were seen, then six.
  const uint32_t need = d->evaluated_beats < 13 ? 3 : HRV_LOOK_BACK;

  // 1. Merge with a refused previous beat.
  uint32_t k = 1;
  int prev = older_beat(d, &k);
  if (d->merge && prev >= 0) {
    uint32_t k2 = k;
    const int before = older_beat(d, &k2);
    if (before >= 0 && x->score[prev] <= 179 &&
        (x->peak[prev] < x->peak[e] || x->score[prev] <= 109)) {
      const uint64_t span = x->timestamp_ms[e] - x->timestamp_ms[before];
      // The joined interval must stay below 1.7 times the reference: at 800 ms, 1350 merges and
      // 1360 does not. Without a reference the right side is 0, so nothing merges.
      if (span <= 1899 && 10 * span < 17 * (uint64_t)(d->ref_rr > 0 ? d->ref_rr : 0) &&
          (int32_t)x->peak[prev] + x->peak[e] >= 51) {
        x->flags[prev] |= HRV_BEAT_DROPPED;
        // The interval now reaches back over the dropped beat, and k and prev move along so that
        // later steps compare with the beat before it.
        x->rr[e] = (uint16_t)span;
        k = k2;
        prev = before;
      }
    }
  }

  // 2. Amplitudes against the neighbours without motion.
  int32_t peak_pre = 0, valley_pre = 0, n_pre = 0;
  uint16_t rr_pre[HRV_LOOK_BACK];
  uint32_t n_rr_pre = 0, span_pre = 0;
  // Motion beats use up the look-back as well. Once six intervals are needed, a single motion or
  // outlier beat among the last six leaves too few and fails the median test.
  for (uint32_t j = k - 1, seen = 0; seen < HRV_LOOK_BACK;) {
    const int s = older_beat(d, &j);
    if (s < 0) break;
    ++seen;
    if (x->flags[s] & HRV_BEAT_MOTION) continue;
    peak_pre += x->peak[s];
    valley_pre += x->valley[s];
    ++n_pre;
    if (!(x->flags[s] & (HRV_BEAT_MOTION | HRV_BEAT_VALLEY_OUTLIER | HRV_BEAT_AMPLITUDE_OUTLIER)) &&
        n_rr_pre < need) {
      rr_pre[n_rr_pre++] = x->rr[s];
      span_pre += x->rr[s];
    }
  }
  const int next_clean = !(x->flags[next] & HRV_BEAT_MOTION);
  uint8_t flags = x->flags[e] & HRV_BEAT_MOTION;
  {
    const int32_t amp = x->peak[e];
    int over = n_pre > 0 || next_clean;
    // The peak must exceed three times every available reference to count as too large. Against an
    // earlier mean of 100 and a next peak of 90, 310 is flagged; if either side is comparable, it
    // is not.
    if (n_pre > 0 && !(amp > 3 * rounded_mean(peak_pre, n_pre))) over = 0;
    if (next_clean && !(amp > 3 * (int32_t)x->peak[next])) over = 0;
    if (amp <= 25 || over) flags |= HRV_BEAT_AMPLITUDE_OUTLIER;
    const int32_t valley = abs(x->valley[e]);
    int deep = n_pre > 0 || next_clean;
    if (n_pre > 0 && !(2 * valley > 5 * abs(rounded_mean(valley_pre, n_pre)))) deep = 0;
    if (next_clean && !(2 * valley > 5 * abs(x->valley[next]))) deep = 0;
    if (deep) flags |= HRV_BEAT_VALLEY_OUTLIER;
  }

  // 3. The interval against the local median, its neighbours and the range.
  const uint16_t rr = x->rr[e];
  int median_flag = !interval_passes(rr_pre, n_rr_pre, need, span_pre, 12000, rr);
  if (median_flag && next_clean) {
    const uint16_t following[1] = {x->rr[next]};
    median_flag = !interval_passes(following, 1, need, x->rr[next], 12000, rr);
  }
  const int32_t d1 = prev >= 0 ? abs((int32_t)rr - x->rr[prev]) : 0;
  const int32_t d2 = abs((int32_t)rr - x->rr[next]);
  const int32_t diff_sum = d1 + d2;
  x->diff_sum[e] = (uint16_t)(diff_sum > 65535 ? 65535 : diff_sum);
  const int jump = d1 > 280 && d2 > 280;
  const int near_ref = d->ref_rr > 0 && abs((int32_t)rr - d->ref_rr) <= 350;
  // Closeness to the reference overrides both tests, so a beat within 350 ms of it is not marked
  // even when too few clean neighbours exist.
  if ((jump || median_flag) && !near_ref) flags |= HRV_BEAT_RR_OUTLIER;
  if (rr < 330 || rr >= 1901) flags |= HRV_BEAT_RR_RANGE;
  x->flags[e] = flags;

  // 4. Waveform template of the other beats, and this beat's score.
  {
    int32_t sum[HRV_WAVEFORM] = {0};
    uint32_t used = 0;
    const int full = x->count >= HRV_EXTREMA;
    for (uint32_t j = 0; j < x->count; ++j) {
      const int s = beat_slot(d, j);
      // The graded beat is left out so that it cannot raise its own score.
      if (s == e || (x->flags[s] & HRV_BEAT_DROPPED)) continue;
      if (full &&
          (x->flags[s] & (HRV_BEAT_MOTION | HRV_BEAT_VALLEY_OUTLIER | HRV_BEAT_AMPLITUDE_OUTLIER)))
        continue;
      for (int i = 0; i < HRV_WAVEFORM; ++i) sum[i] += x->waveform[s][i];
      ++used;
    }
    if (used > 5 || !full) {
      if (used > 5) {
        // The divisor is fixed whatever the number of beats summed, which is harmless because
        // scoring ignores scale. With fewer than six contributors the previous template stays in
        // use.
        for (int i = 0; i < HRV_WAVEFORM; ++i) d->template_[i] = (int16_t)((sum[i] + 9) / 18);
        d->have_template = 1;
      }
    }
    x->score[e] = d->have_template ? txalg_hrv_template_score(d->template_, x->waveform[e]) : 0;
  }

  // 5. Acceptance.
  const uint8_t clean_mask = d->lenient ? (HRV_BEAT_MOTION | HRV_BEAT_RR_RANGE)
                                        : (HRV_BEAT_MOTION | HRV_BEAT_VALLEY_OUTLIER |
                                           HRV_BEAT_AMPLITUDE_OUTLIER | HRV_BEAT_RR_RANGE);
  const uint8_t good_mask =
      d->lenient ? HRV_BEAT_MOTION
                 : (HRV_BEAT_MOTION | HRV_BEAT_VALLEY_OUTLIER | HRV_BEAT_AMPLITUDE_OUTLIER);
  const uint8_t score = x->score[e];
  const int clean = !(flags & clean_mask);
  const int is_short = d->ref_rr > 0 && rr < 2 * d->ref_rr;
  const int prev_clean = prev >= 0 && !(x->flags[prev] & clean_mask) && x->score[prev] >= 146;
  const int prev_good = prev >= 0 && !(x->flags[prev] & good_mask) && x->score[prev] > 145;
  int accept = 0;
  // Both this beat and its predecessor need a score, and the first template takes six other beats,
  // so nothing is accepted before eight beats are recorded. The two branches below tolerate an
  // interval outlier but need a reference, so the first acceptance must come through here.
  if (flags == 0 && prev_clean && score > 145) {
    accept = 1;
  } else if (score > 155 && clean && is_short && diff_sum < 850 && prev_good) {
    accept = 1;
  } else if (score > 165 && clean && is_short && prev_good) {
    accept = 1;
  }
  if (accept) {
    accept_beat(d, e);
  } else {
    // Lets the next graded beat try to absorb this one.
    d->merge = 1;
    ++d->refused;
  }
}

static void record_beat(hrv_detector_t* d, uint64_t time_ms, uint16_t ring_time_ms, int16_t peak,
                        const int16_t waveform[HRV_WAVEFORM], int motion) {
  hrv_extrema_t* x = &d->extrema;
  const int last = beat_slot(d, 0);
  const uint16_t w = x->write;
  x->timestamp_ms[w] = time_ms;
  x->ring_time_ms[w] = ring_time_ms;
  // With no earlier beat, or when time runs backwards, the interval saturates at 65535, which
  // later fails the range check.
  uint64_t rr = 65535;
  if (last >= 0 && time_ms >= x->timestamp_ms[last]) rr = time_ms - x->timestamp_ms[last];
  x->rr[w] = (uint16_t)(rr > 65535 ? 65535 : rr);
  x->peak[w] = peak;
  x->valley[w] = 0;
  memcpy(x->waveform[w], waveform, sizeof x->waveform[w]);
  x->flags[w] = motion ? HRV_BEAT_MOTION : 0;
  x->score[w] = 0;
  x->diff_sum[w] = 0;
  x->write = (uint16_t)((w + 1) % HRV_EXTREMA);
  if (x->count < HRV_EXTREMA) ++x->count;
}

void txalg_hrv_push_beat(hrv_detector_t* d, uint64_t time_ms, int16_t peak, int16_t valley,
                         const int16_t waveform[HRV_WAVEFORM], int motion) {
  // Follows the same order as the sample path: store, set the trough, then grade the beat before
  // this one.
  record_beat(d, time_ms, (uint16_t)(time_ms % 2000), peak, waveform, motion);
  d->extrema.valley[beat_slot(d, 0)] = valley;
  evaluate(d);
}

// --- Per sample -------------------------------------------------------------------------------

static int16_t clamp16(int64_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

static int16_t ring_at(const hrv_detector_t* d, int32_t idx) {
  // The second modulo handles negative indices, so -1 reads the last slot.
  return d->ring[(idx % HRV_RING + HRV_RING) % HRV_RING];
}

static void detect_beat(hrv_detector_t* d) {
  const int32_t ci = d->cand_idx;
  int16_t wave[HRV_WAVEFORM];
  for (int i = 0; i < HRV_WAVEFORM; ++i) wave[i] = ring_at(d, ci - 9 + i);
  const int32_t offset =
      txalg_hrv_subsample_offset_ms(ring_at(d, ci - 1), d->cand, ring_at(d, ci + 1));
  const int32_t ring_ms = ((40 * ci + offset) % 2000 + 2000) % 2000;
  const uint64_t base = d->ring_time[ci];
  // An early shift larger than the base time would wrap the unsigned value, so it is held at 0.
  const uint64_t time_ms = offset < 0 && base < (uint64_t)-offset ? 0 : base + (int64_t)offset;
  const int motion = d->motion_this_second || (d->motion_history & 1u);
  record_beat(d, time_ms, (uint16_t)ring_ms, d->cand, wave, motion);
  d->since_reset = 8;
  // The new peak weighs 3/16: a threshold of 100 and a peak of 200 give 119.
  int32_t threshold = (13 * (int32_t)d->threshold + 3 * (int32_t)d->cand + 8) >> 4;
  if (motion) threshold /= 4;
  d->threshold = clamp16(threshold);
  d->cand = NO_PEAK;
  d->armed = 0;
  d->confirmed = 0;
  d->valley_pending = 1;
}

void txalg_hrv_detector_add_sample(hrv_detector_t* d, uint64_t time_ms, int32_t ppg,
                                   int setting_changed, int16_t ax, int16_t ay, int16_t az) {
  // 1. Pump and filters.
  const int32_t diff = (d->have_prev && !setting_changed) ? ppg - d->pump_prev : 0;
  d->pump_prev = ppg;
  d->have_prev = 1;
  d->pump_out = (int32_t)(diff + (((int64_t)d->pump_out * 1023) >> 10));
  const int32_t y = txalg_biquad_filter(
      &d->highpass, txalg_biquad_filter(&d->lowpass, d->pump_out, SHIFT), SHIFT);
  const int32_t z = txalg_biquad_filter(&d->dc, ppg, SHIFT);

  // 2. Motion.
  const int16_t axes[3] = {(int16_t)(ax / 64), (int16_t)(ay / 64), (int16_t)(az / 64)};
  int32_t motion = 0;
  for (int i = 0; i < 3; ++i) {
    if (d->have_accel) motion += abs((int32_t)axes[i] - d->accel_prev[i]);
    d->accel_prev[i] = axes[i];
  }
  d->have_accel = 1;
  d->motion = (uint16_t)(motion > 32767 ? 32767 : motion);
  if (d->motion > HRV_MOTION_LIMIT) d->motion_this_second = 1;
  if (++d->motion_second_samples >= 25) {
    d->motion_history = (d->motion_history << 1) | d->motion_this_second;
    d->motion_this_second = 0;
    d->motion_second_samples = 0;
  }

  // 3. Normalised sample.
  const int16_t s = z >= 1 ? clamp16((-(int64_t)y * 65536 + z / 2) / z) : 0;
  const int32_t idx = d->ring_idx;
  const int16_t before = ring_at(d, idx - 1);
  d->ring[idx] = s;
  d->ring_time[idx] = time_ms;
  ++d->samples;

  if (d->warmup >= 25) {
    // 5. Threshold decay after a long wait.
    if (d->since_reset < 999) ++d->since_reset;
    // Each detection sets the counter to 8, so halving starts 42 samples later and repeats on
    // every sample until the next detection.
    if (d->since_reset >= 50) {
      d->threshold = (int16_t)(d->threshold / 2);
      if (d->valley_min != NO_VALLEY) d->valley_min = (int16_t)(d->valley_min / 2);
    }
    // 6. Peak search.
    if (d->since_reset >= 8) {
      if (s >= 26 && s >= d->cand && s > before) {
        if (d->valley_pending) {
          // The previous beat's trough is known: grade the beat before it.
          d->extrema.valley[beat_slot(d, 0)] = d->valley_min == NO_VALLEY ? 0 : d->valley_min;
          d->valley_pending = 0;
          evaluate(d);
        }
        if (d->cand == NO_PEAK) {
          d->cand_valley = d->valley_min;
          d->valley_min = NO_VALLEY;
        }
        d->cand = s;
        d->cand_idx = (uint8_t)idx;
        d->since_peak = 0;
        d->armed = 0;
        d->confirmed = 0;
      } else if (d->cand != NO_PEAK) {
        ++d->since_peak;
        const int32_t peak = d->cand, drop = peak - s;
        // The fall must go below zero and cover 55% of the rise from the preceding trough. For a
        // peak of 100 and a trough of -120, that means reaching -21.
        if (!d->confirmed && drop * 100 >= 50 * peak && s < 0 &&
            drop * 100 >= 55 * (peak - (int32_t)d->cand_valley))
          d->confirmed = 1;
        if (d->since_peak == 8) {
          d->armed = 1;
          // Eight samples after the peak, a candidate below 35% of the threshold is discarded: a
          // threshold of 200 rejects peaks under 70.
          if (35 * (int32_t)d->threshold / 100 > peak) d->cand = NO_PEAK;
        } else if (d->armed && !d->confirmed && d->since_peak > 26) {
          d->cand = NO_PEAK;
        }
        if (d->cand != NO_PEAK && d->armed && d->confirmed) detect_beat(d);
      }
    }
    // 8. The trough between beats.
    if (s < d->valley_min) {
      d->valley_min = s;
      d->valley_time = time_ms;
    }
  }
  // 9. Warm-up and ring index.
  if (d->warmup < 50) ++d->warmup;
  d->ring_idx = (uint8_t)((idx + 1) % HRV_RING);
}
