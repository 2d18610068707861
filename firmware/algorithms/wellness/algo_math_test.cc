#include <cmath>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo_math.h"

namespace {

TEST(WellnessMathTest, CircularBufferIndexing) {
  int32_t storage[5];
  txalg_cbuf buf;
  txalg_cbuf_init(&buf, storage, sizeof(int32_t), 5);
  EXPECT_EQ(txalg_cbuf_slot(&buf, -1), 4);
  for (int32_t v = 1; v <= 7; ++v) txalg_cbuf_push(&buf, &v);
  EXPECT_EQ(*static_cast<int32_t*>(txalg_cbuf_get_addr(&buf, -1)), 7);
  EXPECT_EQ(*static_cast<int32_t*>(txalg_cbuf_get_addr(&buf, 0)), 3);
  EXPECT_EQ(*static_cast<int32_t*>(txalg_cbuf_get_addr(&buf, -5)), 3);
}

TEST(WellnessMathTest, EwmaStartsAtItsFirstInput) {
  float v;
  txalg_ewma_5min_init(&v);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(txalg_ewma_5min_update(&v, 42.0f), 42.0f);
  EXPECT_NEAR(txalg_ewma_5min_update(&v, 342.0f), 42.0f + 300.0f * 2.0f / 301.0f, 1e-3);
}

TEST(WellnessMathTest, PercentilesAndScores) {
  std::vector<float> v = {5, 1, 4, 2, 3};
  EXPECT_EQ(txalg_stat_median(v.data(), 5), 3.0f);
  std::vector<float> w = {4, 1, 3, 2};
  EXPECT_EQ(txalg_stat_percentile(w.data(), 4, 0, 0.5f), 2.5f);
  std::vector<float> x = {4, 1, 3, 2};
  EXPECT_EQ(txalg_stat_percentile(x.data(), 4, 1, 1.0f), 4.0f);
  EXPECT_EQ(scale_score(49), 1);
  EXPECT_EQ(scale_score(50), 2);
  EXPECT_EQ(scale_score(300), 1);
  // y = 3x + 1 over x = 0..4 in Q8.
  EXPECT_EQ(slope_from_moments_32bit(10, 35, 30, 0, 100, 5, 8), 3 * 256);
}

TEST(WellnessMathTest, UnwrapAndScaledMultiply) {
  unwrap_state_t s{};
  EXPECT_EQ(unwrap(&s, 65530), 65530);
  EXPECT_EQ(unwrap(&s, 4), 65540);
  EXPECT_EQ(unwrap(&s, 0), 65536);
  EXPECT_EQ(q_mul(-7, 3, 2), -10);
  EXPECT_EQ(q_mul(INT32_MAX, INT32_MAX, 1), INT32_MAX);
  EXPECT_EQ(q_mul(INT32_MIN, 1, 1), INT32_MIN);
  EXPECT_EQ(q_mul(INT32_MIN, INT32_MAX, 1), INT32_MIN);
}

TEST(WellnessMathTest, Q13BiquadSettlesAtItsDcGain) {
  // y = (4096 x + 4096 y1) / 8192: a one-pole low-pass with unit DC gain.
  const int16_t b[3] = {4096, 0, 0}, a[3] = {8192, -4096, 0};
  txalg_biquad f;
  txalg_biquad_init(&f, b, a);
  int32_t y = 0;
  for (int i = 0; i < 40; ++i) y = txalg_biquad_filter(&f, 1000, 13);
  EXPECT_NEAR(y, 1000, 1);
  EXPECT_EQ(txalg_biquad_filter(&f, 0, 13), 500);  // rounded half up
}

TEST(WellnessMathTest, FloatCascadeMatchesTheDifferenceEquation) {
  // Two sections: a moving sum of three, then y = x + 0.5 y1.
  const float c[10] = {1, 1, 1, 0, 0, 1, 0, 0, 0.5f, 0};
  float state[8];
  spo2_biquad_filter_t f;
  spo2_biquad_filter_init(&f, c, state, 2);
  const float in[4] = {1, 0, 0, 0};
  float out[4];
  ASSERT_EQ(spo2_biquad_filter(&f, in, out, 4), 0);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 1.5f);
  EXPECT_FLOAT_EQ(out[2], 1.75f);
  EXPECT_FLOAT_EQ(out[3], 0.875f);
  EXPECT_EQ(spo2_biquad_filter(&f, nullptr, out, 4), -1);
  EXPECT_EQ(spo2_biquad_filter_set_state(&f, state, 4), -2);
  const float zero[8] = {};
  ASSERT_EQ(spo2_biquad_filter_set_state(&f, zero, 8), 0);
  const float delay[2] = {10, 20};
  spo2_biquad_filter_set_filter_delay(&f, delay, 0.5f, 2);
  const float none[3] = {0, 0, 0};
  ASSERT_EQ(spo2_biquad_filter(&f, none, out, 3), 0);
  EXPECT_FLOAT_EQ(out[0], 5.0f);
  EXPECT_FLOAT_EQ(out[1], 10.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
}

TEST(WellnessMathTest, SlidingMinimumAndPeakDetector) {
  float storage[3];
  txalg_min_detector_f32 d;
  txalg_min_detector_f32_init(&d, storage, 3);
  std::vector<float> mins;
  for (float x : {5.f, 2.f, 7.f, 8.f, 9.f, 1.f}) {
    txalg_min_detector_f32_push_sample(&d, x);
    mins.push_back(txalg_min_detector_f32_get_min(&d));
  }
  EXPECT_EQ(mins, (std::vector<float>{5, 2, 2, 2, 7, 1}));

  int16_t window[5];
  txalg_peak_detector p;
  Txalg_initializePeakDetector(&p, window, 5);
  std::vector<int> peaks, valleys;
  const int16_t xs[] = {0, 1, 5, 2, 0, -3, -1, -2, -4, -6};
  for (int i = 0; i < 10; ++i) {
    Txalg_pushPeakCounterSample(&p, xs[i]);
    if (Txalg_isCurrentTargetPeak(&p)) peaks.push_back(Txalg_getCenterValue(&p));
    if (Txalg_isCurrentTargetValley(&p)) valleys.push_back(Txalg_getCenterValue(&p));
  }
  EXPECT_EQ(peaks, std::vector<int>{5});
  EXPECT_EQ(valleys, std::vector<int>{-3});
}

TEST(WellnessMathTest, RegressionAndRSquared) {
  // y = 3 + 2x over x = -4..4, whose moments divide exactly.
  float x[9], y[9];
  int32_t sx = 0, sy = 0;
  int64_t sxx = 0, syy = 0, sxy = 0;
  for (int i = -4; i <= 4; ++i) {
    x[i + 4] = static_cast<float>(i);
    y[i + 4] = 3.0f + 2.0f * i;
    sx += i;
    sy += 3 + 2 * i;
    sxx += i * i;
    syy += (3 + 2 * i) * (3 + 2 * i);
    sxy += i * (3 + 2 * i);
  }
  float b0, b1, r;
  txalg_stat_simple_linear_regression(x, y, 9, &b0, &b1, &r);
  EXPECT_NEAR(b0, 3.0f, 1e-5);
  EXPECT_NEAR(b1, 2.0f, 1e-5);
  EXPECT_NEAR(r, 1.0f, 1e-6);
  EXPECT_EQ(slope_from_moments_32bit(sx, sy, sxx, syy, sxy, 9, 8), 512);
  EXPECT_EQ(r_squared_from_moments_32bit(sx, sy, sxx, syy, sxy, 9, 8), 256);
  // Falling line: r^2 carries the sign.
  EXPECT_EQ(r_squared_from_moments_32bit(sx, -sy, sxx, syy, -sxy, 9, 8), -256);
  EXPECT_EQ(r_squared_from_moments_32bit(0, sy, 0, syy, 0, 9, 8), 0);  // no spread in x
  // The first sums' products divide with truncation: x = 0..9 gives 508.
  EXPECT_EQ(slope_from_moments_32bit(45, 120, 285, 1770, 705, 10, 8), 508);
}

TEST(WellnessMathTest, IntegerHelpers) {
  EXPECT_EQ(approxRoot(0), 0u);
  EXPECT_EQ(approxRoot(99), 9u);
  EXPECT_EQ(approxRoot(1u << 24), 4096u);
  EXPECT_EQ(approxRoot(400000000u), 20000u);
  EXPECT_EQ(approxRoot(0xFFFFFFFFu), 32000u);
  EXPECT_EQ(stats_get_pace_avg(10, 0), 0xFFFFFFFFu);
  EXPECT_EQ(stats_get_pace_avg(10, 4), 2500u);
  EXPECT_EQ(s16_abs(INT16_MIN), INT16_MAX);
  EXPECT_EQ(txalg_math_signum(-7), -1);
  EXPECT_EQ(calculate_wrapped_index(-1), 59u);
  const int32_t v[4] = {32, 64, 96, 128};  // 1, 2, 3, 4 after scaling
  EXPECT_EQ(ComputeVariance(v, 4), 1);     // integer mean 2: (1 + 0 + 1 + 4) / 4
  txalg_bitvec bits = {};
  priv_set_bitvec_item(&bits, 1199, 1);
  EXPECT_EQ(priv_get_bitvec_item(&bits, 1199), 1);
  EXPECT_EQ(priv_get_bitvec_item(&bits, 1198), 0);
  const float f[5] = {1, 4, 2, 4, 0};
  EXPECT_EQ(FindMaxInd(f, 0, 5), 1u);
  float cs[5];
  txalg_vector_cumsum_f32(f, cs, 5);
  EXPECT_FLOAT_EQ(cs[4], 11.0f);
  EXPECT_FLOAT_EQ(txalg_vector_sum(f, 5), 11.0f);
}

TEST(WellnessMathDeathTest, BitVectorIndexOutOfRangeAsserts) {
  txalg_bitvec bits = {};
  EXPECT_DEATH(priv_set_bitvec_item(&bits, 1200, 1), "TXALG_BITVEC_BITS");
}

}  // namespace
