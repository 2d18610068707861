/*
 * Tests the dot product, square root and vector logarithm against double-precision references. The
 * outputs of the first two are preset to -1, so a routine that leaves its result unwritten fails
 * even where zero is expected.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "arm_math.h"
#include "gtest/gtest.h"

namespace {

double ReferenceDot(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) sum += static_cast<double>(a[i]) * b[i];
  return sum;
}

TEST(CmsisDspTest, DotProductMatchesADoublePrecisionReference) {
  // Lengths around the four-way unrolling, and the resampler's longest phase.
  for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 13u, 49u, 245u}) {
    std::vector<float> a(n), b(n);
    double magnitude = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
      a[i] = std::sin(0.37f * static_cast<float>(i)) * 3.0f;
      b[i] = std::cos(0.11f * static_cast<float>(i)) - 0.25f;
      // Terms of opposite sign may cancel, so the tolerance follows the sum of absolute products,
      // not the result; the 1 added below keeps it above zero for n = 0.
      magnitude += std::fabs(static_cast<double>(a[i]) * b[i]);
    }
    float result = -1.0f;
    arm_dot_prod_f32(a.data(), b.data(), n, &result);
    EXPECT_NEAR(result, ReferenceDot(a, b), 1e-6 * (magnitude + 1.0)) << "n = " << n;
  }
}

TEST(CmsisDspTest, SquareRootReportsNegativeInputsAsArgumentErrors) {
  struct Case {
    float in;
    arm_status status;
    double expected;
  };
  const Case cases[] = {
      {0.0f, ARM_MATH_SUCCESS, 0.0},
      {2.0f, ARM_MATH_SUCCESS, std::sqrt(2.0)},
      {1e-30f, ARM_MATH_SUCCESS, std::sqrt(1e-30)},
      {3.4e38f, ARM_MATH_SUCCESS, std::sqrt(3.4e38)},
      {-1e-7f, ARM_MATH_ARGUMENT_ERROR, 0.0},
      {-4.0f, ARM_MATH_ARGUMENT_ERROR, 0.0},
      {std::numeric_limits<float>::quiet_NaN(), ARM_MATH_ARGUMENT_ERROR, 0.0},
  };
  for (const Case& c : cases) {
    float out = -1.0f;
    EXPECT_EQ(arm_sqrt_f32(c.in, &out), c.status) << c.in;
    // The tolerance is relative, so the tiny root 1e-15 is checked as closely as the large ones;
    // where 0 is expected it shrinks to 1e-37, in effect demanding exact zero.
    EXPECT_NEAR(out, c.expected, 1e-7 * (c.expected + 1e-30)) << c.in;
  }
}

TEST(CmsisDspTest, NaturalLogOfAVectorInPlace) {
  float v[5] = {1.0f, 32.0f, 1e-20f, 0.0f, -1.0f};
  arm_vlog_f32(v, v, 5);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_NEAR(v[1], std::log(32.0), 1e-6);
  EXPECT_NEAR(v[2], std::log(1e-20), 1e-5);
  EXPECT_TRUE(std::isinf(v[3]) && v[3] < 0);
  EXPECT_TRUE(std::isnan(v[4]));
}

}  // namespace
