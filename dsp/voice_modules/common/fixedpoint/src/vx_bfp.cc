// Block-floating-point numbers: a 32-bit mantissa with an exponent counting
// fraction bits (value = m * 2^-q), for powers and energies whose range
// exceeds any fixed Q format.
#include "vx_fixed.h"

namespace {

struct Sum64 {
  int64_t s;  // exact (or, beyond the alignment limit, truncated) sum
  int32_t e;  // its exponent
};

// Aligns (m1, q1) and (m2, q2) in 64 bits and adds them. The coarser operand
// is raised by up to its headroom + 29 bits; beyond that the finer operand is
// shifted right (at most 63 bits) and loses its low bits. h2 is the headroom
// of the 32-bit mantissa m2 stands for.
Sum64 aligned_sum(int32_t m1, int32_t q1, int64_t m2, int32_t h2, int32_t q2) {
  const int32_t h1 = m1 != 0 ? vxf_norm32(m1) : 0;
  if (q1 == q2) return {(int64_t)m1 + m2, q1};
  if (q2 > q1) {
    const int32_t d = q2 - q1;
    if (d <= h1 + 29) return {m2 + (int64_t)m1 * ((int64_t)1 << d), q2};
    const int32_t k = d + 29 + h2 < h1 + 29 ? d + 29 + h2 : h1 + 29;
    return {(int64_t)m1 * ((int64_t)1 << k) + vxf_asr64(m2, d - k), q1 + k};
  }
  const int32_t d = q1 - q2;
  if (d <= h2 + 29) return {(int64_t)m1 + m2 * ((int64_t)1 << d), q1};
  const int32_t k = d + 29 + h1 < h2 + 29 ? d + 29 + h1 : h2 + 29;
  return {m2 * ((int64_t)1 << k) + vxf_asr64(m1, d - k), q2 + k};
}

// Normalises a 64-bit value with exponent e to a 32-bit mantissa without
// redundant sign bits (truncating when shifted right).
vx_bfp_t normalise64(int64_t s, int32_t e) {
  if (s == 0) return {0, e};
  const int32_t c = vxf_norm64(s) - 32;
  const int32_t m = c >= 0 ? (int32_t)(s * ((int64_t)1 << c)) : (int32_t)(s >> -c);
  return {m, e + c};
}

// y + a (x - y) for a Q15 factor, products truncated (x - y times 2a, >> 16).
// The difference is formed exactly: these functions scale y to full range
// themselves, so for operands of opposite sign a saturated difference would
// put the result far from both. Whenever x - y fits 32 bits this equals
// sat32(y + sat32((sat32(x - y) 2a) >> 16)).
int32_t interp_q15(int32_t x, int32_t y, int16_t a) {
  const int64_t d = (int64_t)x - y;
  return vxf_sat32(y + ((d * a * 2) >> 16));
}

int32_t max_magnitude(int32_t a, int32_t b) {
  const int32_t x = vxf_abs32(a), y = vxf_abs32(b);
  return x > y ? x : y;
}

}  // namespace

extern "C" {

vx_bfp_t vx_bfp_mul(int32_t m1, int32_t q1, int32_t m2, int32_t q2) {
  const int32_t q = (int32_t)vxf_lo16(q1) + vxf_lo16(q2);
  return normalise64((int64_t)m1 * m2, q);
}

vx_bfp_t vx_bfp_add(int32_t m1, int32_t q1, int32_t m2, int32_t q2) {
  const int32_t h2 = m2 != 0 ? vxf_norm32(m2) : 0;
  const Sum64 r = aligned_sum(m1, vxf_lo16(q1), m2, h2, vxf_lo16(q2));
  return normalise64(r.s, r.e);
}

int32_t vx_bfp_gt(int32_t m1, int32_t q1, int32_t m2, int32_t q2) {
  if ((int64_t)m1 * m2 <= 0) return ((m1 > 0 && m2 <= 0) || (m1 == 0 && m2 < 0)) ? 1 : 0;
  const int32_t h2 = vxf_norm32(m2);
  const Sum64 r = aligned_sum(m1, vxf_lo16(q1), -(int64_t)m2, h2, vxf_lo16(q2));
  return r.s > 0 ? 1 : 0;
}

int32_t vx_bfp_lerp(int32_t x, int16_t* px, int32_t y, int32_t qy, int32_t a) {
  const int32_t qx = *px;
  const int32_t qy16 = vxf_lo16(qy);
  const int16_t a16 = vxf_lo16(a);
  int32_t r;
  if (qy16 <= qx) {
    r = interp_q15(vxf_shl32(x, qy16 - qx), y, a16);  // format qy
  } else {
    r = interp_q15(x, vxf_shl32(y, qx - qy16), a16);  // format qx
  }
  const int32_t n = vxf_norm32(r);
  *px = (int16_t)((qx < qy16 ? qx : qy16) + n);
  return r << n;
}

vx_pair32_t vx_bfp_clerp(vx_pair32_t x, int16_t* px, vx_pair32_t y, int32_t qy, int32_t a) {
  const int32_t e0 = *px;
  const int32_t qy16 = vxf_lo16(qy);
  const int16_t a16 = vxf_lo16(a);
  int32_t e = e0;
  if (e0 > qy16) {
    // The finest format in which y still fits.
    const int32_t ey = vxf_norm32(max_magnitude(y.first, y.second)) + qy16;
    e = ey < e0 ? ey : e0;
  }
  const int32_t y0 = vxf_shl32(y.first, e - qy16), y1 = vxf_shl32(y.second, e - qy16);
  const int32_t x0 = vxf_shl32(x.first, e - e0), x1 = vxf_shl32(x.second, e - e0);
  const int32_t r0 = interp_q15(x0, y0, a16);
  const int32_t r1 = interp_q15(x1, y1, a16);
  const int32_t n = vxf_norm32(max_magnitude(r0, r1));
  *px = (int16_t)(e + n);
  return {vxf_shl32(r0, n), vxf_shl32(r1, n)};
}

int32_t vx_bfp_smooth(int32_t x, int32_t y, int32_t a, int16_t* px, int32_t qy) {
  if (a == 32767) return x;
  const int32_t qx = *px;
  const int32_t qy16 = vxf_lo16(qy);
  int32_t c = qx;  // common format
  int32_t xs = x;
  if (y != 0) {
    const int32_t hy = vxf_norm32(y) + qy16;
    const int32_t e = hy < 30 ? hy : 30;
    if (x == 0) {
      c = e;  // a zero state takes the new value's format
    } else if (qx > e) {
      xs = vxf_shr_rnd32(x, qx - e);
      c = e;
    }
  }
  const int32_t ys = c > qy16 ? vxf_shl32(y, c - qy16) : vxf_shr_rnd32(y, qy16 - c);
  // r = y' + a (x' - y') with a the whole word in Q15, the product truncated.
  // As above the difference is exact (it only differs from a saturated one
  // when it needs 33 bits); the product is split so it cannot overflow.
  const int64_t d = (int64_t)xs - ys;
  const int64_t prod = d * (a >> 15) + ((d * (a & 0x7FFF)) >> 15);
  const int32_t r = vxf_sat32(ys + prod);
  const int32_t n = vxf_norm32(r);
  if (c + n <= 30) {
    *px = (int16_t)(c + n);
    return r << n;
  }
  *px = (int16_t)c;
  return r;
}

void vx_bfp_vec_min_floor(const int32_t* a, const int16_t* pa, const int32_t* b, const int16_t* pb,
                          int32_t* out, int16_t* pout, int16_t n) {
  if (n <= 0) return;
  const int32_t qa = *pa, qb = *pb;
  const int32_t e = qa < qb ? qa : qb;
  int32_t f = vxf_shl32(214, e - 31);  // about 1e-7 of full scale
  if (f < 1) f = 1;
  int32_t largest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t av = vxf_shl32(a[i], e - qa), bv = vxf_shl32(b[i], e - qb);
    int32_t o = av < bv ? av : bv;
    if (o < f) o = f;
    out[i] = o;
    if (o > largest) largest = o;
  }
  const int32_t h = vxf_norm32(largest);
  for (int32_t i = 0; i < n; ++i) out[i] = vxf_shl32(out[i], h);
  *pout = (int16_t)(e + h);
}

void vx_bfp_min_search(const int16_t* e, const int32_t* m, int16_t* pe, int32_t* pm, int32_t n) {
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t he = *pe, ee = e[i];
    int32_t hm = *pm, em = m[i];
    // Compare in the coarser format (the smaller exponent).
    if (he < ee) {
      em = vxf_shl32(em, he - ee);
    } else {
      hm = vxf_shl32(hm, ee - he);
    }
    if (hm > em) {
      *pm = m[i];
      *pe = e[i];
    }
  }
}

void vx_pack_c32_c16(const int32_t* in, int32_t* out, int32_t n, int16_t* pe) {
  if (n <= 0) return;
  const int32_t h = vx_headroom32(in, 2 * n);
  const int32_t s = h < 16 ? h : 16;
  for (int32_t k = 0; k < n; ++k) {
    out[k] =
        vxf_pack16(vxf_round16(vxf_shl32(in[2 * k], s)), vxf_round16(vxf_shl32(in[2 * k + 1], s)));
  }
  *pe = (int16_t)(16 - s);
}

}  // extern "C"
