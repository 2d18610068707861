// Constant tables of the tonal stage's harmonic regeneration.
#ifndef EFNN_REGEN_TABLES_H
#define EFNN_REGEN_TABLES_H

#include <stdint.h>

extern "C" {
// The analysis window's transform every 1/64 bin from -4 to +4 bins, centre
// at 256, re in the low and im in the high 16 bits.
extern const uint32_t efnn_regen_kernel[513];
// The noise fill's rising shaping curve over bins 0 .. 103.
extern const int16_t efnn_regen_noise_shape[104];
}

#endif  // EFNN_REGEN_TABLES_H
