/*
 * Pitch and noise analysis of the multi-microphone modules and the EF
 * module: the harmonic-product pitch tracker, harmonic and tonal bin
 * marking, the EF feature set and the noise-floor record, the
 * spectral-change history, roll-off capture and stationary bands, the
 * noise-analysis container and the harmonic interference attenuation.
 *
 * Records live in the caller's memory; a set-up routine called with a null
 * record returns the bytes it needs. The byte sizes in the comments are
 * those of the 32-bit DSP.
 */
#ifndef MM_PITCH_H
#define MM_PITCH_H

#include <stdint.h>

#include "mm_blocks.h"
#include "vpb_noise.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Harmonic-product pitch tracker ------------------------------------ */
#define MM_PITCH_LAGS 42
#define MM_PITCH_ROWS 6
#define MM_PITCH_HISTORY 400
#define MM_PITCH_INTERP 260
#define MM_PITCH_BYTES 808 /* the record before its memory */

typedef struct {
  int16_t lag_limit;
  int16_t history_len; /* at most MM_PITCH_HISTORY */
  int32_t record_min;
  int16_t histo_start;
  int16_t agree_max;
  int32_t level_offset;
  int32_t level_top;
  vpb_minstat_cfg_t tracker_cfg;
  int32_t periodic_min;
  int32_t energy_floor;
  int16_t energy_norm;
  int16_t alpha_periodic; /* Q15 */
  int32_t voiced_min;
  int32_t unvoiced_max;
  int32_t reserved0;
  /* byte 64: harmonic marking */
  int16_t pair_count_max;
  int16_t pair_distance;
  int16_t peak_shift;
  int16_t reserved1;
  int16_t pair_shift;
  int16_t reserved2[27];
  /* byte 128: tonal marking (mm_tonal_params_t) */
} mm_pitch_params_t;

typedef struct {
  int32_t hb_split;
  int32_t curve_a[4];
  int32_t curve_b[4];
  int32_t mark_min;
  int32_t ratio_start;
} mm_tonal_params_t;

typedef struct {
  int16_t rows[MM_PITCH_ROWS][MM_PITCH_LAGS];
  int16_t* interp;
  int32_t product[MM_PITCH_LAGS];
  int32_t* marks;
  int16_t fft_size;
  int16_t bins;
  int16_t span;
  int16_t lag;
  int32_t peak;
  int32_t log_level;
  int32_t position;
  int32_t periodic_level;
  int16_t* history;
  int16_t history_count;
  int16_t* histo;
  int16_t mode_count;
  vpb_minstat_state_t* tracker;
  int32_t position_prev;
  int32_t position_prev2;
  int16_t started;
  int32_t floor;
  int16_t periodic;
  int32_t energy_amp;
  int16_t* peaks;
  int16_t* peaks_kept;
  int16_t* peaks_final;
  int16_t peak_count;
  int32_t tonal_ratio;
  int16_t tonal_on;
  int16_t tonal_valid;
  int16_t lag_prev;
  int16_t lag_prev2;
  int16_t voiced;
  int16_t agreement;
  int16_t hang;
  int16_t hold;
  int16_t harmonic_hang;
  int32_t* snr_bins;
  int32_t flatness;
  int16_t* tonal_marks;
  int32_t tonal_count; /* upper 16 bits: tonal-frame counter */
  int32_t reserved;
  /* then the tracker memory, the interpolation buffer and the mode's arrays */
} mm_pitch_t;

/* Modes 0..3. fft_size 512 is the wide geometry (257 bins), anything else
 * 256 points (129 bins). state null: the bytes as a 16-bit value. */
int32_t mm_pitch_init(const mm_pitch_params_t* params, mm_pitch_t* state, int32_t mode,
                      int32_t fft_size);
/* spectrum: at least `bins` entries (nothing past bin `bins` - 1 is read);
 * energy_ref: `bins` entries; one block exponent for both. */
void mm_pitch_analyse(const mm_pitch_params_t* params, mm_pitch_t* state, const int16_t* energy_ref,
                      const int16_t* spectrum, int32_t exponent);
void mm_pitch_track(const mm_pitch_params_t* params, mm_pitch_t* state);
void mm_pitch_confidence(const mm_pitch_params_t* params, mm_pitch_t* state, const int16_t* histo);

/* ---- Harmonic and tonal bin marking ------------------------------------ */
void mm_harmonic_mark(const mm_pitch_params_t* params, mm_pitch_t* rec0, mm_pitch_t* rec1,
                      const int16_t* spectrum);
void mm_tonal_mark(const mm_tonal_params_t* params, mm_pitch_t* rec1, const void* unused,
                   int32_t shift, const int16_t* spectrum, int32_t fft_size);

/* ---- Noise-floor record -------------------------------------------------- */
#define MM_NOISE_FLOOR_BYTES 22768
#define MM_NF_BINS 513

typedef struct {
  int32_t band_diff[MM_PITCH_LAGS];
  int32_t gain_raw[MM_NF_BINS];
  int32_t gain_prev[MM_NF_BINS];
  int32_t gain_smooth[MM_NF_BINS]; /* Q31 */
  int32_t harm[6][MM_NF_BINS];     /* harm_1 .. harm_6 */
  int32_t harm_thr;
  int32_t ref_level;
  int32_t word0;
  uint16_t talker_active;
  int16_t quiet_frames;
  int32_t word1;
  int32_t array0[MM_NF_BINS];
  int16_t half0;
  int32_t array1[MM_NF_BINS];
  int32_t reserved;
} mm_noise_floor_t;

int32_t mm_noise_floor_init(mm_noise_floor_t* record);

/* ---- EF feature set ------------------------------------------------------- */
#define EFNN_FEATURE_HEADER_BYTES 2616
#define EFNN_FEATURE_BINS 257

typedef struct {
  mm_level_diff_params_t level_diff; /* 30 bytes */
  int16_t reserved0;
  mm_pitch_params_t pitch; /* byte 32 */
  mm_tonal_params_t tonal; /* byte 160 */
  int16_t bin_hz_scale;    /* byte 204 */
  int16_t dir_first;
  int16_t dir_last;
  int16_t dir_settings[4];
  int16_t mask_first; /* byte 218 */
  int16_t mask_last;
  int16_t delay_gain;
  int16_t dir_settings2[2]; /* to byte 228 */
} efnn_feature_params_t;

typedef struct {
  mm_level_diff_t* level_diff;
  mm_pitch_t* pitch[4];
  mm_noise_floor_t* noise_floor;
  int32_t energy_a;
  int32_t energy_b;
  int16_t fft_size;
  int16_t dir_lo;
  int16_t dir_hi;
  int16_t delay_factor[EFNN_FEATURE_BINS];
  int16_t bin_scaled[EFNN_FEATURE_BINS];
  int16_t bin_angle[EFNN_FEATURE_BINS];
  int16_t in_dir_count;
  int16_t bin_mask[EFNN_FEATURE_BINS];
  int16_t bin_phase[EFNN_FEATURE_BINS];
  int16_t band_diff_1;
  int16_t band_diff_2;
} efnn_feature_set_t;

/* memory null: the total bytes; else lays out and returns 0. */
int32_t efnn_feature_set_init(const efnn_feature_params_t* params, efnn_feature_set_t* memory,
                              int32_t mode, int32_t fft_size);

/* ---- Spectral-change history ---------------------------------------------- */
#define MM_FLUX_BYTES 1968
#define MM_FLUX_HISTORY 40

typedef struct {
  int32_t p_thr;
  int16_t quiet_len;
  int16_t since_cap;
} mm_flux_params_t;

typedef struct {
  vpb_minstat_state_t* tracker_a;
  vpb_minstat_state_t* tracker_b;
  int32_t level_a;
  int32_t level_b;
  int32_t core_words[2];
  int32_t scale; /* Q16 */
  int32_t tracker_a_out;
  int32_t tracker_b_out;
  int16_t array_a[257];
  int16_t array_b[257];
  int16_t hist_count;
  int32_t mean_quiet;
  int32_t mean_quiet_prev;
  int32_t sum_all;
  int32_t change;
  int32_t excess;
  int32_t excess_ratio;
  int32_t hist_change[MM_FLUX_HISTORY];
  int32_t hist_periodic[MM_FLUX_HISTORY];
  int16_t count_quiet_class;
  int16_t count_periodic_class;
  int16_t quiet_run;
  int16_t since_quiet;
  int16_t is_quiet;
  int16_t frames_seen;
  int32_t level_min;
  int32_t level_floor;
  int16_t reference[257];
  int16_t bins;
  int16_t reserved[10]; /* to the record's 1968 bytes */
  /* then tracker A and tracker B */
} mm_flux_state_t;

/* cfg: the two tracker configurations, one after the other. */
int32_t mm_flux_init(const vpb_minstat_cfg_t* cfg, mm_flux_state_t* state, int32_t wide);
void mm_flux_update(const mm_flux_params_t* params, mm_pitch_t* periodicity,
                    const vpb_minstat_cfg_t* cfg, mm_flux_state_t* state, int32_t shift,
                    const int16_t* spectrum);

/* ---- Roll-off capture and stationary bands -------------------------------- */
#define MM_ROLLOFF_BYTES 10856

typedef struct {
  int32_t per_margin;
  int32_t per_ceiling;
  int16_t hold_periodic_len;
  int16_t drop_prev2;
  int16_t drop_prev;
  int16_t drop_level;
  int16_t hold_drop_len;
  int16_t low_roll;
  int16_t mid_roll;
  int16_t roll_tol;
  int16_t capture_extra;
  int16_t capture_shift;
} mm_rolloff_params_t;

typedef struct {
  int16_t band_alpha; /* Q15 */
  int16_t dev_thr[4]; /* Q15 */
  int16_t dev_limits[3];
  int16_t mark_shift;
  int16_t region_edges[17];
} mm_band_mark_params_t;

typedef struct {
  int32_t band_min[MM_NF_BINS];
  int16_t bin_aux[MM_NF_BINS];
  int16_t roll_hist[3];
  int16_t roll_state;
  int16_t roll_ref;
  int16_t roll_ref2;
  int16_t hold_periodic;
  int16_t hold_drop;
  int16_t roll_state2;
  int16_t captured[MM_NF_BINS];
  int16_t captured_exp;
  int32_t unit_smooth[MM_NF_BINS];
  int16_t unit_steady[MM_NF_BINS];
  int16_t unit_marked[MM_NF_BINS];
  int16_t bin_flag[MM_NF_BINS];
  int16_t unit_count[MM_NF_BINS];
  int16_t words[21];
  uint16_t n_marked;
  uint16_t n_marked_mid;
  int32_t dev_sum;
  int32_t unit_energy[128];
  int32_t steady_level;
  int16_t n_bins;
  int16_t n_bins_full;
  int32_t reserved;
} mm_rolloff_state_t;

/* The blocks' own settings for modules whose tuning carries none: the
 * roll-off capture armed by any rise of the periodicity measure and a drop
 * of the roll-off to below 2 kHz at 16 kHz (64 bins), capturing below 750
 * Hz (24 bins); units steady within 5 % of their smoothed log energy (0.9)
 * for five frames marked, in regions of 32 bins whose units widen by one bin
 * per region. */
extern const mm_rolloff_params_t mm_rolloff_settings;
extern const mm_band_mark_params_t mm_band_mark_settings;

int32_t mm_rolloff_init(mm_rolloff_state_t* state, int32_t wide, int32_t n);
/* powers: the two microphones' per-bin powers, the second 513 entries after
 * the first; spectra likewise; exps: the two block exponents. Returns the
 * roll-off of the previous frame. */
int32_t mm_rolloff_capture(const mm_rolloff_params_t* params, const mm_pitch_t* periodicity,
                           mm_rolloff_state_t* state, const int32_t* powers, const int16_t* spectra,
                           const int16_t* exps);
int32_t mm_band_mark(const mm_band_mark_params_t* params, mm_rolloff_state_t* state,
                     const int32_t* powers, const int16_t* magnitudes, int32_t exponent);

/* ---- Noise-analysis container --------------------------------------------- */
#define MM_ANALYSIS_HEADER_BYTES 48

typedef struct {
  mm_level_diff_t* level_diff;
  mm_pitch_t* pitch[4];
  mm_noise_floor_t* noise_floor;
  int32_t words[2];
  int32_t frame_size;
  mm_flux_state_t* flux;
  mm_rolloff_state_t* rolloff;
  int32_t reserved;
} mm_analysis_state_t;

/* tuning: the feature-set tuning of the frame processing (level difference
 * at word 0, tracker parameters from word 16, the spectral-change tracker
 * configurations from word 102). */
int32_t mm_analysis_init(const void* tuning, mm_analysis_state_t* state, int32_t wide, int32_t n);

/* ---- Harmonic interference attenuation ------------------------------------ */
typedef struct {
  int16_t floor_gain; /* Q15 */
  int16_t gain_alpha; /* Q15, weight of the new raw gain */
  int32_t atten_gain;
  int16_t hold_frames2;
  uint16_t flags;           /* bit 0 decay enable, bit 1 bypass */
  int32_t decay_thr_sector; /* the third threshold, primary sector 1 */
  int16_t decay_gain;       /* Q15 */
  int16_t reserved;
  int32_t per_limit;
} mm_harm_params_a_t;

typedef struct {
  int32_t decay_thr[2]; /* n not below the frame length, n below it */
} mm_harm_params_b_t;

enum { MM_HARM_DECAY = 1, MM_HARM_BYPASS = 2 };

/* The attenuation's own settings, for cores whose tuning carries none: a
 * band counts when its excess is at least half the excess tracker's level
 * (and the reference's bands below half its own level are dropped); a marked
 * bin is taken to a quarter (-12 dB) at a new-gain weight of 0.2; the gate
 * closes above three quarters of the primary tracker's position range; no
 * decay, no bypass. */
extern const mm_harm_params_a_t mm_harm_settings_a;
extern const mm_harm_params_b_t mm_harm_settings_b;

/* t3 and t2: periodicity trackers 3 and 2 (their 42 band values and level). */
void mm_harm_bands(const mm_harm_params_a_t* params, mm_noise_floor_t* record, mm_pitch_t* t3,
                   const mm_pitch_t* t2);
void mm_harm_gains(const mm_pitch_t* t1, const mm_harm_params_a_t* a, const mm_harm_params_b_t* b,
                   mm_noise_floor_t* record, int32_t sector, int32_t frame_len, int32_t mode);
void mm_harm_apply(const int32_t* gains, int32_t* output, int32_t n);

#ifdef __cplusplus
}
#endif

#endif /* MM_PITCH_H */
