// Microphone gain calibrator: rings, BFP helpers, histogram peaks, grid
// search and output smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mmb_calib.h"

namespace {

double Value(vx_bfp_t v) { return std::ldexp((double)v.mantissa, -(int)v.exponent); }

TEST(CalibRing, KeepsTheLastValues) {
  vx_bfp_t store[4];
  mmb_bfp_ring_t r;
  ASSERT_EQ(mmb_bfp_ring_init(&r, store, 4), 0);
  EXPECT_EQ(r.capacity_copy, 4);
  vx_bfp_t out{77, 7};
  EXPECT_EQ(mmb_bfp_ring_front(&r, &out), 1);  // empty: output untouched
  EXPECT_EQ(out.mantissa, 77);
  EXPECT_EQ(mmb_bfp_ring_sum(&r, &out), 0);  // empty: cleared
  EXPECT_EQ(out.mantissa, 0);
  EXPECT_EQ(out.exponent, 0);
  for (int32_t v = 1; v <= 6; ++v) EXPECT_EQ(mmb_bfp_ring_push(&r, vx_bfp_t{v << 20, 20}), 0);
  EXPECT_EQ(r.count, 4);
  ASSERT_EQ(mmb_bfp_ring_front(&r, &out), 0);
  EXPECT_EQ(Value(out), 3.0);  // the third value fed
  ASSERT_EQ(mmb_bfp_ring_sum(&r, &out), 0);
  EXPECT_EQ(Value(out), 3.0 + 4 + 5 + 6);

  uint8_t bytes[3];
  mmb_ring8_t b;
  ASSERT_EQ(mmb_ring8_init(&b, bytes, 3), 0);
  for (uint8_t v = 10; v < 15; ++v) mmb_ring8_push(&b, v);
  uint8_t f = 0;
  ASSERT_EQ(mmb_ring8_front(&b, &f), 0);
  EXPECT_EQ(f, 12);
}

TEST(CalibRing, RefusesBrokenRecords) {
  vx_bfp_t store[4];
  mmb_bfp_ring_t r;
  vx_bfp_t out;
  EXPECT_EQ(mmb_bfp_ring_init(nullptr, store, 4), 2);
  EXPECT_EQ(mmb_bfp_ring_init(&r, store, 0), 2);
  ASSERT_EQ(mmb_bfp_ring_init(&r, store, 4), 0);
  EXPECT_EQ(mmb_bfp_ring_front(&r, nullptr), 2);
  EXPECT_EQ(mmb_bfp_ring_sum(&r, nullptr), 2);
  r.count = 5;  // count above the capacity: nothing written
  EXPECT_EQ(mmb_bfp_ring_push(&r, vx_bfp_t{1, 0}), 2);
  r.count = 0;
  r.head = 4;  // head at the capacity
  EXPECT_EQ(mmb_bfp_ring_push(&r, vx_bfp_t{1, 0}), 2);
  EXPECT_EQ(mmb_bfp_ring_front(&r, &out), 2);
  EXPECT_EQ(mmb_ring8_push(nullptr, 1), 2);
}

TEST(CalibBfp, NegAndMul3) {
  const vx_bfp_t n = mmb_bfp_neg(vx_bfp_t{INT32_MIN, 12});
  EXPECT_EQ(n.mantissa, INT32_MAX);
  EXPECT_EQ(n.exponent, 12);
  EXPECT_EQ(mmb_bfp_neg(vx_bfp_t{5, 3}).mantissa, -5);
  EXPECT_EQ(Value(mmb_bfp_mul3(vx_bfp_t{3, 0}, vx_bfp_t{1, 1}, vx_bfp_t{-8, 2})), -3.0);
}

// ---- Histograms ---------------------------------------------------------

struct Pairs {
  std::vector<int32_t> narrow = std::vector<int32_t>(31, 0);
  std::vector<int32_t> wide = std::vector<int32_t>(61, 0);
  int16_t thr = 5;
  uint16_t g31 = 512, pk31 = MMB_NO_PEAK;
  int16_t g61 = 512, pk61 = -1;
  uint8_t valid = 0;
  mmb_hist_view_t View() {
    return {narrow.data(), wide.data(), &thr, &g31, &pk31, &g61, &pk61, &valid};
  }
};

TEST(CalibHist, TwoPeaks) {
  struct Row {
    std::vector<std::pair<int, int32_t>> counts;
    uint16_t first, second;
  };
  const Row rows[] = {
      {{}, MMB_NO_PEAK, MMB_NO_PEAK},         // all zero: no peak
      {{{7, 4}}, 7, MMB_NO_PEAK},             // one peak
      {{{3, 9}, {20, 9}}, 3, 20},             // equal, far apart: both, in order
      {{{3, 5}, {20, 9}}, 3, 20},             // lower bin first whatever the counts
      {{{10, 9}, {12, 9}}, 10, MMB_NO_PEAK},  // two bins apart, 0.8 dB: one peak
      {{{10, 9}, {11, 9}}, 10, MMB_NO_PEAK},  // adjacent maxima: the earlier bin
      {{{10, 5}, {11, 9}}, 11, MMB_NO_PEAK},  // adjacent: the larger count
      {{{0, 4}, {1, 4}, {30, 2}}, 0, 30},     // plateau: the first bin of it
      {{{29, 1}, {30, 6}}, 30, MMB_NO_PEAK},  // the last bin can be a peak
  };
  for (const Row& r : rows) {
    std::vector<int32_t> h(31, 0);
    for (const auto& [bin, c] : r.counts) h[bin] = c;
    uint16_t a = 1, b = 1;
    ASSERT_EQ(mmb_hist_two_peaks(h.data(), mmb_narrow_levels, 31, &a, &b), 0);
    EXPECT_EQ(a, r.first);
    EXPECT_EQ(b, r.second);
  }
  std::vector<int32_t> h(31, 0);
  uint16_t a, b;
  EXPECT_EQ(mmb_hist_two_peaks(nullptr, mmb_narrow_levels, 31, &a, &b), 2);
  EXPECT_EQ(mmb_hist_two_peaks(h.data(), mmb_narrow_levels, 1, &a, &b), 2);
}

TEST(CalibHist, NarrowAndWideUpdates) {
  mmb_hist_prm_t prm{};
  prm.valid_count = 20;
  Pairs s;
  mmb_hist_view_t v = s.View();
  // All zero: no peak, not valid.
  s.valid = 1;
  EXPECT_EQ(mmb_hist31_peak_update(&prm, &v, 0), 0);
  EXPECT_EQ(s.pk31, MMB_NO_PEAK);
  EXPECT_EQ(s.valid, 0);
  // Equal maxima at bins 3 and 20: bin 3 is taken.
  s.narrow[3] = 9;
  s.narrow[20] = 9;
  EXPECT_EQ(mmb_hist31_peak_update(&prm, &v, 0), 0);
  EXPECT_EQ(s.pk31, 3);
  EXPECT_EQ(s.g31, 295);
  EXPECT_EQ(s.valid, 0);
  // A higher second peak wins; at the validity count the pair is valid.
  s.narrow[20] = 20;
  mmb_hist31_peak_update(&prm, &v, 0);
  EXPECT_EQ(s.pk31, 20);
  EXPECT_EQ(s.g31, 645);
  EXPECT_EQ(s.valid, 1);
  // Below THR: no peak, G31 kept.
  s.thr = 21;
  mmb_hist31_peak_update(&prm, &v, 0);
  EXPECT_EQ(s.pk31, MMB_NO_PEAK);
  EXPECT_EQ(s.g31, 645);
  EXPECT_EQ(s.valid, 0);
  // Wide: same rules, -1 for none.
  s.thr = 5;
  EXPECT_EQ(mmb_hist61_peak_update(&v, 0), 0);
  EXPECT_EQ(s.pk61, -1);
  s.wide[45] = 6;
  mmb_hist61_peak_update(&v, 0);
  EXPECT_EQ(s.pk61, 45);
  EXPECT_EQ(s.g61, 1022);
  EXPECT_EQ(mmb_hist61_peak_update(nullptr, 0), 1);
  EXPECT_EQ(mmb_hist31_peak_update(nullptr, &v, 0), 1);
}

TEST(CalibGrid, SolvesOnBothGrids) {
  const vx_bfp_t b{1 << 24, 30};
  struct Row {
    vx_bfp_t a;
    int16_t narrow, wide;
  } rows[] = {
      {{1 << 24, 30}, 15, 30},  // equal powers: the middle bin
      {{1 << 28, 30}, -1, 60},  // ratio 4: above the narrow grid, the wide grid's last bin
      {{1 << 20, 30}, -1, 0},   // ratio 1/4: below the narrow grid, the wide grid's first bin
      {{1 << 26, 30}, 30, 45},  // ratio 2: 1022 and 1022
      {{1 << 22, 30}, 0, 15},   // ratio 1/2
  };
  for (const Row& r : rows) {
    int16_t i31 = 99, i61 = 99;
    ASSERT_EQ(mmb_grid_solve_square(r.a, b, 31, mmb_narrow_gains, &i31), 0);
    ASSERT_EQ(mmb_grid_solve_square(r.a, b, 61, mmb_wide_gains, &i61), 0);
    EXPECT_EQ(i31, r.narrow) << r.a.mantissa;
    EXPECT_EQ(i61, r.wide) << r.a.mantissa;
  }
  int16_t out = 7;
  EXPECT_EQ(mmb_grid_solve_square(vx_bfp_t{-1, 0}, b, 31, mmb_narrow_gains, &out), 1);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(mmb_grid_solve_square(b, b, 31, nullptr, &out), 2);
  EXPECT_EQ(mmb_grid_solve_square(b, b, 31, mmb_narrow_gains, nullptr), 2);
}

TEST(CalibSmooth, GlideStepAndClamp) {
  struct Row {
    int16_t current, target, factor, l1, l2, out;
  } rows[] = {
      {8192, 512, 0, 4096, 16384, 8192},         // f = 0: 16 x target at once
      {8192, 1022, 0, 16384, 4096, 16352},       // limits in either order
      {8192, 1022, 32767, 4096, 16384, 8193},    // f ~ 1: still one step toward the target
      {8192, 257, 32767, 4096, 16384, 8191},     // ... downwards too
      {8192, 1022, 16384, 4096, 16384, 12272},   // half way
      {8192, 1022, 0, 4096, 12000, 12000},       // clamped
      {-8192, -512, 16384, -4096, 16384, 8192},  // magnitudes
  };
  for (const Row& r : rows) {
    int16_t out = 0;
    ASSERT_EQ(mmb_smooth_clamp_q13(r.current, r.target, r.factor, r.l1, r.l2, &out), 0);
    EXPECT_EQ(out, r.out) << r.current << " " << r.target << " " << r.factor;
  }
  EXPECT_EQ(mmb_smooth_clamp_q13(1, 1, 1, 1, 1, nullptr), 2);
}

}  // namespace
