// Complex block-floating-point values and the small Hermitian matrix
// operations of the steered-beam stage: covariance sums, 3 x 3 and 2 x 2
// inverses with diagonal loading, and matrix-vector products. Every operation
// is composed from the shared real block-floating-point primitives, so its
// results are bit-exact when theirs are.
#ifndef VOICE_PROVR_CBFP_H_
#define VOICE_PROVR_CBFP_H_

#include <stdint.h>

#include "vx_fixed.h"

#ifdef __cplusplus
extern "C" {
#endif

// value = re_m x 2^-re_e + i im_m x 2^-im_e; exponents held zero-extended in
// the low 16 bits. Zero is (0, 31, 0, 31).
typedef struct provr_cbfp_t {
  int32_t re_m;
  int32_t re_e;
  int32_t im_m;
  int32_t im_e;
} provr_cbfp_t;

void provr_cbfp_make(int32_t re_m, int32_t re_e, int32_t im_m, int32_t im_e, provr_cbfp_t* out);
void provr_cbfp_zero(provr_cbfp_t* out);
void provr_cbfp_add(provr_cbfp_t* out, const provr_cbfp_t* a, const provr_cbfp_t* b);
void provr_cbfp_sub(provr_cbfp_t* out, const provr_cbfp_t* a, const provr_cbfp_t* b);
void provr_cbfp_mul(provr_cbfp_t* out, const provr_cbfp_t* a, const provr_cbfp_t* b);
// a x conj(b)
void provr_cbfp_mul_conj(provr_cbfp_t* out, const provr_cbfp_t* a, const provr_cbfp_t* b);
void provr_cbfp_conj(provr_cbfp_t* out, const provr_cbfp_t* a);
// |a|^2, real
vx_bfp_t provr_cbfp_norm2(const provr_cbfp_t* a);
// s x a for a real s
void provr_cbfp_scale(provr_cbfp_t* out, vx_bfp_t s, const provr_cbfp_t* a);

// 1 when the mantissas and the low 16 bits of the exponents are equal.
int32_t provr_bfp_equal(vx_bfp_t a, vx_bfp_t b);
// The value in Q q, saturated; a right shift rounds half up.
int32_t provr_bfp_to_fixed(int32_t m, int32_t e, int32_t q);
// Real square root; a negative value gives (0, 31).
vx_bfp_t provr_bfp_sqrt(int32_t m, int32_t e);

// Matrices are row-major: 3 x 3 entries 00, 01, 02, 10, ... 22; 2 x 2 entries
// 00, 01, 10, 11. M += x x^H keeps M Hermitian with a real diagonal.
void provr_herm3_accumulate(provr_cbfp_t* m, const provr_cbfp_t* x);
void provr_herm2_accumulate(provr_cbfp_t* m, const provr_cbfp_t* x);
// A is replaced by the inverse of (s A + load x max diagonal x I), reading
// only its diagonal and upper triangle. load is Q24; s = 1.0 bit for bit skips
// the scaling. scratch holds nine (3 x 3) or four (2 x 2) entries.
void provr_herm3_inverse(provr_cbfp_t* a, int32_t load, vx_bfp_t s, provr_cbfp_t* scratch);
void provr_herm2_inverse(provr_cbfp_t* a, int32_t load, vx_bfp_t s, provr_cbfp_t* scratch);
// out_i = (A_i0 b_0 + A_i1 b_1) + A_i2 b_2
void provr_mat3_mul_vec(const provr_cbfp_t* a, const provr_cbfp_t* b, provr_cbfp_t* out);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVR_CBFP_H_
