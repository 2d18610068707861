/*
 * Square root and elementwise natural logarithm, built on the C library's float functions.
 */
#include <math.h>

#include "arm_math.h"

extern "C" arm_status arm_sqrt_f32(float32_t in, float32_t* out) {
  // NaN fails this comparison too and so takes the error path.
  if (in >= 0.0f) {
    *out = sqrtf(in);
    return ARM_MATH_SUCCESS;
  }
  *out = 0.0f;
  return ARM_MATH_ARGUMENT_ERROR;
}

extern "C" void arm_vlog_f32(const float32_t* pSrc, float32_t* pDst, uint32_t blockSize) {
  for (uint32_t i = 0; i < blockSize; ++i) pDst[i] = logf(pSrc[i]);
}
