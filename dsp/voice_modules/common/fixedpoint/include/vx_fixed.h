/*
 * Fixed-point core of the voice modules: saturating scalar arithmetic,
 * division and roots, block-floating-point numbers, vector kernels,
 * logarithm / power / trigonometry and the real and complex FFTs.
 *
 * Number conventions (all two's complement):
 *   Q15 in int16, Q31 in int32, Qn in general; 64-bit accumulators are exact;
 *   40-bit values live in int64.
 *   A Q15 gain or factor is the low 16 bits of its argument word, read signed.
 *   "Integer bits" I: the raw 32-bit value r stands for r * 2^(I - 31).
 *   Packed complex 16-bit value: one word, real part low, imaginary part high.
 *   Complex 32-bit arrays are interleaved (re, im, re, im, ...).
 *   Results saturate to their container; rounding is round half up;
 *   a positive shift count shifts left (saturating), a negative count shifts
 *   right arithmetically (truncating); right shifts by 32 or more give 0 / -1.
 *   Element counts of 0 or less touch nothing.
 *
 * Everything here is pure or writes only its output arguments: no heap, no
 * global state, safe to call from any number of module instances.
 */
#ifndef VX_FIXED_H
#define VX_FIXED_H

#include <stdint.h>

#include "vx_fixed_ops.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Two 32-bit values returned together; as a 64-bit word `first` is the low half. */
typedef struct {
  int32_t first;
  int32_t second;
} vx_pair32_t;

/*
 * Block-floating-point number: value = mantissa * 2^(-exponent), the exponent
 * counting fraction bits. Returned as a 64-bit pair (mantissa low word,
 * exponent high word); exponent arguments are read from their low 16 bits.
 */
typedef struct {
  int32_t mantissa;
  int32_t exponent;
} vx_bfp_t;

/* ---- Complex and scaled products ------------------------------------- */
int32_t vx_cscale16(int32_t z, int32_t g, int32_t s);
int32_t vx_cscale16_q31(int32_t z, int32_t x, int32_t s);
vx_pair32_t vx_cscale32(int32_t re, int32_t im, int32_t g, int32_t s);
vx_pair32_t vx_cmul32(int32_t are, int32_t aim, int32_t bre, int32_t bim);
vx_pair32_t vx_cmul32_shift(int32_t are, int32_t aim, int32_t bre, int32_t bim, int32_t q);
vx_pair32_t vx_cmul32x16(int32_t are, int32_t aim, int32_t c);
int32_t vx_cpow32_s13(int32_t re, int32_t im);
int32_t vx_cpow32_shift(int32_t re, int32_t im, int32_t s);
int32_t vx_pack_q15x2_shift(int32_t lo, int32_t hi, int32_t s);

/* ---- Mixing and smoothing steps -------------------------------------- */
int32_t vx_mix32_q15(int32_t x, int32_t y, int32_t a);
int16_t vx_mix16_q15(int16_t x, int16_t y, int32_t a);
int32_t vx_smooth32(int32_t x, int32_t y, int32_t a);

/* ---- Small utilities ------------------------------------------------- */
int32_t vx_abs32(int32_t x);
int16_t vx_nz_or_minus1(int32_t a, int32_t b);

/* ---- 64-bit and 40-bit shifts ---------------------------------------- */
int64_t vx_shl64_sat(int64_t x, int32_t n);
int64_t vx_shr64(int64_t x, int32_t n);
int64_t vx_shift40_sat(int64_t x, int32_t n);

/* ---- Packed 16-bit pairs --------------------------------------------- */
int32_t vx_pack_q15x2(int32_t first, int32_t second);
vx_pair32_t vx_unpack_q15x2(int32_t word);
vx_pair32_t vx_shift_pair32(int32_t first, int32_t second, int32_t shift);

/* ---- Division, reciprocal, square root, inverse square root ----------
 * Quotient pairs (m, e) stand for m * 2^(e - 31) (not the vx_bfp_t convention).
 */
int32_t vx_div_q32(int32_t num, int32_t den, int32_t q);
void vx_recip_q31(int32_t num, int32_t den, int32_t q, int32_t* out);
int32_t vx_div_by_recip(int32_t num, int32_t den, int32_t q, const int32_t* recip);
int32_t vx_div_bfp32(int32_t num, int32_t den, int16_t* e);
vx_pair32_t vx_div2_bfp32(int32_t a, int32_t b, int32_t den, int16_t* ea, int16_t* eb);
int32_t vx_div_bfp32_pair(int32_t a, int32_t b, int16_t* ea, int32_t c, int32_t d, int16_t* ec,
                          int32_t* mc);
int32_t vx_div_bfp32_pair_pos(int32_t a, int32_t b, int16_t* ea, int32_t c, int32_t d, int16_t* ec,
                              int32_t* mc);
int32_t vx_sqrt_q32(int32_t x, int32_t i, int32_t o);
int32_t vx_sqrt_q32_nz(int32_t x, int32_t i, int32_t o);
void vx_sqrt_vec32(const int32_t* in, int16_t* out, int32_t n);
int32_t vx_isqrt_q32(int32_t x, int32_t i, int32_t o);
int32_t vx_isqrt_q31(int32_t x);
void vx_bfp_isqrt(int32_t* m, int16_t* e);
/* Square root of a Q15 value in Q15, formed bit by bit (15 steps, no table):
 * r^2 <= sat32(x << 15) < (r + 1)^2; x <= 0 gives 0, x >= 65536 gives 32767. */
int16_t vx_sqrt_q15_bitwise(int32_t x);

/* Inverse square root table: T[j] = round(2^17 / sqrt(j + 16)), T[0] = 32767. */
extern const int16_t vx_isqrt_tab49[49];

/* ---- Block-floating-point numbers ------------------------------------ */
vx_bfp_t vx_bfp_add(int32_t m1, int32_t q1, int32_t m2, int32_t q2);
vx_bfp_t vx_bfp_mul(int32_t m1, int32_t q1, int32_t m2, int32_t q2);
int32_t vx_bfp_gt(int32_t m1, int32_t q1, int32_t m2, int32_t q2);
int32_t vx_bfp_lerp(int32_t x, int16_t* px, int32_t y, int32_t qy, int32_t a);
vx_pair32_t vx_bfp_clerp(vx_pair32_t x, int16_t* px, vx_pair32_t y, int32_t qy, int32_t a);
int32_t vx_bfp_smooth(int32_t x, int32_t y, int32_t a, int16_t* px, int32_t qy);
void vx_bfp_vec_min_floor(const int32_t* a, const int16_t* pa, const int32_t* b, const int16_t* pb,
                          int32_t* out, int16_t* pout, int16_t n);
void vx_bfp_min_search(const int16_t* e, const int32_t* m, int16_t* pe, int32_t* pm, int32_t n);
void vx_pack_c32_c16(const int32_t* in, int32_t* out, int32_t n, int16_t* pe);

/* ---- Fill, copy, move ------------------------------------------------ */
void vx_fill16(int16_t* dst, int32_t n, int32_t v);
void vx_fill32(int32_t* dst, int32_t n, int32_t v);
void vx_move16(const int16_t* src, int16_t* dst, int32_t n);
void vx_move32(const int32_t* src, int32_t* dst, int32_t n);
void vx_move64(const void* src, void* dst, int32_t n);
void vx_copy64(const void* src, void* dst, int32_t n);

/* ---- Shifts and scalings --------------------------------------------- */
void vx_shift16(const int16_t* in, int16_t* out, int32_t n, int32_t s);
void vx_shift16_b(const int16_t* in, int16_t* out, int32_t n, int32_t s);
void vx_shift32(const int32_t* in, int32_t* out, int32_t n, int32_t s);
void vx_scale16(const int16_t* in, int16_t* out, int32_t n, int32_t g, int32_t s);
void vx_scale16_trunc(const int16_t* in, int16_t* out, int32_t n, int32_t g, int32_t s);
void vx_scale_c16(const int32_t* in, int32_t* out, int32_t n, int32_t g, int32_t s);
void vx_gain_c16(const int32_t* in, int32_t* out, int32_t n, const int16_t* gains, int32_t s);
void vx_gain_c16_trunc(const int32_t* in, int32_t* out, int32_t n, const int16_t* gains, int32_t s);

/* ---- Headroom of arrays ---------------------------------------------- */
int32_t vx_headroom16(const int16_t* x, int32_t n);
int32_t vx_headroom16_b(const int16_t* x, int32_t n);
int32_t vx_headroom16_raw(const int16_t* x, int32_t n);
int32_t vx_headroom_c16(const int32_t* x, int32_t n);
int32_t vx_headroom32(const int32_t* x, int32_t n);
int32_t vx_headroom_c32(const int32_t* x, int32_t n);

/* ---- Frame utilities ------------------------------------------------- */
void vx_crossfade16(int16_t* x, const int16_t* y, int32_t n, int32_t a);
void vx_move16_avg(const int16_t* src, int16_t* dst, int32_t ns, int32_t nd);
void vx_hist_concat16(int16_t* hist, const int16_t* in, int16_t* work, int32_t hist_bytes,
                      int32_t work_bytes, int32_t hlen, int32_t n);

/* ---- Energies and dot products --------------------------------------- */
int32_t vx_energy16(const int16_t* x, int32_t n, int32_t s);
int32_t vx_dot16_fast(const int16_t* x, const int16_t* y, int32_t n, int32_t s);
int32_t vx_dot16_sat(const int16_t* x, const int16_t* y, int32_t n, int32_t s);
int32_t vx_dot16_q31(const int16_t* x, const int16_t* y, int32_t n, int32_t g);
int32_t vx_energy16_shift(const int16_t* x, int32_t n, int32_t s);

/* ---- Power spectra --------------------------------------------------- */
void vx_cpow16(const int32_t* in, int32_t* out, int32_t n);
void vx_cpow16_q31(const int32_t* in, int32_t* out, int32_t n);

/* ---- Windowing ------------------------------------------------------- */
void vx_window16(const int16_t* x, const int16_t* w1, const int16_t* w2, int32_t n_frame, int32_t l,
                 int32_t* out);
void vx_window_ola(int32_t n, const int16_t* w, const int32_t* ola, int32_t* x, int32_t* xl,
                   int16_t* out);

/* ---- Band sums and projections --------------------------------------- */
int32_t vx_band_sum32(const int32_t* x, int32_t qin, int32_t n, int32_t qout, int32_t mode,
                      int32_t gain, int32_t half);
void vx_band_proj16(const int16_t* x, int16_t* out, const int16_t* recs, int32_t nb,
                    int32_t unused);
int32_t vpb_band_energy_sum(const int32_t* values, int16_t q_out, int32_t count, int16_t q_in,
                            int32_t scale_mode, uint16_t factor, int32_t split);

/* ---- Maxima, headroom, in-place scaling ------------------------------ */
int32_t vx_maxabs16_x4(const int16_t* x, int32_t n);
int32_t vx_headroom_spec16(const int32_t* x, int32_t n);
void vx_scale16_inplace(int16_t* x, int32_t n, int32_t s, int32_t g);

/* ---- Vector smoothing (m counts groups of four) ---------------------- */
int32_t vx_smooth32_vec(const int32_t* y, int32_t* x, int32_t a, int32_t m);
int32_t vx_smooth32_vec_w(const int32_t* y, int32_t* x, const int16_t* a, int32_t m);
int32_t vx_smooth32_vec_sh(const int32_t* y, int32_t* x, int32_t sy, int32_t sx, int32_t a,
                           int32_t m);
int32_t vx_smooth32_vec_shw(const int32_t* y, int32_t* x, int32_t sy, int32_t sx, const int16_t* a,
                            int32_t m);

/* ---- Logarithm, power of two, trigonometry --------------------------- */
int32_t vx_log_q32(int32_t x, int32_t i, int32_t o, int32_t s);
int32_t vx_log_q32_sat(int32_t x, int32_t i, int32_t o, int32_t s);
int32_t vx_log_q32_pair(int32_t x0, int32_t x1, int32_t i0, int32_t i1, int32_t o, int32_t s,
                        int32_t* out1);
int32_t vx_pow2_q32(int32_t x, int32_t p, int32_t o, int32_t s);
int32_t vx_exp2_q32(int32_t x, int32_t p, int32_t o, int32_t s);
int32_t vx_atan_poly(int32_t x);
int32_t vx_sin_q(int32_t phase);
int32_t vx_cos_q(int32_t phase);
int32_t vx_atan_deg64(int32_t x, int32_t y);
int32_t vx_angle_deg(int32_t a, int32_t b);

/* Sine and cosine table: pair i = (cos(pi i / 256), sin(pi i / 256)) in Q15. */
extern const int16_t vx_sincos_tab257[257][2];

/* ---- FFT ------------------------------------------------------------- */
/* Group twiddles of the forward complex FFT: 128 triples (w^2, -i w, -i w^3)
 * of packed Q15 values, w = exp(-2 pi i bitrev7(g) / 512). */
extern const int32_t vx_fft_tw512[384];
/* The same, complex conjugated, for the inverse FFT. */
extern const int32_t vx_ifft_tw512[384];
/* Real-FFT split twiddles: entry j = i exp(-2 pi i (j + 1) / 512). */
extern const int32_t vx_rfft_split_tw512[128];

void vx_rfft32_tab(const int32_t* in, int32_t n, const int32_t* tw, const int32_t* sp, int32_t* out,
                   int32_t unused);
void vx_rifft32_tab(int32_t* in, int32_t n, const int32_t* tw, const int32_t* sp, int32_t* out);
void vx_rfft32(const int32_t* in, int32_t n, const int32_t* tw, const int32_t* sp, int32_t* out,
               void* scratch);
void vx_rifft32(int32_t* in, int32_t n, const int32_t* tw, const int32_t* sp, int32_t* out,
                void* scratch);
void vx_cfft32_scaled(const int32_t* in, int32_t m, const int32_t* tw, int32_t* out);
void vx_cfft32(const int32_t* in, int32_t m, const int32_t* tw, int32_t* out);
void vx_cifft32(const int32_t* in, int32_t m, const int32_t* tw, int32_t* out);
void vx_cfft16(const int32_t* in, int32_t m, const int32_t* tw, int32_t* out);
void vx_fft4_c32(int32_t* p);

#ifdef __cplusplus
}
#endif

#endif /* VX_FIXED_H */
