// The tonal-peak suppressor of the BS per-frame core: new isolated peaks of
// the current spectrum, while its level stays low against a reference, are
// held for some frames and cut by a seven-bin notch on the output spectrum.
#ifndef VOICE_BS_TONE_H_
#define VOICE_BS_TONE_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BS_TONE_BINS 513

// The suppressor's settings, as the tuning set holds them (24 bytes).
typedef struct bs_tone_tuning_t {
  int16_t band_start;  // the band is start <= k < end
  int16_t band_end;
  int16_t width;       // neighbourhood half-width W
  int16_t guard;       // guard half-width Gd
  int16_t previous;    // previous-frame half-width P
  int16_t prominence;  // Q15
  int16_t novelty;     // Q15
  int16_t hold_frames;
  int32_t ratio_threshold;  // as vx_div_q32 gives it with q = 1
  int32_t notch_gain;       // Q31
} bs_tone_tuning_t;

typedef struct bs_tone_state_t {
  int32_t ratio;  // smoothed current-to-reference band ratio
  int16_t marks[BS_TONE_BINS];
  int16_t previous[BS_TONE_BINS];
  int16_t previous_exp;
  int16_t reserved;
  int32_t gains[BS_TONE_BINS];  // Q31, smoothed
} bs_tone_state_t;

// One frame over n bins (at most 513). The band is kept to 3 <= k < n - 4
// so that the notch and the peak test stay inside the arrays.
void bs_tone_suppress(const bs_tone_tuning_t* tuning, bs_tone_state_t* st, const int16_t* current,
                      const int16_t* reference, const int16_t* current_exp, int16_t reference_exp,
                      int32_t* output, int32_t n);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_BS_TONE_H_
