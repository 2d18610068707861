#include <cmath>
#include <vector>

#include "arm_math.h"
#include "gtest/gtest.h"

namespace {

constexpr int kN = 512;

struct Bin {
  double re, im;
};

Bin NaiveDft(const std::vector<float>& x, int k) {
  const int len = static_cast<int>(x.size());
  Bin b{0.0, 0.0};
  for (int n = 0; n < len; ++n) {
    const double a = -2.0 * M_PI * k * n / len;
    b.re += x[n] * std::cos(a);
    b.im += x[n] * std::sin(a);
  }
  return b;
}

std::vector<float> TestSignal(int len = 512) {
  std::vector<float> x(len);
  for (int n = 0; n < len; ++n) {
    x[n] = 9.81f + 2.0f * std::sin(2.0f * 3.14159265f * 36.0f * n / len) +
           0.7f * std::cos(2.0f * 3.14159265f * 73.3f * n / len) + ((n % 2) ? 0.3f : -0.3f) +
           0.05f * static_cast<float>((n * 7919) % 101 - 50) / 50.0f;
  }
  return x;
}

void ExpectMatchesNaiveDft(arm_status (*init)(arm_rfft_fast_instance_f32*), int len) {
  arm_rfft_fast_instance_f32 fft;
  ASSERT_EQ(init(&fft), ARM_MATH_SUCCESS);
  EXPECT_EQ(fft.fftLenRFFT, len);
  const std::vector<float> x = TestSignal(len);
  std::vector<float> in = x, out(len);
  arm_rfft_fast_f32(&fft, in.data(), out.data(), 0);
  // Magnitudes reach ~5000 (DC): float rounding over 9 stages stays well below 1e-2.
  const double tol = 2e-2;
  EXPECT_NEAR(out[0], NaiveDft(x, 0).re, tol);
  EXPECT_NEAR(out[1], NaiveDft(x, len / 2).re, tol);
  for (int k = 1; k < len / 2; ++k) {
    const Bin b = NaiveDft(x, k);
    EXPECT_NEAR(out[2 * k], b.re, tol) << "bin " << k;
    EXPECT_NEAR(out[2 * k + 1], b.im, tol) << "bin " << k;
  }
}

TEST(RfftTest, PackedOutputMatchesANaiveDft) {
  ExpectMatchesNaiveDft(&arm_rfft_fast_init_512_f32, 512);
  ExpectMatchesNaiveDft(&arm_rfft_fast_init_256_f32, 256);
}

TEST(RfftTest, InverseRestoresTheSignal) {
  arm_rfft_fast_instance_f32 fft;
  ASSERT_EQ(arm_rfft_fast_init_512_f32(&fft), ARM_MATH_SUCCESS);
  const std::vector<float> x = TestSignal();
  std::vector<float> in = x, spectrum(kN), back(kN);
  arm_rfft_fast_f32(&fft, in.data(), spectrum.data(), 0);
  arm_rfft_fast_f32(&fft, spectrum.data(), back.data(), 1);
  for (int n = 0; n < kN; ++n) EXPECT_NEAR(back[n], x[n], 1e-4) << n;
}

TEST(RfftTest, NullInstanceIsAnArgumentError) {
  EXPECT_EQ(arm_rfft_fast_init_512_f32(nullptr), ARM_MATH_ARGUMENT_ERROR);
}

}  // namespace
