// Division, reciprocal, square root and inverse square root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vx_fixed.h"
#include "vx_test_util.h"

namespace {

// Checks the fixed-point division, square root and inverse square root routines in two ways:
// tables of edge cases pin exact output words, and seeded random sweeps compare results with
// 64-bit integer or double references. Raw words are read through Value with a count of integer
// bits, while quotient pairs are read as m 2^(e - 31). Where two routines answer the same
// question, such as division by a stored reciprocal and direct division, they must agree bit for
// bit. Each test builds its own generator and buffers, so the tests can run in any order.
constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

using vx_test::Lcg;

// Value of a raw word with i integer bits.
double Value(int32_t r, int i) { return std::ldexp((double)r, i - 31); }

TEST(VxDiv, DivQ32EdgeCases) {
  struct Case {
    int32_t num, den, q, r;
  };
  // Each row holds num, den, q and the word for num / den scaled by 2^(31 - q). For 7 / 1 at q =
  // 16 the exact value is 7 x 2^15 = 229376 and the row pins 229375, so small shortfalls are part
  // of the expected output. A zero divisor saturates by the numerator's sign, with 0 / 0 giving
  // kMax.
  const Case cases[] = {
      {1, 3, 0, 715827882},  {1, -3, 0, -715827883},  {7, 7, 0, 2147483646},
      {7, 7, 1, 1073741823}, {-7, 7, 1, -1073741823}, {1, 0, 0, kMax},
      {-5, 0, 0, kMin},      {0, 0, 0, kMax},         {7, 1, 16, 229375},
      {0, 5, 0, 0},          {kMin, 1, 31, kMin + 4}, {1, kMin, 0, -1},
      {kMax, 1, 0, kMax},    {-1, kMax, 31, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vx_div_q32(c.num, c.den, c.q), c.r) << c.num << "/" << c.den << " q " << c.q;
  }
}

TEST(VxDiv, DivQ32WithinFiveUnitsOfTruncatedQuotient) {
  Lcg rng{7};
  const int32_t qs[] = {0, 2, 4, 7, 10, 15, 16, 23, 31};
  for (int iter = 0; iter < 20000; ++iter) {
    const int32_t num = rng.Spread();
    int32_t den = rng.Spread();
    if (den == 0) den = 1;
    const int32_t q = qs[iter % 9];
    // floor(num 2^(31 - q) / den), exact in 64-bit integers.
    const int64_t scaled = (int64_t)num * ((int64_t)1 << (31 - q));
    // C++ division truncates toward zero, so an inexact quotient of operands with different signs
    // is lowered by one to reach the floor: -2^31 / 3 gives -715827882, then -715827883.
    int64_t exact = scaled / den;
    if ((scaled % den != 0) && ((scaled < 0) != (den < 0))) exact -= 1;
    const int32_t r = vx_div_q32(num, den, q);
    // Saturated results get the same margin of five, because a quotient just past the range may
    // stop short of the limit: 7 / 7 at q = 0 gives kMax - 1.
    if (exact > kMax) {
      ASSERT_GE(r, kMax - 5) << num << "/" << den << " q " << q;
    } else if (exact < kMin) {
      ASSERT_LE(r, kMin + 5) << num << "/" << den << " q " << q;
    } else {
      ASSERT_LE(std::llabs((int64_t)r - exact), 5) << num << "/" << den << " q " << q;
    }
  }
}

TEST(VxDiv, StoredReciprocalGivesSameQuotients) {
  Lcg rng{99};
  for (int iter = 0; iter < 2000; ++iter) {
    int32_t den = rng.Spread();
    if (den == 0) den = -3;
    int32_t recip = 0x1234;
    vx_recip_q31(0, den, 0, &recip);
    for (int k = 0; k < 4; ++k) {
      const int32_t num = rng.Spread();
      // The unsigned cast keeps the remainder in 0 .. 31; a negative word would otherwise give a
      // negative q.
      const int32_t q = (int32_t)((uint32_t)rng.Next() % 32);
      ASSERT_EQ(vx_div_by_recip(num, den, q, &recip), vx_div_q32(num, den, q));
    }
  }
  // A zero divisor must leave the stored reciprocal unwritten, and the later division must still
  // saturate by the numerator's sign.
  int32_t untouched = 0x1234;
  vx_recip_q31(5, 0, 0, &untouched);
  EXPECT_EQ(untouched, 0x1234);
  EXPECT_EQ(vx_div_by_recip(5, 0, 0, &untouched), kMax);
  EXPECT_EQ(vx_div_by_recip(-5, 0, 0, &untouched), kMin);
}

TEST(VxDiv, QuotientPairs) {
  int16_t e = -1;
  EXPECT_EQ(vx_div_bfp32(1, 3, &e), 715827882);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(vx_div_bfp32(5, 0, &e), kMax);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(vx_div_bfp32(-5, 0, &e), kMin);

  // A numerator of -1 is normalised like any other (the mantissa keeps 32 bits).
  EXPECT_EQ(vx_div_bfp32(-1, 3, &e), -1431655765);  // m 2^(e - 31) = -1/3
  EXPECT_EQ(e, -1);
  EXPECT_EQ(vx_div_bfp32(-1, -3, &e), 1431655764);
  EXPECT_EQ(e, -1);

  int16_t ea = 9, eb = 9;
  // The exponents start at 9 so that the zeros below prove they were written. Here a zero divisor
  // follows each numerator's sign, unlike the pair division further down.
  vx_pair32_t p = vx_div2_bfp32(1, -1, 0, &ea, &eb);
  EXPECT_EQ(p.first, kMax);
  EXPECT_EQ(p.second, kMin);
  EXPECT_EQ(ea, 0);
  EXPECT_EQ(eb, 0);

  // Zero divisors of the pair divisions give 2^31 - 1 whatever the sign.
  int16_t ec = 9;
  int32_t mc = 0;
  EXPECT_EQ(vx_div_bfp32_pair(-4, 0, &ea, -8, 0, &ec, &mc), kMax);
  EXPECT_EQ(mc, kMax);
  EXPECT_EQ(ea, 0);
  EXPECT_EQ(ec, 0);

  Lcg rng{3};
  for (int iter = 0; iter < 5000; ++iter) {
    const int32_t a = rng.Spread(), b = rng.Spread(), d = rng.Spread();
    if (d == 0 || b == 0) continue;
    const double want_a = (double)a / d;
    const int32_t m = vx_div_bfp32(a, d, &e);
    // The numerator may be zero, and the 1e-300 term keeps the tolerance positive in that case.
    ASSERT_NEAR(std::ldexp((double)m, e - 31), want_a, std::fabs(want_a) * 4e-9 + 1e-300)
        << a << "/" << d;
    if (a != 0) {
      // One bit of headroom is allowed: 1 / 3 has the mantissa 715827882, which is below 2^30 but
      // above 2^29.
      ASSERT_GE(vxf_abs32(m), 1 << 29);
    }

    p = vx_div2_bfp32(a, b, d, &ea, &eb);
    // Both quotients must match the single division exactly. Each call overwrites e, so the
    // exponent is compared before the next call.
    ASSERT_EQ(p.first, vx_div_bfp32(a, d, &e));
    ASSERT_EQ(ea, e);
    ASSERT_EQ(p.second, vx_div_bfp32(b, d, &e));
    ASSERT_EQ(eb, e);

    const int32_t m1 = vx_div_bfp32_pair(a, d, &ea, b, d, &ec, &mc);
    ASSERT_NEAR(std::ldexp((double)m1, ea - 31), want_a, std::fabs(want_a) * 4e-9 + 1e-300);
    ASSERT_NEAR(std::ldexp((double)mc, ec - 31), (double)b / d, std::fabs((double)b / d) * 4e-9);
    if (d > 0) {
      int16_t e2 = 0, ec2 = 0;
      int32_t mc2 = 0;
      // The variant for positive divisors is run only when d > 0, and must then reproduce both
      // mantissas and both exponents of the general form.
      ASSERT_EQ(vx_div_bfp32_pair_pos(a, d, &e2, b, d, &ec2, &mc2), m1);
      ASSERT_EQ(e2, ea);
      ASSERT_EQ(mc2, mc);
      ASSERT_EQ(ec2, ec);
    }
  }
}

TEST(VxDiv, SqrtEdgeCases) {
  EXPECT_EQ(vx_sqrt_q32(1 << 29, 0, 0), 0x40000002);  // sqrt(0.25) in Q31
  EXPECT_EQ(vx_sqrt_q32(2 << 15, 16, 16), 46341);     // sqrt(2) in Q15
  // The exact word is 10 x 32768 = 327680; the pinned one is 443 lower, about 0.14 percent, which
  // is the approximation's own error.
  EXPECT_EQ(vx_sqrt_q32(100 << 15, 16, 16), 327237);  // sqrt(100) in Q15
  EXPECT_EQ(vx_sqrt_q32(3 << 15, 16, 0), kMax);       // sqrt(3) does not fit Q31
  EXPECT_EQ(vx_sqrt_q32(0, 0, 0), 0);
  EXPECT_EQ(vx_sqrt_q32(-5, 0, 0), 0);
  EXPECT_EQ(vx_sqrt_q32_nz(0, 0, 0), 0);
  EXPECT_EQ(vx_sqrt_q32_nz(1 << 29, 0, 0), 0x40000002);
}

TEST(VxDiv, SqrtOfTinyValueRoundsToZeroNotMinusOne) {
  // sqrt(2^-31) = 2^-15.5 as an integer is 0; the rounding term is 2^31 here.
  EXPECT_EQ(vx_sqrt_q32(1, 0, 18), 0);
  EXPECT_EQ(vx_sqrt_q32_nz(1, 0, 18), 0);
  for (int32_t o = 0; o <= 31; ++o) {
    for (int32_t x : {1, 2, 3, 1000}) {
      ASSERT_GE(vx_sqrt_q32(x, 0, o), 0) << x << " O " << o;
    }
  }
}

TEST(VxDiv, SqrtSweepAgainstDouble) {
  // The cubic errs by at most 1.8e-3 on sqrt(Y), Y in 0.25 .. 1 (2x relative).
  Lcg rng{11};
  for (int iter = 0; iter < 20000; ++iter) {
    int32_t x = rng.Spread();
    // Folds the input to a positive value. kMin has no 32-bit negation, so it becomes kMax, and 0
    // becomes 1.
    if (x <= 0) x = x == kMin ? kMax : (x == 0 ? 1 : -x);
    const int32_t i = (int32_t)((uint32_t)rng.Next() % 32);
    const double want = std::sqrt(Value(x, i));
    // An output format that holds the result.
    int32_t o = (int32_t)std::ceil(std::log2(want + 1e-300)) + 1;
    if (o < 0) o = 0;
    if (o > 31) continue;
    const int32_t r = vx_sqrt_q32(x, i, o);
    const double lsb = std::ldexp(1.0, o - 31);
    ASSERT_NEAR(Value(r, o), want, want * 3.7e-3 + lsb) << x << " I " << i << " O " << o;
    ASSERT_EQ(vx_sqrt_q32_nz(x, i, o), r);
  }
}

TEST(VxDiv, SqrtVecMatchesScalarAndWritesExactlyN) {
  for (int32_t n : {1, 2, 5, 8}) {
    int32_t in[10];
    int16_t out[10];
    for (int k = 0; k < 10; ++k) {
      // Indices 2, 5 and 8 are negative, so the vector form also meets inputs whose root is
      // defined as 0.
      in[k] = (k % 3 == 2) ? -k : (k + 1) * 12345678;
      out[k] = 0x5A5A;
    }
    in[0] = kMax;  // sqrt of ~1.0 in Q15 saturates at 32767
    vx_sqrt_vec32(in, out, n);
    for (int k = 0; k < n; ++k) {
      ASSERT_EQ(out[k], vxf_sat16(vx_sqrt_q32(in[k], 0, 16))) << k;
    }
    // The marker must survive past n, which shows that no element beyond the requested count is
    // written.
    for (int k = n; k < 10; ++k) {
      ASSERT_EQ(out[k], 0x5A5A) << k;
    }
  }
  EXPECT_EQ(vxf_sat16(vx_sqrt_q32(kMax, 0, 16)), 32767);
}

TEST(VxDiv, InverseSqrtEdgeCases) {
  EXPECT_EQ(vx_isqrt_q32(4 << 15, 16, 16), 16383);   // 1/2 in Q15
  EXPECT_EQ(vx_isqrt_q32(100 << 15, 16, 16), 3276);  // 1/10 in Q15
  EXPECT_EQ(vx_isqrt_q32((int32_t)std::lround(0.01 * 2147483648.0), 0, 8), 83886744);
  // Inputs of zero or below give a ceiling that depends on the formats, not always kMax itself.
  EXPECT_EQ(vx_isqrt_q32(0, 16, 16), vxf_shl32(kMax, -9));
  EXPECT_EQ(vx_isqrt_q32(-1, 0, 31), kMax >> 16);
  EXPECT_EQ(vx_isqrt_q31(0), kMax);
  EXPECT_EQ(vx_isqrt_q31(-7), kMax);
  // Values whose top bits index the last table interval use T[48] = 16384.
  EXPECT_EQ(vx_isqrt_q31(kMax), ((16514 << 16) - 130 * 32767 * 2) >> 6);  // 1.0 in Q24
  int32_t m = kMax;
  int16_t e = 0;
  vx_bfp_isqrt(&m, &e);
  EXPECT_NEAR(std::ldexp((double)m, e - 31), 1.0, 1e-4);
  m = 0;
  e = 5;
  vx_bfp_isqrt(&m, &e);
  EXPECT_EQ(m, kMax);
  EXPECT_EQ(e, 0);
}

TEST(VxDiv, InverseSqrtSweepAgainstDouble) {
  // Linear interpolation in the 49-entry table: about 3.7e-4 relative at worst.
  Lcg rng{5};
  for (int iter = 0; iter < 20000; ++iter) {
    int32_t x = rng.Spread();
    if (x <= 0) x = x == kMin ? kMax : (x == 0 ? 1 : -x);
    const int32_t i = (int32_t)((uint32_t)rng.Next() % 32);
    const double want = 1.0 / std::sqrt(Value(x, i));
    int32_t o = (int32_t)std::ceil(std::log2(want)) + 1;
    if (o < 0) o = 0;
    if (o > 31) continue;
    const double got = Value(vx_isqrt_q32(x, i, o), o);
    // The even-I input is halved first, costing up to one unit of x.
    const double input_lsb = std::ldexp(1.0, i - 31) / Value(x, i);
    ASSERT_NEAR(got, want, want * (4e-4 + input_lsb) + std::ldexp(1.0, o - 31))
        << x << " I " << i << " O " << o;

    const double q31 = 1.0 / std::sqrt(Value(x, 0));
    // The Q24 result has 7 integer bits and cannot reach 128, so larger inverse roots are left
    // out.
    if (q31 < 127.0) {
      ASSERT_NEAR(Value(vx_isqrt_q31(x), 7), q31, q31 * 4e-4 + std::ldexp(1.0, -22)) << x;
    }

    // Quotient pair: normalised mantissa, any exponent.
    int32_t m = x | 0x40000000;
    int16_t e = (int16_t)((int32_t)((uint32_t)rng.Next() % 200) - 100);
    // The reference value is taken first because the call replaces both m and e in place.
    const double v = std::ldexp((double)m, e - 31);
    vx_bfp_isqrt(&m, &e);
    ASSERT_NEAR(std::ldexp((double)m, e - 31), 1.0 / std::sqrt(v), 4e-4 / std::sqrt(v));
  }
}

TEST(VxDiv, InverseSqrtOfUnnormalisedMantissaStaysInTable) {
  // A mantissa with headroom is normalised first: same value, same result.
  for (int32_t m0 : {1, 3, 0x12345, 0x1FFFFFFF}) {
    for (int16_t e0 : {-7, 0, 4, 31}) {
      const int32_t h = vxf_norm32(m0);
      int32_t a = m0, b = m0 << h;
      // Shifting the mantissa left by h multiplies it by 2^h, so the exponent drops by h to keep
      // the value: 3 at exponent 0 becomes 3 << 29 at exponent -29.
      int16_t ea = e0, eb = (int16_t)(e0 - h);
      vx_bfp_isqrt(&a, &ea);
      vx_bfp_isqrt(&b, &eb);
      EXPECT_EQ(a, b);
      EXPECT_EQ(ea, eb);
    }
  }
}

}  // namespace

TEST(VxDiv, BitwiseQ15SquareRoot) {
  struct Case {
    int32_t x;
    int16_t r;
  } cases[] = {{32767, 32767}, {8192, 16384},     {0, 0},   {-1, 0},       {VX_MIN32, 0},
               {65536, 32767}, {VX_MAX32, 32767}, {1, 181}, {16384, 23170}};
  for (const Case& c : cases) EXPECT_EQ(vx_sqrt_q15_bitwise(c.x), c.r) << c.x;
  // The result is the floor of the root of the Q30 radicand over the whole range.
  for (int32_t x = 1; x < 65536; x += 37) {
    const int64_t t = std::min<int64_t>((int64_t)x << 15, VX_MAX32);
    const int64_t r = vx_sqrt_q15_bitwise(x);
    EXPECT_LE(r * r, t) << x;
    // Above 1.0 the result saturates at 32767 and is no longer the floor, so only the lower bound
    // applies. For x = 1 both hold: 181^2 = 32761 <= 32768 < 182^2 = 33124.
    if (r < 32767) {
      EXPECT_GT((r + 1) * (r + 1), t) << x;
    }
  }
}
