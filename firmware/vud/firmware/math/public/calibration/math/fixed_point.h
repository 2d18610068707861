#pragma once

// Fixed-point helpers of the integer algorithms.

#include <cstdint>

// Angle of (x, y) as an unsigned fraction of a full turn (0x4000 = 90 deg).
uint16_t fxpt_atan2(int16_t y, int16_t x);
// Base-2 logarithm of x with `precision` fractional bits, in the same
// format. precision 0 or above 31 gives INT32_MAX; x = 0 gives INT32_MIN.
int32_t log2fix(uint32_t x, uint32_t precision);
// Saturating a - b.
int32_t q_sub(int32_t a, int32_t b);
// sign(a) * (|a| / b), dividing the magnitude.
int32_t q_int(int32_t a, uint32_t b);
// sign(value) * (|value| * 2^shift + divisor / 2) / divisor in 64 bits,
// saturated to 32 bits. A zero divisor gives 0.
int32_t q_normalize(int32_t value, uint32_t shift, uint32_t divisor);
// 3x3 rotation matrix (Q30, row-major) of a Q30 quaternion (x, y, z, w).
void quaternionToRotation(const int32_t q[4], int32_t R[9]);
