// The PRO VC frame: per-frame buffers kept in the data memory's header and
// the frame entry.
#ifndef VOICE_PROVC_FRAME_H_
#define VOICE_PROVC_FRAME_H_

#include <stdint.h>

#include "vpb_blocks.h"
#include "vpb_level.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROVC_BAND_LEN 160
#define PROVC_MAX_BANDS 6
#define PROVC_SPEC_WORDS 514   // packed bins of a spectrum, 513 at most
#define PROVC_FRAME_WORK 3584  // samples: the 48 kHz split's work and the canceller's

// Analysis histories: near channels 0..3, the echo-cancelled primary 4, far
// channels 5 and 6.
#define PROVC_HIST_ECHO 4
#define PROVC_HIST_FAR 5

typedef struct provc_frame_mem_t {
  int16_t work[PROVC_FRAME_WORK];
  int16_t hist[7][2][PROVC_BAND_LEN];
  int32_t overlap[3][2][PROVC_BAND_LEN];
  int32_t scratch[VPB_SYNTHESIS_PAIR_SCRATCH_WORDS];
  // Analysis output before packing; in the core the near magnitudes.
  int32_t wide[2 * PROVC_SPEC_WORDS];
  int16_t block160[2][PROVC_BAND_LEN];
  int16_t out_bands[3][PROVC_MAX_BANDS * PROVC_BAND_LEN];
  int32_t out_bank_state[VPB_BIQUAD_MAX_SECTIONS * VPB_BIQUAD_STATE_WORDS];
  int16_t bypass_hist[3][2][PROVC_BAND_LEN];  // the upper bands at 32 kHz
  int32_t bypass_overlap[3][2][PROVC_BAND_LEN];
  // The 48 kHz split and merge records, and the primary's band above 8 kHz
  // that the split keeps beside the sub-bands.
  vpb_fir_split6_state_t split6[6];  // near channels 0..3, far channels 4 and 5
  vpb_fir_merge6_state_t merge6[3];
  int16_t upper6[PROVC_MAX_BANDS * PROVC_BAND_LEN];
  int16_t gains[PROVC_SPEC_WORDS];
  // The core's level difference: the primary's magnitudes, then the
  // reference channel's from entry 513 on.
  int16_t level_pair[2 * 513];
  int16_t exp[4];      // block exponents of the near spectra
  int16_t echo_exp;    // of the echo-cancelled primary spectrum
  int16_t est_exp[4];  // of the frequency-domain canceller's echo estimates
  int16_t far_exp[2];
  int16_t merge_shift[3];
  // The suppression chain's gain of its top bin (Q15) for the bands above
  // it, this frame's and the last frame's; 0 until the chain has run.
  int16_t upper_gain[2];
  uint32_t spec_frames;  // spectral frames since the build, saturating
} provc_frame_mem_t;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVC_FRAME_H_
