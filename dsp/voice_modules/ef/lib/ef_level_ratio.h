// The spatial stage's level-ratio mask: per bin, the slowly smoothed ratio of
// the primary microphone's level to the partner's in noise frames.
#ifndef VOICE_EF_LEVEL_RATIO_H_
#define VOICE_EF_LEVEL_RATIO_H_

#include <stdint.h>

#include "vpb_noise.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EF_LR_CENTRE_WEIGHT 731  // Q14 centre weight of the frequency smoothing
#define EF_LR_LAST_WEIGHT 732    // Q14 interpolation weight of the last bin
#define EF_LR_REGULARISE 733     // added to the partner's level
#define EF_LR_THRESHOLD 779      // Q8 threshold of the moded detector's ratio
#define EF_LR_SLOT_WORDS 513

// power: the two slots' power spectra (slot 1 from word 513); state: the
// suppression state, whose `mask` (n_bins_half entries, Q13) moves, with the
// spatial filter's record (its exponent offset and first shift field); ctl:
// the control record (its moded detector's ratio, Q8, and its level byte);
// exps: e0, e1; normalise: 1 to bring the mask's mean square over bins
// 1 .. n - 1 to 1.0. A state without the spatial record is left as it is.
void ef_level_ratio_profile(const int32_t* power, const vpb_ns_cfg_t* cfg, vpb_ns_state_t* state,
                            const vpb_nsctl_state_t* ctl, const int16_t* exps, int32_t normalise);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_EF_LEVEL_RATIO_H_
