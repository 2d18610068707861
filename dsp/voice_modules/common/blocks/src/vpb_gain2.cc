// Secondary suppression gain: input over weighted noise magnitude per bin,
// with region factors (fixed, or following a level), smoothing and floors.
#include <stdint.h>

#include "vpb_noise.h"
#include "vx_fixed.h"

namespace {

int16_t clamp16(int32_t v, int32_t lo, int32_t hi) {
  return (int16_t)(v < lo ? lo : (v > hi ? hi : v));
}

}  // namespace

extern "C" {

// Updates gain2_raw in place, so each call smooths against the previous one. With mode set, the
// factors follow level: short of saturation, r_low is p[42] * L / 512 + 4 * p[43], and r_mid and
// r_high are p[46] * L / 1024 and p[48] * L / 1024, each then clamped.
void vpb_gain2_update(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st, int16_t level, int32_t mode) {
  const int16_t* p = cfg->f;
  const int32_t L = level;
  int16_t r_low, r_mid, r_high, floor_low, floor_high;
  if (mode != 0) {
    const int32_t lo = vxf_sat32(
        (int64_t)vxf_sat32((int64_t)vxf_sat32((int64_t)p[42] * L * 2) + (int64_t)p[43] * 2048) *
        64);
    r_low = clamp16(vxf_round16(lo), p[40], p[41]);
    const int32_t mid = vxf_sat32((int64_t)vxf_sat32((int64_t)p[46] * L * 2) * 32);
    r_mid = clamp16(vxf_round16(mid), p[44], p[45]);
    const int64_t hs = (int64_t)p[48] * L * 2;
    const int32_t high = vxf_sat32((hs < VX_MAX32 ? hs : VX_MAX32) * 32);
    r_high = clamp16(vxf_round16(high), p[47], r_mid);
    floor_high = p[52];
    floor_low = (p[2] & 0x8000) ? p[168] : p[52];
  } else {
    r_low = p[118], r_mid = p[119], r_high = p[120];
    floor_low = floor_high = p[121];
  }
  const int32_t mid_bin = p[37], ramp_bin = p[38], high_bin = p[39];
  const int32_t n = st->n_bins < VPB_NS_MAX_BINS ? st->n_bins : VPB_NS_MAX_BINS;
  const int32_t de = st->e_ns_mag - st->e_ps_in;
  for (int32_t k = 1; k < n; ++k) {
    int32_t r = r_high;
    if (k < mid_bin) {
      r = r_low;
    } else if (k < ramp_bin) {
      r = r_mid;
    } else if (k < high_bin) {
      // The ramp starts at r_mid. With ramp_recip = 1024, 8 bins in, frac is 16384 (one half), so
      // 4000 and 2000 give 3000.
      const int16_t frac = vxf_sat16((int64_t)(k - ramp_bin) * st->ramp_recip * 2);
      r = r_mid + (int32_t)(((int64_t)frac * (r_high - r_mid) * 2) >> 16);
    }
    const int32_t x = st->ps_in[k];
    const int32_t xa = vxf_shl32(x, de);
    const int32_t m = st->ns_mag[k];
    const bool noisy = m > xa;  // the divisor then uses the input itself
    const int32_t d = noisy ? x : m;
    int16_t e_q = 0;
    // The added 1 keeps the divisor from being zero when d or r is zero. For noisy bins x cancels,
    // leaving a gain set by r, and no de correction is needed.
    const int32_t q = vx_div_bfp32(x, vxf_sat32((int64_t)vxf_sat32((int64_t)d * r * 2) + 1), &e_q);
    int32_t g = vxf_round16(vxf_shl32(q, (noisy ? 12 : 12 + de) + e_q));
    g = g < 16384 ? g : 16384;
    // Short of saturation, v = old * p[49] / 32768 + (g - p[50]) * p[51] / 8192: 10000 with p[49]
    // = 16384 keeps 5000, and a difference of 4000 with p[51] = 4096 adds 2000.
    const int32_t old = (int32_t)((int64_t)st->gain2_raw[k] * p[49] * 2 >> 16);
    const int32_t add =
        vxf_round16(vxf_sat32((int64_t)vxf_sat32((int64_t)vxf_sat16(g - p[50]) * p[51] * 2) * 4));
    int32_t v = vxf_sat16(old + add);
    if (v > 16384) {
      // Bin mid_bin itself uses floor_low, although its factor is already r_mid.
      v = 16384;
    } else if (k > mid_bin) {
      v = v < floor_high ? floor_high : v;
    } else {
      v = v < floor_low ? floor_low : v;
    }
    st->gain2_raw[k] = (int16_t)v;
  }
  st->gain2_raw[0] = 1;
}

}  // extern "C"
