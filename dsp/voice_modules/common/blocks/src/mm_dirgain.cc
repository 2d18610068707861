// Direction-window gain: set-up, the level that widens the outer windows,
// the per-bin gain from the bin directions and its application.
#include <stddef.h>

#include "mm_blocks.h"
#include "mm_direction.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

namespace {

constexpr int32_t kBins = 513;

int16_t Clamp16(int32_t v, int32_t lo, int32_t hi) {
  return (int16_t)(v < lo ? lo : v > hi ? hi : v);
}

// (|num| / |den|) * 2^scale_bits through a Q29 division of the normalised
// operands; 0x7FFFFFFE for a zero denominator, never negative.
int32_t ScaledRatio(int32_t num, int32_t den, int32_t scale_bits) {
  num = vxf_abs32(num);
  den = vxf_abs32(den);
  if (den == 0) return 0x7FFFFFFE;
  if (num == 0) return 0;
  const int32_t nn = vxf_norm32(num);
  const int32_t nd = vxf_norm32(den);
  const int32_t q = vx_div_q32(num << nn, den << nd, 2);
  // The quotient is Q29 and carries the factor 2^(nn - nd) from normalising, so the shift removes
  // both and applies the requested scale.
  const int32_t r = vxf_shl32(q, scale_bits - 29 + nd - nn);
  return r < 0 ? 0 : r;
}

// The rounded upper half of a 32-bit value shifted by s (saturating).
int16_t RoundShifted(int32_t m, int32_t s) {
  return (int16_t)(vxf_sat32((int64_t)vxf_shl32(m, s) + 32768) >> 16);
}

// The fill value mean + (1 - mean) * mix.
int16_t FillValue(int32_t mean, int32_t mix) {
  // Both the mean and the mix are Q14. A mean of 8192 with a mix of 8192 gives a rest of 16384,
  // adds 4096 and returns 12288, or 0.75.
  const int16_t rest = vxf_sat16(2 * (int32_t)vxf_sat16(16384 - mean));
  return vxf_sat16(mean + (vxf_sat32((int64_t)2 * mix * rest) >> 16));
}

}  // namespace

extern "C" {

// Returns a + (b - a) * k / 8, with the ends exact for k <= 0 and k > 7. The sum is built with 10
// fraction bits, then shifted down: from 30 to 360 with k = 4 gives 195.
int16_t mm_interp_eighths(int32_t a, int32_t b, int32_t k) {
  if (k <= 0) return (int16_t)a;
  if (k > 7) return (int16_t)b;
  const int32_t d = vxf_sat32((int64_t)b - a);
  const int32_t n = vxf_norm32(d);
  const int64_t q = (int64_t)vx_div_q32(d << n, 0x40000000, 2) * k;
  const int32_t s = 8 - n;
  const int64_t t = s >= 0 ? q * ((int64_t)1 << s) : vxf_asr64(q, -s);
  const int64_t base = vxf_sat32((int64_t)a * 1024);
  return vxf_sat16((t + base) >> 10);
}

void mm_dirgain_set_level(const int16_t* tuning, mm_dirgain_state_t* st, int32_t level) {
  const int16_t k = Clamp16(level, 0, 10);
  // An unchanged level returns at once, so new tuning values take effect only when the level
  // moves.
  if (k == st->level) return;
  st->level = k;
  // Levels 0 to 2 keep the tuned outer edge, level 10 reaches the full span and those between move
  // in eighths, so level 6 is halfway.
  const int32_t s = k - 2;
  const uint16_t flags = (uint16_t)tuning[0];
  st->inner_1 = tuning[7];
  st->inner_2 = tuning[20];
  if ((flags & (1u << 6)) == 0) {
    st->outer_1 = mm_interp_eighths(tuning[8], 360, s);
    st->outer_2 = mm_interp_eighths(tuning[21], 360, s);
    st->slope_1 = 0;
    st->slope_2 = 0;
    return;
  }
  int32_t span;
  int32_t bits;
  if ((flags & (1u << 10)) != 0) {
    span = 32766;
    bits = 24;
  } else {
    span = (flags & (1u << 9)) != 0 ? 360 : 180;
    bits = 16;
  }
  st->outer_1 = mm_interp_eighths(tuning[8], span, s);
  st->outer_2 = mm_interp_eighths(tuning[21], span, s);
  // The slope is the gain drop per unit of window width, scaled by 2^bits. mm_dir_window_gains
  // undoes this scale, so the two must change together.
  st->slope_1 = ScaledRatio(16384 - tuning[9], st->outer_1 - st->inner_1, bits);
  st->slope_2 = ScaledRatio(16384 - tuning[11], st->outer_2 - st->inner_2, bits);
}

int32_t mm_dirgain_init(const int16_t* tuning, mm_dirgain_state_t* st, const int16_t* band_block,
                        int32_t frame_size) {
  if (st == NULL) return (int32_t)sizeof(mm_dirgain_state_t);
  st->frame_size = frame_size;
  vx_fill16(st->gain_main, kBins, 16384);
  vx_fill16(st->gain_alt, kBins, 16384);
  for (int32_t i = 0; i < MM_BAND_EDGES; ++i) st->band_edges[i] = band_block[2 + i];
  const int16_t d = vxf_sat16(2 * (int32_t)vxf_sat16((int32_t)tuning[8] - tuning[7]));
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(1, d, &e);
  // ref_slope is the Q31 reciprocal of twice the tuned width tuning[8] - tuning[7]. It is set here
  // alone and does not follow the level.
  st->ref_slope = vxf_shl32(m, e);
  st->mean_gain[0] = 16384;
  st->mean_gain[1] = 16384;
  // No clamped level equals -1, so the call below cannot return early and the windows are filled
  // in.
  st->level = -1;
  mm_dirgain_set_level(tuning, st, 10);
  return 0;
}

void mm_gain_apply_q14(const int16_t* gains, int32_t* spectrum, int32_t n) {
  for (int32_t k = 0; k < n; ++k) spectrum[k] = vx_cscale16(spectrum[k], gains[k], 1);
}

// Builds a target gain per bin in raw, optionally fills the bins beside the computed range and
// smooths, then moves gain_main towards it. Every beam writes gain_main; beams other than 0 share
// mean slot 1 and the second set of flags and slew rates.
void mm_dirgain_process(const int16_t* tuning, mm_dirgain_state_t* st,
                        const mm_dirgain_caller_t* caller, int32_t beam, int32_t n) {
  const int32_t lg = vx_log_q32(32767, 19, 5, 4932);
  const int32_t att = vxf_sat32((int64_t)lg + 32768) >> 16;
  const uint16_t flags = (uint16_t)tuning[0];
  // Bin b reads bin_direction[b - 1]: the computed bins are kept to 1..255.
  int32_t first = tuning[13];
  int32_t last = tuning[14];
  if (first < 1) first = 1;
  if (last > MM_DIR_TRACK_BINS) last = MM_DIR_TRACK_BINS;

  int16_t raw[kBins];
  for (int32_t b = 0; b < first && b < kBins; ++b) raw[b] = tuning[17];
  const int32_t after = last + 1 < 0 ? 0 : last + 1;
  for (int32_t b = after; b < kBins; ++b) raw[b] = tuning[17];

  int32_t inner;
  int32_t outer;
  if (beam == 0) {
    inner = st->inner_1;
    outer = st->outer_1;
  } else if (beam == 1) {
    inner = st->inner_2;
    outer = st->outer_2;
  } else {
    inner = tuning[22];
    outer = tuning[23];
  }
  const int32_t c = caller->direction[3];
  const int16_t u1 = (int16_t)(c + inner);
  const int16_t l1 = (int16_t)(c - inner);
  const int16_t u2 = (int16_t)(c + outer);
  const int16_t l2 = (int16_t)(c - outer);

  // Attenuation on the slope between the inner and outer edge, in the form att * (1 - cos) / 2, so
  // it leaves the inner edge smoothly. The cosine is even, so the negative distances of the lower
  // side need no sign change.
  auto rc = [&](int32_t delta) -> int32_t {
    const int32_t phi = vxf_sat32(((int64_t)vxf_sat16(delta) * st->ref_slope) >> 7);
    const int32_t k = vx_cos_q(phi);
    const int32_t t = vxf_sat32(((int64_t)k * att) >> 16);
    return vxf_sat32((int64_t)vxf_sat32((int64_t)att * 32768 - t) + 32768) >> 16;
  };

  int32_t sum = 0;
  for (int32_t b = first; b <= last; ++b) {
    const int16_t theta = st->bin_direction[b - 1];
    int16_t th = theta;
    // Lifts small angles when the window runs past 359: with centre 350 and outer width 30, u2 is
    // 380 and a bin at 15 becomes 375. The next line does the reverse below 0, for geometry 2 and
    // up.
    if (u2 > 359 && theta <= u2 - 360) th = (int16_t)(theta + 360);
    if (l2 < 0 && th >= l2 + 360 && caller->geometry >= 2) th = (int16_t)(th - 360);
    const int32_t upper = th <= u1 ? 0 : th > u2 ? att : rc(th - u1);
    const int32_t lower = th >= l1 ? 0 : th < l2 ? att : rc(th - l1);
    int16_t x = vxf_sat16(upper + lower);
    // Beams other than 0 take the complement, so they attenuate inside the window and pass outside
    // it.
    if (beam != 0) x = vxf_sat16(att - x);
    int16_t e = 0;
    const int32_t g = vx_div_bfp32(0x1000000, vx_pow2_q32(x, 22, 7, 27213), &e);
    raw[b] = RoundShifted(g, e - 1);
    sum += raw[b];
  }

  const int32_t slot = beam == 0 ? 0 : 1;
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(sum, last - first + 1, &e);
  // The quotient is a Q31 mantissa with exponent e; the shift by e - 15 and the upper half
  // together give the plain mean.
  int16_t mean = RoundShifted(m, e - 15);
  st->mean_gain[slot] = mean;

  const uint32_t low_bit = beam == 0 ? 1u : 4u;
  const uint32_t high_bit = beam == 0 ? 2u : 8u;
  int32_t start = first;
  int32_t end = last;
  if ((flags & (low_bit | high_bit)) != 0) {
    if (beam == 0 && caller->direction[0] == 1 && tuning[24] > mean) {
      // tuning[25] acts as a Q14 factor: 8192 halves the mean. The reduced mean is stored and also
      // feeds the fills below.
      mean = (int16_t)(vxf_shl32(vxf_sat32((int64_t)2 * mean * tuning[25]), 1) >> 16);
      st->mean_gain[0] = mean;
    }
    if ((flags & low_bit) != 0) {
      start = tuning[15] < 0 ? 0 : tuning[15];
      const int32_t stop = first < kBins ? first : kBins;
      for (int32_t b = start; b < stop; ++b) raw[b] = FillValue(mean, tuning[6]);
    }
    if ((flags & high_bit) != 0) {
      end = tuning[16];
      const int32_t stop = tuning[16] < kBins - 1 ? tuning[16] : kBins - 1;
      for (int32_t b = after; b <= stop; ++b) raw[b] = FillValue(mean, tuning[5]);
    }
  }
  if ((flags & (1u << 4)) != 0) mm_band_smooth(raw, st->band_edges, n);

  const int16_t rise = beam == 0 ? tuning[1] : tuning[3];
  const int16_t fall = beam == 0 ? tuning[2] : tuning[4];
  if (end > kBins - 1) end = kBins - 1;
  for (int32_t b = start < 0 ? 0 : start; b <= end; ++b) {
    // One step towards the target with a Q14 coefficient: from 8192 to 16384 with 4096 gives
    // 10240. The shift rounds down, so with 4096 a rise of 3 or less leaves g as it is, while a
    // fall of 1 still moves it.
    int16_t& g = st->gain_main[b];
    const int16_t d = vxf_sat16((int32_t)raw[b] - g);
    const int16_t coef = raw[b] < g ? fall : rise;
    const int16_t d2 = vxf_sat16(2 * (int32_t)d);
    g = vxf_sat16(g + (vxf_sat32((int64_t)2 * d2 * coef) >> 16));
  }
}

}  // extern "C"
