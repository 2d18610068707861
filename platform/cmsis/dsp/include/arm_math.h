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
