/*
 * Spectral noise and gain state of the multi-microphone noise suppression
 * and the suppression steps on it: the noise-estimate update, the gain slew,
 * the per-bin gain update and the time and band smoothing of the gain curve.
 *
 * Spectra are 16-bit mantissas with one 16-bit exponent each (value =
 * mantissa * 2^-exponent); arrays hold up to 513 bins.
 */
#ifndef MM_SPEC_H
#define MM_SPEC_H

#include <stdint.h>

#include "mm_direction.h"
#include "mm_mic.h"
#include "vpb_noise.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MM_SPEC_BINS 513
#define MM_SPEC_BANDS 19
#define MM_SPEC_STATE_BYTES 38152

typedef struct {
  uint16_t flags; /* bit 12: gains start at gain_start */
  int16_t pad0;
  vpb_minstat_cfg_t tracker_cfg_a;
  vpb_minstat_cfg_t tracker_cfg_b; /* needs no more memory than tracker A */
  int16_t noise_init;
  int16_t range_lo;
  int16_t range_hi;
  int16_t band_gain[MM_SPEC_BANDS];
  int16_t gain_start;
  int16_t noise_alpha; /* Q15 */
  int16_t gain_thr;    /* Q15 */
  int16_t noise_beta;  /* Q15 */
  int16_t slew_up;     /* Q15 */
  int16_t slew_down;   /* Q15 */
} mm_spec_tuning_t;

/* The record, 38152 bytes on the 32-bit target, fields in this order. */
typedef struct {
  int16_t bins; /* bins processed per frame */
  int16_t half_bins;
  int16_t len; /* array length */
  int16_t pad0;
  int32_t acc[MM_SPEC_BINS][2];
  int16_t acc_exp;
  int16_t mag[MM_SPEC_BINS];
  int16_t mag_exp;
  vpb_minstat_state_t* tracker_a;
  vpb_minstat_state_t* tracker_b;
  uint8_t tracker_first;
  uint8_t tracker_first_b;
  int16_t noise_a[MM_SPEC_BINS];
  int16_t noise_a_exp;
  int16_t frame_count; /* frames of the noise tracking's fast start; 1 at set-up */
  int16_t noise_b[MM_SPEC_BINS];
  int16_t noise_b_exp;
  int16_t noise_b2[MM_SPEC_BINS];
  int16_t noise_b2_exp;
  int16_t noise_max[MM_SPEC_BINS];
  int16_t noise_max_exp;
  int16_t noise_smooth[MM_SPEC_BINS];
  int16_t noise_smooth_exp;
  int16_t combined[MM_SPEC_BINS];
  int16_t combined_exp;
  int16_t aux_1[MM_SPEC_BINS];
  int16_t aux_1_exp;
  int16_t aux_2[MM_SPEC_BINS];
  int16_t aux_2_exp;
  int16_t aux_3[MM_SPEC_BINS];
  int16_t aux_3_exp;
  int32_t aux_words[5];
  int16_t aux_word;
  int16_t spec_p[MM_SPEC_BINS];
  int16_t spec_p_exp;
  int16_t floor_t[MM_SPEC_BINS];
  int16_t floor_t_exp;
  int16_t aux_4[MM_SPEC_BINS];
  int16_t aux_4_exp;
  int16_t aux_field;
  int16_t gain_1[MM_SPEC_BINS]; /* Q14 */
  int16_t gain_2[MM_SPEC_BINS];
  int16_t inv_range;
  int16_t gain_target[MM_SPEC_BINS]; /* Q14 */
  int16_t band_weight[MM_SPEC_BANDS];
  int16_t aux_5[MM_SPEC_BINS];
  int16_t aux_5_exp;
  int16_t aux_6[MM_SPEC_BINS];
  int16_t aux_6_exp;
  int16_t aux_7[MM_SPEC_BINS];
  int16_t aux_7_exp;          /* starts at 0 */
  int16_t gain[MM_SPEC_BINS]; /* Q14, applied by the frame core */
  int16_t level_q[MM_SPEC_BINS];
  int16_t level_q_exp;
  int16_t level_q_started; /* 0, then 1, then 2 */
  int16_t aux_8[MM_SPEC_BINS];
  int16_t aux_9[MM_SPEC_BINS];
  int16_t aux_9_exp;
  int32_t aux_long;
  int16_t gain_copy[MM_SPEC_BINS];
  uint8_t core_flag;
  int16_t ref_r[MM_SPEC_BINS];
  int16_t ref_r_exp;
  uint8_t tail[12];
  uint8_t reserved[8252]; /* to the record's 38152 bytes */
} mm_spec_state_t;

/* The caller's mode words of the suppression steps. */
typedef struct {
  int16_t mode;       /* first mode word */
  int16_t mode_2;     /* second mode word */
  int16_t channel;    /* channel word */
  int16_t enable_w;   /* enable word of the caller's spectrum W */
  int16_t hold;       /* hold counter of the noise tracking's reshaping */
  int16_t trigger[2]; /* reshaping triggers, by first mode word (1: entry 1) */
  int16_t enable_v;   /* enable word of the caller's spectrum V */
} mm_spec_caller_t;

/* The caller's spectra the noise composition may merge. */
typedef struct {
  const int16_t* mask; /* per bin, non-zero = marked */
  int16_t mode;
  int16_t w_exp;
  const int16_t* w;
  int32_t w_level; /* the 32-bit level that comes with W */
  const int16_t* v;
  int16_t v_stored; /* V's exponent is 15 minus this */
} mm_noise_sources_t;

/* A spectrum record: mantissas per bin and one exponent. */
typedef struct {
  const int16_t* mag;
  int16_t exp;
} mm_spectrum_t;

/* Null state: the record plus room for both trackers (twice tracker A's
 * size rounded up to 8), at most 0x7FFFFFFF. Else sets the record up, the
 * trackers right after it, and returns 0. N: 64, 128, 512, else 256. */
int32_t mm_spec_init(const mm_spec_tuning_t* tuning, mm_spec_state_t* st, int32_t wide, int32_t n);
/* The smoothed noise estimate, held where the a-priori gain is high. */
void mm_spec_noise_update(const mm_spec_tuning_t* tuning, mm_spec_state_t* st);
/* gain slewed toward gain_target (taken at once while vad is set). */
void mm_spec_gain_slew(const mm_spec_tuning_t* tuning, mm_spec_state_t* st,
                       const mm_activity_state_t* activity);

/* gain_1 from the ratio of mag to spec_p. tuning: the suppression words
 * (37..39, 49..51, 118..121, 168); params: words 111..113 of the second
 * parameter record. */
void mm_gain_update(const int16_t* tuning, mm_spec_state_t* st, const int16_t* params,
                    const mm_spec_caller_t* caller, int32_t override_flag);

/* gain_target smoothed over time toward gain_2 (words 56, 57); flags[0]
 * bit 3 weights the target by the direction-window state's gain_main. */
void mm_gain_time_smooth(const int16_t* tuning, mm_spec_state_t* st, const uint8_t* flags,
                         const mm_dirgain_state_t* dirgain);

/* noise_b and noise_b2: averaged in noise frames (noise_flag 0), copied or
 * merged in other frames, pulled down toward level_q (flags bit 31).
 * tuning: the suppression words (first 32-bit word the flags; 16, 21..24,
 * 26, 27); mode_record word 10; frame: the frame analysis record (byte 2
 * bit 1 reshaping, words 100, 103..105). */
void mm_noise_track(const int16_t* tuning, const int16_t* mode_record, mm_spec_state_t* st,
                    int32_t noise_flag, const int16_t* frame, mm_spec_caller_t* caller,
                    int32_t second_flag);

/* spec_p from the input spectrum (null: zeros at exponent 15) raised to
 * noise_b, the reference and the caller's spectra, capped by the ceiling,
 * smoothed over time, floored and optionally replaced by the test word. */
void mm_noise_compose(const mm_noise_sources_t* sources, const int16_t* tuning, mm_spec_state_t* st,
                      const uint8_t* flags, const mm_spec_caller_t* caller,
                      const mm_spectrum_t* input, const int16_t* ceiling, int32_t ceiling_exp,
                      int32_t skip);

typedef struct {
  const int16_t* edges;   /* one more than the bands */
  const int16_t* weights; /* per-band sum weights */
} mm_band_table_t;

/* gain_target smoothed across 16 or 19 bands (words 58 + k, 122); flags[1]
 * bit 1 keeps the masked bins at or below their unsmoothed values. */
void mm_gain_band_smooth(const int16_t* tuning, mm_spec_state_t* st, const int16_t* mask,
                         const mm_band_table_t* bands, const uint8_t* flags,
                         const mm_spec_caller_t* caller);

#ifdef __cplusplus
}
#endif

#endif /* MM_SPEC_H */
