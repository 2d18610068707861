// The gain path of the PRO VR spatial core: after the steered-beam stage,
// the spectral gain state takes the enhanced spectrum, the noise tracking,
// the noise power composition and the per-bin gain update of the
// post-stage tuning (the direction tuning from its value 172) shape its
// gains, which are smoothed, slewed and applied to the enhanced spectrum.
#ifndef VOICE_PROVR_CORE_H_
#define VOICE_PROVR_CORE_H_

#include <stdint.h>

#include "provr_data.h"

#ifdef __cplusplus
extern "C" {
#endif

// The post-stage tuning: the direction tuning block from its value 172, its
// first 32-bit word the post-stage flag word.
#define PROVR_T_POST (PROVR_T_DIRECTION + 344u)
#define PROVR_POST_NOISE_TRACK (1u << 6)
#define PROVR_POST_GAIN_UPDATE (1u << 12)
#define PROVR_POST_LOW_PULL (1u << 26)

// The frame's spectra for the gain path.
typedef struct provr_core_io_t {
  int32_t* spectrum;    // the enhanced spectrum, packed, becomes the output
  int16_t* exp;         // its exponent (31 minus the stage's output exponent)
  const int32_t* wide;  // the stage's output, two 32-bit words a bin
  int16_t wide_exp;     // their exponent
  int32_t bins;
  const int16_t* mic_mag;  // microphone 0's magnitude spectrum (exponent 15 - mic_exp)
  int16_t mic_exp;         // microphone 0's packed exponent
  int32_t* power;          // a work power spectrum of `bins` words
} provr_core_io_t;

// The band energy: the sum of `power` over the direction tuning's bins
// (values 167 to 168), shifted by exp - 15 (left when positive) and
// saturated, into *energy_out (may be null) and the activity detector's
// band-level detector (its bit-21 tracker; smoothing, threshold and hold
// from direction values 155, 156 and 162). 1 for a missing argument, or
// without spatial processing and with fewer than three near channels.
int32_t provr_band_energy_update(const uint8_t* tuning, provr_data_hdr_t* h, const int32_t* power,
                                 int32_t exp, int32_t near, int32_t* energy_out);

// 1 without a tuning set, data memory or spectral gain state, else 0. With
// post-stage flag bit 12 clear (and no direction-window gains) the output
// gains are all 16384 and the spectrum is left as the stage gave it.
int32_t provr_core_gains(const uint8_t* tuning, provr_data_hdr_t* h, const provr_core_io_t* io);

// The upper-band gain pair of the output stage for the frame's bin count
// `bins`: 2 for a missing argument; nothing written while the direction
// estimator finds no source present. Otherwise both halves take the output
// gain of bin bins - 2 of the spectral gain state, doubled (Q14 to Q15) or,
// with bit 7 of the direction tuning's learning flag byte (the low byte of
// its value 174), weighted by the noise-analysis container's smoothed gain
// of that bin (Q31).
int32_t provr_out_gain(const uint8_t* tuning, const provr_data_hdr_t* h, int32_t* pair,
                       int32_t bins);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVR_CORE_H_
