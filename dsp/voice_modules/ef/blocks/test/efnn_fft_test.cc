// The mixed-radix FFT against the exact DFT, and the Q13 biquad cascade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "efnn_fft.h"

namespace {

struct Fft {
  explicit Fft(uint32_t n) : m(static_cast<int32_t>(n / 2)), work(2 * n / 2) {
    plan.stages = efnn_fft_plan(n, &plan.radices, &plan.strides, &plan.stage_twiddles, &split);
    plan.work = work.data();
  }
  std::vector<int32_t> Run(const std::vector<int32_t>& x) {
    std::vector<int32_t> out(x.size());
    efnn_cfft_run(x.data(), out.data(), &plan, m, 0, 1);
    return out;
  }
  int32_t m;
  std::vector<int32_t> work;
  efnn_fft_plan_t plan{};
  const int32_t* split = nullptr;
};

// DFT(x)/M in double precision.
std::vector<double> ExactScaled(const std::vector<int32_t>& x) {
  const size_t m = x.size() / 2;
  std::vector<double> out(2 * m);
  for (size_t k = 0; k < m; ++k) {
    double re = 0, im = 0;
    for (size_t t = 0; t < m; ++t) {
      const double a = -2.0 * M_PI * static_cast<double>((k * t) % m) / static_cast<double>(m);
      re += x[2 * t] * std::cos(a) - x[2 * t + 1] * std::sin(a);
      im += x[2 * t] * std::sin(a) + x[2 * t + 1] * std::cos(a);
    }
    out[2 * k] = re / static_cast<double>(m);
    out[2 * k + 1] = im / static_cast<double>(m);
  }
  return out;
}

double MaxError(const std::vector<int32_t>& got, const std::vector<double>& want) {
  double e = 0;
  for (size_t i = 0; i < got.size(); ++i) e = std::max(e, std::fabs(got[i] - want[i]));
  return e;
}

std::vector<int32_t> Noise(size_t words, int32_t bound, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> d(-bound, bound);
  std::vector<int32_t> x(words);
  for (auto& v : x) v = d(rng);
  return x;
}

TEST(EfnnFft, Plans) {
  struct Case {
    uint32_t n;
    int16_t stages;
  } cases[] = {{128, 3}, {160, 3},  {256, 4},  {320, 4}, {512, 4},
               {640, 4}, {1024, 5}, {100, -1}, {0, -1},  {192, -1}};
  for (const auto& c : cases) {
    const int16_t* radices = nullptr;
    EXPECT_EQ(efnn_fft_plan(c.n, &radices, nullptr, nullptr, nullptr), c.stages) << c.n;
    if (c.stages > 0) {
      int32_t product = 1;
      for (int s = 0; s < c.stages; ++s) product *= radices[s];
      EXPECT_EQ(product, static_cast<int32_t>(c.n / 2)) << c.n;
    }
  }
}

// Every length matches the exact DFT / M within a few LSB for inputs below 2^28.
TEST(EfnnFft, MatchesTheExactDft) {
  for (uint32_t n : {128u, 160u, 256u, 320u, 512u, 640u, 1024u}) {
    Fft f(n);
    const auto x = Noise(n, (1 << 28) - 1, n);
    const auto got = f.Run(x);
    EXPECT_LE(MaxError(got, ExactScaled(x)), 8.0) << "M = " << n / 2;
  }
}

TEST(EfnnFft, ConstantInputGivesBinZeroOnly) {
  for (uint32_t n : {160u, 320u, 512u}) {
    Fft f(n);
    std::vector<int32_t> x(n);
    for (size_t t = 0; t < n / 2; ++t) {
      x[2 * t] = 123456789;
      x[2 * t + 1] = -55555;
    }
    const auto got = f.Run(x);
    EXPECT_NEAR(got[0], 123456789, 4) << n;
    EXPECT_NEAR(got[1], -55555, 4) << n;
    for (size_t i = 2; i < got.size(); ++i) ASSERT_NEAR(got[i], 0, 4) << n << " word " << i;
  }
}

// Full-scale inputs do not wrap: a full-scale tone lands in its bin at full
// scale and the rest stays near zero. Full-scale complex noise can exceed
// 2^31 in magnitude inside a stage, where a rotation saturates instead of
// wrapping: the error stays a small fraction of full scale (a wrap would be
// of the order of 2^31).
TEST(EfnnFft, FullScaleDoesNotOverflow) {
  for (uint32_t n : {160u, 320u, 1024u}) {
    Fft f(n);
    const int32_t m = static_cast<int32_t>(n / 2);
    std::vector<int32_t> x(n);
    for (int32_t t = 0; t < m; ++t) x[2 * t] = (t % 2 == 0) ? 0x7FFFFFFF : -0x7FFFFFFF - 1;
    const auto got = f.Run(x);
    EXPECT_LE(MaxError(got, ExactScaled(x)), 8.0) << n;
    EXPECT_GT(got[2 * (m / 2)], 0x7FFFFFF0 - 16) << n;
    const auto noise = Noise(n, 0x7FFFFFFF, 7 * n);
    EXPECT_LE(MaxError(f.Run(noise), ExactScaled(noise)), 0x7FFFFFFF / 1000.0) << n;
  }
}

TEST(EfnnFft, RunsInPlaceAndKeepsTheInput) {
  Fft f(320);
  auto x = Noise(320, 1 << 20, 3);
  const auto copy = x;
  const auto out = f.Run(x);
  EXPECT_EQ(x, copy);
  efnn_cfft_run(x.data(), x.data(), &f.plan, f.m, 0, 1);
  EXPECT_EQ(x, out);
}

struct Biquad {
  explicit Biquad(uint32_t sections, int32_t gain = 0x7FFFFFFF)
      : num(4 * sections),
        den(2 * sections),
        in_mem(3 * sections),
        out_mem(2 * sections),
        work(400) {
    cfg = {400, 400, sections, num.data(), den.data(), gain};
    ch = {in_mem.data(), out_mem.data(), work.data()};
  }
  std::vector<int16_t> Run(const std::vector<int16_t>& x) {
    std::vector<int16_t> y(x.size());
    const int n = static_cast<int>(x.size());
    EXPECT_EQ(ef_biquad_cascade_q13(&cfg, x.data(), n, y.data(), n, &ch, n), y.data() + n);
    return y;
  }
  std::vector<int16_t> num, den;
  std::vector<int32_t> in_mem, out_mem, work;
  ef_biquad_cascade_t cfg;
  ef_biquad_channel_t ch;
};

std::vector<int16_t> Samples(size_t n) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(((i * 7919) % 65536) - 32768);
  return x;
}

TEST(EfBiquad, PassThrough) {
  const auto x = Samples(161);  // an odd count
  Biquad none(0);
  EXPECT_EQ(none.Run(x), x);
  Biquad unity(3);
  for (int s = 0; s < 3; ++s) unity.num[4 * s] = 8192;
  EXPECT_EQ(unity.Run(x), x);
  EXPECT_EQ(unity.Run(x), x);  // memory carried over changes nothing
  Biquad half(0, 0x40000000);
  const auto y = half.Run({1000, -1000, 3, -3, 32767});
  EXPECT_EQ(y, (std::vector<int16_t>{500, -500, 2, -1, 16384}));
}

// One sample delay in a section: the memory carries the last input into the
// next block.
TEST(EfBiquad, MemoryCarriesAcrossBlocks) {
  Biquad delay(1);
  delay.num[1] = 8192;  // y[n] = x[n-1]
  EXPECT_EQ(delay.Run({10, 20, 30}), (std::vector<int16_t>{0, 10, 20}));
  EXPECT_EQ(delay.Run({40, 50}), (std::vector<int16_t>{30, 40}));
}

TEST(EfBiquad, UnstableSectionSaturates) {
  Biquad unstable(1);
  unstable.num[0] = 8192;
  unstable.den[0] = -16384;  // y[n] = x[n] + 2 y[n-1] - y[n-2] ...
  unstable.den[1] = 8192;
  std::vector<int16_t> x(200, 32767);
  const auto y = unstable.Run(x);
  EXPECT_EQ(y.back(), 32767);
  int32_t peak = 0;
  for (int32_t v : unstable.work) peak = std::max(peak, v);
  EXPECT_EQ(peak, 0x7FFFFFFF);
  for (size_t i = 1; i < 200; ++i) ASSERT_GE(unstable.work[i], 0) << "wrapped at " << i;
}

}  // namespace
