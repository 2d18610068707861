// The PRO VC data memory: a fixed header with the pointer table and the
// per-frame values, followed by the records of the enabled blocks.
#ifndef VOICE_PROVC_DATA_H_
#define VOICE_PROVC_DATA_H_

#include <stdint.h>

#include "mm_blocks.h"
#include "mm_direction.h"
#include "mm_doa.h"
#include "mm_eq.h"
#include "mm_mic.h"
#include "mm_spec.h"
#include "mm_steer.h"
#include "mmb_calib.h"
#include "provc_frame.h"
#include "provc_lib_impl.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vpb_level.h"
#include "vpb_suppress.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROVC_DATA_HEADER_SIZE 69400u
#define PROVC_GAIN_BINS 513

// The direction state's hold and gain record, read and stepped by the core.
typedef struct provc_dir_hold_t {
  int16_t enabled;      // 1: the direction estimator runs
  int16_t gain_enable;  // 0: the core leaves the spectra as they are
  int16_t gain_switch;  // 1: the gains work on the direction state's copy
  int16_t frame_count;  // frames since the build, up to 32767
  int16_t hold_counter;
  int16_t wait_counter;
  int16_t hold_level;
  int16_t hold_level_flag;
  int16_t level_flag;
  int16_t tracking;
} provc_dir_hold_t;

typedef struct provc_state_t {
  uint32_t cursor;  // offset of the next free byte
  void* near_delay[4];
  void* split[16];
  void* prefilter_mem;
  void* far_hpf_mem;
  void* far_hpf;
  void* lec;
  void* bands_near;
  void* bands_ref;
  void* bands_out;
  void* sup[4];
  void* mic_corr;
  void* steered_hpf;
  void* level1;
  void* level2;
  void* spectra;
  void* far_spectra;
  void* vp3;
  void* mic_break;
  void* analysis;
  void* activity;
  void* spec;
  void* doa;
  void* doa_work;
  void* steer;
  void* dirgain[4];
  void* eq;
  void* gain_table;
  mm_sector_t* sector;
  mm_growth_t* growth;
  void* scratch_pair[2];
  void* frame_handover;
  int16_t far_used_channels;
  int16_t far_mode;
  int16_t far_analysis;
  int16_t spare;
  int16_t rate_factor;
  int16_t near_channels;
  int16_t outputs;
  int16_t ref_delay;  // d of a negative reference offset
  int16_t bins[3];    // narrow, wide and band FFT bin counts
  int16_t fft_size;
  int16_t band_gain_shift[4];
  int16_t band_gain_mant[4];
  uint8_t prefilter[100];
  int16_t held_gains[PROVC_GAIN_BINS];
  int16_t hold_flag;  // of the direction state: 1 held
  int16_t hold_values[10];
  uint32_t debug_word;
  uint32_t frame_count;
  int16_t frame_values[12];  // per-frame status values (id 0x1022)
  uint32_t sup_gain_bytes;   // sizes of the suppression gain and gate records
  uint32_t sup_gate_bytes;
  int16_t lec_fd;  // 1: the frequency-domain echo canceller is in use
  int16_t far_delay_len;
  void* far_delay[2][6];  // far delay lines of a positive reference offset
  // The blocks' set-up records as they read them.
  vpb_lec_cfg_t lec_cfg;
  vpb_fdaf_cfg_t fdaf_cfg;
  mm_spec_tuning_t spec_tuning;
  // Level control of the processed primary (id 0x1020), and the frames it
  // has taken.
  vx_blk_cfg_t level_cfg;
  vx_blk_state_t level;
  uint32_t level_frames;
  // Frame-level values: the primary's band energy, the activity energy with
  // its speech flag, the multi-microphone frame counter and activity flag.
  int32_t primary_level;
  int32_t activity_energy;
  int16_t speech;
  int16_t mm_frames;
  int16_t mm_active;
  int16_t spare2;
  provc_dir_hold_t dir;     // hold and gain switches of the direction state
  mmb_cfg_t vp3_cfg;        // the calibrator's configuration, which it keeps reading
  provc_frame_mem_t frame;  // per-frame buffers, cleared by the build
  // At 8000 Hz with the full-band echo path: the converters to 16000 Hz and
  // back, and their frame buffers.
  vpb_dualrate_t* rate_bridge;
  // The section states of the near pre-filter (near channels 0-3) and of the
  // far high-pass (slots 4 and 5) for the bands above the first: each band
  // is filtered as a signal of its own, the first with the state the layout
  // gives its channel.
  int32_t band_filter[6][5][VPB_BIQUAD_STATE_WORDS * VPB_BIQUAD_MAX_SECTIONS];
} provc_state_t;

// Measures (memory null) or builds the data memory: 0; 1 a block refused;
// 2 an invalid configuration; 3 the layout needs more than `size`. `used`
// gets the laid-out size.
int32_t provc_build_state(const uint8_t* tuning, void* memory, uint32_t size, uint32_t* used,
                          const provc_io_config_t* io);

// One frame (the descriptors as the adapter passes them): 0.
int32_t provc_process_frame(provc_block_t* b, void* out_desc, void* in_desc);

// The activity detector on a channel's frame energy: 1 without tuning record
// or data memory, or with feature bit 28 clear and fewer than three near
// channels; else 0. With `given` 1 the energy passed is used, otherwise the
// channel's lowest band gives it; it is written to `energy_out`.
int32_t provc_frame_activity(const uint8_t* tuning, provc_state_t* s, const ef_frame_desc_t* bands,
                             int32_t channel, int32_t energy, int32_t* energy_out, int32_t given);
// The gain pair of upper band `band` (at least 2) from the held gains: 2 for
// a null pointer or a band below 2; nothing written while the direction
// state's gains are off; else 0.
int32_t provc_upper_band_gain(const uint8_t* tuning, const provc_state_t* s, int32_t* pair,
                              int32_t band);

// Monitor records: the size of a record of the data memory (0 for an id
// it does not produce), and the record itself: 0, 1 for null pointers or an
// id it does not produce, 3 for a buffer below the size.
uint32_t provc_monitor_size(const provc_state_t* s, const provc_block_t* b, uint32_t id);
int32_t provc_get_monitor(provc_state_t* s, const provc_block_t* b, uint32_t id, void* buffer,
                          uint32_t size, uint32_t* actual);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVC_DATA_H_
