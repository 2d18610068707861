// The EF library instance record, the neural-model blob checks and the data
// memory's header.
#ifndef VOICE_EF_LIB_IMPL_H_
#define VOICE_EF_LIB_IMPL_H_

#include <stdint.h>

#include "ef_core_cfg.h"
#include "ef_nndet.h"
#include "ef_spatial.h"
#include "efnn_pdet.h"
#include "efnn_speech.h"
#include "efnn_tonal.h"
#include "mm_mic.h"
#include "mm_pitch.h"
#include "voice/ef_lib.h"
#include "vpb_blocks.h"
#include "vpb_echo.h"
#include "vpb_level.h"
#include "vpb_noise.h"
#include "vpb_suppress.h"
#include "vx_compat.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EF_LIB_ALIGNMENT 16u
#define EF_RX_IO_PARAMS (1u << 7)
#define EF_RX_ACCEL_HANDLE (1u << 15)
#define EF_RX_MODEL (1u << 19)

typedef struct ef_lib_fields_t {
  ef_core_cfg_t cfg;
  uint8_t pid2[24];
  uint8_t pid4[248];
  uint8_t pid13[4096];
  uint8_t pid1001[284];
  uint8_t pid1016[220];
  uint8_t pid6[2956];
  uint8_t pid10[52];
  uint8_t pid27[36];
  uint8_t pid1003[64];
  uint8_t pid100b[20];
  uint32_t pid1005;
  uint32_t pid1007;
  sonvyre_io_cfg_t io;
  uint32_t pid1009;
  uint8_t pid1020[36];
  void* accel_handle;
  uint8_t pid18[36];
  uint8_t pid29[152];
  uint8_t pid1024[32];
  void* data;
  uint32_t data_size;
  uint32_t data_used;
  void* scratch;
  uint32_t scratch_size;
  uint32_t received;
  uint32_t stored;  // payloads accepted since init, applied or not
  uint32_t installed;
  const uint8_t* model;
  uint32_t model_size;
  const uint32_t* delay_table;
  const uint32_t* load_table;
} ef_lib_fields_t;

typedef union ef_lib_t {
  ef_lib_fields_t f;
  uint8_t bytes[EF_LIB_MEM_SIZE];
} ef_lib_t;

// ---- neural-model blob ----
#define EF_MODEL_SIGNATURE "sonvyresonvyre00"
#define EF_MODEL_MAX_LAYERS 10
#define EF_MODEL_TABLE_OFFSET 32
#define EF_MODEL_LAYER_PREFIX 24
#define EF_MODEL_DESC_SIZE 32
// 0 accepted; -1 null or empty; -2 too many layers; -3 sizes do not add up
// (or the blob is shorter than its header and layer table, or the header size
// is negative); -4 signature mismatch.
int32_t ef_model_blob_check(const void* blob, uint32_t size);
int32_t ef_model_blob_get_layer_count(const void* blob, uint32_t size, uint32_t unused,
                                      int16_t* count, uint32_t* size_out);
int32_t ef_model_blob_get_layer_info(const void* blob, uint32_t size, int32_t index, void* desc,
                                     uint32_t* size_out);

// ---- data memory ----
#define EF_DATA_HEADER_SIZE 156000u
#define EF_LOOK_AHEAD_MAX 2048
#define EF_AUX_LAID_OUT 0x1000Fu
#define EF_BAND_BLOCKS_MAX 6
#define EF_FRAME_WORK_SAMPLES 8192
#define EF_SNAPSHOT_WORDS 514  // a whole slot
#define EF_OUT_BLOCK_LEN 160
#define EF_MAX_OUT 3
#define EF_SPECTRUM_WORDS 514  // packed bins of a slot, 513 at most
#define EF_NS_SLOT_WORDS 513   // a slot's stride in the power tables

// The suppression control's inputs, laid out with the noise-suppression
// group: the magnitudes of the first two slots' spectra and of their second
// spectra (slot 1's from word 513 on, as the post-filter features read
// them) and slot 0's second magnitudes kept as 32-bit values.
typedef struct ef_pf_mags_t {
  int16_t mag[2 * EF_NS_SLOT_WORDS];
  int16_t mag2[2 * EF_NS_SLOT_WORDS];
  int32_t mag2_kept[EF_NS_SLOT_WORDS];
} ef_pf_mags_t;

// The header's named part; the rest of its 156000 bytes stays cleared for
// the blocks' fixed states.
typedef struct ef_data_named_t {
  uint32_t cursor;  // offset of the next free byte of the data memory
  // Derived I/O record.
  int16_t references;
  int16_t far_combine;
  int16_t far_used;
  int16_t look_ahead;  // d, samples
  int16_t rate_code;   // ef_rate_code of the sample rate
  int16_t near_channels;
  int16_t far_channels;
  int16_t out_channels;
  int16_t io_outputs;
  int16_t bins;
  int16_t fft_len;
  int16_t ns_bins;  // bins of the noise-suppression state, 0 while it is not laid out
  uint32_t debug_word;
  // Normalised microphone gains: mantissa and exponent (4 - shift).
  int16_t mic_gain_mant[EF_MAX_NEAR];
  int16_t mic_gain_exp[EF_MAX_NEAR];
  // Pointer table.
  int16_t* look_ahead_end[EF_MAX_NEAR];
  void* split_near[EF_MAX_NEAR];
  void* split_out[4];
  void* split_ref[2];
  void* split_extra;
  void* split_primary_extra;
  void* merge[4];
  void* merge_primary_extra[4];
  void* biquad_a;
  void* biquad_b;
  void* far_hpf_state;
  void* far_hpf_coefs;
  void* rsmp_bank;  // the resampler bank (vpb_dualrate_t)
  void* frame_buf[16];
  void* spectrum[EF_MAX_NEAR][3];
  void* spectrum_ref[2];
  void* actdet2;
  void* lec;                // time-domain echo-canceller record, null when not laid out
  void* ns;                 // noise-suppression record, null when not laid out
  void* calib;              // microphone gain calibrator, null when not laid out
  void* level_track;        // level tracker of the level gate (vpb_actgate_state_t), or null
  void* preproc;            // bit-4 pre-processing block (mm_mic_corr_t), or null
  void* preproc_companion;  // its 64-byte companion state (mm_steered_hpf_t), or null
  void* fdaf;               // frequency-domain adaptive filter (vpb_fdaf_state_t), or null
  int16_t* ref_delay[2][EF_BAND_BLOCKS_MAX];  // reference delay lines, per band block
  void* band_layout;                          // band layout (vpb_band_layout_t), or null
  void* band_stats;                           // band statistics (vpb_band_stats_state_t), or null
  int16_t* gain_ceiling;                      // the gain ceiling's 8 bytes after the statistics
  void* band_floor;    // band noise floor tracker (vpb_band_floor_state_t), or null
  void* bit29;         // the bit-29 block's state (efnn_tonal_state_t), or null
  void* ns_front;      // noise-suppression front block (efnn_feature_set_t), or null
  void* nsctl;         // suppression control record (vpb_nsctl_state_t), or null
  void* ns_extra;      // the third microphone's noise-suppression region, or null
  void* aux_region;    // the auxiliary block's working region, or null
  uint32_t aux_word;   // EF_AUX_LAID_OUT once the auxiliary block is laid out
  void* nd_region;     // the neural detector's runner, block and resampler memory
  void* pdet_rfft[2];  // the pattern detectors' transform blocks, or null
  uint8_t biquad_a_cfg[100];
  uint8_t biquad_b_cfg[100];
  int32_t hpf_builtin[5];
  uint8_t actdet[136];
  uint8_t level_ratio[128];  // the level-and-ratio estimator (vx_blk_state_t)
  // The blocks' parameter records as the layout hands them over, built from
  // the core configuration; the frame process reads the same records.
  vpb_lec_cfg_t lec_cfg;
  vpb_fdaf_cfg_t fdaf_cfg;
  int16_t band_layout_cfg[2];  // band count (as the layout leaves it), corner frequency
  int16_t band_floor_prm[3];   // a (Q15), window length, sub-window count
  vpb_band_cfg_t band_cfg;
  uint16_t band_set_a[VPB_BAND_MAX];  // band weight tables
  uint16_t band_set_b[VPB_BAND_MAX];
  uint16_t band_exp_word;
  efnn_feature_params_t ns_front_prm;
  vpb_nsctl_cfg_t nsctl_cfg;
  vpb_ns_cfg_t ns_cfg;
  efnn_lvd_t aux;  // the auxiliary two-microphone block's state
  ef_nndet_state_t nd;
  efnn_pdet_cfg_t pdet_cfg[2];
  efnn_pdet_state_t pdet[2];
  // Rebuilt every frame by the frame process: the near channels as the
  // blocks see them (three microphones: first, third, second) and the
  // frame's work area of the splits and the canceller.
  ef_frame_desc_t near_desc;
  int16_t frame_work[EF_FRAME_WORK_SAMPLES];
  // Cleared at the start of every frame; the output override fills it.
  int32_t spectrum_snapshot[EF_SNAPSHOT_WORDS];
  // 48000 Hz split states of the microphones and references (the band
  // split's full record: decimator, low-pass, residual delay line and the
  // 0 .. 8 kHz split), and the primary microphone's residual above 8 kHz.
  vpb_fir_split6_state_t split6_near[EF_MAX_NEAR];
  vpb_fir_split6_state_t split6_ref[2];
  int16_t split6_residual[EF_BAND_BLOCKS_MAX * EF_OUT_BLOCK_LEN];
  // The output stage: each output's frame of b blocks of 160 samples is
  // built here and copied out within the caller's buffer length; the merge
  // states at 48000 Hz, each output's saved merge shift and the output
  // filter bank's section states (output 0).
  int16_t out_frame[EF_MAX_OUT][EF_BAND_BLOCKS_MAX * EF_OUT_BLOCK_LEN];
  vpb_fir_merge6_state_t merge6[EF_MAX_OUT];
  int16_t merge_shift[EF_MAX_OUT];
  int32_t out_bank_state[VPB_BIQUAD_MAX_SECTIONS * VPB_BIQUAD_STATE_WORDS];
  uint32_t switched;  // the microphones were exchanged in the last frame
  // Analysis of the slots' first two blocks and synthesis of the outputs:
  // histories, each slot's exponent and the transforms' scratch.
  int16_t analysis_hist[EF_MAX_NEAR][2][EF_OUT_BLOCK_LEN];
  int32_t synthesis_overlap[EF_MAX_OUT][2][EF_OUT_BLOCK_LEN];
  int16_t slot_exp[EF_MAX_NEAR];
  // The time-domain bypass of blocks 2 and 3 at 32000 Hz, per output.
  int16_t bypass_hist[EF_MAX_OUT][2][EF_OUT_BLOCK_LEN];
  int32_t bypass_overlap[EF_MAX_OUT][2][EF_OUT_BLOCK_LEN];
  int16_t block160[2][EF_OUT_BLOCK_LEN];
  int32_t spectral_scratch[VPB_SYNTHESIS_PAIR_SCRATCH_WORDS];
  // The frequency-domain canceller's inputs and outputs: the far channels'
  // analysis, packed spectra, powers and exponents; the slots' powers; the
  // echo estimates; the canceller's output spectrum for its port.
  int16_t far_analysis_hist[2][2][EF_OUT_BLOCK_LEN];
  int32_t far_spectrum[2][EF_SPECTRUM_WORDS];
  int32_t far_power[2][EF_SPECTRUM_WORDS];
  int16_t far_exp[2];
  int32_t slot_power[EF_MAX_NEAR][EF_SPECTRUM_WORDS];
  int32_t echo_estimate[EF_MAX_NEAR][EF_SPECTRUM_WORDS];
  int16_t echo_estimate_exp[EF_MAX_NEAR];
  int32_t canceller_spectrum[EF_SPECTRUM_WORDS];
  int16_t canceller_exp;
  // The microphone selection's state (its rings of frame energies) and the
  // break detector's; the spectral frame counter; the slots' power spectra
  // of the noise-suppression path, slot c from word c x 513 on, of the
  // spectra and of the second spectra; the calibration gain spread over the
  // bins.
  efnn_mic_cmp_t mic_select;
  int32_t mic_select_ring[3][EFNN_MIC_RING];
  efnn_level_sm_t mic_break;
  int32_t filtered_energy[3];
  uint16_t spectral_frames;
  int32_t ns_power[EF_MAX_NEAR * EF_NS_SLOT_WORDS];
  int32_t ns_power2[EF_MAX_NEAR * EF_NS_SLOT_WORDS];
  int16_t calib_gain[EF_NS_SLOT_WORDS];
  int16_t snapshot_exp;  // the exponent of the slot in the spectrum snapshot
  // At 48000 Hz the primary's band above 8 kHz through the long bypass for
  // the synthesised outputs (the delay of analysis and synthesis): its
  // history, overlap and the delayed band.
  int16_t upper_bypass_hist[EF_BAND_BLOCKS_MAX * EF_OUT_BLOCK_LEN];
  int32_t upper_bypass_overlap[EF_BAND_BLOCKS_MAX * EF_OUT_BLOCK_LEN];
  int16_t upper_delayed[EF_BAND_BLOCKS_MAX * EF_OUT_BLOCK_LEN];
  void* pf_mags;  // the suppression control's magnitudes (ef_pf_mags_t), or null
  // The spatial filter's record (attached to the noise-suppression state)
  // and the work area of its calls, laid out with a microphone pair.
  void* spatial;
  void* spatial_work;
  // The spatial filter's configuration (EF_SP_CFG_FIELDS fields): the
  // noise-suppression record, copied in each frame that runs the filter,
  // then the filter's own fields (weight tables, bands and steps).
  int16_t* spatial_cfg;
  // The suppression control's speech state (its tuning is the control
  // configuration) and the region of its normalisation trackers; its three
  // hold decisions with their counters; the auxiliary block's two output
  // words of the frame.
  efnn_speech_state_t speech;
  void* speech_trk;
  uint8_t hold_decision[3];
  int16_t hold_count[3];
  int16_t aux_words[2];
  // The final gains' tracked floor gain (Q12) and the level it reads; the
  // output shaping's state.
  ef_gain_floor_t gain_floor;
  efnn_shaping_t shaping;
} ef_data_named_t;
typedef union ef_data_hdr_t {
  ef_data_named_t f;
  uint8_t bytes[EF_DATA_HEADER_SIZE];
} ef_data_hdr_t;

// 1 for 8000 Hz and any unknown rate, 2 for 16000, 4 for 32000, 6 for 48000.
int32_t ef_rate_code(uint32_t sample_rate);
// Sizes (mem null) or lays out the data memory of a core configuration:
// 0 done, 1 null record or a block refused, 2 invalid channel set-up or
// block configuration, 3 the regions do not fit in mem_size. The layout
// writes back what it derives: the neural detector's enable word, the
// model-present flag.
int32_t ef_lib_setup_data_mem(ef_core_cfg_t* cfg, void* mem, uint32_t mem_size, uint32_t* used,
                              const sonvyre_io_cfg_t* io);
// The resampler bank of the echo canceller at 8000 Hz: its size, or -1;
// mode 1 lays it out from the data memory's cursor.
int32_t ef_rsmp_bank_setup(void* data, int32_t near, int32_t far_first, int32_t far_end,
                           int32_t mode);
// The library's use of the above: sizes into *size (mem null) or lays out
// `mem` of *size bytes and records the bytes used in lib->f.data_used.
int32_t ef_data_layout(ef_lib_t* lib, void* mem, uint32_t* size, const sonvyre_io_cfg_t* io);
// The level-and-ratio estimator's configuration from the core configuration
// (the layout initialises the estimator with it, the frame runs it).
void ef_lre_cfg(const ef_core_named_t* cfg, vx_blk_cfg_t* b);
// The bit-4 pre-processing block's settings (the correlation detector's and
// the steered high-pass's) from the main tuning record.
void ef_preproc_settings(const ef_core_named_t* cfg, mm_mic_corr_params_t* corr,
                         mm_steered_hpf_params_t* hpf);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(ef_lib_fields_t) <= EF_LIB_MEM_SIZE, "instance fields fit the record");
static_assert(sizeof(ef_lib_t) == EF_LIB_MEM_SIZE, "instance record is 43328 bytes");
static_assert(sizeof(ef_data_named_t) <= EF_DATA_HEADER_SIZE, "named header fits the header");
#endif

#endif  // VOICE_EF_LIB_IMPL_H_
