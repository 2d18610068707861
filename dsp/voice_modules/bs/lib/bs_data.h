// The BS data memory: a fixed part with the stage pointers, a work arena and
// a header record, and behind it the stage states, placed one after another.
#ifndef VOICE_BS_DATA_H_
#define VOICE_BS_DATA_H_

#include <stdint.h>

#include "bs_doa.h"
#include "bs_lib_impl.h"
#include "bs_tone.h"
#include "mm_blocks.h"
#include "mm_direction.h"
#include "mm_eq.h"
#include "mm_mic.h"
#include "mm_spec.h"
#include "mm_steer.h"
#include "mmb_calib.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vpb_level.h"
#include "vpb_suppress.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BS_DATA_FIXED_SIZE 69320u
#define BS_DATA_ARENA_OFFSET 28048u
#define BS_DATA_ARENA_SIZE 41136u
#define BS_DATA_HEADER_OFFSET 69184u
#define BS_DATA_HEADER_SIZE 136u
#define BS_REF_DELAY_MAX 2048
#define BS_PREFILTER_SECTIONS_MAX 4
#define BS_PREFILTER_SIZE 100u
#define BS_MM_STATES 8
// The first three multi-microphone pointers of the header.
#define BS_MM_ANALYSIS 0
#define BS_MM_ACTIVITY 1
#define BS_MM_SPEC 2
#define BS_FAR_MAX 2
#define BS_BANDS_MAX 6

// What the frame processing keeps from one frame to the next: the
// transform's history of each channel's two lowest bands, each output's
// overlap, the 32 kHz upper bands' history and overlap beside the
// transform, and the frame counter.
#define BS_BAND_LEN 160
typedef struct bs_frame_state_t {
  int16_t near_hist[2][2][BS_BAND_LEN];
  int16_t far_hist[BS_FAR_MAX][2][BS_BAND_LEN];
  int32_t overlap[3][2][BS_BAND_LEN];
  union {
    struct {  // 32 kHz: each output's two upper bands
      int16_t hist[3][2][BS_BAND_LEN];
      int32_t overlap[3][2][BS_BAND_LEN];
    } upper;
    struct {  // 48 kHz: the banks of the microphones, the far channels and the outputs
      vpb_fir_split6_state_t split[2 + BS_FAR_MAX];
      vpb_fir_merge6_state_t merge[3];
    } bank6;
  } u;
  int16_t merge_shift[3];  // each output's headroom shift of the frame before
  int16_t frames;
  // The section states of the microphone pre-filter (channels 0 and 1) and
  // of the far-end high-pass (channels 2 on) for the bands above the first:
  // each band is filtered as a signal of its own, the first band with the
  // state the layout gives the channel.
  int32_t band_filter[2 + BS_FAR_MAX][BS_BANDS_MAX - 1]
                     [VPB_BIQUAD_STATE_WORDS * VPB_BIQUAD_MAX_SECTIONS];
} bs_frame_state_t;

// The head of the fixed part. Its first word is the allocation cursor: the
// offset of the next free byte of the block.
typedef struct bs_data_fixed_t {
  uint32_t cursor;
  int16_t* near_delay[2];
  void* split_in[5];  // near channels, then far channels
  void* split_extra;
  void* merge[3];
  void* merge_extra[3];
  void* out_state[3];
  void* prefilter[2];
  int32_t* far_hpf;  // section states, one per far channel
  vpb_biquad_bank_t* far_hpf_bank;
  vpb_lec_state_t* lec_td;  // time-domain echo canceller
  int16_t* far_delay[BS_FAR_MAX][BS_BANDS_MAX];
  vpb_band_layout_t* sup_layout;
  vpb_band_stats_state_t* sup_gain;
  int16_t* sup_ceiling;
  vpb_band_floor_state_t* sup_gate;
  mm_mic_corr_t* mic_corr;
  mm_steered_hpf_t* steered_hpf;
  vpb_actdet_state_t* level1;
  vpb_actdet_state_t* level2;
  vpb_actgate_state_t* mic_break;
  bs_doa_state_t* doa;  // the direction estimator, with one channel group
  bs_doa_work_t* doa_work;
  mm_steer_sep_state_t* steer;
  mm_dirgain_state_t* dirgain[2];  // the second unless its tuning says one
  mm_eq_state_t* eq;
  mm_sector_t* sector;
  mm_growth_t* growth;
  mmb_state_t* calib;  // microphone calibration, saved and restored by id 0x100E
  int16_t* frame_near;
  int16_t* frame_ref;
  int16_t* frame_far;
  int16_t* frame_out;
  int16_t* upper6_hist;  // 48 kHz: the primary's band above 8 kHz beside the transform
  int32_t* upper6_overlap;
  int32_t* spec_a;
  int32_t* spec_b;
  int32_t* spec_c;
  int32_t* spec_far;
  int16_t mic_gain_mant[2];
  int16_t mic_gain_shift[2];
  int16_t fft_len;
  int16_t bins;
  int16_t wide_bins;
  int16_t reserved;
  uint8_t prefilter_cfg[BS_PREFILTER_SIZE];
  // The echo cancellers' settings as the blocks read them.
  vpb_lec_cfg_t lec_cfg;
  vpb_fdaf_cfg_t fdaf_cfg;
  mm_spec_tuning_t spec_tuning;  // the spectral state's set-up record
  bs_doa_tuning_t doa_tuning;    // the direction estimator's settings
  bs_frame_state_t frame;
  bs_tone_state_t tone;  // the tonal-peak suppressor, its gains starting at unity
} bs_data_fixed_t;

typedef struct bs_data_hdr_t {
  void* lec;  // frequency-domain echo canceller state
  int16_t far_used;
  int16_t far_mixed;
  int16_t far_channels;
  int16_t ref_delay;  // samples of an 8 kHz band
  void* mm[BS_MM_STATES];
  uint32_t debug_word;
  int16_t rate_factor;
  int16_t near_channels;
  int16_t bins;
  int16_t outputs;
} bs_data_hdr_t;

bs_data_hdr_t* bs_data_header(void* data);
bs_data_fixed_t* bs_data_fixed(void* data);
// The activity detector's set-up record from the tuning: its feature word at
// tuning byte 13840, the energy smoothing, ratio threshold and hold frames at
// 13928, 13930 and 13934 and the energy tracker's configuration at 13938
// (the values between hold the detector's band table); the trackers of the
// other detectors as the record lies from 13852 on.
void bs_activity_tuning(const uint8_t* cfg, mm_activity_tuning_t* out);

// Lays out the data memory (or, without memory, only measures it): 0; 1 a
// missing tuning set or I/O block or a stage that refused; 2 an invalid
// configuration; 3 the layout needs more than `size`. `used` gets the bytes
// the layout takes.
int32_t bs_init_data(const uint8_t* cfg, void* memory, uint32_t size, uint32_t* used,
                     const sonvyre_io_cfg_t* io);

// The microphone-calibration record of the data memory, saved and restored
// through id 0x100E: restore gives 0 or non-zero on refusal, save the bytes
// written (0 or less when nothing is saved).
int32_t bs_calib_restore(bs_data_hdr_t* h, const uint8_t* body, uint32_t len);
int32_t bs_calib_save(bs_data_hdr_t* h, uint8_t* out, uint32_t room);

int32_t bs_process_frame(bs_lib_t* lib, void* out_desc, void* in_desc);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_BS_DATA_H_
