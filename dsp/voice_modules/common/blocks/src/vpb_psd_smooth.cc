// Two smoothed copies of the input magnitude spectrum at their own rates,
// with a start-up period, a flagged-frame blend and an optional envelope
// limit.
#include <stdint.h>

#include "vpb_noise.h"
#include "vx_adapt.h"
#include "vx_fixed.h"

namespace {

int32_t clamp31(int32_t e) { return e < -31 ? -31 : (e > 31 ? 31 : e); }

int32_t norm16(int32_t v) {
  const int32_t n = vxf_norm32(v) - 16;
  return n < 0 ? 0 : n;
}

int32_t max_abs16(const int16_t* v, int32_t n) {
  int32_t big = 0;
  for (int32_t k = 0; k < n; ++k) big = vxf_abs16(v[k]) > big ? vxf_abs16(v[k]) : big;
  return big;
}

// Normalises a 16-bit array given at exponent `from` into *e.
void renorm16(int16_t* v, int32_t n, int32_t from, int16_t* e) {
  const int32_t ne = clamp31(from + norm16(max_abs16(v, n)));
  for (int32_t k = 0; k < n; ++k) v[k] = vxf_sat16(vxf_shl32(v[k], ne - from));
  *e = (int16_t)ne;
}

// One copy: s = x + w (s - x) at its working exponent, back into 16 bits.
void smooth_copy(const int32_t* x, int32_t ex, int16_t* s, int16_t* es, int16_t w, int32_t n) {
  const int32_t ew = (ex - 1 < *es + 16) ? ex - 1 : *es + 16;
  int32_t y[VPB_NS_MAX_BINS];
  int32_t big = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t xv = vxf_shl32(x[k], ew - ex);
    const int32_t sv = vxf_shl32(s[k], ew - *es);
    y[k] = vxf_sat32((int64_t)xv + (((int64_t)w * vxf_sat32((int64_t)sv - xv)) >> 15));
    big = vxf_abs32(y[k]) > big ? vxf_abs32(y[k]) : big;
  }
  const int32_t e = clamp31(ew + vxf_norm32(big) - 16);
  for (int32_t k = 0; k < n; ++k) s[k] = vxf_round16(vxf_shl32(y[k], e - ew + 16));
  *es = (int16_t)e;
}

}  // namespace

extern "C" {

void vpb_psd_smooth_update(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st, int32_t frame_flag,
                           int32_t mode) {
  const int16_t* p = cfg->f;
  const int32_t n = st->n_bins < VPB_NS_MAX_BINS ? st->n_bins : VPB_NS_MAX_BINS;
  if (frame_flag != 0) {
    const int32_t m = st->e_ps_s1 < st->e_ps_s2 ? st->e_ps_s1 : st->e_ps_s2;
    for (int32_t k = 0; k < n; ++k) {
      const int16_t a = vxf_sat16(vxf_shl32(st->ps_s1[k], m - st->e_ps_s1));
      const int16_t b = vxf_sat16(vxf_shl32(st->ps_s2[k], m - st->e_ps_s2));
      st->ps_s1[k] = vxf_sat16(b + (((int64_t)vxf_sat16(a - b) * p[27] * 2) >> 16));
    }
    renorm16(st->ps_s1, n, m, &st->e_ps_s1);
  } else {
    const bool start = st->ps_frames < p[16];
    if (start) ++st->ps_frames;
    const int idx = start ? (mode ? 17 : 21) : (mode ? 19 : 23);
    // The input x = ps_in x ps_in_gain, a 32-bit Q15 product (exponent e_ps_in + 15).
    int32_t x[VPB_NS_MAX_BINS];
    for (int32_t k = 0; k < n; ++k) x[k] = (int32_t)st->ps_in[k] * p[26];
    smooth_copy(x, st->e_ps_in + 15, st->ps_s1, &st->e_ps_s1, p[idx], n);
    smooth_copy(x, st->e_ps_in + 15, st->ps_s2, &st->e_ps_s2, p[idx + 1], n);
  }
  if (p[1] >= 0 || n <= 0) return;  // the envelope needs the feature word's sign bit
  int32_t ew = st->e_ps_in - 2;
  int32_t state = 2;
  if (st->ps_env_state == 0) {
    st->e_ps_env = (int16_t)ew;
    state = 1;
  } else if (st->e_ps_env < ew) {
    ew = st->e_ps_env;
  }
  st->ps_env_state = (int16_t)state;
  int16_t mx = 0;
  vx_gain_db_step(n, st->ps_in, p[26], ew, st->e_ps_in, state, st->ps_env, st->e_ps_env, 16384,
                  &mx);
  renorm16(st->ps_env, n, ew, &st->e_ps_env);
  int32_t c = st->e_ps_s1 < st->e_ps_env ? st->e_ps_s1 : st->e_ps_env;
  c = c < st->e_ps_s2 ? c : st->e_ps_s2;
  int16_t* copies[2] = {st->ps_s1, st->ps_s2};
  int16_t* exps[2] = {&st->e_ps_s1, &st->e_ps_s2};
  for (int i = 0; i < 2; ++i) {
    for (int32_t k = 0; k < n; ++k) {
      const int16_t s = vxf_sat16(vxf_shl32(copies[i][k], c - *exps[i]));
      const int16_t env = vxf_sat16(vxf_shl32(st->ps_env[k], c - st->e_ps_env));
      copies[i][k] = s > env ? vxf_sat16((int32_t)vxf_hi16(vxf_sat32((int64_t)s * 24575 * 2)) +
                                         vxf_hi16(vxf_sat32((int64_t)env * 8192 * 2)))
                             : s;
    }
    renorm16(copies[i], n, c, exps[i]);
  }
}

}  // extern "C"
