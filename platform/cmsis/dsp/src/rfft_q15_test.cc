#include <cmath>
#include <cstdint>
#include <vector>

#include "arm_math.h"
#include "gtest/gtest.h"

namespace {

constexpr int kN = 64;

TEST(CmsisRfftQ15Test, InitFillsA64PointForwardInstance) {
  arm_rfft_instance_q15 s{};
  EXPECT_EQ(arm_rfft_init_64_q15(&s, 0, 1), ARM_MATH_SUCCESS);
  EXPECT_EQ(s.fftLenReal, 64u);
  EXPECT_EQ(arm_rfft_init_64_q15(nullptr, 0, 1), ARM_MATH_ARGUMENT_ERROR);
  EXPECT_EQ(arm_rfft_init_64_q15(&s, 1, 1), ARM_MATH_ARGUMENT_ERROR);
}

TEST(CmsisRfftQ15Test, ForwardMatchesADftDividedByHalfTheLength) {
  arm_rfft_instance_q15 s{};
  ASSERT_EQ(arm_rfft_init_64_q15(&s, 0, 1), ARM_MATH_SUCCESS);
  for (int seed = 0; seed < 3; ++seed) {
    std::vector<int16_t> in(kN);
    uint32_t x = 777u + static_cast<uint32_t>(seed);
    for (int t = 0; t < kN; ++t) {
      x = x * 1103515245u + 12345u;
      const double noise = static_cast<double>((x >> 16) & 0x3FF) - 512.0;
      in[t] =
          static_cast<int16_t>(20000.0 * std::sin(2 * M_PI * (3 + seed) * t / kN) + 2000.0 + noise);
    }
    const std::vector<int16_t> kept = in;
    std::vector<int16_t> out(2 * kN);
    arm_rfft_q15(&s, in.data(), out.data());
    EXPECT_EQ(in, kept);
    for (int k = 0; k < kN; ++k) {
      double re = 0, im = 0;
      for (int t = 0; t < kN; ++t) {
        re += kept[t] * std::cos(2 * M_PI * k * t / kN);
        im -= kept[t] * std::sin(2 * M_PI * k * t / kN);
      }
      // 6.10 output: the DFT over 32, within the twiddles' rounding.
      ASSERT_NEAR(out[2 * k], re / 32.0, 2.0) << "seed " << seed << " bin " << k;
      ASSERT_NEAR(out[2 * k + 1], im / 32.0, 2.0) << "seed " << seed << " bin " << k;
    }
  }
}

TEST(CmsisRfftQ15Test, PowerIsTheSumOfSquaresIn34Dot30) {
  const int16_t v[] = {32767, -32768, 3, 0, -7};
  q63_t p = 0;
  arm_power_q15(v, 5, &p);
  EXPECT_EQ(p, 32767LL * 32767 + 32768LL * 32768 + 9 + 49);
  arm_power_q15(v, 0, &p);
  EXPECT_EQ(p, 0);
}

}  // namespace
