// Per-bin logarithmic SNR tracking on the noise-suppression state.
#include <stdint.h>

#include "vpb_noise.h"
#include "vx_fixed.h"

namespace {

int32_t clamp_shift(int32_t s) { return s < -31 ? -31 : (s > 31 ? 31 : s); }

// A 16-bit mantissa at exponent `from` as a 32-bit value at exponent `to`.
int32_t align(int32_t v, int32_t from, int32_t to) { return vxf_shl32(v, clamp_shift(to - from)); }

// One smoothing step: x + w (s - x) / 2^15, the product in 64 bits.
int32_t smooth(int32_t s, int32_t x, int32_t w) {
  return vxf_sat32((int64_t)x + (((int64_t)w * ((int64_t)s - x)) >> 15));
}

// Bins 1..n-1 of a working array (exponent w) back into 16 bits.
void normalise(const int32_t* work, int32_t n, int32_t w, int16_t* out, int16_t* e) {
  int32_t big = 0;
  for (int32_t k = 1; k < n; ++k) big = vxf_abs32(work[k]) > big ? vxf_abs32(work[k]) : big;
  const int32_t r = vxf_norm32(big);
  for (int32_t k = 1; k < n; ++k) out[k] = vxf_round16(vxf_shl32(work[k], r));
  *e = vxf_sat16((int64_t)w - 16 + r);
}

}  // namespace

extern "C" {

void vpb_snr_log_update(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st, const vpb_nsctl_state_s* ctl) {
  if (cfg == nullptr || st == nullptr || ctl == nullptr) return;
  const int16_t* p = cfg->f;
  const int32_t log_w = p[77], w = p[78], floor = p[79], lo = p[80], hi = p[81], lim_w = p[93];
  const int32_t n = st->n_bins < VPB_NS_MAX_BINS ? st->n_bins : VPB_NS_MAX_BINS;
  const bool full = ctl->frame_flag == 1;
  const int32_t e_in = st->e_ps_in, e_mag = st->e_ns_mag;
  const int32_t ws = (st->e_snr_sig < e_in ? st->e_snr_sig : e_in) + 16;
  const int32_t wn = (st->e_snr_noise < e_mag ? st->e_snr_noise : e_mag) + 16;
  const int32_t wl = (st->e_snr_lim < e_mag ? st->e_snr_lim : e_mag) + 16;
  // 32-bit working copies until the arrays are normalised after the bins.
  int32_t sig[VPB_NS_MAX_BINS] = {}, noise[VPB_NS_MAX_BINS] = {}, lim[VPB_NS_MAX_BINS] = {};
  int32_t lim_min = st->snr_log_min;
  for (int32_t k = 1; k < n; ++k) {
    const int32_t x = st->ps_in[k];
    const int32_t in_at_mag = vxf_sat16(align(x, e_in, e_mag));
    const int32_t m = st->ns_mag[k] < in_at_mag ? st->ns_mag[k] : in_at_mag;
    lim[k] = smooth(align(st->snr_lim[k], st->e_snr_lim, wl), align(m, e_mag, wl), lim_w);
    if (!full) continue;
    sig[k] = smooth(align(st->snr_sig[k], st->e_snr_sig, ws), align(x, e_in, ws), w);
    noise[k] = smooth(align(st->snr_noise[k], st->e_snr_noise, wn), align(m, e_mag, wn), w);
    // gamma = sig / noise as m 2^(e - 31); minus one at that exponent.
    int16_t e = 0;
    const int32_t q = vx_div_bfp32(sig[k], noise[k], &e);
    const int32_t sh = 31 - e;
    const int32_t one = sh < 0 ? 0 : vxf_shl32(1, sh > 31 ? 31 : sh);
    const int32_t g1 = vxf_sat32((int64_t)q - one);
    // log10(gamma - 1) with e integer bits in and 2 out (Q29), upper half Q13.
    int32_t v = vxf_round16(vx_log_q32(g1, e, 2, 4932));
    if (v < floor) v = floor;
    const int32_t d = vxf_sat16((int64_t)st->snr_log[k] - v);
    st->snr_log[k] = vxf_sat16((int64_t)v + ((log_w * d) >> 15));
    if (lo <= k && k <= hi && st->snr_log[k] < lim_min) lim_min = st->snr_log[k];
  }
  normalise(lim, n, wl, st->snr_lim, &st->e_snr_lim);
  int64_t sum = 0;
  for (int32_t k = 1; k < n; ++k) sum += st->snr_lim[k];
  st->snr_lim_sum = vxf_sat32(sum);
  if (!full) return;
  normalise(sig, n, ws, st->snr_sig, &st->e_snr_sig);
  normalise(noise, n, wn, st->snr_noise, &st->e_snr_noise);
  st->snr_log_min = (int16_t)lim_min;
}

}  // extern "C"
