// Real and complex fixed-point FFTs against a double-precision DFT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "vx_fixed.h"
#include "vx_test_util.h"

namespace {

using cd = std::complex<double>;

using vx_test::Lcg;

// Direct DFT; sign -1 forward, +1 inverse.
std::vector<cd> Dft(const std::vector<cd>& x, int sign) {
  const size_t n = x.size();
  std::vector<cd> out(n);
  for (size_t k = 0; k < n; ++k) {
    cd acc = 0;
    for (size_t t = 0; t < n; ++t) {
      // Reducing k * t modulo n leaves the phase unchanged, since it repeats every n steps, and
      // keeps the angle within one turn so that cos and sin stay accurate. The sum is not divided
      // by n; callers pass that factor to MaxError.
      const double a = sign * 2 * M_PI * (double)((k * t) % n) / (double)n;
      acc += x[t] * cd(std::cos(a), std::sin(a));
    }
    out[k] = acc;
  }
  return out;
}

std::vector<cd> ToComplex(const std::vector<int32_t>& w) {
  std::vector<cd> c(w.size() / 2);
  for (size_t i = 0; i < c.size(); ++i) c[i] = cd(w[2 * i], w[2 * i + 1]);
  return c;
}

// Returns the largest complex distance between got and the scaled reference. The length of want
// sets how many bins are compared, so a real transform can pass just its first n / 2 + 1 bins; got
// must hold two words for each of them.
double MaxError(const std::vector<int32_t>& got, const std::vector<cd>& want, double scale) {
  double err = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    err = std::max(err, std::abs(cd(got[2 * i], got[2 * i + 1]) - want[i] * scale));
  }
  return err;
}

std::vector<int32_t> RandomWords(size_t n, int32_t amplitude_bits, uint32_t seed) {
  Lcg rng{seed};
  std::vector<int32_t> v(n);
  // Keeps the top amplitude_bits of each generated word; 20 shifts out the low 12. The width must
  // be 1 to 32, because shifting a 32-bit word by 32 is undefined.
  for (int32_t& x : v) x = rng.Next() >> (32 - amplitude_bits);
  return v;
}

// Split table of exactly N/4 entries for a real transform of N points:
// entry k - 1 = i exp(-2 pi i k / N), taken from the 512-point table.
std::vector<int32_t> SplitTable(int32_t n) {
  std::vector<int32_t> t(n / 4);
  // The stride is 512 / n, so n = 128 takes indices 3, 7, up to 127, while n = 512 copies the
  // first 128 entries unchanged. n must therefore divide 512.
  for (int32_t k = 1; k <= n / 4; ++k) t[k - 1] = vx_rfft_split_tw512[(512 / n) * k - 1];
  return t;
}

TEST(VxFft, ComplexScaledMatchesDft) {
  for (int32_t m : {16, 32, 64, 128, 256, 512}) {
    const std::vector<int32_t> in = RandomWords(2 * m, 31, 100 + m);  // full scale
    std::vector<int32_t> out(2 * m), back(2 * m);
    vx_cfft32_scaled(in.data(), m, vx_fft_tw512, out.data());
    const std::vector<cd> want = Dft(ToComplex(in), -1);
    // Q15 twiddles and a rounding per layer: a few units of 2^-15 of full scale.
    EXPECT_LT(MaxError(out, want, 1.0 / m), 3e-5 * 2147483648.0) << m;

    // The inverse runs on the original input, not on the forward output, so an error in one
    // direction cannot hide or cause one in the other.
    vx_cifft32(in.data(), m, vx_ifft_tw512, back.data());
    EXPECT_LT(MaxError(back, Dft(ToComplex(in), +1), 1.0 / m), 3e-5 * 2147483648.0) << m;
  }
}

TEST(VxFft, InverseUndoesForwardUpToScale) {
  for (int32_t m : {16, 128, 512}) {
    const std::vector<int32_t> in = RandomWords(2 * m, 20, 7 + m);
    std::vector<int32_t> bins(2 * m), back(2 * m);
    vx_cfft32_scaled(in.data(), m, vx_fft_tw512, bins.data());
    vx_cifft32(bins.data(), m, vx_ifft_tw512, back.data());
    for (int32_t i = 0; i < 2 * m; ++i) {
      // Each direction divides by m, while an unscaled forward and inverse pair multiplies by m,
      // so the round trip leaves in / m: with m = 128, an input of 128000 returns as about 1000.
      ASSERT_NEAR(back[i], in[i] / (double)m, 4 + std::fabs(in[i] / (double)m) * 1e-3) << i;
    }
  }
}

TEST(VxFft, UnscaledComplexAndSixteenBitKernels) {
  const int32_t m = 64;
  const std::vector<int32_t> in = RandomWords(2 * m, 20, 5);
  std::vector<int32_t> out(2 * m);
  vx_cfft32(in.data(), m, vx_fft_tw512, out.data());
  // This kernel does not divide by m, hence the scale of 1.0. Inputs of at most 20 bits summed
  // over 64 points stay below 2^26, well clear of saturation.
  EXPECT_LT(MaxError(out, Dft(ToComplex(in), -1), 1.0), 1e-3 * (1 << 20) * m);
  // A full-scale constant sums beyond 32 bits: the DC bin saturates.
  std::vector<int32_t> dc(2 * m, 1 << 30);
  // Both parts are 2^30 and 64 of them sum to 2^36, so the real and the imaginary word each clip.
  vx_cfft32(dc.data(), m, vx_fft_tw512, out.data());
  EXPECT_EQ(out[0], INT32_MAX);
  EXPECT_EQ(out[1], INT32_MAX);

  // 16-bit data in packed words.
  Lcg rng{9};
  std::vector<int32_t> p(m), q(m);
  std::vector<cd> x(m);
  for (int32_t i = 0; i < m; ++i) {
    const int16_t re = (int16_t)(rng.Next() >> 17), im = (int16_t)(rng.Next() >> 17);
    p[i] = vxf_pack16(re, im);
    x[i] = cd(re, im);
  }
  vx_cfft16(p.data(), m, vx_fft_tw512, q.data());
  const std::vector<cd> want = Dft(x, -1);
  for (int32_t k = 0; k < m; ++k) {
    // The packed 16-bit kernel does divide by m, and the error is counted in units of its 16-bit
    // output.
    ASSERT_LT(std::abs(cd(vxf_re16(q[k]), vxf_im16(q[k])) - want[k] / (double)m), 4.0) << k;
  }
}

TEST(VxFft, InPlaceEqualsOutOfPlaceAndBadSizesTouchNothing) {
  const int32_t m = 128;
  const std::vector<int32_t> in = RandomWords(2 * m, 28, 77);
  std::vector<int32_t> out(2 * m), inplace(in);
  vx_cfft32_scaled(in.data(), m, vx_fft_tw512, out.data());
  // Input and output are the same buffer here, so the kernel must not read a word after
  // overwriting it with a result.
  vx_cfft32_scaled(inplace.data(), m, vx_fft_tw512, inplace.data());
  EXPECT_EQ(inplace, out);
  std::vector<int32_t> untouched(2 * 1024, 5);
  // The sizes cover zero, too small, not a power of two, too large and negative. The buffer holds
  // 2 x 1024 words, enough for the output of the largest one, and a rejected size must leave every
  // word at 5.
  for (int32_t bad : {0, 8, 48, 1024, -16}) {
    vx_cfft32_scaled(in.data(), bad, vx_fft_tw512, untouched.data());
    vx_rfft32_tab(in.data(), bad, vx_fft_tw512, vx_rfft_split_tw512, untouched.data(), 0);
  }
  EXPECT_EQ(untouched, std::vector<int32_t>(2 * 1024, 5));
}

TEST(VxFft, FourPointKernel) {
  int32_t p[8] = {1000, -200, 3000, 400, -500, 600, 700, -800};
  std::vector<cd> x = {cd(1000, -200), cd(3000, 400), cd(-500, 600), cd(700, -800)};
  vx_fft4_c32(p);
  const cd j(0, 1);
  // Sums and differences are taken within the pairs (x0, x1) and (x2, x3), the first difference is
  // turned by -j, and everything is divided by 4. For these inputs the first output is (1050, 0)
  // and the second is (-450, 850).
  const cd want[4] = {(x[0] + x[1] + x[2] + x[3]) / 4.0, (-j * (x[0] - x[1]) + (x[2] - x[3])) / 4.0,
                      (x[0] + x[1] - x[2] - x[3]) / 4.0,
                      (-j * (x[0] - x[1]) - (x[2] - x[3])) / 4.0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_LE(std::abs(cd(p[2 * k], p[2 * k + 1]) - want[k]), 1.0) << k;
  }
}

TEST(VxFft, HalvingRoundsHalfToEven) {
  // 16 values of which only in[0] = 3 is non-zero: 3 / 16 through four
  // radix-2 layers with round half to even.
  std::vector<int32_t> in(32, 0), out(32);
  // Rounding halves upward would go 6, 3, 2, 1, 1 and return 1, so the expected 0 tells the two
  // rounding rules apart.
  in[0] = 6;
  vx_cfft32_scaled(in.data(), 16, vx_fft_tw512, out.data());
  // 6 -> 3 -> 2 (1.5 to even) -> 1 -> 0 (0.5 to even); twiddles of 32767 keep 0.
  EXPECT_EQ(out[0], 0);
  in[0] = 10;  // 10 -> 5 -> 2 (2.5 to even) -> 1 -> 0
  vx_cfft32_scaled(in.data(), 16, vx_fft_tw512, out.data());
  EXPECT_EQ(out[0], 0);
  // Each halving is exact here, 48, 24, 12, 6, 3, so no tie occurs and the rounding rule has no
  // effect.
  in[0] = 48;  // 48 / 16 = 3 exactly
  vx_cfft32_scaled(in.data(), 16, vx_fft_tw512, out.data());
  EXPECT_EQ(out[0], 3);
}

// Holds no state; it only hands each test the transform size n through GetParam.
class VxRealFft : public ::testing::TestWithParam<int32_t> {};

TEST_P(VxRealFft, SinePutsItsEnergyInItsBin) {
  const int32_t n = GetParam();
  const int32_t amp = 1 << 28;
  // Bins 0 and n / 2 are left out because they have no mirrored partner, so the 2 / N scaling
  // would not return the plain amplitude there.
  for (int32_t k0 : {1, 5, n / 8, n / 4 + 3, n / 2 - 1}) {
    std::vector<int32_t> x(n), out(n + 2);
    for (int32_t t = 0; t < n; ++t) {
      // The phase of 0.3 puts energy in both the real and the imaginary part, so a sign or swap
      // error shows up in the angle check.
      x[t] = (int32_t)std::lround(amp * std::cos(2 * M_PI * k0 * t / n + 0.3));
    }
    vx_rfft32_tab(x.data(), n, vx_fft_tw512, vx_rfft_split_tw512, out.data(), 0);
    // The 2/N scaling makes a sinusoid's amplitude the magnitude of its bin.
    EXPECT_NEAR(std::abs(cd(out[2 * k0], out[2 * k0 + 1])), amp, amp * 2e-4) << n << " bin " << k0;
    EXPECT_NEAR(std::arg(cd(out[2 * k0], out[2 * k0 + 1])), 0.3, 1e-3);
    double leak = 0;
    for (int32_t k = 0; k <= n / 2; ++k) {
      // The cosine completes a whole number of periods, so other bins are zero in exact arithmetic
      // and anything found there is arithmetic error.
      if (k != k0) leak = std::max(leak, std::abs(cd(out[2 * k], out[2 * k + 1])));
    }
    EXPECT_LT(leak, amp * 1e-4) << n << " bin " << k0;
    // Bins 0 and n / 2 of a real signal are purely real, and their imaginary words must be exactly
    // zero.
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[n + 1], 0);
  }
}

TEST_P(VxRealFft, MatchesDftAfterScaling) {
  const int32_t n = GetParam();
  const std::vector<int32_t> x = RandomWords(n, 30, 1000 + n);
  std::vector<int32_t> out(n + 2);
  vx_rfft32_tab(x.data(), n, vx_fft_tw512, vx_rfft_split_tw512, out.data(), 0);
  std::vector<cd> xc(x.begin(), x.end());
  const std::vector<cd> full = Dft(xc, -1);
  const std::vector<cd> want(full.begin(), full.begin() + n / 2 + 1);
  EXPECT_LT(MaxError(out, want, 2.0 / n), 1e-4 * (1 << 30)) << n;

  // Constant frame: (2c, 0) and nothing else.
  std::vector<int32_t> c(n, 12345678);
  vx_rfft32_tab(c.data(), n, vx_fft_tw512, vx_rfft_split_tw512, out.data(), 0);
  EXPECT_NEAR(out[0], 2 * 12345678, 2);
  EXPECT_EQ(out[1], 0);
  for (int32_t k = 1; k <= n / 2; ++k) {
    ASSERT_LE(std::abs(cd(out[2 * k], out[2 * k + 1])), 2.0) << k;
  }
}

TEST_P(VxRealFft, InverseReturnsInputOverHalfN) {
  const int32_t n = GetParam();
  const std::vector<int32_t> x = RandomWords(n, 30, 55 + n);
  std::vector<int32_t> bins(n + 2), back(n);
  vx_rfft32_tab(x.data(), n, vx_fft_tw512, vx_rfft_split_tw512, bins.data(), 0);
  // The inverse overwrites its input, so the bins are copied first for the double-precision
  // comparison below.
  std::vector<int32_t> bins_copy(bins);
  vx_rifft32_tab(bins.data(), n, vx_ifft_tw512, vx_rfft_split_tw512, back.data());
  // A few units, plus the Q15 twiddles' error (about 2^-15 of full scale).
  const double full_scale = (1 << 30) / (n / 2.0);
  for (int32_t t = 0; t < n; ++t) {
    // The forward scales by 2 / n and the inverse returns x / (n / 2): at n = 128 a sample of
    // 64000 comes back as about 1000.
    ASSERT_NEAR(back[t], x[t] / (n / 2.0), 4.0 + full_scale * 1e-4) << n << " sample " << t;
  }
  // Small amplitudes come back to within a few units.
  const std::vector<int32_t> small = RandomWords(n, 22, 56 + n);
  std::vector<int32_t> s2(n + 2), b2(n);
  vx_rfft32_tab(small.data(), n, vx_fft_tw512, vx_rfft_split_tw512, s2.data(), 0);
  vx_rifft32_tab(s2.data(), n, vx_ifft_tw512, vx_rfft_split_tw512, b2.data());
  for (int32_t t = 0; t < n; ++t) {
    ASSERT_NEAR(b2[t], small[t] / (n / 2.0), 4.0) << n << " sample " << t;
  }
  // Against the double inverse of the bins actually produced.
  std::vector<cd> y(n);
  for (int32_t k = 0; k <= n / 2; ++k) y[k] = cd(bins_copy[2 * k], bins_copy[2 * k + 1]);
  // Rebuilds the upper half from conjugate symmetry. Bins 0 and n / 2 are their own mirror images,
  // so the loop skips them.
  for (int32_t k = 1; k < n / 2; ++k) y[n - k] = std::conj(y[k]);
  const std::vector<cd> want = Dft(y, +1);
  for (int32_t t = 0; t < n; ++t) {
    // Starting from the bins actually produced keeps the forward transform's error out of this
    // check on the inverse.
    ASSERT_NEAR(back[t], want[t].real() / n, 4.0 + full_scale * 1e-4) << n << " sample " << t;
  }
}

TEST_P(VxRealFft, UnscaledTransformsWithScratch) {
  const int32_t n = GetParam();
  const std::vector<int32_t> split = SplitTable(n);
  const std::vector<int32_t> x = RandomWords(n, 20, 3 + n);
  std::vector<uint8_t> scratch(4 * n + 8191);
  std::vector<int32_t> out(n + 2);
  vx_rfft32(x.data(), n, vx_fft_tw512, split.data(), out.data(), scratch.data());
  std::vector<cd> xc(x.begin(), x.end());
  const std::vector<cd> full = Dft(xc, -1);
  // The scratch form is unscaled, so the reference is used as it is; 20-bit samples over 512
  // points stay within 2^29.
  EXPECT_LT(MaxError(out, std::vector<cd>(full.begin(), full.begin() + n / 2 + 1), 1.0),
            2e-4 * (1 << 20) * n);

  // The inverse with the N/4-entry table gives the same bits as the table form.
  std::vector<int32_t> bins(n + 2);
  vx_rfft32_tab(x.data(), n, vx_fft_tw512, vx_rfft_split_tw512, bins.data(), 0);
  // Each inverse needs its own copy of the bins because both calls modify their input.
  std::vector<int32_t> a(bins), b(bins), ya(n), yb(n);
  vx_rifft32_tab(a.data(), n, vx_ifft_tw512, vx_rfft_split_tw512, ya.data());
  vx_rifft32(b.data(), n, vx_ifft_tw512, split.data(), yb.data(), scratch.data());
  EXPECT_EQ(ya, yb);
  EXPECT_EQ(a, b);  // both leave the merged half-size sequence in the input
}

// Each size divides 512, which the stride through the shared 512-point tables requires.
INSTANTIATE_TEST_SUITE_P(Sizes, VxRealFft, ::testing::Values(128, 256, 512));

}  // namespace
