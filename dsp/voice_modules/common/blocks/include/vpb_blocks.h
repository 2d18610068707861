/*
 * Voice-processing blocks built on the fixed-point core: frame analysis,
 * synthesis and time-domain bypass, the sample-rate converter and the
 * dual-rate bridge, the biquad bank, and the allpass and FIR sub-band splits
 * and merges. No heap: every state lives in memory the caller provides.
 */
#ifndef VPB_BLOCKS_H
#define VPB_BLOCKS_H

#include <stdint.h>

#include "vx_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Framing ------------------------------------------------------------
 * Transform size N = 128, 256 or 512 (anything else behaves as 256):
 * overlap R = 40 / 80 / 160, new samples F = 80 / 160 / 160.
 */
typedef struct {
  int32_t n;
  int32_t bins;
  int32_t overlap;
  int32_t fresh;
  int32_t window;
  int32_t log2_half;
  const int16_t* rise;
  const int16_t* fall;
} vpb_frame_cfg_t;

vpb_frame_cfg_t vpb_frame_cfg(int32_t n);

#define VPB_ANALYSIS_SCRATCH_WORDS 1026
#define VPB_ANALYSIS_PAIR_SCRATCH_WORDS 2054
#define VPB_SYNTHESIS_SCRATCH_WORDS 2568
#define VPB_SYNTHESIS_PAIR_SCRATCH_WORDS (514 + VPB_SYNTHESIS_SCRATCH_WORDS)
#define VPB_BYPASS_SCRATCH_WORDS (256 + 320)

/* Spectrum: N/2 + 1 bins of (re, im) 32-bit mantissas, value m 2^(e - 15). */
void vpb_frame_analysis(int16_t* history, const int16_t* input, int32_t count, int32_t* spectrum,
                        int16_t* exponent, int32_t n, int32_t channel, int32_t* scratch);
/* Packed two-channel spectrum of N + 1 slots with one exponent. */
void vpb_frame_analysis_pair(int16_t* history1, int16_t* history2, const int16_t* input1,
                             const int16_t* input2, int32_t count, int32_t* packed,
                             int16_t* exponent, int32_t n, int32_t* scratch);
/* Spectrum: N/2 + 1 packed 16-bit bins (real low, imaginary high). */
void vpb_frame_synthesis(int32_t* overlap, const int32_t* spectrum, int32_t e, int16_t* output,
                         int32_t count, int32_t n, int32_t channel, int32_t* scratch);
void vpb_frame_synthesis_pair(int32_t* overlap1, int32_t* overlap2, const int32_t* packed,
                              int32_t e, int16_t* output1, int16_t* output2, int32_t count,
                              int32_t n, int32_t* scratch);
void vpb_frame_bypass(int16_t* history, const int16_t* input, int32_t count, int32_t gain,
                      int32_t shift, int32_t* overlap, int16_t* output, int32_t n,
                      int32_t* scratch);
/* Six sub-frames per call; history and overlap of up to 960 samples. */
void vpb_frame_bypass_long(int16_t* history, const int16_t* input, int32_t subframe_len,
                           int32_t gain, int32_t shift, int32_t* overlap, int16_t* output,
                           int32_t n);

extern const int16_t vpb_win_rise40[40], vpb_win_fall40[40];
extern const int16_t vpb_win_rise80[80], vpb_win_fall80[80];
extern const int16_t vpb_win_rise160[160], vpb_win_fall160[160];
extern const int16_t vpb_fade960[960], vpb_fade480[480];

#ifdef __cplusplus
}
#endif

#endif /* VPB_BLOCKS_H */
