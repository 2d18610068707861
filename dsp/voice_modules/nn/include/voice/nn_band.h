// The NN library's band split and merge at 32 and 48 kHz. Frames are channel
// records of 160-sample blocks (ef_frame_desc_t); the histories live in the
// data memory and start zeroed.
#ifndef VOICE_NN_BAND_H_
#define VOICE_NN_BAND_H_

#include <stdint.h>

#include "vpb_blocks.h"

#ifdef __cplusplus
extern "C" {
#endif

// Work areas in bytes.
#define NN_SPLIT32_WORK 4120u
#define NN_MERGE32_WORK 2712u
#define NN_SPLIT48_WORK 6384u
#define NN_MERGE48_WORK 5096u

typedef struct NnSplit32State {
  int16_t history[127];
} NnSplit32State;

typedef struct NnMerge32State {
  int16_t history[63];
} NnMerge32State;

typedef struct NnSplit48State {
  int16_t decimHistory[287];
  int16_t lowHistory[287];
  int16_t delayHistory[144];
} NnSplit48State;

typedef struct NnMerge48State {
  int16_t history[95];
  int16_t residualHistory[144];
} NnMerge48State;

// 4 blocks at 32 kHz into the main band (blocks 0, 1) and, with a high-band
// state, the upper band (blocks 2, 3; zeros without).
void nn_split_32k(NnSplit32State* low, NnSplit32State* high, int32_t channel,
                  const ef_frame_desc_t* in, const ef_frame_desc_t* out, int16_t* work);
// Blocks 0, 1 (and with an upper-band state blocks 2, 3) back to 4 blocks at
// 32 kHz; h and h_prev are this and the previous frame's headroom.
void nn_merge_32k(NnMerge32State* main_band, NnMerge32State* upper, int32_t channel,
                  const ef_frame_desc_t* in, const ef_frame_desc_t* out, int32_t h, int32_t h_prev,
                  int16_t* work);
// 6 blocks at 48 kHz into the main band (blocks 0, 1; blocks 2 to 5 zeroed);
// with a residual buffer (960 samples) the full-rate residual too.
void nn_split_48k(NnSplit48State* state, int32_t channel, const ef_frame_desc_t* in,
                  const ef_frame_desc_t* out, int16_t* residual, int16_t* work);
// Blocks 0, 1 back to 6 blocks at 48 kHz, adding the residual when given.
void nn_merge_48k(NnMerge48State* state, int32_t channel, const ef_frame_desc_t* in,
                  const ef_frame_desc_t* out, const int16_t* residual, int32_t h, int32_t h_prev,
                  int16_t* work);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_NN_BAND_H_
