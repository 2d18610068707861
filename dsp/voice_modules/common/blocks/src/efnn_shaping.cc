// Output spectrum shaping: the level floor, the notch of the two strongest
// low-band peaks and the magnitude-limited scaled addition of a second
// spectrum.
#include "efnn_speech.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

// Adjusts spectra whose bins pack a 16-bit real and imaginary part into one word. efnn_level_floor
// tracks a slow minimum of a level and leaves floor_amp in the shared state, from which
// efnn_scaled_add derives its gain, so the floor has to be updated first. efnn_tonal_notch keeps
// no state and rewrites only the bins around the peaks it accepts. Gains on packed bins are Q15
// and rounded.
int16_t ScalePart(int16_t part, int32_t g) {
  return (int16_t)(vxf_sat32((int64_t)vxf_sat32((int64_t)2 * part * g) + 32768) >> 16);
}

int32_t ScaleBin(int32_t w, int32_t g) {
  return vxf_pack16(ScalePart(vxf_re16(w), g), ScalePart(vxf_im16(w), g));
}

int64_t Sum(const int32_t* p, int32_t from, int32_t to_excl) {
  int64_t s = 0;
  for (int32_t k = from; k < to_excl; ++k) s += p[k];
  return s;
}

// Two parts of -32768 give an energy of 2^31, one more than 32 bits hold, hence the limit before
// the root.
int32_t Magnitude(int32_t re, int32_t im) {
  const int64_t e = (int64_t)re * re + (int64_t)im * im;
  return vx_sqrt_q32(e > VX_MAX32 ? VX_MAX32 : (int32_t)e, 0, 0);
}

}  // namespace

extern "C" {

int32_t efnn_level_floor(const efnn_shaping_params_t* p, efnn_shaping_t* st,
                         const int32_t* levels) {
  const int32_t a = levels[0], b = levels[1], c = levels[2];
  // Adding 1 to both levels keeps the divisor above zero in silence.
  st->ratio = vxf_sat16(vx_div_q32(vxf_sat32((int64_t)c + 1), vxf_sat32((int64_t)a + 1), 16));
  if (st->ratio <= p->ratio_quiet_max) {
    if (st->floor_hold_left > 0) {
      st->floor_hold_left = (int16_t)(st->floor_hold_left - 1);
    } else {
      // The floor closes about 1 % of the gap upwards but drops at once. From 1000, a level of
      // 2000 moves it to 1010 and a level of 500 sets it to 500. It waits until the hold has run
      // out.
      const int32_t rise =
          vxf_sat32((int64_t)b + vxf_sat32(((int64_t)st->floor_level - b) * 32439 >> 15));
      st->floor_level = b < rise ? b : rise;
    }
  } else {
    st->floor_hold_left = p->floor_hold;
  }
  st->floor_amp = vxf_sat16(vx_sqrt_q32(vxf_sat32((int64_t)2 * st->floor_level), 0, 16));
  st->level_amp = vxf_sat16(vx_sqrt_q32(vxf_sat32((int64_t)2 * b), 0, 16));
  return st->level_amp;
}

void efnn_tonal_notch(const efnn_shaping_params_t* p, const int32_t* power, const int32_t* in,
                      int32_t* out, int32_t bins, int32_t skip) {
  if (skip != 0) return;
  const bool wide = bins == 257;
  const int32_t start = wide ? 6 : 3, end = wide ? 95 : 47, half = wide ? 4 : 2;
  const int32_t guard = wide ? 5 : 3, rest_factor = wide ? 356 : 178;
  if (bins <= end + half) return;  // every bin the notch reads lies inside the spectrum
  // Index 0 means no peak; the search starts at bin 3 or 6, so it can't be a real one.
  int32_t k1 = 0, k2 = 0;
  int32_t best = 0;
  for (int32_t k = start; k <= end; ++k) {
    if (power[k] > best) {
      best = power[k];
      k1 = k;
    }
  }
  best = 0;
  for (int32_t k = start; k <= end; ++k) {
    if (k != k1 && power[k] > best) {
      best = power[k];
      k2 = k;
    }
  }
  const int32_t m1 = k1 < k2 ? k1 : k2, m2 = k1 < k2 ? k2 : k1;
  auto clamp = [&](int32_t v) { return v < start ? start : (v > end + 1 ? end + 1 : v); };
  auto upto = [&](int32_t v) { return v < end + 1 ? v : end + 1; };
  // Power outside both peaks, counted from bin 0. When the peaks are close, the middle range is
  // empty and adds nothing.
  const int64_t e = Sum(power, 0, clamp(m1 - half)) +
                    Sum(power, upto(m1 + guard), clamp(m2 - half)) +
                    Sum(power, upto(m2 + guard), end + 1);
  const int64_t rest = (e * rest_factor) >> 15;
  int32_t peaks[2] = {k1, k2};
  for (int32_t& k : peaks) {
    // A peak whose scaled power falls below the rest is dropped.
    if ((((int64_t)p->notch_ratio * power[k]) >> 15) < rest) k = 0;
  }
  if (peaks[0] == 0 && peaks[1] == 0) return;
  for (int32_t k : peaks) {
    if (k == 0) continue;
    const int32_t lo = k - half > start ? k - half : start;
    const int32_t hi = k + half < bins ? k + half : bins;
    // The gain is the mean of the edge powers over the peak power: edges of 200 and 400 around
    // 3000 give 0.1. An accepted peak has positive power, so the divisor is not zero.
    const int32_t g =
        vx_div_q32(vxf_sat32((int64_t)(power[lo] >> 1) + (power[hi] >> 1)), power[k], 16);
    const int32_t stop = k + half < end + 1 ? k + half : end + 1;
    for (int32_t j = lo; j < stop; ++j) out[j] = ScaleBin(in[j], g);
  }
}

void efnn_scaled_add(const efnn_shaping_params_t* p, efnn_shaping_t* st, const int32_t* reference,
                     const int32_t* added, int32_t* out) {
  int32_t den = ((int32_t)p->add_gain_scale * st->floor_amp) >> 15;
  // A floor amplitude near zero would otherwise divide by zero.
  if (den < 1) den = 1;
  const int32_t f = vx_div_q32(p->add_gain_ref, den, 15);
  const int32_t t = vxf_sat32((int64_t)p->add_gain_scale * f);
  // Keeps three quarters of the old distance: from 1000 towards 2000 the scale becomes 1250.
  st->add_scale = vxf_sat32(
      (int64_t)t + vxf_sat32((int64_t)vxf_sat32((int64_t)st->add_scale - t) * 24576 >> 15));
  const int32_t s = st->add_scale;
  for (int32_t k = 0; k < st->bins; ++k) {
    const int32_t xr = vxf_re16(added[k]), xi = vxf_im16(added[k]);
    const int32_t rr = vxf_re16(reference[k]), ri = vxf_im16(reference[k]);
    // s is Q31: a value of 2^30 adds half of the added bin to the reference.
    int32_t yr =
        vxf_sat32((int64_t)vxf_sat32(((int64_t)xr * s) >> 16) + vxf_sat32((int64_t)rr * 32768));
    int32_t yi =
        vxf_sat32((int64_t)vxf_sat32(((int64_t)xi * s) >> 16) + vxf_sat32((int64_t)ri * 32768));
    yr = vxf_sat32((int64_t)2 * yr);
    yi = vxf_sat32((int64_t)2 * yi);
    int16_t pr = vxf_round16(yr), pi = vxf_round16(yi);
    const int32_t mx = Magnitude(xr, xi), my = Magnitude(pr, pi);
    // The result may not exceed the magnitude of the added bin, so where that bin is zero the
    // reference is muted too.
    if (mx < my) {
      const int32_t q = vxf_sat16(vx_div_q32(mx, my, 16));
      pr = ScalePart(pr, q);
      pi = ScalePart(pi, q);
    }
    out[k] = vxf_pack16(pr, pi);
  }
}

}  // extern "C"
