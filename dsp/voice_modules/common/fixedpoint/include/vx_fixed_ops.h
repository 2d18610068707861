/*
 * Inline building blocks of the fixed-point core: saturation, rounding,
 * signed shifts and headroom, following the number conventions in
 * vx_fixed.h. Every kernel of the core and every voice-processing block uses
 * these, so they are header-only and plain C (also valid C++).
 */
#ifndef VX_FIXED_OPS_H
#define VX_FIXED_OPS_H

#include <stdint.h>

#define VX_MAX32 ((int32_t)0x7FFFFFFF)
#define VX_MIN32 ((int32_t)(-0x7FFFFFFF - 1))
#define VX_MAX64 ((int64_t)0x7FFFFFFFFFFFFFFFLL)
#define VX_MIN64 ((int64_t)(-0x7FFFFFFFFFFFFFFFLL - 1))

/* Clamps to the 32-bit range. */
static inline int32_t vxf_sat32(int64_t v) {
  return v > VX_MAX32 ? VX_MAX32 : (v < VX_MIN32 ? VX_MIN32 : (int32_t)v);
}

/* Clamps to the 16-bit range. */
static inline int16_t vxf_sat16(int64_t v) {
  return (int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

/* Clamps to the 40-bit range. */
static inline int64_t vxf_sat40(int64_t v) {
  const int64_t hi = ((int64_t)1 << 39) - 1;
  return v > hi ? hi : (v < -hi - 1 ? -hi - 1 : v);
}

/* The low 16 bits of a word read as a signed value (how Q15 factors are passed). */
static inline int16_t vxf_lo16(int32_t v) { return (int16_t)(uint16_t)(uint32_t)v; }

/* The high 16 bits of a word (arithmetic). */
static inline int16_t vxf_hi16(int32_t v) { return (int16_t)(v >> 16); }

/* Two's complement wrapping add and multiply (no undefined overflow). */
static inline int32_t vxf_wrap_add(int32_t a, int32_t b) {
  return (int32_t)((uint32_t)a + (uint32_t)b);
}

/* Saturating negation and absolute value: -2^31 maps to 2^31 - 1. */
static inline int32_t vxf_neg32(int32_t x) { return x == VX_MIN32 ? VX_MAX32 : -x; }
static inline int32_t vxf_abs32(int32_t x) { return x < 0 ? vxf_neg32(x) : x; }
static inline int16_t vxf_abs16(int16_t x) {
  return (int16_t)(x < 0 ? (x == -32768 ? 32767 : -x) : x);
}

/*
 * Headroom of a 32-bit value: its count of redundant sign bits, the number of
 * left shifts that keep its sign. 0 and -1 both give 0.
 */
static inline int32_t vxf_norm32(int32_t x) {
  uint32_t u = (uint32_t)(x ^ (x >> 31));
  if (u == 0) return 0;
  return (int32_t)__builtin_clz(u) - 1;
}

/* Redundant sign bits of a 64-bit value; 0 gives 63 and -1 gives 63. */
static inline int32_t vxf_norm64(int64_t x) {
  uint64_t u = (uint64_t)(x ^ (x >> 63));
  if (u == 0) return 63;
  return (int32_t)__builtin_clzll(u) - 1;
}

/* Number of significant bits of a non-negative value (0 for 0). */
static inline int32_t vxf_bitlen32(uint32_t v) { return v ? 32 - (int32_t)__builtin_clz(v) : 0; }

/*
 * Signed shift of a 32-bit value: a positive count shifts left with
 * saturation, a negative count shifts right arithmetically (truncating).
 * Right shifts by 32 or more give 0 or -1.
 */
static inline int32_t vxf_shl32(int32_t x, int32_t s) {
  if (s >= 0) {
    if (x == 0) return 0;
    if (s >= 32) return x > 0 ? VX_MAX32 : VX_MIN32;
    return vxf_sat32((int64_t)x * ((int64_t)1 << s));
  }
  if (s <= -32) return x < 0 ? -1 : 0;
  return x >> (-s);
}

/* Arithmetic right shift of a 64-bit value by 0 .. any count (>= 63 gives 0 or -1). */
static inline int64_t vxf_asr64(int64_t x, int32_t n) {
  if (n <= 0) return x;
  if (n > 63) n = 63;
  return x >> n;
}

/* Right shift with round half up: add 2^(k-1), shift right by k (k >= 1). */
static inline int32_t vxf_shr_rnd32(int32_t x, int32_t k) {
  if (k <= 0) return x;
  if (k > 32) return 0;
  return (int32_t)(((int64_t)x + ((int64_t)1 << (k - 1))) >> k);
}

/* Rounding term 2^k added before a right shift by k + 1: 0 when k < 0, and
 * saturated to 2^31 - 1 when k >= 31 (a wrapped term would be negative). */
static inline int32_t vxf_round_term(int32_t k) {
  if (k < 0) return 0;
  if (k >= 31) return VX_MAX32;
  return (int32_t)1 << k;
}

/* Rounds a 32-bit value to 16 bits: (x + 2^15) saturated, upper half. */
static inline int16_t vxf_round16(int32_t x) {
  return (int16_t)(vxf_sat32((int64_t)x + 0x8000) >> 16);
}

/* Rounded product of a Q31 value and a Q15 value: sat32((2ab + 2^15) >> 16). */
static inline int32_t vxf_rnd(int32_t a, int16_t b) {
  return vxf_sat32(((int64_t)a * b * 2 + 0x8000) >> 16);
}

/* Product of two Q15 values into Q31, saturated. */
static inline int32_t vxf_mul16(int16_t a, int16_t b) { return vxf_sat32((int64_t)a * b * 2); }

/* A packed complex 16-bit value: real part low, imaginary part high. */
static inline int32_t vxf_pack16(int16_t re, int16_t im) {
  return (int32_t)((uint32_t)(uint16_t)re | ((uint32_t)(uint16_t)im << 16));
}
static inline int16_t vxf_re16(int32_t w) { return vxf_lo16(w); }
static inline int16_t vxf_im16(int32_t w) { return vxf_hi16(w); }

#endif /* VX_FIXED_OPS_H */
