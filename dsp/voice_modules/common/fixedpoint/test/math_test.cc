// Logarithm, power of two, sine, cosine and arctangent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "vx_fixed.h"
#include "vx_test_util.h"

namespace {

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

using vx_test::Lcg;

// Reads r as a fixed-point number with i integer bits, r x 2^(i - 31). The inputs of the logarithm
// and the outputs of the powers share this format: 1 << 30 with i = 1 is 1.0, and 10 << 15 with i
// = 16 is 10.0.
double Value(int32_t r, int i) { return std::ldexp((double)r, i - 31); }

TEST(VxMath, LogEdgeCases) {
  EXPECT_EQ(vx_log_q32(1 << 30, 1, 16, 32767), 0);       // log2(1.0)
  // The last argument scales log2 by s / 2^15. 32767 is the nearest to 1 that 16 bits allow, so
  // 65536 becomes 65534; 9864 / 32768 is about log10(2) and turns log2 into log10.
  EXPECT_EQ(vx_log_q32(1 << 30, 2, 16, 32767), 65534);   // log2(2.0) x 32767/32768
  EXPECT_EQ(vx_log_q32(10 << 15, 16, 16, 9864), 65549);  // log10(10) in Q16
  // Zero and negative inputs have no logarithm and give the most negative word.
  EXPECT_EQ(vx_log_q32(0, 16, 16, 9864), kMin);
  EXPECT_EQ(vx_log_q32(-5, 16, 16, 9864), kMin);
  // Values in 0.5 .. 1 have the integer part -1, which must not round away.
  EXPECT_NEAR(vx_log_q32(3 << 28, 1, 16, 32767), std::log2(0.75) * 65536, 130);
  EXPECT_NEAR(vx_log_q32(3 << 28, 1, 16, 9864), std::log10(0.75) * 65536, 40);
  int32_t second = 0;
  // A zero in the second input must leave the first result untouched.
  EXPECT_EQ(vx_log_q32_pair(10 << 15, 0, 16, 16, 16, 9864, &second), 65549);
  EXPECT_EQ(second, kMin);
}

TEST(VxMath, LogSweepAgainstDouble) {
  // The cubic errs by at most 1.9e-3 in log2 (a little more once evaluated
  // with 16-bit M); scaled by s / 2^15.
  Lcg rng{17};
  const int32_t scales[] = {32767, 9864, 4932};
  const int32_t outs[] = {16, 7, 10};
  for (int iter = 0; iter < 20000; ++iter) {
    // The random shift spreads the inputs over many magnitudes.
    const int32_t x = rng.Next() >> rng.Range(1, 30);
    if (x <= 0) continue;
    const int32_t i = rng.Range(0, 31);
    const int32_t s = scales[iter % 3], o = outs[(iter / 3) % 3];
    const double want = std::log2(Value(x, i)) * s / 32768.0;
    // One step of the result is 2^(O - 32), so O = 16 means Q16.
    const double lsb = std::ldexp(1.0, o - 32);
    const double got = std::ldexp((double)vx_log_q32(x, i, o, s), o - 32);
    // A signed word at this step reaches 2^(O - 1), for example 64 at O = 7.
    if (std::fabs(want) >= std::ldexp(1.0, o - 1)) continue;  // beyond the output format
    ASSERT_NEAR(got, want, 2.0e-3 * s / 32768.0 + 2 * lsb) << x << " I " << i << " O " << o;
    int32_t second = 0;
    const int32_t first = vx_log_q32_pair(x, x, i, i, o, s, &second);
    ASSERT_EQ(first, vx_log_q32_sat(x, i, o, s));
    ASSERT_EQ(second, first);
    ASSERT_EQ(vx_log_q32_sat(x, i, o, s), vx_log_q32(x, i, o, s));
  }
}

TEST(VxMath, LogRoundingTermAtItsLimit) {
  // O - 4 = 31: the plain form's rounding term wraps to -2^31, the saturating
  // form's does not.
  EXPECT_EQ(vx_log_q32_sat(1 << 30, 1, 35, 32767), 0);
  // The input is 1.0 with an exact logarithm of 0, so the -1 comes from the wrapped rounding term
  // alone.
  EXPECT_EQ(vx_log_q32(1 << 30, 1, 35, 32767), -1);
}

TEST(VxMath, Pow2EdgeCases) {
  // The exponent is x s 2^(p - 44): 65536 x 16384 x 2^-28 = 4.
  EXPECT_EQ(vx_pow2_q32(65536, 16, 16, 16384), 524288);   // 2^4 = 16.0 in Q15
  EXPECT_EQ(vx_pow2_q32(-65536, 16, 16, 32767), 128);     // 2^-8 in Q15
  EXPECT_EQ(vx_pow2_q32(20 << 16, 16, 16, 16384), kMax);  // 2^40 does not fit
  // Here the exponent is -80, far below the last bit of the result, which must reach zero.
  EXPECT_EQ(vx_pow2_q32(-(20 << 16), 16, 16, 16384), 0);
  EXPECT_EQ(vx_pow2_q32(0, 16, 16, 16384), 1 << 15);  // 2^0 = 1.0 in Q15
  EXPECT_EQ(vx_pow2_q32(kMin, 16, 0, 32767), 0);
}

TEST(VxMath, Pow2SweepAgainstDouble) {
  Lcg rng{23};
  for (int iter = 0; iter < 20000; ++iter) {
    // E = x s 2^(p - 44) with x in Q16 (p = 16): |E| < 16.
    const int32_t x = rng.Range(-(15 << 16), 15 << 16);
    const int32_t s = iter % 2 ? 16384 : 27213;
    const double e = x * (double)s * std::ldexp(1.0, 16 - 44);
    const double want = std::exp2(e);
    // Picks the output format from the result: 2^E is below 2^(floor(E) + 1), and the extra one
    // leaves a spare bit. E = 4 gives O = 6, whose limit is 64 for a result of 16.
    int32_t o = (int32_t)std::floor(e) + 2;
    if (o < 0) o = 0;
    if (o > 31) continue;
    const double got = Value(vx_pow2_q32(x, 16, o, s), o);
    const double lsb = std::ldexp(1.0, o - 31);
    ASSERT_NEAR(got, want, want * 2.5e-4 + lsb) << x << " s " << s << " O " << o;
    // vx_exp2_q32 is held to the same bound, but for non-negative x only.
    if (x >= 0) {
      ASSERT_NEAR(Value(vx_exp2_q32(x, 16, o, s), o), want, want * 2.5e-4 + lsb) << x;
    }
  }
}

TEST(VxMath, ArctanPolynomialWithinBound) {
  for (int32_t x = -32768; x <= 32767; x += 7) {
    const double want = std::atan(x / 32768.0) / M_PI;
    // The input is Q15 and the result is the angle over pi in Q31, so an input near 1.0 gives
    // about 0.25.
    ASSERT_NEAR(vx_atan_poly(x) / 2147483648.0, want, 2.9e-4 + 1e-4) << x;
  }
  // The stride of 7 from -32768 steps over both 0 and 32767, so these two points are checked
  // separately.
  EXPECT_EQ(vx_atan_poly(0), 0);
  EXPECT_NEAR(vx_atan_poly(32767) / 2147483648.0, 0.25, 3e-4);
}

TEST(VxMath, SineAndCosine) {
  // A full turn is 2^24, making 1 << 22 a quarter turn. The peak is 32767 x 65536, not INT32_MAX.
  EXPECT_EQ(vx_sin_q(1 << 22), 2147418112);
  EXPECT_EQ(vx_cos_q(0), 2147418112);
  EXPECT_EQ(vx_cos_q(1 << 23), -2147418112);
  EXPECT_EQ(vx_sin_q(-(1 << 22)), -2147418112);
  EXPECT_EQ(vx_sin_q(0), 0);
  // Bits above 23 are ignored: period 2^24.
  EXPECT_EQ(vx_sin_q((1 << 22) + (5 << 24)), vx_sin_q(1 << 22));
  EXPECT_EQ(vx_cos_q(kMin), vx_cos_q(kMax));  // |-2^31| saturates
  Lcg rng{31};
  for (int iter = 0; iter < 50000; ++iter) {
    const int32_t ph = rng.Range(-(1 << 24), 1 << 24);
    const double a = ph * (2 * M_PI / 16777216.0);
    ASSERT_NEAR(vx_sin_q(ph) / 2147483648.0, std::sin(a), 3.7e-5 + 3.1e-5) << ph;
    ASSERT_NEAR(vx_cos_q(ph) / 2147483648.0, std::cos(a), 3.7e-5 + 3.1e-5) << ph;
  }
}

TEST(VxMath, ArctanDegrees) {
  // Arguments are x, then y; the result is atan(y / x) in 1/64 degree. The approximation shows at
  // exact angles: 0 gives 11, 45 degrees gives 2890 instead of 2880, and 90 gives 5749 instead of
  // 5760.
  EXPECT_EQ(vx_atan_deg64(20000, 0), 11);
  EXPECT_EQ(vx_atan_deg64(0, 20000), 5749);
  EXPECT_EQ(vx_atan_deg64(14142, 14142), 2890);
  EXPECT_EQ(vx_atan_deg64(0, 0), 0);
  // Only the ratio counts, so a negative x gives a negative angle, not one in the second quadrant.
  EXPECT_EQ(vx_atan_deg64(-14142, 14142), -2890);
  EXPECT_EQ(vx_atan_deg64(0, -20000), -5749);
  Lcg rng{41};
  for (int iter = 0; iter < 20000; ++iter) {
    const int32_t x = rng.Range(-32767, 32767), y = rng.Range(-32767, 32767);
    // The reference divides by x; the vertical cases are pinned above.
    if (x == 0) continue;
    const double want = std::atan((double)y / x) * 180 / M_PI * 64;
    // About 0.57 degree at worst (plus the constant 11/64 degree at 0).
    ASSERT_NEAR(vx_atan_deg64(x, y), want, 0.6 * 64) << x << "," << y;
  }
}

TEST(VxMath, AngleDegrees) {
  struct Case {
    int32_t a, b, deg;
  };
  // The angle belongs to the negated pair: (1, -1) points along (-1, 1), which is 135 degrees. The
  // origin is defined as 0.
  const Case cases[] = {{-1, -1, 45}, {1, -1, 135},  {1, 1, 225},   {-1, 1, 315}, {0, 0, 0},
                        {-100, 0, 0}, {0, -100, 90}, {100, 0, 180}, {0, 100, 270}};
  for (const Case& c : cases) {
    EXPECT_EQ(vx_angle_deg(c.a, c.b), c.deg) << c.a << "," << c.b;
  }
  // Direction of (-a, -b) within a degree over the circle.
  for (int deg = 0; deg < 360; deg += 7) {
    const double r = deg * M_PI / 180;
    const int32_t a = (int32_t)std::lround(-20000 * std::cos(r));
    const int32_t b = (int32_t)std::lround(-20000 * std::sin(r));
    int diff = std::abs(vx_angle_deg(a, b) - deg);
    // Measures the shorter way round the circle, so 359 against an expected 0 counts as 1 degree,
    // not 359.
    if (diff > 180) diff = 360 - diff;
    EXPECT_LE(diff, 1) << deg;
  }
}

}  // namespace
