// Pitch analysis from the spectral peaks of the tonal stage: a harmonic sieve
// over the lag range, up to eight lag candidates rated by how well they
// explain the measured harmonics, and the voicing flags of the chosen one.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "efnn_kit_ops.h"
#include "efnn_tonal.h"

// Estimates the pitch of the current frame from its peak record. efnn_pitch_analyse selects low
// peaks with similar slopes, adds them into a salience curve over the lags, and turns its maxima
// into refined candidates. Harmonicity rates each candidate, and the lowest combined cost wins,
// with the previous frame's pitch brought in when the choice is weak. The peaks are then placed at
// the chosen lag to set the flags and the result. The steps pass data through the pitch record and
// a shared work area, so their order matters.
static_assert(sizeof(efnn_pitch_record_t) == EFNN_PITCH_RECORD_BYTES, "pitch record");
static_assert(offsetof(efnn_pitch_record_t, lag) == 8, "pitch lag");
static_assert(offsetof(efnn_pitch_record_t, amp_sum) == 20, "pitch amplitude sum");
static_assert(offsetof(efnn_pitch_record_t, cand_lag) == 44, "pitch candidate lags");
static_assert(offsetof(efnn_pitch_record_t, cand_harm) == 92, "pitch candidate harmonicity");

using namespace efnn_ops;

namespace {

// The pitch settings, read from the record that starts at cfg + 84.
struct PitchCfg {
  int16_t sal_thr, sal_margin, max_peaks;
  int32_t harm_lo, harm_hi;
  int16_t low_energy, low_freq, level_ratio, amp_ratio, sal_accept, sal_prev, harm_accept;
  int16_t slope_limit, slope_tol, dist_limit, peaks_found, peaks_strong, sal_strong;
  int16_t f_low, f_high, harm_factor, freq_limit, harm_offset, sal_offset, match_min;
};

// Offsets are written as positions in the whole tonal configuration, so 138 here is the same field
// the notch code reads at 138. p must therefore point 84 bytes into it.
int16_t I16(const uint8_t* p, int off) {
  int16_t v = 0;
  memcpy(&v, p + off - 84, 2);
  return v;
}
int32_t I32(const uint8_t* p, int off) {
  int32_t v = 0;
  memcpy(&v, p + off - 84, 4);
  return v;
}

PitchCfg ReadCfg(const void* pcfg) {
  const uint8_t* p = static_cast<const uint8_t*>(pcfg);
  PitchCfg c;
  c.sal_thr = I16(p, 84);
  c.sal_margin = I16(p, 86);
  c.max_peaks = I16(p, 88);
  c.harm_lo = I32(p, 92);
  c.harm_hi = I32(p, 96);
  c.low_energy = I16(p, 100);
  c.low_freq = I16(p, 102);
  c.level_ratio = I16(p, 104);
  c.amp_ratio = I16(p, 106);
  c.sal_accept = I16(p, 108);
  c.sal_prev = I16(p, 110);
  c.harm_accept = I16(p, 112);
  c.slope_limit = I16(p, 114);
  c.slope_tol = I16(p, 116);
  c.dist_limit = I16(p, 118);
  c.peaks_found = I16(p, 120);
  c.peaks_strong = I16(p, 122);
  c.sal_strong = I16(p, 124);
  c.f_low = I16(p, 126);
  c.f_high = I16(p, 128);
  c.harm_factor = I16(p, 130);
  c.freq_limit = I16(p, 132);
  c.harm_offset = I16(p, 134);
  c.sal_offset = I16(p, 136);
  c.match_min = I16(p, 138);
  return c;
}

constexpr int kMaxPeaks = EFNN_TONAL_MAX_PEAKS;

// The work area of one analysis.
struct Work {
  // amp and freq hold the selected peaks in compacted form. dev, comb, num and placed are indexed
  // by peak number and belong to the lag last given to PlacePeaks.
  int32_t amp[kMaxPeaks];
  int16_t freq[kMaxPeaks];
  int16_t idx[kMaxPeaks];
  int32_t top_amp[kMaxPeaks];
  int32_t temp32[kMaxPeaks];
  int16_t weight[kMaxPeaks];
  int16_t dev[kMaxPeaks];
  int16_t comb[kMaxPeaks];
  int16_t num[kMaxPeaks];
  int32_t placed[kMaxPeaks];
  int32_t recip[kMaxPeaks];
  // Maxima cannot be adjacent, so half the lag span is enough. The number of lags has to stay
  // within EFNN_TONAL_MAX_LAG_SPAN.
  int16_t maxima[EFNN_TONAL_MAX_LAG_SPAN / 2 + 1];
  int16_t taken_idx[EFNN_TONAL_MAX_LAG_SPAN / 2 + 1];
  int16_t taken_sal[EFNN_TONAL_MAX_LAG_SPAN / 2 + 1];
  int16_t kept_idx[EFNN_PITCH_MAX_CAND];
  int16_t kept_sal[EFNN_PITCH_MAX_CAND];
  int16_t temp16[EFNN_TONAL_MAX_LAG_SPAN / 2 + 1];
};
static_assert(sizeof(Work) <= EFNN_PITCH_WORK_BYTES, "pitch work area");

// The raised-cosine comb and the harmonic weight, sample 0 first (one guard
// entry before it).
const int16_t* CombSamples() { return efnn_lut_comb.table + 1; }
const int16_t* WeightSamples() { return efnn_lut_weight.table + 1; }

int16_t Map(int16_t x, const efnn_lut_t* lut) { return LookupNoKind(x, lut); }

// The harmonic weight read at a quarter of its table's resolution.
int16_t WeightFine(int16_t x) {
  const int16_t* w = WeightSamples();
  const int32_t u = Mul(16777216, x);
  // Rounds to the nearest entry, and delta is the signed remainder that belongs to that rounding.
  // x = 200 gives u = 102400, so k = 2 and delta = -28672. Callers keep x between 0 and 16384, so
  // k ends at 128 and w[129] is the last entry read.
  const int32_t k = Sat((int64_t)u + 32768) >> 16;
  const int16_t delta = (int16_t)(uint16_t)(u & 0xFFFF);
  const int16_t slope = Sat16((int32_t)w[k + 1] - w[k - 1]);
  return Sat16((int32_t)w[k] + Mul(Mul(slope, delta), 16384));
}

// (d, n, a) of the low peaks at one lag: distance to the nearest harmonic,
// its comb weight, harmonic number and the comb-weighted amplitude.
void PlacePeaks(const efnn_peak_record_t* r, int32_t c, int32_t lag, Work* w) {
  efnn_harm_dev(w->dev, r->freq, lag, c);
  efnn_lut_map(w->comb, w->dev, c, &efnn_lut_comb);
  efnn_harm_num(w->num, r->freq, lag, c);
  for (int32_t i = 0; i < c; ++i) w->placed[i] = Mul(r->amp[i], w->comb[i]);
}

int32_t RoundQ16(int32_t x) { return Sat((int64_t)x + 32768) >> 16; }

// Compares, for each harmonic of the candidate, the strongest peak placed there with the level its
// peaks suggest, and returns the average of the curved ratios weighted by that expected level.
// Every candidate's lag and n_cand must be set first, because the last candidate limits the
// harmonic range.
int16_t Harmonicity(const PitchCfg& cfg, const efnn_peak_record_t* r, int32_t c,
                    const efnn_pitch_record_t* p, int32_t cand, Work* w) {
  const int32_t f0 = p->cand_f0[cand];
  const int32_t l2 = Sat(2 * (int64_t)p->cand_lag[cand]);
  int32_t top = RoundQ16(Mul(Sat(2 * (int64_t)p->cand_lag[p->n_cand - 1]), cfg.freq_limit));
  if (top > EFNN_PITCH_MAX_HARM) top = EFNN_PITCH_MAX_HARM;
  int32_t h_lo = RoundQ16(Mul(l2, cfg.harm_factor));
  if (h_lo < 1) h_lo = 1;
  // Number of harmonics up to freq_limit, held to the last candidate's number and to
  // EFNN_PITCH_MAX_HARM.
  int32_t h_hi = RoundQ16(Mul(l2, cfg.freq_limit));
  if (h_hi > top) h_hi = top;
  PlacePeaks(r, c, p->cand_lag[cand], w);
  for (int32_t i = 0; i < c; ++i) {
    // Dividing by the weight at the peak's own frequency makes the projected level relative to
    // that peak.
    w->recip[i] = efnn_recip_q(Map(Sat16((int32_t)r->freq[i] << 1), &efnn_lut_weight), 0);
  }
  int32_t sum_e = 0, sum_er = 0;
  for (int32_t m = h_lo; m <= h_hi; ++m) {
    const int32_t x = m * f0;
    int32_t expected = 0, measured = 0;
    bool any = false;
    for (int32_t i = 0; i < c; ++i) {
      int32_t d = AbsSat16(Sat16(x - r->freq[i]));
      // Both the distance and the sum are capped at 16384 to keep WeightFine inside its table.
      if (d > 16384) d = 16384;
      int32_t s = Sat16(x + r->freq[i]);
      if (s > 16384) s = 16384;
      const int16_t g =
          Sat16(Mul(Mul(w->recip[i], WeightFine((int16_t)s)), WeightFine((int16_t)d)));
      const int32_t e = Mul(w->placed[i], g);
      // The expected level is the largest projection from any one peak, not a sum, so many small
      // peaks do not add up to a high expectation.
      if (!any || e > expected) expected = e;
      any = true;
      // A peak counts as measured just for the harmonic nearest to it, and the strongest one is
      // taken.
      if (w->num[i] == m && w->placed[i] > measured) measured = w->placed[i];
    }
    const int16_t ratio = Sat16(efnn_div_q15(measured, expected));
    const int16_t rm = efnn_lut_lookup(ratio, &efnn_lut_sigmoid);
    // Weighting by the expected level means that a missing harmonic costs little where little was
    // expected.
    sum_er = Sat((int64_t)sum_er + Mul(expected, rm));
    sum_e = Sat((int64_t)sum_e + expected);
  }
  return Sat16(efnn_div_q15(sum_er, sum_e));
}

// Salience of every lag: each used peak adds its weight times the raised
// cosine of its position between two harmonics of the lag.
void Salience(const efnn_pitch_view_t* v, const Work* w, int32_t used) {
  const int32_t lags = v->lag_max - v->lag_min + 1;
  const int16_t* comb = CombSamples();
  memset(v->salience, 0, (size_t)lags * sizeof(int16_t));
  for (int32_t i = 0; i < used; ++i) {
    const int32_t f_scaled = Sat((int64_t)w->freq[i] << 7);
    for (int32_t l = 0; l < lags; ++l) {
      // The product is meant to wrap. One harmonic spans 2^23 in u, which divides 2^32, so the
      // position within the harmonic survives; unsigned arithmetic keeps the wrap defined.
      const int32_t u = (int32_t)((uint32_t)(v->lag_min + l) * (uint32_t)f_scaled);
      // 128 steps make one harmonic. Lag 50 with frequency 1311 gives u = 8390400, which rounds to
      // step 128 and wraps to 0, a position on a harmonic.
      const int32_t j = (Sat((int64_t)u + 32768) >> 16) & 127;
      const int16_t delta = (int16_t)(uint16_t)(u & 0xFFFF);
      // At j = 0 this reads the guard entry before the first sample, and at j = 127 it reads entry
      // 128.
      const int16_t slope = (int16_t)(uint16_t)(comb[j + 1] - comb[j - 1]);
      // The slope spans two steps and a full step of delta is 65536, twice the scale Mul divides
      // by, hence the quarter.
      const int16_t value = Sat16((int32_t)comb[j] + Mul(slope, (int16_t)(delta >> 2)));
      const int32_t add = Sat((int64_t)value * w->weight[i] * 2 + 32768) >> 16;
      v->salience[l] = Sat16((int32_t)v->salience[l] + add);
    }
  }
}

}  // namespace

extern "C" {

// Distance of each frequency from the nearest harmonic of the lag, 0 on a harmonic and about 16384
// halfway. The lag carries 14 fraction bits: for lag 50 (819200) and frequency 2700 the product is
// 135000, its low half is 3928, and the result is 1964.
void efnn_harm_dev(int16_t* out, const int16_t* freqs, int32_t lag, int32_t n) {
  const int32_t g = Sat(2 * (int64_t)lag);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = Mul(g, freqs[i]);
    int32_t v = (int16_t)(uint16_t)(x & 0xFFFF);
    v = v < 0 ? -v : v;
    out[i] = (int16_t)(Sat16(v >> 1) + (Sat16(v) & 1));
  }
}

// Uses the same product as efnn_harm_dev but keeps the rounded upper half: 135000 / 65536 is 2.06,
// so frequency 2700 at lag 50 belongs to harmonic 2.
void efnn_harm_num(int16_t* out, const int16_t* freqs, int32_t lag, int32_t n) {
  const int32_t g = Sat(2 * (int64_t)lag);
  for (int32_t i = 0; i < n; ++i) out[i] = (int16_t)(RoundQ16(Mul(g, freqs[i])));
}

int32_t efnn_pitch_analyse(const void* pcfg, const efnn_pitch_view_t* view, void* work) {
  const PitchCfg cfg = ReadCfg(pcfg);
  const int16_t count = view->count;
  efnn_pitch_record_t* p = view->pitch + view->cur;
  const efnn_pitch_record_t* prev = view->pitch + efnn_ring_add(view->cur, -1, count);
  efnn_peak_record_t* r = view->peaks + view->cur;
  Work* w = static_cast<Work*>(work);
  // Fields not reached before an early return therefore read as zero, including the flags and
  // n_cand.
  memset(p, 0, sizeof(*p));

  // 1-2: the low peaks and their level against the previous frame's.
  int16_t last = 0;
  const int32_t n_peaks = r->n_peaks > kMaxPeaks ? kMaxPeaks : r->n_peaks;
  // With no peak up to the frequency limit there is nothing to analyse, and the cleared record
  // stands.
  if (efnn_upper_index16(r->freq, n_peaks, cfg.freq_limit, &last) == 0) return 0;
  const int32_t c = last + 1;
  p->amp_sum = efnn_sum32(r->amp, c);
  if (Mul(view->level, cfg.level_ratio) > p->amp_sum) return p->amp_sum;

  // 3-4: the peaks whose slope is near the mean.
  const int16_t mean_slope = Sat16(efnn_div_q15(efnn_dot32x16(r->amp, r->slope, c), p->amp_sum));
  int32_t used = 0;
  for (int32_t i = 0; i < c; ++i) {
    const bool take = AbsSat16(Sat16((int32_t)r->slope[i] - mean_slope)) <= cfg.slope_tol &&
                      r->match[i] >= cfg.match_min;
    // Replaces the flag set by peak analysis for the first c peaks; the peaks above the limit keep
    // theirs.
    r->flag[i] = take ? 1 : 0;
    if (take) {
      w->amp[used] = r->amp[i];
      w->freq[used] = r->freq[i];
      ++used;
    }
  }
  if (used == 0) return p->amp_sum;
  int32_t most = cfg.max_peaks < 0 ? 0 : (cfg.max_peaks > 10 ? 10 : cfg.max_peaks);
  if (most == 0) return p->amp_sum;
  if (used > most) {
    const int32_t kept = efnn_topk32(w->idx, w->top_amp, most, nullptr, w->amp, used, w->temp32);
    for (int32_t i = 0; i < kept; ++i) {
      w->amp[i] = w->top_amp[i];
      w->freq[i] = w->freq[w->idx[i]];  // idx ascends, so no entry is read after it is moved
    }
    used = kept;
  }

  // 5-6: weights and the salience over the lags.
  efnn_norm_weights(w->weight, w->amp, used);
  Salience(view, w, used);

  // 7-8: the salience maxima, each above a threshold the last taken one raises.
  const int32_t lags = view->lag_max - view->lag_min + 1;
  const int16_t n_max = efnn_local_max16(view->salience, lags, w->maxima, lags / 2);
  int16_t thr = cfg.sal_thr;
  int32_t taken = 0;
  for (int32_t i = 0; i < n_max; ++i) {
    const int16_t s = view->salience[w->maxima[i]];
    if (s > thr) {
      w->taken_idx[taken] = w->maxima[i];
      w->taken_sal[taken] = s;
      ++taken;
      // The threshold only rises. With sal_margin = -500, a taken maximum of 5000 raises it to
      // 4500, so a longer lag has to come close to the earlier ones to be listed.
      const int16_t raised = Sat16((int32_t)s + cfg.sal_margin);
      if (raised > thr) thr = raised;
    }
  }
  // The candidate limit is the rounded ratio of the two frequencies: 6000 over 1000 allows six,
  // subject to EFNN_PITCH_MAX_CAND.
  int32_t k_max = Sat16(((int64_t)efnn_div_q15(cfg.f_high, cfg.f_low) + 16384) >> 15);
  k_max = k_max < 0 ? 0 : (k_max > EFNN_PITCH_MAX_CAND ? EFNN_PITCH_MAX_CAND : k_max);
  const int16_t* cand_idx = w->taken_idx;
  if (taken > k_max) {
    taken =
        efnn_topk16(w->kept_idx, w->kept_sal, k_max, w->taken_idx, w->taken_sal, taken, w->temp16);
    cand_idx = w->kept_idx;
  }
  p->n_cand = (int16_t)taken;

  // 9: interpolated lag, salience and frequency of each candidate.
  for (int32_t i = 0; i < taken; ++i) {
    const int32_t m = cand_idx[i];
    int16_t d = 0;
    // Maxima are never at the ends of the curve, so both neighbours exist.
    const int32_t v =
        efnn_parabola_q15(view->salience[m - 1], view->salience[m], view->salience[m + 1], &d);
    p->cand_sal[i] = Sat16(v);
    // lambda has 15 fraction bits. Lag 50 gives 1638400, stored as 819200 in cand_lag, and a
    // frequency of about 1311, since 65536 corresponds to a lag of one.
    const int64_t lambda = ((int64_t)(view->lag_min + m) << 15) + d;
    p->cand_lag[i] = (int32_t)(((lambda << 15) + 32768) >> 16);
    p->cand_f0[i] = Sat16(efnn_recip_q((int32_t)((lambda * 32768 + 32768) >> 16), 0));
  }
  if (taken == 0) return p->amp_sum;

  // 11-13: harmonicity, cost and the choice, tracking the previous pitch when
  // no candidate convinces.
  int32_t cost[EFNN_PITCH_MAX_CAND];
  for (int32_t i = 0; i < taken; ++i) {
    p->cand_harm[i] = Harmonicity(cfg, r, c, p, i, w);
    // Each factor shrinks as its rating grows. With offsets of 0, a salience of 24576 gives a =
    // 8192, a harmonicity of 16384 gives b = 16384, and the cost is 268435456.
    const int16_t a = Sat16((int32_t)cfg.sal_offset - Sat16((int32_t)p->cand_sal[i] - 32768));
    const int16_t b = Sat16((int32_t)cfg.harm_offset - Sat16((int32_t)p->cand_harm[i] - 32768));
    cost[i] = Sat(2 * (int64_t)a * b);
  }
  auto first_least = [&]() {
    int32_t best = 0;
    for (int32_t i = 1; i < taken; ++i) {
      // The strict comparison gives a tie to the lower index.
      if (cost[i] < cost[best]) best = i;
    }
    return best;
  };
  int32_t best = first_least();
  p->dist = 32768;
  if (taken > 1 && (p->cand_sal[best] < cfg.sal_accept || p->cand_harm[best] < cfg.harm_accept) &&
      prev != p && prev->n_cand > 0 && prev->cand_sal[prev->best] > cfg.sal_prev &&
      AbsSat16(mean_slope) <= cfg.slope_limit) {
    int32_t dist[EFNN_PITCH_MAX_CAND];
    const int32_t prev_log = efnn_log2_q15(prev->f0);
    for (int32_t i = 0; i < taken; ++i) {
      dist[i] = AbsSat(Sat((int64_t)efnn_log2_q15(p->cand_f0[i]) - prev_log));
      // Scales the cost by the distance in octaves from the previous pitch. One octave leaves it
      // unchanged, half an octave halves it, and an exact match makes it 0.
      cost[i] = Sat(((int64_t)cost[i] * dist[i]) >> 15);
    }
    best = first_least();
    p->dist = dist[best];
  }
  p->best = (int16_t)best;
  p->f0 = p->cand_f0[best];
  p->lag = p->cand_lag[best];

  // 14: the voicing flags from the peaks placed at the chosen lag.
  PlacePeaks(r, c, p->lag, w);
  const int32_t floor_amp = Mul(view->level, cfg.amp_ratio);
  int32_t count_a = 0, count_b = 0;
  int32_t last_a = 0, last_b = 0;
  for (int32_t i = 0; i < c; ++i) {
    const bool above = w->placed[i] >= floor_amp;
    // The harmonic number is shifted to the scale of harm_lo and harm_hi, and both limits are
    // exclusive.
    const int32_t h = Sat((int64_t)w->num[i] << 15);
    const bool in_range = cfg.harm_lo < h && h < cfg.harm_hi;
    if (above && w->comb[i] >= cfg.sal_accept) {
      ++count_a;
      if (in_range) {
        // Zero means that no earlier peak was accepted. Accepted harmonics 3 and 4 set consec,
        // while 3 and 5 do not.
        if (last_a != 0 && w->num[i] - last_a == 1) p->consec = 1;
        last_a = w->num[i];
      }
    }
    if (above && w->comb[i] >= cfg.sal_strong) {
      ++count_b;
      if (in_range) {
        const int32_t gap = w->num[i] - last_b;
        // Here one skipped harmonic is tolerated, so 3 and 5 set near2, but the peaks must meet
        // the stricter sal_strong.
        if (last_b != 0 && (gap == 1 || gap == 2)) p->near2 = 1;
        last_b = w->num[i];
      }
    }
  }
  int16_t low_last = 0;
  // A second way to set near2: enough placed amplitude at or below low_freq, whatever the harmonic
  // spacing.
  if (efnn_upper_index16(r->freq, c, cfg.low_freq, &low_last) != 0 &&
      efnn_sum32(w->placed, low_last + 1) >= Mul(view->level, cfg.low_energy)) {
    p->near2 = 1;
  }
  // When the mean slope is too large, strong and found keep the zeros from the initial clearing.
  if (AbsSat16(mean_slope) <= cfg.slope_limit) {
    p->strong = p->cand_sal[best] >= cfg.sal_strong && p->dist <= cfg.dist_limit &&
                count_b >= cfg.peaks_strong;
    p->found = p->cand_sal[best] >= cfg.sal_accept && p->cand_harm[best] >= cfg.harm_accept &&
               count_a >= cfg.peaks_found;
  }

  // 15: the result, each amplitude weighted by its placement.
  p->amp_sum = efnn_sum32(w->placed, c);
  p->score = Sat16(efnn_div_q15(efnn_dot32x16(w->placed, r->slope, c), p->amp_sum));
  return p->amp_sum;
}

}  // extern "C"
