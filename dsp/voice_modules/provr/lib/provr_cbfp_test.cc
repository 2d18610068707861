// The complex block-floating-point kit against double-precision arithmetic.
#include "provr_cbfp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>

namespace {

using cd = std::complex<double>;

// The inverses recognise this bit pattern as "no scaling", so passing it exercises the skip path.
constexpr vx_bfp_t kOne = {0x40000000, 30};

// The cast reads the zero-extended low half as signed, so 0xFFFE means -2. A 32-bit mantissa fits
// a double exactly, so the conversion adds no rounding of its own.
double Value(int32_t m, int32_t e) {
  return std::ldexp(static_cast<double>(m), -static_cast<int16_t>(e));
}
double Value(vx_bfp_t v) { return Value(v.mantissa, v.exponent); }
cd Value(const provr_cbfp_t& c) { return {Value(c.re_m, c.re_e), Value(c.im_m, c.im_e)}; }

// A normalised mantissa near 2^30 and its exponent.
vx_bfp_t Bfp(double x) {
  // frexp returns exponent 0 for zero, which would give (0, 30) instead of the kit's zero form.
  if (x == 0.0) return {0, 31};
  int exp = 0;
  const double f = std::frexp(x, &exp);  // x = f 2^exp, 0.5 <= |f| < 1
  // 4.0 is 0.5 x 2^3, giving mantissa 2^29 and exponent 27. Likewise 1.0 becomes {0x20000000, 29},
  // which is not kOne's pattern.
  return {static_cast<int32_t>(std::lround(std::ldexp(f, 30))), (30 - exp) & 0xFFFF};
}
provr_cbfp_t Cbfp(cd z) {
  const vx_bfp_t re = Bfp(z.real());
  const vx_bfp_t im = Bfp(z.imag());
  provr_cbfp_t c;
  provr_cbfp_make(re.mantissa, re.exponent, im.mantissa, im.exponent, &c);
  return c;
}

TEST(ProvrCbfp, ToFixedShiftsSaturatesAndRoundsHalfUp) {
  struct Case {
    int32_t m, e, q, want;
  };
  // The third and fourth rows reach 2^31 and -2^32 and saturate; the fifth and sixth are the ties
  // 1.5 and -1.5, which both round upwards.
  const Case cases[] = {
      {0x40000000, 30, 30, 0x40000000},
      {0x40000000, 30, 24, 0x01000000},
      {0x40000000, 30, 31, 0x7FFFFFFF},
      {-0x40000000, 30, 32, INT32_MIN},
      {3, 1, 0, 2},
      {-3, 1, 0, -1},
      {5, 0xFFFE, 0, 20},        // exponent -2 read from the low 16 bits
      {0x7FFFFFFF, 0, -100, 1},  // the shift is clamped to 31
  };
  for (const Case& c : cases) {
    EXPECT_EQ(provr_bfp_to_fixed(c.m, c.e, c.q), c.want) << c.m << " e " << c.e << " q " << c.q;
  }
}

TEST(ProvrCbfp, SquareRoot) {
  const vx_bfp_t one = provr_bfp_sqrt(0x40000000, 30);
  // The shared root is a cubic fit: one LSB off at 1.0, within 0.25 % anywhere.
  EXPECT_NEAR(one.mantissa, 0x20000000, 1);
  EXPECT_EQ(one.exponent, 29);
  const vx_bfp_t neg = provr_bfp_sqrt(-5, 10);
  EXPECT_EQ(neg.mantissa, 0);
  EXPECT_EQ(neg.exponent, 31);
  EXPECT_EQ(provr_bfp_sqrt(0, 30).mantissa, 0);
  // Upper exponent bits ride along.
  EXPECT_EQ(static_cast<uint32_t>(provr_bfp_sqrt(0x40000000, 0x00070000 | 30).exponent) >> 16, 7u);
  // The values reach both parity branches of the root: 2.0 gives the even sum 58 and 0.3 the odd
  // sum 61. Dividing by the true root below makes the tolerance relative across the whole range.
  for (double x : {2.0, 8.0, 1e-6, 12345.678, 0.3, 7e8}) {
    const vx_bfp_t in = Bfp(x);
    const vx_bfp_t r = provr_bfp_sqrt(in.mantissa, in.exponent);
    EXPECT_NEAR(Value(r) / std::sqrt(x), 1.0, 2.5e-3) << x;
  }
}

TEST(ProvrCbfp, ComplexArithmeticMatchesDoubles) {
  const cd a(0.75, -1.5), b(-3.25e-3, 2.0e-3);
  const provr_cbfp_t ca = Cbfp(a), cb = Cbfp(b);
  provr_cbfp_t out;
  // The error is measured against the size of the wanted result, so the product, near 6e-3, is
  // held as tightly as the sum.
  auto near = [](cd got, cd want) { return std::abs(got - want) <= 1e-7 * std::abs(want); };
  provr_cbfp_add(&out, &ca, &cb);
  EXPECT_TRUE(near(Value(out), a + b));
  provr_cbfp_sub(&out, &ca, &cb);
  EXPECT_TRUE(near(Value(out), a - b));
  provr_cbfp_mul(&out, &ca, &cb);
  EXPECT_TRUE(near(Value(out), a * b));
  provr_cbfp_mul_conj(&out, &ca, &cb);
  EXPECT_TRUE(near(Value(out), a * std::conj(b)));
  provr_cbfp_conj(&out, &ca);
  // Exact equality is possible because 0.75 and -1.5 convert without rounding and conjugation only
  // flips a sign.
  EXPECT_EQ(Value(out), std::conj(a));
  EXPECT_NEAR(Value(provr_cbfp_norm2(&ca)), std::norm(a), 1e-8);
  provr_cbfp_scale(&out, Bfp(-0.5), &ca);
  EXPECT_TRUE(near(Value(out), -0.5 * a));
  // Negating the most negative mantissa saturates.
  provr_cbfp_t m;
  // Exponent 0x1001F has a bit above the low 16, which must be gone from the result.
  provr_cbfp_make(0, 31, INT32_MIN, 0x1001F, &m);
  provr_cbfp_conj(&out, &m);
  EXPECT_EQ(out.im_m, INT32_MAX);
  EXPECT_EQ(out.im_e, 0x1F);
  EXPECT_EQ(provr_bfp_equal({7, 0x1001E}, {7, 30}), 1);
  EXPECT_EQ(provr_bfp_equal({7, 30}, {8, 30}), 0);
}

// A random positive definite Hermitian matrix: B B^H / n + 0.1 I, built by the
// kit's own accumulation from random snapshots, mirrored in doubles.
struct Covariance {
  provr_cbfp_t m[9];
  cd ref[3][3] = {};
};
// Returns the plain sum of x x^H over the snapshots, in both forms. Three or more random snapshots
// give full rank, which the inverse tests depend on.
Covariance Accumulate(std::mt19937& rng, int32_t snapshots) {
  std::normal_distribution<double> g(0.0, 1.0);
  Covariance c;
  // The accumulation adds to what is there and never touches the diagonal's imaginary parts, so
  // the whole array has to be zeroed first.
  for (provr_cbfp_t& e : c.m) provr_cbfp_zero(&e);
  for (int32_t k = 0; k < snapshots; ++k) {
    cd x[3];
    provr_cbfp_t bx[3];
    for (int32_t i = 0; i < 3; ++i) {
      // Each snapshot adds about 2e-6 to a diagonal entry, so the comparison with the reference
      // sum scales its tolerance by the matrix.
      x[i] = cd(g(rng), g(rng)) * 1e-3;
      bx[i] = Cbfp(x[i]);
    }
    provr_herm3_accumulate(c.m, bx);
    for (int32_t i = 0; i < 3; ++i) {
      // The reference is built from the converted values, not from x, so the rounding in Cbfp does
      // not count as an error of the accumulation.
      for (int32_t j = 0; j < 3; ++j) c.ref[i][j] += Value(bx[i]) * std::conj(Value(bx[j]));
    }
  }
  return c;
}

TEST(ProvrCbfp, AccumulatedCovarianceIsHermitian) {
  std::mt19937 rng(11);
  const Covariance c = Accumulate(rng, 20);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Value(c.m[4 * i]).imag(), 0.0);
    for (int32_t j = 0; j < 3; ++j) {
      // Holds bit for bit because the lower triangle is a conjugated copy of the upper one, not a
      // separate sum.
      EXPECT_EQ(Value(c.m[3 * i + j]), std::conj(Value(c.m[3 * j + i])));
      EXPECT_LT(std::abs(Value(c.m[3 * i + j]) - c.ref[i][j]), 1e-6 * std::abs(c.ref[0][0]));
    }
  }
}

// max |A B - I| for the double-precision A and the kit's inverse B.
double InverseError(const cd (&a)[3][3], const provr_cbfp_t* inv) {
  double worst = 0;
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) {
      cd s = 0;
      for (int32_t k = 0; k < 3; ++k) s += a[i][k] * Value(inv[3 * k + j]);
      worst = std::max(worst, std::abs(s - (i == j ? 1.0 : 0.0)));
    }
  }
  return worst;
}

TEST(ProvrCbfp, Herm3InverseOfRandomCovariances) {
  std::mt19937 rng(5);
  // Uses 6 to 25 snapshots, well above the three needed for an invertible sum.
  for (int32_t trial = 0; trial < 20; ++trial) {
    Covariance c = Accumulate(rng, 6 + trial);
    provr_cbfp_t scratch[9];
    provr_herm3_inverse(c.m, 0, kOne, scratch);
    EXPECT_LT(InverseError(c.ref, c.m), std::ldexp(1.0, -12)) << trial;
  }
}

TEST(ProvrCbfp, Herm3InverseScalesAndLoadsTheDiagonal) {
  // Rank one: singular without loading. With s = 4 and a load of 0.01 x the
  // largest diagonal entry the inverse is that of 4 A + 0.01 max(4 A_ii) I.
  const cd v[3] = {cd(1, 0), cd(0.5, -0.25), cd(-0.75, 0.5)};
  provr_cbfp_t m[9];
  cd ref[3][3];
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) {
      const cd z = v[i] * std::conj(v[j]);
      m[3 * i + j] = Cbfp(z);
      ref[i][j] = 4.0 * z;
    }
  }
  // 0.01 x 2^24 is 167772.16, so the load becomes 167772 / 2^24. The reference uses this rounded
  // value, and the quantisation does not show up as an inverse error.
  const double load = std::ldexp(std::round(0.01 * (1 << 24)), -24);
  for (int32_t i = 0; i < 3; ++i) ref[i][i] += load * 4.0;  // v[0] has the largest power
  provr_cbfp_t scratch[9];
  // Bfp(4.0) differs from kOne's pattern, so the scaling branch runs before the load is added.
  provr_herm3_inverse(m, static_cast<int32_t>(std::lround(load * (1 << 24))), Bfp(4.0), scratch);
  EXPECT_LT(InverseError(ref, m), std::ldexp(1.0, -12));
}

TEST(ProvrCbfp, Herm3InverseOfIdentityAndTheUnitScaleSkip) {
  provr_cbfp_t m[9];
  for (int32_t k = 0; k < 9; ++k)
    provr_cbfp_make(k % 4 == 0 ? 0x40000000 : 0, k % 4 == 0 ? 30 : 31, 0, 31, &m[k]);
  // Stray imaginary parts on the diagonal: left alone when s is one bit for
  // bit, cleared when s is one in another form.
  provr_cbfp_t skip[9];
  for (int32_t k = 0; k < 9; ++k) skip[k] = m[k];
  // About 0.0012 in the imaginary part. The off-diagonal entries are zero, so the cofactor
  // products that read it vanish and the real results stay those of the identity.
  skip[4].im_m = 1234;
  skip[4].im_e = 20;
  provr_cbfp_t scaled[9];
  for (int32_t k = 0; k < 9; ++k) scaled[k] = skip[k];
  provr_cbfp_t scratch[9];
  provr_herm3_inverse(skip, 0, kOne, scratch);
  // 2^29 x 2^-29 is also 1.0, but the pattern differs from kOne, so the scaling runs and clears
  // the stray part.
  provr_herm3_inverse(scaled, 0, {0x20000000, 29}, scratch);
  for (int32_t k = 0; k < 9; ++k) {
    const cd want = k % 4 == 0 ? 1.0 : 0.0;
    EXPECT_NEAR(Value(skip[k]).real(), want.real(), 1e-8) << k;
    EXPECT_NEAR(Value(scaled[k]).real(), want.real(), 1e-8) << k;
    // Diagonal entries are left out because skip[4] keeps its stray imaginary part.
    if (k % 4 != 0) {
      EXPECT_EQ(Value(skip[k]).imag(), 0.0);
    }
  }
  EXPECT_EQ(skip[4].im_m, 1234);
  EXPECT_EQ(scaled[4].im_m, 0);
}

TEST(ProvrCbfp, Herm2InverseAndMatrixVectorProduct) {
  std::mt19937 rng(9);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int32_t trial = 0; trial < 10; ++trial) {
    provr_cbfp_t m[4];
    for (provr_cbfp_t& e : m) provr_cbfp_zero(&e);
    cd ref[2][2] = {};
    for (int32_t k = 0; k < 4; ++k) {
      provr_cbfp_t x[2] = {Cbfp(cd(g(rng), g(rng))), Cbfp(cd(g(rng), g(rng)))};
      provr_herm2_accumulate(m, x);
      for (int32_t i = 0; i < 2; ++i) {
        for (int32_t j = 0; j < 2; ++j) ref[i][j] += Value(x[i]) * std::conj(Value(x[j]));
      }
    }
    provr_cbfp_t scratch[4];
    provr_herm2_inverse(m, 0, kOne, scratch);
    for (int32_t i = 0; i < 2; ++i) {
      for (int32_t j = 0; j < 2; ++j) {
        // Row i of the reference times column j of the inverse; m[j] and m[2 + j] are that
        // column's two entries.
        const cd s = ref[i][0] * Value(m[j]) + ref[i][1] * Value(m[2 + j]);
        EXPECT_LT(std::abs(s - (i == j ? 1.0 : 0.0)), std::ldexp(1.0, -12)) << trial;
      }
    }
  }
  // A x for a fixed matrix and vector.
  provr_cbfp_t a[9];
  cd ra[9];
  const cd b[3] = {cd(1, 2), cd(-0.5, 0), cd(0, -3)};
  provr_cbfp_t bb[3] = {Cbfp(b[0]), Cbfp(b[1]), Cbfp(b[2])};
  for (int32_t k = 0; k < 9; ++k) {
    // This matrix is not Hermitian, so all nine entries must be read from their own row-major
    // places; a product that mirrored one triangle would fail.
    ra[k] = cd(0.1 * k - 0.3, 0.05 * (k % 3));
    a[k] = Cbfp(ra[k]);
  }
  provr_cbfp_t out[3];
  provr_mat3_mul_vec(a, bb, out);
  for (int32_t i = 0; i < 3; ++i) {
    const cd want = ra[3 * i] * b[0] + ra[3 * i + 1] * b[1] + ra[3 * i + 2] * b[2];
    EXPECT_LT(std::abs(Value(out[i]) - want), 1e-7) << i;
  }
}

}  // namespace
