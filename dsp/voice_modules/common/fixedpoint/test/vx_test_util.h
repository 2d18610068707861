// Helpers shared by the fixed-point core's tests.
#ifndef VX_TEST_UTIL_H
#define VX_TEST_UTIL_H

#include <cstdint>

namespace vx_test {

// Small deterministic generator for sweeps.
struct Lcg {
  uint32_t s;
  int32_t Next() {
    s = s * 1664525u + 1013904223u;
    return (int32_t)s;
  }
  // A value with a random bit length, so small and large magnitudes both occur.
  int32_t Spread() { return Next() >> (int)((uint32_t)Next() % 31); }
  // Uniform in lo .. hi.
  int32_t Range(int32_t lo, int32_t hi) {
    return lo + (int32_t)((uint32_t)Next() % (uint32_t)(hi - lo + 1));
  }
};

}  // namespace vx_test

#endif  // VX_TEST_UTIL_H
