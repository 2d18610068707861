// The chain's spectrum conversions, scaled sum and transform-size classes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "voice/smsb.h"

namespace {

TEST(SmsbNsChain, FftClassesAndGainTableExponents) {
  const struct {
    int32_t bins, cls;
  } rows[] = {{33, -2}, {65, -1}, {129, 0}, {193, 1},  {257, 1},
              {385, 2}, {513, 2}, {769, 3}, {1537, 4}, {100, 0}};
  for (const auto& r : rows) EXPECT_EQ(smsb_fft_size_class(r.bins), r.cls) << r.bins;
  int16_t a = 0, b = 0;
  smsb_gain_table_exponents(smsb_fft_size_class(257), 257, &a, &b);
  EXPECT_EQ(a, 9);
  EXPECT_EQ(b, -6);
  smsb_gain_table_exponents(0, 129, &a, &b);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, -8);
}

// Two channels: one loud (exponent from its headroom), one quiet (exponent 0,
// values kept exactly); back again within the exponent's rounding.
TEST(SmsbNsChain, PackedSpectraKeepTheirValues) {
  constexpr int32_t kBins = 5;
  std::vector<int32_t> loud = {0x12345678, -0x0FEDCBA9, 1000, -1, 0, 0, 0x40000000, 77, -5, 6};
  std::vector<int32_t> quiet = {1, -2, 300, -16384, 16383, 0, 0, 0, 9, -9};
  std::vector<int32_t> p0(kBins), p1(kBins);
  int32_t* spectra[2] = {loud.data(), quiet.data()};
  int32_t* packed[2] = {p0.data(), p1.data()};
  int16_t e[2] = {-1, -1};
  smsb_spec_to_q15(spectra, packed, e, 2, kBins);
  EXPECT_EQ(e[0], 16);  // 0x40000000 has no headroom to spare
  EXPECT_EQ(e[1], 0);
  EXPECT_EQ(p0[0], static_cast<int32_t>(0xF0121234));  // rounded upper halves
  EXPECT_EQ(p1[1], static_cast<int32_t>(0xC000012C));  // (300, -16384)
  std::vector<int32_t> back0(2 * kBins), back1(2 * kBins);
  int32_t* out[2] = {back0.data(), back1.data()};
  smsb_spec_from_q15(out, packed, e, 2, kBins);
  EXPECT_EQ(back1, quiet);
  for (int32_t i = 0; i < 2 * kBins; ++i) EXPECT_NEAR(back0[i], loud[i], 1 << 15) << i;
}

TEST(SmsbNsChain, ScaledSum) {
  const int32_t v[4] = {INT32_MAX, INT32_MAX, 2, -4};
  EXPECT_EQ(smsb_sum_scaled(v + 2, 3, 2, 1, 0, 0), -8);          // -2 << 2
  EXPECT_EQ(smsb_sum_scaled(v + 2, 0, 2, 1, 0, 0), -1);          // -2 >> 1
  EXPECT_EQ(smsb_sum_scaled(v, 0, 2, 0, 0, 0), INT32_MAX);       // saturated
  EXPECT_EQ(smsb_sum_scaled(v + 2, 12, 1, 0, 1, 26214), 52428);  // 2^13 x 0.64 x 4
}

}  // namespace
