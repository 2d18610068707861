// The constant tables against a double-precision reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "vx_fixed.h"

namespace {

int32_t Q15(double v) {
  const double r = std::round(v * 32768.0);
  return (int32_t)std::max(-32768.0, std::min(32767.0, r));
}

// Moves bit b to bit 6 - b, so 1 becomes 64 and 3 becomes 96; g must lie in 0 .. 127, as higher
// bits are dropped.
int BitReverse7(int g) {
  int r = 0;
  for (int b = 0; b < 7; ++b) r |= ((g >> b) & 1) << (6 - b);
  return r;
}

// Each half may differ from the rounded reference by one unit, so entries that must be exact need
// their own check.
void ExpectPacked(int32_t word, std::complex<double> v, const char* what, int index) {
  EXPECT_LE(std::abs(vxf_re16(word) - Q15(v.real())), 1) << what << " " << index;
  EXPECT_LE(std::abs(vxf_im16(word) - Q15(v.imag())), 1) << what << " " << index;
}

TEST(VxTables, InverseSqrtTable) {
  EXPECT_EQ(vx_isqrt_tab49[0], 32767);
  // Starts at 1 because j = 0 gives 131072 / 4 = 32768, one more than int16_t holds.
  for (int j = 1; j < 49; ++j) {
    EXPECT_EQ(vx_isqrt_tab49[j], (int16_t)std::lround(131072.0 / std::sqrt(j + 16.0))) << j;
  }
  EXPECT_EQ(vx_isqrt_tab49[1], 31790);
  EXPECT_EQ(vx_isqrt_tab49[16], 23170);
  EXPECT_EQ(vx_isqrt_tab49[48], 16384);
}

TEST(VxTables, SineCosineTable) {
  for (int i = 0; i <= 256; ++i) {
    EXPECT_LE(std::abs(vx_sincos_tab257[i][0] - Q15(std::cos(M_PI * i / 256))), 1) << i;
    EXPECT_LE(std::abs(vx_sincos_tab257[i][1] - Q15(std::sin(M_PI * i / 256))), 1) << i;
  }
  EXPECT_EQ(vx_sincos_tab257[0][0], 32767);
  EXPECT_EQ(vx_sincos_tab257[0][1], 0);
  EXPECT_EQ(vx_sincos_tab257[128][0], 0);
  EXPECT_EQ(vx_sincos_tab257[128][1], 32767);
  EXPECT_EQ(vx_sincos_tab257[256][0], -32768);
  EXPECT_EQ(vx_sincos_tab257[256][1], 0);
}

TEST(VxTables, FftTwiddleTables) {
  const std::complex<double> j(0, 1);
  for (int g = 0; g < 128; ++g) {
    // Triples are stored in bit-reversed order: g = 1 reverses to 64, and 64 / 512 of a turn is 45
    // degrees.
    const double a = -2 * M_PI * BitReverse7(g) / 512;
    const std::complex<double> w(std::cos(a), std::sin(a));
    const std::complex<double> t[3] = {w * w, -j * w, -j * w * w * w};
    for (int k = 0; k < 3; ++k) {
      ExpectPacked(vx_fft_tw512[3 * g + k], t[k], "fft", 3 * g + k);
      ExpectPacked(vx_ifft_tw512[3 * g + k], std::conj(t[k]), "ifft", 3 * g + k);
    }
  }
  // Triple 0 is (1, -i, -i); triple 1 is w at -45 degrees.
  EXPECT_EQ(vx_fft_tw512[0], vxf_pack16(32767, 0));
  EXPECT_EQ(vx_fft_tw512[1], vxf_pack16(0, -32768));
  EXPECT_EQ(vx_fft_tw512[2], vxf_pack16(0, -32768));
  EXPECT_EQ(vx_fft_tw512[3], vxf_pack16(0, -32768));  // w^2 at -90 degrees
  for (int i = 0; i < 128; ++i) {
    // Entry i belongs to step i + 1. The last, i = 127, is a quarter turn, where j times -j gives
    // 1.
    const double a = -2 * M_PI * (i + 1) / 512;
    ExpectPacked(vx_rfft_split_tw512[i], j * std::complex<double>(std::cos(a), std::sin(a)),
                 "split", i);
  }
  EXPECT_EQ(vx_rfft_split_tw512[127], vxf_pack16(32767, 0));
  // One step is 360 / 512 = 0.70 degrees, and the factor j adds 90, hence 89.3.
  EXPECT_NEAR(
      std::atan2(vxf_im16(vx_rfft_split_tw512[0]), vxf_re16(vx_rfft_split_tw512[0])) * 180 / M_PI,
      89.3, 0.05);
}

}  // namespace
