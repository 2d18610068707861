// Division, reciprocal, square root and inverse square root. The DSP has no
// divide instruction: divisors are normalised and inverted by five Newton
// steps, square roots use a cubic, inverse square roots a 49-entry table.
#include "vx_fixed.h"

namespace {

struct Recip {
  int32_t x;   // about 2^61 / dn: the reciprocal of the normalised divisor in Q30
  int32_t nd;  // headroom of |den|
};

// Reciprocal core shared by every division: dn = |den| normalised into
// 2^30 .. 2^31 - 1, then five Newton steps from 4/3.
Recip recip_core(int32_t den) {
  const int32_t d = vxf_abs32(den);
  const int32_t nd = vxf_norm32(d);
  const int64_t dn = (int64_t)d << nd;
  int32_t x = 0x55555555;
  for (int step = 0; step < 5; ++step) {
    const int64_t err = ((int64_t)1 << 62) - (int64_t)x * dn;
    x = (int32_t)(uint32_t)(uint64_t)(((int64_t)x * (err >> 32)) >> 29);
  }
  return {x, nd};
}

int32_t div_with_recip(int32_t num, int32_t den, int32_t q, int32_t x, int32_t nd) {
  if (den == 0) return num >= 0 ? VX_MAX32 : VX_MIN32;
  const int32_t nn = vxf_norm32(num);
  const int32_t numn = (int32_t)((uint32_t)num << nn);
  if (den < 0) x = vxf_neg32(x);
  const int64_t p = (int64_t)x * numn;
  const int32_t c = nd - nn - q + 1;
  if (c <= -33) return p < 0 ? -1 : 0;
  if (c <= 31) return vxf_sat32(p >> (31 - c));
  return vxf_sat32(vx_shl64_sat(p, c - 31));
}

// Quotient pair of num / den with the divisor's sign already in x.
int32_t div_bfp_mantissa(int32_t numn, int32_t x) { return (int32_t)(((int64_t)x * numn) >> 31); }

// Headroom used to normalise the numerator of a quotient pair. The mantissa
// keeps only the upper 32 bits of x * numerator, so the numerator must be
// normalised: -1 (whose headroom counts as 0 elsewhere) is normalised to
// -2^31 here, otherwise 1 / -3 would come out as 0 and -1 / 3 as -2^(e-31).
int32_t numerator_headroom(int32_t num) { return num == -1 ? 31 : vxf_norm32(num); }

// Cubic square root of a positive value x with I integer bits, result with
// O integer bits, rounded. The rounding term saturates at 2^31 - 1 (a wrapped
// term would turn a result that rounds to 0 into -1).
int32_t sqrt_core(int32_t x, int32_t i, int32_t o) {
  const int32_t n = vxf_norm32(x);
  const int32_t t = (i - 1 - n) & ~1;
  const int32_t k = t / 2;
  const int32_t y = vxf_shl32(x, i - 2 - t);  // 2^29 .. 2^31 - 1: Y = y / 2^31 in 0.25 .. 1
  const int16_t yh = vxf_hi16(vxf_sat32((int64_t)y + 0x8000));
  // sqrt(Y) = 0.216724 + 1.321196 Y - 0.823897 Y^2 + 0.286133 Y^3, Q26 -> Q28 -> Q30.
  const int32_t p1 = vxf_sat32((int64_t)(int32_t)0xFCB45476 + vxf_rnd(y, 293));
  const int32_t p2 = vxf_wrap_add(0x15239E51, (int32_t)(4u * (uint32_t)vxf_rnd(p1, yh)));
  const int32_t p3 = vxf_wrap_add(0x0DDECD39, (int32_t)(4u * (uint32_t)vxf_rnd(p2, yh)));
  const int32_t s = o - 2 - k;
  return vxf_shl32(vxf_sat32((int64_t)p3 + vxf_round_term(s - 1)), -s);
}

// Table interpolation for v in 2^29 .. 2^31 - 1: about 2^31 / (2 sqrt(v / 2^31)).
int32_t isqrt_interp(int32_t v) {
  const int32_t i = (int32_t)((uint32_t)v >> 25);
  const int32_t f = (v >> 10) & 0x7FFF;
  const int16_t a = vx_isqrt_tab49[i - 16];
  const int16_t b = vx_isqrt_tab49[i - 15];
  const int16_t diff = (int16_t)(a - b);
  return vxf_sat32(((int64_t)a << 16) - vxf_sat32((int64_t)diff * f * 2));
}

}  // namespace

extern "C" {

int32_t vx_div_q32(int32_t num, int32_t den, int32_t q) {
  if (den == 0) return num >= 0 ? VX_MAX32 : VX_MIN32;
  const Recip r = recip_core(den);
  return div_with_recip(num, den, q, r.x, r.nd);
}

void vx_recip_q31(int32_t num, int32_t den, int32_t q, int32_t* out) {
  if (den == 0) return;
  *out = recip_core(den).x;
}

int32_t vx_div_by_recip(int32_t num, int32_t den, int32_t q, const int32_t* recip) {
  if (den == 0) return num >= 0 ? VX_MAX32 : VX_MIN32;
  return div_with_recip(num, den, q, *recip, vxf_norm32(vxf_abs32(den)));
}

int32_t vx_div_bfp32(int32_t num, int32_t den, int16_t* e) {
  if (den == 0) {
    *e = 0;
    return num >= 0 ? VX_MAX32 : VX_MIN32;
  }
  const Recip r = recip_core(den);
  const int32_t nn = numerator_headroom(num);
  int32_t numn = (int32_t)((uint32_t)num << nn);
  if (den < 0) numn = vxf_neg32(numn);
  *e = (int16_t)(r.nd - nn + 1);
  return div_bfp_mantissa(numn, r.x);
}

vx_pair32_t vx_div2_bfp32(int32_t a, int32_t b, int32_t den, int16_t* ea, int16_t* eb) {
  if (den == 0) {
    *ea = 0;
    *eb = 0;
    return {a >= 0 ? VX_MAX32 : VX_MIN32, b >= 0 ? VX_MAX32 : VX_MIN32};
  }
  const Recip r = recip_core(den);
  const int32_t na = numerator_headroom(a), nb = numerator_headroom(b);
  int32_t an = (int32_t)((uint32_t)a << na), bn = (int32_t)((uint32_t)b << nb);
  if (den < 0) {
    an = vxf_neg32(an);
    bn = vxf_neg32(bn);
  }
  *ea = (int16_t)(r.nd - na + 1);
  *eb = (int16_t)(r.nd - nb + 1);
  return {div_bfp_mantissa(an, r.x), div_bfp_mantissa(bn, r.x)};
}

}  // extern "C"

namespace {

// One quotient of the pair divisions: the divisor's sign is applied to the
// reciprocal (when signed), a zero divisor gives 2^31 - 1 with exponent 0.
int32_t div_pair_one(int32_t num, int32_t den, int16_t* e, bool signed_den) {
  if (den == 0) {
    *e = 0;
    return VX_MAX32;
  }
  const Recip r = recip_core(den);
  int32_t x = r.x;
  if (signed_den && den < 0) x = vxf_neg32(x);
  const int32_t nn = numerator_headroom(num);
  const int32_t numn = (int32_t)((uint32_t)num << nn);
  *e = (int16_t)(r.nd - nn + 1);
  return div_bfp_mantissa(numn, x);
}

}  // namespace

extern "C" {

int32_t vx_div_bfp32_pair(int32_t a, int32_t b, int16_t* ea, int32_t c, int32_t d, int16_t* ec,
                          int32_t* mc) {
  const int32_t m = div_pair_one(a, b, ea, true);
  *mc = div_pair_one(c, d, ec, true);
  return m;
}

int32_t vx_div_bfp32_pair_pos(int32_t a, int32_t b, int16_t* ea, int32_t c, int32_t d, int16_t* ec,
                              int32_t* mc) {
  const int32_t m = div_pair_one(a, b, ea, false);
  *mc = div_pair_one(c, d, ec, false);
  return m;
}

int32_t vx_sqrt_q32(int32_t x, int32_t i, int32_t o) {
  if (x <= 0) return 0;
  return sqrt_core(x, i, o);
}

int32_t vx_sqrt_q32_nz(int32_t x, int32_t i, int32_t o) {
  // Negative values are outside the domain; they give 0 like vx_sqrt_q32.
  if (x <= 0) return 0;
  return sqrt_core(x, i, o);
}

void vx_sqrt_vec32(const int32_t* in, int16_t* out, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    out[k] = in[k] > 0 ? vxf_sat16(sqrt_core(in[k], 0, 16)) : (int16_t)0;
  }
}

int16_t vx_sqrt_q15_bitwise(int32_t x) {
  const int32_t t = vxf_shl32(x, 15);
  int32_t r = 0;
  for (int32_t bit = 16384; bit > 0; bit >>= 1) {
    const int32_t c = (int16_t)(r + bit);
    if ((int64_t)c * c <= t) r = c;
  }
  return (int16_t)r;
}

int32_t vx_isqrt_q32(int32_t x, int32_t i, int32_t o) {
  if ((i & 1) == 0) {
    x = vxf_sat32((int64_t)x + 1) >> 1;
    i += 1;
  }
  const int32_t r = ((31 - i) >> 1) - o;
  if (x <= 0) return vxf_shl32(VX_MAX32, r);
  const int32_t n = vxf_norm32(x);
  int32_t v = x << n;
  if ((n & 1) == 0) v >>= 1;
  return vxf_shl32(isqrt_interp(v), r - ((30 - n) >> 1));
}

int32_t vx_isqrt_q31(int32_t x) {
  if (x <= 0) return VX_MAX32;
  const int32_t x1 = vxf_sat32((int64_t)x + 1);
  const int32_t n = vxf_norm32(x1);
  const int32_t v = (x1 >> 1) << ((n & 1) == 0 ? n + 1 : n);
  return vxf_shl32(isqrt_interp(v), 8 - ((29 - n) >> 1));
}

void vx_bfp_isqrt(int32_t* m, int16_t* e) {
  if (*m <= 0) {
    *m = VX_MAX32;
    *e = 0;
    return;
  }
  int32_t mm = *m;
  int32_t ee = *e;
  // The table covers normalised mantissas only; a mantissa with headroom is
  // normalised first (same value) instead of indexing before the table.
  const int32_t h = vxf_norm32(mm);
  if (h > 0) {
    mm <<= h;
    ee -= h;
  }
  const int32_t v = (ee & 1) ? (mm >> 1) : mm;
  *m = isqrt_interp(v);
  *e = vxf_sat16(-(int64_t)((ee - 1) >> 1));
}

}  // extern "C"
