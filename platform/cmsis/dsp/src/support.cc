#include <math.h>

#include "arm_math.h"

extern "C" void arm_power_f32(const float32_t* pSrc, uint32_t blockSize, float32_t* pResult) {
  float32_t sum = 0.0f;
  for (uint32_t i = 0; i < blockSize; ++i) sum += pSrc[i] * pSrc[i];
  *pResult = sum;
}

extern "C" void arm_mean_f32(const float32_t* pSrc, uint32_t blockSize, float32_t* pResult) {
  float32_t sum = 0.0f;
  for (uint32_t i = 0; i < blockSize; ++i) sum += pSrc[i];
  *pResult = sum / static_cast<float32_t>(blockSize);
}

extern "C" void arm_offset_f32(const float32_t* pSrc, float32_t offset, float32_t* pDst,
                               uint32_t blockSize) {
  for (uint32_t i = 0; i < blockSize; ++i) pDst[i] = pSrc[i] + offset;
}

extern "C" void arm_fill_f32(float32_t value, float32_t* pDst, uint32_t blockSize) {
  for (uint32_t i = 0; i < blockSize; ++i) pDst[i] = value;
}

extern "C" void arm_max_f32(const float32_t* pSrc, uint32_t blockSize, float32_t* pResult,
                            uint32_t* pIndex) {
  float32_t best = pSrc[0];
  uint32_t at = 0;
  for (uint32_t i = 1; i < blockSize; ++i) {
    if (pSrc[i] > best) {
      best = pSrc[i];
      at = i;
    }
  }
  *pResult = best;
  *pIndex = at;
}

extern "C" void arm_min_f32(const float32_t* pSrc, uint32_t blockSize, float32_t* pResult,
                            uint32_t* pIndex) {
  float32_t best = pSrc[0];
  uint32_t at = 0;
  for (uint32_t i = 1; i < blockSize; ++i) {
    if (pSrc[i] < best) {
      best = pSrc[i];
      at = i;
    }
  }
  *pResult = best;
  *pIndex = at;
}

extern "C" void arm_add_f32(const float32_t* pSrcA, const float32_t* pSrcB, float32_t* pDst,
                            uint32_t blockSize) {
  for (uint32_t i = 0; i < blockSize; ++i) pDst[i] = pSrcA[i] + pSrcB[i];
}

extern "C" void arm_float_to_q15(const float32_t* pSrc, q15_t* pDst, uint32_t blockSize) {
  for (uint32_t i = 0; i < blockSize; ++i) {
    const float32_t scaled = pSrc[i] * 32768.0f;
    if (!(scaled == scaled)) {
      pDst[i] = 0;
    } else if (scaled >= 32767.0f) {
      pDst[i] = 32767;
    } else if (scaled <= -32768.0f) {
      pDst[i] = -32768;
    } else {
      pDst[i] = static_cast<q15_t>(static_cast<int32_t>(scaled));
    }
  }
}
