// Constant tables of the tonal stage's twenty-band envelope post-filter.
#ifndef EFNN_ENVELOPE_TABLES_H
#define EFNN_ENVELOPE_TABLES_H

#include <stdint.h>

extern "C" {
// 476 weights, consecutive per band (as many as its width), each band
// summing to 32768.
extern const int16_t efnn_env_band_weights[476];
// 256 stored envelopes of 20 band values / 16.
extern const int16_t efnn_env_codebook[256][20];
}

#endif  // EFNN_ENVELOPE_TABLES_H
