// NLMS kernels, the path-change detector and the per-bin spectral kernels.
#include "vx_adapt.h"

#include "vx_fixed.h"
#include "vx_simd.h"

namespace {

// Lag of memory position i in the interleaved tap layout (lag 4g+1 and 4g+2
// exchanged within every group of four).
inline int32_t lag_of(int32_t i) {
  const int32_t k = i & 3;
  return (i & ~3) + (k == 1 ? 2 : (k == 2 ? 1 : k));
}

// Signed 64-bit shift: positive counts shift left with saturation.
inline int64_t shift64(int64_t v, int32_t s) {
  return s >= 0 ? vx_shl64_sat(v, s) : vxf_asr64(v, -s);
}

// A saturated 64-bit term (a large step shift) would overflow the sum; any
// term beyond +-2^33 saturates the tap the same way.
inline int32_t add_tap(int32_t w, int64_t t) {
  const int64_t lim = (int64_t)1 << 33;
  return vxf_sat32((int64_t)w + (t > lim ? lim : (t < -lim ? -lim : t)));
}

// Sign-extended part shifted by s in 32 bits without saturation.
inline int32_t shift_wrap(int32_t v, int32_t s) {
  if (s >= 0) return s >= 32 ? 0 : (int32_t)((uint32_t)v << s);
  return s <= -32 ? (v < 0 ? -1 : 0) : v >> (-s);
}

// (a x f x 2) >> 16, saturated (a truncating Q31-by-Q15 product).
inline int32_t mulq15(int32_t a, int16_t f) { return vxf_sat32(((int64_t)a * f * 2) >> 16); }

// One pass over the taps, four a step: the update of w (which may be a or b)
// with the window one sample older, then both negated dot products with the
// updated taps. For the group at g, p[-k] = u[t - g - k] is r[k] of that group.
template <class Term>
inline void upd_dot_pass(int64_t* ya, int64_t* yb, int32_t* w, const int32_t* a, const int32_t* b,
                         const int16_t* u, int32_t t, Term term, int32_t from = 0, int64_t sa = 0,
                         int64_t sb = 0) {
  for (int32_t g = from; g < t; g += 4) {
    const int16_t* p = u + t - g;
    const int16_t r0 = p[0], r1 = p[-1], r2 = p[-2], r3 = p[-3], r4 = p[-4];
    // Memory order (lag 0, lag 2, lag 1, lag 3): lag j takes r[j + 1].
    w[g] = add_tap(w[g], term(r1));
    w[g + 1] = add_tap(w[g + 1], term(r3));
    w[g + 2] = add_tap(w[g + 2], term(r2));
    w[g + 3] = add_tap(w[g + 3], term(r4));
    sa += (int64_t)a[g] * r0 + (int64_t)a[g + 1] * r2 + (int64_t)a[g + 2] * r1 +
          (int64_t)a[g + 3] * r3;
    sb += (int64_t)b[g] * r0 + (int64_t)b[g + 1] * r2 + (int64_t)b[g + 2] * r1 +
          (int64_t)b[g + 3] * r3;
  }
  *ya = -sa;
  *yb = -sb;
}

// Both negated dot products in one pass (from tap `from` with the sums so far).
inline void dot2_pass(int64_t* ya, int64_t* yb, const int32_t* a, const int32_t* b,
                      const int16_t* u, int32_t t, int32_t from = 0, int64_t sa = 0,
                      int64_t sb = 0) {
  for (int32_t g = from; g < t; g += 4) {
    const int16_t* p = u + t - g;
    const int16_t r0 = p[0], r1 = p[-1], r2 = p[-2], r3 = p[-3];
    sa += (int64_t)a[g] * r0 + (int64_t)a[g + 1] * r2 + (int64_t)a[g + 2] * r1 +
          (int64_t)a[g + 3] * r3;
    sb += (int64_t)b[g] * r0 + (int64_t)b[g + 1] * r2 + (int64_t)b[g + 2] * r1 +
          (int64_t)b[g + 3] * r3;
  }
  *ya = -sa;
  *yb = -sb;
}

#if defined(VX_SIMD_X86)
}  // namespace
#include <immintrin.h>
namespace {
// The passes eight taps a register with AVX2: the products of 32-bit taps and
// 16-bit samples summed exactly in 64-bit lanes (integer sums, so the order
// does not change them), and the 32-bit form of the update where its term
// fits 32 bits. Each starts at tap g, adds its products to the sums and
// returns the first tap group left to the scalar loop.
namespace avx2 {
#define VXA_FN __attribute__((target("avx2")))
#define VXA_INLINE __attribute__((target("avx2"), always_inline)) inline

// The samples of the eight taps at memory positions g .. g + 7 from the
// window p = u + t - g: position g + i takes p[-lag_of(i)], sign-extended.
VXA_INLINE __m256i window8(const int16_t* p) {
  const __m128i v = _mm_loadu_si128((const __m128i*)(p - 7));  // element e is p[e - 7]
  const __m128i order = _mm_setr_epi8(14, 15, 10, 11, 12, 13, 8, 9, 6, 7, 2, 3, 4, 5, 0, 1);
  return _mm256_cvtepi16_epi32(_mm_shuffle_epi8(v, order));
}

// acc + w r over the eight lanes, as four 64-bit sums.
VXA_INLINE __m256i mac64(__m256i acc, __m256i w, __m256i r) {
  acc = _mm256_add_epi64(acc, _mm256_mul_epi32(w, r));
  return _mm256_add_epi64(acc,
                          _mm256_mul_epi32(_mm256_srli_epi64(w, 32), _mm256_srli_epi64(r, 32)));
}

VXA_INLINE int64_t sum64(__m256i v) {
  alignas(32) int64_t x[4];
  _mm256_store_si256((__m256i*)x, v);
  return x[0] + x[1] + x[2] + x[3];
}

// vxf_sat32(w + d) in every lane.
VXA_INLINE __m256i sat_add(__m256i a, __m256i b) {
  const __m256i s = _mm256_add_epi32(a, b);
  const __m256i ov =
      _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s)), 31);
  const __m256i lim = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
  return _mm256_blendv_epi8(s, lim, ov);
}

VXA_INLINE __m256i load8(const int32_t* p) { return _mm256_loadu_si256((const __m256i*)p); }

VXA_FN int32_t dot2(int64_t* sa, int64_t* sb, const int32_t* a, const int32_t* b, const int16_t* u,
                    int32_t t, int32_t g) {
  __m256i xa = _mm256_setzero_si256(), xb = _mm256_setzero_si256();
  for (; g + 8 <= t; g += 8) {
    const __m256i r = window8(u + t - g);
    xa = mac64(xa, load8(a + g), r);
    xb = mac64(xb, load8(b + g), r);
  }
  *sa += sum64(xa);
  *sb += sum64(xb);
  return g;
}

// upd_dot_pass with the term (m r) >> sh, 0 <= sh <= 31, a 32-bit value.
VXA_FN int32_t upd_dot_shr(int64_t* sa, int64_t* sb, int32_t* w, const int32_t* a, const int32_t* b,
                           const int16_t* u, int32_t t, int16_t m, int32_t sh, int32_t g) {
  // Each lane's sample is sign-extended, so its upper 16 bits meet a zero.
  const __m256i mv = _mm256_set1_epi32((uint16_t)m);
  const __m128i count = _mm_cvtsi32_si128(sh);
  __m256i xa = _mm256_setzero_si256(), xb = _mm256_setzero_si256();
  // The updated taps straight from their register where w is a or b.
  const bool wa = w == a, wb = w == b;
  for (; g + 8 <= t; g += 8) {
    const int16_t* p = u + t - g;
    const __m256i term = _mm256_sra_epi32(_mm256_madd_epi16(window8(p - 1), mv), count);
    const __m256i nw = sat_add(load8(w + g), term);
    _mm256_storeu_si256((__m256i*)(w + g), nw);
    const __m256i r = window8(p);  // the dot products see the updated taps
    xa = mac64(xa, wa ? nw : load8(a + g), r);
    xb = mac64(xb, wb ? nw : load8(b + g), r);
  }
  *sa += sum64(xa);
  *sb += sum64(xb);
  return g;
}
#undef VXA_FN
#undef VXA_INLINE
}  // namespace avx2

// The same passes sixteen taps a register with AVX-512 (F, BW, DQ and VL);
// the AVX2 forms take the last group of eight. The compiler's AVX-512
// intrinsics pass an undefined register as the unused merge source of their
// masked forms, which it reports as (maybe) uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512 {
#define VXA_FN __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))
#define VXA_INLINE \
  __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"), always_inline)) inline

// The samples of the sixteen taps at g .. g + 15 from p = u + t - g: position
// g + i takes p[-lag_of(i)] and g + 8 + i takes p[-8 - lag_of(i)], read as one
// load of p[-15 .. 0] (element e is p[e - 15]), the same samples as two
// eight-tap windows.
VXA_INLINE __m512i window16(const int16_t* p) {
  const __m256i v = _mm256_loadu_si256((const __m256i*)(p - 15));
  const __m256i order = _mm256_setr_epi16(15, 13, 14, 12, 11, 9, 10, 8, 7, 5, 6, 4, 3, 1, 2, 0);
  return _mm512_cvtepi16_epi32(_mm256_permutexvar_epi16(order, v));
}

VXA_INLINE __m512i mac64(__m512i acc, __m512i w, __m512i r) {
  acc = _mm512_add_epi64(acc, _mm512_mul_epi32(w, r));
  return _mm512_add_epi64(acc,
                          _mm512_mul_epi32(_mm512_srli_epi64(w, 32), _mm512_srli_epi64(r, 32)));
}

VXA_INLINE __m512i sat_add(__m512i a, __m512i b) {
  const __m512i s = _mm512_add_epi32(a, b);
  // (a ^ s) & (b ^ s): its sign is an overflow.
  const __mmask16 ov = _mm512_movepi32_mask(_mm512_ternarylogic_epi32(a, b, s, 0x42));
  const __m512i lim = _mm512_xor_si512(_mm512_srai_epi32(a, 31), _mm512_set1_epi32(INT32_MAX));
  return _mm512_mask_mov_epi32(s, ov, lim);
}

VXA_INLINE __m512i load16(const int32_t* p) { return _mm512_loadu_si512(p); }

VXA_FN int32_t dot2(int64_t* sa, int64_t* sb, const int32_t* a, const int32_t* b, const int16_t* u,
                    int32_t t) {
  __m512i xa = _mm512_setzero_si512(), xb = _mm512_setzero_si512();
  int32_t g = 0;
  for (; g + 16 <= t; g += 16) {
    const __m512i r = window16(u + t - g);
    xa = mac64(xa, load16(a + g), r);
    xb = mac64(xb, load16(b + g), r);
  }
  *sa += _mm512_reduce_add_epi64(xa);
  *sb += _mm512_reduce_add_epi64(xb);
  return g;
}

VXA_FN int32_t upd_dot_shr(int64_t* sa, int64_t* sb, int32_t* w, const int32_t* a, const int32_t* b,
                           const int16_t* u, int32_t t, int16_t m, int32_t sh) {
  const __m512i mv = _mm512_set1_epi32((uint16_t)m);
  const __m128i count = _mm_cvtsi32_si128(sh);
  __m512i xa = _mm512_setzero_si512(), xb = _mm512_setzero_si512();
  int32_t g = 0;
  // The updated taps straight from their register where w is a or b.
  const bool wa = w == a, wb = w == b;
  for (; g + 16 <= t; g += 16) {
    const int16_t* p = u + t - g;
    const __m512i term = _mm512_sra_epi32(_mm512_madd_epi16(window16(p - 1), mv), count);
    const __m512i nw = sat_add(load16(w + g), term);
    _mm512_storeu_si512(w + g, nw);
    const __m512i r = window16(p);  // the dot products see the updated taps
    xa = mac64(xa, wa ? nw : load16(a + g), r);
    xb = mac64(xb, wb ? nw : load16(b + g), r);
  }
  *sa += _mm512_reduce_add_epi64(xa);
  *sb += _mm512_reduce_add_epi64(xb);
  return g;
}
#undef VXA_FN
#undef VXA_INLINE
}  // namespace avx512
#pragma GCC diagnostic pop
#endif

// The four-range update (16-bit m, signed shift s) with the range chosen once
// per pass instead of once per tap.
inline void upd_dot_sh_pass(int64_t* ya, int64_t* yb, int32_t* w, const int32_t* a,
                            const int32_t* b, const int16_t* u, int32_t t, int16_t m, int32_t s) {
  if (s <= -17) {
    const int32_t sh = -s >= 31 ? 31 : -s;  // a 32-bit product shifted 31 or more keeps its sign
    const auto term = [=](int16_t r) { return (int64_t)(((int32_t)m * r) >> sh); };
#if defined(VX_SIMD_X86)
    const int level = vx_simd_level();
    if (level >= 2) {
      int64_t sa = 0, sb = 0;
      int32_t from = level >= 3 ? avx512::upd_dot_shr(&sa, &sb, w, a, b, u, t, m, sh) : 0;
      from = avx2::upd_dot_shr(&sa, &sb, w, a, b, u, t, m, sh, from);
      upd_dot_pass(ya, yb, w, a, b, u, t, term, from, sa, sb);
      return;
    }
#endif
    upd_dot_pass(ya, yb, w, a, b, u, t, term);
  } else if (s <= 0) {
    const int32_t mm = (int32_t)m * (1 << (16 + s));
    upd_dot_pass(ya, yb, w, a, b, u, t, [=](int16_t r) { return ((int64_t)mm * r) >> 16; });
  } else if (s <= 15) {
    const int32_t mm = (int32_t)m * (1 << s);
    upd_dot_pass(ya, yb, w, a, b, u, t, [=](int16_t r) { return (int64_t)mm * r; });
  } else {
    upd_dot_pass(ya, yb, w, a, b, u, t, [=](int16_t r) { return vx_shl64_sat((int64_t)m * r, s); });
  }
}

// Both negated dot products, eight taps a register where the processor can.
inline void dot2_fast(int64_t* ya, int64_t* yb, const int32_t* a, const int32_t* b,
                      const int16_t* u, int32_t t) {
#if defined(VX_SIMD_X86)
  const int level = vx_simd_level();
  if (level >= 2) {
    int64_t sa = 0, sb = 0;
    int32_t from = level >= 3 ? avx512::dot2(&sa, &sb, a, b, u, t) : 0;
    from = avx2::dot2(&sa, &sb, a, b, u, t, from);
    dot2_pass(ya, yb, a, b, u, t, from, sa, sb);
    return;
  }
#endif
  dot2_pass(ya, yb, a, b, u, t);
}

}  // namespace

extern "C" {

void vx_dot2_rev(int64_t* ya, int64_t* yb, const int32_t* wa, const int32_t* wb, const int16_t* u,
                 int32_t t) {
  dot2_fast(ya, yb, wa, wb, u, t);
}

void vx_nlms_update2(int32_t* w, const int16_t* u, int32_t t, int32_t m, int32_t s) {
  for (int32_t i = 0; i < t; ++i) {
    w[i] = add_tap(w[i], shift64((int64_t)m * u[t - lag_of(i)], s));
  }
}

void vx_nlms_upd_dot(int64_t* ya, int64_t* yb, int32_t* w, const int32_t* v, const int16_t* u,
                     int32_t m, int32_t t) {
  upd_dot_pass(ya, yb, w, w, v, u, t, [=](int16_t r) { return (int64_t)m * r; });
}

void vx_nlms_upd_dot_s(int64_t* ya, int64_t* yb, int32_t* w, const int32_t* v, const int16_t* u,
                       int32_t m, int32_t t, int32_t s) {
  if (s > 16) {
    const int32_t m16 = vxf_lo16(m);
    const int32_t sh = s >= 31 ? 31 : s;  // shifted 31 or more a 32-bit product keeps its sign
    upd_dot_pass(ya, yb, w, w, v, u, t, [=](int16_t r) { return (int64_t)((m16 * r) >> sh); });
  } else {
    const int32_t ms = (int32_t)((uint32_t)m << (16 - s > 31 ? 31 : 16 - s));
    upd_dot_pass(ya, yb, w, w, v, u, t, [=](int16_t r) { return ((int64_t)ms * r) >> 16; });
  }
}

void vx_nlms_upd_dot_b(int64_t* ya, int64_t* yb, int32_t* w, const int32_t* v, const int16_t* u,
                       int32_t m, int32_t t, int32_t s) {
  const int16_t m16 = vxf_lo16(m);
  if (s >= 0) {
    upd_dot_pass(ya, yb, w, w, v, u, t,
                 [=](int16_t r) { return vx_shl64_sat((int64_t)m16 * r, s); });
  } else {
    const int32_t sh = -s >= 63 ? 63 : -s;
    upd_dot_pass(ya, yb, w, w, v, u, t, [=](int16_t r) { return ((int64_t)m16 * r) >> sh; });
  }
}

int64_t vx_nlms_term_sh(int16_t m, int32_t s, int16_t r) {
  if (s <= -17) {
    const int32_t p = (int32_t)m * r;
    return s <= -32 ? (p < 0 ? -1 : 0) : (p >> -s);
  }
  if (s <= 0) return ((int64_t)((int32_t)m * (1 << (16 + s))) * r) >> 16;
  if (s <= 15) return (int64_t)((int32_t)m * (1 << s)) * r;
  return vx_shl64_sat((int64_t)m * r, s);
}

void vx_nlms_upd_dot_sh(int64_t* ya, int64_t* yb, int32_t* w, const int32_t* v, const int16_t* u,
                        int32_t m, int32_t t, int32_t s) {
  const int16_t m16 = vxf_lo16(m);
  if (m16 != 0) {
    upd_dot_sh_pass(ya, yb, w, w, v, u, t, m16, s);
  } else {
    dot2_fast(ya, yb, w, v, u, t);
  }
}

void vx_nlms_block(const int16_t* settings, vx_nlms_taps_t* taps, vx_nlms_frame_t* frame,
                   int64_t* stats, vx_nlms_state_t* st) {
  const int32_t a = settings[0];
  const int32_t t = settings[1];
  const int32_t qs = settings[2] - a - 15;
  const int32_t reduce = settings[3];
  const int32_t period = settings[4];
  const int32_t b = st->energy_shift;
  int16_t m = st->m;
  int16_t s = st->s;
  int32_t e_run = st->energy;
  int32_t* target = taps->pending != nullptr ? taps->pending : taps->a;
  int16_t countdown = taps->countdown;
  const int16_t* x = frame->ref;
  for (int32_t n = 0; n < frame->frame_len; ++n) {
    const int16_t* u = x + n - 1;  // r[j] = u[t - j], newest x[n + t - 1]
    // 1. The pending step of the previous sample, and 2. both estimates, in one
    // pass over the taps.
    int64_t da, db;
    if (n > 0 && frame->hold != 1 && m != 0) {
      upd_dot_sh_pass(&da, &db, target, taps->a, taps->b, u, t, m, s);
    } else {
      dot2_fast(&da, &db, taps->a, taps->b, u, t);
    }
    const int32_t ya = vxf_sat32(shift64(da, qs));
    const int32_t yb = vxf_sat32(shift64(db, qs));
    // 3. Errors and outputs.
    const int16_t m0 = frame->mic[n];
    const int32_t xin = vxf_shl32(m0, 16 - a);
    const int32_t ea = vxf_sat32((int64_t)xin - ya);
    const int32_t eb = vxf_sat32((int64_t)xin - yb);
    const int16_t ea16 = vxf_hi16(vxf_shl32(ea, a));
    const int16_t eb16 = vxf_hi16(vxf_shl32(eb, a));
    frame->mic[n] = eb16;
    frame->est_fg[n] = vxf_hi16(vxf_shl32(yb, a));
    frame->est_bg[n] = vxf_hi16(vxf_shl32(ya, a));
    frame->err_bg[n] = ea16;
    // 4. Energy with the entering sample.
    const int16_t r_in = x[n + t - 1];
    const int16_t r_out = x[n];
    const int32_t e_upd = vxf_sat32((int64_t)e_run + vxf_shl32(vxf_mul16(r_in, r_in), -b));
    // 5. The step for the next sample.
    int32_t e = vxf_shl32(ea, a);
    int32_t r = 0;
    bool fg = false;
    if (period >= 1) {
      if (countdown == 0) {
        e = vxf_shl32(eb, a);
        r = reduce;
        countdown = (int16_t)(period - 1);
        fg = true;
      } else {
        countdown = (int16_t)(countdown - 1);
      }
    }
    int16_t x0 = 0;
    const int32_t q0 = vx_div_bfp32(e, e_upd, &x0);
    // The negated, rounded upper half; +2^15 (from -2^31) is held at 32767.
    m = vxf_sat16(-((((int64_t)q0 >> 15) + 1) >> 1));
    int32_t sn = st->mu - r + x0;
    if (fg && sn > st->fg_cap) sn = st->fg_cap;
    s = (int16_t)sn;
    target = fg ? taps->b : taps->a;
    if (frame->hold == 1) m = 0;
    // 6. Statistics.
    stats[1] += vxf_mul16(ea16, ea16);
    stats[3] += vxf_mul16(eb16, eb16);
    stats[4] += vxf_mul16(m0, m0);
    stats[0] += vxf_mul16(r_out, r_out);
    stats[2] += vxf_mul16(ea16, m0);
    // 7. The sample leaving the window.
    e_run = vxf_sat32((int64_t)e_upd - vxf_shl32(vxf_mul16(r_out, r_out), -b));
  }
  st->m = m;
  st->s = s;
  st->energy = e_run;
  taps->pending = target;
  taps->countdown = countdown;
}

int32_t vx_path_change_detect(vx_pcd_t* d, const int16_t* p, const int32_t* b, const int32_t* c) {
  const int32_t n = d->n;
  int32_t* a = d->profile;
  for (int32_t i = 0; i < n; ++i) {
    a[i] = vxf_sat32((int64_t)vxf_rnd(a[i], (int16_t)(32767 - p[0])) + vxf_rnd(b[i], p[0]));
  }
  int32_t count = 0;
  bool ran = false;
  if (mulq15(d->level, p[1]) > d->threshold) {
    ran = true;
    int32_t mx = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t v = vxf_abs32(c[i]);
      if (v > mx) mx = v;
    }
    const int32_t lim = mulq15(mx, p[2]);
    for (int32_t i = 0; i < n && count < p[3]; ++i) {
      if (vxf_abs32(vxf_sat32((int64_t)a[i] - c[i])) > lim) ++count;
    }
  }
  if (!ran || count < p[3]) {
    d->c1 = 0;
    d->c2 = 0;
  } else {
    d->c2 = vxf_sat16((int32_t)d->c2 + 1);
    if (mulq15(d->level, p[4]) > d->threshold) d->c1 = vxf_sat16((int32_t)d->c1 + 1);
  }
  return d->c2 >= p[5] ? 2 : 0;
}

void vx_cplx_gain_mix(const int16_t* p, int32_t* const* w, int32_t n, int32_t* d, const int32_t* x,
                      int32_t* y, int32_t* e, const int32_t* sh, int16_t f, int32_t* c1,
                      int32_t* c2) {
  const int32_t sw = p[0];
  const int16_t alpha = p[1], beta = p[2], gamma = p[3];
  int32_t* wc = w[0];
  int32_t* rr = w[1];
  int32_t* ss = w[2];
  const int32_t last = 1 + 2 * ((n - 1) >> 1);  // bins 1 .. last - 1, in pairs
  for (int32_t k = 1; k < last; ++k) {
    const int32_t dre = shift_wrap(vxf_re16(d[k]), sh[0]);
    const int32_t dim = shift_wrap(vxf_im16(d[k]), sh[0]);
    const int32_t xre = shift_wrap(vxf_re16(x[k]), sh[1]);
    const int32_t xim = shift_wrap(vxf_im16(x[k]), sh[1]);
    const int32_t wre = wc[2 * k], wim = wc[2 * k + 1];
    const int64_t pre = (int64_t)wre * xre - (int64_t)wim * xim;
    const int64_t pim = (int64_t)wre * xim + (int64_t)wim * xre;
    const int32_t yre = vxf_sat32(shift64(pre, -sw));
    const int32_t yim = vxf_sat32(shift64(pim, -sw));
    int32_t ere = (int32_t)((uint32_t)dre - (uint32_t)yre);
    int32_t eim = (int32_t)((uint32_t)dim - (uint32_t)yim);
    auto part = [&](int32_t v) {
      const int64_t sq = vx_shl64_sat((int64_t)v * v, 1);
      return vxf_shl32((int32_t)(sq >> 32), -sh[2]);
    };
    const int32_t pw = vxf_sat32((int64_t)part(ere) + part(eim));
    int32_t sk = vxf_sat32((int64_t)pw + mulq15(vxf_sat32((int64_t)ss[k] - pw), alpha));
    if (mulq15(sk, beta) > rr[k]) {
      ++*c2;
      ere = dre;
      eim = dim;
      sk = rr[k];
    }
    ss[k] = sk;
    if (f > 0 && mulq15(rr[k], gamma) > sk) ++*c1;
    e[2 * k] = ere;
    e[2 * k + 1] = eim;
    d[k] = vx_pack_q15x2_shift(ere, eim, sh[3]);
    y[k] = vx_pack_q15x2_shift(yre, yim, sh[3]);
  }
}

void vx_fir16_block(const int16_t* x, int16_t* out, int32_t nt, int32_t no, const int16_t* h) {
  const int32_t taps = 4 * (nt / 4);
  const int32_t outs = 4 * (no / 4);
  for (int32_t l = 0; l < outs; ++l) {
    int32_t lo = 0, hi = 0;
    for (int32_t k = 0; k < taps; k += 4) {
      lo = vxf_sat32((int64_t)lo + 2 * (int64_t)x[l + k] * h[k] +
                     2 * (int64_t)x[l + k + 1] * h[k + 1]);
      hi = vxf_sat32((int64_t)hi + 2 * (int64_t)x[l + k + 2] * h[k + 2] +
                     2 * (int64_t)x[l + k + 3] * h[k + 3]);
    }
    out[l] = vxf_round16(vxf_sat32((int64_t)lo + hi));
  }
}

void vx_fir16_block12(const int16_t* x, int16_t* out, const int16_t* h, int32_t no) {
  vx_fir16_block(x, out, 12, no, h);
}

void vx_fir16_block8(const int16_t* x, int16_t* out, const int16_t* h, int32_t no) {
  vx_fir16_block(x, out, 8, no, h);
}

int32_t vx_gain32_argmax(int32_t* v, const int16_t* g, int32_t q, int32_t m0, int16_t* idx,
                         int32_t n) {
  int32_t mx = m0;
  int16_t at = *idx;
  for (int32_t i = 0; i < n; ++i) {
    v[i] = vxf_sat32(shift64((int64_t)v[i] * g[i], q - 15));
    if (v[i] >= mx) {
      mx = v[i];
      at = (int16_t)i;
    }
  }
  *idx = at;
  return mx;
}

void vx_gain_db_step(int32_t n, const int16_t* x, int16_t g, int32_t e1, int32_t e2, int32_t mode,
                     int16_t* y, int32_t e3, int16_t alpha, int16_t* mx) {
  if (n <= 0) return;
  const int32_t s = e1 + 2 - e2;
  const int32_t t = e1 - e3;
  int16_t best = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = vxf_shl32(vxf_mul16(x[i], g), s);
    const int16_t vh = (int16_t)(v >> 16);
    if (mode == 1) {
      y[i] = vh;
    } else {
      const int16_t o = vxf_sat16(vxf_shl32(y[i], t));
      y[i] = vxf_sat16((int64_t)(vxf_mul16(vh, alpha) >> 16) +
                       (vxf_mul16(o, (int16_t)(32767 - alpha)) >> 16));
    }
    if (y[i] > best) best = y[i];
  }
  *mx = best;
}

int32_t vx_cross_corr_c(const int16_t* r, const int16_t* m, int32_t* y, int32_t sr, int32_t sm,
                        int32_t n, int16_t w) {
  int32_t best = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = vxf_shl32(r[i], sr);
    const int32_t c = vxf_shl32(m[i], sm);
    y[i] = vxf_sat32((int64_t)a + mulq15(vxf_sat32((int64_t)c - a), w));
    if (y[i] > best) best = y[i];
  }
  return best;
}

void vx_spec_update(vx_spec_moments_t* st, int32_t s, const int16_t* a, int32_t f, int32_t* mm,
                    int64_t* mq, int32_t n) {
  const int32_t es = st->e_smooth;
  const int32_t cm = st->e_mean < es ? st->e_mean : es;
  const int32_t cq = st->e_sq < 2 * es ? st->e_sq : 2 * es;
  for (int32_t k = f; k < f + n; ++k) {
    const int32_t sm = vxf_shl32(st->smooth[k], s);
    st->smooth[k] = sm;
    const int32_t sq = vxf_mul16(a[k], a[k]) >> 16;
    const int32_t b = sq < 26214 ? sq : 26214;
    const int32_t u = vxf_shl32(sm, cm - es);
    const int32_t v = vxf_shl32(st->mean[k], cm - st->e_mean);
    st->mean[k] = vxf_sat32((int64_t)u + (((int64_t)vxf_sat32((int64_t)v - u) * b) >> 15));
    if (st->mean[k] > *mm) *mm = st->mean[k];
    const int64_t q2 = vxf_asr64((int64_t)sm * sm, 2 * es - cq);
    const int64_t old = st->mean_sq[k] < 1 ? 0 : vxf_asr64(st->mean_sq[k], st->e_sq - cq);
    const int32_t dq = vxf_sat32((old - q2) >> 16);
    st->mean_sq[k] = q2 + 2 * (int64_t)dq * b;
    if (st->mean_sq[k] > *mq) *mq = st->mean_sq[k];
  }
}

int32_t vx_gain_frame(const int32_t* x, const int16_t* ex, const int16_t* mag, int32_t em,
                      int32_t* z, int16_t* ez, int32_t n, int32_t h) {
  const int32_t c = 15 - em + *ex - h;
  int32_t best = 0;
  for (int32_t k = 0; k < 2 * (n / 2); ++k) {
    const int16_t re = vxf_sat16(vxf_shl32(vxf_re16(x[k]), h));
    const int16_t im = vxf_sat16(vxf_shl32(vxf_im16(x[k]), h));
    const int32_t pw = vxf_sat32(2 * ((int64_t)re * re + (int64_t)im * im));
    const int32_t nb = vxf_norm32(pw);
    int32_t r = pw << nb;
    int16_t e = (int16_t)(2 * (*ex - h) - nb);
    vx_bfp_isqrt(&r, &e);
    if (pw == 0) {
      r = VX_MAX32;
      e = 0;
    }
    const int16_t ri = vxf_round16(r);
    const int16_t ure = vxf_round16(vxf_mul16(re, ri));
    const int16_t uim = vxf_round16(vxf_mul16(im, ri));
    const int16_t zr = vxf_round16(vxf_mul16(ure, mag[k]));
    const int16_t zi = vxf_round16(vxf_mul16(uim, mag[k]));
    z[k] = vxf_pack16(zr, zi);
    ez[k] = (zr == 0 && zi == 0) ? (int16_t)0 : (int16_t)(e + c);
    if (ez[k] > best) best = ez[k];
  }
  return best;
}

}  // extern "C"
