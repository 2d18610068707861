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
