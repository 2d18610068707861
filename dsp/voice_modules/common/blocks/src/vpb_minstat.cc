// Minimum-statistics noise tracker: layout and seeding, the smoothing-only
// and full updates (optimal smoothing, moments, bias factors) and the
// minimum search over sub-windows, in block floating point.
#include <stddef.h>
#include <stdint.h>

#include "vpb_noise.h"
#include "vx_adapt.h"
#include "vx_fixed.h"

#if UINTPTR_MAX == 0xFFFFFFFFu
// Estimates the noise power in each bin as the bias-corrected minimum of its smoothed power over a
// sliding window of sub-windows. vpb_minstat_process runs a frame: an optional reset, then either
// fixed or adaptive smoothing, which fills the two bias arrays and returns a global factor, and
// finally the minimum search that turns these into `noise`. The adaptive path reads the `noise`
// left by the previous frame, so the steps form a loop through the state. Arrays live in one
// caller-supplied block carved up by vpb_minstat_init. Each spectrum has its own exponent, a
// mantissa m standing for m / 2^e, and must change together with it.
static_assert(sizeof(vpb_minstat_state_t) == 72, "tracker header is 72 bytes");
static_assert(offsetof(vpb_minstat_state_t, smooth) == 12 &&
                  offsetof(vpb_minstat_state_t, e_act_min) == 32 &&
                  offsetof(vpb_minstat_state_t, act_min_sub) == 36 &&
                  offsetof(vpb_minstat_state_t, store) == 44 &&
                  offsetof(vpb_minstat_state_t, store_pos) == 52 &&
                  offsetof(vpb_minstat_state_t, min_u_exp) == 64,
              "tracker header field offsets");
static_assert(sizeof(vpb_minstat_cfg_t) == 20, "tracker parameters are ten fields");
#endif

namespace {

constexpr int32_t kMaxBins = VPB_MINSTAT_MAX_BINS;

uint32_t round8(uint32_t v) { return (v + 7u) & ~7u; }

// Byte sizes of the pieces of the state block: `a` is one 32-bit spectrum, `row` the stored minima
// of one bin, `exps` their exponents and `table` the row pointers.
struct Layout {
  uint32_t a, row, exps, table, hdr, total;
};

// Arrays start at bin 0 whatever `first_bin` is, so they are indexed by absolute bin. Rounding to
// 8 keeps the 64-bit `mean_sq` aligned if the block itself is.
Layout layout(const vpb_minstat_cfg_t* cfg) {
  const uint32_t nb = cfg->last_bin >= 0 ? (uint32_t)cfg->last_bin + 1u : 0u;
  const uint32_t u = cfg->n_sub > 0 ? (uint32_t)cfg->n_sub : 0u;
  Layout l;
  l.a = round8(4u * nb);
  l.row = round8(4u * u);
  l.exps = round8(2u * u);
  l.table = round8((uint32_t)sizeof(int32_t*) * nb);
  l.hdr = round8((uint32_t)sizeof(vpb_minstat_state_t));
  // The seven spectra are smooth, mean, noise, act_min, act_min_sub, floor_cand and min_u; a new
  // one must be added here and in vpb_minstat_init. With `last_bin` 128, `n_sub` 8 and 32-bit
  // pointers the total is 9672 bytes.
  l.total = l.hdr + 7u * l.a + l.table + 8u * nb + nb * l.row + l.exps + round8(2u * nb);
  return l;
}

// The tracked range, held to the work arrays.
bool range(const vpb_minstat_cfg_t* cfg, int32_t* f, int32_t* l) {
  *f = cfg->first_bin < 0 ? 0 : cfg->first_bin;
  *l = cfg->last_bin < kMaxBins - 1 ? cfg->last_bin : kMaxBins - 1;
  // An empty range is allowed and returns false, and callers must then leave the bins alone.
  return *f <= *l;
}

// Moving to a smaller exponent shifts right and loses low bits; moving to a larger one shifts
// left.
int32_t al32(int32_t m, int32_t from, int32_t to) { return vxf_shl32(m, to - from); }

// 64-bit shift: left saturating, right arithmetic.
int64_t sh64(int64_t x, int32_t s) { return s >= 0 ? vx_shl64_sat(x, s) : vxf_asr64(x, -s); }

// A 32-bit mantissa aligned as a 64-bit value; below 1 gives 0.
int64_t al64(int32_t m, int32_t from, int32_t to) { return m < 1 ? 0 : sh64(m, to - from); }

int32_t cut32(int64_t v) { return v < 1 ? 0 : vxf_sat32(v); }

int16_t sat_e(int32_t e) { return vxf_sat16(e); }

// A quotient pair (m, e), standing for m 2^(e - 31), in Q15, rounded.
int16_t q15_of(int32_t m, int32_t e) {
  // m 2^(e - 31) times 2^15 is m 2^(e - 16): m = 2^30 with e = 0 is one half and gives 16384.
  const int32_t s = e - 16;
  return vxf_sat16(s >= 0 ? vxf_shl32(m, s) : vxf_shr_rnd32(m, -s));
}

// Two 64-bit values brought to 32 bits with the normalising shift of `den`.
void cut_pair(int64_t num, int64_t den, int32_t* n32, int32_t* d32) {
  // Sharing one shift keeps the ratio intact, but a numerator well above `den` saturates, so
  // callers treat large ratios separately.
  const int32_t sh = vxf_norm64(den) - 32;
  *d32 = vxf_sat32(sh64(den, sh));
  *n32 = vxf_sat32(sh64(num, sh));
}

// Normalises a 32-bit array over the range by the headroom of `largest`.
void normalise(int32_t* v, int32_t f, int32_t l, int32_t largest, int16_t* e) {
  const int32_t s = vxf_norm32(largest);
  for (int32_t k = f; k <= l; ++k) v[k] = vxf_shl32(v[k], s);
  *e = sat_e(*e + s);
}

// m1 / 2^e1 > m2 / 2^e2, both aligned to the smaller exponent.
bool gt_aligned(int32_t m1, int32_t e1, int32_t m2, int32_t e2) {
  // Only right shifts are needed this way, so nothing overflows: 4000 at exponent 5 against 900 at
  // exponent 3 becomes 1000 against 900.
  const int32_t e = e1 < e2 ? e1 : e2;
  return al32(m1, e1, e) > al32(m2, e2, e);
}

// `a` is the Q15 weight of the past value `p`, so a larger factor smooths more.
int32_t smooth_step(int32_t x, int32_t p, int16_t a) {
  return vxf_sat32((int64_t)x + (((int64_t)a * vxf_sat32((int64_t)p - x)) >> 15));
}

}  // namespace

extern "C" {

// Call it first with a null `state` to get the size in bytes, then with a block of that size,
// which returns 0. The same layout parameters must hold for both calls and for later frames.
uint32_t vpb_minstat_init(const vpb_minstat_cfg_t* cfg, void* state) {
  const Layout l = layout(cfg);
  if (state == nullptr) return l.total;
  const uint32_t nb = cfg->last_bin >= 0 ? (uint32_t)cfg->last_bin + 1u : 0u;
  const int32_t u = cfg->n_sub > 0 ? cfg->n_sub : 0;
  auto* st = static_cast<vpb_minstat_state_t*>(state);
  uint8_t* p = static_cast<uint8_t*>(state) + l.hdr;
  st->smooth = reinterpret_cast<int32_t*>(p), p += l.a;
  st->mean = reinterpret_cast<int32_t*>(p), p += l.a;
  st->mean_sq = reinterpret_cast<int64_t*>(p), p += 8u * nb;
  st->noise = reinterpret_cast<int32_t*>(p), p += l.a;
  st->act_min = reinterpret_cast<int32_t*>(p), p += l.a;
  st->act_min_sub = reinterpret_cast<int32_t*>(p), p += l.a;
  st->store = reinterpret_cast<int32_t**>(p), p += l.table;
  // One contiguous row per bin lets the minimum search scan a bin's sub-windows directly.
  for (uint32_t k = 0; k < nb; ++k) st->store[k] = reinterpret_cast<int32_t*>(p + k * l.row);
  p += nb * l.row;
  st->store_exp = reinterpret_cast<int16_t*>(p), p += l.exps;
  st->floor_cand = reinterpret_cast<int32_t*>(p), p += l.a;
  st->min_u = reinterpret_cast<int32_t*>(p), p += l.a;
  st->min_u_exp = reinterpret_cast<int16_t*>(p);
  st->alpha_c = 16384;
  // Starting at the last frame of a sub-window makes the first estimate close it, so a minimum is
  // available at once instead of after `sub_len` frames.
  st->frame_in_sub = cfg->sub_len;
  st->e_smooth = st->e_mean = st->e_sq = 31;
  st->e_noise = 0;
  st->e_act_min = st->e_act_min_sub = 0;
  st->store_pos = 0;
  st->reserved = 0;
  for (int32_t j = 0; j < u; ++j) st->store_exp[j] = 0;
  int32_t f, last;
  if (!range(cfg, &f, &last)) return 0;
  for (int32_t k = f; k <= last; ++k) {
    st->smooth[k] = st->mean[k] = st->noise[k] = 0;
    st->mean_sq[k] = 0;
    // The largest mantissa at exponent 0 marks a minimum as unset, so that a real candidate
    // replaces it.
    st->act_min[k] = st->act_min_sub[k] = VX_MAX32;
    for (int32_t j = 0; j < u; ++j) st->store[k][j] = VX_MAX32;
    st->floor_cand[k] = st->min_u[k] = VX_MAX32;
    st->min_u_exp[k] = 0;
  }
  return 0;
}

// Restarts the tracker from the current frame without touching the array pointers, so
// vpb_minstat_init must have run before.
void vpb_minstat_reset(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st, const int32_t* power,
                       int16_t e_in) {
  const int32_t u = cfg->n_sub > 0 ? cfg->n_sub : 0;
  st->alpha_c = 16384;
  st->frame_in_sub = cfg->sub_len;
  st->e_smooth = st->e_mean = st->e_noise = e_in;
  // A square has twice the exponent of its operand, and `mean_sq` is seeded with the squared
  // power.
  st->e_sq = sat_e(2 * e_in);
  st->e_act_min = st->e_act_min_sub = 0;
  st->store_pos = 0;
  for (int32_t j = 0; j < u; ++j) st->store_exp[j] = 0;
  int32_t f, l;
  if (!range(cfg, &f, &l)) return;
  for (int32_t k = f; k <= l; ++k) {
    st->smooth[k] = st->mean[k] = power[k];
    st->mean_sq[k] = (int64_t)power[k] * power[k];
    // Placeholders only: `frame_in_sub` set above makes the next estimate close a sub-window and
    // replace both.
    st->noise[k] = st->floor_cand[k] = VX_MAX32;
    st->act_min[k] = st->act_min_sub[k] = st->min_u[k] = VX_MAX32;
    st->min_u_exp[k] = 0;
    for (int32_t j = 0; j < u; ++j) st->store[k][j] = VX_MAX32;
  }
}

int16_t vpb_minstat_smooth(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                           const int32_t* power, int16_t e_in, int16_t* bias_full,
                           int16_t* bias_sub) {
  const int16_t a = cfg->alpha_fix;
  int32_t f, l;
  const bool any = range(cfg, &f, &l);
  int32_t* P = st->smooth;
  // With equal exponents the average cannot outgrow its operands, so neither shifting nor
  // normalising is needed.
  if (e_in == st->e_smooth) {
    for (int32_t k = f; any && k <= l; ++k) {
      P[k] = smooth_step(power[k], P[k], a);
      // 128 is 1.0 in Q7 and the returned 8192 is 1.0 in Q13, so this path applies no bias
      // correction.
      bias_full[k] = bias_sub[k] = 128;
    }
    return 8192;
  }
  int32_t ex_shift, ep_shift, e_w;
  if (e_in > st->e_smooth) {
    if (!any) return 8192;
    e_w = st->e_smooth;
    ex_shift = e_w - e_in;
    ep_shift = 0;
  } else {
    int32_t big = 0;
    for (int32_t k = f; any && k <= l; ++k) big = power[k] > big ? power[k] : big;
    // Raises the input's exponent by its headroom, but no further than that of the smoothed power,
    // to keep as many bits of the latter as possible.
    e_w = vxf_sat16((int32_t)e_in + vxf_norm32(big));
    if (e_w > st->e_smooth) e_w = st->e_smooth;
    if (!any) {
      st->e_smooth = (int16_t)e_w;
      return 8192;
    }
    ex_shift = e_w - e_in;
    ep_shift = e_w - st->e_smooth;
  }
  int32_t big = 0;
  for (int32_t k = f; k <= l; ++k) {
    P[k] = smooth_step(vxf_shl32(power[k], ex_shift), vxf_shl32(P[k], ep_shift), a);
    const int32_t m = vxf_abs32(P[k]);
    big = m > big ? m : big;
    bias_full[k] = bias_sub[k] = 128;
  }
  st->e_smooth = (int16_t)e_w;
  normalise(P, f, l, big, &st->e_smooth);
  return 8192;
}

// Needs `smooth` and `noise` from the previous frame, and leaves new smoothed power, moments and
// bias factors for vpb_minstat_estimate. Bins below `split` use their own statistics, and those
// above share them in groups of eight. An empty range returns unity and leaves the bias arrays
// unwritten.
int16_t vpb_minstat_track(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                          const int32_t* power, int16_t e_in, int16_t* bias_full, int16_t* bias_sub,
                          int32_t reset, int32_t split) {
  int32_t f, l;
  if (!range(cfg, &f, &l)) return 8192;
  int32_t* P = st->smooth;
  const int32_t* N = st->noise;
  const int32_t nbins = l - f + 1;

  // 1. Spectrum sums, reduced once per frame.
  int64_t SX = 0, SP = 0, SN = 0;
  int32_t big_x = 0;
  for (int32_t k = f; k <= l; ++k) {
    SX += power[k];
    SP += P[k];
    SN += N[k];
    big_x = power[k] > big_x ? power[k] : big_x;
  }
  const int32_t e_top = vxf_sat16((int32_t)e_in + vxf_norm32(big_x));
  // The smallest of the three exponents lets the sums be compared on one scale; `sum_guard` takes
  // further bits off each.
  int32_t c = e_top < st->e_smooth ? e_top : st->e_smooth;
  c = c < st->e_noise ? c : st->e_noise;
  const int32_t sx = cut32(sh64(SX, c - e_in - cfg->sum_guard));
  const int32_t sp = cut32(sh64(SP, c - st->e_smooth - cfg->sum_guard));
  const int32_t sn = cut32(sh64(SN, c - st->e_noise - cfg->sum_guard));

  // 2. Smoothing correction alpha_c = 1 / (1 + (sp / sx - 1)^2), floored at 0.7.
  {
    const int64_t num = ((int64_t)sx * sx) >> 2;
    const int64_t den = num - (((int64_t)sp * sx) >> 2) + (((int64_t)sp * sp) >> 3);
    int32_t r = 0;
    if (num != 0) {
      int32_t n32, d32;
      cut_pair(num, den, &n32, &d32);
      n32 >>= 2;
      r = d32 <= n32 ? 32767 : vxf_round16(vx_div_q32(n32, d32, 0));
    }
    // The quotient and `alpha_c` are on a Q14 scale, where 16384 is 1.0 and 11469 is 0.7. Silent
    // input leaves `r` at 0 and lands on this floor.
    const int32_t rf = r > 11469 ? r : 11469;
    // Moves three tenths of the way to the new value: from 16384 toward 11469 it gives 14909.
    st->alpha_c = vxf_sat16(st->alpha_c + vxf_sat16(((int64_t)(rf - st->alpha_c) * 9830) >> 15));
  }

  // 3. Lower limit alpha_min = min(0.3, (sn / (sp - sn))^(1/4)).
  int16_t alpha_min = 9830;
  if (sn != 0) {
    const int32_t d = vxf_sat32((int64_t)sp - sn);
    if (d > sn) {
      const int32_t q = vx_div_q32(sn, d, 10);
      // `q` is in Q21 and 16986 is 0.3^4, so a larger quotient would have a root above 0.3 and
      // keeps the default. A quotient of 0.0016 gives 0.2.
      if (q <= 16986) alpha_min = vxf_round16(vx_sqrt_q32(vx_sqrt_q32(q, 10, 5), 5, 0));
    }
  }

  // 5. Smoothing factors: fixed below the split, per group of eight above it.
  int16_t a[kMaxBins];
  // With bins 0 to 128 and a `split` of 32, bins 0 to 31 stand alone, twelve groups cover 32 to
  // 127 and bin 128 forms a short last group.
  const int32_t lo_end = l < split - 1 ? l : split - 1;
  for (int32_t k = f; k <= lo_end; ++k) a[k] = cfg->alpha_fix;
  const int32_t hi_start = f > split ? f : split;
  const int16_t am = vxf_round16(vxf_sat32(2 * (int64_t)cfg->alpha_max * st->alpha_c * 2));
  const int32_t m = st->e_smooth < st->e_noise ? st->e_smooth : st->e_noise;
  for (int32_t g0 = hi_start; g0 <= l; g0 += 8) {
    const int32_t g1 = g0 + 7 < l ? g0 + 7 : l;
    int16_t ag = cfg->alpha_fix;
    // After a reset `noise` still holds VX_MAX32 placeholders, so no factor can be derived from it
    // and the fixed one is used.
    if (!reset) {
      int64_t sq = 0, sd = 0;
      for (int32_t k = g0; k <= g1; ++k) {
        const int64_t p = al32(P[k], st->e_smooth, m), n = al32(N[k], st->e_noise, m);
        // Dividing each term by eight leaves room to add up a full group in 64 bits.
        sq += ((n * n) >> 1) >> 3;
        sd += (((n * n) >> 1) - ((p * n) >> 1) + ((p * p) >> 2)) >> 3;
      }
      // rho = sum n^2 / sum (n^2 + (p - n)^2), at most 1: the quotient is
      // formed against twice sd, and the factor is am x rho, so that a group
      // whose power sits on its noise smooths with alpha_max alpha_c (not the
      // saturated 2 am rho, which would freeze the smoothed power).
      int32_t rho = 0;
      if (sq != 0) {
        int32_t q32, d32;
        cut_pair(sq, 2 * sd, &q32, &d32);
        rho = d32 <= q32 ? 32767 : vxf_round16(vx_div_q32(q32, d32, 0));
      }
      const int16_t opt = vxf_round16(vxf_sat32((int64_t)am * rho * 2));
      ag = opt > alpha_min ? opt : alpha_min;
    }
    for (int32_t k = g0; k <= g1; ++k) a[k] = ag;
  }

  // 4. Smoothing at the working exponent.
  const int32_t e_w = c - 1;
  int32_t big_p = 0;
  for (int32_t k = f; k <= l; ++k) {
    P[k] = smooth_step(al32(power[k], e_in, e_w), al32(P[k], st->e_smooth, e_w), a[k]);
    const int32_t v = vxf_abs32(P[k]);
    big_p = v > big_p ? v : big_p;
  }

  // 6. Moments of the smoothed power.
  int32_t s = vxf_norm32(big_p);
  int32_t es = vxf_sat16(e_w + s);
  if (es < 0) {
    s = -e_w;  // keeps the values: the array is brought to exponent 0
    es = 0;
  }
  // Kept from before the update, because the exponents of the new moments are derived from the old
  // ones below.
  const int32_t old_mean_e = st->e_mean, old_sq_e = st->e_sq;
  st->e_smooth = (int16_t)es;
  vx_spec_moments_t mo = {st->e_smooth, st->e_mean, st->e_sq, P, st->mean, st->mean_sq};
  int32_t mm = 0;
  int64_t mq = 0;
  vx_spec_update(&mo, s, a, f, &mm, &mq, nbins);
  // The kernel leaves the moments at its common exponents; they are
  // normalised here so that each array and its exponent stay in step.
  const int32_t cm = old_mean_e < es ? old_mean_e : es;
  st->e_mean = (int16_t)cm;
  normalise(st->mean, f, l, mm, &st->e_mean);
  const int32_t cq = old_sq_e < 2 * es ? old_sq_e : 2 * es;
  if (mq <= 0) {
    st->e_sq = sat_e(cq + 16);
  } else {
    // Leaves the largest second moment with 17 leading zeros: for `mq` = 2^20 the count is 43, the
    // shift 26 and the result 2^46.
    const int32_t sq_shift = (int32_t)__builtin_clzll((uint64_t)mq) - 17;
    for (int32_t k = f; k <= l; ++k) st->mean_sq[k] = sh64(st->mean_sq[k], sq_shift);
    st->e_sq = sat_e(cq + sq_shift);
  }

  // 7. Inverse degrees of freedom and bias factors.
  const int32_t D = cfg->n_sub * cfg->sub_len, V = cfg->sub_len;
  const int32_t ec = st->e_sq < 2 * st->e_mean ? st->e_sq : 2 * st->e_mean;
  // Everything compared below is brought to this smallest exponent, so the squares are only
  // shifted right and cannot overflow.
  const int32_t ecn = ec < 2 * st->e_noise ? ec : 2 * st->e_noise;
  const int64_t nn_thr = st->e_noise <= 28
                             ? (2 * st->e_noise - 25 < 0 ? 0 : (int64_t)1 << (2 * st->e_noise - 25))
                             : VX_MAX64;
  int32_t count = nbins;
  int32_t S = 0;
  // The cast wraps to 1 - M in Q15: an `m_full` of 30146 gives -62914, stored as 2622.
  const int16_t om_full = (int16_t)(-32768 - cfg->m_full);
  const int16_t om_sub = (int16_t)(-32768 - cfg->m_sub);
  // Computes 1 + 2 (len - 1) x in Q7, where x is qi (1 - M) / (1 - M qi), held to one half. With
  // len 24 and x = 1638 (0.05) the result is 422, about 3.3. A `qi` of 0 gives 128, no correction.
  auto bias = [](int16_t om, int16_t M, int16_t qi, int32_t len) -> int16_t {
    const int32_t num = ((int32_t)om * qi) >> 15;
    int32_t x = 0;
    if (num != 0) {
      const int32_t t = 32768 - (((int32_t)M * qi) >> 15);
      x = (t >> 1) > num ? vxf_round16(vx_div_q32(num, t, 0)) : 16384;
    }
    const int32_t term = vxf_sat32((int64_t)vxf_sat32((int64_t)2 * (len - 1) * x * 2) * 128);
    return vxf_sat16(128 + vxf_round16(term));
  };
  // Variance over squared noise in Q15, capped at one half. All three arguments must share one
  // exponent. `zero` reports that there was no variance or no noise to divide by.
  auto qi_of = [&](int64_t msq, int64_t mean2, int64_t nn, int32_t* zero) -> int16_t {
    const int64_t var = msq - mean2;
    *zero = 0;
    if (var <= 0 || nn <= 0) {
      *zero = 1;
      return 0;
    }
    if ((nn >> 1) <= var) return 16384;
    int32_t v32, n32;
    cut_pair(var, nn, &v32, &n32);
    int16_t e = 0;
    const int32_t qm = vx_div_bfp32(v32, n32, &e);
    return q15_of(qm, e);
  };
  // Adds `qi` once for each bin, grouped or not, so that `S` divided by `count` is a mean over
  // bins.
  auto put = [&](int32_t k, int16_t qi) {
    bias_full[k] = bias(om_full, cfg->m_full, qi, D);
    bias_sub[k] = bias(om_sub, cfg->m_sub, qi, V);
    S += qi;
  };
  for (int32_t k = f; k <= lo_end; ++k) {
    const int64_t mean2 = sh64((int64_t)st->mean[k] * st->mean[k], ecn - 2 * st->e_mean);
    const int64_t msq = sh64(st->mean_sq[k], ecn - st->e_sq);
    const int64_t nraw = (int64_t)N[k] * N[k];
    const int64_t nn = sh64(nraw, ecn - 2 * st->e_noise);
    int32_t zero;
    const int16_t qi = qi_of(msq, mean2, nn, &zero);
    // Bins with no usable variance and very low noise drop out of the mean; those with enough
    // noise still count, as zeros. The threshold is on the scale of the raw square, hence `nraw`
    // and not `nn`.
    if (zero && !(nraw >= nn_thr)) --count;
    put(k, qi);
  }
  for (int32_t g0 = hi_start; g0 <= l; g0 += 8) {
    const int32_t g1 = g0 + 7 < l ? g0 + 7 : l;
    int64_t msum = 0, qsum = 0, nraw = 0;
    for (int32_t k = g0; k <= g1; ++k) {
      msum += st->mean[k] >> 3;
      qsum += st->mean_sq[k] >> 3;
      nraw += ((int64_t)N[k] * N[k]) >> 3;
    }
    const int32_t mg = vxf_sat32(msum);
    const int64_t mean2 = sh64((int64_t)mg * mg, ecn - 2 * st->e_mean);
    const int64_t msq = sh64(qsum, ecn - st->e_sq);
    const int64_t nn = sh64(nraw, ecn - 2 * st->e_noise);
    int32_t zero;
    const int16_t qi = qi_of(msq, mean2, nn, &zero);
    if (zero && !(nraw >= nn_thr)) count -= 8;
    for (int32_t k = g0; k <= g1; ++k) put(k, qi);
  }

  // 8. Global bias factor 1 + bias_gain sqrt(mean Qi).
  if (count < 0) count = 0;
  int16_t e = 0;
  const int32_t qm = vx_div_bfp32(S, count, &e);
  // S is a sum of Q15 values, so the quotient is itself the Q15 mean.
  const int16_t qmean =
      count == 0 ? (int16_t)0
                 : vxf_sat16(e >= 31 ? vxf_shl32(qm, e - 31) : vxf_shr_rnd32(qm, 31 - e));
  const int16_t root = vx_sqrt_q15_bitwise(qmean);
  // Q13 result: a `bias_gain` of 17367 (2.12) and a root of 3277 (0.1) give 9928, about 1.21.
  return vxf_sat16(8192 + (vxf_sat32((int64_t)cfg->bias_gain * root * 2) >> 16));
}

// Expects the smoothed power and bias factors of the current frame. Between calls it keeps
// `floor_cand` at the exponent `e_noise`, with the same mantissas as `noise`.
void vpb_minstat_estimate(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                          const int16_t* bias_full, const int16_t* bias_sub, int16_t g) {
  const int32_t V = cfg->sub_len, U = cfg->n_sub;
  const bool end = st->frame_in_sub == V;
  int32_t f, l;
  const bool any = range(cfg, &f, &l);
  if (any) {
    // 1. Bias-compensated candidates of the current sub-window.
    int64_t cf[kMaxBins], cs[kMaxBins];
    // Unity bias is 128 * 8192 * 2 = 2^21, and the shift by 11 leaves a gain of 2^10, which these
    // 10 extra exponent bits cancel.
    const int32_t e_c = st->e_smooth + 10;
    int64_t max_f = 0, max_s = 0;
    for (int32_t k = f; k <= l; ++k) {
      const int64_t P = st->smooth[k];
      const int64_t bf = vxf_sat32((int64_t)bias_full[k] * g * 2);
      const int64_t pf = (bf * P) >> 11;
      const int64_t am = al64(st->act_min[k], st->e_act_min, e_c);
      // The full-window candidate decides for both minima, so `cs` comes from the same frame as
      // `cf` even if its own value would have been smaller elsewhere.
      if (am > pf) {
        cf[k] = pf;
        cs[k] = ((int64_t)vxf_sat32((int64_t)bias_sub[k] * g * 2) * P) >> 11;
      } else {
        cf[k] = am;
        cs[k] = al64(st->act_min_sub[k], st->e_act_min_sub, e_c);
      }
      max_f = cf[k] > max_f ? cf[k] : max_f;
      max_s = cs[k] > max_s ? cs[k] : max_s;
    }
    const int32_t sf = max_f == 0 ? 0 : vxf_norm64(max_f) - 33;
    const int32_t ss = max_s == 0 ? 0 : vxf_norm64(max_s) - 33;
    st->e_act_min = sat_e(e_c + sf);
    st->e_act_min_sub = sat_e(e_c + ss);
    for (int32_t k = f; k <= l; ++k) {
      st->act_min[k] = cut32(sh64(cf[k], sf));
      st->act_min_sub[k] = cut32(sh64(cs[k], ss));
    }

    // 2./3. Candidate floor of every bin with its exponent.
    int16_t ce[kMaxBins];
    if (end) {
      if (U > 0) {
        const int32_t j = st->store_pos;
        // Read before the slot is overwritten: the outgoing minimum can only be recognised by its
        // old mantissa and exponent together.
        const int16_t e_old = st->store_exp[j];
        st->store_exp[j] = st->e_act_min;
        for (int32_t k = f; k <= l; ++k) {
          const int32_t o = st->store[k][j];
          st->store[k][j] = st->act_min[k];
          // If the outgoing value was the window minimum, all sub-windows are searched again,
          // starting from slot 0. Otherwise the old minimum is still in the window and needs
          // comparing only with the new entry.
          if (o == st->min_u[k] && st->min_u_exp[k] == e_old) {
            st->min_u[k] = st->store[k][0];
            st->min_u_exp[k] = st->store_exp[0];
            vx_bfp_min_search(st->store_exp, st->store[k], &st->min_u_exp[k], &st->min_u[k], U - 1);
          } else if (gt_aligned(st->min_u[k], st->min_u_exp[k], st->act_min[k], st->e_act_min)) {
            st->min_u[k] = st->act_min[k];
            st->min_u_exp[k] = st->e_act_min;
          }
        }
      }
      for (int32_t k = f; k <= l; ++k) {
        // Taking the window minimum afresh is what lets the estimate rise; between sub-window ends
        // it can only fall. Exponents may differ by bin here, since each minimum can come from
        // another sub-window.
        st->floor_cand[k] = st->min_u[k];
        ce[k] = st->min_u_exp[k];
      }
    } else {
      for (int32_t k = f; k <= l; ++k) {
        ce[k] = st->e_noise;
        if (gt_aligned(st->floor_cand[k], st->e_noise, st->act_min_sub[k], st->e_act_min_sub)) {
          st->floor_cand[k] = st->act_min_sub[k];
          ce[k] = st->e_act_min_sub;
        }
      }
    }

    // 4. Common exponent of the estimate from its largest candidate.
    int32_t bm = 0, be = 31;
    for (int32_t k = f; k <= l; ++k) {
      // Compares at the candidate's exponent: 1000 at exponent 5 becomes 250 at exponent 3, so 300
      // at exponent 3 is the new largest.
      if (vxf_shl32(bm, ce[k] - be) < st->floor_cand[k]) {
        bm = st->floor_cand[k];
        be = ce[k];
      }
    }
    // Normalising to the largest candidate lets the others be aligned without saturating.
    st->e_noise = sat_e(be + vxf_norm32(bm));
    for (int32_t k = f; k <= l; ++k) {
      st->floor_cand[k] = al32(st->floor_cand[k], ce[k], st->e_noise);
      st->noise[k] = st->floor_cand[k];
    }
  } else if (end && U > 0) {
    // Keeps the exponent ring moving even when there are no bins to store.
    st->store_exp[st->store_pos] = st->e_act_min;
  }
  if (end) {
    // The next sub-window starts unset, and this must come after the closing minima have been
    // stored above.
    for (int32_t k = f; any && k <= l; ++k) st->act_min[k] = st->act_min_sub[k] = VX_MAX32;
    st->e_act_min = st->e_act_min_sub = 0;
    if (U > 0) st->store_pos = (int16_t)(st->store_pos + 1 >= U ? 0 : st->store_pos + 1);
  }
  // 5. Frame counter inside the sub-window.
  st->frame_in_sub = (int16_t)(st->frame_in_sub + 1 > V ? 1 : st->frame_in_sub + 1);
}

vpb_minstat_cfg_t vpb_minstat_defaults(int16_t first_bin, int16_t last_bin) {
  // The values are positional, so their order must stay in step with the fields of the parameter
  // record.
  return {first_bin, last_bin, 0, 31457, 27853, 8, 24, 30146, 23921, 17367};
}

void vpb_minstat_process(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* st,
                         const int32_t* power, int16_t e_in, int32_t smooth_only, int32_t reset,
                         int32_t split) {
  // Indexed by absolute bin, so they must hold at least VPB_MINSTAT_MAX_BINS entries.
  int16_t bias_full[516], bias_sub[516];
  // The reset copies `power` into the smoothed spectrum, so smoothing the same frame next leaves
  // the level where it is.
  if (reset) vpb_minstat_reset(cfg, st, power, e_in);
  const int16_t g =
      smooth_only ? vpb_minstat_smooth(cfg, st, power, e_in, bias_full, bias_sub)
                  : vpb_minstat_track(cfg, st, power, e_in, bias_full, bias_sub, reset, split);
  vpb_minstat_estimate(cfg, st, bias_full, bias_sub, g);
}

}  // extern "C"
