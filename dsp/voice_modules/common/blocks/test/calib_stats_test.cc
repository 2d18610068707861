// Microphone gain calibrator: windowed minimum, amplitude floor, mean
// products and the 3x3 eigenvalues against a double-precision reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "mmb_calib.h"

namespace {

// A value is mantissa x 2^-exponent. Only the low 16 bits of the exponent count, read as signed,
// so {1, 80} gives 2^-80.
double Value(vx_bfp_t v) { return std::ldexp((double)v.mantissa, -(int)(int16_t)v.exponent); }

// Scales v so that the mantissa's magnitude lies between 2^29 and 2^30, which leaves room in 32
// bits when rounding carries up. For 0.25, frexp gives e = -1, so q = 31 and the mantissa is 2^29.
// Zero gives {0, 30}.
vx_bfp_t Bfp(double v) {
  int e = 0;
  std::frexp(v, &e);
  const int q = 30 - e;
  return vx_bfp_t{(int32_t)std::lround(std::ldexp(v, q)), q};
}

TEST(CalibMinTrack, WarmUpThenWindowMinimum) {
  // A double-precision model of the same window (L = 2, B = 3).
  mmb_min_track_t t;
  mmb_min_track_init(&t);
  const double start = std::ldexp(100.0, -28);
  double values[2] = {start, start}, minima[3] = {start, start, start};
  int sub = 0, block = 0;
  const double in[] = {0.5, 0.4, 0.6, 0.3, 0.7, 0.8, 0.9, 0.9, 0.9, 0.9, 0.2, 0.9};
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(mmb_min_track_update(&t, 2, 3, Bfp(in[i])), 0);
    // With L = 2 the other slot holds the previous smoothed value, and the weights add up to 512 /
    // 512.
    values[sub] = 154.0 / 512 * values[sub == 0 ? 1 : 0] + 358.0 / 512 * in[i];
    // Both slots count even when only the first is new, so a half-filled block still sees the last
    // value of the block before it.
    minima[block] = std::min(values[0], values[1]);
    if (++sub == 2) {
      sub = 0;
      block = (block + 1) % 3;
    }
    if (i < 6) {
      EXPECT_EQ(Value(t.out), start) << i;  // the first L x B updates
    } else {
      // At i = 6 the block minima are about 0.740, 0.371 and 0.601, so the expected output is 1.5
      // x 0.371 = 0.556.
      EXPECT_NEAR(Value(t.out), 1.5 * std::min({minima[0], minima[1], minima[2]}), 1e-6) << i;
    }
  }
  EXPECT_EQ(mmb_min_track_update(&t, 0, 3, Bfp(1.0)), 2);
  EXPECT_EQ(mmb_min_track_update(&t, 2, 101, Bfp(1.0)), 2);
}

TEST(CalibLevelFloor, DropsHalfwayAtOnce) {
  mmb_level_floor_t r;
  mmb_level_floor_init(&r);
  // Amplitude sqrt(P): 0.5 for P = 0.25; D = 0.5 D + 0.5 a.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(mmb_level_floor_update(&r, 2, 2, Bfp(0.25)), 0);
  // Each update halves the distance to 0.5, so after 40 of them the starting value of D no longer
  // shows.
  EXPECT_NEAR(Value(r.d), 0.5, 1e-6);
  EXPECT_NEAR(Value(r.f), 0.625, 1e-4);  // 1.5 x 0.5 averaged with D: (0.75 + 0.5) / 2
  EXPECT_EQ(r.y.mantissa, r.d.mantissa);
  const double floor_before = Value(r.f);
  ASSERT_EQ(mmb_level_floor_update(&r, 2, 2, Bfp(0.0001)), 0);  // amplitude 0.01
  const double d = Value(r.d);
  // 0.5 x 0.5 + 0.5 x 0.01 = 0.255.
  EXPECT_NEAR(d, 0.255, 1e-4);
  EXPECT_LT(Value(r.f), floor_before);
  // A rising amplitude lifts the floor only through the window minimum.
  mmb_level_floor_t u;
  mmb_level_floor_init(&u);
  ASSERT_EQ(mmb_level_floor_update(&u, 1, 1, Bfp(1e-12)), 0);
  // A negative power has no square root and is refused with 2.
  EXPECT_EQ(mmb_level_floor_update(&u, 1, 1, vx_bfp_t{-1, 0}), 2);
  EXPECT_EQ(mmb_level_floor_update(nullptr, 1, 1, Bfp(1.0)), 2);
  EXPECT_EQ(mmb_level_floor_update(&u, 0, 1, Bfp(1.0)), 2);
  // Silence: the floor stops at 2^-80.
  mmb_level_floor_t z;
  mmb_level_floor_init(&z);
  for (int i = 0; i < 60; ++i) mmb_level_floor_update(&z, 1, 1, vx_bfp_t{0, 0});
  // The fields are compared one by one, so the same value in another scaling, such as {2, 81},
  // would fail here.
  EXPECT_EQ(z.f.mantissa, 1);
  EXPECT_EQ(z.f.exponent, 80);
}

TEST(CalibMeanProduct, HalvesOnOverflow) {
  std::vector<int16_t> half(40, 16384), full(40, -32768), mixed(40);
  vx_bfp_t out;
  ASSERT_EQ(mmb_mean_product16(half.data(), half.data(), 40, &out), 0);
  // Products are read with 30 fraction bits: 16384 x 16384 = 2^28, which is 0.25.
  EXPECT_NEAR(Value(out), 0.25, 1e-8);
  EXPECT_LT(out.exponent, 32);  // the sum passed 32 bits: halved
  // -32768 squared is 2^30, the largest product two 16-bit samples can give, so this is the
  // largest sum for 40 samples.
  ASSERT_EQ(mmb_mean_product16(full.data(), full.data(), 40, &out), 0);
  EXPECT_NEAR(Value(out), 1.0, 1e-8);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> d(-32768, 32767);
  double ref = 0;
  for (int i = 0; i < 40; ++i) {
    mixed[i] = (int16_t)d(rng);
    ref += (double)mixed[i] * half[i];
  }
  ASSERT_EQ(mmb_mean_product16(mixed.data(), half.data(), 40, &out), 0);
  EXPECT_NEAR(Value(out), ref / 40 / (1 << 30), 1e-6);
  EXPECT_EQ(mmb_mean_product16(nullptr, half.data(), 40, &out), 2);
  EXPECT_EQ(mmb_mean_product16(half.data(), half.data(), 0, &out), 2);
}

// Double-precision reference: trigonometric solution of the cubic.
std::array<double, 3> RefEig(const double* a) {
  // Reads the upper triangle only, so the row-major matrix must be symmetric.
  const double p1 = a[1] * a[1] + a[2] * a[2] + a[5] * a[5];
  const double q = (a[0] + a[4] + a[8]) / 3;
  std::array<double, 3> e;
  // A diagonal matrix already shows its eigenvalues. Taking it apart also keeps p above zero
  // below, where a multiple of the identity would divide by zero.
  if (p1 == 0) {
    e = {a[0], a[4], a[8]};
  } else {
    const double p2 =
        (a[0] - q) * (a[0] - q) + (a[4] - q) * (a[4] - q) + (a[8] - q) * (a[8] - q) + 2 * p1;
    const double p = std::sqrt(p2 / 6);
    double b[9];
    // Indices 0, 4 and 8 are the diagonal: b = (a - q I) / p.
    for (int i = 0; i < 9; ++i) b[i] = (a[i] - (i % 4 == 0 ? q : 0)) / p;
    const double det = b[0] * (b[4] * b[8] - b[5] * b[7]) - b[1] * (b[3] * b[8] - b[5] * b[6]) +
                       b[2] * (b[3] * b[7] - b[4] * b[6]);
    // Rounding can push det / 2 just past 1, where acos gives NaN. A single outer product sits
    // right at that limit: eigenvalues 0, 0, n give q = p = n / 3 and det = 2.
    const double r = std::clamp(det / 2, -1.0, 1.0);
    const double phi = std::acos(r) / 3;
    e[2] = q + 2 * p * std::cos(phi);
    e[0] = q + 2 * p * std::cos(phi + 2 * M_PI / 3);
    // The eigenvalues add up to the trace, 3 q.
    e[1] = 3 * q - e[0] - e[2];
  }
  // The diagonal branch copies its entries unordered, and callers compare index by index with an
  // ascending result.
  std::sort(e.begin(), e.end());
  return e;
}

// Gives each entry its own exponent, solves, and checks the ascending order on the way. The checks
// are EXPECT because ASSERT cannot be used in a function that returns a value.
std::array<double, 3> FixedEig(const double* a) {
  vx_bfp_t m[9], out[3];
  for (int i = 0; i < 9; ++i) m[i] = Bfp(a[i]);
  EXPECT_EQ(mmb_eig3_sym(m, out), 0);
  // Asks for "not greater" so that equal eigenvalues pass.
  EXPECT_FALSE(vx_bfp_gt(out[0].mantissa, out[0].exponent, out[1].mantissa, out[1].exponent));
  EXPECT_FALSE(vx_bfp_gt(out[1].mantissa, out[1].exponent, out[2].mantissa, out[2].exponent));
  return {Value(out[0]), Value(out[1]), Value(out[2])};
}

TEST(CalibEig3, KnownMatrices) {
  const double diag[9] = {3, 0, 0, 0, 1, 0, 0, 0, 2};
  const auto d = FixedEig(diag);
  EXPECT_NEAR(d[0], 1, 5e-3);
  EXPECT_NEAR(d[1], 2, 5e-3);
  EXPECT_NEAR(d[2], 3, 5e-3);
  // The outer product of f with itself has rank one: two eigenvalues are 0 and the third is the
  // squared length of f, 0.38.
  const double f[3] = {0.3, -0.2, 0.5};
  double ff[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) ff[3 * r + c] = f[r] * f[c];
  const auto o = FixedEig(ff);
  const double n2 = 0.09 + 0.04 + 0.25;
  EXPECT_NEAR(o[0], 0, 5e-3 * n2);
  EXPECT_NEAR(o[1], 0, 5e-3 * n2);
  EXPECT_NEAR(o[2], n2, 5e-3 * n2);
}

TEST(CalibEig3, AgainstDoubleReference) {
  std::mt19937 rng(123);
  std::uniform_real_distribution<double> u(-1, 1), scale(-30, 10);
  double worst = 0, sum = 0;
  const int kTrials = 2000;
  for (int t = 0; t < kTrials; ++t) {
    // Sums of outer products, as the calibrator forms them, over many scales.
    const double s = std::exp2(scale(rng));
    double a[9] = {};
    // One or two terms leave the matrix singular, so the cases with zero eigenvalues come up
    // regularly.
    const int terms = 1 + t % 5;
    for (int k = 0; k < terms; ++k) {
      const double f[3] = {u(rng) * s, u(rng) * s, u(rng) * s};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[3 * r + c] += f[r] * f[c];
    }
    const auto ref = RefEig(a);
    const auto got = FixedEig(a);
    for (int i = 0; i < 3; ++i) {
      // The error is taken relative to the largest eigenvalue, since the smaller ones can be zero.
      // Sums of outer products have no negative eigenvalues, so ref[2] is positive.
      const double err = std::fabs(got[i] - ref[i]) / ref[2];
      worst = std::max(worst, err);
      sum += err;
    }
  }
  std::printf("eig3: worst error %.3g, mean %.3g of the largest eigenvalue\n", worst,
              sum / (3 * kTrials));
  EXPECT_LT(worst, 5e-3);
}

}  // namespace
