/*
 * Checks the 256-point Q15 complex FFT against a double-precision DFT computed straight from the
 * definition. Signal builds repeatable interleaved (re, im) input and ScaledDft gives the expected
 * output in the same integer units, so the two compare without conversion. Further tests cover
 * initialisation, the bin and level of a single tone, and the output order with bit reversal off.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include "arm_math.h"
#include "gtest/gtest.h"

namespace {

constexpr int kN = 256;

// DFT of the Q15 input in double, divided by N and expressed in Q15 units
// (what the 9.7 output holds).
std::vector<double> ScaledDft(const std::vector<int16_t>& in, bool inverse) {
  std::vector<double> out(2 * kN);
  for (int k = 0; k < kN; ++k) {
    double re = 0, im = 0;
    for (int t = 0; t < kN; ++t) {
      double angle = (inverse ? 2.0 : -2.0) * M_PI * k * t / kN;
      re += in[2 * t] * std::cos(angle) - in[2 * t + 1] * std::sin(angle);
      im += in[2 * t] * std::sin(angle) + in[2 * t + 1] * std::cos(angle);
    }
    out[2 * k] = re / kN;
    out[2 * k + 1] = im / kN;
  }
  return out;
}

std::vector<int16_t> Signal(int seed) {
  std::vector<int16_t> s(2 * kN);
  uint32_t x = 12345u + static_cast<uint32_t>(seed);
  for (int t = 0; t < kN; ++t) {
    x = x * 1103515245u + 12345u;
    // The masked bits run from 0 to 2047, so noise lies in -1024 to 1023.
    double noise = static_cast<double>((x >> 16) & 0x7FF) - 1024.0;
    // Seeds 0 and 3 leave the real part free of noise. The largest value possible, 12000 + 3000 +
    // 2 × 1023 = 17046, fits in int16_t.
    s[2 * t] = static_cast<int16_t>(12000.0 * std::sin(2 * M_PI * 5 * t / kN) + 3000.0 +
                                    noise * (seed % 3));
    s[2 * t + 1] = static_cast<int16_t>(9000.0 * std::cos(2 * M_PI * 17 * t / kN) + noise);
  }
  return s;
}

TEST(CmsisCfftQ15Test, InitFillsA256PointInstance) {
  arm_cfft_instance_q15 s{};
  EXPECT_EQ(arm_cfft_init_256_q15(&s), ARM_MATH_SUCCESS);
  EXPECT_EQ(s.fftLen, 256);
  EXPECT_NE(s.pTwiddle, nullptr);
  EXPECT_EQ(arm_cfft_init_256_q15(nullptr), ARM_MATH_ARGUMENT_ERROR);
}

TEST(CmsisCfftQ15Test, ForwardAndInverseMatchADownScaledDft) {
  arm_cfft_instance_q15 s{};
  ASSERT_EQ(arm_cfft_init_256_q15(&s), ARM_MATH_SUCCESS);
  for (int seed = 0; seed < 4; ++seed) {
    for (bool inverse : {false, true}) {
      std::vector<int16_t> data = Signal(seed);
      // Must come before the transform, which overwrites data in place.
      std::vector<double> want = ScaledDft(data, inverse);
      arm_cfft_q15(&s, data.data(), inverse ? 1 : 0, 1);
      for (int i = 0; i < 2 * kN; ++i) {
        // Eight halving stages, each truncating: a few LSB of 9.7.
        ASSERT_NEAR(data[i], want[i], 6.0) << "seed " << seed << " i " << i;
      }
    }
  }
}

TEST(CmsisCfftQ15Test, FullScaleToneLandsInItsBinAt9Point7) {
  arm_cfft_instance_q15 s{};
  ASSERT_EQ(arm_cfft_init_256_q15(&s), ARM_MATH_SUCCESS);
  std::vector<int16_t> data(2 * kN, 0);
  for (int t = 0; t < kN; ++t) {
    // A complex exponential of positive frequency fills bin 8 alone; a real cosine would share its
    // energy with bin 248.
    data[2 * t] = static_cast<int16_t>(16384.0 * std::cos(2 * M_PI * 8 * t / kN));
    data[2 * t + 1] = static_cast<int16_t>(16384.0 * std::sin(2 * M_PI * 8 * t / kN));
  }
  arm_cfft_q15(&s, data.data(), 0, 1);
  // Amplitude 0.5 (16384 in 1.15) in bin 8: the DFT / 256 is 0.5, read in
  // Q15 units as 16384.
  EXPECT_NEAR(data[16], 16384, 8);
  EXPECT_NEAR(data[17], 0, 8);
  // Index 18 is the real part of bin 9, so this checks for leakage into the neighbour.
  EXPECT_NEAR(data[18], 0, 8);
}

TEST(CmsisCfftQ15Test, WithoutBitReversalTheOutputIsInBitReversedOrder) {
  arm_cfft_instance_q15 s{};
  ASSERT_EQ(arm_cfft_init_256_q15(&s), ARM_MATH_SUCCESS);
  std::vector<int16_t> a = Signal(1), b = Signal(1);
  arm_cfft_q15(&s, a.data(), 0, 1);
  arm_cfft_q15(&s, b.data(), 0, 0);
  for (int k = 0; k < kN; ++k) {
    // Bin k of the ordered output sits at position r of the unordered one.
    int r = s.pBitRevTable[k];
    ASSERT_EQ(a[2 * k], b[2 * r]);
    ASSERT_EQ(a[2 * k + 1], b[2 * r + 1]);
  }
}

}  // namespace
