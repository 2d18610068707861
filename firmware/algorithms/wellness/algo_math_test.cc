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

}  // namespace
