/*
 * Spatial analysis kernels of the multi-microphone modules: the reciprocal
 * weighting of direction candidates, saturating sums, column arg-max
 * searches, angle conversions, steering phase ramps, 2x2 complex covariances
 * and their scaled inverse, and a few gathering, mixing and smoothing loops.
 *
 * Conventions as in vx_fixed.h. Packed complex 16-bit words carry the real
 * part in the low half; complex 32-bit values are (re, im) pairs; 2x2
 * matrices are four packed words in the order C00, C01, C10, C11. Phases
 * count 2^24 units a turn; angles are in 1/64 degree or whole degrees.
 * Counts of 0 or less touch nothing.
 */
#ifndef VX_SPATIAL_H
#define VX_SPATIAL_H

#include <stdint.h>

#include "vx_fixed.h"

#ifdef __cplusplus
extern "C" {
#endif

/* T[j] = 2^41 / (1024 + j) truncated, T[0] = 2^31 - 4. */
extern const int32_t vx_recip_tab1024[1024];

/* Table reciprocal R(u) = T[bits 20 .. 29 of u << nb] >> (30 - nb), nb the
 * redundant sign bits of u (at most 30; 0 and -1 have 0): about 2^31 / u to
 * 10 bits for u > 0; R(0) = 1. */
int32_t vx_recip_tab(int32_t u);

/* out[i] = R(sat32(2 r^2 + c)), r = sat16(sat16(v - a[i]) b[i]); a and b
 * read at byte offsets i s, out written at byte offsets 2 i s. */
void vx_recip_weight16(int32_t* out, const int16_t* a, const int16_t* b, int32_t c, int16_t v,
                       int32_t n, int32_t s);

/* out[i d] = R(sat32(2 r^2 + c)), r = round16(sat32((sat32(v - sat32(a << (30 - e)))
 * x b) >> sh)) with a = a[i d], b = b[i d] and the candidate's exponent
 * e = e[i] (one byte a candidate); sh < 0 shifts left, saturating. */
void vx_recip_weight32(int32_t* out, const int16_t* a, const int16_t* b, int32_t c, int32_t v,
                       int32_t n, int32_t d, int32_t sh, const int8_t* e);

/* *acc += sum of min(a[i], b[i]), saturating. */
void vx_min_sum32(int32_t* acc, const int32_t* a, const int32_t* b, int32_t n);

/* out[i] += sum of row i of src (elements 0 .. m - 1), rows r bytes apart, i < n. */
void vx_row_sums32(int32_t n, int32_t* out, const int32_t* src, int32_t m, int32_t r);

/* out[p Q + q] += sum of elements lo .. hi - 1 of row p Q + q, row j starting
 * at element j w of in. */
void vx_row_slice_sums32(int32_t* out, const int32_t* in, int32_t P, int32_t Q, int32_t lo,
                         int32_t hi, int32_t w);

/* Low half of out[c] = the row j < n of the largest M[j][c] (rows s bytes
 * apart), starting from the preferred row k0, replacing only on larger. */
void vx_col_argmax(int32_t k0, const int32_t* M, int32_t* out, int32_t n, int32_t m, int32_t s);
/* The same, a row replacing the best only when also above sat32(4 M[k0][c]). */
void vx_col_argmax_6db(int32_t k0, const int32_t* M, int32_t* out, int32_t n, int32_t m, int32_t s);

/* out[k] = vx_angle_deg of the rounded sines of ph[idx[2k]] and ph[idx[2k + 1]]. */
void vx_angle_of_sines(const int32_t* ph, const int16_t* idx, int16_t* out, int32_t N);

/* out[j] = e^(-i phi), phi = sat32((w (k + j)) shifted by sh - 7), j < 2n. */
void vx_steer_vec16(int32_t w, int32_t* out, int32_t n, int32_t sh, int32_t k);

/* Covariance of the four snapshots (x[2s], x[2s + 1]); when a > b the bias
 * pair is added to C00 and C11. */
void vx_cov2x2_4snap(int32_t* out, int32_t a, const int32_t* bias, int32_t b, const int32_t* x);
/* Covariance of the snapshots (M0, M1) and (M2, M3), words s bytes apart; when
 * f is not 0 the bias (br, bi) loads the diagonal. */
void vx_cov2x2_2snap(int32_t* out, const int32_t* M, int32_t f, int32_t br, int32_t bi, int32_t s);

/* out = adj(C) multiplied by conj(lr + i li) and by the scale round16(m << (e + 17)). */
void vx_cinv2x2_scale(int32_t* out, const int32_t* C, int32_t lr, int32_t li, int32_t m, int32_t e);

/* out[c] = sum over i < 4 of v[i] conj(M[2i + c]), products shifted by a - b - 8. */
void vx_cmat_h_vec(int32_t* out, const int32_t* M, const int32_t* v, int32_t a, int32_t b);

/* out[c] = X[k + 514 ch[c]] shifted left by E[j] + s + 5, both parts saturated. */
void vx_bin_gather4(int32_t* out, const int16_t* ch, const int32_t* X, const int16_t* E, int32_t k,
                    int32_t s);

/* Rows of four blocks A0, A1, B0, B1 of w packed words (rounded up to 8
 * bytes); per row and pair the flag f[2r] picks the source (0: A), the
 * destination takes conj of every unmarked source word 0 .. n - 2 and the
 * source word becomes the marker 32767. */
#define VX_CONJ_MARKER ((int32_t)0x00007FFF)
void vx_conj_move_marked(int32_t* A, const int16_t* f, int32_t m, int32_t n, int32_t w);

/* y[i] = ga A[i] + gb B[i] (Q14 gains, src = {A, B}), z[i] = y[i] rounded to 16 bits. */
void vx_cmix32_q14(int32_t* y, int32_t* z, const int32_t* const* src, int16_t ga, int16_t gb,
                   int32_t n);

/* Smoothing y = wn (x g shifted by s) + wo (y shifted by t) over the first
 * 2 floor(n / 2) bins; returns the largest new y[i], at least 0. */
int32_t vx_env_smooth16(const int16_t* x, int16_t g, int32_t s, int16_t* y, int32_t t, int32_t n,
                        int16_t wo, int16_t wn);

/* atan2(y, x) in 1/64 degree, -11520 .. 11520; (0, 0) gives 0. */
int32_t vx_atan2_deg64(int32_t x, int32_t y);

#ifdef __cplusplus
}
#endif

#endif /* VX_SPATIAL_H */
