/*
 * Adaptive filter kernels of the echo cancellers and the per-bin spectral
 * kernels of the frequency-domain blocks. Conventions as in vx_fixed.h.
 *
 * Tap layout of every NLMS kernel: T taps (a multiple of 4) in groups of four
 * whose memory order is (lag 0, lag 2, lag 1, lag 3) of the group. The
 * reference window is addressed through u with r[j] = u[T - j]: r[0] = u[T] is
 * the newest sample; the updates use the window one sample older,
 * r[j + 1] = u[T - 1 - j], so u[0] must be readable. Dot products are negated
 * exact 64-bit sums: y = -(sum of tap x r).
 */
#ifndef VX_ADAPT_H
#define VX_ADAPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- NLMS kernels -------------------------------------------------------- */
void vx_dot2_rev(int64_t* ya, int64_t* yb, const int32_t* wa, const int32_t* wb, const int16_t* u,
                 int32_t t);
/* w[lag j] = sat32(w + ((m r[j]) shifted by s)), 64-bit; uses the filter window. */
void vx_nlms_update2(int32_t* w, const int16_t* u, int32_t t, int32_t m, int32_t s);
void vx_nlms_upd_dot(int64_t* ya, int64_t* yb, int32_t* w, const int32_t* v, const int16_t* u,
                     int32_t m, int32_t t);
void vx_nlms_upd_dot_s(int64_t* ya, int64_t* yb, int32_t* w, const int32_t* v, const int16_t* u,
                       int32_t m, int32_t t, int32_t s);
void vx_nlms_upd_dot_b(int64_t* ya, int64_t* yb, int32_t* w, const int32_t* v, const int16_t* u,
                       int32_t m, int32_t t, int32_t s);
/* The four-range update of the block filter (m: low 16 bits), then the dots. */
void vx_nlms_upd_dot_sh(int64_t* ya, int64_t* yb, int32_t* w, const int32_t* v, const int16_t* u,
                        int32_t m, int32_t t, int32_t s);
/* The update term of the four-range rule for one reference sample. */
int64_t vx_nlms_term_sh(int16_t m, int32_t s, int16_t r);

/* Records of the one-reference block filter. */
typedef struct {
  int32_t* a;        /* background taps (adapted) */
  int32_t* b;        /* foreground taps */
  int32_t* pending;  /* out: the array the pending step belongs to */
  int16_t countdown; /* foreground update countdown */
} vx_nlms_taps_t;

typedef struct {
  int16_t* mic;       /* in: microphone; out: foreground error */
  const int16_t* ref; /* window samples x[0 .. T + F - 2]; sample n filters x[n .. n + T - 1] */
  int16_t* est_fg;
  int16_t* est_bg;
  int16_t* err_bg;
  int16_t frame_len;
  int16_t hold; /* 1: no step is carried between samples */
} vx_nlms_frame_t;

typedef struct {
  int16_t m;      /* out: pending step */
  int16_t s;      /* out: pending shift */
  int32_t energy; /* running reference energy, in and out */
  int16_t energy_shift;
  int16_t mu;     /* step exponent */
  int16_t fg_cap; /* exponent cap of foreground steps */
} vx_nlms_state_t;

/* settings: [0] input shift a, [1] T, [2] estimate shift q, [3] foreground
 * step reduction, [4] foreground update period P (0: none). stats: S0 .. S4. */
void vx_nlms_block(const int16_t* settings, vx_nlms_taps_t* taps, vx_nlms_frame_t* frame,
                   int64_t* stats, vx_nlms_state_t* st);

/* Path-change detector: level L, threshold H, profile A of n values, counters. */
typedef struct {
  int32_t level;
  int32_t threshold;
  int32_t* profile;
  int16_t n;
  int16_t c1;
  int16_t c2;
} vx_pcd_t;

int32_t vx_path_change_detect(vx_pcd_t* d, const int16_t* p, const int32_t* b, const int32_t* c);

/* ---- Per-bin spectral kernels -------------------------------------------- */
/* p: (sw, alpha, beta, gamma); w: (W complex int32, R, S); sh: (s0, s1, s2, s3). */
void vx_cplx_gain_mix(const int16_t* p, int32_t* const* w, int32_t n, int32_t* d, const int32_t* x,
                      int32_t* y, int32_t* e, const int32_t* sh, int16_t f, int32_t* c1,
                      int32_t* c2);
void vx_fir16_block(const int16_t* x, int16_t* out, int32_t nt, int32_t no, const int16_t* h);
void vx_fir16_block12(const int16_t* x, int16_t* out, const int16_t* h, int32_t no);
void vx_fir16_block8(const int16_t* x, int16_t* out, const int16_t* h, int32_t no);
int32_t vx_gain32_argmax(int32_t* v, const int16_t* g, int32_t q, int32_t m0, int16_t* idx,
                         int32_t n);
void vx_gain_db_step(int32_t n, const int16_t* x, int16_t g, int32_t e1, int32_t e2, int32_t mode,
                     int16_t* y, int32_t e3, int16_t alpha, int16_t* mx);
int32_t vx_cross_corr_c(const int16_t* r, const int16_t* m, int32_t* y, int32_t sr, int32_t sm,
                        int32_t n, int16_t w);
/* The fields of the minimum-statistics tracker's state that the moment update
 * reads and writes: the new exponent of `smooth`, the old exponents of `mean`
 * and `mean_sq`, and the per-bin arrays. */
typedef struct {
  int16_t e_smooth;
  int16_t e_mean;
  int16_t e_sq;
  int32_t* smooth;
  int32_t* mean;
  int64_t* mean_sq;
} vx_spec_moments_t;

void vx_spec_update(vx_spec_moments_t* st, int32_t s, const int16_t* a, int32_t f, int32_t* mm,
                    int64_t* mq, int32_t n);
int32_t vx_gain_frame(const int32_t* x, const int16_t* ex, const int16_t* mag, int32_t em,
                      int32_t* z, int16_t* ez, int32_t n, int32_t h);

#ifdef __cplusplus
}
#endif

#endif /* VX_ADAPT_H */
