// The EF library's core configuration: the one record every EF block reads
// its settings from, at the head of the library instance. Fields the library
// names are laid out first; the rest of the record is kept for the blocks'
// own settings and stays as the default image leaves it.
#ifndef VOICE_EF_CORE_CFG_H_
#define VOICE_EF_CORE_CFG_H_

#include <stdint.h>

#include "ef_nndet.h"
#include "efnn_speech.h"
#include "mmb_calib.h"
#include "voice/sonvyre_lib_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EF_CORE_CFG_SIZE 34928u
#define EF_MAX_NEAR 4
#define EF_BIQUAD_MAX_SECTIONS 4
#define EF_LEC_PATHS 5
#define EF_GAIN_SHAPE_BINS 257
#define EF_BAND_EDGES 20

// First feature-flag word.
#define EF_F0_LEC_LINEAR (1u << 0)     // echo canceller load counted per channel
#define EF_F0_LEC_TD (1u << 3)         // time-domain echo canceller
#define EF_F0_LEC_FULL_BAND (1u << 6)  // time-domain canceller full band up to 16000 Hz
#define EF_F0_DELAY_ALT (1u << 7)      // alternative delay entries
#define EF_F0_FAR_HPF (1u << 8)        // far high-pass filter
#define EF_F0_HALF_RES (1u << 26)      // half-resolution spectrum
#define EF_F0_MODEL_LAYERS (1u << 27)  // model layer report
// Second feature-flag word: the rate bits and the extra-path request.
#define EF_F1_RATE_16K (1u << 0)
#define EF_F1_RATE_32K (1u << 1)
#define EF_F1_RATE_48K (1u << 25)

// A near filter bank's record, 100 bytes, laid out as the bank descriptor
// that runs it: section count, the two section values of each section,
// b0 b1 b2 and a1 a2 of each section.
typedef struct ef_biquad_bank_cfg_t {
  int32_t sections;  // at most EF_BIQUAD_MAX_SECTIONS
  uint16_t first[EF_BIQUAD_MAX_SECTIONS];
  uint16_t second[EF_BIQUAD_MAX_SECTIONS];
  int32_t num[EF_BIQUAD_MAX_SECTIONS][3];
  int32_t den[EF_BIQUAD_MAX_SECTIONS][2];
} ef_biquad_bank_cfg_t;

// One echo-canceller filter path, 80 bytes.
typedef struct ef_lec_path_cfg_t {
  int16_t taps;
  int16_t step_shift;  // must match between the first and fifth path for short mode
  int16_t params[38];
} ef_lec_path_cfg_t;

typedef struct ef_lec_cfg_t {
  uint16_t ref_mode;   // low two bits both set: one path per far channel
  int16_t short_flag;  // computed by ef_cfg_update_short_mode
  int16_t short_req;   // 1 asks for the short filter
  int16_t reserved;
  ef_lec_path_cfg_t paths[EF_LEC_PATHS];
} ef_lec_cfg_t;

typedef struct ef_nsctl_sub_cfg_t {
  int16_t first;
  int16_t second;
  int16_t params[6];
} ef_nsctl_sub_cfg_t;

typedef struct ef_nsctl_cfg_t {
  ef_nsctl_sub_cfg_t sub[4];
  int16_t band_edges[EF_BAND_EDGES];
  int16_t band_recip[EF_BAND_EDGES - 1];
  int16_t reserved;
} ef_nsctl_cfg_t;

typedef struct ef_ns_cfg_t {
  int16_t bin_limit;
  int16_t shift;
  int16_t floor_bin;                            // 8 with the half-resolution spectrum
  int16_t floor_span;                           // 80 with the half-resolution spectrum
  int16_t gain_shape_down[EF_GAIN_SHAPE_BINS];  // Q14, never rises
  int16_t gain_shape_up[EF_GAIN_SHAPE_BINS];    // Q14, never falls
} ef_ns_cfg_t;

// The microphone gain calibrator: the word whose bit 12 lets the data-memory
// layout create it (with feature bit 24), and its own record.
#define EF_CALIB_ENABLE (1u << 12)
typedef struct ef_calib_cfg_t {
  uint32_t enable_word;
  mmb_cfg_t rec;
} ef_calib_cfg_t;

typedef struct ef_lre_cfg_t {
  int16_t fields[8];
} ef_lre_cfg_t;

#define EF_BAND_TABLE 1537
#define EF_BIT29_CFG_WORDS 154

// Tuning fields that the payloads fill field for field. Records kept in a
// payload's own shape hold each field at its payload position: `main` is the
// main tuning record (its bytes 880 to 1073 live in `bit29` and 2888 to 2901
// in `pid10`), `bins` the narrow-spectrum bin record.
typedef struct ef_tuning_t {
  uint8_t head[24];  // second record head: h at 4..16, w at 20
  uint8_t lec[40];   // the canceller's own fields ahead of its path records
  uint8_t main[2956];
  uint8_t pid10[52];
  int16_t f1_q15;
  int16_t f2_q15;
  uint8_t fdaf[64];
  uint8_t level_gate[20];
  uint8_t lre[36];
  uint8_t tail27[36];
  uint8_t nd_rec[36];
  uint8_t nd_rec2[32];
  uint8_t pid29[152];
  uint8_t bins[284];
  int16_t wide_extra;    // the wide-spectrum record's byte 216
  int16_t short_req;     // short-filter request word (low half)
  int16_t dup_main[13];  // second set of main-tuning fields read by another stage
  int16_t mirror[5];     // second set of five bin-record fields
  int16_t bit29[EF_BIT29_CFG_WORDS];
  int16_t band16a[EF_BAND_TABLE];
  int16_t band16b[EF_BAND_TABLE];
  int16_t band16c[EF_BAND_TABLE];
  int16_t band16d[EF_BAND_TABLE];
  int32_t band32[EF_BAND_TABLE];
  int32_t band32_copy[EF_BAND_TABLE];
  uint8_t ns_tables[4096];
} ef_tuning_t;

typedef struct ef_core_named_t {
  uint32_t flags0;
  uint32_t flags1;
  int16_t near_channels;
  int16_t out_channels;
  int16_t far_channels;
  int16_t primary_mic;
  int16_t in_map[EF_MAX_NEAR];
  int16_t out_map[4];
  int16_t fe_mode;
  int16_t frame_ms;
  int16_t mic_gain_q13[EF_MAX_NEAR];
  ef_biquad_bank_cfg_t near_biquad[2];  // bank A (the DC filter of bit 2), bank B
  ef_lec_cfg_t lec;
  int16_t look_ahead;
  int16_t far_hpf_enable;
  int16_t far_hpf_hz;
  int16_t mute_report;
  ef_calib_cfg_t calib;
  ef_ns_cfg_t ns;
  ef_nsctl_cfg_t nsctl;
  int16_t lre_pre[2];
  ef_lre_cfg_t lre;
  ef_nd_cfg_t nd;
  uint32_t model_present;  // set by the data-memory layout when a model is held
  ef_tuning_t tun;
  int16_t out_gain;  // final output gain, shift 4 (2048 is unity), 0: none
  // The microphone stage of the spectral path: per input microphone a gain
  // on the first two sub-bands (shift 4, 2048 is unity, 0: none), the
  // selection between the two microphones (0: by level, else the break
  // detector), the gain applied to every microphone on a break switch
  // (shift 4, 0: none), the break control word, the level calibration's
  // control word (bit 9: the two-microphone calibration, bit 12: the gain
  // calibrator) and the gain of the second spectra (Q15, 32767: none).
  int16_t mic_level_gain[EF_MAX_NEAR];
  int16_t mic_break_switch;
  int16_t switch_gain;
  uint16_t mic_break_ctl;
  uint16_t calib_ctl;
  int16_t echo_gain;
  efnn_mic_cmp_params_t mic_select;
} ef_core_named_t;

typedef union ef_core_cfg_t {
  ef_core_named_t f;
  uint8_t bytes[EF_CORE_CFG_SIZE];
} ef_core_cfg_t;

// Copies the built-in default image over `cfg`.
void ef_cfg_load_defaults(ef_core_cfg_t* cfg);
// Sets the rate-dependent fields for `io` and the flag word about to be
// installed.
void ef_cfg_set_rate_profile(ef_core_cfg_t* cfg, const sonvyre_io_cfg_t* io, uint32_t flags0);
// Recomputes the echo canceller's short-filter flag.
void ef_cfg_update_short_mode(ef_core_cfg_t* cfg);
// The I/O parameters a configuration describes.
void ef_cfg_io_params(const ef_core_cfg_t* cfg, sonvyre_io_cfg_t* io);
// The built-in default image (read-only).
const ef_core_cfg_t* ef_cfg_defaults(void);

#ifdef __cplusplus
}  // extern "C"
static_assert(sizeof(ef_core_cfg_t) == EF_CORE_CFG_SIZE, "core configuration is 34928 bytes");
static_assert(sizeof(ef_core_named_t) <= EF_CORE_CFG_SIZE, "named fields fit the record");
static_assert(sizeof(ef_lec_path_cfg_t) == 80, "echo-canceller path record is 80 bytes");
static_assert(sizeof(ef_biquad_bank_cfg_t) == 100, "near filter bank record is 100 bytes");
#endif

#endif  // VOICE_EF_CORE_CFG_H_
