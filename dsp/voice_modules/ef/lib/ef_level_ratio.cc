// The spatial level-ratio mask.
#include "ef_level_ratio.h"

#include "ef_spatial.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

namespace {

// While the detector gate holds, each bin from 1 up moves a small step toward the ratio of two
// smoothed microphone levels; on request the mask is then rescaled. Both stages work in place on
// the stored mask, so the next update starts from the normalised values. Bin 0 has no lower
// neighbour to smooth with, so only the scaling reaches it.
constexpr int32_t kStep = 327;  // Q15 smoothing step toward the new ratio

// The weights a and 16384 - a sum to 1.0, so a flat spectrum keeps its level. k must be at least
// 1; the last bin blends with its lower neighbour alone, so p[n] is not read.
int32_t Smoothed(const int32_t* p, int32_t k, int32_t n, const int16_t* f) {
  if (k < n - 1) {
    const int32_t a = f[EF_LR_CENTRE_WEIGHT];
    const int32_t b = vxf_sat16(16384 - a);
    const int32_t side = vxf_sat32(static_cast<int64_t>(p[k - 1] >> 1) + (p[k + 1] >> 1));
    return vxf_sat32(static_cast<int64_t>(vxf_sat32((static_cast<int64_t>(a) * p[k]) >> 14)) +
                     vxf_sat32((static_cast<int64_t>(b) * side) >> 14));
  }
  const int32_t diff = vxf_sat32(static_cast<int64_t>(p[k]) - p[k - 1]);
  return vxf_sat32(static_cast<int64_t>(p[k - 1]) +
                   vxf_sat32((static_cast<int64_t>(f[EF_LR_LAST_WEIGHT]) * diff) >> 14));
}

void Normalise(int16_t* mask, int32_t n, int32_t shift) {
  int64_t sum = 0;
  for (int32_t k = 1; k < n; ++k) sum += static_cast<int32_t>(mask[k]) * mask[k];
  const auto e = static_cast<int32_t>(sum >> shift);
  int32_t x = 0, t = 27;
  if (e != 0) {
    // Both branches shift by an odd count, so t can make up for its square root in whole steps: e
    // = 1 << 24 gives z = 6, shift 5, t = 30.
    const int32_t z = vxf_norm32(e);
    if (z % 2 == 0) {
      x = vxf_shl32(e, z - 1);
      t = 27 + z / 2;
    } else {
      x = vxf_shl32(e, z);
      t = 28 + (z - 1) / 2;
    }
  }
  const int32_t y = vx_sqrt_q32(x, 4, 3);
  // From t = 31 the power no longer fits, so the numerator stops at the int32 maximum.
  const int32_t two_t = t >= 31 ? 0x7FFFFFFF : (1 << t);
  const int16_t g = vxf_round16(vx_div_q32(two_t, y, 2));
  vx_scale16(mask, mask, n, g, 2);
}

}  // namespace

extern "C" void ef_level_ratio_profile(const int32_t* power, const vpb_ns_cfg_t* cfg,
                                       vpb_ns_state_t* state, const vpb_nsctl_state_t* ctl,
                                       const int16_t* exps, int32_t normalise) {
  const ef_spatial_state_t* sp = ef_spatial_state(state);
  if (sp == nullptr) return;
  const int16_t* f = cfg->f;
  int16_t* mask = state->mask;
  const int32_t n = state->n_bins_half;
  if (n > static_cast<int32_t>(sizeof(state->mask) / sizeof(state->mask[0]))) return;
  if (f[EF_LR_THRESHOLD] > ctl->vad_ratio && ctl->stage_flag == 1 && n > 0) {
    const int32_t d0 = exps[0] - sp->exp_off, d1 = exps[1] - sp->exp_off;
    const int32_t reg = vxf_shl32(f[EF_LR_REGULARISE], 3 - d1);
    for (int32_t k = 1; k < n; ++k) {
      const int32_t m0 = vx_sqrt_q32(Smoothed(power, k, n, f), 2 * d0, d0);
      const int32_t m1 = vx_sqrt_q32(Smoothed(power + EF_LR_SLOT_WORDS, k, n, f), 2 * d1, d1);
      int16_t e = 0;
      const int32_t q = vx_div_bfp32(m0, vxf_sat32(static_cast<int64_t>(m1) + reg), &e);
      const int16_t r = vxf_sat16(vxf_shl32(vxf_round16(q), e + d0 - d1 - 2));
      const int32_t diff = vxf_sat16(static_cast<int32_t>(r) - mask[k]);
      // The shift rounds down: a gap of +100 gives 65400 >> 16 = 0 and stalls, while any negative
      // gap moves at least -1.
      mask[k] = vxf_sat16(mask[k] + ((diff * kStep * 2) >> 16));
    }
  }
  if (normalise == 1) Normalise(mask, n, sp->shift1);
}
