#pragma once

// The DSP library's types and the routines this firmware calls, with the
// kit's names and documented semantics (see README.md beside this folder).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef float float32_t;
typedef double float64_t;

// Status of the library's routines.
typedef enum {
  ARM_MATH_SUCCESS = 0,
  ARM_MATH_ARGUMENT_ERROR = -1,
  ARM_MATH_LENGTH_ERROR = -2,
  ARM_MATH_SIZE_MISMATCH = -3,
  ARM_MATH_NANINF = -4,
  ARM_MATH_SINGULAR = -5,
  ARM_MATH_TEST_FAILURE = -6,
  ARM_MATH_DECOMPOSITION_FAILURE = -7,
} arm_status;

// *result = sum over i < block_size of src_a[i] * src_b[i] (single
// precision, accumulated in four partial sums).
void arm_dot_prod_f32(const float32_t* src_a, const float32_t* src_b, uint32_t block_size,
                      float32_t* result);

// *out = √in for in ≥ 0 (ARM_MATH_SUCCESS); for a negative input (or NaN)
// *out = 0 and the result is ARM_MATH_ARGUMENT_ERROR.
arm_status arm_sqrt_f32(float32_t in, float32_t* out);

// pDst[i] = ln(pSrc[i]) for i < blockSize (in place allowed); a zero input
// gives -inf and a negative one NaN, as logf does.
void arm_vlog_f32(const float32_t* pSrc, float32_t* pDst, uint32_t blockSize);

// Real FFT of 512 or 256 points ("fast" variant). The instance holds its own twiddle
// and bit-reversal tables; arm_rfft_fast_init_512_f32 fills them.
#define ARM_RFFT_FAST_MAX_HALF_LEN 256
typedef struct {
  uint16_t fftLenRFFT;                                // real length (512 or 256)
  float32_t twiddle_cos[ARM_RFFT_FAST_MAX_HALF_LEN];  // cos(2πk/N), k < N/2
  float32_t twiddle_sin[ARM_RFFT_FAST_MAX_HALF_LEN];  // sin(2πk/N), k < N/2
  uint16_t bit_reverse[ARM_RFFT_FAST_MAX_HALF_LEN];   // of the N/2-point complex FFT
} arm_rfft_fast_instance_f32;

// ARM_MATH_SUCCESS; ARM_MATH_ARGUMENT_ERROR for a null instance.
arm_status arm_rfft_fast_init_512_f32(arm_rfft_fast_instance_f32* S);
arm_status arm_rfft_fast_init_256_f32(arm_rfft_fast_instance_f32* S);

// ifftFlag 0: p holds N real samples; pOut receives the packed spectrum:
// pOut[0] = X[0] (DC), pOut[1] = X[N/2] (Nyquist), then pOut[2k], pOut[2k+1]
// = Re X[k], Im X[k] for k = 1 .. N/2 − 1 (unnormalised, X[k] = Σ x[n]e^{−2πikn/N}).
// ifftFlag 1: p holds such a packed spectrum; pOut receives the N real samples
// (scaled by 1/N). p is used as scratch in both directions, as in the kit.
void arm_rfft_fast_f32(const arm_rfft_fast_instance_f32* S, float32_t* p, float32_t* pOut,
                       uint8_t ifftFlag);

#ifdef __cplusplus
}
#endif

// Complex Q15 FFT (appended; see transform_q15.cc).
#ifdef __cplusplus
extern "C" {
#endif
typedef int16_t q15_t;
typedef int32_t q31_t;
typedef struct {
  uint16_t fftLen;
  const q15_t* pTwiddle;
  const uint16_t* pBitRevTable;
  uint16_t bitRevLength;
} arm_cfft_instance_q15;
// Fills the instance for 256 points; ARM_MATH_ARGUMENT_ERROR for a null one.
arm_status arm_cfft_init_256_q15(arm_cfft_instance_q15* S);
// In-place complex FFT of S->fftLen interleaved (re, im) Q15 pairs. Every
// stage halves its inputs, so the result is the DFT divided by fftLen (for
// 256 points the 1.15 input comes out in 9.7 format); the inverse transform
// (ifftFlag 1) is scaled the same way. bitReverseFlag 0 leaves the output in
// bit-reversed order.
void arm_cfft_q15(const arm_cfft_instance_q15* S, q15_t* p1, uint8_t ifftFlag,
                  uint8_t bitReverseFlag);
#ifdef __cplusplus
}
#endif

// Real Q15 FFT and Q15 power (appended; see rfft_q15.cc).
#ifdef __cplusplus
extern "C" {
#endif
typedef int64_t q63_t;
typedef struct {
  uint32_t fftLenReal;
  uint8_t ifftFlagR;
  uint8_t bitReverseFlagR;
  uint32_t twidCoefRModifier;
  const q15_t* pTwiddleAReal;  // cos, -sin of 2πk/N, interleaved
  const q15_t* pTwiddleBReal;
  const arm_cfft_instance_q15* pCfft;  // unused: the transform is computed directly
} arm_rfft_instance_q15;
// Fills the instance for the 64-point forward transform. ifftFlagR 1 (the
// inverse) is not provided: ARM_MATH_ARGUMENT_ERROR, as for a null instance.
arm_status arm_rfft_init_64_q15(arm_rfft_instance_q15* S, uint32_t ifftFlagR,
                                uint32_t bitReverseFlag);
// Forward real FFT of fftLenReal Q15 samples. pDst receives 2 × fftLenReal
// values: the full conjugate-symmetric spectrum as (re, im) pairs for bins
// 0 .. N − 1. Scaling as documented for the kit: for 64 points the 1.15
// input gives a 6.10 output, i.e. the DFT divided by 32 (N / 2). pSrc is
// left as it was.
void arm_rfft_q15(const arm_rfft_instance_q15* S, q15_t* pSrc, q15_t* pDst);
// *pResult = Σ pSrc[i]² in 34.30 format (products 2.30 summed in 64 bits).
void arm_power_q15(const q15_t* pSrc, uint32_t blockSize, q63_t* pResult);
#ifdef __cplusplus
}
#endif

// Filters, correlation, vector and conversion routines of the algorithm
// modules (appended; see filtering.cc and support.cc).
#ifdef __cplusplus
extern "C" {
#endif
// Cascade of biquads, transposed direct form II, single precision.
// pCoeffs: five a stage {b0, b1, b2, a1, a2} with the kit's sign convention
// y = b0 x + d1, d1' = b1 x + a1 y + d2, d2' = b2 x + a2 y; pState: two a stage.
typedef struct {
  uint8_t numStages;
  float32_t* pState;
  const float32_t* pCoeffs;
} arm_biquad_cascade_df2T_instance_f32;
// Stores the pointers and clears the state.
void arm_biquad_cascade_df2T_init_f32(arm_biquad_cascade_df2T_instance_f32* S, uint8_t numStages,
                                      const float32_t* pCoeffs, float32_t* pState);
// pSrc and pDst may be the same buffer.
void arm_biquad_cascade_df2T_f32(const arm_biquad_cascade_df2T_instance_f32* S,
                                 const float32_t* pSrc, float32_t* pDst, uint32_t blockSize);

// Cascade of biquads, direct form I, Q31 data and coefficients with a 64-bit
// accumulator and 1.63 feedback state. pCoeffs: five q31 a stage
// {b0, b1, b2, a1, a2} in 1.31 scaled down by 2^postShift (a coefficient c is
// stored as c × 2^(31 − postShift)); pState: four q63 a stage {x1, x2, y1, y2}.
// Each stage's output is acc × 2^postShift in 1.31, truncated.
typedef struct {
  uint8_t numStages;
  q63_t* pState;
  const q31_t* pCoeffs;
  uint8_t postShift;
} arm_biquad_cas_df1_32x64_ins_q31;
void arm_biquad_cas_df1_32x64_init_q31(arm_biquad_cas_df1_32x64_ins_q31* S, uint8_t numStages,
                                       const q31_t* pCoeffs, q63_t* pState, uint8_t postShift);
void arm_biquad_cas_df1_32x64_q31(const arm_biquad_cas_df1_32x64_ins_q31* S, const q31_t* pSrc,
                                  q31_t* pDst, uint32_t blockSize);

// Cross-correlation. With L = max(srcALen, srcBLen), pDst receives 2L − 1
// values, pDst[j] = Σ_n a[n + j − (L − 1)] · b[n] (lag j − (L − 1) of a
// against b, terms outside either sequence 0): the kit's output length and
// order, a shorter sequence taken as zero-padded to L.
void arm_correlate_f32(const float32_t* pSrcA, uint32_t srcALen, const float32_t* pSrcB,
                       uint32_t srcBLen, float32_t* pDst);

// *pResult = Σ pSrc[i]².
void arm_power_f32(const float32_t* pSrc, uint32_t blockSize, float32_t* pResult);
// *pResult = Σ pSrc[i] / blockSize (blockSize ≥ 1).
void arm_mean_f32(const float32_t* pSrc, uint32_t blockSize, float32_t* pResult);
// pDst[i] = pSrc[i] + offset (in place allowed).
void arm_offset_f32(const float32_t* pSrc, float32_t offset, float32_t* pDst, uint32_t blockSize);
// pDst[i] = value.
void arm_fill_f32(float32_t value, float32_t* pDst, uint32_t blockSize);
// The largest (smallest) value and the index of its first occurrence
// (blockSize ≥ 1).
void arm_max_f32(const float32_t* pSrc, uint32_t blockSize, float32_t* pResult, uint32_t* pIndex);
void arm_min_f32(const float32_t* pSrc, uint32_t blockSize, float32_t* pResult, uint32_t* pIndex);
// pDst[i] = pSrcA[i] + pSrcB[i].
void arm_add_f32(const float32_t* pSrcA, const float32_t* pSrcB, float32_t* pDst,
                 uint32_t blockSize);
// pDst[i] = saturate16(trunc(pSrc[i] × 32768)) (the kit without its
// rounding option); NaN gives 0.
void arm_float_to_q15(const float32_t* pSrc, q15_t* pDst, uint32_t blockSize);
#ifdef __cplusplus
}
#endif
