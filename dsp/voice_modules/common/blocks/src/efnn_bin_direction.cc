// Per-bin inter-microphone phase, normalised delay and arrival angle, and the
// level differences of two magnitude spectra in two bands.
#include "efnn_speech.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

// Headroom of a packed complex bin: both parts shifted by the headroom of the
// larger magnitude (none for a zero bin).
void Normalise(int32_t w, int32_t* re, int32_t* im) {
  int32_t r = vxf_re16(w), i = vxf_im16(w);
  const int32_t ar = r < 0 ? -r : r, ai = i < 0 ? -i : i;
  const int32_t m = ar > ai ? ar : ai;
  if (m != 0) {
    // Both parts get the same shift, so their ratio, and with it the phase, is kept: 100 and -3
    // become 25600 and -768.
    const int32_t s = vxf_norm32(m) - 16;
    if (s > 0) {
      r = vxf_sat16(vxf_shl32(r, s));
      i = vxf_sat16(vxf_shl32(i, s));
    }
  }
  *re = r;
  *im = i;
}

// The polynomial arctangent of t / 128 (t in 0..128) in 1/64 degree.
int32_t AtanPoly(int32_t t) {
  // For t = 64, a ratio of one half, the steps give lin 40640, sq 5461 and inner 431, and the
  // result 1723 is 26.9 degrees. At t = 0 the result is 11, not 0.
  const int32_t lin = vxf_sat32((int64_t)1270 * t) >> 1;
  const int32_t sq = (int32_t)(((int64_t)vxf_sat32((int64_t)2 * t * t) * 21845) >> 15);
  const int32_t inner = (int32_t)(((int64_t)798 * (lin - 393 - sq) + 524288) >> 16);
  return (int32_t)((uint32_t)vxf_sat32((int64_t)inner * 4094) >> 10);
}

// Divides the smaller part by the larger so the polynomial only sees ratios up to one; above 45
// degrees the angle is taken from 90 degrees, which is 5760 here.
int32_t PhaseOf(int32_t re, int32_t im) {
  if (re == 0 && im == 0) return 0;
  const int32_t ar = re < 0 ? -re : re, ai = im < 0 ? -im : im;
  int32_t phi;
  if (ai <= ar) {
    const int32_t p = AtanPoly(vx_div_q32(ai, ar, 0) >> 24);
    phi = ((re > 0 && im >= 0) || (re < 0 && im <= 0)) ? p : -p;
  } else {
    const int32_t p = AtanPoly(vx_div_q32(ar, ai, 0) >> 24);
    phi = ((re >= 0 && im > 0) || (re < 0 && im < 0)) ? 5760 - p : p - 5760;
  }
  // The left half plane is reached by adding or taking 180 degrees (11520). For re = -a and im =
  // a, phi starts as the negative polynomial value and ends near 135 degrees.
  if (re < 0) phi += im >= 0 ? 11520 : -11520;
  return phi;
}

// Band energy of a magnitude spectrum in log10 units (Q16 of dB / 10).
int32_t BandLog(const int16_t* mag, int32_t first, int32_t last, int32_t exponent) {
  int64_t e = 0;
  for (int32_t k = first; k <= last; ++k) e += vxf_sat32((int64_t)2 * mag[k] * mag[k]);
  // Leaves the 64-bit sum below 2^30 before it is narrowed; the shift is taken back through the
  // exponent, which counts twice because the magnitudes were squared.
  const int32_t n = vxf_norm64(e) - 33;
  const int32_t v = n >= 0 ? (int32_t)(e << n) : (int32_t)(e >> -n);
  return vx_log_q32(v, 2 * exponent - n, 4, 4932);
}

}  // namespace

extern "C" {

// Arc cosine in whole degrees of x in hundredths, by straight lines up to 89 in magnitude and a
// cubic beyond. For x = 50 the line gives 11900 * 328 >> 16 = 59, plus 1 is 60; x = -50 gives 179
// - 59 = 120. Magnitudes over 100 return 0.
int16_t efnn_arccos_deg(int16_t x) {
  const int32_t a = x < 0 ? -x : x;
  int32_t r;
  if (a > 100) return 0;
  if (x <= -90) {
    const int32_t d = a - 90;
    const int32_t u = (int32_t)(((int64_t)((244 + d * (4 * d - 37)) << 16) * d) >> 16);
    r = 179 + ((vxf_sat32((int64_t)656 * u) - 1703936) >> 16);
  } else if (x <= -75) {
    r = 179 - (((int16_t)(23800 - 206 * a) * 328) >> 16);
  } else if (x <= -60) {
    r = 179 - (((int16_t)(20000 - 156 * a) * 328) >> 16);
  } else if (x <= -30) {
    r = 179 - (((int16_t)(18400 - 130 * a) * 328) >> 16);
  } else if (x <= 0) {
    r = 179 - (((int16_t)(18000 - 116 * a) * 328 - 65536) >> 16);
  } else if (x <= 29) {
    r = (int16_t)((((int16_t)(18000 - 116 * a) * 328) + 65536) >> 16);
  } else if (x <= 59) {
    r = (((int16_t)(18400 - 130 * a) * 328) >> 16) + 1;
  } else if (x <= 74) {
    r = (((int16_t)(20000 - 156 * a) * 328) >> 16) + 1;
  } else if (x <= 89) {
    r = (((int16_t)(23800 - 206 * a) * 328) >> 16) + 1;
  } else {
    const int32_t d = a - 90;
    const int32_t u = (int32_t)(((int64_t)(((d * (37 - 4 * d)) << 16) - (244 << 16)) * d) >> 16);
    r = ((vxf_sat32((int64_t)656 * u) + 1703936) >> 16) + 1;
  }
  // At x = 100 the cubic comes out at -1, so the clamp is what makes the result 0.
  return (int16_t)(r < 0 ? 0 : r);
}

int32_t efnn_bin_direction(const efnn_dir_params_t* p, efnn_feature_set_t* fs,
                           const int32_t* const* spectra, const int16_t* magnitudes,
                           const int16_t* exponents) {
  fs->in_dir_count = 0;
  if (p->mask_first <= p->mask_last) {
    const int32_t lo = p->mask_first < 0 ? 0 : p->mask_first;
    const int32_t hi = p->mask_last >= EFNN_FEATURE_BINS ? EFNN_FEATURE_BINS - 1 : p->mask_last;
    // Set before the bin loop, which clears the entries of rejected bins again. Bins outside this
    // range keep the mask they had.
    for (int32_t k = lo; k <= hi; ++k) fs->bin_mask[k] = 1;
  }
  const int32_t lo = fs->dir_lo < 0 ? 0 : fs->dir_lo;
  const int32_t hi = fs->dir_hi >= EFNN_FEATURE_BINS ? EFNN_FEATURE_BINS - 1 : fs->dir_hi;
  for (int32_t k = lo; k <= hi; ++k) {
    int32_t ar, ai, br, bi;
    Normalise(spectra[0][k], &ar, &ai);
    Normalise(spectra[1][k], &br, &bi);
    // The first spectrum times the conjugate of the second, so the angle of the product is the
    // phase of the first less that of the second.
    const int32_t re = vxf_sat16(((int64_t)2 * (ar * br + ai * bi) + 32768) >> 16);
    const int32_t im = vxf_sat16(((int64_t)2 * (ai * br - ar * bi) + 32768) >> 16);
    const int32_t phi = PhaseOf(re, im);
    fs->bin_phase[k] = (int16_t)phi;
    const int32_t s = vxf_sat32((int64_t)2 * phi * fs->delay_factor[k]) >> 16;
    fs->bin_scaled[k] = (int16_t)s;
    // Beyond 120 the delay is rejected, while values from 101 to 120 are pulled back to the end of
    // the scale. A rejected bin stores 1000 and borrows the angle of the bin below; if that one
    // was rejected too, its 1000 makes the arc cosine return 0.
    if (s > 120 || s < -120) {
      fs->bin_scaled[k] = 1000;
      // Bin 0 has no bin below it: it takes the angle of a zero delay.
      fs->bin_angle[k] = efnn_arccos_deg(k > 0 ? fs->bin_scaled[k - 1] : 0);
      fs->bin_mask[k] = 0;
      // Counts only rejected bins inside the direction range, not the accepted ones.
      if (p->dir_first <= k && k <= p->dir_last) ++fs->in_dir_count;
    } else if (s > 100) {
      fs->bin_scaled[k] = 100;
      fs->bin_angle[k] = 0;
    } else if (s < -100) {
      fs->bin_scaled[k] = -100;
      fs->bin_angle[k] = 180;
    } else {
      fs->bin_angle[k] = efnn_arccos_deg((int16_t)s);
    }
  }
  int32_t last = 0;
  // The second spectrum's magnitudes follow the first's 513 directly, hence the upper band limit
  // of 512 below.
  const int16_t* mag_b = magnitudes + 513;
  const int32_t bands[2][2] = {{p->band1_first, p->band1_last}, {p->band2_first, p->band2_last}};
  int16_t* out[2] = {&fs->band_diff_1, &fs->band_diff_2};
  for (int32_t w = 0; w < 2; ++w) {
    const int32_t f = bands[w][0] < 0 ? 0 : bands[w][0];
    const int32_t l = bands[w][1] > 512 ? 512 : bands[w][1];
    const int32_t la = BandLog(magnitudes, f, l, exponents[0]);
    const int32_t lb = BandLog(mag_b, f, l, exponents[1]);
    // After the loop this holds the second spectrum's level in the second band, which is the
    // return value.
    last = lb;
    if (la >= p->level_gate) {
      *out[w] = (int16_t)(vxf_sat32((int64_t)vxf_sat32((int64_t)la - lb) + 32768) >> 16);
    } else {
      *out[w] = (int16_t)p->level_default;
    }
  }
  return last;
}

}  // extern "C"
