// Energies, dot products, power spectra, windows, band sums and smoothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vx_fixed.h"

namespace {

constexpr int32_t kMax = INT32_MAX;

TEST(VxVecArith, EnergyAndDotProductScaling) {
  const int16_t x[4] = {3, -4, 5, 1};   // sum of squares 51
  EXPECT_EQ(vx_energy16(x, 4, 1), 51);  // exact sum
  EXPECT_EQ(vx_energy16(x, 4, 2), 26);  // half, rounded up
  EXPECT_EQ(vx_energy16(x, 4, 0), 102);
  EXPECT_EQ(vx_energy16(x, 4, 5), 3);  // 51 / 16 = 3.19
  EXPECT_EQ(vx_energy16(x, 0, 1), 0);
  const int16_t y[4] = {1, 1, 1, 1};
  EXPECT_EQ(vx_dot16_fast(x, y, 4, 1), 5);
  EXPECT_EQ(vx_dot16_sat(x, y, 4, 0), 10);  // doubled products: (2 T + 1) >> 1
  EXPECT_EQ(vx_dot16_sat(x, y, 3, 1), 4);
  EXPECT_EQ(vx_dot16_sat(x, x, 4, 1), 51);  // same array, n % 4 == 0: the energy path

  // All -32768: the energy path is exact, the general path saturates each
  // doubled product to 2^31 - 1 first.
  std::vector<int16_t> big(8, -32768);
  EXPECT_EQ(vx_dot16_sat(big.data(), big.data(), 8, 5), 1 << 29);  // 8 2^30 / 16
  std::vector<int16_t> other(big);
  EXPECT_EQ(vx_dot16_sat(big.data(), other.data(), 8, 4),
            (int32_t)(((int64_t)kMax * 8 / 8 + 1) >> 1));  // (T 2^-3 + 1) >> 1
  EXPECT_EQ(vx_dot16_sat(big.data(), other.data(), 8, 0), kMax);
}

TEST(VxVecArith, DotProductMean) {
  std::vector<int16_t> x(160, 1000), y(160, -2000);
  // g = 204 (about 32768 / 160): the mean of 2 x y in Q31.
  EXPECT_EQ(vx_dot16_q31(x.data(), y.data(), 160, 204),
            (int32_t)(((int64_t)160 * 2 * 1000 * -2000 * 204) >> 15));
  EXPECT_EQ(vx_dot16_q31(x.data(), y.data(), 0, 204), 0);
  // A long sum times the largest gain cannot overflow the 64-bit product.
  std::vector<int16_t> m(40000, -32768);
  EXPECT_EQ(vx_dot16_q31(m.data(), m.data(), 40000, 32767), kMax);
  EXPECT_EQ(vx_energy16_shift(x.data(), 4, 7), 4 * ((2 * 1000 * 1000) >> 7));
}

TEST(VxVecArith, PowerSpectra) {
  const int32_t in[3] = {vxf_pack16(3, 4), vxf_pack16(-32768, -32768), vxf_pack16(-32768, 0)};
  int32_t out[3];
  vx_cpow16(in, out, 3);
  EXPECT_EQ(out[0], 25);
  EXPECT_EQ(out[1], kMax);
  EXPECT_EQ(out[2], 1 << 30);
  vx_cpow16_q31(in, out, 3);
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[1], kMax);
  EXPECT_EQ(out[2], kMax);
}

TEST(VxVecArith, Windowing) {
  int16_t x[12], w1[4] = {16384, 16384, 32767, 0}, w2[4] = {-32768, 8192, 1, 2};
  for (int i = 0; i < 12; ++i) x[i] = (int16_t)(1000 * (i + 1));
  int32_t out[12];
  for (int32_t& o : out) o = -7;
  vx_window16(x, w1, w2, 12, 4, out);
  EXPECT_EQ(out[0], 2 * 1000 * 16384);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], -7);  // the middle keeps its contents when N > 2L
  EXPECT_EQ(out[7], -7);
  EXPECT_EQ(out[8], 2 * 9000 * -32768);
  EXPECT_EQ(out[11], 2 * 12000 * 2);
  int32_t full[8];
  vx_window16(x, w1, w2, 8, 4, full);  // N = 2L writes every entry
  EXPECT_EQ(full[4], 2 * 5000 * -32768);

  // Overlap-add: the front is windowed and added to the overlap buffer, the
  // back windowed with the window reversed.
  int32_t frame[8] = {1 << 20, -(1 << 20), 1 << 16, 0, 0, 0, 1 << 20, 1 << 24};
  const int16_t w[2] = {16384, 32767};
  const int32_t ola[2] = {1 << 16, -(1 << 16)};
  int16_t o[2];
  vx_window_ola(2, w, ola, frame, frame + 7, o);
  EXPECT_EQ(frame[0], 1 << 19);
  EXPECT_EQ(o[0], 9);  // (2^19 + 2^16) rounded to its upper half
  EXPECT_EQ(o[1], -17);
  EXPECT_EQ(frame[7], 1 << 23);  // w[0] on the last element
  EXPECT_EQ(frame[6], (int32_t)(((int64_t)(1 << 20) * 32767 * 2) >> 16));
}

TEST(VxVecArith, BandSum) {
  std::vector<int32_t> x(10, 1 << 20);
  // Full weight below `half`, a quarter above; k = qin - (qout + bitlen(n - 2)).
  const int64_t s = 4LL * (1 << 20) + 6LL * (1 << 18);
  EXPECT_EQ(vx_band_sum32(x.data(), 20, 10, 10, 0, 0, 4), (int32_t)(s << (20 - 14) >> 0 >> 0));
  EXPECT_EQ(vx_band_sum32(x.data(), 20, 10, 10, 1, 8192, 4), (int32_t)((s << 6) * 2));
  EXPECT_EQ(vx_band_sum32(x.data(), 10, 10, 20, 0, 0, 4), (int32_t)(s >> 14));
  // 129 bins with half = 129 (2 half = 258) add 16 to the shift.
  std::vector<int32_t> bins(129, 1 << 24);
  EXPECT_EQ(vx_band_sum32(bins.data(), 0, 129, 0, 0, 0, 129), (int32_t)((129LL << 24) >> (7 + 16)));
  // 257 bins with half = 257 (2 half = 514) add 14.
  std::vector<int32_t> bins2(257, 1 << 24);
  EXPECT_EQ(vx_band_sum32(bins2.data(), 0, 257, 0, 0, 0, 257),
            (int32_t)((257LL << 24) >> (8 + 14)));
  EXPECT_EQ(vx_band_sum32(x.data(), 0, 0, 0, 0, 0, 4), 0);
}

TEST(VxVecArith, BandEnergySum) {
  const int32_t v[6] = {100, 200, 300, -1, -1, 400};
  EXPECT_EQ(vpb_band_energy_sum(v, 0, 0, 0, 0, 4096, 3), 0);  // count 0
  EXPECT_EQ(vpb_band_energy_sum(v, 0, 6, 0, 0, 4096, 6), 998);
  EXPECT_EQ(vpb_band_energy_sum(v, 0, 6, 0, 0, 4096, 99), 998);  // split >= count
  EXPECT_EQ(vpb_band_energy_sum(v, 0, 6, 0, 0, 4096, 0), 25 + 50 + 75 - 1 - 1 + 100);
  // -1 in the quarter part contributes -1 (arithmetic shift).
  EXPECT_EQ(vpb_band_energy_sum(v, 0, 6, 0, 0, 4096, 3), 600 - 1 - 1 + 100);
  EXPECT_EQ(vpb_band_energy_sum(v, 2, 6, 0, 0, 4096, 6), 998 * 4);
  EXPECT_EQ(vpb_band_energy_sum(v, 0, 6, 3, 0, 4096, 6), 998 >> 3);
  EXPECT_EQ(vpb_band_energy_sum(v, 0, 6, 0, 1, 26214, 6), (int32_t)((998LL * 26214) >> 12));
  EXPECT_EQ(vpb_band_energy_sum(v, 0, 6, 0, 2, 26214, 6), 998);  // only mode 1 scales
  const int32_t huge[2] = {kMax, kMax};
  EXPECT_EQ(vpb_band_energy_sum(huge, 40, 2, 0, 0, 0, 2), kMax);
}

TEST(VxVecArith, BandEnergySumWithNegativeSplitReadsNoIndexBelowZero) {
  const int32_t v[3] = {400, 800, 1200};
  EXPECT_EQ(vpb_band_energy_sum(v, 0, 3, 0, 0, 0, -5), 100 + 200 + 300);
}

TEST(VxVecArith, BandProjection) {
  const int16_t x[6] = {1000, 2000, 3000, 4000, 5000, 6000};
  // Records: (f, l, weights...).
  const int16_t recs[] = {0, 1, 16384, 16384,  // mean of bins 0, 1
                          2, 2, 32767,         // a single bin
                          3, 5, 8192,  16384, 8192};
  int16_t out[3];
  vx_band_proj16(x, out, recs, 3, 0);
  EXPECT_EQ(out[0], 1500);
  EXPECT_EQ(out[1], 3000);
  EXPECT_EQ(out[2], 5000);
  const int16_t sat[] = {0, 1, 32767, 32767};
  const int16_t hi[2] = {32767, 32767};
  vx_band_proj16(hi, out, sat, 1, 0);
  EXPECT_EQ(out[0], 32767);
}

TEST(VxVecArith, MaximaAndInPlaceScale) {
  const int16_t x[8] = {1, -32768, 5, 7, -9, 0, 3, 2};
  EXPECT_EQ(vx_maxabs16_x4(x, 8), 32767);
  int16_t y[4] = {1000, -1000, 32767, -32768};
  vx_scale16_inplace(y, 4, 0, 16384);
  EXPECT_EQ(y[0], 500);
  EXPECT_EQ(y[1], -500);
  EXPECT_EQ(y[3], -16384);
}

TEST(VxVecArith, VectorSmoothing) {
  const int32_t y[8] = {100, -100, 1 << 30, 0, 5, 6, 7, 8};
  int32_t x[8] = {900, 900, -(1 << 30), 77, 1, 2, 3, 4};
  int32_t x0[8];
  std::copy(x, x + 8, x0);
  // a = 0 sets x equal to y; the largest updated value is returned.
  EXPECT_EQ(vx_smooth32_vec(y, x, 0, 2), 1 << 30);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(x[i], y[i]);
  }
  std::copy(x0, x0 + 8, x);
  EXPECT_EQ(vx_smooth32_vec(y, x, 16384, 1), 500);
  EXPECT_EQ(x[0], 500);
  EXPECT_EQ(x[1], 400);
  EXPECT_EQ(x[4], 1);  // beyond 4m: untouched
  const int32_t neg[4] = {-5, -6, -7, -8};
  int32_t xn[4] = {-1, -2, -3, -4};
  EXPECT_EQ(vx_smooth32_vec(neg, xn, 0, 1), 0);  // all negative
  std::copy(x0, x0 + 8, x);
  const int16_t aw[4] = {0, 32767, 16384, 0};
  vx_smooth32_vec_w(y, x, aw, 1);
  EXPECT_EQ(x[0], 100);
  EXPECT_EQ(x[1], -100 + ((1000 * 32767 * 2) >> 16));  // weight 32767 keeps almost x
  std::copy(x0, x0 + 8, x);
  vx_smooth32_vec_sh(y, x, 1, -1, 0, 1);  // y doubled, x halved, then a = 0
  EXPECT_EQ(x[0], 200);
  EXPECT_EQ(x[2], kMax);
  std::copy(x0, x0 + 8, x);
  const int16_t zero[4] = {0, 0, 0, 0};
  vx_smooth32_vec_shw(y, x, 0, 0, zero, 1);
  EXPECT_EQ(x[1], -100);
}

}  // namespace
