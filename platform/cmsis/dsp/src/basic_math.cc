/*
 * Single-precision dot product: four running sums take the terms in turn and the leftover terms
 * are added last.
 */
#include "arm_math.h"

extern "C" void arm_dot_prod_f32(const float32_t* src_a, const float32_t* src_b,
                                 uint32_t block_size, float32_t* result) {
  float32_t partial[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  uint32_t i = 0;
  for (; i + 4 <= block_size; i += 4) {
    partial[0] += src_a[i] * src_b[i];
    partial[1] += src_a[i + 1] * src_b[i + 1];
    partial[2] += src_a[i + 2] * src_b[i + 2];
    partial[3] += src_a[i + 3] * src_b[i + 3];
  }
  float32_t sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
  // Adds the last block_size % 4 terms: for 5, index 4 alone.
  for (; i < block_size; ++i) sum += src_a[i] * src_b[i];
  *result = sum;
}
