// Two-microphone level calibration: equalises the second microphone slot's
// level to the first from the noise floors of both in one band of bins.
#ifndef VOICE_EF_MIC_CALIB_H_
#define VOICE_EF_MIC_CALIB_H_

#include <stdint.h>

#include "vpb_noise.h"

#ifdef __cplusplus
extern "C" {
#endif

// Kept inside the noise-suppression state's calibration region.
typedef struct ef_mic_calib_state_t {
  int16_t ready;         // 1 once the record is initialised
  int16_t hold;          // balanced frames left in the current hold period
  uint16_t hold_len;     // length of the hold period in balanced frames
  int16_t ratio_weight;  // Q15 weight of the old ratio
  int16_t gain;          // calibration gain of slot 1, Q13
  int32_t ratio;         // smoothed ratio of the two smoothed minima, Q27
  int32_t floor;         // power floor
  int32_t level[2];      // per slot, in the order level, running minimum, smoothed minimum
  int32_t min_run[2];
  int32_t min_smooth[2];
} ef_mic_calib_state_t;

// Configuration fields of the noise-suppression record.
#define EF_MIC_CALIB_FLOOR_LO 755
#define EF_MIC_CALIB_FLOOR_HI 756
#define EF_MIC_CALIB_FIRST_BIN 773
#define EF_MIC_CALIB_LAST_BIN 774
#define EF_MIC_CALIB_SCALE 775
#define EF_MIC_CALIB_SLOT_WORDS 513

// The calibration record of a noise-suppression state.
ef_mic_calib_state_t* ef_mic_calib_state(vpb_ns_state_t* ns);

// One frame: `power` holds the two slots' Q31 power spectra (slot 1 from
// word 513 on), `exp` their spectrum exponents. The gain changes only at the
// end of a hold period.
void ef_mic_level_calibrate(const vpb_ns_cfg_t* cfg, vpb_ns_state_t* ns, const int32_t* power,
                            const int16_t* exp);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_EF_MIC_CALIB_H_
