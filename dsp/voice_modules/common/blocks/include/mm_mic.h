/*
 * Microphone-level blocks of the multi-microphone modules and the EF module:
 * the inter-microphone correlation tracker, the high-pass filter it steers
 * and the microphone-break detector.
 */
#ifndef MM_MIC_H
#define MM_MIC_H

#include <stdint.h>

#include "vpb_blocks.h"
#include "vpb_level.h"
#include "vpb_noise.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Correlation tracker ----------------------------------------------
 * Up to four channels of at most MM_CORR_MAX_LEN samples a frame.
 */
#define MM_CORR_MAX_CHANNELS 4
#define MM_CORR_MAX_LEN 164

typedef struct {
  vpb_biquad_bank_t prefilter; /* 100 bytes; its count sizes the filter memory */
  int16_t alpha_power;
  int16_t reserved0;
  int32_t bias;
  int16_t power_shift;
  int16_t alpha_rise;
  int16_t alpha_fall;
  int16_t reserved1;
  int32_t map_low;
  int32_t map_high;
  int16_t gain_other;
  int16_t gain_self;
} mm_mic_corr_params_t;

typedef struct {
  uint16_t channels;
  ef_frame_desc_t* filtered;
  int32_t* filter_mem;
  int32_t cross[4][4];
  int32_t amp_filtered[4];
  int32_t corr[4][4];
  int32_t power_raw[4];
  int32_t amp_raw[4];
  int32_t amp_other_max[4];
  int32_t uncorr[4];
  int32_t uncorr_mapped[4];
  int32_t uncorr_smooth[4];
  int16_t ratio_other[4];
  int16_t ratio_self[4];
  int16_t ratio_product[4];
  int32_t level[4];
  int32_t level_smooth[4]; /* the block's output per channel */
  ef_frame_desc_t filtered_desc;
  uint8_t reserved[8];
  /* then the channel buffers (164 samples each) and the filter memory */
} mm_mic_corr_t;

/* params null: -1; state null: the bytes (328 N + align8(12 N S) + 368 on
 * the 32-bit DSP); else lays the record out and returns 0. N above 4 is
 * refused (-1). */
int32_t mm_mic_corr_init(const mm_mic_corr_params_t* params, mm_mic_corr_t* state, int32_t len,
                         int32_t channels);
/* One frame of `state->channels` channels, at most 164 samples. */
void mm_mic_corr_process(const mm_mic_corr_params_t* params, mm_mic_corr_t* state,
                         const ef_frame_desc_t* frame);

/* ---- Steered high-pass filter ----------------------------------------- */
#define MM_HPF_MAX_CHANNELS 8

typedef struct {
  int32_t cutoff_gain;
  int16_t cutoff_step;
} mm_steered_hpf_params_t;

typedef struct {
  int32_t channels; /* read as int16 */
  int32_t cutoff;   /* Hz */
  int32_t coefs[5]; /* b0, b1, b2, a1, a2 */
  int32_t mem[2 * MM_HPF_MAX_CHANNELS];
} mm_steered_hpf_t;

/* Channel counts above MM_HPF_MAX_CHANNELS are taken as that many. */
void mm_steered_hpf_init(const void* unused, mm_steered_hpf_t* state, int32_t channels);
void mm_steered_hpf_process(const mm_steered_hpf_params_t* params, mm_steered_hpf_t* state,
                            const ef_frame_desc_t* frame, int32_t control);

/* ---- Microphone-break detection ----------------------------------------
 * The record is the 80-byte level-tracker record: energy words 0..5 hold
 * A's previous raw, raw and smoothed energy and B's; the floor fields are
 * the level-floor tracker's; user words 0..3 the flags below. The
 * parameters are the tracker's: block_len = floor window, act_scale = level
 * gain, hold_len = break frames, floor_thr, mute_thr = energy threshold.
 */
typedef vpb_actgate_state_t mm_mic_break_t;
typedef vpb_actgate_prm_t mm_mic_break_params_t;

enum {
  MM_BREAK_RAW_A_PREV = 0,
  MM_BREAK_RAW_A = 1,
  MM_BREAK_ENERGY_A = 2,
  MM_BREAK_RAW_B_PREV = 3,
  MM_BREAK_RAW_B = 4,
  MM_BREAK_ENERGY_B = 5,
};
enum {
  MM_BREAK_WEAK_A = 0,
  MM_BREAK_WEAK_B = 1,
  MM_BREAK_WEAK_COUNT = 2,
  MM_BREAK_BROKEN = 3,
};

/* Returns 1.8 times the tracked floor of A's smoothed energy. */
int32_t mm_mic_break_detect(const mm_mic_break_params_t* params, mm_mic_break_t* state,
                            const int16_t* a, const int16_t* b, int32_t n);

/* ---- Activity detector --------------------------------------------------
 * The tuning record starts with control A: bit 0 energy detector, bit 4
 * four band trackers, bit 9 gating, bit 21 a further tracker (without
 * bit 4). Trackers follow the 464-byte record, each rounded up to 8 bytes:
 * energy tracker, the four band trackers, the bit-21 tracker.
 */
#define MM_ACTIVITY_BYTES 464

typedef struct {
  uint32_t features;
  int16_t energy_alpha; /* Q14 */
  int16_t ratio_thr;    /* Q8 */
  uint16_t hold_frames;
  int16_t reserved;
  vpb_minstat_cfg_t trackers[6]; /* energy, four band trackers, bit 21 */
} mm_activity_tuning_t;

typedef struct {
  uint16_t active; /* the block's output */
  uint16_t bins;
  uint16_t half_bins;
  uint8_t first_frame;
  int16_t vad;
  int16_t vad_hold;
  int32_t energy;
  int32_t ratio; /* Q8 */
  vpb_minstat_state_t* noise_tracker;
  uint8_t loud;
  uint8_t loud2;
  uint8_t detectors[304];
  vpb_minstat_state_t* band_trackers[4];
  /* gate area (88 bytes) */
  int16_t det_b;
  int16_t det_c;
  int16_t det_b_hold;
  int16_t det_c_hold;
  uint8_t gate_rest[80];
  /* six further words */
  int16_t word0;
  int16_t word1; /* 1 */
  int16_t det_d;
  int16_t det_d_hold;
  int16_t word4;
  int16_t word5;
  vpb_minstat_state_t* extra_tracker;
  uint16_t active_copy;
  uint8_t reserved[10];
} mm_activity_state_t;

/* state null: the bytes; else lays out and returns 0. N: 64, 128, 512, any
 * other value 256; wide: N + 1 bins in place of N / 2 + 1. */
int32_t mm_activity_init(const mm_activity_tuning_t* tuning, mm_activity_state_t* state,
                         int32_t wide, int32_t n);
void mm_activity_update(const mm_activity_tuning_t* tuning, mm_activity_state_t* state,
                        int32_t energy);
void mm_activity_gate(uint32_t features, mm_activity_state_t* state);
/* The band-level detector (control A bit 21): the energy of the power bins
 * from record value 167 to value 168 (clamped to the spectrum) at exponent
 * `exp`, smoothed, compared and held by record values 155, 156 and 162 with
 * the bit-21 tracker. `record` is the activity tuning record (values are
 * 16-bit words from its start); without a state or its tracker only the
 * energy is formed. Returns the energy. */
int32_t mm_activity_band_level(const uint8_t* record, mm_activity_state_t* state,
                               const int32_t* power, int32_t exp);

#ifdef __cplusplus
}
#endif

#endif /* MM_MIC_H */
