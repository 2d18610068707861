// Saturating scalar operations: complex and scaled products, mixes,
// smoothing steps, 64/40-bit shifts and packed 16-bit pair conversions.
#include "vx_fixed.h"

namespace {

// Exact value of p1 + p2 (each the product of two int32) shifted by sh
// (positive left, negative right truncating) and saturated to 32 bits. The sum
// can need 65 bits, so an overflowing sum is carried as 2h + b.
int32_t sum2_shift_sat32(int64_t p1, int64_t p2, int32_t sh) {
  // When the 64-bit sum fits, s is exact and a single shift and clamp finish the job; the halved
  // form below is needed just for a sum of 2^63.
  int64_t s;
  if (!__builtin_add_overflow(p1, p2, &s)) {
    if (sh >= 0) return vxf_sat32(vx_shl64_sat(s, sh));
    return vxf_sat32(vxf_asr64(s, -sh));
  }
  // Halving before adding keeps the sum in 64 bits, and two odd terms give back the carry that
  // both halvings dropped: 3 + 3 becomes 1 + 1 + 1 = 3, so 2h = 6. A single odd bit may be lost,
  // since the right shift below discards it anyway.
  int64_t h = (p1 >> 1) + (p2 >> 1);
  if ((p1 & 1) + (p2 & 1) == 2) h += 1;
  // |p1 + p2| >= 2^63: anything but a right shift by 33 or more saturates.
  if (sh > -33) return h > 0 ? VX_MAX32 : VX_MIN32;
  // One place of the shift was already spent on the halving. With all inputs at INT32_MIN the sum
  // is 2^63 and h is 2^62; sh = -33 then gives 2^62 >> 32 = 2^30, which still fits.
  return vxf_sat32(vxf_asr64(h, -sh - 1));
}

int16_t cscale16_part(int16_t p, int16_t g, int32_t s) {
  return vxf_round16(vxf_shl32(vxf_mul16(p, g), s));
}

}  // namespace

extern "C" {

int32_t vx_cscale16(int32_t z, int32_t g, int32_t s) {
  const int16_t g16 = vxf_lo16(g);
  return vxf_pack16(cscale16_part(vxf_re16(z), g16, s), cscale16_part(vxf_im16(z), g16, s));
}

int32_t vx_cscale16_q31(int32_t z, int32_t x, int32_t s) {
  const int16_t re = vxf_round16(vxf_shl32(vxf_rnd(x, vxf_re16(z)), s));
  const int16_t im = vxf_round16(vxf_shl32(vxf_rnd(x, vxf_im16(z)), s));
  return vxf_pack16(re, im);
}

vx_pair32_t vx_cscale32(int32_t re, int32_t im, int32_t g, int32_t s) {
  const int16_t g16 = vxf_lo16(g);
  return {vxf_shl32(vxf_rnd(re, g16), s), vxf_shl32(vxf_rnd(im, g16), s)};
}

vx_pair32_t vx_cmul32_shift(int32_t are, int32_t aim, int32_t bre, int32_t bim, int32_t q) {
  // The products are shifted by q - 32, so q = 1 brings Q31 inputs back to Q31: 0.5 * 0.5 is 2^30
  // * 2^30 = 2^60, and 2^60 >> 31 = 2^29, or 0.25.
  const int32_t sh = q - 32;
  const int64_t rr = (int64_t)are * bre, ii = (int64_t)aim * bim;
  const int64_t ri = (int64_t)are * bim, ir = (int64_t)aim * bre;
  return {sum2_shift_sat32(rr, -ii, sh), sum2_shift_sat32(ri, ir, sh)};
}

vx_pair32_t vx_cmul32(int32_t are, int32_t aim, int32_t bre, int32_t bim) {
  return vx_cmul32_shift(are, aim, bre, bim, 1);
}

vx_pair32_t vx_cmul32x16(int32_t are, int32_t aim, int32_t c) {
  const int16_t cre = vxf_re16(c), cim = vxf_im16(c);
  // Each product is rounded by itself before the 64-bit sum, so the low bits can differ from those
  // of vx_cmul32_shift, which rounds nothing and truncates once.
  return {vxf_sat32((int64_t)vxf_rnd(are, cre) - vxf_rnd(aim, cim)),
          vxf_sat32((int64_t)vxf_rnd(are, cim) + vxf_rnd(aim, cre))};
}

int32_t vx_cpow32_s13(int32_t re, int32_t im) {
  // A square reaches the 32-bit limit from |re| = 2^22 on, as 2^44 >> 13 = 2^31.
  const int32_t r = vxf_sat32(((int64_t)re * re) >> 13);
  const int32_t i = vxf_sat32(((int64_t)im * im) >> 13);
  return vxf_sat32((int64_t)r + i);
}

int32_t vx_cpow32_shift(int32_t re, int32_t im, int32_t s) {
  // Truncated Q31 square: upper 32 bits of 2 v^2, saturated.
  const int32_t r = vxf_shl32(vxf_sat32(((int64_t)re * re) >> 31), -s);
  const int32_t i = vxf_shl32(vxf_sat32(((int64_t)im * im) >> 31), -s);
  return vxf_sat32((int64_t)r + i);
}

int32_t vx_pack_q15x2_shift(int32_t lo, int32_t hi, int32_t s) {
  return vxf_pack16(vxf_round16(vxf_shl32(lo, s)), vxf_round16(vxf_shl32(hi, s)));
}

int32_t vx_mix32_q15(int32_t x, int32_t y, int32_t a) {
  const int16_t a16 = vxf_lo16(a);
  // For a negative a the weight 32767 - a would pass 16 bits, so it stays at 32767 and the two
  // weights no longer add up to 32767.
  const int16_t w = vxf_sat16(32767 - (int32_t)a16);
  return vxf_sat32((int64_t)vxf_rnd(x, w) + vxf_rnd(y, a16));
}

int16_t vx_mix16_q15(int16_t x, int16_t y, int32_t a) {
  const int64_t a64 = vxf_lo16(a);
  // The weights add up to 32767, not 32768, and the final rounding makes up for it: x = y = 16384
  // gives 2 * sum = 1073709056, which rounds to 16384 in units of 2^16.
  const int64_t sum = (int64_t)x * (32767 - a64) + (int64_t)y * a64;
  return vxf_round16(vxf_sat32(2 * sum));
}

int32_t vx_smooth32(int32_t x, int32_t y, int32_t a) {
  const int16_t a16 = vxf_lo16(a);
  // Full scale counts as one here and returns x exactly, without going through the rounded
  // product.
  if (a16 == 32767) return x;
  return vxf_sat32((int64_t)y + vxf_rnd(vxf_sat32((int64_t)x - y), a16));
}

int32_t vx_abs32(int32_t x) { return vxf_abs32(x); }

// Takes a, or b when a is zero, minus one, cut to 16 bits. The unsigned subtraction makes two
// zeros wrap to 0xFFFF, that is -1; a = 0 and b = 5 give 4.
int16_t vx_nz_or_minus1(int32_t a, int32_t b) {
  const uint32_t v = (uint32_t)(a != 0 ? a : b) - 1u;
  return (int16_t)(uint16_t)v;
}

int64_t vx_shl64_sat(int64_t x, int32_t n) {
  if (x == 0 || n == 0) return x;
  if (n > 62) return x > 0 ? VX_MAX64 : VX_MIN64;
  if (n > 0) {
    // Shifting as unsigned avoids signed overflow; the check below then finds lost bits. For x =
    // 2^62 and n = 1, r turns negative and shifts back to -2^62, so the result saturates.
    const int64_t r = (int64_t)((uint64_t)x << n);
    // A bit other than the sign would be lost when shifting back differs.
    if ((r >> n) != x) return x > 0 ? VX_MAX64 : VX_MIN64;
    return r;
  }
  // The two 64-bit shifts hand negative counts to each other. The bound of 62 ends this after one
  // hop and keeps an extreme n from being negated.
  if (n >= -62) return vx_shr64(x, -n);
  return x < 0 ? -1 : 0;
}

int64_t vx_shr64(int64_t x, int32_t n) {
  if (x == 0 || n == 0) return x;
  if (n > 62) return x < 0 ? -1 : 0;
  if (n > 0) return x >> n;
  if (n >= -62) return vx_shl64_sat(x, -n);
  return x > 0 ? VX_MAX64 : VX_MIN64;
}

int64_t vx_shift40_sat(int64_t x, int32_t n) {
  // A left shift by 40 already saturates any non-zero value in 40 bits, so larger counts need no
  // case of their own.
  if (n > 40) n = 40;
  if (n < -40) n = -40;
  if (n < 0) return vxf_sat40(x >> -n);
  if (x == 0) return 0;
  const int64_t r = (int64_t)((uint64_t)x << n);
  if ((r >> n) != x) return vxf_sat40(x > 0 ? VX_MAX64 : VX_MIN64);
  return vxf_sat40(r);
}

int32_t vx_pack_q15x2(int32_t first, int32_t second) {
  return vxf_pack16(vxf_round16(first), vxf_round16(second));
}

vx_pair32_t vx_unpack_q15x2(int32_t word) { return {vxf_re16(word), vxf_im16(word)}; }

vx_pair32_t vx_shift_pair32(int32_t first, int32_t second, int32_t shift) {
  return {vxf_shl32(first, shift), vxf_shl32(second, shift)};
}

}  // extern "C"
