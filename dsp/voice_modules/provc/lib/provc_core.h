// The PRO VC multi-microphone core: direction, hold and spectral gains on
// the near spectra of a frame.
#ifndef VOICE_PROVC_CORE_H_
#define VOICE_PROVC_CORE_H_

#include <stdint.h>

#include "provc_data.h"

#ifdef __cplusplus
extern "C" {
#endif

// What the frame hands the core: the near spectra (packed bins), their power
// and magnitude buffers, the block exponents, the echo canceller's two
// activity values, the primary and reference channels and the bin count.
typedef struct provc_core_handover_t {
  const int16_t* bands[4];  // the lowest band of every near channel
  int32_t band_len;
  int32_t* spectra[4];
  int32_t* power[4];
  int16_t* mag[4];
  int16_t* exp;
  int32_t echo_flag;
  int32_t echo_value;
  int32_t primary;
  int32_t reference;
  int32_t near;
  int32_t bins;
  int32_t fft;
} provc_core_handover_t;

// The primary's band energy: its power bins between activity values 167 and
// 168 (both in, clamped to the spectrum) summed, shifted by exp - 15 and
// saturated, into `energy_out` (may be null) and the activity detector's
// band-level detector when it is laid out. 1 for a null pointer, else 0.
int32_t provc_band_energy(const uint8_t* tuning, provc_state_t* s, const int32_t* power,
                          int32_t exp, int32_t* energy_out);
// 0 after a full run; 1 without tuning record, data memory or spectra, or
// with feature bit 28 clear (then nothing is changed).
int32_t provc_core(const uint8_t* tuning, provc_state_t* s, provc_core_handover_t* h);
// Runs the core on a copy of the hand-over record.
int32_t provc_core_call(const uint8_t* tuning, provc_state_t* s, const provc_core_handover_t* h);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVC_CORE_H_
