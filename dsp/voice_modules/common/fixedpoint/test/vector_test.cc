// Fill, copy, move, shift, scale and headroom kernels and frame utilities.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vx_fixed.h"

namespace {

constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

TEST(VxVector, FillAndCountsOfZeroOrLess) {
  int16_t a[6] = {1, 2, 3, 4, 5, 6};
  vx_fill16(a, 0, 9);
  vx_fill16(a, -3, 9);
  EXPECT_EQ(a[0], 1);
  vx_fill16(a, 5, 0x12347FFF);  // the low 16 bits
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a[i], 0x7FFF);
  }
  EXPECT_EQ(a[5], 6);
  int32_t b[3] = {0, 0, 7};
  vx_fill32(b, 2, kMin);
  EXPECT_EQ(b[1], kMin);
  EXPECT_EQ(b[2], 7);

  int16_t out[4] = {9, 9, 9, 9};
  vx_shift16(a, out, 0, 3);
  vx_scale16(a, out, -1, 1000, 0);
  vx_move16(a, out, 0);
  EXPECT_EQ(out[0], 9);
}

TEST(VxVector, MovesAreOverlapSafe) {
  int16_t v[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  vx_move16(v, v + 1, 6);  // overlapping upward
  const int16_t up[8] = {0, 0, 1, 2, 3, 4, 5, 7};
  EXPECT_EQ(0, memcmp(v, up, sizeof v));
  vx_move16(v + 1, v, 6);  // overlapping downward
  const int16_t down[8] = {0, 1, 2, 3, 4, 5, 5, 7};
  EXPECT_EQ(0, memcmp(v, down, sizeof v));

  int32_t w[5] = {10, 11, 12, 13, 14};
  vx_move32(w, w + 2, 3);
  EXPECT_EQ(w[4], 12);
  EXPECT_EQ(w[2], 10);
  int64_t d[4] = {1, 2, 3, 4};
  vx_move64(d + 1, d, 3);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[2], 4);
  int64_t c[2] = {0, 0};
  vx_copy64(d, c, 2);
  EXPECT_EQ(c[1], 3);
}

TEST(VxVector, ShiftTables) {
  struct Case16 {
    int16_t in;
    int32_t s;
    int16_t out;
  };
  const Case16 c16[] = {
      {3, -1, 2},        {-3, -1, -1},     {1, 20, 32767},  {-1, 20, -32768},  {5, -3, 1},
      {-32768, -15, -1}, {-32768, -16, 0}, {32767, -16, 0}, {16384, 1, 32767}, {0, 40, 0},
      {-5, 0, -5},       {-4, -2, -1},     {-6, -2, -1},    {6, -2, 2},        {-32768, -40, 0},
  };
  for (const Case16& c : c16) {
    int16_t o = 0;
    vx_shift16(&c.in, &o, 1, c.s);
    EXPECT_EQ(o, c.out) << c.in << " by " << c.s;
    vx_shift16_b(&c.in, &o, 1, c.s);
    EXPECT_EQ(o, c.out) << c.in << " by " << c.s;
  }
  struct Case32 {
    int32_t in, s, out;
  };
  const Case32 c32[] = {
      {kMax, -1, 0x40000000},
      {0x40000000, 1, kMax},
      {-3, -1, -1},
      {kMin, 1, kMin},
      {kMin, -31, -1},
      {kMin, -32, 0},
      {kMax, -32, 0},
      {7, 40, kMax},
      {-7, 40, kMin},
      {0, 50, 0},
      {5, -2, 1},
      {6, -2, 2},
  };
  for (const Case32& c : c32) {
    int32_t o = 0;
    vx_shift32(&c.in, &o, 1, c.s);
    EXPECT_EQ(o, c.out) << c.in << " by " << c.s;
  }
  // In place.
  int32_t v[3] = {4, -4, 100};
  vx_shift32(v, v, 3, -2);
  EXPECT_EQ(v[1], -1);
  EXPECT_EQ(v[2], 25);
}

TEST(VxVector, ScaleRoundsEveryElementAlike) {
  for (int32_t n : {5, 6}) {
    std::vector<int16_t> in(n), out(n), half(n), trunc(n);
    for (int32_t i = 0; i < n; ++i) in[i] = (int16_t)(1001 * (i + 1) * (i % 2 ? -1 : 1));
    vx_scale16(in.data(), out.data(), n, 32767, 0);
    vx_scale16(in.data(), half.data(), n, 32767, -1);
    vx_scale16_trunc(in.data(), trunc.data(), n, 32767, -1);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(out[i], in[i], 1) << i;
      // Half, rounded half up: ((x * 32767 * 2 >> 1) + 2^15) >> 16.
      EXPECT_EQ(half[i], (int16_t)((((int32_t)in[i] * 32767) + 0x8000) >> 16)) << i;
      EXPECT_EQ(trunc[i], (int16_t)(((int32_t)in[i] * 32767) >> 16)) << i;
    }
  }
  const int16_t big[2] = {-32768, 32767};
  int16_t o[2];
  vx_scale16(big, o, 2, -32768, 0);  // (-1)(-1) saturates to 32767
  EXPECT_EQ(o[0], 32767);
  EXPECT_EQ(o[1], -32767);
  vx_scale16(big, o, 2, 32767, 5);
  EXPECT_EQ(o[0], -32768);
  EXPECT_EQ(o[1], 32767);
}

TEST(VxVector, ComplexGains) {
  const int32_t in[3] = {vxf_pack16(1000, -1000), vxf_pack16(-32768, 32767), vxf_pack16(3, -3)};
  int32_t out[3];
  // Each part becomes p g 2^s in Q15: g = 0.5 with s = 0 halves.
  vx_scale_c16(in, out, 3, 16384, 0);
  EXPECT_EQ(out[0], vxf_pack16(500, -500));
  EXPECT_EQ(out[1], vxf_pack16(-16384, 16384));
  EXPECT_EQ(out[2], vxf_pack16(2, -1));  // 1.5 -> 2 and -1.5 -> -1: round half up
  vx_scale_c16(in, out, 3, 16384, 1);
  EXPECT_EQ(out[0], vxf_pack16(1000, -1000));
  vx_scale_c16(in, out, 3, 16384, -1);
  EXPECT_EQ(out[0], vxf_pack16(250, -250));
  vx_scale_c16(in, out, 3, 32767, 15);
  EXPECT_EQ(out[0], vxf_pack16(32767, -32768));

  const int16_t gains[3] = {16384, -32768, 8192};
  vx_gain_c16(in, out, 3, gains, 0);
  EXPECT_EQ(out[0], vxf_pack16(500, -500));
  EXPECT_EQ(out[1], vxf_pack16(32767, -32767));  // (-1)(-1) saturates
  vx_gain_c16(in, out, 3, gains, -1);
  EXPECT_EQ(out[0], vxf_pack16(250, -250));
  EXPECT_EQ(out[1], vxf_pack16(16384, -16383));
  EXPECT_EQ(out[2], vxf_pack16(0, 0));
  vx_gain_c16(in, out, 3, gains, -3);  // s < -1: (p g) >> 2, rounded to 16 bits
  EXPECT_EQ(out[0], vxf_pack16(63, -62));
  vx_gain_c16_trunc(in, out, 3, gains, -1);
  EXPECT_EQ(out[0], vxf_pack16(250, -250));
  EXPECT_EQ(out[2], vxf_pack16(0, -1));  // truncated toward minus infinity
  vx_gain_c16_trunc(in, out, 3, gains, 40);
  EXPECT_EQ(out[0], vxf_pack16(32767, -32768));
}

TEST(VxVector, HeadroomTable) {
  const int16_t minus1[3] = {-1, -1, -1};
  const int16_t most_neg[2] = {5, -32768};
  const int16_t zeros[4] = {0, 0, 0, 0};
  const int16_t mixed[3] = {3, -200, 100};
  EXPECT_EQ(vx_headroom16(minus1, 3), 14);
  EXPECT_EQ(vx_headroom16(most_neg, 2), 0);
  EXPECT_EQ(vx_headroom16(zeros, 4), 15);
  EXPECT_EQ(vx_headroom16(mixed, 3), 7);
  EXPECT_EQ(vx_headroom16_b(mixed, 3), 7);
  EXPECT_EQ(vx_headroom16_raw(zeros, 4), 0);
  EXPECT_EQ(vx_headroom16_raw(mixed, 3), 7);
  EXPECT_EQ(vx_headroom16(mixed, 0), 15);

  const int32_t czeros[4] = {0, 0, 0, 0};
  const int32_t c16[2] = {vxf_pack16(0, -3), vxf_pack16(2, 1)};
  EXPECT_EQ(vx_headroom_c16(czeros, 2), 0);
  EXPECT_EQ(vx_headroom_c16(c16, 2), 13);
  EXPECT_EQ(vx_headroom_spec16(c16, 2), 13);

  const int32_t w[3] = {1, -1, 0};
  const int32_t w2[2] = {kMin, 0};
  const int32_t w3[4] = {0, 0, 0, 0x40000000};
  EXPECT_EQ(vx_headroom32(czeros, 4), 31);
  EXPECT_EQ(vx_headroom32(w, 3), 30);
  EXPECT_EQ(vx_headroom32(w2, 2), 0);
  EXPECT_EQ(vx_headroom_c32(czeros, 2), 0);
  EXPECT_EQ(vx_headroom_c32(w3, 2), 0);  // 2n words are scanned
  EXPECT_EQ(vx_headroom_c32(w3, 1), 0);  // all-zero block
  EXPECT_EQ(vx_headroom_c32(w, 1), 30);
}

TEST(VxVector, Crossfade) {
  int16_t x[3] = {1000, -32768, 32767};
  const int16_t y[3] = {3000, 32767, -32768};
  vx_crossfade16(x, y, 3, 16384);
  EXPECT_EQ(x[0], 2000);
  EXPECT_EQ(x[1], 1);
  EXPECT_EQ(x[2], -1);
  int16_t z[1] = {1234};
  vx_crossfade16(z, y, 1, 0);  // weight 0: 1234 x 32767 / 32768, rounded
  EXPECT_EQ(z[0], 1234);
}

TEST(VxVector, MoveWithLengthChangeByOne) {
  std::vector<int16_t> src(160);
  for (int i = 0; i < 160; ++i) src[i] = (int16_t)(i * 37 - 3000);
  src[158] = 101;
  src[159] = 104;
  std::vector<int16_t> shorter(159), longer(161), same(160);
  vx_move16_avg(src.data(), shorter.data(), 160, 159);
  vx_move16_avg(src.data(), longer.data(), 160, 161);
  vx_move16_avg(src.data(), same.data(), 160, 160);
  EXPECT_EQ(same, src);
  for (int i = 0; i < 158; ++i) {
    ASSERT_EQ(shorter[i], src[i]);
  }
  EXPECT_EQ(shorter[158], 103);  // (101 + 104 + 1) >> 1
  for (int i = 0; i < 159; ++i) {
    ASSERT_EQ(longer[i], src[i]);
  }
  EXPECT_EQ(longer[159], 103);
  EXPECT_EQ(longer[160], 104);
  // Saturation of the mean and the other length changes.
  const int16_t top[2] = {32767, 32767};
  int16_t o[3] = {0, 0, 0};
  vx_move16_avg(top, o, 2, 1);
  EXPECT_EQ(o[0], 32767);
  int16_t untouched[4] = {9, 9, 9, 9};
  vx_move16_avg(src.data(), untouched, 6, 4);
  EXPECT_EQ(untouched[0], 9);
}

TEST(VxVector, MoveWithLengthChangeIsSafeAtTheSmallestLengths) {
  // One input sample lengthened to two: the sample averages with itself (no
  // read before the array). One sample shortened to none writes nothing.
  const int16_t one[1] = {-7};
  int16_t two[3] = {5, 5, 5};
  vx_move16_avg(one, two, 1, 2);
  EXPECT_EQ(two[0], -7);
  EXPECT_EQ(two[1], -7);
  EXPECT_EQ(two[2], 5);
  int16_t none[1] = {5};
  vx_move16_avg(one, none, 1, 0);
  EXPECT_EQ(none[0], 5);
  // In place, lengthening reads the last two samples before writing.
  int16_t buf[5] = {1, 2, 10, 20, 0};
  vx_move16_avg(buf, buf, 4, 5);
  const int16_t want[5] = {1, 2, 10, 15, 20};
  EXPECT_EQ(0, memcmp(buf, want, sizeof buf));
}

TEST(VxVector, HistoryConcatenation) {
  // A 32-tap filter keeps 31 samples of history in a 64-byte buffer.
  int16_t hist[32], in[40], work[80];
  for (int i = 0; i < 32; ++i) hist[i] = (int16_t)(1000 + i);
  for (int i = 0; i < 40; ++i) in[i] = (int16_t)i;
  vx_hist_concat16(hist, in, work, sizeof hist, sizeof work, 31, 40);
  for (int i = 0; i < 31; ++i) {
    ASSERT_EQ(work[i], 1000 + i);
  }
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(work[31 + i], i);
  }
  for (int i = 0; i < 31; ++i) {
    ASSERT_EQ(hist[i], 9 + i);  // the last 31 samples of work
  }
  EXPECT_EQ(hist[31], 1031);  // beyond hlen: untouched
}

TEST(VxVector, HistoryConcatenationStaysInsideItsBuffers) {
  // Capacities smaller than the lengths: every copy is bounded, and the new
  // history is read only from what the work buffer holds.
  int16_t guard_hist[12], guard_work[14];
  int16_t* hist = guard_hist + 2;  // 8 samples between two guard pairs
  int16_t* work = guard_work + 2;  // 10 samples
  for (int i = 0; i < 12; ++i) guard_hist[i] = -1;
  for (int i = 0; i < 14; ++i) guard_work[i] = -1;
  for (int i = 0; i < 8; ++i) hist[i] = (int16_t)(100 + i);
  int16_t in[6] = {1, 2, 3, 4, 5, 6};
  vx_hist_concat16(hist, in, work, 16, 20, 8, 6);
  EXPECT_EQ(work[7], 107);
  EXPECT_EQ(work[8], 1);
  EXPECT_EQ(work[9], 2);
  // work holds 10 samples: the new history comes from work[6 .. 9] only.
  EXPECT_EQ(hist[0], 106);
  EXPECT_EQ(hist[3], 2);
  EXPECT_EQ(hist[4], 104);  // not overwritten from beyond the work buffer
  EXPECT_EQ(guard_work[0], -1);
  EXPECT_EQ(guard_work[12], -1);
  EXPECT_EQ(guard_work[13], -1);
  EXPECT_EQ(guard_hist[10], -1);
  // A capacity smaller than the history copies nothing into the block area.
  vx_hist_concat16(hist, in, work, 16, 10, 8, 6);
  EXPECT_EQ(guard_work[12], -1);
}

}  // namespace
