/*
 * Microphone gain calibrator: fixed-capacity rings of bytes and of
 * block-floating-point values, small BFP helpers, the gain histograms with
 * their grid search and output smoothing, and the level statistics with the
 * 3x3 eigenvalue routine. BFP values are mantissa x 2^-exponent (vx_bfp_t).
 * No heap: every state lives in memory the caller provides.
 */
#ifndef MMB_CALIB_H
#define MMB_CALIB_H

#include <stdint.h>

#include "vx_fixed.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Rings --------------------------------------------------------------
 * Results: 0 success; 2 null ring or output, capacity 0, head at or beyond
 * the capacity or count above it; 1 reading an empty ring. */
typedef struct {
  uint8_t* storage;
  uint16_t capacity;
  uint16_t capacity_copy;
  int16_t head;
  int16_t count;
} mmb_ring8_t;

typedef struct {
  vx_bfp_t* storage;
  uint16_t capacity;
  uint16_t capacity_copy;
  int16_t head;
  int16_t count;
} mmb_bfp_ring_t;

int32_t mmb_ring8_init(mmb_ring8_t* r, uint8_t* storage, uint16_t capacity);
int32_t mmb_ring8_push(mmb_ring8_t* r, uint8_t v);
int32_t mmb_ring8_front(const mmb_ring8_t* r, uint8_t* out);
int32_t mmb_bfp_ring_init(mmb_bfp_ring_t* r, vx_bfp_t* storage, uint16_t capacity);
int32_t mmb_bfp_ring_push(mmb_bfp_ring_t* r, vx_bfp_t v);
int32_t mmb_bfp_ring_front(const mmb_bfp_ring_t* r, vx_bfp_t* out);
int32_t mmb_bfp_ring_sum(const mmb_bfp_ring_t* r, vx_bfp_t* out);

/* Mantissa negated with saturation, exponent kept. */
vx_bfp_t mmb_bfp_neg(vx_bfp_t x);
vx_bfp_t mmb_bfp_mul3(vx_bfp_t a, vx_bfp_t b, vx_bfp_t c);

/* ---- Gain grids and histograms ----------------------------------------- */
#define MMB_NARROW_BINS 31
#define MMB_WIDE_BINS 61
#define MMB_NO_PEAK 65535u

/* Gains in Q9 (512 = 1.0) and levels in Q9 decibels, 0.4 dB a bin. */
extern const int16_t mmb_narrow_gains[MMB_NARROW_BINS];
extern const int16_t mmb_narrow_levels[MMB_NARROW_BINS];
extern const int16_t mmb_wide_gains[MMB_WIDE_BINS];
extern const int16_t mmb_wide_levels[MMB_WIDE_BINS];

/* Histogram-mode parameters: the configuration from byte 16 on. */
typedef struct {
  int32_t power_thr;   /* Q28 */
  int32_t floor_thr;   /* Q20, at least 50 */
  int16_t factor_a;    /* Q10 */
  int16_t factor_b;    /* Q10 */
  int16_t gap_factor;  /* Q10 */
  int16_t agree_limit; /* Q9 dB */
  int16_t thr_max;
  int16_t thr_min;
  int32_t valid_count;
  int16_t valid_interval;
  int16_t decay_interval;
  int16_t decay_amount;
  int16_t amp_l;
  int16_t amp_b;
  int16_t pow_l;
  int16_t pow_b;
  int16_t out_factor; /* Q15 */
  int16_t out_limit1; /* Q13 */
  int16_t out_limit2; /* Q13 */
} mmb_hist_prm_t;

/* The per-pair histogram fields of the histogram-mode working record. */
typedef struct {
  int32_t* narrow; /* 31 counts per pair */
  int32_t* wide;   /* 61 counts per pair */
  int16_t* thr;
  uint16_t* g31;
  uint16_t* pk31;
  int16_t* g61;
  int16_t* pk61;
  uint8_t* valid;
} mmb_hist_view_t;

int32_t mmb_hist_two_peaks(const int32_t* hist, const int16_t* levels, int32_t n, uint16_t* first,
                           uint16_t* second);
int32_t mmb_hist31_peak_update(const mmb_hist_prm_t* prm, const mmb_hist_view_t* h, int32_t p);
int32_t mmb_hist61_peak_update(const mmb_hist_view_t* h, int32_t p);
/* Index of the grid value x (Q9) nearest to sqrt(a / b); -1 off the grid. */
int32_t mmb_grid_solve_square(vx_bfp_t a, vx_bfp_t b, int32_t n, const int16_t* grid, int16_t* out);
int32_t mmb_smooth_clamp_q13(int16_t current, int16_t target, int16_t factor, int16_t limit1,
                             int16_t limit2, int16_t* out);

/* ---- Level statistics ---------------------------------------------------
 * Windowed minimum over B blocks of L positions (1 .. 100 each) of values
 * smoothed 0.3 old / 0.7 new; out is 100 x 2^-28 for the first L x B updates,
 * then 1.5 x the minimum of the last L x B smoothed values. */
#define MMB_TRACK_MAX 100

typedef struct {
  vx_bfp_t out;
  uint16_t count;
  int16_t sub;
  int16_t block;
  vx_bfp_t values[MMB_TRACK_MAX];
  vx_bfp_t block_min[MMB_TRACK_MAX];
} mmb_min_track_t;

/* Smoothed amplitude D, its copy Y, the floor copy F and the floor tracker. */
typedef struct {
  vx_bfp_t d;
  vx_bfp_t y;
  vx_bfp_t f;
  mmb_min_track_t t;
} mmb_level_floor_t;

void mmb_min_track_init(mmb_min_track_t* t);
void mmb_level_floor_init(mmb_level_floor_t* r);
/* 0; 2 for a null tracker or L, B outside 1 .. 100. */
int32_t mmb_min_track_update(mmb_min_track_t* t, int32_t l, int32_t b, vx_bfp_t v);
/* 0; 2 when L or B is out of range, the record is null or P is negative. */
int32_t mmb_level_floor_update(mmb_level_floor_t* r, int32_t l, int32_t b, vx_bfp_t p);
/* sum(x[i] y[i]) / n with x and y read as Q15. */
int32_t mmb_mean_product16(const int16_t* x, const int16_t* y, int32_t n, vx_bfp_t* out);
/* Square root of a non-negative BFP value (0 for a mantissa of 0 or less). */
vx_bfp_t mmb_bfp_sqrt(vx_bfp_t p);
/*
 * Eigenvalues of a symmetric 3x3 matrix (9 values, row-major; only the upper
 * triangle is read), ascending, by the trigonometric solution of the
 * characteristic cubic. Accuracy against a double-precision reference over
 * 2000 random positive semi-definite matrices (sums of one to five outer
 * products, scales 2^-60 .. 2^20): every eigenvalue within 3.5e-3 of the
 * largest one, 4e-4 on average. The error comes mostly from the core's
 * polynomial square root; the angle adds the polynomial arctangent (2.9e-4
 * of pi) and the table cosine.
 */
int32_t mmb_eig3_sym(const vx_bfp_t* m, vx_bfp_t* out);

/* ---- Configuration, memory, set-up and queries -------------------------- */
#define MMB_MAX_MICS 8
#define MMB_MAX_BANDS 16
#define MMB_WINDOW 30
#define MMB_SUBBLOCKS 4
#define MMB_INDEX_RING 1000
#define MMB_FRAME 160

/* Noise-floor mode: bands of bins (first, last); a band counts when
 * 0 <= first <= last <= 256. */
typedef struct {
  int16_t count;
  int16_t shift; /* level-difference shift s */
  int16_t bands[MMB_MAX_BANDS][2];
} mmb_floor_prm_t;

typedef struct {
  int16_t mics;  /* 2 .. 8, microphone 0 the reference */
  int16_t mode;  /* 0 noise-floor mode, 1 histogram mode */
  int16_t check; /* 32 in mode 0, 16 in mode 1 */
  int16_t trim;  /* >= 0, Q13; 0 none */
  int16_t hold;  /* 0 or 1 */
  int16_t wide;  /* 0 or 1 */
  int16_t unused[2];
  union {
    mmb_hist_prm_t hist;
    mmb_floor_prm_t floor;
  } tail;
} mmb_cfg_t;

/* Histogram-mode working record: the per-pair and per-microphone arrays
 * follow it in the calibrator's memory. */
typedef struct {
  int32_t gate_thr; /* Q25 */
  int32_t* narrow;
  int32_t* wide;
  vx_bfp_t* moments; /* 9 per pair */
  mmb_bfp_ring_t ref_window;
  mmb_bfp_ring_t* pair_windows; /* C, then Pk, per pair */
  vx_bfp_t* ps;                 /* per microphone */
  mmb_bfp_ring_t ref_sub;
  mmb_bfp_ring_t* pair_sub; /* cross products, then powers, per pair */
  vx_bfp_t s0;
  vx_bfp_t* pair_sums; /* C, Pk per pair */
  mmb_ring8_t* index;
  int32_t* gate_count;
  int16_t* thr;
  int16_t* loud;
  int16_t* quiet;
  uint16_t* g31;
  uint16_t* pk31;
  int16_t* g61;
  int16_t* pk61;
  int16_t* gout;
  int16_t* valid_count;
  uint8_t* valid;
  uint8_t* ever_valid;
  mmb_level_floor_t* levels;     /* per microphone */
  mmb_min_track_t* power_floors; /* per microphone */
  int32_t reserve;
} mmb_work1_t;

/* Noise-floor-mode working record: every array per microphone. */
typedef struct {
  int32_t inv_bins; /* Q31 */
  int32_t* ratio;   /* Q27 */
  int32_t* floor;
  int32_t* smoothed;
  int32_t* run_min;
  int32_t* run_min_ref;
  int32_t* block_min;
  int32_t* block_min_ref;
  int16_t* countdown;
  int16_t* block_len;
  int16_t* ratio_factor; /* Q15 */
  int16_t* gain;         /* Q13 */
} mmb_work0_t;

typedef struct {
  const mmb_cfg_t* cfg;
  const void* tail;
  void* work;
  uint32_t work_size;
  int32_t mics; /* as laid out: later changes of the configuration do not resize */
  int32_t mode;
  uint32_t reserve[6];
} mmb_state_t;

typedef struct {
  uint32_t size;
  uint32_t zero;
} mmb_mem_size_t;

/* 0 with the size; 1 for a configuration that breaks a rule; 2 for null. */
int32_t mmb_get_mem_size(const mmb_cfg_t* cfg, mmb_mem_size_t* out);
/* memory: 8-byte aligned. 0; 1 for a bad configuration or too little or
 * misaligned memory (nothing is written then). */
int32_t mmb_init(mmb_state_t** out, const mmb_cfg_t* cfg, void* memory, uint32_t size);
int32_t mmb_config_sanitize(mmb_cfg_t* cfg, int32_t channels);
/* Calibration block: 2 + 126 (n - 1) bytes, little-endian. 0, or -1. */
int32_t mmb_calibration_size(int32_t mics);
int32_t mmb_set_calibration(const uint8_t* block, mmb_state_t* st, int32_t length);
int32_t mmb_get_calibration(mmb_state_t* st, uint8_t* buffer, int32_t capacity);
/* Selector 1: n int16 words (n, then the gain of microphones 1 .. n-1, Q13). */
int32_t mmb_get_info(mmb_state_t* st, int32_t selector, int16_t* buffer, int32_t capacity,
                     int32_t* length);
mmb_hist_view_t mmb_hist_view(const mmb_work1_t* w);

/*
 * One call of the calibrator. Histogram mode: signals holds n pointers to at
 * least 160 Q15 samples each (microphone 0 first), aux points to the int16
 * sample count (at least 160; only 160 are read). Noise-floor mode: signals
 * holds n pointers to int32 band powers of bins 0 .. 256, aux points to n
 * int16 block exponents. A hold flag of 1 with the hold option set does
 * nothing. 0; 1 or 2 for a refused call (the state is left as it was).
 */
int32_t mmb_process(mmb_state_t* st, const void* const* signals, const void* aux, int32_t hold);

#ifdef __cplusplus
}
#endif

#endif /* MMB_CALIB_H */
