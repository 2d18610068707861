/*
 * EF speech and direction features: microphone energy comparison, the
 * two-microphone level-difference state machine, the beam scan, per-bin
 * phase and band level differences, the speech-state features and decision,
 * tracked feature normalisation, the direction-dependent gain, output
 * spectrum shaping and the two-microphone band-level difference detector.
 *
 * Saturating fixed point throughout; no allocation, no error path inside a
 * frame. Records live in caller memory.
 */
#ifndef EFNN_SPEECH_H
#define EFNN_SPEECH_H

#include <stdint.h>

#include "efnn_fft.h"
#include "mm_pitch.h"
#include "vpb_blocks.h"
#include "vpb_noise.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Microphone energy comparison ---------------------------------------- */
#define EFNN_MIC_RING 12

typedef struct {
  int16_t ratio_gate;   /* three-microphone ratio factor, /256 */
  int16_t pair_gate_up; /* two-microphone ratio factors, /256 */
  int16_t pair_gate_down;
  int16_t count_limit;  /* two-microphone counter bound */
  int16_t count_switch; /* two-microphone switch threshold */
} efnn_mic_cmp_params_t;

typedef struct {
  int16_t ring_index;
  int16_t ring_full;
  int16_t counter;
  int16_t decision;
  int32_t* rings[3]; /* EFNN_MIC_RING int32 energies each */
  int16_t pair_state;
  int16_t event_to_0;
  int16_t event_to_1;
} efnn_mic_cmp_t;

/* Mean-square energies of the primary (index 0 or 1), the other of channels
 * 0 and 1 and, with three microphones, channel 2; with the pre-filter on each
 * channel is first run through the biquad bank (memory: 3 words per section
 * and channel, channel after channel). Frames of 80 or 160 samples. */
void efnn_mic_energies(const vpb_biquad_bank_t* prefilter, const ef_frame_desc_t* frame,
                       int32_t primary, int32_t* energies, int32_t* filter_memory,
                       int32_t mic_count, int32_t prefilter_on);
/* out: {decision, 2}. */
void efnn_mic_compare3(const efnn_mic_cmp_params_t* settings, efnn_mic_cmp_t* state,
                       const int32_t* energies, int32_t mic_count, int16_t* out);
void efnn_mic_compare2(const efnn_mic_cmp_params_t* settings, efnn_mic_cmp_t* state,
                       const int32_t* energies);

/* ---- Two-microphone level-difference state machine ------------------------ */
typedef struct {
  int16_t alpha_energy; /* Q15 weight of the new energy */
  int16_t reserved0;
  int32_t floor_energy;
  int32_t db_gate_quiet; /* whole dB */
  int32_t db_gate_loud;  /* whole dB */
  int16_t c1_limit;
  int16_t c2_limit;
  int16_t c1_step;
  int16_t c1_decay;
  int16_t c2_decay;
  int16_t c2_step;
  int16_t c1_switch;
  int16_t c1_side;
  int16_t c2_side;
  int16_t reserved1;
  int32_t c1_enable;
} efnn_level_sm_params_t;

typedef struct {
  int32_t energy_s0;
  int32_t energy_s1;
  int16_t mode;
  int16_t counter_1;
  int16_t sub_state;
  int16_t counter_2;
  int32_t energy_min;
  int32_t ratio_db; /* dB in Q20 */
  int32_t code;
  efnn_mic_cmp_t* events; /* its event_to_0 and event_to_1 (none when null) */
} efnn_level_sm_t;

/* Returns the code 0..5; the mode changes 2 -> 0 and 0 -> 2 raise the
 * events' event_to_0 and event_to_1 for one frame. */
int32_t efnn_level_state_machine(const efnn_level_sm_params_t* settings, efnn_level_sm_t* state,
                                 const int32_t* energies, int32_t mic_count, int16_t control);

/* ---- Beam scan -------------------------------------------------------------- */
#define EFNN_BEAMS 7
#define EFNN_BEAM_FILTERS 4
#define EFNN_BEAM_TAPS 32
#define EFNN_BEAM_RING 50

typedef struct {
  int32_t energy_gate;
  vpb_minstat_cfg_t tracker_cfg_beam;
  int16_t beam_count; /* 1..7 */
  int16_t score_min;
  int16_t score_shift;
} efnn_beam_params_t;

typedef struct {
  int32_t scan_ref_level;
  int16_t ring_index;
  int16_t ring[EFNN_BEAM_RING];
  int16_t selected;
  int32_t beam_level[EFNN_BEAMS];
  int32_t score;
  int16_t* fir_hist[EFNN_BEAMS][EFNN_BEAM_FILTERS]; /* 31 samples each */
  vpb_minstat_state_t* beam_tracker[EFNN_BEAMS];
  int16_t fir_coefs[EFNN_BEAMS][EFNN_BEAM_FILTERS][EFNN_BEAM_TAPS];
} efnn_beam_t;

/* Bytes of scratch the scan needs for n samples per frame. */
#define EFNN_BEAM_SCRATCH_BYTES(n) (8 * (n) + 2 * ((n) + EFNN_BEAM_TAPS))

/* n is 80 or 160; scratch holds EFNN_BEAM_SCRATCH_BYTES(n). */
void efnn_beam_scan(const efnn_beam_params_t* settings, efnn_beam_t* state, void* scratch,
                    int32_t scratch_size, const int16_t* const* mics, int32_t n);

/* ---- Per-bin phase and band level differences ------------------------------ */
/* Bytes 206..231 of the feature-set tuning record. */
typedef struct {
  int16_t dir_first;
  int16_t dir_last;
  int16_t band1_first;
  int16_t band1_last;
  int16_t band2_first;
  int16_t band2_last;
  int16_t mask_first;
  int16_t mask_last;
  int16_t delay_gain;
  int16_t reserved;
  int32_t level_gate;
  int32_t level_default;
} efnn_dir_params_t;

int16_t efnn_arccos_deg(int16_t x);
/* spectra: {X1, X2}; magnitudes: A in 0..512, B from 513; exponents {eA, eB}. */
int32_t efnn_bin_direction(const efnn_dir_params_t* settings, efnn_feature_set_t* fs,
                           const int32_t* const* spectra, const int16_t* magnitudes,
                           const int16_t* exponents);

/* ---- Speech-state features, decision and normalisation --------------------- */
#define EFNN_SPEECH_PARAMS_BYTES 568
#define EFNN_SPEECH_HISTORY 64

/* The speech tuning record, read by byte offset. */
typedef struct {
  uint8_t bytes[EFNN_SPEECH_PARAMS_BYTES];
} efnn_speech_params_t;

typedef struct {
  int16_t ext_active; /* first word of the record */
  int16_t startup_count;
  int8_t speech;
  int8_t best_sector;
  int16_t hold;
  int16_t history_pos;
  int8_t history[EFNN_SPEECH_HISTORY];
  vpb_minstat_state_t* level_tracker;
  int32_t feature_on;
  int32_t direction_on;
  int16_t mismatch_boost_on;
  int16_t mode_a;
  int16_t mode_b;
  int16_t sector_frac[4];
  int16_t sector_frac_slow[4];
  int16_t mismatch;
  int16_t band_diff_s1;
  int16_t band_diff_s2;
  int16_t level_in_a;
  int16_t level_out_a;
  int16_t level_in_b;
  int16_t level_out_b;
  int16_t level_in_c;
  /* Tracked normalisation, index 0..2 for modes 1..3. */
  int16_t nf_count[3];
  int16_t nf_range[3];
  int16_t nf_lower[3];
  int16_t nf_upper[3];
  int16_t nf_gain;
  int16_t nf_trk_len;
  vpb_minstat_state_t* nf_upper_trk[3];
  vpb_minstat_state_t* nf_lower_trk[2];
} efnn_speech_state_t;

int32_t efnn_sector_fractions(const efnn_speech_params_t* sp, efnn_speech_state_t* st,
                              const efnn_dir_params_t* fp, const efnn_feature_set_t* fs);
void efnn_band_diff_smooth(const efnn_speech_params_t* sp, efnn_speech_state_t* st,
                           const efnn_feature_set_t* fs);
void efnn_spectral_mismatch(const efnn_speech_params_t* sp, efnn_speech_state_t* st,
                            const int16_t* x, int16_t x_exp, const int16_t* y, int16_t y_exp,
                            int32_t boost_select);
void efnn_decision_scale(const efnn_speech_params_t* sp, efnn_speech_state_t* st);
int32_t efnn_hangover(int32_t value, int32_t threshold, int16_t* counter, int16_t reload);
/* enable_params: 16-bit thresholds at bytes 338, 340, 342, 1560; flags: the
 * flags byte (bits 1, 2) and bit 0 of the flags word; level: the state's
 * 32-bit level (byte 16 of the EF state); en: the two enable bytes A, B. */
void efnn_update_enables(const uint8_t* enable_params, uint8_t* en, int32_t flags,
                         const efnn_speech_state_t* st, int32_t level, int32_t force);
/* params: sg_threshold (int32) at 184, sg_approach 188, sg_relax 190,
 * sg_target 192, flags word at 4; level and its exponent of the EF state;
 * g: the Q12 gain. */
void efnn_slow_gain(const uint8_t* params, int32_t level, int16_t level_exp, int16_t* g,
                    int32_t flag);

/* The pitch records and the level-difference record of `fs` feed it. */
void efnn_speech_decision(const efnn_speech_params_t* sp, efnn_speech_state_t* st,
                          int16_t in_dir_count, const efnn_feature_set_t* fs);

int32_t efnn_tracker_rebias(const vpb_minstat_cfg_t* cfg, vpb_minstat_state_t* trk, int32_t one,
                            int32_t not_started, int32_t offset);
/* mode 1..3; tracker configurations at the params' offsets. */
void efnn_feature_normalise(const efnn_speech_params_t* sp, efnn_speech_state_t* st, int32_t mode,
                            int32_t hold, int16_t gain);

/* ---- Output spectrum shaping ---------------------------------------------- */
typedef struct {
  int16_t ratio_quiet_max; /* Q15 */
  int16_t floor_hold;      /* frames */
  int16_t notch_ratio;     /* Q15 */
  int16_t add_gain_ref;
  int16_t add_gain_scale; /* Q15 */
} efnn_shaping_params_t;

typedef struct {
  int16_t bins; /* the EF state's bin count */
  int16_t reserved;
  int32_t floor_level;
  int32_t add_scale;
  int16_t ratio;
  int16_t floor_amp;
  int16_t level_amp;
  int16_t floor_hold_left;
} efnn_shaping_t;

/* levels {a, b, c}. */
int32_t efnn_level_floor(const efnn_shaping_params_t* settings, efnn_shaping_t* state,
                         const int32_t* levels);
void efnn_tonal_notch(const efnn_shaping_params_t* settings, const int32_t* power,
                      const int32_t* in, int32_t* out, int32_t bins, int32_t skip);
void efnn_scaled_add(const efnn_shaping_params_t* settings, efnn_shaping_t* state,
                     const int32_t* reference, const int32_t* added, int32_t* out);

/* ---- Direction-dependent spectral gain --------------------------------------- */
#define EFNN_SPATIAL_BINS 257

typedef struct {
  int16_t band_edges[17];
  int16_t gain_a[EFNN_SPATIAL_BINS];
  int16_t depth_a;
  int16_t gain_b[EFNN_SPATIAL_BINS];
  int16_t depth_b;
  int32_t phase_scale_lo_a;
  int32_t phase_scale_hi_a;
  int32_t phase_scale_lo_b;
  int32_t phase_scale_hi_b;
} efnn_spatial_t;

/* 25 int16 settings (byte offsets in the comments). */
typedef struct {
  int16_t flags;            /* 0 */
  int16_t rise_a;           /* 2 */
  int16_t fall_a;           /* 4 */
  int16_t rise_b;           /* 6 */
  int16_t fall_b;           /* 8 */
  int16_t fill_high_weight; /* 10 */
  int16_t fill_low_weight;  /* 12 */
  int16_t lo_start_a;       /* 14 */
  int16_t lo_full_a;        /* 16 */
  int16_t hi_start_a;       /* 18 */
  int16_t hi_full_a;        /* 20 */
  int16_t lo_start_b;       /* 22 */
  int16_t lo_full_b;        /* 24 */
  int16_t hi_start_b;       /* 26 */
  int16_t hi_full_b;        /* 28 */
  int16_t reserved[4];      /* 30 .. 36 */
  int16_t ref_first;        /* 38 */
  int16_t ref_last;         /* 40 */
  int16_t fill_low_first;   /* 42 */
  int16_t fill_high_last;   /* 44 */
  int16_t default_gain_a;   /* 46 */
  int16_t default_gain_b;   /* 48 */
} efnn_spatial_params_t;

/* The state is laid out by vx_spatial_gain_init (settings, state, band table). */
int32_t efnn_spatial_gain(const efnn_spatial_params_t* settings, efnn_spatial_t* state,
                          const efnn_dir_params_t* fp, const efnn_feature_set_t* fs,
                          const int32_t* set_b);
void efnn_band_smooth(int16_t* gains, const int16_t* band_edges, int32_t nb);

/* ---- Two-microphone band-level difference detector ------------------------ */
/* Filter configuration: the words of the detector's format, then the cascade
 * record the Q13 band-pass service runs. */
typedef struct {
  int32_t bits;
  int32_t frame;
  int32_t frame2;
  int32_t rate;
  int32_t zero;
  int32_t sections;
  const int16_t* num[4]; /* b0, b1, b2 (and one word not read) per section */
  const int16_t* den[4]; /* a1, a2 per section */
  int32_t input_scale;
  int32_t shifts[7];
  int32_t state_size; /* per channel */
  int32_t work_size;  /* per channel */
  ef_biquad_cascade_t cascade;
} efnn_lvd_cfg_t;

typedef struct {
  int16_t window_frames;
  int16_t e_far_min;
  int16_t q_min;
  int16_t d_low;
  int16_t d_min;
  int16_t d_high;
  int16_t g_weight;
  int16_t alpha_out;
  int16_t g_high;
  int16_t g_low;
  int16_t floor_db;
  int16_t step_far;
  int16_t step_near_high;
  int16_t step_near_low;
  int16_t e_flag_min;
} efnn_lvd_params_t;

typedef struct {
  void* filter_state[2];
  int32_t filter_size[2];
  int16_t* buf[3]; /* channel 0 band, channel 1 band, difference */
  int32_t buf_size[3];
  int16_t level_0;
  int16_t level_1;
  int16_t level_diff;
  int16_t avg_e;
  int16_t avg_d;
  int16_t count_near;
  int16_t count_far;
  int16_t frames;
  int16_t window_ratio;
  int16_t g;
  int16_t out_level;
  int16_t e_flag;
} efnn_lvd_state_t;

/* The field block of the work memory: 72 bytes (more where pointers are
 * wider than 32 bits). */
#define EFNN_LVD_HEADER_BYTES \
  (sizeof(efnn_lvd_state_t) <= 72 ? 72 : ((sizeof(efnn_lvd_state_t) + 7) & ~(size_t)7))

typedef struct {
  efnn_lvd_params_t* params;
  efnn_lvd_state_t* work; /* null until the memory is laid out */
  int32_t header_size;
} efnn_lvd_anchor_t;

typedef struct {
  int32_t rate;
  int32_t channels;
  int32_t frame;
  int32_t bits;
  int32_t interleave;
  efnn_lvd_cfg_t cfg;
  int32_t memory_need;
  int32_t constant_500;
  efnn_lvd_anchor_t anchor;
  efnn_lvd_params_t params;
} efnn_lvd_t;

/* 1 unless bits 16, interleave 0, rate 8000 and frame a non-zero multiple of 8. */
int32_t efnn_lvd_config(efnn_lvd_cfg_t* cfg, int32_t rate, int32_t bits, int32_t frame,
                        int32_t interleave, int32_t* frame_out);
/* format: {rate, channels, frame, bits, interleave}; 1 on a format refused. */
int32_t efnn_lvd_open(efnn_lvd_t* inst, const int32_t* format);
/* ids 16 (32), 32 (the work memory size), 4096 (the 30 parameter bytes). */
int32_t efnn_lvd_get(const efnn_lvd_t* inst, void* out, int32_t id, int32_t size, int32_t* written);
/* 0, or 2 (size) / 1 (state) with the work pointer cleared. */
int32_t efnn_lvd_set_memory(efnn_lvd_t* inst, void* memory, int32_t size);
int32_t efnn_lvd_state_init(const efnn_lvd_cfg_t* cfg, void* state, int32_t size);
int32_t efnn_lvd_defaults(efnn_lvd_t* inst);
int32_t efnn_lvd_filter(const efnn_lvd_cfg_t* cfg, void* state, const int16_t* in, int32_t n,
                        int16_t* out, int32_t n_out);
/* 10 log10(mean of x^2 / 2^30), dB in Q8. */
int32_t efnn_level_db(const int16_t* x, int32_t n, int16_t* out);
/* One frame of n samples per channel; 1 (nothing done) without laid-out
 * memory or with n above the configured frame, else 0. */
int32_t efnn_lvd_process(efnn_lvd_t* inst, const int16_t* const* inputs, int16_t* g_out,
                         int16_t* level_out, int32_t n);

#ifdef __cplusplus
}
#endif

#endif /* EFNN_SPEECH_H */
