// Logarithm, power of two, sine, cosine and arctangent in fixed point.
#include "vx_fixed.h"

namespace {

// Rounding term 2^k of the logarithm's fraction term: 0 for k < 0. At k >= 31
// the plain form wraps (to -2^31 at k = 31), the saturating form gives 2^31 - 1.
int32_t log_round_term(int32_t k, bool saturate) {
  if (k >= 31 && !saturate) return k == 31 ? VX_MIN32 : 0;
  return vxf_round_term(k);
}

int32_t log_core(int32_t x, int32_t i, int32_t o, int32_t s, bool saturate) {
  if (x <= 0) return VX_MIN32;
  const int16_t s16 = vxf_lo16(s);
  const int32_t n = vxf_norm32(x);
  const int32_t e = i - 1 - n;            // integer part of log2
  const int32_t y = vxf_shl32(x, n - 1);  // 2^29 .. 2^30 - 1: M = y / 2^30 in 0.5 .. 1
  const int16_t yh = vxf_hi16(y + 0x8000);
  // log2(2M) = -2.233965 + 6.437427 M - 4.675075 M^2 + 1.472168 M^3, Q27 -> Q28 -> Q29.
  const int32_t t1 = vxf_sat32((int64_t)(int32_t)0xDA997212 + vxf_rnd(y, 6030));
  const int32_t t2 = vxf_wrap_add((int32_t)0x66FFB300, (int32_t)(4u * (uint32_t)vxf_rnd(t1, yh)));
  const int32_t t3 = vxf_wrap_add((int32_t)0xB8835AEE, (int32_t)(4u * (uint32_t)vxf_rnd(t2, yh)));
  const int32_t f =
      vxf_shl32(vxf_sat32((int64_t)vxf_rnd(t3, s16) + log_round_term(o - 4, saturate)), 3 - o);
  // Integer term e s 2^(17 - O), exact because e is normalised first. e = -1
  // (values in 0.5 .. 1) is normalised to -2^31: with the headroom of 0 that
  // -1 has elsewhere, rnd(-1 x s) would round the whole term away.
  int32_t g = 0;
  if (e != 0) {
    const int32_t ne = e == -1 ? 31 : vxf_norm32(e);
    g = vxf_shl32(vxf_rnd((int32_t)((uint32_t)e << ne), s16), 32 - ne - o);
  }
  return vxf_sat32((int64_t)f + g);
}

// 2^F for F = f / 2^29 in 0 .. 1, Q29: 1 + F (0.69632 + F (0.22658 + F 0.07782)).
int32_t pow2_frac(int32_t f, bool saturate) {
  const int16_t fh = vxf_hi16(vxf_sat32((int64_t)f + 0x8000));
  if (saturate) {
    const int32_t u1 = vxf_sat32((int64_t)vxf_rnd(f, 2550) + 0x073A5F9A);
    const int32_t u2 = vxf_sat32((int64_t)vxf_sat32(4 * (int64_t)vxf_rnd(u1, fh)) + 0x1646FEAF);
    return vxf_sat32((int64_t)vxf_sat32(4 * (int64_t)vxf_rnd(u2, fh)) + 0x20000000);
  }
  const int32_t u1 = vxf_wrap_add(vxf_rnd(f, 2550), 0x073A5F9A);
  const int32_t u2 = vxf_wrap_add(vxf_sat32(4 * (int64_t)vxf_rnd(u1, fh)), 0x1646FEAF);
  return vxf_wrap_add(vxf_sat32(4 * (int64_t)vxf_rnd(u2, fh)), 0x20000000);
}

// u shifted right by e with round half up (left, saturating, for negative e).
int32_t pow2_scale(int32_t u, int32_t e) {
  return vxf_shl32(vxf_sat32((int64_t)u + vxf_round_term(e - 1)), -e);
}

int32_t sincos_interp(int32_t a, int col) {
  const int32_t f = a & 0x7FFF;
  const int32_t i = (a >> 15) & 0xFF;
  const int16_t c0 = vx_sincos_tab257[i][col];
  const int16_t c1 = vx_sincos_tab257[i + 1][col];
  return vxf_sat32(((int64_t)c0 << 16) + 2 * (int64_t)(int16_t)(c1 - c0) * f);
}

}  // namespace

extern "C" {

int32_t vx_log_q32(int32_t x, int32_t i, int32_t o, int32_t s) {
  return log_core(x, i, o, s, false);
}

int32_t vx_log_q32_sat(int32_t x, int32_t i, int32_t o, int32_t s) {
  return log_core(x, i, o, s, true);
}

int32_t vx_log_q32_pair(int32_t x0, int32_t x1, int32_t i0, int32_t i1, int32_t o, int32_t s,
                        int32_t* out1) {
  *out1 = log_core(x1, i1, o, s, true);
  return log_core(x0, i0, o, s, true);
}

int32_t vx_pow2_q32(int32_t x, int32_t p, int32_t o, int32_t s) {
  const int16_t s16 = vxf_lo16(s);
  const int32_t a = vxf_abs32(x);
  const int32_t n = a != 0 ? vxf_norm32(a) : 0;
  const int32_t y = vxf_shl32(a, n - 2);  // 2^28 .. 2^29 - 1
  const int32_t z = vxf_sat32(4 * (int64_t)vxf_rnd(y, s16));
  // E = z 2^(p - n - 29): integer part k, fraction f in Q29.
  int32_t k = vxf_sat16(vxf_shl32(z, (int16_t)(p - n - 29)));
  const int32_t back = vxf_shl32(k, (int16_t)(29 + n - p));
  int32_t f = vxf_shl32(vxf_sat32((int64_t)z - back), (int16_t)(p - n));
  if (x < 0) {
    k = vxf_sat16(-1 - (int64_t)k);
    f = (1 << 29) - f;
  }
  const int32_t e = (int16_t)(o - 2 - k);
  if (e > 30) return 0;
  if (e < -30) return VX_MAX32;
  return pow2_scale(pow2_frac(f, true), e);
}

int32_t vx_exp2_q32(int32_t x, int32_t p, int32_t o, int32_t s) {
  const int16_t s16 = vxf_lo16(s);
  int32_t n = vxf_norm32(x);
  if (n > 11) n = 11;
  const int32_t y = vxf_shl32(x, n - 2);
  const int32_t z = vxf_sat32(4 * (int64_t)vxf_rnd(y, s16));
  // The integer part is the floor of the signed product; the fraction >= 0.
  const int32_t k = vxf_sat16(vxf_shl32(z, (int16_t)(p - n - 29)));
  const int32_t back = vxf_shl32(k, (int16_t)(29 + n - p));
  const int32_t f = vxf_shl32(vxf_sat32((int64_t)z - back), (int16_t)(p - n));
  const int32_t e = (int16_t)(o - 2 - k);
  return pow2_scale(pow2_frac(f, false), e);
}

int32_t vx_atan_poly(int32_t x) {
  const int64_t x16 = vxf_lo16(x);
  const int64_t x2 = vxf_hi16(vxf_sat32(2 * x16 * x16));
  const int64_t a1 = vxf_hi16(vxf_sat32(2 * 863 * x2 - 0x0BE90000));
  const int64_t a2 = vxf_hi16(vxf_sat32(2 * a1 * x2 + 0x28940000));
  return vxf_sat32(2 * a2 * x16);
}

int32_t vx_cos_q(int32_t phase) {
  const int32_t a = vxf_abs32(phase);
  const int32_t v = sincos_interp(a, 0);
  return (a & (1 << 23)) ? vxf_neg32(v) : v;
}

int32_t vx_sin_q(int32_t phase) {
  const int32_t a = vxf_abs32(phase);
  const int32_t v = sincos_interp(a, 1);
  const bool half = (a & (1 << 23)) != 0;
  return half != (phase < 0) ? vxf_neg32(v) : v;
}

int32_t vx_atan_deg64(int32_t x, int32_t y) {
  if (x == 0 && y == 0) return 0;
  const int32_t ax = vxf_sat16(vxf_abs32(x)), ay = vxf_sat16(vxf_abs32(y));
  const bool steep = ay > ax;
  const int32_t r = steep ? vx_div_q32(ax, ay, 0) : vx_div_q32(ay, ax, 0);
  const int32_t r7 = r >> 24;  // 0 .. 127
  const int32_t t = -393 + 635 * r7 - ((2 * r7 * r7 * 21845) >> 15);
  const int16_t u = (int16_t)(8 + ((t * 399) >> 15));
  const int32_t a = vxf_sat32(2 * (int64_t)u * 2047) >> 10;  // 64 atan(r7 / 128) in degrees
  if (!steep) return ((x > 0 && y >= 0) || (x < 0 && y <= 0)) ? a : -a;
  return ((x >= 0 && y < 0) || (x < 0 && y > 0)) ? a - 5760 : 5760 - a;
}

int32_t vx_angle_deg(int32_t a, int32_t b) {
  const int32_t v = vx_atan_deg64(a, b);
  const int32_t deg = ((v >> 5) + 1) >> 1;
  int32_t d = deg < 0 ? -deg : deg;
  if (d > 90) d = 90;
  if (a < 0 && b <= 0) return d;
  if (a >= 0 && b < 0) return 180 - d;
  if (a > 0 && b >= 0) return 180 + d;
  return d == 0 ? 0 : 360 - d;
}

}  // extern "C"
