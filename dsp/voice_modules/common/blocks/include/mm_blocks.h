/*
 * Blocks shared by the multi-microphone voice libraries (PRO VC, BS, PRO VR)
 * and the EF module: the angle kit, block-floating-point pair operations,
 * the band-ratio hold detector, band-dependent smoothing, the tuning
 * validators and the small sector and growth records.
 *
 * Fixed point throughout; records live in the caller's memory; set-up
 * routines called with a null record return the bytes they need.
 */
#ifndef MM_BLOCKS_H
#define MM_BLOCKS_H

#include <stdint.h>

#include "vx_fixed.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Angle kit --------------------------------------------------------
 * Whole degrees as integers; mm_atan2_deg returns 1/64 degree (90 = 5760).
 */
extern const int32_t mm_sin_table[181]; /* sin(i - 90 degrees), Q31 */
extern const int32_t mm_cos_table[181]; /* cos(i degrees), Q31 */

int32_t mm_sin_deg(int32_t angle);
int32_t mm_acos_deg(int32_t x);
int16_t mm_atan2_deg(int32_t x, int32_t y);
/* Index of the local maximum of v[0..n-1] nearest to start (n >= 1). */
int16_t mm_peak_near(const int16_t* v, int32_t n, int32_t start);

/* ---- Block-floating-point pairs (value = mantissa * 2^-exponent) ------ */
vx_bfp_t mm_bfp_pack(int32_t m, int32_t e);
vx_bfp_t mm_bfp_sub(int32_t am, int32_t ae, int32_t bm, int32_t be);
vx_bfp_t mm_bfp_div(int32_t am, int32_t ae, int32_t bm, int32_t be);

/* ---- Band-ratio hold detector ---------------------------------------- */
typedef struct {
  int16_t flag;    /* 1 = armed */
  int16_t counter; /* frames counted while armed */
} mm_hold_state_t;

typedef struct {
  int16_t hold_len;   /* N */
  int16_t band_start; /* first bin of the band test */
  int16_t band_end;   /* one past the last bin */
  int16_t level_threshold;
} mm_hold_tuning_t;

typedef struct {
  int32_t measure;
  int32_t measure_threshold;
  int16_t trigger; /* arms the hold when above 1 */
  int16_t level;
} mm_hold_frame_t;

typedef struct {
  const int16_t* selector; /* a non-zero entry at index keeps the hold */
  int16_t index;
} mm_hold_select_t;

void mm_hold_detect(mm_hold_state_t* st, const mm_hold_tuning_t* tuning,
                    const mm_hold_frame_t* frame, const mm_hold_select_t* sel,
                    const int16_t* spec_a, const int16_t* spec_b, int16_t exp_a, int16_t exp_b);

/* ---- Band-dependent smoothing -----------------------------------------
 * x[1..n-1] smoothed in place by windows chosen from 17 band edges. A table
 * or n that would make a window read outside x (n < 13, or a window wider
 * than its bin index) leaves x unchanged: mm_validate_band_edges keeps
 * tuned tables clear of that.
 */
#define MM_BAND_EDGES 17
void mm_band_smooth(int16_t* x, const int16_t* edges, int32_t n);

/* ---- Tuning validators and defaults (16-bit words, clamped in place) -- */
int32_t mm_validate_tuning_a(int16_t* block, int32_t mode, int32_t bins, int32_t n);
void mm_validate_tuning_b(int16_t* block, int32_t n);
int32_t mm_validate_tuning_c(int16_t* block, int32_t unused, int32_t n);
int32_t mm_validate_tuning_d(int16_t* block, int32_t unused, int32_t n);
void mm_default_tuning_b(int16_t* block, int32_t n);
/* The 17-entry band-edge table of mm_band_smooth, clamped so that every
 * window stays inside the array: the first edge at most 1 (no bin below 6
 * in band 0) and every edge within 0..n. Returns -1 for a null table. */
int32_t mm_validate_band_edges(int16_t* edges, int32_t n);

/* ---- Sector and growth records --------------------------------------- */
#define MM_SECTOR_BYTES 112
#define MM_GROWTH_BYTES 16

typedef struct {
  uint8_t sector_count;
  uint8_t flags[4];
  uint8_t tables[3][4];
  uint8_t enables[4];
  uint8_t table4[4];
  uint8_t pad0;
  int16_t centres_a[4];
  int16_t values_a[4];
  int16_t centres_b[4];
  int16_t values_bcd[3][4];
  int16_t rising[4];
  int16_t falling[5];
  int16_t offset;
  uint8_t reserved[18]; /* to the record's 112 bytes */
} mm_sector_t;

typedef struct {
  int16_t current_step; /* -1: none yet */
  int16_t applied_step;
  int16_t log_ratio;
  int16_t pad0;
  int32_t target; /* Q15, 32768 = 1.0 */
  int32_t gain;   /* Q15 */
} mm_growth_t;

/* Growth tuning: 32-bit words. */
typedef struct {
  int32_t enable; /* bit 0 */
  int32_t ramp;   /* two 16-bit ramp coefficients */
  int32_t start;
  int32_t maximum;
  int32_t base;
  int32_t ratio;
} mm_growth_tuning_t;

int32_t mm_sector_init(mm_sector_t* rec);
int32_t mm_growth_init(const mm_growth_tuning_t* tuning, mm_growth_t* rec);
void mm_growth_update(const mm_growth_tuning_t* tuning, mm_growth_t* rec);

/* ---- Dual-microphone spectral level difference ------------------------
 * Power spectra A (entries 0..512) and B (from 513) as 16-bit mantissas with
 * one exponent each (exps[0] A, exps[1] B; a larger exponent is a larger
 * scale).
 */
#define MM_LEVEL_DIFF_BYTES 3632

typedef struct {
  int16_t c_leak;
  int16_t c_weight;
  int16_t c_residual;
  int16_t band_first;
  int16_t band_last;
  int16_t cal_first;
  int16_t cal_last;
  int16_t cal_level_max;
  int16_t cal_fast_frames;
  int16_t alpha_bin;
  int16_t alpha_fast;
  int16_t alpha_slow;
  int16_t cal_gain;
  int16_t flags; /* bit 0: apply the calibration */
  int16_t excess_shift;
} mm_level_diff_params_t;

typedef struct {
  int16_t out_weight[257];
  int16_t out_residual[257];
  int16_t excess_b[513];
  int16_t spec_b[257];
  int16_t spec_a[257];
  int16_t exp_common;
  int16_t exp_b_prev;
  int16_t exp_a_prev;
  int32_t sum_a;
  int32_t sum_residual;
  int16_t log_ratio_avg; /* Q15 log10(A / B) */
  int16_t cal_count;
  int16_t log_ratio[257];
  int16_t inv_cal_bins;
  int16_t span;
  int16_t bins;
  int16_t bins_wide;
  int16_t reserved[5]; /* to the record's 3632 bytes */
} mm_level_diff_t;

/* bins: 33, 65, 129 or 257 (more is taken as 257). */
int32_t mm_level_diff_init(const mm_level_diff_params_t* params, mm_level_diff_t* state,
                           int32_t mode, int32_t bins);
int32_t mm_level_diff_process(const mm_level_diff_params_t* params, mm_level_diff_t* state,
                              const int16_t* spectra, const int16_t* exps, int32_t gate);
/* The PRO VC and BS form: excess_b written, the residual not clamped at 0. */
void mm_level_diff_process_mm(const mm_level_diff_params_t* params, mm_level_diff_t* state,
                              const int16_t* spectra, const int16_t* exps, int32_t gate);
void mm_level_diff_calibrate(const mm_level_diff_params_t* params, mm_level_diff_t* state,
                             int32_t gate, const int16_t* spectra, const int16_t* exps);
void mm_level_diff_band_sums(const mm_level_diff_params_t* params, mm_level_diff_t* state,
                             const int16_t* spectra, const int16_t* exps);

#ifdef __cplusplus
}
#endif

#endif /* MM_BLOCKS_H */
