// Angle kit, block-floating-point pairs, hold detector, band smoothing,
// tuning validators and the sector and growth records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mm_blocks.h"

namespace {

TEST(MmAngle, TableSineAndArcCosine) {
  EXPECT_EQ(mm_sin_deg(200), 0);
  EXPECT_EQ(mm_sin_deg(180), 0);
  EXPECT_EQ(mm_sin_deg(-135), -mm_sin_deg(45));
  EXPECT_EQ(mm_sin_deg(91), mm_sin_deg(89));
  EXPECT_EQ(mm_sin_deg(90), 0x7FFFFFFF);
  EXPECT_EQ(mm_sin_deg(30), 1073741824);  // exactly one half
  EXPECT_EQ(mm_acos_deg(0), 90);
  EXPECT_EQ(mm_acos_deg(0x7FFFFFFF), 0);
  EXPECT_EQ(mm_acos_deg(INT32_MIN), 180);
  EXPECT_EQ(mm_acos_deg(1073741824), 60);
  // Half-way between the entries of 60 and 61 degrees: the smaller angle.
  const int64_t mid = ((int64_t)mm_cos_table[60] + mm_cos_table[61]) / 2;
  EXPECT_EQ(mm_acos_deg((int32_t)mid), 60);
  for (int i = 1; i <= 180; ++i) ASSERT_LT(mm_cos_table[i], mm_cos_table[i - 1]) << i;
}

TEST(MmAngle, ArcTangentInSixtyFourthsOfADegree) {
  EXPECT_EQ(mm_atan2_deg(0, 0), 5760);
  EXPECT_EQ(mm_atan2_deg(0, -3), -5760);
  EXPECT_EQ(mm_atan2_deg(-5, 0), 11520);
  EXPECT_EQ(mm_atan2_deg(7, 0), 0);
  // 45 degrees is 2880; the Q15 polynomial gives atan(1) / pi = 0.2503 at
  // x = 32767, so the arithmetic lands 4/64 degree short.
  EXPECT_EQ(mm_atan2_deg(1, 1), 2876);
  EXPECT_EQ(mm_atan2_deg(-1, 1), 8643);    // (184320 - 46031) >> 4
  EXPECT_EQ(mm_atan2_deg(-1, -1), -8644);  // (46031 - 184320) >> 4, toward minus infinity
  // Against the exact angle over all quadrants, within a quarter degree.
  for (double deg = -179; deg < 180; deg += 7.3) {
    const double r = 1e9;
    const int32_t x = (int32_t)std::lround(r * std::cos(deg * M_PI / 180));
    const int32_t y = (int32_t)std::lround(r * std::sin(deg * M_PI / 180));
    const int16_t a = mm_atan2_deg(x, y);
    EXPECT_NEAR(a / 64.0, deg, 0.25) << deg;
    if (x < 0 && y > 0) {
      EXPECT_TRUE(a >= 5760 && a <= 11520) << deg;
    }
    if (x < 0 && y < 0) {
      EXPECT_TRUE(a >= -11520 && a <= -5760) << deg;
    }
  }
}

TEST(MmAngle, PeakNearestToTheStart) {
  const std::vector<int16_t> up = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<int16_t> down = {8, 7, 6, 5, 4, 3, 2, 1};
  const int32_t n = (int32_t)up.size();
  EXPECT_EQ(mm_peak_near(up.data(), n, 0), n - 1);
  EXPECT_EQ(mm_peak_near(up.data(), n, n - 1), n - 1);
  EXPECT_EQ(mm_peak_near(down.data(), n, 0), 0);
  EXPECT_EQ(mm_peak_near(down.data(), n, n - 1), 0);
  for (int32_t s = 1; s < n - 1; ++s) {
    EXPECT_EQ(mm_peak_near(up.data(), n, s), s);
    EXPECT_EQ(mm_peak_near(down.data(), n, s), s);
  }
  // Peaks at 2 and 8, start 5 in a valley: equal distance gives the lower.
  const std::vector<int16_t> two = {0, 1, 5, 3, 2, 1, 2, 3, 5, 1, 0};
  EXPECT_EQ(mm_peak_near(two.data(), 11, 5), 2);
  EXPECT_EQ(mm_peak_near(two.data(), 11, 6), 8);
  EXPECT_EQ(mm_peak_near(two.data(), 11, 4), 2);
  EXPECT_EQ(mm_peak_near(two.data(), 11, -4), 2);  // start clamped to 0; v[0] < v[1]: walk up
}

double Worth(vx_bfp_t v) { return std::ldexp((double)v.mantissa, -(int16_t)v.exponent); }

TEST(MmBfp, PackSubtractDivide) {
  const vx_bfp_t p = mm_bfp_pack(-5, -2);
  EXPECT_EQ(p.mantissa, -5);
  EXPECT_EQ(p.exponent, 0xFFFE);  // zero-extended low 16 bits
  const vx_bfp_t z = mm_bfp_sub(0x30000000, 20, 0x30000000, 20);
  EXPECT_EQ(z.mantissa, 0);
  const vx_bfp_t d = mm_bfp_sub(3 << 20, 20, 1 << 28, 28);
  EXPECT_DOUBLE_EQ(Worth(d), 2.0);
  // b = -2^31 subtracts 2^31 - 1.
  const vx_bfp_t m = mm_bfp_sub(0, 31, INT32_MIN, 0);
  EXPECT_DOUBLE_EQ(Worth(m), 2147483647.0);

  const vx_bfp_t q = mm_bfp_div(3 << 10, 10, 1 << 20, 22);  // 3 / 0.25
  EXPECT_NEAR(Worth(q), 12.0, 1e-6);
  EXPECT_GE(q.mantissa, 0x40000000);  // full 32-bit mantissa
  const vx_bfp_t q2 = mm_bfp_div(-7, 3, 1 << 30, 30);
  EXPECT_NEAR(Worth(q2), -7.0 / 8, 1e-6);

  // A zero divisor saturates by the dividend's sign, normalised.
  const vx_bfp_t pos = mm_bfp_div(12345, 0, 0, 0);
  const vx_bfp_t neg = mm_bfp_div(-12345, 0, 0, 0);
  EXPECT_EQ(pos.mantissa, 0x7FFFFFFF);
  EXPECT_EQ(neg.mantissa, INT32_MIN);
  EXPECT_EQ((int16_t)pos.exponent, 0 + 29 - 0 + 17 - 0 + 0);
  // A zero dividend: mantissa 0, exponent ae + 29 - be - nb.
  const vx_bfp_t zero = mm_bfp_div(0, 5, 1 << 20, 8);
  EXPECT_EQ(zero.mantissa, 0);
  EXPECT_EQ((int16_t)zero.exponent, 5 + 29 - 8 - 10);
}

struct HoldRig {
  mm_hold_state_t st{0, 0};
  mm_hold_tuning_t tun{3, 2, 6, 100};
  mm_hold_frame_t fr{10, 20, 0, 0};  // threshold above the measure: counts up
  int16_t selector[2] = {0, 0};
  mm_hold_select_t sel{selector, 1};
  int16_t a[8] = {0, 0, 100, 100, 100, 100, 0, 0};
  int16_t b[8] = {0, 0, 100, 100, 100, 100, 0, 0};
  void Step(int16_t ea = 0, int16_t eb = 0) { mm_hold_detect(&st, &tun, &fr, &sel, a, b, ea, eb); }
};

TEST(MmHold, ArmsCountsKeepsAndReleases) {
  HoldRig r;
  r.fr.trigger = 1;
  r.Step();
  EXPECT_EQ(r.st.flag, 0);  // trigger 1 does not arm
  r.fr.trigger = 2;
  r.Step();
  EXPECT_EQ(r.st.flag, 1);
  EXPECT_EQ(r.st.counter, 0);  // not counted in the arming frame
  r.selector[1] = 1;           // keeps the hold
  r.Step();
  r.Step();
  r.Step();  // reaches N = 3: A's band 0.7 x 400 <= B's 400, selected: kept
  EXPECT_EQ(r.st.flag, 1);
  EXPECT_EQ(r.st.counter, 2);  // N - 1
  r.fr.measure = 30;           // measure above threshold: counts down, never below 0
  for (int i = 0; i < 5; ++i) r.Step();
  EXPECT_EQ(r.st.counter, 0);
  r.fr.measure = 10;
  r.selector[1] = 0;
  r.fr.level = 101;  // the level alone keeps it
  for (int i = 0; i < 3; ++i) r.Step();
  EXPECT_EQ(r.st.flag, 1);
  EXPECT_EQ(r.st.counter, 2);
  r.fr.level = 100;  // neither: released at N
  r.Step();
  EXPECT_EQ(r.st.flag, 0);
  EXPECT_EQ(r.st.counter, 0);
}

TEST(MmHold, BandRatioAndEmptyBand) {
  HoldRig r;
  r.st = {1, 2};
  r.selector[1] = 1;
  r.Step(1, 0);  // A counts twice B: 0.7 x 800 > 400: released
  EXPECT_EQ(r.st.flag, 0);
  HoldRig e;
  e.st = {1, 2};
  e.selector[1] = 1;
  e.tun.band_start = 6;
  e.tun.band_end = 6;  // empty band passes the ratio test
  e.Step(5, 0);
  EXPECT_EQ(e.st.flag, 1);
  EXPECT_EQ(e.st.counter, 2);
}

// The last edge lies above the bins: a band index passing 16 would end the
// routine with x unchanged.
constexpr int16_t kEdges[17] = {1, 7, 10, 13, 17, 21, 25, 30, 35, 41, 48, 56, 65, 75, 87, 101, 600};

TEST(MmBandSmooth, ConstantStaysAndBinZeroKept) {
  for (int32_t n : {65, 129, 257, 513}) {
    std::vector<int16_t> x(n, 16384);
    mm_band_smooth(x.data(), kEdges, n);
    for (int32_t i = 1; i < n; ++i) ASSERT_NEAR(x[i], 16384, 8) << n << " bin " << i;
  }
}

TEST(MmBandSmooth, WindowWidensWithTheBand) {
  // An impulse spreads over 3 bins in band 1 and over 13 in the top bands.
  std::vector<int16_t> x(257, 0);
  x[3] = 16384;
  x[200] = 16384;
  x[0] = -5;
  mm_band_smooth(x.data(), kEdges, 257);
  EXPECT_EQ(x[0], -5);  // bin 0 is never written
  EXPECT_EQ(x[3], (2 * 16384 * 21845) >> 16);
  EXPECT_EQ(x[2], (2 * 16384 * 5461) >> 16);
  EXPECT_EQ(x[5], 0);
  EXPECT_EQ(x[194], (2 * 16384 * 669) >> 16);
  EXPECT_EQ(x[200], (2 * 16384 * 4681) >> 16);
}

TEST(MmBandSmooth, BandIndexPastSixteenLeavesXUnchanged) {
  int16_t edges[17];
  memcpy(edges, kEdges, sizeof(edges));
  edges[16] = 129;  // bin 130 would be in band 18
  std::vector<int16_t> x(257);
  for (int i = 0; i < 257; ++i) x[i] = (int16_t)((i * 37) % 1000);
  const auto before = x;
  mm_band_smooth(x.data(), edges, 257);
  EXPECT_EQ(x, before);
  mm_band_smooth(x.data(), edges, 129);  // 129 bins: the main pass ends at bin 122
  EXPECT_NE(x, before);
}

TEST(MmBandSmooth, TablesThatWouldReadOutsideAreClampedOrRefused) {
  // All edges above the last bin: bins 1..5 would use the 13-tap window and
  // read below bin 0. Unvalidated, the routine leaves x as it is.
  int16_t high[17];
  for (auto& e : high) e = 600;
  std::vector<int16_t> x(129);
  for (int i = 0; i < 129; ++i) x[i] = (int16_t)(i * 100);
  const auto before = x;
  mm_band_smooth(x.data(), high, 129);
  EXPECT_EQ(x, before);
  // Validated, the first edge comes down to 1 and every window fits.
  EXPECT_EQ(mm_validate_band_edges(high, 129), 0);
  EXPECT_EQ(high[0], 1);
  EXPECT_EQ(high[1], 600);
  mm_band_smooth(x.data(), high, 129);
  EXPECT_NE(x, before);
  EXPECT_EQ(mm_validate_band_edges(nullptr, 129), -1);
  // Too few bins for the tail windows: unchanged.
  std::vector<int16_t> small(12, 1000);
  small[5] = 9000;
  const auto small_before = small;
  mm_band_smooth(small.data(), kEdges, 12);
  EXPECT_EQ(small, small_before);
}

TEST(MmTuning, ValidatorA) {
  std::vector<int16_t> w(160, 0);
  w[96] = 0;
  w[4] = 300;
  w[5] = 10;
  w[117] = 999;
  w[2] = 99;
  w[63] = 0;
  EXPECT_EQ(mm_validate_tuning_a(w.data(), 2, 257, 512), -1);
  EXPECT_EQ(w[96], 1);
  EXPECT_EQ(w[4], 252);
  EXPECT_EQ(w[5], 256);  // min(10, 256) raised to w4 + 4 = 256
  EXPECT_EQ(w[117], 180);
  EXPECT_EQ(w[2], 99);  // mode words untouched
  EXPECT_EQ(w[63], 0);
  EXPECT_EQ(mm_validate_tuning_a(w.data(), 1, 129, 256), 0);
  EXPECT_EQ(w[4], 124);
  EXPECT_EQ(w[2], 6);
  EXPECT_EQ(w[3], 31);
  EXPECT_EQ(w[61], 2);
  EXPECT_EQ(w[63], 1);
  int32_t v28;
  memcpy(&v28, &w[28], 4);
  EXPECT_EQ(v28, 66000);
  EXPECT_EQ(mm_validate_tuning_a(w.data(), 0, 129, 256), 0);
  EXPECT_EQ(w[3], 61);
  EXPECT_EQ(w[61], 1);
  EXPECT_EQ(mm_validate_tuning_a(nullptr, 0, 129, 256), -1);
}

TEST(MmTuning, ValidatorBAndItsDefaults) {
  for (int32_t n : {257, 129}) {
    std::vector<int16_t> w(64, 0);
    w[25] = 1000;
    w[26] = 1000;
    w[18] = 30;
    w[22] = 40;
    w[23] = 5;
    w[27] = 500;
    mm_validate_tuning_b(w.data(), n);
    const int16_t m = n == 257 ? 513 : 257;
    EXPECT_EQ(w[25], m);
    EXPECT_EQ(w[26], m);
    EXPECT_EQ(w[23], 70);  // raised to w18 + w22
    EXPECT_EQ(w[27], 40);  // at most w23 - w18
    EXPECT_EQ(w[20], 10);
  }
  std::vector<int16_t> block(30848 / 2 + 8, 0x5555);
  mm_default_tuning_b(block.data(), 129);
  EXPECT_EQ(block[0], 29);
  EXPECT_EQ(block[8], 128);
  EXPECT_EQ(block[26], 129);
  int32_t v;
  memcpy(&v, &block[30], 4);
  EXPECT_EQ(v, 93061);
  memcpy(&v, reinterpret_cast<uint8_t*>(block.data()) + 128, 4);
  EXPECT_EQ(v, 0x1000000);
  memcpy(&v, reinterpret_cast<uint8_t*>(block.data()) + 15484, 4);
  EXPECT_EQ(v, 0x1000000);
  memcpy(&v, reinterpret_cast<uint8_t*>(block.data()) + 15488, 4);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(block[30848 / 2], 0x5555);  // nothing past the state
  // The defaults pass their own validator unchanged.
  std::vector<int16_t> copy(block.begin(), block.begin() + 64);
  mm_validate_tuning_b(copy.data(), 129);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), block.begin()));
}

TEST(MmTuning, ValidatorsCAndD) {
  std::vector<int16_t> c(32, 0);
  c[7] = -4;
  c[8] = -9;
  c[9] = 20000;
  c[13] = 600;
  c[15] = 700;
  EXPECT_EQ(mm_validate_tuning_c(c.data(), 0, 512), 0);
  EXPECT_EQ(c[7], 0);
  EXPECT_EQ(c[8], 0);
  EXPECT_EQ(c[9], 20000);  // bit 6 of word 0 clear
  // First and last bin stay within the 255 bin directions of the record;
  // the fill range may reach on to n.
  EXPECT_EQ(c[13], 255);
  EXPECT_EQ(c[14], 255);
  EXPECT_EQ(c[15], 255);
  const struct {
    int16_t first, last, fill_end;
    int32_t n;
    int16_t want_first, want_last, want_fill_end;
  } rows[] = {{8, 256, 400, 513, 8, 255, 400},
              {8, 255, 0, 513, 8, 255, 255},
              {300, 100, 600, 513, 255, 255, 513},
              {8, 200, 200, 129, 8, 129, 129},
              {-5, 100, 120, 257, 0, 100, 120}};
  for (const auto& r : rows) {
    std::vector<int16_t> t(32, 0);
    t[13] = r.first;
    t[14] = r.last;
    t[16] = r.fill_end;
    mm_validate_tuning_c(t.data(), 0, r.n);
    EXPECT_EQ(r.want_first, t[13]) << r.first << " " << r.last << " n " << r.n;
    EXPECT_EQ(r.want_last, t[14]) << r.first << " " << r.last << " n " << r.n;
    EXPECT_EQ(r.want_fill_end, t[16]) << r.first << " " << r.last << " n " << r.n;
  }
  c[0] = 0x40;
  mm_validate_tuning_c(c.data(), 0, 512);
  EXPECT_EQ(c[9], 16384);
  std::vector<int16_t> d(32, 0);
  d[17] = 0;
  d[18] = 999;
  d[23] = 9;
  d[24] = -1;
  EXPECT_EQ(mm_validate_tuning_d(d.data(), 0, 257), 0);
  EXPECT_EQ(d[17], 1);
  EXPECT_EQ(d[18], 257);
  EXPECT_EQ(d[23], 3);
  EXPECT_EQ(d[24], 0);
  EXPECT_EQ(mm_validate_tuning_c(nullptr, 0, 1), -1);
  EXPECT_EQ(mm_validate_tuning_d(nullptr, 0, 1), -1);
}

TEST(MmRecords, SectorDefaults) {
  EXPECT_EQ(mm_sector_init(nullptr), 112);
  mm_sector_t s;
  memset(&s, 0xA5, sizeof(s));
  EXPECT_EQ(mm_sector_init(&s), 0);
  EXPECT_EQ(s.sector_count, 4);
  EXPECT_EQ(s.centres_b[3], 315);
  EXPECT_EQ(s.values_bcd[2][3], -1);
  EXPECT_EQ(s.rising[2], 330);
  EXPECT_EQ(s.falling[4], 345);
  EXPECT_EQ(s.falling[1], 300);
  EXPECT_EQ(s.offset, -256);
  EXPECT_EQ(s.tables[1][2], 255);
}

TEST(MmRecords, GrowthStepsFromTheBaseToTheMaximum) {
  mm_growth_tuning_t t{1, 0, 20000, 60000, 32768, 1 << 16};  // ratio 2.0 (16 integer bits)
  EXPECT_EQ(mm_growth_init(&t, nullptr), 16);
  mm_growth_t g;
  ASSERT_EQ(mm_growth_init(&t, &g), 0);
  EXPECT_EQ(g.current_step, -1);
  EXPECT_EQ(g.target, 20000);
  mm_growth_update(&t, &g);
  EXPECT_EQ(g.applied_step, -1);
  EXPECT_EQ(g.target, 20000);
  g.current_step = 0;
  mm_growth_update(&t, &g);
  EXPECT_EQ(g.target, 32768);  // step 0: exactly the base
  g.current_step = 5;
  mm_growth_update(&t, &g);
  EXPECT_EQ(g.target, 60000);  // above the maximum
  EXPECT_EQ(g.applied_step, 5);
  mm_growth_tuning_t off = t;
  off.enable = 0;
  g.current_step = 0;
  mm_growth_update(&off, &g);
  EXPECT_EQ(g.target, 60000);  // bit 0 clear: nothing changes
}

}  // namespace
