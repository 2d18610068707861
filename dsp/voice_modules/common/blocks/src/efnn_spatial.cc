// Direction-dependent spectral gain: raised-cosine attenuation ramps on the
// per-bin arrival angles, optional band fill, smoothing across frequency with
// band-dependent triangular kernels and rise/fall smoothing over time.
#include <stddef.h>
#include <string.h>

#include "efnn_speech.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

// The record that vx_spatial_gain_init lays out.
static_assert(offsetof(efnn_spatial_t, gain_a) == 34);
static_assert(offsetof(efnn_spatial_t, depth_a) == 548);
static_assert(offsetof(efnn_spatial_t, gain_b) == 550);
static_assert(offsetof(efnn_spatial_t, depth_b) == 1064);
static_assert(offsetof(efnn_spatial_t, phase_scale_lo_a) == 1068);
static_assert(sizeof(efnn_spatial_t) <= 1088);

namespace {

struct Kernel {
  int32_t half;
  const int16_t* w;
};

// The weights of each kernel add up to 32768 within one unit, so a flat gain passes almost
// unchanged. The shortened rows of kTail are scaled up to keep this sum.
constexpr int16_t kK1[] = {5461, 21845, 5461};
constexpr int16_t kK2[] = {6554, 19661, 6554};
constexpr int16_t kK4[] = {8192, 16384, 8192};
constexpr int16_t kK6[] = {3641, 7282, 10923, 7282, 3641};
constexpr int16_t kK7[] = {2048, 4096, 6144, 8192, 6144, 4096, 2048};
constexpr int16_t kK9[] = {910, 1820, 2731, 3641, 4551, 5461, 4551, 3641, 2731, 1820, 910};
constexpr int16_t kK12[] = {669,  1337, 2006, 2675, 3344, 4012, 4681,
                            4012, 3344, 2675, 2006, 1337, 669};

// The last six output bins: the 1..7..1 triangle cut at the array end.
constexpr int16_t kTail[6][12] = {
    {683, 1365, 2048, 2731, 3413, 4096, 4779, 4096, 3413, 2731, 2048, 1365},
    {712, 1424, 2137, 2849, 3562, 4274, 4986, 4274, 3562, 2849, 2137},
    {762, 1524, 2286, 3048, 3810, 4572, 5334, 4572, 3810, 3048},
    {840, 1680, 2521, 3361, 4201, 5041, 5881, 5041, 4201},
    {964, 1928, 2891, 3855, 4819, 5783, 6746, 5783},
    {1170, 2340, 3511, 4681, 5851, 7022, 8192},
};

// Higher bands get wider kernels. Index 0, in force until band_edges[1] is reached, takes the
// default and so the widest one.
Kernel KernelFor(int32_t w) {
  switch (w) {
    case 1:
      return {1, kK1};
    case 2:
    case 3:
      return {1, kK2};
    case 4:
    case 5:
      return {1, kK4};
    case 6:
      return {2, kK6};
    case 7:
    case 8:
      return {3, kK7};
    case 9:
    case 10:
    case 11:
      return {5, kK9};
    default:
      return {6, kK12};
  }
}

int16_t Term(int16_t g, int16_t w) { return (int16_t)(((int32_t)2 * g * w) >> 16); }

int32_t BinCount(int32_t fft_size) {
  switch (fft_size) {
    case 512:
      return 257;
    case 128:
      return 65;
    case 64:
      return 33;
    default:
      return 129;
  }
}

// Raised cosine from 0 to c: a phase of 0 gives 0, a quarter turn c / 2 and a half turn c. With c
// = 1000 the middle gives 500. The cosine is even, so the negative distances of the upper-limit
// ramp work as well.
int32_t Ramp(int32_t c, int32_t delta, int32_t scale) {
  const int32_t phase = vxf_sat32(((int64_t)vxf_sat16(delta) * scale) >> 7);
  const int32_t s = vx_cos_q31(phase);
  const int32_t t = vxf_sat32((int64_t)vxf_shl32(c, 15) - vxf_sat32(((int64_t)s * c) >> 16));
  return vxf_sat32((int64_t)t + 32768) >> 16;
}

int32_t Clip(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

extern "C" {

// Bin 0 is left as it is. At least 13 bins are needed because the first tail row reaches back to
// nb - 12. Results go to a separate array so that each sum reads unsmoothed neighbours.
void efnn_band_smooth(int16_t* g, const int16_t* band_edges, int32_t nb) {
  if (nb < 13 || nb > EFNN_SPATIAL_BINS) return;
  int16_t out[EFNN_SPATIAL_BINS];
  int32_t w = 0;
  // The band index rises by at most one per bin, and stopping at nb - 7 keeps the widest kernel,
  // six bins each side, inside the array.
  for (int32_t b = 1; b <= nb - 7; ++b) {
    // From the last band on nothing changes (and there is no entry 17 to read).
    if (w < 16 && band_edges[w + 1] <= b) ++w;
    const Kernel k = KernelFor(w);
    int16_t acc = 0;
    for (int32_t i = -k.half; i <= k.half; ++i) {
      // A band table whose first band starts above bin 1 would reach below
      // bin 0: such taps are left out.
      if (b + i < 0) continue;
      acc = vxf_sat16((int32_t)acc + Term(g[b + i], k.w[i + k.half]));
    }
    out[b] = acc;
  }
  for (int32_t r = 0; r < 6; ++r) {
    // The seventh tap of each row lies on bin b; row r has 12 - r taps and ends at the last bin.
    const int32_t b = nb - 6 + r, first = nb - 12 + r;
    int16_t acc = 0;
    for (int32_t j = first; j < nb; ++j)
      acc = vxf_sat16((int32_t)acc + Term(g[j], kTail[r][j - first]));
    out[b] = acc;
  }
  memcpy(g + 1, out + 1, sizeof(int16_t) * (size_t)(nb - 1));
}

// Computes a target gain per bin from its angle, optionally fills the bands beside the masked
// range, smooths over frequency and then moves the stored gain towards the target. The pointer
// set_b merely selects the second set of parameters and state; its contents are not read. The
// return value is the rounded log depth c, whichever bins were processed.
int32_t efnn_spatial_gain(const efnn_spatial_params_t* p, efnn_spatial_t* st,
                          const efnn_dir_params_t* fp, const efnn_feature_set_t* fs,
                          const int32_t* set_b) {
  const bool b_set = set_b != nullptr;
  const int32_t nb = BinCount(fs->fft_size);
  const int16_t def = b_set ? p->default_gain_b : p->default_gain_a;
  const int16_t depth = b_set ? st->depth_b : st->depth_a;
  const int32_t lo_start = b_set ? p->lo_start_b : p->lo_start_a;
  const int32_t lo_full = b_set ? p->lo_full_b : p->lo_full_a;
  const int32_t hi_start = b_set ? p->hi_start_b : p->hi_start_a;
  const int32_t hi_full = b_set ? p->hi_full_b : p->hi_full_a;
  const int32_t scale_lo = b_set ? st->phase_scale_lo_b : st->phase_scale_lo_a;
  const int32_t scale_hi = b_set ? st->phase_scale_hi_b : st->phase_scale_hi_a;
  int16_t g[EFNN_SPATIAL_BINS];
  // Bins outside the mask keep this default, and it also enters the reference mean and the
  // frequency smoothing.
  for (int32_t k = 0; k < nb; ++k) g[k] = def;
  const int32_t c = vxf_sat32((int64_t)vx_log_q32(depth, 19, 5, 4932) + 32768) >> 16;
  const int32_t mask_first = fp->mask_first, mask_last = fp->mask_last;
  for (int32_t k = Clip(mask_first, 0, nb); k <= Clip(mask_last, -1, nb - 1); ++k) {
    if (fs->bin_mask[k] != 1) continue;
    const int32_t angle = fs->bin_angle[k];
    int32_t a, b;
    // Angles from hi_start to lo_start pass without attenuation. Beyond either limit a ramp leads
    // to the full depth c.
    if (angle <= lo_start) {
      a = 0;
    } else if (angle > lo_full) {
      a = c;
    } else {
      a = Ramp(c, angle - lo_start, scale_lo);
    }
    if (angle >= hi_start) {
      b = 0;
    } else if (angle < hi_full) {
      b = c;
    } else {
      b = Ramp(c, angle - hi_start, scale_hi);
    }
    int16_t e = 0;
    // a and b are logarithmic, so their sum multiplies the two attenuations; the exponential then
    // becomes the divisor of the gain.
    const int32_t m = vx_div_bfp32(1 << 24, vx_exp_q32(vxf_sat16(a + b), 22, 7, 27213), &e);
    g[k] = vxf_sat16(vxf_sat32((int64_t)vxf_shl32(m, e - 1) + 32768) >> 16);
  }
  const int32_t flags = p->flags;
  const bool low_fill = (flags & (b_set ? 4 : 1)) != 0;
  const bool high_fill = (flags & (b_set ? 8 : 2)) != 0;
  int32_t first = mask_first, last = mask_last;
  if (low_fill || high_fill) {
    int32_t sum = 0;
    for (int32_t k = Clip(p->ref_first, 0, nb); k <= Clip(p->ref_last, -1, nb - 1); ++k) {
      sum = vxf_sat32((int64_t)sum + g[k]);
    }
    int16_t e = 0;
    // The divisor is the unclipped width, so the result is a true mean only for a reference range
    // inside the spectrum.
    const int32_t m = vx_div_bfp32(sum, (int16_t)(p->ref_last - p->ref_first + 1), &e);
    const int32_t mean = vxf_sat32((int64_t)vxf_shl32(m, e - 15) + 32768) >> 16;
    // 16384 is a gain of one. The fill moves from the mean towards it by a Q14 weight: mean 8192
    // and weight 8192 give 12288, half of the way.
    const int32_t q = vxf_sat16(2 * (int32_t)vxf_sat16(16384 - mean));
    if (low_fill) {
      const int16_t v = vxf_sat16(mean + (((int32_t)p->fill_low_weight * q * 2) >> 16));
      for (int32_t k = Clip(p->fill_low_first, 0, nb); k < Clip(mask_first, 0, nb); ++k) g[k] = v;
      // The time smoothing below must start at the filled bins too, or the fill would not reach
      // the stored gain.
      first = p->fill_low_first;
    }
    if (high_fill) {
      const int16_t v = vxf_sat16(mean + (((int32_t)p->fill_high_weight * q * 2) >> 16));
      for (int32_t k = Clip(mask_last + 1, 0, nb); k <= Clip(p->fill_high_last, -1, nb - 1); ++k) {
        g[k] = v;
      }
      last = p->fill_high_last;
    }
  }
  if ((flags & (b_set ? 32 : 16)) != 0) efnn_band_smooth(g, st->band_edges, nb);
  int16_t* y = b_set ? st->gain_b : st->gain_a;
  const int32_t rise = b_set ? p->rise_b : p->rise_a, fall = b_set ? p->fall_b : p->fall_a;
  for (int32_t k = Clip(first, 0, nb); k <= Clip(last, -1, nb - 1); ++k) {
    // alpha is Q14, with 16384 reaching the target at once. A stored gain of 16384, a target of
    // 8192 and a fall of 4096 give 14336. Bins outside first .. last keep their earlier gain.
    const int32_t alpha = g[k] < y[k] ? fall : rise;
    const int32_t d = vxf_sat16(2 * (int32_t)vxf_sat16((int32_t)g[k] - y[k]));
    y[k] = vxf_sat16(y[k] + (((int64_t)d * alpha * 2) >> 16));
  }
  return c;
}

}  // extern "C"
