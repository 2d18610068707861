/*
 * Checks the wellness maths helpers against inputs small enough to work out by hand, so an
 * expected value doubles as a statement of a helper's rounding, saturation or index rule. A
 * typical test builds its state in local storage, initialises it, pushes values and compares what
 * comes back, and the order of calls within a test matters because later expectations build on
 * earlier pushes. Tests share no state with one another. Contract violations that assert are kept
 * apart in a death-test suite, which matches the assert text on stderr.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "wellness/algo_math.h"

namespace {

// Seven pushes into five slots leave 6, 7, 3, 4, 5 with the head at slot 2. Index -1 is therefore
// the newest value, 0 the oldest, and -5 wraps a full turn back to the oldest.
TEST(WellnessMathTest, CircularBufferIndexing) {
  int32_t storage[5];
  txalg_cbuf buf;
  txalg_cbuf_init(&buf, storage, sizeof(int32_t), 5);
  // Head is still 0 here, so -1 has to wrap to the last slot rather than go negative.
  EXPECT_EQ(txalg_cbuf_slot(&buf, -1), 4);
  for (int32_t v = 1; v <= 7; ++v) txalg_cbuf_push(&buf, &v);
  EXPECT_EQ(*static_cast<int32_t*>(txalg_cbuf_get_addr(&buf, -1)), 7);
  EXPECT_EQ(*static_cast<int32_t*>(txalg_cbuf_get_addr(&buf, 0)), 3);
  EXPECT_EQ(*static_cast<int32_t*>(txalg_cbuf_get_addr(&buf, -5)), 3);
}

// NaN marks a state that has had no input, so the first update returns its input unsmoothed. The
// second moves 2/301 of the step from 42 to 342: 42 + 1.993 = 43.993.
TEST(WellnessMathTest, EwmaStartsAtItsFirstInput) {
  float v;
  txalg_ewma_5min_init(&v);
  EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(txalg_ewma_5min_update(&v, 42.0f), 42.0f);
  EXPECT_NEAR(txalg_ewma_5min_update(&v, 342.0f), 42.0f + 300.0f * 2.0f / 301.0f, 1e-3);
}

// Sorted, the four values are 1, 2, 3, 4, so the 0.5 percentile falls midway between 2 and 3. The
// slope check works out as (5 * 100 - 10 * 35) / (5 * 30 - 10 * 10) = 3; it passes 0 for the sum
// of y squares, whose true value is 335, because the slope must not depend on it.
TEST(WellnessMathTest, PercentilesAndScores) {
  std::vector<float> v = {5, 1, 4, 2, 3};
  EXPECT_EQ(txalg_stat_median(v.data(), 5), 3.0f);
  std::vector<float> w = {4, 1, 3, 2};
  EXPECT_EQ(txalg_stat_percentile(w.data(), 4, 0, 0.5f), 2.5f);
  // A fresh copy of the same values, so this check does not depend on what the previous call did
  // to the order of its array.
  std::vector<float> x = {4, 1, 3, 2};
  EXPECT_EQ(txalg_stat_percentile(x.data(), 4, 1, 1.0f), 4.0f);
  // 49 and 50 sit on either side of a boundary; 300 shows that the score does not simply rise with
  // its input.
  EXPECT_EQ(scale_score(49), 1);
  EXPECT_EQ(scale_score(50), 2);
  EXPECT_EQ(scale_score(300), 1);
  // y = 3x + 1 over x = 0..4 in Q8.
  EXPECT_EQ(slope_from_moments_32bit(10, 35, 30, 0, 100, 5, 8), 3 * 256);
}

TEST(WellnessMathTest, UnwrapAndScaledMultiply) {
  // The state carries the running total. Going from 65530 to 4 is read as a step of +10 across the
  // 16-bit wrap, giving 65540, and the step back to 0 is -4, giving 65536.
  unwrap_state_t s{};
  EXPECT_EQ(unwrap(&s, 65530), 65530);
  EXPECT_EQ(unwrap(&s, 4), 65540);
  EXPECT_EQ(unwrap(&s, 0), 65536);
  // The product -21 divided by 2 is cut toward zero to -10, so the third argument acts as a
  // divisor, not as a shift. The lines below pin saturation at both ends of the 32-bit range.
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
  // Each call halves the distance to 1000 (500, 750, 875, ...), so 40 calls are ample. One zero
  // input then gives (0 + 1000) / 2 = 500.
  int32_t y = 0;
  for (int i = 0; i < 40; ++i) y = txalg_biquad_filter(&f, 1000, 13);
  EXPECT_NEAR(y, 1000, 1);
  EXPECT_EQ(txalg_biquad_filter(&f, 0, 13), 500);  // rounded half up
}

TEST(WellnessMathTest, FloatCascadeMatchesTheDifferenceEquation) {
  // Two sections: a moving sum of three, then y = x + 0.5 y1.
  const float c[10] = {1, 1, 1, 0, 0, 1, 0, 0, 0.5f, 0};
  // Four state values per section, hence 8 for two sections; a state of any other length is
  // expected to be refused with -2 below.
  float state[8];
  spo2_biquad_filter_t f;
  spo2_biquad_filter_init(&f, c, state, 2);
  // An impulse leaves the first section as 1, 1, 1, 0. The second then gives 1, 1 + 0.5 = 1.5, 1 +
  // 0.75 = 1.75 and 0 + 0.875, which also shows that feedback coefficients are added, not
  // subtracted.
  const float in[4] = {1, 0, 0, 0};
  float out[4];
  ASSERT_EQ(spo2_biquad_filter(&f, in, out, 4), 0);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 1.5f);
  EXPECT_FLOAT_EQ(out[2], 1.75f);
  EXPECT_FLOAT_EQ(out[3], 0.875f);
  EXPECT_EQ(spo2_biquad_filter(&f, nullptr, out, 4), -1);
  EXPECT_EQ(spo2_biquad_filter_set_state(&f, state, 4), -2);
  // Clears what the impulse left behind, so the outputs below come from the preset delay alone: 10
  // * 0.5, then 20 * 0.5, then nothing.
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
  // With a window of three, the 2 stays the minimum for three samples; once it drops out, 7, 8, 9
  // give 7.
  float storage[3];
  txalg_min_detector_f32 d;
  txalg_min_detector_f32_init(&d, storage, 3);
  std::vector<float> mins;
  for (float x : {5.f, 2.f, 7.f, 8.f, 9.f, 1.f}) {
    txalg_min_detector_f32_push_sample(&d, x);
    mins.push_back(txalg_min_detector_f32_get_min(&d));
  }
  EXPECT_EQ(mins, (std::vector<float>{5, 2, 2, 2, 7, 1}));

  // The centre of a five-sample window is two samples old, so 5 is reported when the fifth sample
  // arrives. The -1 is higher than its neighbours but is no peak, as 0 is still in its window, and
  // the final -6 never reaches the centre.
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

// The sums come to sx = 0, sy = 27, sxx = 60, sxy = 120, so the slope is exactly 2, or 512 in Q8.
// In the last case 45 * 45 / 10 is cut from 202.5 to 202, giving (705 - 540) * 256 / (285 - 202) =
// 508 instead of 512.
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

// Pins the edges: the root rounds down and is capped at 32000, a zero divisor gives all ones, the
// absolute value of INT16_MIN saturates, and index -1 wraps to 59 in a ring of 60.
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
  // The maximum 4 occurs twice; the first position is the one expected.
  const float f[5] = {1, 4, 2, 4, 0};
  EXPECT_EQ(FindMaxInd(f, 0, 5), 1u);
  float cs[5];
  txalg_vector_cumsum_f32(f, cs, 5);
  EXPECT_FLOAT_EQ(cs[4], 11.0f);
  EXPECT_FLOAT_EQ(txalg_vector_sum(f, 5), 11.0f);
}

// The wave repeats every 10 samples and r is in Q8, so 256 means 1.0. Windows that do not fit give
// 0: 11 + 30 = 41 exceeds 40, and a lag of 41 starts past the end even with length 0.
TEST(WellnessMathTest, PearsonCorrelationOfLaggedWindows) {
  uint8_t wave[40];
  for (int i = 0; i < 40; ++i) {
    wave[i] = static_cast<uint8_t>(100 + std::lround(50 * std::sin(2 * M_PI * i / 10)));
  }
  uint8_t flat[40];
  std::memset(flat, 7, sizeof flat);
  const struct {
    const uint8_t* buf;
    uint32_t lag, length, n;
    int32_t r;
  } table[] = {
      {wave, 0, 30, 40, 256},   // a window with itself
      {wave, 10, 30, 40, 256},  // one period later
      {wave, 5, 30, 40, -256},  // half a period: opposite
      {flat, 3, 30, 40, 0},     // no variance
      {wave, 11, 30, 40, 0},    // does not fit
      {wave, 0, 1, 40, 0},      // too short
      {wave, 41, 0, 40, 0},
  };
  for (const auto& c : table) {
    EXPECT_EQ(pearson_correlation(c.buf, c.lag, c.length, c.n), c.r) << c.lag << " " << c.length;
  }
  // Partly related: strictly between.
  const int32_t r = pearson_correlation(wave, 2, 30, 40);
  EXPECT_GT(r, 0);
  EXPECT_LT(r, 256);
}

TEST(WellnessMathTest, QuadraticDetrendLeavesOnlyTheResidual) {
  int16_t q[50];
  // Values run from -3000 to 6163 and so stay within int16_t.
  for (int i = 0; i < 50; ++i) q[i] = static_cast<int16_t>(-3000 + 40 * i + 3 * i * i);
  detrend_quad(q, 50);
  for (int i = 0; i < 50; ++i) EXPECT_LE(std::abs(q[i]), 1) << i;
  // A residual orthogonal to the trend survives (a symmetric bump minus its fit).
  int16_t spike[9] = {0, 0, 0, 0, 900, 0, 0, 0, 0};
  detrend_quad(spike, 9);
  int32_t sum = 0;
  for (int16_t v : spike) sum += v;
  EXPECT_LE(std::abs(sum), 4);  // the mean is gone
  EXPECT_GT(spike[4], 500);
  // A quadratic passes through any three points exactly, so nothing may remain. The OR is zero
  // only if all three values are.
  int16_t three[3] = {5, -9, 40};
  detrend_quad(three, 3);
  EXPECT_EQ(three[0] | three[1] | three[2], 0);
}

// The second argument of the conversion is the start index: 0 copies from the oldest, -2 copies
// the newest two, 1 skips the oldest. The 32-bit values lie outside the int16_t range, so reading
// them at the wrong width would show.
TEST(WellnessMathTest, CircularBufferToLinearFloatsAcrossTheWrap) {
  int16_t s16[5];
  txalg_cbuf b;
  txalg_cbuf_init(&b, s16, sizeof s16[0], 5);
  for (int16_t v = 1; v <= 7; ++v) txalg_cbuf_push(&b, &v);  // holds 3..7, head at 2
  const int16_t newest = 99;
  txalg_cbuf_set(&b, -1, &newest);
  EXPECT_EQ(*static_cast<int16_t*>(txalg_cbuf_get(&b, -1)), 99);
  EXPECT_EQ(*static_cast<int16_t*>(txalg_cbuf_get(&b, 0)), 3);
  float out[5];
  ASSERT_EQ(prv_convert_buf_to_linear_float(&b, 0, out), 5u);
  EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{3, 4, 5, 6, 99}));
  ASSERT_EQ(prv_convert_buf_to_linear_float(&b, -2, out), 2u);
  EXPECT_EQ(std::vector<float>(out, out + 2), (std::vector<float>{6, 99}));
  int32_t s32[4];
  txalg_cbuf_init(&b, s32, sizeof s32[0], 4);
  for (int32_t v : {-70000, 1, 2, 80000, 5}) txalg_cbuf_push(&b, &v);
  ASSERT_EQ(prv_convert_buf_to_linear_float(&b, 1, out), 3u);
  EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{2, 80000, 5}));
}

TEST(WellnessMathTest, SampleBufferHeadIsTheOldest) {
  uint32_t storage[3];
  txalg_sample_buffer b;
  txalg_sample_buffer_init(&b, storage, sizeof storage[0], 3);
  EXPECT_EQ(priv_get_buffer_head(&b), nullptr);
  for (uint32_t v : {10u, 20u, 30u}) ASSERT_EQ(txalg_sample_buffer_push(&b, &v), 0);
  const uint32_t extra = 40;
  // A full sample buffer refuses the push, unlike the circular buffer above, which overwrites its
  // oldest entry.
  EXPECT_EQ(txalg_sample_buffer_push(&b, &extra), -12);
  priv_remove_head_sample_from_buffer(&b);
  ASSERT_EQ(txalg_sample_buffer_push(&b, &extra), 0);  // wraps into the freed slot
  for (uint32_t expected : {20u, 30u, 40u}) {
    ASSERT_NE(priv_get_buffer_head(&b), nullptr);
    EXPECT_EQ(*static_cast<uint32_t*>(priv_get_buffer_head(&b)), expected);
    priv_remove_head_sample_from_buffer(&b);
  }
  EXPECT_EQ(priv_get_buffer_head(&b), nullptr);
}

// Rows 1 to 5 climb by (50 - 10) / 4 = 10 and rows 6 to 9 fall by (60 - 30) / 3 = 10. Column 0
// holds -1 throughout to catch writes that use the wrong column or stride.
TEST(WellnessMathTest, NanEntriesAreInterpolatedBetweenValidRows) {
  const float nan = std::nanf("");
  float table[TXALG_WINDOW_ROWS][2];
  for (auto& row : table) {
    row[0] = -1;
    row[1] = nan;
  }
  table[1][1] = 10;
  table[5][1] = 50;
  table[6][1] = 60;
  table[9][1] = 30;
  prv_interpolate_nan_values(&table[0][0], 2, 1);
  EXPECT_TRUE(std::isnan(table[0][1]));  // nothing valid before it
  const float expected[] = {10, 20, 30, 40, 50, 60, 50, 40, 30};
  for (int r = 1; r <= 9; ++r) EXPECT_FLOAT_EQ(table[r][1], expected[r - 1]) << r;
  EXPECT_TRUE(std::isnan(table[TXALG_WINDOW_ROWS - 1][1]));  // nothing valid after it
  for (auto& row : table) EXPECT_EQ(row[0], -1);             // other columns untouched
}

TEST(WellnessMathTest, ClearBufferClearsOnlySelectedGroupsOfOneEntry) {
  txalg_acc_entry entries[2];
  for (auto& e : entries) {
    for (auto& g : e.group) g = {5, 25, 1};
  }
  // Mask 0x05 has bits 0 and 2 set, so only those two groups of entry 1 are cleared.
  clear_buffer(entries, 1, 0x05);
  for (int g = 0; g < TXALG_ACC_GROUPS; ++g) {
    EXPECT_EQ(entries[0].group[g].count, 1u) << g;
    EXPECT_EQ(entries[1].group[g].count, (g == 0 || g == 2) ? 0u : 1u) << g;
    EXPECT_EQ(entries[1].group[g].sum_squares, (g == 0 || g == 2) ? 0 : 25) << g;
  }
  EXPECT_EQ(approxRootG(400000000u), approxRoot(400000000u));
  EXPECT_EQ(approxRootG(0xFFFFFFFFu), 32000u);
  EXPECT_EQ(sgn(-3), -1);
  EXPECT_EQ(sgn(0), 0);
  EXPECT_EQ(sgn(5), 1);
}

TEST(WellnessMathDeathTest, RemovingFromAnEmptySampleBufferAsserts) {
  uint32_t storage[2];
  txalg_sample_buffer b;
  txalg_sample_buffer_init(&b, storage, sizeof storage[0], 2);
  EXPECT_DEATH(priv_remove_head_sample_from_buffer(&b), "assert <no data>:[0-9]+ b->count > 0");
}

// Index 1200 is the first invalid one; 1199 is accepted in the integer helper test.
TEST(WellnessMathDeathTest, BitVectorIndexOutOfRangeAsserts) {
  txalg_bitvec bits = {};
  EXPECT_DEATH(priv_set_bitvec_item(&bits, 1200, 1), "TXALG_BITVEC_BITS");
}

}  // namespace
