// Spatial analysis kernels: reciprocal weighting, sums, arg-max, angles,
// steering ramps, covariances and their inverse.
#include "vx_spatial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vx_test_util.h"

namespace {

constexpr int32_t kMax = INT32_MAX;

int32_t Pack(int16_t re, int16_t im) { return vxf_pack16(re, im); }

TEST(VxSpatial, ReciprocalTableAndLookup) {
  EXPECT_EQ(vx_recip_tab1024[0], kMax - 3);
  EXPECT_EQ(vx_recip_tab1024[512], 1431655765);
  EXPECT_EQ(vx_recip_tab1024[1023], 1074266368);
  for (int j = 1; j < 1024; ++j) {
    ASSERT_EQ(vx_recip_tab1024[j], (int32_t)((int64_t{1} << 41) / (1024 + j))) << j;
  }
  const struct {
    int32_t u, r;
  } cases[] = {{1, kMax - 3},
               {3, 715827882},
               {1 << 30, 1},
               {0, 1},
               {kMax, 1},
               // A negative regularisation can make u negative: -1 has no redundant
               // bits and reads the last entry; -2 has 30 and reads entry 0 unshifted.
               {-1, 1},
               {-2, kMax - 3}};
  for (const auto& c : cases) EXPECT_EQ(vx_recip_tab(c.u), c.r) << c.u;
  // Positive inputs: u is cut to its leading eleven bits, so R(u) lies between
  // 2^31 / u and 2^31 / u plus one part in 1024.
  vx_test::Lcg lcg{7};
  for (int i = 0; i < 2000; ++i) {
    const int32_t u = lcg.Spread() & kMax;
    if (u < 2) continue;
    const double exact = std::ldexp(1.0, 31) / u;
    const int32_t r = vx_recip_tab(u);
    EXPECT_GE(r, std::floor(exact) - 2) << u;  // T[0] is 2^31 - 4
    EXPECT_LE(r, exact * (1.0 + 1.0 / 1024)) << u;
  }
}

TEST(VxSpatial, RecipWeight16StridesAndValues) {
  // a and b interleaved (byte stride 4); out written at byte stride 8.
  const int16_t ab[8] = {500, 3, 100, 2, -32768, 32767, 7, 0};
  int32_t out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  vx_recip_weight16(out, &ab[0], &ab[1], 10, 500, 4, 4);
  EXPECT_EQ(out[0], vx_recip_tab(10));                  // v = a: R(c)
  EXPECT_EQ(out[2], vx_recip_tab(2 * 800 * 800 + 10));  // r = (500 - 100) 2
  EXPECT_EQ(out[4], vx_recip_tab(kMax));                // r saturates to 32767
  EXPECT_EQ(out[6], vx_recip_tab(10));                  // b = 0
  for (int i : {1, 3, 5, 7}) EXPECT_EQ(out[i], -1);     // between the strided outputs
  int32_t none = -1;
  vx_recip_weight16(&none, ab, ab, 0, 0, 0, 2);
  EXPECT_EQ(none, -1);
}

TEST(VxSpatial, RecipWeight32) {
  // a' = a << (30 - e); r = round16(((v - a') b) >> sh).
  const int16_t a[4] = {1, 0, 1, 0};
  const int16_t b[4] = {16384, 0, 16384, 0};
  const int8_t e[2] = {30, 20};  // one exponent a candidate
  int32_t out[4] = {0, -1, 0, -1};
  // Row 0: a' = 1, v - a' = 0 -> R(c). Row 2: a' = 1024, (v - 1024) 16384 >> 15.
  const int32_t v = 1 + (1 << 30) - (1 << 30);
  vx_recip_weight32(out, a, b, 4, v, 2, 2, 15, e);
  EXPECT_EQ(out[0], vx_recip_tab(4));
  const int32_t p = ((v - 1024) * 16384) >> 15;
  const int32_t r = (int16_t)((p + 0x8000) >> 16);
  EXPECT_EQ(out[2], vx_recip_tab(2 * r * r + 4));
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[3], -1);
  // A large error rounds to a non-zero r.
  const int16_t a2[1] = {-16384};
  const int16_t b2[1] = {32767};
  const int8_t e2[1] = {14};
  int32_t o2 = 0;
  vx_recip_weight32(&o2, a2, b2, 0, 0, 1, 1, 15, e2);
  // a' = -2^30, v - a' = 2^30, x 32767 >> 15 = 1073709056, rounds up to 16384.
  EXPECT_EQ(o2, vx_recip_tab(2 * 16384 * 16384));
  // A negative shift moves left with saturation.
  const int16_t z[1] = {0};
  const int8_t e30[1] = {30};
  vx_recip_weight32(&o2, z, b, 0, 1000, 1, 1, -1, e30);  // 1000 x 16384 x 2 -> r = 500
  EXPECT_EQ(o2, vx_recip_tab(2 * 500 * 500));
  vx_recip_weight32(&o2, z, b2, 0, 1 << 30, 1, 1, -8, e30);  // saturates: r = 32767
  EXPECT_EQ(o2, vx_recip_tab(kMax));
}

TEST(VxSpatial, SaturatingSums) {
  int32_t acc = kMax - 10;
  const int32_t a[3] = {5, 100, -3};
  const int32_t b[3] = {7, 50, 9};
  vx_min_sum32(&acc, a, b, 3);
  EXPECT_EQ(acc, kMax - 3);  // each addition saturates: + 5, + 50 (to 2^31 - 1), - 3
  acc = 1;
  vx_min_sum32(&acc, a, b, 3);
  EXPECT_EQ(acc, 53);

  // Rows 4 elements apart (16 bytes), three used.
  const int32_t m[8] = {1, 2, 3, 1000, kMax, 1, 0, 1000};
  int32_t out[2] = {10, 0};
  vx_row_sums32(2, out, m, 3, 16);
  EXPECT_EQ(out[0], 16);
  EXPECT_EQ(out[1], kMax);

  // Rows p Q + q of width 4, elements 1 .. 2.
  int32_t grid[4 * 4];
  for (int i = 0; i < 16; ++i) grid[i] = i;
  int32_t sums[4] = {0, 0, 0, 100};
  vx_row_slice_sums32(sums, grid, 2, 2, 1, 3, 4);
  EXPECT_EQ(sums[0], 1 + 2);
  EXPECT_EQ(sums[1], 5 + 6);
  EXPECT_EQ(sums[2], 9 + 10);
  EXPECT_EQ(sums[3], 100 + 13 + 14);
}

TEST(VxSpatial, ColumnArgmax) {
  // Three rows of four columns, row stride 20 bytes (5 words).
  const int32_t M[15] = {
      7, 1, 5, 10, 99,  // row 0
      7, 3, 9, 2,  99,  // row 1
      7, 3, 9, 41, 99,  // row 2
  };
  int32_t out[4] = {0x12340000, 0x12340000, 0x12340000, 0x12340000};
  vx_col_argmax(1, M, out, 3, 4, 20);
  EXPECT_EQ(out[0], 0x12340001);  // all equal: the preferred row
  EXPECT_EQ(out[1], 0x12340001);  // tie with the preferred row keeps it
  EXPECT_EQ(out[2], 0x12340001);
  EXPECT_EQ(out[3], 0x12340002);
  vx_col_argmax(0, M, out, 3, 4, 20);
  EXPECT_EQ(out[1] & 0xFFFF, 1);  // ties: the first row holding the maximum
  EXPECT_EQ(out[2] & 0xFFFF, 1);
  // 6 dB form: a row must also exceed 4 x the preferred row.
  vx_col_argmax_6db(0, M, out, 3, 4, 20);
  EXPECT_EQ(out[0] & 0xFFFF, 0);
  EXPECT_EQ(out[1] & 0xFFFF, 0);  // 3 <= 4 x 1
  EXPECT_EQ(out[2] & 0xFFFF, 0);  // 9 <= 20
  EXPECT_EQ(out[3] & 0xFFFF, 2);  // 41 > 40
}

TEST(VxSpatial, AnglesAndArctangent) {
  const int32_t ph[3] = {0, 1 << 22, -(1 << 22)};
  const int16_t idx[6] = {0, 0, 1, 1, 0, 1};
  int16_t out[3] = {-1, -1, -1};
  vx_angle_of_sines(ph, idx, out, 3);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 225);
  EXPECT_EQ(out[2], vx_angle_deg(0, 32767));
  int16_t untouched = -1;
  vx_angle_of_sines(ph, idx, &untouched, 0);
  EXPECT_EQ(untouched, -1);

  const struct {
    int32_t x, y, deg64;
  } cases[] = {{-1, 0, 11531}, {-1, -1, -8630}, {-1, 1, 8630}, {0, 0, 0}, {1, 0, 11}};
  for (const auto& c : cases) EXPECT_EQ(vx_atan2_deg64(c.x, c.y), c.deg64) << c.x << "," << c.y;
  // The whole circle stays within half a degree of atan2.
  for (int d = -179; d <= 179; d += 7) {
    const double r = d * M_PI / 180;
    const int32_t x = (int32_t)std::lround(20000 * std::cos(r));
    const int32_t y = (int32_t)std::lround(20000 * std::sin(r));
    EXPECT_NEAR(vx_atan2_deg64(x, y) / 64.0, d, 0.5) << d;
  }
}

TEST(VxSpatial, SteeringRamp) {
  int32_t out[6];
  vx_steer_vec16(0, out, 3, 7, 5);
  for (int32_t w : out) EXPECT_EQ(w, Pack(32767, 0));
  // Step of a quarter turn (shift sh - 7 = 0): e^(-i pi k / 2), k = 1 .. 4.
  vx_steer_vec16(1 << 22, out, 2, 7, 1);
  EXPECT_NEAR(vxf_re16(out[0]), 0, 1);
  EXPECT_EQ(vxf_im16(out[0]), -32767);
  EXPECT_EQ(vxf_re16(out[1]), -32767);
  EXPECT_NEAR(vxf_im16(out[1]), 0, 1);
  EXPECT_EQ(vxf_im16(out[2]), 32767);
  EXPECT_EQ(out[3], Pack(32767, 0));
  // The shift divides the step: sh = 5 is a quarter of it.
  int32_t q[2];
  vx_steer_vec16(1 << 24, q, 1, 5, 0);
  EXPECT_EQ(q[0], Pack(32767, 0));
  EXPECT_EQ(vxf_im16(q[1]), -32767);
}

TEST(VxSpatial, Covariances) {
  const int32_t x0 = Pack(16384, 0), x1 = Pack(0, 16384);  // 0.5 and 0.5 i
  // Words 8 bytes apart: M0 = x0, M1 = x1, M2 = x0, M3 = x1.
  const int32_t M[8] = {x0, -1, x1, -1, x0, -1, x1, -1};
  int32_t c[4];
  vx_cov2x2_2snap(c, M, 0, 0, 0, 8);
  // Each term 0.25 / 8, two snapshots: 2^27 in Q31 -> 2048.
  EXPECT_EQ(c[0], Pack(2048, 0));
  EXPECT_EQ(c[1], Pack(0, 2048));   // conj(x0) x1
  EXPECT_EQ(c[2], Pack(0, -2048));  // conj(x1) x0
  EXPECT_EQ(c[3], Pack(2048, 0));
  vx_cov2x2_2snap(c, M, 1, 1 << 16, 3 << 16, 8);
  EXPECT_EQ(c[0], Pack(2049, 3));
  EXPECT_EQ(c[3], Pack(2049, 3));
  EXPECT_EQ(c[1], Pack(0, 2048));
  // Four snapshots; the bias only when a > b.
  const int32_t x[8] = {x0, x1, x0, x1, x0, x1, x0, x1};
  const int32_t bias[2] = {2 << 16, 0};
  vx_cov2x2_4snap(c, 1, bias, 1, x);
  EXPECT_EQ(c[0], Pack(4096, 0));
  EXPECT_EQ(c[1], Pack(0, 4096));
  vx_cov2x2_4snap(c, 2, bias, 1, x);
  EXPECT_EQ(c[0], Pack(4098, 0));
  EXPECT_EQ(c[3], Pack(4098, 0));
  EXPECT_EQ(c[2], Pack(0, -4096));
  // Rounding of the eighth: bit 2 rounds up.
  const int32_t tiny[4] = {Pack(1, 0), Pack(0, 0), Pack(1, 0), Pack(0, 0)};
  vx_cov2x2_2snap(c, tiny, 1, 0x7FFF, 0, 4);  // 2 x r8(2) = 0, + 0x7FFF
  EXPECT_EQ(c[0], Pack(0, 0));
}

TEST(VxSpatial, ScaledInverse) {
  // diag(0.5, 0.5) with l = 2^20 and the scale 0.5: both diagonal entries 512.
  const int32_t C[4] = {Pack(16384, 0), 0, 0, Pack(16384, 0)};
  int32_t out[4];
  vx_cinv2x2_scale(out, C, 1 << 20, 0, 1 << 30, -17);
  EXPECT_EQ(out[0], Pack(512, 0));
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], Pack(512, 0));
  // -C01 negates part by part with saturation: -(-32768) is 32767, not -32768.
  const int32_t D[4] = {0, Pack(-32768, 0), Pack(0, 1000), 0};
  vx_cinv2x2_scale(out, D, 1 << 20, 0, 1 << 30, -17);
  EXPECT_EQ(vxf_re16(out[1]), 1024);
  EXPECT_LT(vxf_im16(out[2]), 0);
  // The conjugate factor: l = i 2^20 turns q = 1 into -i.
  const int32_t I[4] = {Pack(16384, 0), 0, 0, 0};
  vx_cinv2x2_scale(out, I, 0, 1 << 20, 1 << 30, -17);
  EXPECT_EQ(out[3], Pack(0, -512));
}

TEST(VxSpatial, MatrixVectorAndGather) {
  int32_t M[8] = {};
  M[0] = Pack(16384, 16384);
  M[7] = Pack(2, 0);
  const int32_t v[8] = {1000, 0, 0, 0, 0, 0, 0, 5};
  int32_t out[4];
  vx_cmat_h_vec(out, M, v, 0, 4);  // shift -12
  EXPECT_EQ(out[0], (1000 * 16384) >> 12);
  EXPECT_EQ(out[1], -((1000 * 16384) >> 12));
  // v[3] conj(M[7]) = 5i x 2 = 10 i, >> 12 = 0.
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0);
  vx_cmat_h_vec(out, M, v, 8, 0);  // shift 0
  EXPECT_EQ(out[3], 10);

  std::vector<int32_t> X(514 * 4, 0);
  std::vector<int16_t> E(514 * 4, 0);
  for (int c = 0; c < 4; ++c) X[3 + 514 * c] = Pack((int16_t)(100 * (c + 1)), -7);
  E[3 + 514 * 2] = 2;
  const int16_t ch[4] = {3, 2, 1, 0};
  int32_t g[8];
  vx_bin_gather4(g, ch, X.data(), E.data(), 3, -5);
  EXPECT_EQ(g[0], 400);
  EXPECT_EQ(g[1], -7);
  EXPECT_EQ(g[2], 1200);  // channel 2: exponent 2
  EXPECT_EQ(g[3], -28);
  EXPECT_EQ(g[6], 100);
  vx_bin_gather4(g, ch, X.data(), E.data(), 3, 25);
  EXPECT_EQ(g[0], kMax);
  EXPECT_EQ(g[1], INT32_MIN);
}

TEST(VxSpatial, ConjugateMoveWithMarkers) {
  // Two rows, w = 3 words (blocks of 4), n = 3: word positions 0 and 1.
  constexpr int kBlock = 4;
  int32_t A[2 * 4 * kBlock];
  for (int i = 0; i < 2 * 4 * kBlock; ++i) A[i] = Pack((int16_t)i, (int16_t)(i - 16));
  A[1] = VX_CONJ_MARKER;                         // row 0, A0 word 1: already moved
  A[4 * kBlock + 2 * kBlock] = Pack(1, -32768);  // row 1, B0 word 0
  const int16_t f[4] = {0, 99, 1, 99};           // row 0 from A, row 1 from B (stride 4 bytes)
  int32_t before[2 * 4 * kBlock];
  std::copy(A, A + 32, before);
  vx_conj_move_marked(A, f, 2, 3, 3);
  auto conj = [](int32_t w) { return Pack(vxf_re16(w), vxf_sat16(-(int32_t)vxf_im16(w))); };
  // Row 0, pair (A0, B0): word 0 moved, word 1 a marker (B0 word 1 kept).
  EXPECT_EQ(A[2 * kBlock + 0], conj(before[0]));
  EXPECT_EQ(A[0], VX_CONJ_MARKER);
  EXPECT_EQ(A[2 * kBlock + 1], before[2 * kBlock + 1]);
  EXPECT_EQ(A[2], before[2]);  // position n - 1 untouched
  // Row 0, pair (A1, B1).
  EXPECT_EQ(A[3 * kBlock + 1], conj(before[kBlock + 1]));
  EXPECT_EQ(A[kBlock + 1], VX_CONJ_MARKER);
  // Row 1 from B: saturated conjugate.
  EXPECT_EQ(A[4 * kBlock + 0], Pack(1, 32767));
  EXPECT_EQ(A[4 * kBlock + 2 * kBlock], VX_CONJ_MARKER);
  // A second call with the same flags moves nothing.
  int32_t once[32];
  std::copy(A, A + 32, once);
  vx_conj_move_marked(A, f, 2, 3, 3);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(A[i], once[i]) << i;
  // n beyond the block's w words stays inside the block: w = 1 rounds up to
  // blocks of 2 words, and only word 0 of each block may move.
  int32_t narrow[8];
  for (int i = 0; i < 8; ++i) narrow[i] = Pack(10, (int16_t)(i + 1));
  const int16_t f0[2] = {0, 0};
  vx_conj_move_marked(narrow, f0, 1, 50, 1);
  EXPECT_EQ(narrow[0], VX_CONJ_MARKER);
  EXPECT_EQ(narrow[4], Pack(10, -1));
  EXPECT_EQ(narrow[2], VX_CONJ_MARKER);
  EXPECT_EQ(narrow[6], Pack(10, -3));
  for (int i : {1, 3, 5, 7}) EXPECT_EQ(narrow[i], Pack(10, (int16_t)(i + 1))) << i;
}

TEST(VxSpatial, MixAndSmooth) {
  const int32_t A[4] = {1000, -2000, kMax, 0};
  const int32_t B[4] = {4000, 4000, kMax, 65536};
  const int32_t* src[2] = {A, B};
  int32_t y[4];
  int32_t z[2];
  vx_cmix32_q14(y, z, src, 16384, 8192, 2);
  EXPECT_EQ(y[0], 3000);
  EXPECT_EQ(y[1], 0);
  EXPECT_EQ(y[2], kMax);  // saturated sum
  EXPECT_EQ(y[3], 32768);
  EXPECT_EQ(z[0], 0);
  EXPECT_EQ(z[1], Pack(32767, 1));

  // Halves of new and old: wn = 16384, wo = 16383.
  const int16_t x[4] = {16384, 0, -16384, 100};
  int16_t s[4] = {1000, 2000, 0, -4000};
  const int32_t best = vx_env_smooth16(x, 32767, 0, s, 0, 4, 16383, 16384);
  // new v = 2 x g, (v >> 16) = 16383; 2 x 16383 x 16384 >> 16 = 8191.
  EXPECT_EQ(s[0], 8191 + ((2 * 1000 * 16383) >> 16));
  EXPECT_EQ(s[1], (2 * 2000 * 16383) >> 16);
  EXPECT_LT(s[2], 0);
  EXPECT_EQ(best, s[0]);
  // Bins go in pairs: an odd last bin is left to the caller.
  int16_t odd[3] = {0, 0, 777};
  vx_env_smooth16(x, 32767, 0, odd, 0, 3, 16383, 16384);
  EXPECT_EQ(odd[0], 8191);
  EXPECT_EQ(odd[2], 777);
  int16_t neg[2] = {-5000, -5000};
  const int16_t zero[2] = {0, 0};
  EXPECT_EQ(vx_env_smooth16(zero, 32767, 0, neg, 0, 2, 16383, 16384), 0);
}

}  // namespace
