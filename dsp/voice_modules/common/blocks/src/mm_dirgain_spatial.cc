// Direction-window gain from direction vectors: the angle (or squared
// distance) between each bin's vector and the look vector, through the
// windows of the level, into a main and an alternative gain curve.
#include "mm_blocks.h"
#include "mm_direction.h"
#include "vx_fixed.h"
#include "vx_fixed_ops.h"

namespace {

constexpr int32_t kBins = 513;

// The square of a Q24 value in Q26, saturated.
int32_t Sq22(int32_t v) {
  const int64_t s = ((int64_t)v * v) >> 22;
  return s > VX_MAX32 ? VX_MAX32 : (int32_t)s;
}

int16_t FillValue(int32_t mean, int32_t mix) {
  const int16_t rest = vxf_sat16(2 * (int32_t)vxf_sat16(16384 - mean));
  return vxf_sat16(mean + (vxf_sat32((int64_t)2 * mix * rest) >> 16));
}

int16_t Mean(int32_t sum, int32_t count) {
  int16_t e = 0;
  const int32_t m = vx_div_bfp32(sum, count, &e);
  return (int16_t)(vxf_sat32((int64_t)vxf_shl32(m, e - 15) + 32768) >> 16);
}

// Both ends are inclusive. Bins outside from..to keep their old gain, so a fill reaches the output
// only if the caller widens this range.
void Slew(int16_t* g, const int16_t* raw, int32_t from, int32_t to, int16_t rise, int16_t fall) {
  for (int32_t b = from < 0 ? 0 : from; b <= to; ++b) {
    const int16_t d = vxf_sat16((int32_t)raw[b] - g[b]);
    const int16_t c = raw[b] < g[b] ? fall : rise;
    g[b] = vxf_sat16(g[b] + (vxf_sat32(2 * (int64_t)vxf_sat16(2 * (int32_t)d) * c) >> 16));
  }
}

}  // namespace

extern "C" {

// Turns two angles, measured from the perpendicular of their axes, into Q24 components x and y. z2
// is the square of the third component in Q26, with 0x4000000 as one. The return value is x*x +
// y*y before any scaling.
int32_t mm_dir_vector(int32_t a, int32_t b, int32_t* vec, int32_t* z2, int32_t planar) {
  int32_t x = (int32_t)(((int64_t)mm_sin_deg(a) << 30) >> 37);
  int32_t y = (int32_t)(((int64_t)mm_sin_deg(b) << 30) >> 37);
  const int64_t e64 = (int64_t)Sq22(x) + Sq22(y);
  const int32_t e = e64 > VX_MAX32 ? VX_MAX32 : (int32_t)e64;
  if (planar == 0 && e <= 0x4000000) {
    *z2 = 0x4000000 - e > 0 ? 0x4000000 - e : 0;
  } else {
    // In planar mode, or when the components are longer than one, they are scaled to unit length:
    // two sines of 0.8 have a squared sum of 1.28 and both become about 0.707. The floor of 100
    // keeps the divisor above zero.
    const int32_t r = vx_sqrt_q32(e > 100 ? e : 100, 5, 3);
    const int32_t n = vxf_norm32(r);
    const int32_t inv = vx_div_q32(0x7FFFFFFF, r << n, 2);
    x = vxf_sat32(((int64_t)inv * x) >> (32 - n));
    y = vxf_sat32(((int64_t)inv * y) >> (32 - n));
    *z2 = 0;
  }
  vec[0] = x;
  vec[1] = y;
  return e;
}

// Compares two vectors from mm_dir_vector. The third components arrive squared, so the root of
// their product serves both branches and no single root is needed. The result is a squared
// distance in Q26 or an angle in whole degrees.
int32_t mm_dir_measure(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
                       int32_t distance) {
  const int32_t p0 = vxf_sat32(((int64_t)z0 * z1) >> 22);
  const int32_t p = p0 > 0 ? p0 : 0;
  if (distance != 0) {
    const int32_t dx = vxf_sat32((int64_t)x0 - x1);
    const int32_t dy = vxf_sat32((int64_t)y0 - y1);
    int32_t d = vxf_sat32((int64_t)Sq22(dx) + Sq22(dy));
    d = vxf_sat32((int64_t)d + z0);
    d = vxf_sat32((int64_t)d + z1);
    // Completes (sqrt(z0) - sqrt(z1))^2 = z0 + z1 - 2 * sqrt(z0 * z1) on top of the squared x and
    // y differences.
    return vxf_sat32((int64_t)d - 2 * (int64_t)vx_sqrt_q32(p, 1, 5));
  }
  const int64_t dot =
      (((int64_t)x1 * x0) >> 20) + (((int64_t)y1 * y0) >> 20) + vx_sqrt_q32(p, 1, 3);
  // The dot product is Q28; the factor 8 makes it Q31 for the cosine table, saturating where
  // rounding carries it past one.
  return mm_acos_deg(vxf_sat32(8 * (int64_t)vxf_sat32(dot)));
}

void mm_dir_window_gains(int16_t floor_1, int16_t floor_2, const mm_dirgain_state_t* st,
                         int32_t slope_1, int32_t slope_2, int32_t measure, int16_t* main_gain,
                         int16_t* alt_gain, int32_t distance, int32_t mode) {
  // The windows are stored in Q15 for distances, and 2048 lifts them to the Q26 of the measure.
  // Angles are compared in degrees as they are.
  const int64_t k = distance != 0 ? 2048 : 1;
  const int64_t a1 = st->inner_1 * k, b1 = st->outer_1 * k;
  const int64_t a2 = st->inner_2 * k, b2 = st->outer_2 * k;
  const int64_t d = vxf_abs32(measure);
  // Removes the scale of the slope: 16 bits for angles, and 24 bits plus the 11 of the factor 2048
  // for distances.
  const int32_t s = distance != 0 ? 35 : 16;
  auto step = [&](int32_t slope, int64_t span, int16_t floor) {
    // With a floor of 4096 and edges at 20 and 52 degrees, the slope is 384 per degree, so a
    // measure of 28 gives 16384 - 3072 = 13312. A zero slope gives full gain up to the outer edge.
    int64_t t = vxf_asr64((int64_t)slope * span, s);
    if (t > 32767) t = 32767;
    const int16_t g = vxf_sat16(16384 - t);
    return g > floor ? g : floor;
  };
  if (mode == 1 || mode == 2) {
    *main_gain = d <= a1 ? 16384 : d >= b1 ? floor_1 : step(slope_1, d - a1, floor_1);
  } else {
    *main_gain = 16384;
  }
  if (mode == 1 || mode == 3) {
    *alt_gain = d <= a2 ? floor_2 : d >= b2 ? 16384 : step(slope_2, b2 - d, floor_2);
  } else {
    *alt_gain = 16384;
  }
}

// Flag bits 7 and 8 select the main and the alternative curve; with neither, the state is left
// alone. The candidate pairs and the level's windows and slopes are read from the state, so
// mm_index_track and mm_dirgain_set_level have to run first.
void mm_dirgain_process_spatial(const int16_t* tuning, mm_dirgain_state_t* st,
                                const mm_dirgain_spatial_t* caller, int32_t n) {
  int16_t raw_main[kBins] = {};
  int16_t raw_alt[kBins] = {};
  const uint16_t flags = (uint16_t)tuning[0];
  const bool b7 = (flags & (1u << 7)) != 0;
  const bool b8 = (flags & (1u << 8)) != 0;
  const int32_t mode = b7 && b8 ? 1 : b7 ? 2 : b8 ? 3 : 0;
  if (mode == 0) return;
  const bool main_on = mode != 3;
  const bool alt_on = mode != 2;
  const int32_t planar = (flags & (1u << 9)) != 0;
  const int32_t distance = (flags & (1u << 10)) != 0;
  // The candidate pairs hold bins 0..254.
  int32_t first = tuning[13] < 0 ? 0 : tuning[13];
  int32_t last = tuning[14] > MM_DIR_TRACK_BINS - 1 ? MM_DIR_TRACK_BINS - 1 : tuning[14];
  const int32_t after = last + 1 < 0 ? 0 : last + 1;
  for (int32_t b = 0; b < kBins; ++b) {
    if (b >= first && b < after) continue;
    if (main_on) raw_main[b] = tuning[17];
    if (alt_on) raw_alt[b] = tuning[18];
  }
  int32_t look[2];
  int32_t look_z = 0;
  // The stored angles run from 0, so 90 is taken off to measure them from the perpendicular: an
  // angle of 90 gives a zero component. The look vector serves all bins of the call.
  mm_dir_vector(caller->angles[caller->look[0]] - 90, caller->angles[caller->look[1]] - 90, look,
                &look_z, planar);
  int32_t sum_main = 0;
  int32_t sum_alt = 0;
  for (int32_t b = first; b <= last; ++b) {
    int32_t v[2];
    int32_t z = 0;
    mm_dir_vector(caller->angles[st->candidate_index[b][0]] - 90,
                  caller->angles[st->candidate_index[b][1]] - 90, v, &z, planar);
    const int32_t m = mm_dir_measure(v[0], v[1], z, look[0], look[1], look_z, distance);
    mm_dir_window_gains(tuning[9], tuning[11], st, st->slope_1, st->slope_2, m, &raw_main[b],
                        &raw_alt[b], distance, mode);
    // A curve that is switched off gets 16384 in each bin, so its mean gain comes out as 16384.
    sum_main += raw_main[b];
    sum_alt += raw_alt[b];
  }
  st->mean_gain[0] = Mean(sum_main, last - first + 1);
  st->mean_gain[1] = Mean(sum_alt, last - first + 1);

  int32_t start_main = first;
  int32_t start_alt = first;
  int32_t end = last;
  const int32_t low_stop = first < kBins ? first : kBins;
  const int32_t high_stop = tuning[16] < kBins - 1 ? tuning[16] : kBins - 1;
  const int32_t fill_from = tuning[15] < 0 ? 0 : tuning[15];
  if (main_on && (flags & 0x3u) != 0) {
    // A main mean below tuning[24] is scaled by the Q14 factor tuning[25] before it is used as
    // fill. The alternative mean is used unscaled.
    if (tuning[24] > st->mean_gain[0]) {
      st->mean_gain[0] =
          (int16_t)(vxf_sat32(2 * (int64_t)vxf_sat32(2 * (int64_t)st->mean_gain[0] * tuning[25])) >>
                    16);
    }
    const int32_t mean = st->mean_gain[0];
    if ((flags & 0x1u) != 0) {
      start_main = tuning[15];
      for (int32_t b = fill_from; b < low_stop; ++b) raw_main[b] = FillValue(mean, tuning[6]);
    }
    if ((flags & 0x2u) != 0) {
      end = tuning[16];
      for (int32_t b = after; b <= high_stop; ++b) raw_main[b] = FillValue(mean, tuning[5]);
    }
  }
  if (alt_on && (flags & 0xCu) != 0) {
    const int32_t mean = st->mean_gain[1];
    if ((flags & 0x4u) != 0) {
      start_alt = tuning[15];
      for (int32_t b = fill_from; b < low_stop; ++b) raw_alt[b] = FillValue(mean, tuning[6]);
    }
    if ((flags & 0x8u) != 0) {
      for (int32_t b = after; b <= high_stop; ++b) raw_alt[b] = FillValue(mean, tuning[5]);
    }
  }
  // Smoothing comes after the fills and before the slew, so the band edges see the filled bins and
  // the stored gains approach the smoothed target.
  if (main_on && (flags & 0x10u) != 0) mm_band_smooth(raw_main, st->band_edges, n);
  if (alt_on && (flags & 0x20u) != 0) mm_band_smooth(raw_alt, st->band_edges, n);
  // Both curves end their slew at E, which only the main high fill moves.
  if (end > kBins - 1) end = kBins - 1;
  if (main_on) Slew(st->gain_main, raw_main, start_main, end, tuning[1], tuning[2]);
  if (alt_on) Slew(st->gain_alt, raw_alt, start_alt, end, tuning[3], tuning[4]);
}

}  // extern "C"
