// Block-floating-point numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "vx_fixed.h"
#include "vx_test_util.h"

namespace {

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

using vx_test::Lcg;

double Val(int32_t m, int32_t q) { return std::ldexp((double)m, -q); }

bool Normalised(int32_t m) { return m == 0 || vxf_norm32(m) == 0; }

TEST(VxBfp, EdgeCases) {
  vx_bfp_t r = vx_bfp_mul(1 << 30, 31, 1 << 30, 31);  // 0.5 x 0.5
  EXPECT_EQ(r.mantissa, 1 << 30);
  EXPECT_EQ(r.exponent, 32);
  r = vx_bfp_mul(kMin, 0, kMin, 0);
  EXPECT_EQ(r.mantissa, 1 << 30);
  EXPECT_EQ(r.exponent, -32);
  r = vx_bfp_mul(1, 5, -1, 5);  // -1 as a 64-bit product has 63 sign bits
  EXPECT_EQ(r.mantissa, kMin);
  EXPECT_EQ(r.exponent, 41);
  r = vx_bfp_mul(0, 7, 12345, 9);
  EXPECT_EQ(r.mantissa, 0);
  EXPECT_EQ(r.exponent, 16);

  r = vx_bfp_add(1 << 30, 30, 1 << 30, 30);  // 1.0 + 1.0
  EXPECT_EQ(r.mantissa, 1 << 30);
  EXPECT_EQ(r.exponent, 29);
  r = vx_bfp_add(1 << 30, 30, -(1 << 30), 30);
  EXPECT_EQ(r.mantissa, 0);
  EXPECT_EQ(r.exponent, 30);
  r = vx_bfp_add(1 << 30, 0, 1 << 30, 100);  // the finer operand vanishes
  EXPECT_EQ(r.mantissa, 1 << 30);
  EXPECT_EQ(r.exponent, 0);
  r = vx_bfp_add(1 << 30, 100, 1 << 30, 0);
  EXPECT_EQ(r.mantissa, 1 << 30);
  EXPECT_EQ(r.exponent, 0);
  // Exponent arguments are read from their low 16 bits.
  r = vx_bfp_add(1 << 30, 0x10000 + 30, 1 << 30, 30);
  EXPECT_EQ(r.exponent, 29);

  EXPECT_EQ(vx_bfp_gt(5, 0, 5, 0), 0);
  EXPECT_EQ(vx_bfp_gt(0, 0, -1, 3), 1);
  EXPECT_EQ(vx_bfp_gt(1, 0, 1, 1), 1);
  EXPECT_EQ(vx_bfp_gt(1, 1, 1, 0), 0);
  EXPECT_EQ(vx_bfp_gt(0, 0, 0, 9), 0);
  EXPECT_EQ(vx_bfp_gt(-1, 0, 0, 0), 0);
  EXPECT_EQ(vx_bfp_gt(1, 40, -(1 << 30), 0), 1);
  EXPECT_EQ(vx_bfp_gt(-3, 0, -5, 1), 0);  // -3 < -2.5
  EXPECT_EQ(vx_bfp_gt(-2, 0, -5, 1), 1);  // -2 > -2.5
}

TEST(VxBfp, AddAndMulSweepAgainstDouble) {
  Lcg rng{21};
  for (int iter = 0; iter < 20000; ++iter) {
    const int32_t m1 = rng.Spread(), m2 = rng.Spread();
    const int32_t q1 = rng.Range(-60, 60), q2 = rng.Range(-60, 60);
    const double a = Val(m1, q1), b = Val(m2, q2);

    const vx_bfp_t p = vx_bfp_mul(m1, q1, m2, q2);
    ASSERT_TRUE(Normalised(p.mantissa));
    ASSERT_NEAR(Val(p.mantissa, p.exponent), a * b, std::fabs(a * b) * std::ldexp(1.0, -29));

    const vx_bfp_t s = vx_bfp_add(m1, q1, m2, q2);
    ASSERT_TRUE(Normalised(s.mantissa));
    // Exact in 64 bits, then truncated to a 32-bit mantissa: one unit of the result, plus
    // a unit of the finer operand when it lies beyond the alignment limit.
    const double unit = std::ldexp(1.0, -s.exponent) * 2;
    const double lost = std::ldexp(1.0, -(q1 < q2 ? q1 : q2) - 29);
    ASSERT_NEAR(Val(s.mantissa, s.exponent), a + b, unit + lost)
        << m1 << "," << q1 << " + " << m2 << "," << q2;

    if (std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * 1e-8) {
      ASSERT_EQ(vx_bfp_gt(m1, q1, m2, q2), a > b ? 1 : 0)
          << m1 << "," << q1 << " > " << m2 << "," << q2;
    }
  }
}

TEST(VxBfp, LerpMovesTowardTheTarget) {
  Lcg rng{4};
  for (int iter = 0; iter < 10000; ++iter) {
    const int32_t x = rng.Spread(), y = rng.Spread();
    const int16_t qx = (int16_t)rng.Range(-20, 40);
    const int32_t qy = rng.Range(-20, 40);
    const int16_t a = (int16_t)rng.Range(0, 32767);
    int16_t px = qx;
    const int32_t r = vx_bfp_lerp(x, &px, y, qy, a);
    ASSERT_TRUE(Normalised(r));
    const double xv = Val(x, qx), yv = Val(y, qy);
    const double want = yv + a / 32768.0 * (xv - yv);
    // Products and alignment truncate in the coarser of the two formats.
    const int32_t coarse = qx < qy ? qx : qy;
    const double tol = std::ldexp(1.0, -coarse) * 3 + std::fabs(xv - yv) * 1e-9;
    ASSERT_NEAR(Val(r, px), want, tol) << x << "," << qx << " " << y << "," << qy << " a " << a;
  }
  int16_t px = 10;
  EXPECT_EQ(vx_bfp_lerp(0, &px, 0, 3, 1000), 0);
  EXPECT_EQ(px, 3);
}

TEST(VxBfp, ComplexLerpNormalisesJointly) {
  Lcg rng{8};
  for (int iter = 0; iter < 10000; ++iter) {
    const vx_pair32_t x{rng.Spread(), rng.Spread()}, y{rng.Spread(), rng.Spread()};
    const int16_t e0 = (int16_t)rng.Range(-10, 40);
    const int32_t qy = rng.Range(-10, 40);
    const int16_t a = (int16_t)rng.Range(0, 32767);
    int16_t px = e0;
    const vx_pair32_t r = vx_bfp_clerp(x, &px, y, qy, a);
    const int32_t big =
        vxf_abs32(r.first) > vxf_abs32(r.second) ? vxf_abs32(r.first) : vxf_abs32(r.second);
    ASSERT_TRUE(big == 0 || vxf_norm32(big) == 0);
    const int32_t coarse = e0 < qy ? e0 : qy;
    const double tol = std::ldexp(1.0, -coarse) * 3;
    const double w = a / 32768.0;
    ASSERT_NEAR(Val(r.first, px), Val(y.first, qy) + w * (Val(x.first, e0) - Val(y.first, qy)),
                tol);
    ASSERT_NEAR(Val(r.second, px), Val(y.second, qy) + w * (Val(x.second, e0) - Val(y.second, qy)),
                tol);
  }
}

TEST(VxBfp, SmoothWeightsAtTheirLimits) {
  // a = 32767 (the whole word) keeps the state and leaves the exponent alone.
  int16_t px = 17;
  EXPECT_EQ(vx_bfp_smooth(123456, 999, 32767, &px, 3), 123456);
  EXPECT_EQ(px, 17);
  // Only the whole word counts: 0x10000 + 32767 is not the hold weight.
  px = 17;
  vx_bfp_smooth(123456, 999, 0x10000 + 32767, &px, 3);
  EXPECT_NE(px, 17);
  // a = 0 takes the new value.
  px = 5;
  int32_t r = vx_bfp_smooth(1 << 30, 3 << 28, 0, &px, 12);
  EXPECT_DOUBLE_EQ(Val(r, px), Val(3 << 28, 12));
  // A zero state takes the new value's format.
  px = 3;
  r = vx_bfp_smooth(0, 1 << 20, 16384, &px, 10);
  EXPECT_DOUBLE_EQ(Val(r, px), Val(1 << 19, 10));
  // The exponent never exceeds 30.
  px = 30;
  r = vx_bfp_smooth(0, 1, 0, &px, 0);
  EXPECT_EQ(px, 30);
  EXPECT_DOUBLE_EQ(Val(r, px), 1.0);
  px = 29;  // normalising 1 would need 59 fraction bits: left unnormalised
  r = vx_bfp_smooth(1, 1, 100, &px, 29);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(px, 29);
  px = 40;
  r = vx_bfp_smooth(0, 0, 100, &px, 40);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(px, 40);
}

TEST(VxBfp, SmoothSweepAgainstDouble) {
  Lcg rng{13};
  for (int iter = 0; iter < 10000; ++iter) {
    const int32_t x = rng.Spread(), y = rng.Spread();
    const int16_t qx = (int16_t)rng.Range(-10, 30);
    const int32_t qy = rng.Range(-10, 30);
    const int32_t a = rng.Range(0, 32766);
    int16_t px = qx;
    const int32_t r = vx_bfp_smooth(x, y, a, &px, qy);
    ASSERT_LE(px, 30);
    const double want = a / 32768.0 * Val(x, qx) + (1 - a / 32768.0) * Val(y, qy);
    // Both operands move to the common format (at most 30 fraction bits, and no
    // finer than y fits): a few units of the coarser format.
    int32_t common = vxf_norm32(y) + qy;
    if (common > 30) common = 30;
    if (y != 0 && x != 0 && qx < common) common = qx;
    if (y == 0) common = qx;
    const double tol = std::ldexp(1.0, -common) * 3;
    ASSERT_NEAR(Val(r, px), want, tol) << x << "," << qx << " " << y << "," << qy << " a " << a;
  }
}

TEST(VxBfp, InterpolationOfOppositeSignsStaysBetweenTheOperands) {
  // y is scaled to full range by the functions themselves; an x of the other
  // sign must not make the difference x - y saturate.
  const double w = 32767 / 32768.0;
  int16_t px = 0;
  vx_pair32_t r = vx_bfp_clerp({-(1 << 30), 1 << 30}, &px, {kMax, kMin}, 0, 32767);
  EXPECT_NEAR(Val(r.first, px), kMax + w * (-(1 << 30) - (double)kMax), 2);
  EXPECT_NEAR(Val(r.second, px), kMin + w * ((1 << 30) - (double)kMin), 2);
  px = 5;
  r = vx_bfp_clerp({-(1 << 30), 0}, &px, {1 << 20, 0}, 0, 16384);
  EXPECT_NEAR(Val(r.first, px), (Val(-(1 << 30), 5) + (1 << 20)) / 2, 2);
  px = 0;
  const int32_t m = vx_bfp_lerp(-(1 << 30), &px, kMax, 0, 32767);
  EXPECT_NEAR(Val(m, px), kMax + w * (-(1 << 30) - (double)kMax), 2);
  px = 0;
  const int32_t s = vx_bfp_smooth(-(1 << 30), kMax, 32766, &px, 0);
  EXPECT_NEAR(Val(s, px), 32766 / 32768.0 * -(1 << 30) + 2 / 32768.0 * kMax, 2);
}

TEST(VxBfp, VectorMinimumWithFloor) {
  const int32_t a[4] = {1000, -50, 0, 1 << 20};
  const int32_t b[4] = {4000, 7, 0, 1 << 18};
  const int16_t pa = 10, pb = 12;
  int32_t out[5] = {0, 0, 0, 0, 0x5A5A};
  int16_t pout = -1;
  vx_bfp_vec_min_floor(a, &pa, b, &pb, out, &pout, 4);
  // Common format 10: b moves right by 2. The floor at format 10 is 1.
  const double floor_v = std::ldexp(1.0, -10);
  EXPECT_DOUBLE_EQ(Val(out[0], pout), Val(1000, 10));
  EXPECT_DOUBLE_EQ(Val(out[1], pout), floor_v);
  EXPECT_DOUBLE_EQ(Val(out[2], pout), floor_v);
  EXPECT_DOUBLE_EQ(Val(out[3], pout), Val(1 << 16, 10));
  EXPECT_EQ(vxf_norm32(out[3]), 0);
  EXPECT_EQ(out[4], 0x5A5A);
  // At format 40 the floor is 214 << 9.
  const int16_t p40 = 40;
  const int32_t z[2] = {0, 5};
  vx_bfp_vec_min_floor(z, &p40, z, &p40, out, &pout, 2);
  EXPECT_DOUBLE_EQ(Val(out[0], pout), Val(214 << 9, 40));
  EXPECT_DOUBLE_EQ(Val(out[1], pout), Val(214 << 9, 40));
  // n <= 0 touches nothing.
  pout = 77;
  vx_bfp_vec_min_floor(a, &pa, b, &pb, out, &pout, 0);
  EXPECT_EQ(pout, 77);
}

TEST(VxBfp, MinimumSearch) {
  const int16_t e[5] = {0, 10, 12, 3, 12};
  const int32_t m[5] = {0, 4096, 1 << 14, 1, 1 << 14};  // values: -, 4.0, 4.0, 0.125, 4.0
  int16_t pe = 0;
  int32_t pm = 7;
  vx_bfp_min_search(e, m, &pe, &pm, 0);  // n = 0 keeps the held value
  EXPECT_EQ(pm, 7);
  EXPECT_EQ(pe, 0);
  vx_bfp_min_search(e, m, &pe, &pm, 2);  // ties keep the earlier element
  EXPECT_EQ(pm, 4096);
  EXPECT_EQ(pe, 10);
  vx_bfp_min_search(e, m, &pe, &pm, 4);
  EXPECT_EQ(pm, 1);
  EXPECT_EQ(pe, 3);
}

TEST(VxBfp, PackComplexBlock) {
  int32_t in[6] = {1 << 20, -(1 << 19), 3, 0, -7, 1 << 10};
  int32_t out[3];
  int16_t pe = 0;
  vx_pack_c32_c16(in, out, 3, &pe);
  EXPECT_EQ(pe, 16 - 10);  // headroom 10 of the block
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(std::ldexp((double)vxf_re16(out[k]), pe), in[2 * k], std::ldexp(1.0, pe));
    EXPECT_NEAR(std::ldexp((double)vxf_im16(out[k]), pe), in[2 * k + 1], std::ldexp(1.0, pe));
  }
  const int32_t zeros[4] = {0, 0, 0, 0};
  vx_pack_c32_c16(zeros, out, 2, &pe);
  EXPECT_EQ(pe, 0);
  EXPECT_EQ(out[0], 0);
  const int32_t small[2] = {3, -2};
  vx_pack_c32_c16(small, out, 1, &pe);
  EXPECT_EQ(pe, 0);  // shift capped at 16
  EXPECT_EQ(out[0], vxf_pack16(3, -2));
}

}  // namespace
