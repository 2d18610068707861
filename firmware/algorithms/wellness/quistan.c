// Accelerometer-only swim lap counter (algorithm 8): strokes from the
// projection of the band-passed acceleration on its principal axis, laps
// from the stroke rhythm and the magnitude band, a lap log released by the
// Sprenn swimming status.

#include "wellness/quistan.h"

#include <string.h>

#include "wellness/hr_algo.h"

// Each sample goes through Txalg_quistan_process: the processor filters it and updates a one-axis
// projection, then the lap counter turns projection and raw magnitude into strokes, laps and log
// entries. Lap times are sample counts since the counter's start, 20 to the second, and become
// clock seconds when write_possible_logs hands a lap to the callback. Log states run from 2, the
// newest lap that may still change, to 1, closed, to 0, a free slot. Sprenn records arrive by a
// separate call and settle whether a logged lap was swimming. Txalg_quistan_init must come first,
// and the time-out runs it again.
enum {
  // Compared with the absolute axis changes summed over 20 samples, so it equals an average of 600
  // per sample over the three axes together.
  kMotionThreshold = 12000,
  kPcInit = 18918,  // 1/sqrt(3) in Q15
  kGlideLevel = -2000,
  kLowerPeak = 2500,
  kUpperPeak = 60000,
  kMinLapStrokes = 5,
  // Lap lengths and the gap are in samples: 600 is 30 s, 300 is 15 s and kMergeGap is 3 s.
  kShortLap = 600,
  kVeryShortLap = 300,
  kMergeGap = 60,
  kWindow = 2048,
};

// Integer square root, rounded down, found one result bit at a time from the highest power of four
// not above x. For 99 the trial bit starts at 64 and r goes 64, 32, 16, 9. For 0 the bit shifts
// down to zero and the result is 0.
uint32_t Txalg_quistan_approxRootE(uint64_t x) {
  uint64_t r = 0, bit = 1ull << 62;
  while (bit > x) bit >>= 2;
  while (bit != 0) {
    if (x >= r + bit) {
      x -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return (uint32_t)r;
}

// One second-order filter step with coefficients scaled by 4096. a[0] is not read: it is the 4096
// that the shift by 12 divides out. The products are summed in 64 bits so the scaled terms keep
// their full size.
static int32_t biquad(quistan_biquad_t* f, const int32_t b[3], const int32_t a[3], int32_t x) {
  const int64_t acc = (int64_t)b[0] * x + (int64_t)b[1] * f->x1 + (int64_t)b[2] * f->x2 -
                      (int64_t)a[1] * f->y1 - (int64_t)a[2] * f->y2;
  const int32_t y = (int32_t)(acc >> 12);
  // The older value moves first; the other order would lose x1 before it is copied.
  f->x2 = f->x1;
  f->x1 = x;
  f->y2 = f->y1;
  f->y1 = y;
  return y;
}

void Txalg_quistan_initProcessor(quistan_processor_t* p) {
  memset(p, 0, sizeof *p);
  for (int i = 0; i < 3; ++i) p->pc[i] = kPcInit;
  // Three filtered samples pass before the covariance starts. The fourth, with warmup at 1, seeds
  // it, and later ones are averaged in.
  p->warmup = 4;
  p->suspended = 1;
}

// Power iteration: each round multiplies the vector by the matrix and scales it back to unit
// length, which turns it towards the axis of largest variance. pc is both the starting guess and
// the result, so successive calls refine the same axis and one round per sample is enough once it
// is seeded.
void Txalg_quistan_updatePrincipalComponent(const int32_t cov[6], int16_t pc[3], int rounds) {
  // Symmetric matrix from xx, yy, zz, yx, zx, zy.
  const int64_t c[3][3] = {
      {cov[0], cov[3], cov[4]}, {cov[3], cov[1], cov[5]}, {cov[4], cov[5], cov[2]}};
  int64_t v[3];
  // From 15 to 31 fractional bits, to keep precision through the rounds.
  for (int i = 0; i < 3; ++i) v[i] = (int64_t)pc[i] * 65536;
  for (int r = 0; r < rounds; ++r) {
    int64_t w[3];
    int64_t m = 0;
    for (int i = 0; i < 3; ++i) {
      // Each product is below 2^62: shifted one by one, their sum cannot overflow.
      w[i] = ((c[i][0] * v[0]) >> 31) + ((c[i][1] * v[1]) >> 31) + ((c[i][2] * v[2]) >> 31);
      if (w[i] > INT32_MAX) w[i] = INT32_MAX;
      if (w[i] < -INT32_MAX) w[i] = -INT32_MAX;
      const int64_t a = w[i] < 0 ? -w[i] : w[i];
      if (a > m) m = a;
    }
    // A zero product has no direction and would give a zero logarithm argument, so the search
    // restarts from the diagonal.
    if (m == 0) {
      for (int i = 0; i < 3; ++i) v[i] = (int64_t)kPcInit * 65536;
      continue;
    }
    const int64_t twice = 2 * m > UINT32_MAX ? UINT32_MAX : 2 * m;
    int32_t s = 28 - hr_log2fix((uint32_t)twice, 1) / 2;
    // Not negative, so the components are only scaled up. All three share the factor, which leaves
    // the direction unchanged.
    if (s < 0) s = 0;
    uint64_t sum = 0;
    for (int i = 0; i < 3; ++i) {
      w[i] *= (int64_t)1 << s;
      // The components are divided by 32768 before squaring, and n << 15 puts that factor back
      // below. With w = (0, 2^28, 0) upper is 8192, n is 8192, n << 15 is 2^28 and v[1] becomes
      // INT32_MAX, which stands for one.
      const int64_t upper = (2 * w[i]) / 65536;
      sum += (uint64_t)(upper * upper);
    }
    const int64_t n = Txalg_quistan_approxRootE(sum);
    int any = 0;
    for (int i = 0; i < 3; ++i) {
      v[i] = n == 0 ? 0 : w[i] * INT32_MAX / (n << 15);
      // n is rounded down, so the quotient can come out slightly above one and has to be held in
      // range for the next round's products.
      if (v[i] > INT32_MAX) v[i] = INT32_MAX;
      if (v[i] < -INT32_MAX) v[i] = -INT32_MAX;
      any |= v[i] != 0;
    }
    if (!any)
      for (int i = 0; i < 3; ++i) v[i] = (int64_t)kPcInit * 65536;
  }
  for (int i = 0; i < 3; ++i) pc[i] = (int16_t)(v[i] / 65536);
}

// Motion is measured even while suspended, because it is what ends the suspension. Until then the
// filters, covariance and projection stay untouched. Nothing here suspends again; that takes a new
// initProcessor.
void Txalg_quistan_pushProcessingSample(quistan_processor_t* p, const int16_t sample[3],
                                        int user_initiated) {
  for (int i = 0; i < 3; ++i) {
    const int32_t d = (int32_t)sample[i] - p->prev[i];
    p->motion += d < 0 ? -d : d;
    p->prev[i] = sample[i];
  }
  // The verdict changes once per 20 samples and holds until the next block is complete.
  if (++p->motion_count == 20) {
    p->motion_over = p->motion > kMotionThreshold;
    p->motion = 0;
    p->motion_count = 0;
  }
  if (p->suspended) {
    if (!p->motion_over && !user_initiated) return;
    p->suspended = 0;
  }
  // Low-pass, then high-pass. The high-pass numerator 4096 - 8192 + 4096 sums to zero, so a
  // constant such as gravity dies out and only the movement reaches the covariance.
  static const int32_t lb[3] = {68, 136, 68}, la[3] = {4096, -6672, 2866};
  static const int32_t hb[3] = {4096, -8192, 4096}, ha[3] = {4096, -8018, 3926};
  int32_t f[3];
  for (int i = 0; i < 3; ++i)
    f[i] = biquad(&p->hp[i], hb, ha, biquad(&p->lp[i], lb, la, sample[i]));
  // The order xx, yy, zz, yx, zx, zy is the one updatePrincipalComponent unpacks.
  const int64_t prod[6] = {(int64_t)f[0] * f[0], (int64_t)f[1] * f[1], (int64_t)f[2] * f[2],
                           (int64_t)f[1] * f[0], (int64_t)f[2] * f[0], (int64_t)f[2] * f[1]};
  if (p->warmup <= 1) {
    for (int i = 0; i < 6; ++i) {
      // The first product is taken whole, later ones with weight 1/128: 1000 held and 2280 new
      // give (127000 + 2280) / 128 = 1010.
      const int64_t e = p->warmup == 1 ? prod[i] : (127 * (int64_t)p->cov[i] + prod[i]) >> 7;
      p->cov[i] = e > INT32_MAX ? INT32_MAX : e < INT32_MIN ? INT32_MIN : (int32_t)e;
    }
    Txalg_quistan_updatePrincipalComponent(p->cov, p->pc, p->warmup == 1 ? 3 : 1);
  }
  const int64_t proj =
      ((int64_t)p->pc[0] * f[0] + (int64_t)p->pc[1] * f[1] + (int64_t)p->pc[2] * f[2]) >> 15;
  p->projection = (int16_t)(uint16_t)(uint64_t)proj;
  if (p->warmup != 0) --p->warmup;
}

// Sets the limits used until a lap has enough strokes to derive its own. split is in seconds,
// while gap_limit and interval_limit are in samples. waiting means that no lap is open.
void Txalg_quistan_initLapCounter(quistan_lap_counter_t* lc, uint32_t now_s) {
  memset(lc, 0, sizeof *lc);
  lc->half_mean = 10;
  lc->split = 60;
  lc->gap_limit = 160;
  lc->interval_limit = 60;
  lc->lower = kLowerPeak;
  lc->upper = kUpperPeak;
  lc->session_start_s = now_s;
  lc->waiting = 1;
  Txalg_initializePeakDetector(&lc->peaks, lc->peak_storage, QUISTAN_PEAK_WINDOW);
  for (int i = 0; i < 3; ++i) lc->swim_flags[i] = 0;
}

static int entry_used(const quistan_log_entry_t* e) { return e->state != 0; }

// A swimming record marks the laps that started inside the 2048 samples from window_start[0], the
// older of the two windows kept. The mark only ever goes from unknown (255) to 1 here, or to 0
// once the windows have moved past the lap.
void update_log_sprenn_status(quistan_lap_counter_t* lc) {
  const int swimming = lc->swim_flags[0] || lc->swim_flags[1] || lc->swim_flags[2] || lc->hold > 0;
  for (int i = 0; i < QUISTAN_LOG; ++i) {
    quistan_log_entry_t* e = &lc->log[i];
    if (!entry_used(e)) continue;
    if (e->tag)
      e->swimming = 1;
    else if (swimming && e->start >= lc->window_start[0] &&
             e->start < lc->window_start[0] + kWindow)
      e->swimming = 1;
    // A lap from 400 lasting 500 samples is released when the newest window starts after 400 + 500
    // + 2048 = 2948.
    if (e->state == 2 && lc->window_start[1] > e->start + e->duration + kWindow) {
      e->state = 1;
      // Every feature window over the lap has passed: still unknown is not swimming.
      if (e->swimming == 255) e->swimming = 0;
    }
  }
}

void log_lap(quistan_lap_counter_t* lc, uint32_t start, uint32_t duration, uint8_t strokes) {
  quistan_log_entry_t* newest = &lc->log[(lc->log_write + QUISTAN_LOG - 1) % QUISTAN_LOG];
  // A merged lap keeps the start of its first part, so it rewrites that entry instead of adding a
  // second one. State and swimming mark are left as they were.
  if (entry_used(newest) && newest->start == start) {
    newest->duration = duration;
    newest->strokes = strokes;
  } else {
    // Once a later lap is logged the previous one can no longer be merged, so it may go out.
    if (newest->state == 2) newest->state = 1;
    // When the ring is full this is the oldest entry, which is overwritten.
    quistan_log_entry_t* e = &lc->log[lc->log_write];
    e->start = start;
    e->duration = duration;
    e->strokes = strokes;
    e->state = 2;
    e->swimming = 255;
    e->tag = lc->user_initiated;
    lc->log_write = (uint8_t)((lc->log_write + 1) % QUISTAN_LOG);
  }
  update_log_sprenn_status(lc);
}

// Logs a lap, as two halves when it is longer than the split length.
static void log_or_split(quistan_lap_counter_t* lc, uint32_t start, uint32_t duration,
                         uint32_t strokes) {
  if (duration > (uint32_t)lc->split * 20u) {
    // A lap of 1400 samples from 1000 is cut at 1700 and logged as two of 680: each half gives up
    // 20 samples, one second, as a turn.
    const uint32_t half = duration / 2, mid = start + half;
    uint32_t first = 0;
    while (first < lc->strokes && first < QUISTAN_LAP_STROKES && lc->lap_time[first] <= mid)
      ++first;
    // Callers leave the last stroke out of the total while the loop may count it, so the
    // difference is kept from going below zero.
    const uint32_t second = strokes > first ? strokes - first : 0;
    log_lap(lc, start, half > 20 ? half - 20 : 0, (uint8_t)first);
    log_lap(lc, mid, duration - half > 20 ? duration - half - 20 : 0, (uint8_t)second);
  } else {
    log_lap(lc, start, duration, (uint8_t)strokes);
  }
}

// Keeps the lap for a possible merge and goes back to waiting. Call it after logging, since
// log_or_split still reads the stroke count cleared here. The stroke ring is left alone, so its
// strokes can open the next lap.
static void finish_lap(quistan_lap_counter_t* lc, uint32_t duration) {
  lc->prev_start = lc->start;
  lc->prev_duration = duration;
  lc->prev_strokes = (uint8_t)(lc->strokes > 255 ? 255 : lc->strokes);
  lc->laps++;
  lc->waiting = 1;
  lc->strokes = 0;
  lc->duration = 0;
}

static uint32_t prev_end(const quistan_lap_counter_t* lc) {
  return lc->prev_start + lc->prev_duration;
}

// Chooses between splitting, merging and plain logging. Merging needs both laps under 600 samples,
// one of them under 300, and a gap of 0 to 59. A lap from 1000 to 1250 followed by one from 1290
// to 1700 becomes a single lap of 700 samples from 1000.
static void end_lap_at(quistan_lap_counter_t* lc, uint32_t end, uint32_t strokes) {
  const uint32_t duration = end > lc->start ? end - lc->start : 0;
  if (duration > (uint32_t)lc->split * 20u) {
    log_or_split(lc, lc->start, duration, strokes);
  } else if (lc->laps > 0 && duration < kShortLap && lc->prev_duration < kShortLap &&
             (duration < kVeryShortLap || lc->prev_duration < kVeryShortLap) &&
             lc->start >= prev_end(lc) && lc->start - prev_end(lc) < kMergeGap) {
    // Two short laps close together are one lap with a pause at the wall
    // (none when this one ends before the other began: a lap started on the
    // strokes the other left in the ring).
    const uint32_t merged = end > lc->prev_start ? end - lc->prev_start : 0;
    const uint32_t total = strokes + lc->prev_strokes;
    log_lap(lc, lc->prev_start, merged, (uint8_t)(total > 255 ? 255 : total));
    // finish_lap counts the merged lap again, so the total stays the same.
    lc->laps--;
    lc->start = lc->prev_start;
    lc->strokes = total;
    finish_lap(lc, merged);
    return;
  } else {
    log_lap(lc, lc->start, duration, (uint8_t)(strokes > 255 ? 255 : strokes));
  }
  finish_lap(lc, duration);
}

// k = 0 is the oldest stroke; k must be below ring_count for the value to be current.
static uint32_t ring_at(const quistan_lap_counter_t* lc, uint32_t k) {
  return lc->ring_time[(lc->ring_read + k) % QUISTAN_STROKE_RING];
}

// Adapts the peak and interval limits to the last seven stored strokes of the open lap. Beyond the
// end of the arrays these stay the last ones stored, so the limits settle.
static void update_limits(quistan_lap_counter_t* lc) {
  const uint32_t n = lc->strokes < QUISTAN_LAP_STROKES ? lc->strokes : QUISTAN_LAP_STROKES;
  // Too few strokes bring back the wide defaults, but gap_limit keeps its earlier value.
  if (lc->waiting || n < kMinLapStrokes) {
    lc->lower = kLowerPeak;
    lc->upper = kUpperPeak;
    lc->interval_limit = 100;
    return;
  }
  const uint32_t k = n < 7 ? n : 7, first = n - k;
  // Intervals of the window but the newest two strokes, peak values of all.
  int32_t sum = 0, mn = INT32_MAX, mx = 0, vsum = 0;
  uint32_t m = 0;
  // With n = 5 this takes intervals 1 and 2; from seven strokes on it takes four. The one at first
  // is skipped because it reaches back to a stroke outside the window, or is the lap's initial 0.
  for (uint32_t i = first + 1; i + 2 < n; ++i) {
    const int32_t d = lc->lap_interval[i];
    sum += d;
    if (d < mn) mn = d;
    if (d > mx) mx = d;
    ++m;
  }
  for (uint32_t i = first; i < n; ++i) vsum += lc->lap_value[i];
  if (m == 0) return;
  const int32_t mean = sum / (int32_t)m, vmean = vsum / (int32_t)k;
  int64_t sq = 0;
  for (uint32_t i = first + 1; i + 2 < n; ++i)
    sq += (int64_t)(lc->lap_interval[i] - mean) * (lc->lap_interval[i] - mean);
  const int32_t spread = (int32_t)Txalg_quistan_approxRootE((uint64_t)(sq / m));
  lc->half_mean = (uint16_t)(mean / 2);
  // About seven and a half mean intervals: a mean of 25 gives 15 * 12 = 180 samples, or 9 s.
  lc->gap_limit = (uint16_t)(15 * (mean / 2));
  // A mean peak of 8000 gives limits of 3500 and 22000; one of 5000 would give 2187, so the floor
  // of 2500 holds.
  lc->lower = 7 * vmean / 16 < kLowerPeak ? kLowerPeak : 7 * vmean / 16;
  lc->upper = 11 * vmean / 4;
  int32_t wide = spread;
  if ((mx - mn) / 2 > wide) wide = (mx - mn) / 2;
  if (wide < 5) wide = 5;
  // A mean of 30 with a width of 10 allows 60 samples between strokes. The result is kept between
  // 50 and 100.
  int32_t limit = mean + 3 * wide;
  lc->interval_limit = (uint16_t)(limit < 50 ? 50 : limit > 100 ? 100 : limit);
}

// Peak search and magnitude band run on every sample; strokes are accepted and laps opened or
// closed on every tenth. A peak is therefore first held as a candidate, and a later one before
// that step replaces it.
void Txalg_quistan_countLaps(quistan_lap_counter_t* lc, const int16_t sample[3],
                             int16_t projection) {
  if (lc->waiting && lc->countdown > 0) --lc->countdown;
  ++lc->count;
  Txalg_pushPeakCounterSample(&lc->peaks, projection);
  --lc->refractory;
  const int16_t centre = Txalg_getCenterValue(&lc->peaks);
  // The comparison with half the window keeps the subtraction below positive. After an accepted
  // stroke refractory starts at 5 and must fall below 0, which blocks the next five samples.
  if (Txalg_isCurrentTargetPeak(&lc->peaks) && centre > lc->lower && centre < lc->upper &&
      lc->refractory < 0 && lc->count > QUISTAN_PEAK_WINDOW / 2) {
    // The detector judges the centre of its window, so the peak lies half a window back.
    lc->cand_time = lc->count - QUISTAN_PEAK_WINDOW / 2;
    lc->cand_value = (uint16_t)centre;
    lc->cand = 1;
    lc->cand_glide = lc->glide;
    lc->glide = 0;
  }
  // A dip below the glide level must come between two peaks; a candidate without one is thrown
  // away at the ten-sample step.
  if (centre < kGlideLevel) lc->glide = 1;

  // Magnitude band.
  const int64_t sq = (int64_t)sample[0] * sample[0] + (int64_t)sample[1] * sample[1] +
                     (int64_t)sample[2] * sample[2];
  const int32_t m = (int32_t)Txalg_quistan_approxRootE((uint64_t)sq);
  // Works on the change of magnitude and decays by 58/64, so the steady pull of gravity fades out.
  lc->hp = (int32_t)(((int64_t)lc->hp + m - lc->m_prev) * 58 >> 6);
  lc->m_prev = m;
  lc->power = (int32_t)((2 * (int64_t)lc->hp * lc->hp + 254 * (int64_t)lc->power) >> 8);
  lc->rms = (int32_t)Txalg_quistan_approxRootE((uint64_t)(lc->power < 0 ? 0 : lc->power));
  // The variance step multiplies the deviations from the new and the old mean, so the old one is
  // saved before the update.
  const int32_t old_mean = lc->mean;
  lc->mean = (lc->rms + 127 * lc->mean) >> 7;
  const int64_t cross = ((int64_t)(lc->rms - lc->mean) * (lc->rms - old_mean)) >> 7;
  const int64_t var = (cross & ~(int64_t)1) + ((254 * (int64_t)lc->variance) >> 8);
  lc->variance = var < 0 ? 0 : var > INT32_MAX ? INT32_MAX : (int32_t)var;
  const int32_t sigma = (int32_t)Txalg_quistan_approxRootE((uint64_t)lc->variance);
  // The band is wider above than below: mean 400 and sigma 100 give 225 to 750.
  lc->band_lo = lc->mean - 7 * sigma / 4;
  lc->band_hi = lc->mean + 7 * sigma / 2;
  // Leaving the band ends the lap at once, but only with five strokes and more than 200 samples
  // after the previous lap's end, so that one burst cannot chop up a lap.
  if (!lc->waiting && (lc->rms < lc->band_lo || lc->rms > lc->band_hi) &&
      lc->count > prev_end(lc) + 200 && lc->strokes >= kMinLapStrokes) {
    end_lap_at(lc, lc->count, lc->strokes - 1);
  }

  if (lc->count < 20 || lc->count % 10 != 0) return;
  // Limits come before the new stroke is added, so its interval is judged by the rhythm of the
  // strokes before it.
  update_limits(lc);
  if (lc->cand) {
    if (lc->cand_glide) {
      lc->refractory = 5;
      // Must be read before the ring is written. An empty ring yields the candidate's own time and
      // so an interval of 0.
      const uint32_t newest = lc->ring_count > 0 ? ring_at(lc, lc->ring_count - 1) : lc->cand_time;
      const uint32_t w = (lc->ring_read + lc->ring_count) % QUISTAN_STROKE_RING;
      lc->ring_time[w] = lc->cand_time;
      lc->ring_value[w] = lc->cand_value;
      if (lc->ring_count < QUISTAN_STROKE_RING)
        ++lc->ring_count;
      else
        lc->ring_read = (lc->ring_read + 1) % QUISTAN_STROKE_RING;
      if (!lc->waiting) {
        // The arrays keep the lap's first strokes; the count and the newest
        // interval go on past them.
        const uint32_t i = lc->strokes;
        lc->last_interval = (uint16_t)(i > 0 ? lc->cand_time - newest : 0);
        lc->lap_newest[0] = lc->lap_newest[1];
        lc->lap_newest[1] = lc->cand_time;
        if (i < QUISTAN_LAP_STROKES) {
          lc->lap_time[i] = lc->cand_time;
          lc->lap_value[i] = lc->cand_value;
          lc->lap_interval[i] = lc->last_interval;
        }
        ++lc->strokes;
      }
    }
    lc->cand = 0;
  }
  // Strokes older than gap_limit leave the ring; an empty ring then tells that the swimmer has
  // stopped.
  while (lc->ring_count > 0 && ring_at(lc, 0) + lc->gap_limit < lc->count) {
    lc->ring_read = (lc->ring_read + 1) % QUISTAN_STROKE_RING;
    --lc->ring_count;
  }
  if (!lc->waiting) {
    const uint32_t n = lc->strokes;
    const int stale = lc->ring_count == 0 || lc->count - lc->start > QUISTAN_SPLIT ||
                      (n >= 2 && lc->last_interval > lc->interval_limit);
    if (stale) {
      // The lap ends at the last stroke but one, and the count drops by one to match: after a long
      // interval the newest stroke belongs to what follows.
      const uint32_t end = n >= 2 ? lc->lap_newest[0] : lc->count;
      end_lap_at(lc, end, n >= 1 ? n - 1 : 0);
    }
  } else if (lc->ring_count >= 3) {
    uint32_t start = ring_at(lc, 0);
    // The ring may still hold strokes of the previous lap; moving the start past its end keeps
    // laps from overlapping.
    if (lc->laps > 0 && start <= prev_end(lc)) start = prev_end(lc) + 1;
    lc->start = start;
    lc->waiting = 0;
    lc->mean = lc->rms;
    // A sigma of 1000 makes the band wide at first, so a new lap is not closed before the
    // statistics settle.
    lc->variance = 1000000;
    lc->strokes = 0;
    for (uint32_t k = 0; k < lc->ring_count && k < QUISTAN_LAP_STROKES; ++k) {
      lc->lap_time[k] = ring_at(lc, k);
      lc->lap_value[k] = lc->ring_value[(lc->ring_read + k) % QUISTAN_STROKE_RING];
      lc->lap_interval[k] = (uint16_t)(k > 0 ? lc->lap_time[k] - lc->lap_time[k - 1] : 0);
      ++lc->strokes;
    }
    lc->last_interval = lc->lap_interval[lc->strokes - 1];
    lc->lap_newest[0] = lc->lap_time[lc->strokes - 2];
    lc->lap_newest[1] = lc->lap_time[lc->strokes - 1];
    const uint32_t a = lc->lap_interval[1], b = lc->lap_interval[2];
    const uint32_t small = a < b ? a : b;
    // Intervals of 24 and 36 pass, since 12 is not above 24 / 2; 24 and 37 do not. The ring is
    // kept, so the test is repeated at the next step.
    if ((a > b ? a - b : b - a) > small / 2) {
      lc->waiting = 1;  // no steady rhythm: not a lap
      lc->strokes = 0;
    }
  }
}

// Judges one record from bytes 1, 2 and 9, so at least ten bytes must be readable. With byte 2 at
// 140 the limits are 110 - 47 = 63 for byte 1 and -53 + 222 = 169 for byte 9.
void Txalg_quistan_LapcounterPushSprennFeatures(quistan_lap_counter_t* lc, const uint8_t* f) {
  const int32_t b1 = f[1], b2 = f[2], b9 = f[9];
  const int16_t t = (int16_t)(uint16_t)(uint32_t)(183 * b2 - 20679);
  const int swimming = b1 <= 110 * b2 / 140 - 47 && b9 <= t / -93 + 222;
  lc->swim_flags[0] = lc->swim_flags[1];
  lc->swim_flags[1] = lc->swim_flags[2];
  lc->swim_flags[2] = (uint8_t)swimming;
  lc->window_start[0] = lc->window_start[1];
  lc->window_start[1] = lc->count > 2047 ? lc->count - 2047 : 0;
  // Each swimming record renews the hold, which bridges the next four records that are not
  // swimming.
  if (swimming)
    lc->hold = 5;
  else if (lc->hold > 0)
    --lc->hold;
  update_log_sprenn_status(lc);
}

void Txalg_quistan_pushSprennFeatures(quistan_state_t* s, const uint8_t* features) {
  if (s->proc.suspended) return;
  Txalg_quistan_LapcounterPushSprennFeatures(&s->lc, features);
}

void write_possible_logs(quistan_state_t* s, uint32_t now_s) {
  quistan_lap_counter_t* lc = &s->lc;
  const uint32_t done_s = lc->count / 20;
  // Clock time of sample zero, counted back from now: at 1000 s with 2000 samples done it is 900,
  // so a lap from sample 400 starts at 920.
  const uint32_t origin = now_s > done_s ? now_s - done_s : 0;
  for (int i = 0; i < QUISTAN_LOG; ++i) {
    quistan_log_entry_t* e = &lc->log[i];
    if (e->state != 1 || e->swimming == 255) continue;
    if (e->swimming == 1 && e->duration >= 151 && e->strokes > 4 && s->on_lap != NULL) {
      const quistan_lap_t lap = {origin + e->start / 20, (uint16_t)(e->duration / 20), e->strokes,
                                 (uint8_t)(e->tag ? 2 : 0)};
      // The lap lives on this stack frame; a callback that needs it later has to copy it.
      s->on_lap(s->user, &lap);
    }
    // Reported or dropped, the slot is freed, so no lap goes out twice.
    memset(e, 0, sizeof *e);
  }
}

void Txalg_quistan_init(quistan_state_t* s, uint32_t now_s, quistan_lap_cb on_lap, void* user) {
  memset(s, 0, sizeof *s);
  Txalg_quistan_initProcessor(&s->proc);
  Txalg_quistan_initLapCounter(&s->lc, now_s);
  s->on_lap = on_lap;
  s->user = user;
}

int Txalg_quistan_IsSuspended(const quistan_state_t* s) { return s->proc.suspended; }
int Txalg_quistan_IsUserInitiated(const quistan_state_t* s) { return s->lc.user_initiated; }
// Tags laps logged from now on, and lifts the suspension at the next sample.
void Txalg_quistan_setUserInitiated(quistan_state_t* s, int on) { s->lc.user_initiated = on != 0; }
int Txalg_quistan_LastSecOverMotionThresh(const quistan_state_t* s) { return s->proc.motion_over; }
void Txalg_quistan_ResetSwimTimer(quistan_state_t* s) { s->timer = 0; }
int Txalg_quistan_SwimHasTimedOut(const quistan_state_t* s) { return s->timer >= QUISTAN_TIMEOUT; }
// The timer stays active while a lap is open or the Sprenn status holds swimming.
int Txalg_quistan_SwimingWithTimerActive(const quistan_state_t* s) {
  return !s->lc.waiting || s->lc.hold > 0;
}
int16_t Txalg_quistan_getLastProcessedSample(const quistan_state_t* s) {
  return s->proc.projection;
}

// The processor runs first because the lap counter needs this sample's projection. While suspended
// neither count nor timer moves.
void Txalg_quistan_process(quistan_state_t* s, const int16_t sample[3], uint32_t now_s) {
  Txalg_quistan_pushProcessingSample(&s->proc, sample, s->lc.user_initiated);
  if (s->proc.suspended) return;
  if (Txalg_quistan_SwimHasTimedOut(s)) {
    // A session without motion for the time-out starts over, suspended.
    const quistan_lap_cb cb = s->on_lap;
    void* user = s->user;
    const uint8_t tag = s->lc.user_initiated;
    for (int i = 0; i < QUISTAN_LOG; ++i) {
      quistan_log_entry_t* e = &s->lc.log[i];
      if (e->state == 2) e->state = 1;
      if (e->state == 1 && e->swimming == 255) e->swimming = 0;
    }
    // Closed entries go out before the init below wipes the log. Callback, user pointer and tag
    // are saved above for the same reason.
    write_possible_logs(s, now_s);
    Txalg_quistan_init(s, now_s, cb, user);
    s->lc.user_initiated = tag;
    return;
  }
  // Counts samples without motion, tag, open lap or hold; any of these sets it back to zero, so a
  // tagged session does not time out.
  ++s->timer;
  if (s->proc.motion_over || s->lc.user_initiated || Txalg_quistan_SwimingWithTimerActive(s))
    Txalg_quistan_ResetSwimTimer(s);
  Txalg_quistan_countLaps(&s->lc, sample, s->proc.projection);
  write_possible_logs(s, now_s);
}

// Seconds per 100 units of pool length: 600 s over 20 laps of 25 give 60000 / 500 = 120. The
// 64-bit product cannot overflow, and missing laps or length give 0.
uint32_t compute_avg_pace(uint32_t seconds, uint32_t laps, uint32_t pool_length) {
  if (laps == 0 || pool_length == 0) return 0;
  return (uint32_t)((uint64_t)seconds * 100u / ((uint64_t)laps * pool_length));
}
