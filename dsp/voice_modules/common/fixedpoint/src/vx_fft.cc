// Real and complex fixed-point FFTs: 32-bit data, packed Q15 twiddles,
// radix-4 stages (radix-2 layers inside each butterfly) with a final radix-2
// stage for odd powers of two. The scaled kernels halve at every radix-2
// layer (round half to even), so they never overflow.
#include <string.h>

#include <type_traits>

#include "vx_fixed.h"
#include "vx_simd.h"

namespace {

// Halving of an exact sum or difference: u / 2 rounded half to even.
inline int32_t halve(int64_t u) {
  int64_t q = u >> 1;
  if (u & 1) q += q & 1;
  return vxf_sat32(q);
}

struct C32 {
  int32_t re, im;
};

// 32-bit data. kScaled selects halving adds; otherwise adds saturate.
template <bool kScaled>
struct Ops32 {
  using T = C32;
  static constexpr int kWords = 2;  // int32 words per value
  static int32_t add1(int32_t a, int32_t b) {
    return kScaled ? halve((int64_t)a + b) : vxf_sat32((int64_t)a + b);
  }
  static int32_t sub1(int32_t a, int32_t b) {
    return kScaled ? halve((int64_t)a - b) : vxf_sat32((int64_t)a - b);
  }
  static T load(const int32_t* p, int32_t i) { return {p[2 * i], p[2 * i + 1]}; }
  static void store(int32_t* p, int32_t i, T v) {
    p[2 * i] = v.re;
    p[2 * i + 1] = v.im;
  }
  static T add(T a, T b) { return {add1(a.re, b.re), add1(a.im, b.im)}; }
  static T sub(T a, T b) { return {sub1(a.re, b.re), sub1(a.im, b.im)}; }
  static T mul_i(T b) { return {vxf_neg32(b.im), b.re}; }
  static T mul_minus_i(T b) { return {b.im, vxf_neg32(b.re)}; }
  // y times a packed Q15 twiddle, each product rounded (Q31 x Q15).
  static T twiddle(T y, int32_t t) {
    const int16_t tr = vxf_re16(t), ti = vxf_im16(t);
    return {vxf_sat32((int64_t)vxf_rnd(y.re, tr) + vxf_rnd(vxf_neg32(y.im), ti)),
            vxf_sat32((int64_t)vxf_rnd(y.im, tr) + vxf_rnd(y.re, ti))};
  }
};

struct C16 {
  int16_t re, im;
};

// Packed complex 16-bit data with the same rules in 16 bits.
struct Ops16 {
  using T = C16;
  static constexpr int kWords = 1;
  static int16_t half16(int32_t u) {
    int32_t q = u >> 1;
    if (u & 1) q += q & 1;
    return vxf_sat16(q);
  }
  static int16_t neg16(int16_t v) { return v == -32768 ? (int16_t)32767 : (int16_t)-v; }
  static int16_t rnd16(int16_t a, int16_t b) {
    return vxf_sat16(((int32_t)a * b * 2 + 0x8000) >> 16);
  }
  static T load(const int32_t* p, int32_t i) { return {vxf_re16(p[i]), vxf_im16(p[i])}; }
  static void store(int32_t* p, int32_t i, T v) { p[i] = vxf_pack16(v.re, v.im); }
  static T add(T a, T b) { return {half16(a.re + b.re), half16(a.im + b.im)}; }
  static T sub(T a, T b) { return {half16(a.re - b.re), half16(a.im - b.im)}; }
  static T mul_i(T b) { return {neg16(b.im), b.re}; }
  static T mul_minus_i(T b) { return {b.im, neg16(b.re)}; }
  static T twiddle(T y, int32_t t) {
    const int16_t tr = vxf_re16(t), ti = vxf_im16(t);
    return {vxf_sat16((int32_t)rnd16(y.re, tr) + rnd16(neg16(y.im), ti)),
            vxf_sat16((int32_t)rnd16(y.im, tr) + rnd16(y.re, ti))};
  }
};

// Radix-4 butterfly on (x0, x1, x2, x3) with the twiddle triple (t0, t1, t2):
// results y0, y1 t1, y2 t0, y3 t2.
template <class Ops, bool kInverse>
inline void butterfly(typename Ops::T& x0, typename Ops::T& x1, typename Ops::T& x2,
                      typename Ops::T& x3, const int32_t* t) {
  using T = typename Ops::T;
  const T a = Ops::add(x0, x1), b = Ops::sub(x0, x1);
  const T c = Ops::add(x2, x3), d = Ops::sub(x2, x3);
  const T bp = kInverse ? Ops::mul_minus_i(b) : Ops::mul_i(b);
  const T y0 = Ops::add(a, c), y2 = Ops::sub(a, c);
  const T y1 = Ops::add(bp, d), y3 = Ops::sub(bp, d);
  x0 = y0;
  x1 = Ops::twiddle(y1, t[1]);
  x2 = Ops::twiddle(y2, t[0]);
  x3 = Ops::twiddle(y3, t[2]);
}

inline uint32_t bit_reverse(uint32_t v, int bits) {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = __builtin_bswap32(v);
  return bits > 0 ? v >> (32 - bits) : 0;
}

int log2_size(int32_t m) {
  if (m < 16 || m > 512 || (m & (m - 1)) != 0) return -1;
  return 31 - __builtin_clz((uint32_t)m);
}

// Complex FFT of m = 2^l values, natural order in and out; in and out must not
// overlap (see cfft()).
template <class Ops, bool kInverse>
void cfft_core(const int32_t* in, int32_t m, int l, const int32_t* tw, int32_t* out) {
  using T = typename Ops::T;
  // Stage 1: inputs read in bit-reversed order straight from `in`.
  const int32_t q = m / 4;
  for (int32_t t = 0; t < q; ++t) {
    const int32_t n = (int32_t)bit_reverse((uint32_t)t, l - 2);
    T x0 = Ops::load(in, n), x1 = Ops::load(in, n + 2 * q);
    T x2 = Ops::load(in, n + q), x3 = Ops::load(in, n + 3 * q);
    butterfly<Ops, kInverse>(x0, x1, x2, x3, tw + 3 * t);
    Ops::store(out, 4 * t, x0);
    Ops::store(out, 4 * t + 1, x1);
    Ops::store(out, 4 * t + 2, x2);
    Ops::store(out, 4 * t + 3, x3);
  }
  // Later radix-4 stages in place, group g using triple g.
  int32_t groups = q;
  for (int32_t span = 4; groups > 3; span *= 4) {
    groups = m / (4 * span);
    for (int32_t g = 0; g < groups; ++g) {
      const int32_t base = 4 * span * g;
      const int32_t* t = tw + 3 * g;
      for (int32_t k = 0; k < span; ++k) {
        const int32_t i0 = base + k;
        T x0 = Ops::load(out, i0), x1 = Ops::load(out, i0 + span);
        T x2 = Ops::load(out, i0 + 2 * span), x3 = Ops::load(out, i0 + 3 * span);
        butterfly<Ops, kInverse>(x0, x1, x2, x3, t);
        Ops::store(out, i0, x0);
        Ops::store(out, i0 + span, x1);
        Ops::store(out, i0 + 2 * span, x2);
        Ops::store(out, i0 + 3 * span, x3);
      }
    }
  }
  // Odd powers of two end with a radix-2 stage without twiddles.
  if (l & 1) {
    const int32_t h = m / 2;
    for (int32_t i = 0; i < h; ++i) {
      const T u = Ops::load(out, i), v = Ops::load(out, i + h);
      Ops::store(out, i, Ops::add(u, v));
      Ops::store(out, i + h, Ops::sub(u, v));
    }
  }
}

inline int32_t conj_twiddle(int32_t t) {
  const int16_t im = vxf_im16(t);
  return vxf_pack16(vxf_re16(t), im == -32768 ? (int16_t)32767 : (int16_t)-im);
}

// The scaled 32-bit transforms (the real transforms' cores) on SIMD registers:
// SSE2 (two complex values a register) and AVX2 (four), the same arithmetic
// as Ops32<true> in 32-bit lanes (vx_fft_simd.inc), chosen as vx_simd.h says.
#if defined(VX_SIMD_X86)
}  // namespace
#include <immintrin.h>
namespace {

// One complex value of 32-bit parts as one 64-bit word.
inline int64_t value_at(const int32_t* p, int32_t i) {
  int64_t v;
  memcpy(&v, p + 2 * i, sizeof v);
  return v;
}

// The lane operations every instruction set spells alike: `p` the
// intrinsics' prefix, `w` the width in their whole-register names.
#define VXS_LANE_OPS(p, w)                                          \
  VXS_INLINE V add(V a, V b) { return p##_add_epi32(a, b); }        \
  VXS_INLINE V sub(V a, V b) { return p##_sub_epi32(a, b); }        \
  VXS_INLINE V band(V a, V b) { return p##_and_si##w(a, b); }       \
  VXS_INLINE V bandnot(V a, V b) { return p##_andnot_si##w(a, b); } \
  VXS_INLINE V bor(V a, V b) { return p##_or_si##w(a, b); }         \
  VXS_INLINE V bxor(V a, V b) { return p##_xor_si##w(a, b); }       \
  template <int n>                                                  \
  VXS_INLINE V srai(V a) {                                          \
    return p##_srai_epi32(a, n);                                    \
  }                                                                 \
  template <int n>                                                  \
  VXS_INLINE V slli(V a) {                                          \
    return p##_slli_epi32(a, n);                                    \
  }                                                                 \
  template <int n>                                                  \
  VXS_INLINE V srli(V a) {                                          \
    return p##_srli_epi32(a, n);                                    \
  }                                                                 \
  VXS_INLINE V madd16(V a, V b) { return p##_madd_epi16(a, b); }    \
  VXS_INLINE V set1(int32_t v) { return p##_set1_epi32(v); }        \
  VXS_INLINE V zero() { return p##_setzero_si##w(); }

// The 64-bit steps of the twiddles' products (VXS_MUL32), alike in AVX2
// and AVX-512.
#define VXS_MUL32_OPS(p)                                       \
  VXS_INLINE V mul32(V a, V b) { return p##_mul_epi32(a, b); } \
  VXS_INLINE V add64(V a, V b) { return p##_add_epi64(a, b); } \
  VXS_INLINE V max32(V a, V b) { return p##_max_epi32(a, b); } \
  template <int n>                                             \
  VXS_INLINE V srli64(V a) {                                   \
    return p##_srli_epi64(a, n);                               \
  }                                                            \
  template <int n>                                             \
  VXS_INLINE V slli64(V a) {                                   \
    return p##_slli_epi64(a, n);                               \
  }

namespace sse2 {
#define VXS_FN __attribute__((target("sse2")))
#define VXS_INLINE __attribute__((target("sse2"), always_inline, unused)) inline
using V = __m128i;
constexpr int kValues = 2;
VXS_LANE_OPS(_mm, 128)
VXS_INLINE V cmpeq(V a, V b) { return _mm_cmpeq_epi32(a, b); }
VXS_INLINE V swap_parts(V v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)); }
VXS_INLINE V pick_re(V a, V b) {
  const V re = _mm_set_epi32(0, -1, 0, -1);
  return _mm_or_si128(_mm_and_si128(re, a), _mm_andnot_si128(re, b));
}
VXS_INLINE V select(V mask, V a, V b) {
  return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b));
}
VXS_INLINE V loadv(const int32_t* p, int32_t i) { return _mm_loadu_si128((const V*)(p + 2 * i)); }
VXS_INLINE void storev(int32_t* p, int32_t i, V v) { _mm_storeu_si128((V*)(p + 2 * i), v); }
VXS_INLINE V gather(const int32_t* p, const int32_t* n, int32_t off) {
  return _mm_set_epi64x(value_at(p, n[1] + off), value_at(p, n[0] + off));
}
VXS_INLINE V lanes3(const int32_t* p) { return _mm_set_epi32(p[3], p[3], p[0], p[0]); }
VXS_INLINE V lanes_of(int32_t t0, int32_t t1) { return _mm_set_epi32(t1, t1, t0, t0); }
// Split twiddles k and k + 1 (entries step k - 1 and step (k + 1) - 1).
template <bool kConj>
VXS_INLINE V split_twiddles(const int32_t* sp, int32_t k, int32_t step) {
  const int32_t t0 = sp[step * k - 1], t1 = sp[step * (k + 1) - 1];
  return kConj ? lanes_of(conj_twiddle(t0), conj_twiddle(t1)) : lanes_of(t0, t1);
}
VXS_INLINE V reverse(V v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)); }
VXS_INLINE void store_quads(int32_t* out, V x0, V x1, V x2, V x3) {
  storev(out, 0, _mm_unpacklo_epi64(x0, x1));
  storev(out, 2, _mm_unpacklo_epi64(x2, x3));
  storev(out, 4, _mm_unpackhi_epi64(x0, x1));
  storev(out, 6, _mm_unpackhi_epi64(x2, x3));
}
#include "vx_fft_simd.inc"
#undef VXS_FN
#undef VXS_INLINE
}  // namespace sse2

namespace avx2 {
#define VXS_FN __attribute__((target("avx2")))
#define VXS_INLINE __attribute__((target("avx2"), always_inline, unused)) inline
using V = __m256i;
constexpr int kValues = 4;
VXS_LANE_OPS(_mm256, 256)
VXS_INLINE V cmpeq(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
VXS_INLINE V swap_parts(V v) { return _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)); }
VXS_INLINE V pick_re(V a, V b) { return _mm256_blend_epi32(b, a, 0x55); }
VXS_INLINE V select(V mask, V a, V b) { return _mm256_blendv_epi8(a, b, mask); }
VXS_INLINE V loadv(const int32_t* p, int32_t i) {
  return _mm256_loadu_si256((const V*)(p + 2 * i));
}
VXS_INLINE void storev(int32_t* p, int32_t i, V v) { _mm256_storeu_si256((V*)(p + 2 * i), v); }
VXS_INLINE V gather(const int32_t* p, const int32_t* n, int32_t off) {
  return _mm256_set_epi64x(value_at(p, n[3] + off), value_at(p, n[2] + off),
                           value_at(p, n[1] + off), value_at(p, n[0] + off));
}
// p[0], p[3], p[6] from p[0 .. 7] and p[9] from p[2 .. 9]: no read past p[9],
// the last entry the scalar loop reads for these values.
VXS_INLINE V lanes3(const int32_t* p) {
  const V lo = _mm256_permutevar8x32_epi32(loadv(p, 0), _mm256_setr_epi32(0, 0, 3, 3, 6, 6, 6, 6));
  const V hi = _mm256_permutevar8x32_epi32(loadv(p, 1), _mm256_set1_epi32(7));
  return _mm256_blend_epi32(lo, hi, 0xC0);
}
// Split twiddles k .. k + 3 (entries step k - 1, step (k + 1) - 1, ...), one
// per value in both its lanes, straight from the table (no trip through
// memory the loads would wait on; plain loads, not a gather, which some
// processors run as slow microcode).
template <bool kConj>
VXS_INLINE V split_twiddles(const int32_t* sp, int32_t k, int32_t step) {
  const int32_t* e = sp + step * k - 1;
  const __m128i t = step == 1 ? _mm_loadu_si128((const __m128i*)e)
                              : _mm_setr_epi32(e[0], e[step], e[2 * step], e[3 * step]);
  const V x = _mm256_cvtepu32_epi64(t);
  const V v = _mm256_or_si256(x, _mm256_slli_epi64(x, 32));
  if (!kConj) return v;
  // conj_twiddle in every lane: the imaginary half negated, -32768 held at 32767.
  const V im = _mm256_srai_epi32(v, 16);
  const V neg =
      _mm256_min_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), im), _mm256_set1_epi32(32767));
  return _mm256_blend_epi16(v, _mm256_slli_epi32(neg, 16), 0xAA);
}
VXS_INLINE V reverse(V v) { return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(0, 1, 2, 3)); }
// The twiddle's products as 32 x 32-bit multiplies of the low lane of each
// value (twiddle_v in vx_fft_simd.inc).
#define VXS_MUL32 1
VXS_MUL32_OPS(_mm256)
VXS_INLINE V set1_64(int64_t v) { return _mm256_set1_epi64x(v); }
// A 4 x 4 transpose of 64-bit values: slot 4 i + j takes value i of xj.
VXS_INLINE void store_quads(int32_t* out, V x0, V x1, V x2, V x3) {
  const V a = _mm256_unpacklo_epi64(x0, x1), b = _mm256_unpackhi_epi64(x0, x1);
  const V c = _mm256_unpacklo_epi64(x2, x3), d = _mm256_unpackhi_epi64(x2, x3);
  storev(out, 0, _mm256_permute2x128_si256(a, c, 0x20));
  storev(out, 4, _mm256_permute2x128_si256(b, d, 0x20));
  storev(out, 8, _mm256_permute2x128_si256(a, c, 0x31));
  storev(out, 12, _mm256_permute2x128_si256(b, d, 0x31));
}
#include "vx_fft_simd.inc"
#undef VXS_FN
#undef VXS_INLINE
#undef VXS_MUL32
}  // namespace avx2

// The compiler's AVX-512 intrinsics pass an undefined register as the unused
// merge source of their masked forms, which its 32-bit builds report as maybe
// uninitialised.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512 {
#define VXS_FN __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))
#define VXS_INLINE \
  __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"), always_inline, unused)) inline
using V = __m512i;
constexpr int kValues = 8;
VXS_LANE_OPS(_mm512, 512)
VXS_INLINE V cmpeq(V a, V b) { return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b)); }
VXS_INLINE V swap_parts(V v) {
  return _mm512_shuffle_epi32(v, (_MM_PERM_ENUM)_MM_SHUFFLE(2, 3, 0, 1));
}
VXS_INLINE V pick_re(V a, V b) { return _mm512_mask_blend_epi32(0x5555, b, a); }
// Lanes of b where the mask's lanes are all ones, of a where they are zero.
VXS_INLINE V select(V mask, V a, V b) { return _mm512_ternarylogic_epi32(mask, a, b, 0xAC); }
VXS_INLINE V loadv(const int32_t* p, int32_t i) { return _mm512_loadu_si512(p + 2 * i); }
VXS_INLINE void storev(int32_t* p, int32_t i, V v) { _mm512_storeu_si512(p + 2 * i, v); }
// p[3 i] in lane pair i from p[0 .. 15] and p[6 .. 21]: no read past p[21],
// the last entry the scalar loop reads for these values.
VXS_INLINE V lanes3(const int32_t* p) {
  const V idx = _mm512_setr_epi32(0, 0, 3, 3, 6, 6, 9, 9, 12, 12, 15, 15, 28, 28, 31, 31);
  return _mm512_permutex2var_epi32(_mm512_loadu_si512(p), idx, _mm512_loadu_si512(p + 6));
}
template <bool kConj>
VXS_INLINE V split_twiddles(const int32_t* sp, int32_t k, int32_t step) {
  const int32_t* e = sp + step * k - 1;
  const __m256i t = step == 1
                        ? _mm256_loadu_si256((const __m256i*)e)
                        : _mm256_setr_epi32(e[0], e[step], e[2 * step], e[3 * step], e[4 * step],
                                            e[5 * step], e[6 * step], e[7 * step]);
  const V x = _mm512_cvtepu32_epi64(t);
  const V v = _mm512_or_si512(x, _mm512_slli_epi64(x, 32));
  if (!kConj) return v;
  const V im = _mm512_srai_epi32(v, 16);
  const V neg =
      _mm512_min_epi32(_mm512_sub_epi32(_mm512_setzero_si512(), im), _mm512_set1_epi32(32767));
  return _mm512_mask_blend_epi16(0xAAAAAAAAu, v, _mm512_slli_epi32(neg, 16));
}
VXS_INLINE V reverse(V v) {
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), v);
}
// Slot 4 i + j takes value i of xj.
VXS_INLINE void store_quads(int32_t* out, V x0, V x1, V x2, V x3) {
  const V a = _mm512_unpacklo_epi64(x0, x1), b = _mm512_unpackhi_epi64(x0, x1);
  const V c = _mm512_unpacklo_epi64(x2, x3), d = _mm512_unpackhi_epi64(x2, x3);
  const V t0 = _mm512_shuffle_i64x2(a, c, _MM_SHUFFLE(1, 0, 1, 0));
  const V t1 = _mm512_shuffle_i64x2(b, d, _MM_SHUFFLE(1, 0, 1, 0));
  const V t2 = _mm512_shuffle_i64x2(a, c, _MM_SHUFFLE(3, 2, 3, 2));
  const V t3 = _mm512_shuffle_i64x2(b, d, _MM_SHUFFLE(3, 2, 3, 2));
  storev(out, 0, _mm512_shuffle_i64x2(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)));
  storev(out, 8, _mm512_shuffle_i64x2(t0, t1, _MM_SHUFFLE(3, 1, 3, 1)));
  storev(out, 16, _mm512_shuffle_i64x2(t2, t3, _MM_SHUFFLE(2, 0, 2, 0)));
  storev(out, 24, _mm512_shuffle_i64x2(t2, t3, _MM_SHUFFLE(3, 1, 3, 1)));
}
#define VXS_MUL32 1
VXS_MUL32_OPS(_mm512)
VXS_INLINE V set1_64(int64_t v) { return _mm512_set1_epi64(v); }
// The saturating and halving steps in AVX-512's own forms: three-input
// logic and lane masks in place of the bitwise blends (the same results).
#define VXS_NATIVE_OPS 1
VXS_INLINE V neg_v(V x) {
  return _mm512_sub_epi32(zero(), _mm512_max_epi32(x, set1(INT32_MIN + 1)));
}
VXS_INLINE V sat_add_v(V a, V b) {
  const V s = add(a, b);
  // (a ^ s) & (b ^ s): its sign is an overflow.
  const __mmask16 ov = _mm512_movepi32_mask(_mm512_ternarylogic_epi32(a, b, s, 0x42));
  return _mm512_mask_mov_epi32(s, ov, bxor(srai<31>(a), set1(INT32_MAX)));
}
VXS_INLINE V halve_add_v(V a, V b) {
  const V x = bxor(a, b);
  const V q = add(band(a, b), srai<1>(x));
  return add(q, _mm512_ternarylogic_epi32(x, q, set1(1), 0x80));
}
VXS_INLINE V halve_sub_v(V a, V b) {
  const V x = bxor(a, b);
  // (a | ~b) - (~x >> 1), then up by x & q & 1 unless q is 2^31 - 1.
  const V q = sub(_mm512_ternarylogic_epi32(a, b, b, 0xF3), srai<1>(bxor(x, set1(-1))));
  const __mmask16 room = _mm512_cmpneq_epi32_mask(q, set1(INT32_MAX));
  return _mm512_mask_add_epi32(q, room, q, _mm512_ternarylogic_epi32(x, q, set1(1), 0x80));
}
VXS_INLINE V unwrap_v(V r) {
  return _mm512_mask_sub_epi32(r, _mm512_cmpeq_epi32_mask(r, set1(INT32_MIN)), r, set1(1));
}
// Registers of two runs of four values: the first stage's bit-reversed
// gathers and the radix-4 stage of span 4, two groups a register.
#define VXS_WIDE 1
using Idx = __m256i;
// bit_reverse(i, bits) for i = 0 .. 7 (bits >= 3).
VXS_INLINE Idx low_reversed(int bits) {
  const int s = bits - 3;
  return _mm256_setr_epi32(0, 4 << s, 2 << s, 6 << s, 1 << s, 5 << s, 3 << s, 7 << s);
}
VXS_INLINE Idx or_index(Idx low, int32_t high) {
  return _mm256_or_si256(low, _mm256_set1_epi32(high));
}
// Eight plain 64-bit loads: on processors whose gathers are microcoded
// (a mitigation) a gather instruction costs several times as much.
VXS_INLINE V gather_at(const int32_t* p, Idx n, int32_t off) {
  alignas(32) int32_t at[8];
  _mm256_store_si256((__m256i*)at, n);
  return _mm512_set_epi64(value_at(p, at[7] + off), value_at(p, at[6] + off),
                          value_at(p, at[5] + off), value_at(p, at[4] + off),
                          value_at(p, at[3] + off), value_at(p, at[2] + off),
                          value_at(p, at[1] + off), value_at(p, at[0] + off));
}
VXS_INLINE V halves(int32_t a, int32_t b) {
  return _mm512_mask_blend_epi32(0xFF00, _mm512_set1_epi32(a), _mm512_set1_epi32(b));
}
VXS_INLINE V load_halves(const int32_t* p, int32_t i, int32_t j) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256((const __m256i*)(p + 2 * i))),
                            _mm256_loadu_si256((const __m256i*)(p + 2 * j)), 1);
}
VXS_INLINE void store_halves(int32_t* p, int32_t i, int32_t j, V v) {
  _mm256_storeu_si256((__m256i*)(p + 2 * i), _mm512_castsi512_si256(v));
  _mm256_storeu_si256((__m256i*)(p + 2 * j), _mm512_extracti64x4_epi64(v, 1));
}
#include "vx_fft_simd.inc"
#undef VXS_FN
#undef VXS_INLINE
#undef VXS_MUL32
#undef VXS_WIDE
#undef VXS_NATIVE_OPS
}  // namespace avx512
#pragma GCC diagnostic pop

#undef VXS_LANE_OPS
#undef VXS_MUL32_OPS
#endif  // x86

// The first bin the scalar split loop takes, after the SIMD forms': each
// narrower form takes the bins left before the middle by the wider one.
template <bool kConj>
int32_t split_simd(int32_t* c, int32_t m, const int32_t* sp, int32_t step) {
#if defined(VX_SIMD_X86)
  switch (vx_simd_level()) {
    case 3: {
      const int32_t k = avx512::split_pairs<kConj>(c, m, sp, step, 1);
      return sse2::split_pairs<kConj>(c, m, sp, step, avx2::split_pairs<kConj>(c, m, sp, step, k));
    }
    case 2:
      return sse2::split_pairs<kConj>(c, m, sp, step, avx2::split_pairs<kConj>(c, m, sp, step, 1));
    case 1:
      return sse2::split_pairs<kConj>(c, m, sp, step, 1);
    default:
      break;
  }
#else
  (void)c, (void)m, (void)sp, (void)step;
#endif
  return 1;
}

// The core for Ops; the scaled 32-bit kernels take the widest SIMD form the
// processor has.
template <class Ops, bool kInverse>
void run_core(const int32_t* in, int32_t m, int l, const int32_t* tw, int32_t* out) {
#if defined(VX_SIMD_X86)
  if (std::is_same<Ops, Ops32<true>>::value) {
    switch (vx_simd_level()) {
      case 3:
        // Eight values a register need eight first-stage butterflies.
        if (m >= 32) {
          avx512::cfft_scaled<kInverse>(in, m, l, tw, out);
        } else {
          avx2::cfft_scaled<kInverse>(in, m, l, tw, out);
        }
        return;
      case 2:
        avx2::cfft_scaled<kInverse>(in, m, l, tw, out);
        return;
      case 1:
        sse2::cfft_scaled<kInverse>(in, m, l, tw, out);
        return;
      default:
        break;
    }
  }
#endif
  cfft_core<Ops, kInverse>(in, m, l, tw, out);
}

bool overlaps(const void* a, size_t a_bytes, const void* b, size_t b_bytes) {
  const char* pa = (const char*)a;
  const char* pb = (const char*)b;
  return pa < pb + b_bytes && pb < pa + a_bytes;
}

// Runs the transform; an input that overlaps the output is read from a copy
// (the first stage reads in bit-reversed order, so it cannot run in place).
template <class Ops, bool kInverse>
void cfft(const int32_t* in, int32_t m, const int32_t* tw, int32_t* out) {
  const int l = log2_size(m);
  if (l < 0) return;
  const size_t bytes = (size_t)m * Ops::kWords * sizeof(int32_t);
  if (overlaps(in, bytes, out, bytes)) {
    int32_t copy[512 * 2];
    memcpy(copy, in, bytes);
    run_core<Ops, kInverse>(copy, m, l, tw, out);
  } else {
    run_core<Ops, kInverse>(in, m, l, tw, out);
  }
}

// Turns the m-point complex FFT Z of the packed real input (in c[0 .. m-1])
// into the m + 1 bins of the real spectrum; split entry step k - 1 for bin k.
void split_forward(int32_t* c, int32_t m, const int32_t* sp, int32_t step) {
  using O = Ops32<true>;
  const C32 z0 = O::load(c, 0);
  O::store(c, 0, {vxf_sat32((int64_t)z0.re + z0.im), 0});
  O::store(c, m, {vxf_sat32((int64_t)z0.re - z0.im), 0});
  for (int32_t k = split_simd<false>(c, m, sp, step); k <= m / 2; ++k) {
    const C32 zk = O::load(c, k), zm = O::load(c, m - k);
    const C32 e = {halve((int64_t)zk.re + zm.re), halve((int64_t)zk.im - zm.im)};
    const C32 o = {halve((int64_t)zk.re - zm.re), halve((int64_t)zk.im + zm.im)};
    const C32 p = O::twiddle(o, sp[step * k - 1]);
    O::store(c, k, {vxf_sat32((int64_t)e.re - p.re), vxf_sat32((int64_t)e.im - p.im)});
    O::store(c, m - k,
             {vxf_sat32((int64_t)e.re + p.re), vxf_neg32(vxf_sat32((int64_t)e.im + p.im))});
  }
}

// Merges the m + 1 bins of a real spectrum into the m-point complex sequence
// whose inverse FFT gives the real samples.
void split_inverse(int32_t* c, int32_t m, const int32_t* sp, int32_t step) {
  using O = Ops32<true>;
  const C32 y0 = O::load(c, 0), ym = O::load(c, m);
  O::store(c, 0, {halve((int64_t)y0.re + ym.re), halve((int64_t)y0.re - ym.re)});
  for (int32_t k = split_simd<true>(c, m, sp, step); k <= m / 2; ++k) {
    const C32 yk = O::load(c, k), yr = O::load(c, m - k);
    const C32 e = {halve((int64_t)yk.re + yr.re), halve((int64_t)yk.im - yr.im)};
    const C32 o = {halve((int64_t)yk.re - yr.re), halve((int64_t)yk.im + yr.im)};
    const C32 p = O::twiddle(o, conj_twiddle(sp[step * k - 1]));
    O::store(c, k, {vxf_sat32((int64_t)e.re - p.re), vxf_sat32((int64_t)e.im - p.im)});
    O::store(c, m - k,
             {vxf_sat32((int64_t)e.re + p.re), vxf_neg32(vxf_sat32((int64_t)e.im + p.im))});
  }
}

bool real_size_ok(int32_t n) { return n == 128 || n == 256 || n == 512; }

// The caller's scratch area advanced to the next multiple of `align` bytes.
int32_t* aligned_in(void* scratch, uintptr_t align) {
  const uintptr_t p = ((uintptr_t)scratch + align - 1) & ~(align - 1);
  return (int32_t*)p;
}

}  // namespace

extern "C" {

void vx_cfft32_scaled(const int32_t* in, int32_t m, const int32_t* tw, int32_t* out) {
  cfft<Ops32<true>, false>(in, m, tw, out);
}

void vx_cfft32(const int32_t* in, int32_t m, const int32_t* tw, int32_t* out) {
  cfft<Ops32<false>, false>(in, m, tw, out);
}

void vx_cifft32(const int32_t* in, int32_t m, const int32_t* tw, int32_t* out) {
  cfft<Ops32<true>, true>(in, m, tw, out);
}

void vx_cfft16(const int32_t* in, int32_t m, const int32_t* tw, int32_t* out) {
  cfft<Ops16, false>(in, m, tw, out);
}

void vx_fft4_c32(int32_t* p) {
  using O = Ops32<true>;
  const C32 p0 = O::load(p, 0), p1 = O::load(p, 1), p2 = O::load(p, 2), p3 = O::load(p, 3);
  const C32 a = O::add(p0, p1), b = O::sub(p0, p1), c = O::add(p2, p3), d = O::sub(p2, p3);
  const C32 bp = O::mul_minus_i(b);
  O::store(p, 0, O::add(a, c));
  O::store(p, 1, O::add(bp, d));
  O::store(p, 2, O::sub(a, c));
  O::store(p, 3, O::sub(bp, d));
}

void vx_rfft32_tab(const int32_t* in, int32_t n, const int32_t* tw, const int32_t* sp, int32_t* out,
                   int32_t unused) {
  if (!real_size_ok(n)) return;
  const int32_t m = n / 2;
  // The N real samples read as N/2 complex values (x[2k], x[2k + 1]).
  vx_cfft32_scaled(in, m, tw, out);
  split_forward(out, m, sp, 512 / n);
}

void vx_rifft32_tab(int32_t* in, int32_t n, const int32_t* tw, const int32_t* sp, int32_t* out) {
  if (!real_size_ok(n)) return;
  const int32_t m = n / 2;
  split_inverse(in, m, sp, 512 / n);
  vx_cifft32(in, m, tw, out);
}

void vx_rfft32(const int32_t* in, int32_t n, const int32_t* tw, const int32_t* sp, int32_t* out,
               void* scratch) {
  if (!real_size_ok(n)) return;
  const int32_t m = n / 2;
  int32_t* work = aligned_in(scratch, 4096);
  memcpy(work, in, (size_t)n * sizeof(int32_t));
  vx_cfft32(work, m, tw, out);
  split_forward(out, m, sp, 1);
}

void vx_rifft32(int32_t* in, int32_t n, const int32_t* tw, const int32_t* sp, int32_t* out,
                void* scratch) {
  if (!real_size_ok(n)) return;
  const int32_t m = n / 2;
  split_inverse(in, m, sp, 1);
  int32_t* work = aligned_in(scratch, 8192);
  memcpy(work, in, (size_t)n * sizeof(int32_t));
  vx_cifft32(work, m, tw, out);
}

}  // extern "C"
