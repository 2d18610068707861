// Windowed minimum tracker, block-minimum follower and decibel floor trackers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>

#include "vx_filter.h"
#include "vx_fixed.h"
#include "vx_test_util.h"

namespace {

TEST(VxMinwin, InitClampsTheSubWindowCount) {
  struct Case {
    int32_t s, count;
  } const cases[] = {{1, 2}, {2, 2}, {10, 10}, {40, 40}, {50, 40}};
  for (const Case& c : cases) {
    vx_minwin_t t;
    EXPECT_EQ(vx_minwin_init(&t, 5, c.s), c.count - 1) << c.s;
    EXPECT_EQ(t.sub_count, c.count);
    EXPECT_EQ(t.cur_index, c.count - 1);
    EXPECT_EQ(t.counter, 4);
    EXPECT_EQ(t.minimum, 128);
    for (int32_t k = 0; k < c.count; ++k) EXPECT_EQ(t.minima[k], 128);
  }
}

TEST(VxMinwin, FirstUpdateOpensSubWindowZero) {
  struct Case {
    int32_t x, flags, minimum, index;
  } const cases[] = {
      {500, 3, 128, 1},       // rescan moves the minimum to index 1, the value is stored
      {100, 3, 100, 0},       // a value below 128 is the new minimum
      {VX_MAX32, 2, 128, 1},  // 2^31 - 1 is not stored: only the rescan flag
  };
  for (const Case& c : cases) {
    vx_minwin_t t;
    vx_minwin_init(&t, 4, 3);
    EXPECT_EQ(vx_minwin_update(&t, c.x), c.flags) << c.x;
    EXPECT_EQ(t.cur_index, 0);
    EXPECT_EQ(t.counter, 0);
    EXPECT_EQ(t.minimum, c.minimum) << c.x;
    EXPECT_EQ(t.min_index, c.index) << c.x;
    EXPECT_EQ(t.minima[0], c.x);
  }
}

TEST(VxMinwin, MinimumCoversTheLastSubWindows) {
  // After the start-up values have left, the minimum is that of the values of
  // the S - 1 completed sub-windows and the one being filled.
  const int32_t l = 7, s = 5;
  vx_minwin_t t;
  vx_minwin_init(&t, l, s);
  vx_test::Lcg g{21};
  std::deque<int32_t> seen;
  for (int32_t n = 0; n < 600; ++n) {
    const int32_t x = g.Range(1000, 1 << 20);
    const int32_t flags = vx_minwin_update(&t, x);
    seen.push_back(x);
    const size_t keep = (size_t)((s - 1) * l + t.counter + 1);
    while (seen.size() > keep) seen.pop_front();
    if (n < s * l) continue;
    const int32_t want = *std::min_element(seen.begin(), seen.end());
    ASSERT_EQ(t.minimum, want) << n;
    ASSERT_EQ(t.minima[t.min_index], want) << n;
    if (t.counter != 0 && x == want) {
      ASSERT_EQ(flags, 3) << n;
    }
  }
}

TEST(VxMinTrack3, FullWeightKeepsTheMinimumExceptForDrops) {
  int32_t c = 0, m = 5000;
  const int32_t block[] = {7000, 6000, 9000};
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) vx_min_track3(&block[i], &c, &m, 32767, i);
    EXPECT_EQ(m, 5000);
    EXPECT_EQ(c, 6000);
  }
  const int32_t low = 4000;
  vx_min_track3(&low, &c, &m, 32767, 1);
  EXPECT_EQ(m, 4000);
  // A half weight moves halfway toward the last block minimum at a block start.
  int32_t c2 = 2000, m2 = 6000;
  const int32_t x = 9000;
  vx_min_track3(&x, &c2, &m2, 16384, 0);
  EXPECT_EQ(m2, 4000);
  EXPECT_EQ(c2, 9000);
}

TEST(VxDbFloor, LevelsInQuarterDecibels) {
  const vx_floor_prm_t p = {32767, -32768, 0, 0, 0};
  struct Case {
    int32_t x, i;
    int16_t level;
  } const cases[] = {
      {1 << 30, 0, -771},
      {1, 0, -23889},
      {1000, 31, 7679},
      {1 << 16, 16, 771},
  };
  for (const Case& c : cases) {
    int16_t lev = 0, fl = 0;
    vx_db_floor_track(c.x, c.i, &lev, &fl, 0, 0, &p, 1);
    EXPECT_EQ(lev, c.level) << c.x << " I " << c.i;
    EXPECT_EQ(fl, 0);  // frozen
  }
}

TEST(VxDbFloor, BoundsRatesAndDecisions) {
  const vx_floor_prm_t p = {2560, -5120, 768, 16384, 8192};  // U 10 dB, B -20 dB, M 3 dB
  int16_t lev = 0, fl = 0;
  // Non-positive values give the lower bound.
  for (int32_t x : {0, -5}) {
    vx_db_floor_track(x, 0, &lev, &fl, 0, 0, &p, 1);
    EXPECT_EQ(lev, p.lower);
  }
  // Rising and falling rates: the floor moves by 2 d rate rounded to Q15.
  fl = 0;
  vx_db_floor_track(1000, 31, &lev, &fl, 0, 0, &p, 0);  // 7679 above the floor
  EXPECT_EQ(fl, (int16_t)((2 * 7679 * 16384 + 0x8000) >> 16));
  fl = 9000;
  vx_db_floor_track(1000, 31, &lev, &fl, 0, 0, &p, 0);
  EXPECT_EQ(fl, (int16_t)(9000 + ((2 * (7679 - 9000) * 8192 + 0x8000) >> 16)));
  // The stored floor stays above U; the decision clamps it to U: T = U + M.
  EXPECT_GT(fl, p.upper);
  const int16_t kept = fl;
  EXPECT_EQ(vx_db_floor_track(1000, 31, &lev, &fl, 0, 0, &p, 1), 1);  // 7679 > 3328
  EXPECT_EQ(fl, kept);
  // Mode 1 ignores the floor and uses the rate given.
  struct Case {
    int32_t x, i, want;
  } const cases[] = {{1000, 31, 1}, {1 << 16, 16, 0}, {10, 31, 0}};
  for (const Case& c : cases) {
    int16_t f = -30000;
    EXPECT_EQ(vx_db_floor_track(c.x, c.i, &lev, &f, 1, 16384, &p, 0), c.want) << c.x;
  }
  // Mode 0 with a low floor: T = max(floor, B) + M.
  fl = -20000;
  EXPECT_EQ(vx_db_floor_track(1 << 16, 16, &lev, &fl, 0, 0, &p, 1), 1);  // 771 > -4352
}

TEST(VxDbFloor, BandsSmoothAndCountDecisions) {
  int32_t mant[3] = {0, 0, 0};
  int16_t expo[3] = {31, 31, 31}, floor[3] = {0, 0, 0};
  vx_db_bands_t st = {3, 1, 0, 0, mant, expo, floor};
  int16_t prm[32] = {};
  prm[4] = 0;  // no smoothing: the mantissa takes the new power
  prm[26] = 2560;
  prm[27] = -5120;
  prm[28] = 768;
  const int32_t pw[3] = {1000, 1, 1 << 20};  // 30 dB, 0 dB, 60 dB against T = 3 dB
  int16_t dec[3], lev[3];
  EXPECT_EQ(vx_db_floor_track_bands(&st, dec, pw, 31, prm, lev, 0, 0), 2);
  EXPECT_EQ(lev[0], 7679);
  EXPECT_EQ(dec[0], 1);
  EXPECT_EQ(dec[1], 0);
  EXPECT_EQ(dec[2], 1);
  // Exponent 0 = 31 - q, mantissas normalised.
  EXPECT_EQ(mant[0], 1000 << vxf_norm32(1000));
  EXPECT_EQ(expo[0], vxf_norm32(1000));
}

}  // namespace
