// Angle kit of the direction blocks: table sine and arc cosine in whole
// degrees, a four-quadrant arc tangent in 1/64 degree and a nearest-peak
// search.
#include "mm_blocks.h"
#include "vx_compat.h"
#include "vx_fixed_ops.h"

namespace {

// The left comparison is strict and the right one is not, so a flat top is reported at its lowest
// index: 1 5 5 2 peaks at index 1, not at 2. Both neighbours are read, so i must have one on each
// side.
bool LocalMax(const int16_t* v, int32_t i) { return v[i] > v[i - 1] && v[i + 1] <= v[i]; }

// First local maximum walking up from i (i < last); -1 when the walk reaches last.
int32_t ForwardPeak(const int16_t* v, int32_t i, int32_t last) {
  for (; i < last; ++i) {
    if (LocalMax(v, i)) return i;
  }
  return -1;
}

// First local maximum walking down from j (j >= 1); -1 when none.
int32_t BackwardPeak(const int16_t* v, int32_t j) {
  for (; j >= 1; --j) {
    if (LocalMax(v, j)) return j;
  }
  return -1;
}

}  // namespace

extern "C" {

// Angles beyond 180 either way are clamped, not wrapped. The rest is mirrored about 90 or -90 to
// fit a table of -90..90: 120 becomes 60 and reads entry 150, -120 becomes -60 and reads entry 30.
int32_t mm_sin_deg(int32_t angle) {
  if (angle > 180) angle = 180;
  if (angle < -180) angle = -180;
  int16_t a = (int16_t)angle;
  if (a > 90) {
    a = (int16_t)(180 - a);
  } else if (a < -90) {
    a = (int16_t)(-180 - a);
  }
  return mm_sin_table[a + 90];
}

// Bisects the falling cosine table. Away from the two ends, the entry at lo is at least x and the
// entry at hi is below x, until they are neighbours; the closer one wins and a tie goes to lo.
int32_t mm_acos_deg(int32_t x) {
  if (x < -VX_MAX32) x = -VX_MAX32;
  int32_t lo = 0, hi = 180;
  while (hi > lo + 1) {
    const int32_t mid = (lo + hi) >> 1;
    if (mm_cos_table[mid] < x) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  const int32_t dlo = vxf_abs32(vxf_sat32((int64_t)mm_cos_table[lo] - x));
  const int32_t dhi = vxf_abs32(vxf_sat32((int64_t)mm_cos_table[hi] - x));
  return dhi < dlo ? hi : lo;
}

int16_t mm_atan2_deg(int32_t x, int32_t y) {
  if (x == 0) return y >= 0 ? 5760 : -5760;
  if (y == 0) return x > 0 ? 0 : 11520;
  const int32_t a = vxf_abs32(x), b = vxf_abs32(y);
  const int32_t na = vxf_norm32(a), nb = vxf_norm32(b);
  const int32_t an = a << na, bn = b << nb;
  const bool flat = b < a;
  // The smaller magnitude goes over the larger, so the ratio stays within one. The quotient is Q29
  // of normalised operands; the shift by 14 + d makes it Q15 and undoes the normalisation.
  const int32_t q = flat ? vx_div_q32(bn, an, 2) : vx_div_q32(an, bn, 2);
  const int32_t d = flat ? nb - na : na - nb;
  const int16_t r = vxf_sat16(vxf_sat32(vxf_shl32(q, -(14 + d))));
  const int32_t t = vx_atan_q15(r);
  // deg is in 1/1024 degree, hence 92160 for 90 and 184320 for 180 degrees; the later shift by 4
  // gives 1/64 degree.
  const int32_t deg = (int32_t)(((int64_t)t * 180) >> 21);
  const int32_t theta = flat ? deg : 92160 - deg;
  int32_t out;
  if (x > 0) {
    out = y > 0 ? theta >> 4 : -(theta >> 4);
  } else {
    out = y > 0 ? (184320 - theta) >> 4 : (theta - 184320) >> 4;
  }
  return (int16_t)out;
}

int16_t mm_peak_near(const int16_t* v, int32_t n, int32_t start) {
  if (v == nullptr || n <= 1) return 0;
  const int32_t last = n - 1;
  const int32_t p = start < 0 ? 0 : start > last ? last : start;
  const int32_t p1 = p + 1 < last ? p + 1 : last;
  if (p == 0) {
    if (v[0] > v[p1]) return 0;
    if (p1 >= last) return (int16_t)p1;
    const int32_t f = ForwardPeak(v, p1, last);
    return (int16_t)(f >= 0 ? f : last);
  }
  // An interior start that is a peak is returned as it is. Otherwise the closer peak wins, a tie
  // going to the lower index, and with no peak on either side the start itself is returned.
  if (p < last) {
    const int32_t pm = p - 1;
    if (v[pm] < v[p] && v[p1] <= v[p]) return (int16_t)p;
    const int32_t f = ForwardPeak(v, p1, last);
    if (pm == 0) return (int16_t)(f >= 0 ? f : p);
    const int32_t b = BackwardPeak(v, pm);
    if (b < 0) return (int16_t)(f >= 0 ? f : p);
    if (f < 0) return (int16_t)b;
    return (int16_t)((f - p) < (p - b) ? f : b);
  }
  const int32_t pm = last - 1;
  if (v[pm] < v[last]) return (int16_t)last;
  if (pm == 0) return 0;
  const int32_t b = BackwardPeak(v, pm);
  return (int16_t)(b >= 0 ? b : 0);
}

}  // extern "C"
