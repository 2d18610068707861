// Complex block-floating-point kit and the small Hermitian matrix operations.
#include "provr_cbfp.h"

#include <climits>

#include "mm_blocks.h"
#include "mmb_calib.h"

namespace {

// Exactly 2^30 x 2^-30. provr_bfp_equal compares bit patterns, so the inverses skip their scaling
// for this form only: {0x20000000, 29} is also 1.0 but takes the scaling path. It is also the
// numerator of 1 / det.
constexpr vx_bfp_t kOne = {0x40000000, 30};
constexpr vx_bfp_t kZero = {0, 31};

// Keeps only the low 16 exponent bits, so exponent -2 is stored as 0xFFFE. Code that does
// arithmetic on a stored exponent must sign-extend that half first, as provr_bfp_to_fixed does.
vx_bfp_t Keep(vx_bfp_t v) { return {v.mantissa, v.exponent & 0xFFFF}; }
// -INT32_MIN does not fit in 32 bits, so that mantissa becomes INT32_MAX, one unit short of the
// true negation.
vx_bfp_t Neg(vx_bfp_t v) {
  return {v.mantissa == INT32_MIN ? INT32_MAX : -v.mantissa, v.exponent & 0xFFFF};
}
vx_bfp_t Add(vx_bfp_t a, vx_bfp_t b) {
  return Keep(vx_bfp_add(a.mantissa, a.exponent, b.mantissa, b.exponent));
}
vx_bfp_t Mul(vx_bfp_t a, vx_bfp_t b) {
  return Keep(vx_bfp_mul(a.mantissa, a.exponent, b.mantissa, b.exponent));
}
vx_bfp_t Sub(vx_bfp_t a, vx_bfp_t b) {
  return Keep(mm_bfp_sub(a.mantissa, a.exponent, b.mantissa, b.exponent));
}
bool Gt(vx_bfp_t a, vx_bfp_t b) {
  return vx_bfp_gt(a.mantissa, a.exponent, b.mantissa, b.exponent) != 0;
}
vx_bfp_t Re(const provr_cbfp_t& a) { return {a.re_m, a.re_e}; }
vx_bfp_t Im(const provr_cbfp_t& a) { return {a.im_m, a.im_e}; }
void SetRe(provr_cbfp_t* a, vx_bfp_t v) {
  a->re_m = v.mantissa;
  a->re_e = v.exponent & 0xFFFF;
}
void SetIm(provr_cbfp_t* a, vx_bfp_t v) {
  a->im_m = v.mantissa;
  a->im_e = v.exponent & 0xFFFF;
}
provr_cbfp_t Make(vx_bfp_t re, vx_bfp_t im) {
  provr_cbfp_t out;
  SetRe(&out, re);
  SetIm(&out, im);
  return out;
}

// Left shifts that bring the leading magnitude bit to bit 30: 0x40000000 gives 0 and 1 gives 30.
// For -1 the complement is 0 and no bit is ever found, so the limit of 31 ends the loop.
int32_t Norm(int32_t m) {
  if (m == 0) return 0;
  int32_t n = 0;
  uint32_t v = static_cast<uint32_t>(m < 0 ? ~m : m);
  while (n < 31 && (v & 0x40000000u) == 0) {
    v <<= 1;
    ++n;
  }
  return n;
}

}  // namespace

extern "C" {

void provr_cbfp_make(int32_t re_m, int32_t re_e, int32_t im_m, int32_t im_e, provr_cbfp_t* out) {
  out->re_m = re_m;
  out->re_e = re_e & 0xFFFF;
  out->im_m = im_m;
  out->im_e = im_e & 0xFFFF;
}

void provr_cbfp_zero(provr_cbfp_t* out) { *out = Make(kZero, kZero); }

void provr_cbfp_add(provr_cbfp_t* out, const provr_cbfp_t* a, const provr_cbfp_t* b) {
  *out = Make(Add(Re(*a), Re(*b)), Add(Im(*a), Im(*b)));
}

void provr_cbfp_sub(provr_cbfp_t* out, const provr_cbfp_t* a, const provr_cbfp_t* b) {
  *out = Make(Add(Re(*a), Neg(Re(*b))), Add(Im(*a), Neg(Im(*b))));
}

// Both parts are complete before the store, so out may be a or b; the accumulations and inverses
// use the kit in place this way.
void provr_cbfp_mul(provr_cbfp_t* out, const provr_cbfp_t* a, const provr_cbfp_t* b) {
  const vx_bfp_t re = Add(Mul(Re(*a), Re(*b)), Neg(Mul(Im(*a), Im(*b))));
  const vx_bfp_t im = Add(Mul(Re(*a), Im(*b)), Mul(Im(*a), Re(*b)));
  *out = Make(re, im);
}

// The sign sits on b: a = 1 and b = i give -i, so swapping the arguments conjugates the result.
void provr_cbfp_mul_conj(provr_cbfp_t* out, const provr_cbfp_t* a, const provr_cbfp_t* b) {
  const vx_bfp_t re = Add(Mul(Re(*a), Re(*b)), Mul(Im(*a), Im(*b)));
  const vx_bfp_t im = Add(Mul(Im(*a), Re(*b)), Neg(Mul(Re(*a), Im(*b))));
  *out = Make(re, im);
}

void provr_cbfp_conj(provr_cbfp_t* out, const provr_cbfp_t* a) { *out = Make(Re(*a), Neg(Im(*a))); }

vx_bfp_t provr_cbfp_norm2(const provr_cbfp_t* a) {
  return Add(Mul(Re(*a), Re(*a)), Mul(Im(*a), Im(*a)));
}

void provr_cbfp_scale(provr_cbfp_t* out, vx_bfp_t s, const provr_cbfp_t* a) {
  *out = Make(Mul(Re(*a), s), Mul(Im(*a), s));
}

int32_t provr_bfp_equal(vx_bfp_t a, vx_bfp_t b) {
  return a.mantissa == b.mantissa && (a.exponent & 0xFFFF) == (b.exponent & 0xFFFF) ? 1 : 0;
}

int32_t provr_bfp_to_fixed(int32_t m, int32_t e, int32_t q) {
  int32_t d = q - static_cast<int16_t>(e);
  // On the left side the clamp changes no result: a nonzero mantissa shifted by 31 is already at
  // or past a 32-bit limit. It also keeps both shift counts within the type's width.
  if (d > 31) d = 31;
  if (d < -31) d = -31;
  if (d > 0) {
    const int64_t v = static_cast<int64_t>(m) * (int64_t{1} << d);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
  }
  if (d == 0) return m;
  // Shifts one place less than needed, so the last dropped bit decides the rounding. For m = 3, e
  // = 1, q = 0, t goes 3, 4, then 2 (1.5 becomes 2); for m = -3 it goes -3, -2, then -1.
  int32_t t = m >> (-d - 1);
  // t can be INT32_MAX only when d is -1; adding one would then overflow.
  if (t != INT32_MAX) ++t;
  return t >> 1;
}

// Halving the exponent needs an even number. For 1.0 (0x40000000, 30), n is 0 and big is 59, which
// is odd, so the mantissa is halved, big drops to 58 and the result exponent is 29.
vx_bfp_t provr_bfp_sqrt(int32_t m, int32_t e) {
  if (m < 0) return kZero;
  const int32_t n = Norm(m);
  const int32_t mn = m << n;  // n leaves the sign bit in place
  const int16_t big = static_cast<int16_t>(e + n + 29);
  int32_t r;
  int32_t exp;
  if ((big & 1) != 0) {
    r = vx_sqrt_q32(mn >> 1, 4, 3);
    exp = (big - 1) / 2;
  } else {
    r = vx_sqrt_q32(mn, 4, 3);
    exp = big / 2;
  }
  // The upper half of e is passed through here, unlike in the operations that go through Keep.
  const uint32_t word =
      (static_cast<uint32_t>(e) & 0xFFFF0000u) | (static_cast<uint32_t>(exp) & 0xFFFFu);
  return {r, static_cast<int32_t>(word)};
}

// Only the real parts of the diagonal are updated, so the caller must start with zero imaginary
// parts there. The lower triangle is overwritten from the upper one, and its previous content is
// ignored.
void provr_herm3_accumulate(provr_cbfp_t* m, const provr_cbfp_t* x) {
  SetRe(&m[0], Add(Re(m[0]), provr_cbfp_norm2(&x[0])));
  SetRe(&m[4], Add(Re(m[4]), provr_cbfp_norm2(&x[1])));
  SetRe(&m[8], Add(Re(m[8]), provr_cbfp_norm2(&x[2])));
  provr_cbfp_t p;
  provr_cbfp_mul_conj(&p, &x[0], &x[1]);
  provr_cbfp_add(&m[1], &m[1], &p);
  provr_cbfp_mul_conj(&p, &x[0], &x[2]);
  provr_cbfp_add(&m[2], &m[2], &p);
  provr_cbfp_mul_conj(&p, &x[1], &x[2]);
  provr_cbfp_add(&m[5], &m[5], &p);
  provr_cbfp_conj(&m[3], &m[1]);
  provr_cbfp_conj(&m[6], &m[2]);
  provr_cbfp_conj(&m[7], &m[5]);
}

void provr_herm2_accumulate(provr_cbfp_t* m, const provr_cbfp_t* x) {
  SetRe(&m[0], Add(Re(m[0]), provr_cbfp_norm2(&x[0])));
  SetRe(&m[3], Add(Re(m[3]), provr_cbfp_norm2(&x[1])));
  provr_cbfp_t p;
  provr_cbfp_mul_conj(&p, &x[0], &x[1]);
  provr_cbfp_add(&m[1], &m[1], &p);
  provr_cbfp_conj(&m[2], &m[1]);
}

// Adjugate over determinant, worked in place. The references alias a, so every cofactor and the
// determinant must be finished before the first write-back, and scratch must not overlap a.
void provr_herm3_inverse(provr_cbfp_t* a, int32_t load, vx_bfp_t s, provr_cbfp_t* scratch) {
  provr_cbfp_t& a00 = a[0];
  provr_cbfp_t& a01 = a[1];
  provr_cbfp_t& a02 = a[2];
  provr_cbfp_t& a11 = a[4];
  provr_cbfp_t& a12 = a[5];
  provr_cbfp_t& a22 = a[8];
  provr_cbfp_t* const diag[3] = {&a00, &a11, &a22};
  provr_cbfp_t* const upper[3] = {&a01, &a02, &a12};
  // When scaling is skipped, imaginary parts on the diagonal are not cleared; they enter the
  // products for c[3], c[6] and c[7], so the input diagonal should be real.
  if (provr_bfp_equal(s, kOne) == 0) {
    for (provr_cbfp_t* d : diag) {
      SetRe(d, Mul(Re(*d), s));
      SetIm(d, kZero);
    }
    for (provr_cbfp_t* u : upper) provr_cbfp_scale(u, s, u);
  }
  // Runs after the scaling, so the load is relative to the scaled diagonal: load = 1 << 22 is
  // 0.25, and a largest entry of 8 adds 2 to each diagonal entry.
  if (load != 0) {
    vx_bfp_t mx = Re(a00);
    if (Gt(Re(a11), mx)) mx = Re(a11);
    if (Gt(Re(a22), mx)) mx = Re(a22);
    const vx_bfp_t l = Mul(mx, {load, 24});
    for (provr_cbfp_t* d : diag) SetRe(d, Add(Re(*d), l));
  }
  provr_cbfp_t* c = scratch;
  c[0] = Make(Sub(Mul(Re(a11), Re(a22)), provr_cbfp_norm2(&a12)), kZero);
  c[4] = Make(Sub(Mul(Re(a00), Re(a22)), provr_cbfp_norm2(&a02)), kZero);
  c[8] = Make(Sub(Mul(Re(a00), Re(a11)), provr_cbfp_norm2(&a01)), kZero);
  provr_cbfp_t p;
  provr_cbfp_t q;
  // The lower cofactors are written with conjugated upper entries, for example a10 as conj(a01),
  // because the lower triangle of a is not read.
  provr_cbfp_mul_conj(&p, &a12, &a02);
  provr_cbfp_mul_conj(&q, &a22, &a01);
  provr_cbfp_sub(&c[3], &p, &q);
  provr_cbfp_mul(&p, &a01, &a12);
  provr_cbfp_conj(&p, &p);
  provr_cbfp_mul_conj(&q, &a11, &a02);
  provr_cbfp_sub(&c[6], &p, &q);
  provr_cbfp_mul_conj(&p, &a01, &a02);
  provr_cbfp_mul_conj(&q, &a00, &a12);
  provr_cbfp_sub(&c[7], &p, &q);

  provr_cbfp_t t0;
  provr_cbfp_t t1;
  provr_cbfp_t t2;
  provr_cbfp_mul(&t0, &a00, &c[0]);
  provr_cbfp_mul(&t1, &a01, &c[3]);
  provr_cbfp_mul(&t2, &a02, &c[6]);
  // First row of A times first column of the adjugate. The determinant of a Hermitian matrix is
  // real, so the imaginary parts are dropped.
  const vx_bfp_t det = Add(Add(Re(t0), Re(t1)), Re(t2));
  const vx_bfp_t inv = Keep(mm_bfp_div(kOne.mantissa, kOne.exponent, det.mantissa, det.exponent));

  SetRe(&a00, Mul(Re(c[0]), inv));
  SetRe(&a11, Mul(Re(c[4]), inv));
  SetRe(&a22, Mul(Re(c[8]), inv));
  provr_cbfp_scale(&a[3], inv, &c[3]);
  provr_cbfp_scale(&a[6], inv, &c[6]);
  provr_cbfp_scale(&a[7], inv, &c[7]);
  // The upper triangle is mirrored from the finished lower one, which keeps the result exactly
  // Hermitian.
  provr_cbfp_conj(&a01, &a[3]);
  provr_cbfp_conj(&a02, &a[6]);
  provr_cbfp_conj(&a12, &a[7]);
}

void provr_herm2_inverse(provr_cbfp_t* a, int32_t load, vx_bfp_t s, provr_cbfp_t* scratch) {
  if (provr_bfp_equal(s, kOne) == 0) {
    SetRe(&a[0], Mul(Re(a[0]), s));
    SetIm(&a[0], kZero);
    SetRe(&a[3], Mul(Re(a[3]), s));
    SetIm(&a[3], kZero);
    provr_cbfp_scale(&a[1], s, &a[1]);
    provr_cbfp_conj(&a[2], &a[1]);
  }
  if (load != 0) {
    vx_bfp_t mx = Re(a[0]);
    if (Gt(Re(a[3]), Re(a[0]))) mx = Re(a[3]);
    const vx_bfp_t l = Mul(mx, {load, 24});
    SetRe(&a[0], Add(Re(a[0]), l));
    SetRe(&a[3], Add(Re(a[3]), l));
  }
  // For a 2 x 2 matrix the adjugate swaps the diagonal and negates the off-diagonal: {2, 1, 1, 2}
  // has determinant 3 and inverse {2/3, -1/3, -1/3, 2/3}.
  const vx_bfp_t det = Sub(Mul(Re(a[0]), Re(a[3])), provr_cbfp_norm2(&a[1]));
  const vx_bfp_t inv = Keep(mm_bfp_div(kOne.mantissa, kOne.exponent, det.mantissa, det.exponent));
  provr_cbfp_t* c = scratch;
  c[0] = a[3];
  c[3] = a[0];
  c[1] = Make(Keep(mmb_bfp_neg(Re(a[1]))), Keep(mmb_bfp_neg(Im(a[1]))));
  SetRe(&a[0], Mul(Re(c[0]), inv));
  SetRe(&a[3], Mul(Re(c[3]), inv));
  provr_cbfp_scale(&a[1], inv, &c[1]);
  provr_cbfp_conj(&a[2], &a[1]);
}

// out is written row by row while later rows still read b, so out must overlap neither input.
void provr_mat3_mul_vec(const provr_cbfp_t* a, const provr_cbfp_t* b, provr_cbfp_t* out) {
  for (int32_t i = 0; i < 3; ++i) {
    provr_cbfp_t p0;
    provr_cbfp_t p1;
    provr_cbfp_t p2;
    provr_cbfp_mul(&p0, &a[3 * i], &b[0]);
    provr_cbfp_mul(&p1, &a[3 * i + 1], &b[1]);
    provr_cbfp_mul(&p2, &a[3 * i + 2], &b[2]);
    provr_cbfp_t s;
    provr_cbfp_add(&s, &p0, &p1);
    provr_cbfp_add(&out[i], &s, &p2);
  }
}

}  // extern "C"
