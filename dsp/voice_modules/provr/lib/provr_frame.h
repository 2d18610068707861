// The PRO VR frame: the persistent frame record (split and merge states,
// analysis histories, synthesis overlaps) and the per-frame work area.
#ifndef VOICE_PROVR_FRAME_H_
#define VOICE_PROVR_FRAME_H_

#include <stdint.h>

#include "vpb_blocks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROVR_BAND_LEN 160
#define PROVR_MAX_BANDS 6
#define PROVR_SPEC_WORDS 514  // packed bins of a spectrum, 513 at most
#define PROVR_FRAME_SAMPLES (PROVR_MAX_BANDS * PROVR_BAND_LEN)
#define PROVR_SPLIT_WORK 3584  // samples: the 48 kHz split's work and the canceller's

// The frame's persistent values kept in the data-memory header.
typedef struct provr_frame_hdr_t {
  int16_t frame_count;  // saturates at 32767
  int16_t merge_shift[3];
  int32_t out_bank_state[VPB_BIQUAD_MAX_SECTIONS * VPB_BIQUAD_STATE_WORDS];
} provr_frame_hdr_t;

// The 48 kHz split and merge states, which the band-split region does not
// hold: near channels 0..3, far channels 4 and 5, then one merge per output.
typedef struct provr_split48_t {
  vpb_fir_split6_state_t split[6];
  vpb_fir_merge6_state_t merge[3];
} provr_split48_t;

// The per-frame work area at the start of the data memory's work region:
// the channel power records first.
typedef struct provr_frame_work_t {
  int32_t power[4][PROVR_SPEC_WORDS];
  int32_t scratch[VPB_SYNTHESIS_PAIR_SCRATCH_WORDS];
  int32_t wide[2 * PROVR_SPEC_WORDS];  // analysis output before packing, the beam output
  int16_t work[PROVR_SPLIT_WORK];
  int16_t out_bands[3][PROVR_FRAME_SAMPLES];
  int16_t upper6[PROVR_FRAME_SAMPLES];
  int16_t block160[2][PROVR_BAND_LEN];
} provr_frame_work_t;

struct provr_data_hdr_t;
// The frame-energy gate: the energy of `band` (`len` samples, the sum of
// squares shifted right by 9), or `energy` as given when `reuse` is 1, into
// the activity detector (with bit 0 of the direction tuning's flag word) and
// the noise-analysis container's frame value (its first word); the
// detector's level flag is set when the direction tuning's level threshold
// is below it. 1 for a null argument, or without spatial processing and with
// fewer than three near channels; else 0. *energy_out (may be null) gets the
// value used.
int32_t provr_gate_update(const uint8_t* tuning, struct provr_data_hdr_t* h, const int16_t* band,
                          int32_t len, int32_t energy, int32_t reuse, int32_t* energy_out);

union provr_lib_t;
// One frame: 0, or 1 when the data memory is not ready or a near pointer is
// missing (nothing is written then).
int32_t provr_process_frame(union provr_lib_t* lib, void* out_desc, void* in_desc);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVR_FRAME_H_
