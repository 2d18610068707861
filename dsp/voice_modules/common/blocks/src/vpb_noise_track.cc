// Recursive mean and mean absolute deviation of the input magnitude
// spectrum, and the per-bin level ceiling formed from them.
#include <stdint.h>

#include "vpb_noise.h"
#include "vx_fixed.h"

extern "C" {

void vpb_noise_track_update(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* st,
                            const vpb_nsctl_state_t* ctl) {
  const int16_t* p = cfg->f;
  const int32_t n = st->n_bins < VPB_NS_MAX_BINS ? st->n_bins : VPB_NS_MAX_BINS;
  const int16_t startup = p[31], dev_w = p[32], gain = p[35], decay = p[36];
  if (ctl->frame_flag != 0) {
    // Flagged frame: both means decay and the ceiling can only fall.
    if (decay == 32767 || n < 2) return;
    for (int32_t k = 1; k < n; ++k) {
      // ps_s2 is brought to the mean's exponent so that mantissas compare directly. The mean
      // decays only where ps_s2 lies below it, the deviation in every bin; this branch leaves all
      // exponents alone.
      const int16_t s = vxf_sat16(vxf_shl32(st->ps_s2[k], st->e_nf_mean - st->e_ps_s2));
      if (s < st->nf_mean[k])
        st->nf_mean[k] = vxf_hi16(vxf_sat32((int64_t)st->nf_mean[k] * decay * 2));
      st->nf_dev[k] = vxf_hi16(vxf_sat32((int64_t)st->nf_dev[k] * decay * 2));
      const int64_t c = (int64_t)vxf_sat16(st->nf_mean[k] + st->nf_dev[k]) * gain;
      // gain has 13 fraction bits: with equal exponents, a sum of 1000 and gain 8192 give 8192000
      // >> 13 = 1000.
      const int32_t sh = st->e_nf_level - st->e_nf_mean - 13;
      const int16_t cl = vxf_sat16(sh >= 0 ? vx_shl64_sat(c, sh) : vxf_asr64(c, -sh));
      if (cl < st->nf_level[k]) st->nf_level[k] = cl;
    }
    return;
  }
  const int32_t e0 = st->e_ps_in < st->e_nf_mean ? st->e_ps_in : st->e_nf_mean;
  if (n > 1) {
    const int32_t W = e0 + 16;
    const bool start = st->nf_frames < startup;
    const int16_t a = start ? p[34] : p[33];
    int32_t m1[VPB_NS_MAX_BINS], v1[VPB_NS_MAX_BINS], c1[VPB_NS_MAX_BINS];
    int32_t big_mv = 0, big_c = 0;
    for (int32_t k = 1; k < n; ++k) {
      const int32_t x = vxf_shl32(st->ps_in[k], W - st->e_ps_in);
      const int32_t m = vxf_shl32(st->nf_mean[k], W - st->e_nf_mean);
      const int32_t d = vxf_sat32((int64_t)m - x);
      // The weight a is the share of the old mean: mean 1000, input 2000 and a = 16384 give 1500.
      const int32_t mn = vxf_sat32((int64_t)x + (((int64_t)d * a) >> 15));
      int32_t v = vxf_shl32(st->nf_dev[k], W - st->e_nf_mean);
      // During startup the deviation simply copies the mean. Later it is updated only while the
      // input is below about twice the new mean, so peaks do not widen it.
      if (start) {
        v = mn;
      } else if ((x >> 1) < mn) {
        const int32_t ad = vxf_abs32(d);
        const int64_t t = (int64_t)ad + (((int64_t)dev_w * ((int64_t)v - ad)) >> 15);
        v = t < VX_MAX32 ? (int32_t)t : VX_MAX32;
      }
      const int32_t c = vxf_sat32(((int64_t)vxf_sat32((int64_t)(mn >> 1) + (v >> 1)) * gain) >> 15);
      m1[k] = mn, v1[k] = v, c1[k] = c;
      big_mv = vxf_abs32(mn) > big_mv ? vxf_abs32(mn) : big_mv;
      big_mv = vxf_abs32(v) > big_mv ? vxf_abs32(v) : big_mv;
      big_c = vxf_abs32(c) > big_c ? vxf_abs32(c) : big_c;
    }
    const int32_t s1 = vxf_norm32(big_mv), s2 = vxf_norm32(big_c);
    st->e_nf_mean = vxf_sat16(W - 16 + s1);
    // Halving the sum and shifting a 13-bit gain by 15 leaves c at exponent W - 3; keeping the
    // upper 16 bits makes that W - 19.
    st->e_nf_level = vxf_sat16(W - 19 + s2);
    for (int32_t k = 1; k < n; ++k) {
      st->nf_mean[k] = vxf_round16(vxf_shl32(m1[k], s1));
      st->nf_dev[k] = vxf_round16(vxf_shl32(v1[k], s1));
      st->nf_level[k] = vxf_round16(vxf_shl32(c1[k], s2));
    }
  } else {
    st->e_nf_level = (int16_t)(e0 - 3);
    st->e_nf_mean = (int16_t)e0;
  }
  // Flagged frames return earlier and so do not count towards startup.
  if (st->nf_frames < startup) ++st->nf_frames;
}

}  // extern "C"
