// Harmonic amplitude and phase prediction of the tonal stage: the levels the
// leakage of the measured harmonics leads to expect, an optional all-pole
// envelope fitted through the strongest of them, the pitch-pulse alignment
// of the predicted phases and the continuation of the previous frame's
// phases.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "efnn_kit_ops.h"
#include "efnn_tonal.h"
#include "vx_compat.h"
#include "vx_fixed.h"

using namespace efnn_ops;

namespace {

constexpr int32_t kMaxOrder = 6;
constexpr int32_t kRow = 7;
constexpr int32_t kMaxFit = 64;
constexpr int32_t kMaxPulse = 512;

int16_t At16(const void* base, int32_t offset) {
  int16_t v = 0;
  memcpy(&v, static_cast<const uint8_t*>(base) + offset, 2);
  return v;
}
int32_t At32(const void* base, int32_t offset) {
  int32_t v = 0;
  memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
  return v;
}

int32_t Low32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
int16_t Low16(int32_t v) { return (int16_t)(uint16_t)(uint32_t)v; }
int16_t CosOf(uint32_t word) { return (int16_t)(uint16_t)(word & 0xFFFF); }
int16_t SinOf(uint32_t word) { return (int16_t)(uint16_t)(word >> 16); }

// One polar value back to (re, im) as efnn_from_polar does it.
void FromPolar1(int32_t mag, int16_t phase, int32_t* re, int32_t* im) {
  int32_t pair[2];
  efnn_from_polar(&mag, &phase, pair, 1);
  *re = pair[0];
  *im = pair[1];
}

// The Levinson recursion in inverse-factor form on T (p + 1 columns, column i
// the order-i backward polynomial divided by the order-i prediction error).
// Returns the highest order up to which every value stayed within 32 bits
// (p when none was saturated); the columns up to that order hold the fits of
// those orders.
int32_t Levinson(const int32_t* r, int32_t p, int32_t T[][kMaxOrder + 1]) {
  int32_t in_range = p;
  bool clipped = false;
  auto Fit = [&clipped](int64_t v) {
    if (v > INT32_MAX || v < INT32_MIN) clipped = true;
    return Sat(v);
  };
  memset(T, 0, sizeof(int32_t) * (kMaxOrder + 1) * (kMaxOrder + 1));
  T[0][0] = efnn_recip_q(r[0], -23);
  for (int32_t i = 1; i <= p; ++i) {
    int32_t acc = 0;
    for (int32_t t = 0; t < i; ++t) {
      acc = Fit((int64_t)acc + Low32(((int64_t)r[t + 1] * T[t][i - 1]) >> 31));
    }
    const int32_t k = Fit(ShiftLeft64(acc, 9));
    int16_t e = 0;
    const int32_t mant =
        efnn_recip_norm(Sat((int64_t)INT32_MAX - Low32(((int64_t)k * k) >> 31)), &e);
    for (int32_t t = 0; t < i; ++t) T[t + 1][i] = T[t][i - 1];
    T[0][i] = 0;
    for (int32_t t = 0; t < i; ++t) {
      T[t][i] = Fit((int64_t)T[t][i] - Low32(((int64_t)T[i - 1 - t][i - 1] * k) >> 31));
    }
    const int16_t scale = (int16_t)(Sat((int64_t)mant + 32768) >> 16);
    for (int32_t t = 0; t <= i; ++t) T[t][i] = Fit(ShiftLeft64(Mul(T[t][i], scale), e));
    if (clipped && in_range == p) in_range = i - 1;
  }
  return in_range;
}

}  // namespace

extern "C" {

int32_t efnn_peak_neigh(const int16_t* nsettings, const int32_t* levels, const int16_t* freqs,
                        int32_t n, int32_t* out_levels, int16_t* out_freqs, int32_t* io_count,
                        int32_t* temp) {
  const int32_t width = nsettings[1];
  const int32_t capacity = *io_count;
  if (Sat16((int32_t)width * nsettings[0]) > capacity) return 0;
  if (n <= 0) {
    *io_count = 0;
    return 0;
  }
  const int32_t top = efnn_max32_idx(levels, n, nullptr);
  const int32_t thr = Mul(top, nsettings[2]);
  int16_t* cand = reinterpret_cast<int16_t*>(temp);
  int32_t* cand_level = temp + EFNN_PITCH_MAX_HARM;
  int16_t* kept = cand + EFNN_PITCH_MAX_HARM;  // the second half of the first block
  int32_t* kept_level = temp + 2 * EFNN_PITCH_MAX_HARM;
  int32_t* sel_temp = temp + 3 * EFNN_PITCH_MAX_HARM;
  int32_t count = 0;
  for (int32_t j = 0; j + 1 < n && j < EFNN_PITCH_MAX_HARM; ++j) {
    const int32_t before = j > 0 ? levels[j - 1] : 0;
    if (levels[j] > thr && levels[j] > before && levels[j + 1] <= levels[j]) {
      cand[count] = (int16_t)j;
      cand_level[count] = levels[j];
      ++count;
    }
  }
  const int32_t most = nsettings[0] < 0 ? 0 : nsettings[0];
  const int16_t* chosen = cand;
  if (count > most) {
    count = efnn_topk32(kept, kept_level, most, cand, cand_level, count, sel_temp);
    chosen = kept;
  }
  if (count == 0) {
    *io_count = 0;
    return 0;
  }
  const int32_t half = width >> 1;
  int32_t gathered = 0, end = -1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = chosen[i];
    int32_t from = c - half;
    if (i > 0 && from < end + 1) from = end + 1;
    if (from < 0) from = 0;
    const int32_t to = c + half < n - 1 ? c + half : n - 1;
    for (int32_t j = from; j <= to && gathered < capacity; ++j) {
      out_levels[gathered] = levels[j];
      out_freqs[gathered] = freqs[j];
      ++gathered;
    }
    if (to > end) end = to;
  }
  *io_count = gathered;
  return count;
}

void efnn_cos_basis(const int16_t* freqs, int32_t m, int32_t order, uint32_t* rows, int32_t count,
                    void* temp) {
  (void)temp;
  if (order > kMaxOrder || count < m) return;
  const int16_t one = 32767;
  for (int32_t i = 0; i < m; ++i) {
    int16_t theta = 0;
    for (int32_t j = 0; j <= order; ++j) {
      efnn_from_polar_packed(&one, &theta, &rows[i * kRow + j], 1);
      theta = (int16_t)(uint16_t)((uint32_t)(uint16_t)theta + (uint32_t)(uint16_t)freqs[i]);
    }
  }
}

int32_t efnn_envelope_fit(const int32_t* levels, const int16_t* freqs, int32_t m, int32_t* coef,
                          int32_t p, int16_t relax, int32_t iterations, int16_t* out_shift,
                          void* work) {
  if (p < 1 || p > kMaxOrder || m <= 0) return 0;
  if (m > kMaxFit) m = kMaxFit;
  const int32_t inv_m = efnn_recip_q(m, -1);
  const int16_t i_m = (int16_t)(Sat((int64_t)inv_m + 32768) >> 16);
  uint32_t rows[kMaxFit * kRow];
  efnn_cos_basis(freqs, m, p, rows, m, work);

  const int32_t sh = vx_headroom32(levels, m);
  *out_shift = (int16_t)sh;
  int32_t power[kMaxFit];
  for (int32_t i = 0; i < m; ++i) {
    const int32_t l = SatShift(levels[i], sh);
    power[i] = Mul(Mul(l, (int16_t)(l >> 16)), i_m);
  }
  int32_t r[kMaxOrder + 1] = {0, 0, 0, 0, 0, 0, 0};
  for (int32_t j = 0; j <= p; ++j) {
    int32_t s = 0;
    for (int32_t i = 0; i < m; ++i) s = Sat((int64_t)s + Mul(power[i], CosOf(rows[i * kRow + j])));
    r[j] = s;
  }
  r[0] = Sat((int64_t)r[0] + SatShift(33, sh));

  // The recursion's first column is 2^53 / r_0, so levels of a wide spread
  // (a small r_0) or a peaky envelope (a small prediction error) can take
  // its columns past 32 bits, and a saturated column is no polynomial (the
  // start below then alternates in sign whatever the levels); levels at a
  // few clustered frequencies can also leave the autocorrelation short of
  // positive definite at the higher orders, as its 16-bit cosines round,
  // which shows as a reflection of magnitude one. Such a fit runs again on r
  // scaled up by an even power of two (the polynomial stays, half the scale
  // moves into the shift) and stops at the highest order whose recursion
  // stayed within 32 bits; none: no fit.
  int32_t T[kMaxOrder + 1][kMaxOrder + 1];
  if (Levinson(r, p, T) < p) {
    const int32_t u = (Lead(r[0]) - 2) >> 1;  // r_0 stays below 2^30
    if (u > 0) {
      for (int32_t j = 0; j <= p; ++j) r[j] = SatShift(r[j], 2 * u);
      *out_shift = (int16_t)(sh + u);
    }
    p = Levinson(r, p, T);
    if (p < 1) return 0;
  }

  // Start from the linear-prediction solution.
  const int32_t G = vx_rsqrt_q32(AbsSat(T[p][p]), 9, 9);
  const int32_t ng = G == 0 ? 0 : Lead(G) - 1;
  const int16_t gs = (int16_t)(Sat((int64_t)SatShift(G, ng) + 32768) >> 16);
  for (int32_t t = 0; t <= p; ++t) coef[t] = Mul(T[p - t][p], gs);
  efnn_shift32(coef, coef, 9 - ng, p + 1);

  // Relaxed refinement.
  for (int32_t it = 0; it < iterations; ++it) {
    int32_t v[kMaxFit];
    for (int32_t i = 0; i < m; ++i) {
      int32_t re = 0, im = 0;
      for (int32_t j = 0; j <= p; ++j) {
        re = Sat((int64_t)re + Mul(coef[j], CosOf(rows[i * kRow + j])));
        im = Sat((int64_t)im + Mul(coef[j], SinOf(rows[i * kRow + j])));
      }
      const int64_t q = (int64_t)re * re + (int64_t)im * im;
      v[i] = Mul(efnn_recip_q(Sat(q >> 22), -14), i_m);
    }
    int32_t g[kMaxOrder + 1] = {0, 0, 0, 0, 0, 0, 0};
    for (int32_t j = 0; j <= p; ++j) {
      int32_t s = 0;
      for (int32_t i = 0; i < m; ++i) s = Sat((int64_t)s + Mul(v[i], CosOf(rows[i * kRow + j])));
      g[j] = s;
    }
    int32_t h[kMaxOrder + 1] = {0, 0, 0, 0, 0, 0, 0};
    for (int32_t j = 0; j <= p; ++j) {
      int64_t s = 0;
      for (int32_t t = 0; t < j; ++t) s += (int64_t)g[j - t] * coef[t];
      for (int32_t t = 0; t <= p - j; ++t) s += (int64_t)g[t] * coef[t + j];
      h[j] = Sat(s >> 22);
    }
    int32_t y[kMaxOrder + 1] = {0, 0, 0, 0, 0, 0, 0};
    y[0] = Sat(((int64_t)h[0] * T[0][0]) >> 22);
    for (int32_t j = 1; j <= p; ++j) {
      int64_t s = 0;
      for (int32_t t = 0; t < j; ++t) s += (int64_t)r[j - t] * y[t];
      const int32_t eps = Sat((int64_t)h[j] - Sat(s >> 31));
      for (int32_t t = 0; t <= j; ++t)
        y[t] = Sat((int64_t)y[t] + Sat(((int64_t)T[t][j] * eps) >> 22));
    }
    for (int32_t t = 0; t <= p; ++t) {
      coef[t] = Sat((int64_t)coef[t] + Mul(Sat((int64_t)y[t] - coef[t]), relax));
    }
  }
  return p;
}

int32_t efnn_harm_envelope(uint8_t* scratch36, const void* nsettings, const void* esettings,
                           const int32_t* amps, const int16_t* freqs, int32_t* pred_amp,
                           int16_t* pred_phase, int32_t K, int32_t fit_on, void* work) {
  memset(scratch36, 0, 36);
  if (K <= 0) return 0;
  if (K > EFNN_PITCH_MAX_HARM) K = EFNN_PITCH_MAX_HARM;
  const int16_t window = At16(esettings, 12);  // cfg 260
  int32_t recip[EFNN_PITCH_MAX_HARM];
  for (int32_t k = 0; k < K; ++k) {
    recip[k] = efnn_recip_q(efnn_lut_lookup(Sat16(2 * (int32_t)freqs[k]), &efnn_lut_weight), 0);
    pred_amp[k] = amps[k];
    pred_phase[k] = 0;
  }
  // Expected levels: each measured harmonic's leakage onto its neighbours.
  for (int32_t i = 0; i < K; ++i) {
    if (amps[i] <= 0) continue;
    int16_t lo = 0, hi = 0;
    if (efnn_lower_bound16(freqs, K, Sat16((int32_t)freqs[i] - window), &lo) == 0) continue;
    if (efnn_upper_index16(freqs, K, Sat16((int32_t)freqs[i] + window), &hi) == 0) continue;
    for (int32_t j = lo; j <= hi; ++j) {
      const int16_t d = AbsSat16(Sat16((int32_t)freqs[j] - freqs[i]));
      const int16_t s = Sat16((int32_t)freqs[j] + freqs[i]);
      const int16_t ws = efnn_lut_lookup(s, &efnn_lut_weight);
      const int16_t wd = efnn_lut_lookup(d, &efnn_lut_weight);
      const int32_t e = Mul(amps[i], Sat16(Mul(Mul(recip[i], ws), wd)));
      if (e > pred_amp[j]) pred_amp[j] = e;
    }
  }
  if (fit_on == 0) return 0;

  // The all-pole envelope through the strongest expected levels.
  int32_t expected[EFNN_PITCH_MAX_HARM];
  memcpy(expected, pred_amp, (size_t)K * sizeof(int32_t));
  const int16_t nset[3] = {At16(nsettings, 0), At16(nsettings, 2), At16(nsettings, 4)};
  int32_t capacity = Sat16((int32_t)nset[1] * nset[0]);
  capacity = capacity > 15 ? 15 : (capacity < 0 ? 0 : capacity);
  int32_t levels[16];
  int16_t fq[16];
  int32_t count = capacity;
  int32_t temp[4 * EFNN_PITCH_MAX_HARM];
  const int32_t q = efnn_peak_neigh(nset, expected, freqs, K, levels, fq, &count, temp);
  if (q <= 0) return 0;
  int32_t p = 2 * q + 2;
  if (At16(esettings, 0) < p) p = At16(esettings, 0);
  if (p < 1) return 0;
  const int32_t s = efnn_recip_q(At16(esettings, 14), 0);  // cfg 262
  for (int32_t i = 0; i < count; ++i) fq[i] = Sat16(Mul(s, fq[i]));
  int32_t coef[kMaxOrder + 1] = {0, 0, 0, 0, 0, 0, 0};
  int16_t sh = 0;
  if (p > kMaxOrder) return 0;  // the fit serves orders 1 to 6 only
  p = efnn_envelope_fit(levels, fq, count, coef, p, At16(esettings, 4), At16(esettings, 2), &sh,
                        work);
  if (p < 1) return 0;  // no fit: the expected levels stand
  efnn_shift32(coef, coef, sh - 23, p + 1);

  for (int32_t k = 0; k < K; ++k) {
    const int16_t x = Sat16(-(int32_t)Sat16(Mul(s, freqs[k])));
    int32_t re = coef[0], im = 0;
    int16_t phase = 0;
    for (int32_t j = 1; j <= p; ++j) {
      phase = (int16_t)(uint16_t)((uint32_t)(uint16_t)phase + (uint32_t)(uint16_t)x);
      int32_t a = 0, b = 0;
      FromPolar1(coef[j], phase, &a, &b);
      re = Sat((int64_t)re + a);
      im = Sat((int64_t)im + b);
    }
    const int32_t pair[2] = {re, im};
    int32_t mag = 0;
    efnn_to_polar_q15(pair, &mag, &pred_phase[k], 1);
    pred_amp[k] = efnn_recip_q(mag, 0);
  }
  const int32_t bound = At32(esettings, 8);  // cfg 256
  const int32_t nb = bound == 0 ? 0 : Lead(bound) - 1;
  const int16_t g = (int16_t)(Sat((int64_t)SatShift(bound, nb) + 32768) >> 16);
  for (int32_t k = 0; k < K; ++k) {
    const int32_t upper = SatShift(Mul(expected[k], g), 16 - nb);
    const int32_t lower = expected[k] > pred_amp[k] ? expected[k] : pred_amp[k];
    pred_amp[k] = upper < lower ? upper : lower;
  }
  pred_amp[0] = Mul(pred_amp[0], 16384);
  const int16_t q16 = (int16_t)q, used = (int16_t)(p + 1), fifteen = 15;
  memcpy(scratch36, &q16, 2);
  memcpy(scratch36 + 4, coef, (size_t)(p + 1) * 4);
  memcpy(scratch36 + 32, &used, 2);
  memcpy(scratch36 + 34, &fifteen, 2);
  return q;
}

int32_t efnn_harm_pulse(const void* pcfg, const int32_t* amps, const int16_t* freqs,
                        const int16_t* phases, const int16_t* pred_phases, int16_t* out_phases,
                        int32_t K, int32_t lag, void* work) {
  if (K <= 0) return 0;
  if (K > EFNN_PITCH_MAX_HARM) K = EFNN_PITCH_MAX_HARM;
  int32_t T = (int32_t)(((int64_t)lag + 8192) >> 14);
  T = T < 1 ? 1 : (T > kMaxPulse ? kMaxPulse : T);
  int32_t m = (int32_t)(((int64_t)Mul(lag, At16(pcfg, 0)) + 32767) >> 15);
  m = m > K ? K : (m < 0 ? 0 : m);
  int16_t idx[EFNN_PITCH_MAX_HARM];
  int32_t vals[EFNN_PITCH_MAX_HARM];
  int32_t count = 0;
  for (int32_t k = 0; k < m; ++k) {
    if (amps[k] > 0) {
      idx[count] = (int16_t)k;
      vals[count] = amps[k];
      ++count;
    }
  }
  int32_t most = At16(pcfg, 2);
  most = most < 0 ? 0 : most;
  int16_t chosen[EFNN_PITCH_MAX_HARM];
  int32_t chosen_amp[EFNN_PITCH_MAX_HARM];
  int32_t sel_temp[EFNN_PITCH_MAX_HARM];
  const int32_t n_chosen =
      efnn_topk32(chosen, chosen_amp, count < most ? count : most, idx, vals, count, sel_temp);

  int32_t sum[kMaxPulse];
  int32_t term[kMaxPulse];
  int16_t x[kMaxPulse];
  int16_t temp[kMaxPulse];
  memset(sum, 0, (size_t)T * sizeof(int32_t));
  for (int32_t c = 0; c < n_chosen; ++c) {
    const int32_t k = chosen[c];
    const uint32_t start = (uint32_t)(uint16_t)Sat16((int32_t)phases[k] - pred_phases[k]);
    for (int32_t t = 0; t < T; ++t) {
      x[t] = (int16_t)(uint16_t)((uint32_t)(uint16_t)freqs[k] * (uint32_t)t + start);
    }
    efnn_cos_scale_vec(amps[k], x, term, T, temp);
    for (int32_t t = 0; t < T; ++t) sum[t] = Sat((int64_t)sum[t] + term[t]);
  }
  int16_t at = 0;
  const int32_t best = efnn_max32_idx(sum, T, &at);
  int16_t d = 0;
  if (at >= 1 && at < T - 1) efnn_parabola_q15(sum[at - 1], sum[at], sum[at + 1], &d);
  const int32_t P = Sat((int64_t)at * 32768 + d);
  for (int32_t k = 0; k < K; ++k) {
    out_phases[k] = Low16(Sat((int64_t)pred_phases[k] - Mul(P, freqs[k])));
  }
  (void)work;
  return best;
}

void efnn_harm_continue(const void* ccfg, const int32_t* amps, const int16_t* freqs,
                        const int16_t* ref_phases, int16_t* out_phases, int32_t L,
                        const int32_t* prev_amps, const int16_t* prev_freqs,
                        const int16_t* prev_phases, int32_t P, int32_t limit_on, void* work) {
  (void)work;
  if (L <= 0) return;
  if (L > EFNN_PITCH_MAX_HARM) L = EFNN_PITCH_MAX_HARM;
  const int16_t half = Sat16(At16(ccfg, 0) >> 1);
  const int16_t c = At16(ccfg, 2);
  const int32_t b = At32(ccfg, 4);  // cfg 240: per unit of the target frequency
  const int32_t a = At32(ccfg, 8);  // cfg 244: per unit of the own frequency
  int32_t sums[2 * EFNN_PITCH_MAX_HARM];
  memset(sums, 0, (size_t)L * 2 * sizeof(int32_t));
  for (int32_t i = 0; i < L; ++i) {
    int16_t lo = 0, hi = 0;
    if (efnn_lower_bound16(prev_freqs, P, Sat16((int32_t)freqs[i] - half), &lo) == 0) break;
    if (efnn_upper_index16(prev_freqs, P, Sat16((int32_t)freqs[i] + half), &hi) == 0) break;
    for (int32_t j = lo; j <= hi; ++j) {
      const int16_t d = AbsSat16(Sat16((int32_t)prev_freqs[j] - freqs[i]));
      const int16_t w = efnn_lut_lookup(d, &efnn_lut_fade);
      const int16_t theta = Low16(
          Sat((int64_t)Sat((int64_t)prev_phases[j] + Mul(a, prev_freqs[j])) + Mul(b, freqs[i])));
      int32_t re = 0, im = 0;
      FromPolar1(Mul(prev_amps[j], w), theta, &re, &im);
      sums[2 * i] = Sat((int64_t)sums[2 * i] + re);
      sums[2 * i + 1] = Sat((int64_t)sums[2 * i + 1] + im);
    }
  }
  int32_t mags[EFNN_PITCH_MAX_HARM];
  efnn_to_polar_q15(sums, mags, out_phases, L);
  if (limit_on == 0) return;
  for (int32_t i = 0; i < L; ++i) {
    const int32_t x = efnn_div_q15(amps[i], Sat((int64_t)mags[i] + 1));
    const int32_t y = ((int32_t)Sat16((int64_t)Sat((int64_t)c + Mul(x, c)) - x) + 32768) >> 1;
    const int32_t limit = efnn_lut_lookup((int16_t)y, &efnn_lut_taper);
    const int16_t d = Low16((int32_t)ref_phases[i] - out_phases[i]);
    int32_t mu = Sat((int64_t)limit - AbsSat16(d));
    mu = mu > 0 ? 0 : mu;
    out_phases[i] = Low16(Sat((int64_t)ref_phases[i] + (d >= 0 ? mu : -mu)));
  }
}

}  // extern "C"
