// Saturating scalar operations and packed pair conversions.
#include <gtest/gtest.h>

#include <cstdint>

#include "vx_fixed.h"

namespace {

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;
constexpr int64_t kMax64 = INT64_MAX;
constexpr int64_t kMin64 = INT64_MIN;

int32_t Pack(int16_t re, int16_t im) { return vxf_pack16(re, im); }

TEST(VxScalar, ConventionHelpers) {
  EXPECT_EQ(vxf_norm32(1), 30);
  EXPECT_EQ(vxf_norm32(0x40000000), 0);
  EXPECT_EQ(vxf_norm32(-0x40000000 - 1), 0);
  EXPECT_EQ(vxf_norm32(-0x40000000), 1);
  EXPECT_EQ(vxf_norm32(0), 0);
  EXPECT_EQ(vxf_norm32(-1), 0);
  EXPECT_EQ(vxf_round16(0x7FFFFFFF), 32767);  // never wraps to -32768
  EXPECT_EQ(vxf_round16(0x00018000), 2);      // ties round up
  EXPECT_EQ(vxf_round16(-0x00018000), -1);
  EXPECT_EQ(vxf_rnd(kMin, -32768), kMax);  // the only saturating rounded product
  EXPECT_EQ(vxf_mul16(-32768, -32768), kMax);
  EXPECT_EQ(vxf_shl32(5, 40), kMax);
  EXPECT_EQ(vxf_shl32(-5, 40), kMin);
  EXPECT_EQ(vxf_shl32(-5, -40), -1);
  EXPECT_EQ(vxf_shl32(5, -32), 0);
  EXPECT_EQ(vxf_shl32(-5, -1), -3);
}

TEST(VxScalar, AbsAndNzOrMinus1) {
  EXPECT_EQ(vx_abs32(kMin), kMax);
  EXPECT_EQ(vx_abs32(-7), 7);
  EXPECT_EQ(vx_nz_or_minus1(0, 0), -1);
  EXPECT_EQ(vx_nz_or_minus1(-32768, 5), 32767);  // 16-bit wrap
  EXPECT_EQ(vx_nz_or_minus1(0, 5), 4);
  EXPECT_EQ(vx_nz_or_minus1(9, 5), 8);
}

TEST(VxScalar, Cscale16SaturatesEachStep) {
  // Both parts saturate to 32767, never wrapping.
  EXPECT_EQ(vx_cscale16(Pack(32767, 32767), 32767, 1), Pack(32767, 32767));
  EXPECT_EQ(vx_cscale16(Pack(-32768, -32768), 32767, 1), Pack(-32768, -32768));
  // Half gain, no shift: 2 * 1000 * 16384 = 32768000 -> rounds to 500.
  EXPECT_EQ(vx_cscale16(Pack(1000, -1000), 16384, 0), Pack(500, -500));
  // Gain is the low 16 bits of the word.
  EXPECT_EQ(vx_cscale16(Pack(1000, -1000), 0x7FFF0000 | 16384, 0), Pack(500, -500));
  // The doubled product is shifted right (truncating), then rounded.
  EXPECT_EQ(vx_cscale16(Pack(1000, -1000), 32767, -1), Pack(500, -500));
}

TEST(VxScalar, Cscale16Q31AndCscale32) {
  // x = 0.5 in Q31 times p, then rounding to 16 bits.
  EXPECT_EQ(vx_cscale16_q31(Pack(1000, -1000), 0x40000000, 0), Pack(500, -500));
  EXPECT_EQ(vx_cscale16_q31(Pack(1000, -1000), 0x40000000, 1), Pack(1000, -1000));
  EXPECT_EQ(vx_cscale16_q31(Pack(1000, -1000), 0x40000000, 16), Pack(32767, -32768));
  EXPECT_EQ(vx_cscale16_q31(Pack(32767, 0), kMax, 17), Pack(32767, 0));
  const vx_pair32_t p = vx_cscale32(1 << 20, -(1 << 20), 16384, 1);
  EXPECT_EQ(p.first, 1 << 20);
  EXPECT_EQ(p.second, -(1 << 20));
  const vx_pair32_t s = vx_cscale32(kMin, kMax, -32768, 0);
  EXPECT_EQ(s.first, kMax);
  EXPECT_EQ(s.second, -kMax);
}

TEST(VxScalar, ComplexProducts) {
  vx_pair32_t r = vx_cmul32(1 << 30, 0, 1 << 30, 0);
  EXPECT_EQ(r.first, 1 << 29);
  EXPECT_EQ(r.second, 0);
  // (i)(i) = -1 in Q31: 0.5i * 0.5i = -0.25.
  r = vx_cmul32(0, 1 << 30, 0, 1 << 30);
  EXPECT_EQ(r.first, -(1 << 29));
  // Products formed exactly: the imaginary part of (-1 - i)(-1 - i) needs 65
  // bits (2^63) and saturates instead of wrapping to a negative value.
  r = vx_cmul32(kMin, kMin, kMin, kMin);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, kMax);
  // Shifted far enough to the right the same 65-bit sum is exact again.
  r = vx_cmul32_shift(kMin, kMin, kMin, kMin, -1);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, 1 << 30);
  r = vx_cmul32_shift(kMin, kMin, kMin, kMin, -31);
  EXPECT_EQ(r.second, 1);
  r = vx_cmul32_shift(kMin, kMin, kMin, kMin, -40);
  EXPECT_EQ(r.second, 0);
  // q = 33 shifts left by one (with saturation).
  r = vx_cmul32_shift(3, 0, 5, 0, 33);
  EXPECT_EQ(r.first, 30);

  const vx_pair32_t c = vx_cmul32x16(1 << 30, -(1 << 30), Pack(16384, 16384));
  // (0.5 - 0.5i)(0.5 + 0.5i) = 0.5
  EXPECT_EQ(c.first, 1 << 30);
  EXPECT_EQ(c.second, 0);
}

TEST(VxScalar, Cmul32ShiftOneEqualsCmul32) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (int32_t)seed;
  };
  const int32_t edges[] = {kMin, kMin + 1, -1, 0, 1, kMax};
  for (int i = 0; i < 3296; ++i) {
    int32_t v[4];
    if (i < 1296) {  // every combination of the edge values
      v[0] = edges[i % 6];
      v[1] = edges[(i / 6) % 6];
      v[2] = edges[(i / 36) % 6];
      v[3] = edges[(i / 216) % 6];
    } else {
      for (int32_t& x : v) x = next();
    }
    const vx_pair32_t a = vx_cmul32(v[0], v[1], v[2], v[3]);
    const vx_pair32_t b = vx_cmul32_shift(v[0], v[1], v[2], v[3], 1);
    ASSERT_EQ(a.first, b.first);
    ASSERT_EQ(a.second, b.second);
  }
}

TEST(VxScalar, PowersAndPacking) {
  EXPECT_EQ(vx_cpow32_s13(1 << 16, 1 << 16), 2 * (1 << 19));
  EXPECT_EQ(vx_cpow32_s13(kMin, kMin), kMax);
  EXPECT_EQ(vx_cpow32_shift(1 << 30, 1 << 30, 0), 1 << 30);  // 0.25 + 0.25
  EXPECT_EQ(vx_cpow32_shift(1 << 30, 0, 1), 1 << 28);
  EXPECT_EQ(vx_cpow32_shift(1 << 30, 0, -1), 1 << 30);
  EXPECT_EQ(vx_cpow32_shift(kMin, kMin, 0), kMax);
  EXPECT_EQ(vx_pack_q15x2_shift(kMax, kMax, 0), Pack(32767, 32767));
  EXPECT_EQ(vx_pack_q15x2_shift(1 << 14, -(1 << 14), 2), Pack(1, -1));
  EXPECT_EQ(vx_pack_q15x2_shift(kMin, 1 << 20, -4), Pack(-2048, 1));
}

TEST(VxScalar, MixAndSmooth) {
  EXPECT_EQ(vx_smooth32(123456, -98765, 32767), 123456);  // exactly the previous value
  EXPECT_EQ(vx_smooth32(1000, 0, 16384), 500);
  EXPECT_EQ(vx_smooth32(1000, 0, 0), 0);
  EXPECT_EQ(vx_smooth32(kMax, kMin, 16384), -(1 << 30));  // x - y saturates first
  EXPECT_EQ(vx_mix32_q15(1 << 20, 0, 0), (1 << 20) - 32);
  EXPECT_EQ(vx_mix32_q15(0, 1 << 20, 32767), (1 << 20) - 32);
  EXPECT_EQ(vx_mix32_q15(1 << 20, 0, -32768), (1 << 20) - 32);  // w saturates to 32767
  EXPECT_EQ(vx_mix16_q15(32767, 32767, 16384), 32766);
  EXPECT_EQ(vx_mix16_q15(-32768, -32768, 0), -32767);
  EXPECT_EQ(vx_mix16_q15(100, 300, 16384), 200);
}

TEST(VxScalar, Shift64Table) {
  struct Case {
    int64_t x;
    int32_t n;
    int64_t shl;
  };
  const Case cases[] = {
      {1, 62, (int64_t)1 << 62},
      {1, 63, kMax64},
      {-1, 100, kMin64},
      {-1, 63, kMin64},
      {0, 100, 0},
      {7, 0, 7},
      {3, 62, kMax64},  // a bit other than the sign is lost
      {-2, 62, kMin64},
      {-1, 62, -((int64_t)1 << 62)},  // only sign bits shifted out
      {-5, -1, -3},                   // negative counts shift right
      {5, -63, 0},
      {-5, -63, -1},
      {kMin64, -62, -2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vx_shl64_sat(c.x, c.n), c.shl) << c.x << " << " << c.n;
    if (c.n > -63 && c.n < 63) {
      EXPECT_EQ(vx_shr64(c.x, -c.n), c.shl) << c.x << " >> " << -c.n;
    }
  }
  EXPECT_EQ(vx_shr64(-5, 1), -3);
  EXPECT_EQ(vx_shr64(5, -2), 20);
  EXPECT_EQ(vx_shr64(-5, 100), -1);
  EXPECT_EQ(vx_shr64(5, 63), 0);
  EXPECT_EQ(vx_shr64(5, -63), kMax64);
  EXPECT_EQ(vx_shr64(-5, -100), kMin64);
  EXPECT_EQ(vx_shl64_sat(-5, INT32_MIN), -1);
  EXPECT_EQ(vx_shr64(5, INT32_MIN), kMax64);
}

TEST(VxScalar, Shift40Table) {
  const int64_t top = ((int64_t)1 << 39) - 1, bottom = -((int64_t)1 << 39);
  struct Case {
    int64_t x;
    int32_t n;
    int64_t r;
  };
  const Case cases[] = {
      {(int64_t)1 << 38, 1, top},
      {-((int64_t)1 << 38), 2, bottom},
      {1, 100, top},  // the count is clamped to 40: 2^40 saturates
      {1, -100, 0},
      {(int64_t)1 << 30, 40, top},
      {-1, 39, bottom},
      {-1, 38, -((int64_t)1 << 38)},
      {(int64_t)1 << 62, 20, top},  // bits beyond the 64-bit container
      {kMin64, 1, bottom},
      {(int64_t)1 << 45, -100, (int64_t)1 << 5},
      {-7, -1, -4},
      {(int64_t)1 << 50, 0, top},  // the result is saturated even without a shift
      {0, 40, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vx_shift40_sat(c.x, c.n), c.r) << c.x << " by " << c.n;
  }
  EXPECT_EQ(vx_shift40_sat(1, 39), top);
  EXPECT_EQ(vx_shift40_sat(1, 38), (int64_t)1 << 38);
}

TEST(VxPackedPairs, PackUnpackShift) {
  EXPECT_EQ(vx_pack_q15x2(0x7FFFFFFF, 0), 0x7FFF);
  EXPECT_EQ(vx_pack_q15x2(0x7FFF7FFF, 0), 0x7FFF);  // the carry is cut by saturation
  EXPECT_EQ(vx_pack_q15x2(-0x8000, 0), 0);
  EXPECT_EQ(vx_pack_q15x2(-0x8001, 0), 0xFFFF);
  EXPECT_EQ((uint32_t)vx_pack_q15x2(0x12348000, kMin), 0x80001235u);
  const vx_pair32_t u = vx_unpack_q15x2((int32_t)0x8000FFFFu);
  EXPECT_EQ(u.first, -1);
  EXPECT_EQ(u.second, -32768);
  vx_pair32_t s = vx_shift_pair32(0x40000000, -1, 2);
  EXPECT_EQ(s.first, 0x7FFFFFFF);
  EXPECT_EQ(s.second, -4);
  s = vx_shift_pair32(-3, 5, -1);
  EXPECT_EQ(s.first, -2);
  EXPECT_EQ(s.second, 2);
  s = vx_shift_pair32(-3, 5, -40);
  EXPECT_EQ(s.first, -1);
  EXPECT_EQ(s.second, 0);
}

}  // namespace
