// Mixed-radix (2, 4, 5) self-sorting complex FFT of 64 to 512 points, scaled
// by 1/M so it never overflows, and the Q13 biquad cascade of the EF and NN
// blocks. Complex values are (real, imaginary) pairs of int32.
#ifndef VOICE_EFNN_FFT_H_
#define VOICE_EFNN_FFT_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct efnn_fft_plan_t {
  const int32_t* stage_twiddles;  // all stages' twiddles back to back
  int16_t stages;                 // 3 to 5; -1 for an unsupported length
  const int16_t* radices;         // first stage first
  const int16_t* strides;         // L of each stage
  int32_t* work;                  // M complex values, the second buffer
} efnn_fft_plan_t;

// The plan of real length `n` (complex length n/2): the stage count, or -1
// for a length without a plan (then nothing is written).
int16_t efnn_fft_plan(uint32_t n, const int16_t** radices, const int16_t** strides,
                      const int32_t** stage_twiddles, const int32_t** split_twiddles);

// DFT(input)/M of M complex values into `output` (input unchanged; the two
// may be the same buffer). `reorder` exchanges bins k and M - k afterwards.
// Only the scaled transform exists: `scaling` must be non-zero.
void efnn_cfft_run(const int32_t* input, int32_t* output, const efnn_fft_plan_t* plan, int32_t m,
                   int32_t reorder, int32_t scaling);

// One stage of radix 2, 4 or 5 (others do nothing).
void efnn_fft_stage(int32_t radix, int32_t scaling, int32_t l, int32_t m, const int32_t* src,
                    int32_t* dst, const int32_t* twiddles);
void efnn_fft_radix2_scaled(int32_t l, int32_t m, const int32_t* src, int32_t* dst,
                            const int32_t* twiddles);
void efnn_fft_radix4_scaled(int32_t l, int32_t m, const int32_t* src, int32_t* dst,
                            const int32_t* twiddles);
void efnn_fft_radix5_scaled(int32_t l, int32_t m, const int32_t* src, int32_t* dst,
                            const int32_t* twiddles);

// ---- Q13 biquad cascade ----
typedef struct ef_biquad_cascade_t {
  uint32_t max_in;
  uint32_t max_out;
  uint32_t sections;
  const int16_t* num;  // per section b0, b1, b2 and one not read (Q13)
  const int16_t* den;  // per section a1, a2 of 1 + a1 z^-1 + a2 z^-2 (Q13)
  int32_t gain_q31;
} ef_biquad_cascade_t;

typedef struct ef_biquad_channel_t {
  int32_t* in_mem;   // per section x[n-1], x[n-2], x[n-3]
  int32_t* out_mem;  // per section y[n-1], y[n-2]
  int32_t* work;     // at least the block length
} ef_biquad_channel_t;

// Filters `n_in` samples through the cascade and writes `n_out` outputs;
// returns the position just past the last output written.
int16_t* ef_biquad_cascade_q13(const ef_biquad_cascade_t* cfg, const int16_t* in, int32_t n_in,
                               int16_t* out, int32_t n_out, const ef_biquad_channel_t* ch,
                               int32_t n);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_EFNN_FFT_H_
