// The PRO VR data memory: a fixed header followed by an arena, measured and
// laid out by the same build.
#ifndef VOICE_PROVR_DATA_H_
#define VOICE_PROVR_DATA_H_

#include <stdint.h>

#include "mm_blocks.h"
#include "mm_doa.h"
#include "mm_mic.h"
#include "mm_pitch.h"
#include "mm_spec.h"
#include "mmb_calib.h"
#include "provr_beam.h"
#include "provr_frame.h"
#include "provr_lib_impl.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vpb_level.h"
#include "vpb_suppress.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROVR_DATA_HEADER_SIZE 69256u
#define PROVR_WORK_AREA_SIZE 41080u
#define PROVR_MAX_DELAY 2048
#define PROVR_MAX_NEAR 4u
#define PROVR_SPECTRA 8u
#define PROVR_SPECTRUM_BYTES 2056u
#define PROVR_PAIR_BYTES 4112u
#define PROVR_LEVEL_TRACKER_BYTES 136u
#define PROVR_MIC_BREAK_BYTES 80u
#define PROVR_OUTPUT_RECORD_BYTES 88u
#define PROVR_HPF_RECORD_BYTES 104u
// The VP3 flag: bit 12 of the direction tuning's flag half-word (value 174).
#define PROVR_T_DIRECTION_FLAGS174 (PROVR_T_DIRECTION + 348u)
#define PROVR_DIR_VP3 (1u << 12)
// The direction estimator's mode (its tuning's value 61).
#define PROVR_T_DOA_MODE (PROVR_T_DOA + 122u)

typedef struct provr_calib_t {
  int16_t mantissa;  // normalised
  int16_t exponent;  // 4 minus the normalisation shift
} provr_calib_t;

typedef struct provr_data_hdr_t {
  uint8_t* cursor;             // next free arena byte
  uint8_t* near_delay[4];      // per near channel, when the reference delay is negative
  uint8_t* prefilter_mem[4];   // per near channel, with the pre-filter
  vpb_actdet_state_t* level1;  // level trackers
  vpb_actdet_state_t* level2;
  vpb_actgate_state_t* mic_break;
  int16_t transform_len;
  int16_t reserved0;
  uint8_t* spectra[PROVR_SPECTRA];  // 2056 bytes each
  uint8_t* pairs[PROVR_MAX_NEAR];   // spectrum pairs, 4112 bytes each
  provr_calib_t calib[4];
  uint8_t prefilter[100];
  uint8_t wide_tables[20];
  uint32_t slots[34];  // the second slot table
  int16_t effective_far;
  int16_t far_stereo;
  int16_t far_channels;
  int16_t zero;
  int16_t rate_factor;
  int16_t near_channels;
  int16_t near_delay_samples;
  int16_t bins;
  uint32_t debug_word;       // written by id 0xEEED
  provr_beam_state_t* beam;  // with spatial processing
  mm_doa_state_t* doa;       // the direction estimator's state
  mm_doa_work_t* doa_work;   // and its work area
  int16_t doa_frames;        // frames of the estimator, up to its frame limit
  int16_t doa_hold;          // the direction hold counter
  // Echo cancellation: the time-domain canceller's settings and record, or
  // with the frequency-domain switch that canceller's settings and record
  // laid over the same region, with the far-side delay lines of a positive
  // reference delay.
  vpb_lec_cfg_t lec_cfg;
  vpb_lec_state_t* lec_td;
  vpb_fdaf_cfg_t fdaf_cfg;
  vpb_fdaf_state_t* lec_fd;
  int16_t* far_delay[2][6];         // per far channel and band
  int32_t* far_hpf;                 // far-end high-pass memory, per far channel
  vpb_biquad_bank_t* far_hpf_bank;  // and its section
  uint8_t* band_split;              // the band-split states, one region
  uint32_t band_split_size;
  uint8_t* work_buffers;  // the frame's working buffers, one region
  uint32_t work_buffers_size;
  uint8_t* far_spectra[2];        // per reference path, with the suppression or FD canceller
  mmb_state_t* vp3;               // the microphone calibration record
  mmb_cfg_t vp3_cfg;              // its settings, which the record refers to
  mm_analysis_state_t* analysis;  // with noise analysis: the container,
  mm_activity_state_t* activity;  // the activity detector
  mm_spec_state_t* spec;          // and the spectral gain state
  mm_sector_t* sector;            // the learned direction sectors
  mm_growth_t* growth;            // and their growth value
  provr_split48_t* split48;       // at 48 kHz
  // The suppression chain: its band layout, band statistics, gain ceiling
  // and (with its gate) the band noise floor; the band record in the form
  // the statistics read, with the pad before the 32-bit per-bin table.
  vpb_band_layout_t* sup_layout;
  vpb_band_stats_state_t* sup_stats;
  int16_t* sup_ceiling;
  vpb_band_floor_state_t* sup_gate;
  vpb_band_cfg_t band_record;
  int16_t sup_gains[PROVR_SPEC_WORDS];  // the chain's per-bin gains of a frame
  int16_t sup_floor[PROVR_SPEC_WORDS];  // the spatial gains, then the gains applied
  // The section states of the microphone pre-filter (near channels 0-3)
  // and of the far-end high-pass (slots 4 and 5) for the bands above the
  // first: each band is filtered as a signal of its own, the first with the
  // state the layout gives its channel.
  int32_t band_filter[6][5][VPB_BIQUAD_STATE_WORDS * VPB_BIQUAD_MAX_SECTIONS];
  provr_frame_hdr_t frame;
  alignas(8) uint8_t work[PROVR_WORK_AREA_SIZE];  // the per-frame work area
} provr_data_hdr_t;

// Checks the configuration, measures the memory and, with memory, lays it
// out: 0, 1 for a null argument or a failed stage, 2 for an invalid
// configuration, 3 when the memory given is smaller than the layout (checked
// before anything is written). *size_out receives the total in both modes.
// The body of the microphone calibration record (id 0x100E): restore gives
// 0, or 1 without a record or for a body it refuses; save gives the bytes
// written (at most room), 0 without a record.
int32_t provr_calib_restore(provr_data_hdr_t* h, const uint8_t* body, uint32_t len);
int32_t provr_calib_save(provr_data_hdr_t* h, uint8_t* out, uint32_t room);

// The growth tuning: the first six 32-bit words of the sector and growth
// tuning.
void provr_growth_tuning(const uint8_t* tuning, mm_growth_tuning_t* out);

// The band table of a tuning set in the band record's form: band-table
// values 10-12 and per-bin tables A and B, two bytes of pad, per-bin table C
// and the suppression-chain values that follow it.
void provr_band_record(const uint8_t* tuning, vpb_band_cfg_t* out);

int32_t provr_init_data(const uint8_t* tuning, void* memory, uint32_t memory_size,
                        uint32_t* size_out, const sonvyre_io_cfg_t* io);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVR_DATA_H_
