/*
 * Integer-only angle, logarithm, division and rotation arithmetic. Where an intermediate could
 * leave 32 bits it is computed in 64, and saturate() then clamps it to the int32 limits instead of
 * letting it wrap. The angle path stays in 32 bits because its int16 inputs bound each product. No
 * function keeps state between calls.
 */
#include "calibration/math/fixed_point.h"

#include <cstdlib>
#include <limits>

#include "pw_assert/check.h"

namespace {

// Shift right by 15 with rounding; a remainder of exactly one half is
// dropped.
int32_t shift15Rounded(int32_t v) {
  if ((v & 0x7FFF) == 0x4000) return v >> 15;
  return (v + 0x4000) >> 15;
}

// atan(r) for |r| < 1 (r on the 2^15 scale) in 2^16-ths of a turn:
// (pi/4) r + 0.273 r (1 - |r|).
int32_t atanTurns(int32_t r) {
  const int32_t magnitude = r < 0 ? -r : r;
  const int32_t coefficient = 0x2B20 - shift15Rounded(0x0B20 * magnitude);
  return shift15Rounded(r * coefficient);
}

int32_t saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

uint16_t fxpt_atan2(int16_t y, int16_t x) {
  if (x == y) {
    if (x > 0) return 0x2000;
    if (x < 0) return 0xA000;
    return 0;
  }
  const int32_t ax = std::abs(static_cast<int32_t>(x));
  const int32_t ay = std::abs(static_cast<int32_t>(y));
  int32_t angle;
  // Dividing by the larger magnitude keeps |r| within 2^15, and the divisor is non-zero because x
  // == y == 0 has already returned. For y = 100, x = -200, r is -16384 and atanTurns gives -4808;
  // flipping bit 15 adds half a turn and the mask leaves 27960, about 153.6 degrees.
  if (ax > ay) {
    const int32_t r = static_cast<int32_t>(y) * 32768 / x;
    angle = atanTurns(r);
    if (x <= 0) angle ^= 0x8000;
  } else {
    const int32_t r = static_cast<int32_t>(x) * 32768 / y;
    angle = (y > 0 ? 0x4000 : -0x4000) - atanTurns(r);
  }
  return static_cast<uint16_t>(angle & 0xFFFF);
}

int32_t log2fix(uint32_t x, uint32_t precision) {
  if (precision == 0 || precision > 31) return std::numeric_limits<int32_t>::max();
  if (x == 0) return std::numeric_limits<int32_t>::min();
  const uint64_t one = uint64_t{1} << precision;
  uint64_t v = x;
  int64_t y = 0;
  while (v < one) {
    v <<= 1;
    y -= static_cast<int64_t>(one);
  }
  while (v >= 2 * one) {
    v >>= 1;
    y += static_cast<int64_t>(one);
  }
  int64_t bit = static_cast<int64_t>(one >> 1);
  for (uint32_t i = 0; i < precision; ++i) {
    // With v in [1, 2), squaring doubles the logarithm, so reaching 2 means the next binary digit
    // is 1. For 3.0 the loop above leaves y = 1 and v = 1.5; 1.5 squared is 2.25, which adds 0.5.
    // Even at precision 31, v stays below 2^32 and its square fits.
    v = (v * v) >> precision;
    if (v >= 2 * one) {
      v >>= 1;
      y += bit;
    }
    bit >>= 1;
  }
  return saturate(y);
}

int32_t q_sub(int32_t a, int32_t b) {
  return saturate(static_cast<int64_t>(a) - static_cast<int64_t>(b));
}

int32_t q_int(int32_t a, uint32_t b) {
  PW_CHECK_UINT_NE(b, 0u);
  // Dividing the magnitude truncates toward zero and avoids converting a negative a to unsigned;
  // widening first lets INT32_MIN be negated.
  const uint64_t magnitude = a < 0 ? -static_cast<int64_t>(a) : static_cast<int64_t>(a);
  const int64_t q = static_cast<int64_t>(magnitude / b);
  return saturate(a < 0 ? -q : q);
}

int32_t q_normalize(int32_t value, uint32_t shift, uint32_t divisor) {
  if (divisor == 0 || shift > 31) return 0;
  const uint64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  // Half the divisor is added so that ties round away from zero: 7 with shift 0 and divisor 2
  // gives 4, where q_int gives 3. The shifted magnitude is at most 2^62, so the sum cannot
  // overflow.
  const uint64_t q = ((magnitude << shift) + divisor / 2) / divisor;
  const int64_t s = q > uint64_t{1} << 62 ? int64_t{1} << 62 : static_cast<int64_t>(q);
  return saturate(value < 0 ? -s : s);
}

void quaternionToRotation(const int32_t q[4], int32_t R[9]) {
  PW_CHECK_NOTNULL(q);
  PW_CHECK_NOTNULL(R);
  constexpr int64_t kOne = int64_t{1} << 30;
  int64_t c[4];
  for (int i = 0; i < 4; ++i) {
    int64_t v = q[i];
    if (v > kOne - 1) v = kOne - 1;
    if (v < -(kOne - 1)) v = -(kOne - 1);
    c[i] = v;
  }
  const int64_t x = c[0], y = c[1], z = c[2], w = c[3];
  auto twice = [](int64_t a) { return saturate(a >> 29); };
  // Products are on the 2^60 scale, and shifting by 29 instead of 30 also doubles them. The
  // diagonal can exceed the int32 range when q is not a unit quaternion, hence the saturation.
  R[0] = saturate(((w * w + x * x) >> 29) - kOne);
  R[1] = twice(x * y + w * z);
  R[2] = twice(x * z - w * y);
  R[3] = twice(x * y - w * z);
  R[4] = saturate(((w * w + y * y) >> 29) - kOne);
  R[5] = twice(y * z + w * x);
  R[6] = twice(x * z + w * y);
  R[7] = twice(y * z - w * x);
  R[8] = saturate(((w * w + z * z) >> 29) - kOne);
}
