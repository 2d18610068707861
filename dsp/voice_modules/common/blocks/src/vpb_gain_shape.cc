// Gain tilt and attack/release smoothing of the secondary gain, and the
// magnitude application that gives a spectrum the noise magnitudes.
#include <stdint.h>

#include "vpb_suppress.h"
#include "vx_adapt.h"
#include "vx_fixed.h"

extern "C" {

// Shapes noise suppression gains bin by bin and applies noise magnitudes to a spectrum. Smoothing
// and tilt rewrite gain arrays in the shared state, while the magnitude step only reads that state
// and returns the spectrum with one common exponent. Bin counts are limited to VPB_NS_MAX_BINS
// throughout, and smoothing leaves bin 0 as it is.
void vpb_gain_smooth(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st) {
  const int16_t rise = cfg->f[54], fall = cfg->f[55];
  const int32_t n = st->n_bins < VPB_NS_MAX_BINS ? st->n_bins : VPB_NS_MAX_BINS;
  for (int32_t k = 1; k < n; ++k) {
    const int16_t raw = st->gain2_raw[k], old = st->gain2[k];
    const int16_t d = vxf_sat16((int32_t)old - raw);
    // The weight is the share of the old gain that stays: old 0, raw 16384 and weight 16384 give
    // 8192.
    const int32_t w = raw > old ? rise : fall;
    const int32_t p = vxf_sat32((int64_t)d * w * 2);
    st->gain2[k] = vxf_sat16((int32_t)raw + (p >> 16));
  }
}

void vpb_gain_tilt(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st, int32_t cap) {
  const int16_t* p = cfg->f;
  if (cap <= 0) cap = 16384;
  int16_t g = vxf_sat16(4096 + (int32_t)p[164]);
  const int32_t n = VPB_NS_MAX_BINS;
  auto apply = [&](int32_t k) {
    if (k < 0 || k >= n) return;
    const int32_t a = vxf_sat32((int64_t)st->gain_out[k] * g * 2);
    // A factor of 4096 is unity: gain 10000 becomes 81920000, then 655360000, and the rounded high
    // half is 10000 again.
    const int32_t b = vxf_sat32((int64_t)vxf_sat32((int64_t)a * 8) + 32768);
    const int32_t v = b >> 16;
    st->gain_out[k] = (int16_t)(v < cap ? v : cap);
  };
  for (int32_t k = p[163]; k < p[165]; ++k) apply(k);
  for (int32_t k = p[165]; k < p[166]; ++k) {
    // The factor grows before it is used, so bin p[165] already has one increment; it stops at
    // 16384, four times unity.
    const int16_t up = vxf_sat16((int32_t)g + p[167]);
    g = up < 16384 ? up : (int16_t)16384;
    apply(k);
  }
}

void vpb_mag_apply(const int32_t* in, const int16_t* e_in, int32_t* out, int16_t* e_out,
                   const vpb_ns_state_t* st) {
  int32_t n = st->n_bins;
  if (n > VPB_NS_MAX_BINS) n = VPB_NS_MAX_BINS;
  if (n <= 0) {
    *e_out = 0;
    return;
  }
  const int16_t ex = e_in != nullptr ? *e_in : (int16_t)0;
  const int32_t h = vx_headroom_spec16(in, n);
  int16_t ez[VPB_NS_MAX_BINS + 1];
  const int32_t even = 2 * (n / 2);
  int32_t best = vx_gain_frame(in, &ex, st->ns_mag, st->e_ns_mag, out, ez, even, h);
  if (even < n) {
    // The odd last bin goes through the same kernel as a pair with a silent
    // partner, so its arithmetic cannot drift from the other bins'.
    const int32_t pair_in[2] = {in[n - 1], 0};
    const int16_t pair_mag[2] = {st->ns_mag[n - 1], 0};
    int32_t pair_out[2];
    int16_t pair_e[2];
    vx_gain_frame(pair_in, &ex, pair_mag, st->e_ns_mag, pair_out, pair_e, 2, h);
    out[n - 1] = pair_out[0];
    ez[n - 1] = pair_e[0];
    if (pair_e[0] > best) best = pair_e[0];
  }
  // Bins leave the kernel with their own exponents. The loop below shifts each to the shared one,
  // which is held to 15, so a larger bin exponent shifts up and saturates.
  const int32_t E = best < 15 ? best : 15;
  *e_out = (int16_t)E;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t s = ez[k] - E;
    const int16_t re = vxf_sat16(vxf_shl32(vxf_re16(out[k]), s));
    const int16_t im = vxf_sat16(vxf_shl32(vxf_im16(out[k]), s));
    out[k] = vxf_pack16(re, im);
  }
}

}  // extern "C"
