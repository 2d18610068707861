// Spectral noise and gain state: set-up, noise update, gain slew, the gain
// update and the time and band smoothing of the gain curve.
#include "mm_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vpb_noise.h"

namespace {

mm_spec_tuning_t Tuning() {
  mm_spec_tuning_t t{};
  t.tracker_cfg_a = vpb_minstat_defaults(0, 256);
  t.tracker_cfg_b = vpb_minstat_defaults(0, 128);
  t.noise_init = 100;
  t.range_lo = 10;
  t.range_hi = 20;
  for (int b = 0; b < MM_SPEC_BANDS; ++b) t.band_gain[b] = (int16_t)(1000 * b);
  t.gain_start = 5000;
  t.noise_alpha = 29491;
  t.gain_thr = 20000;
  t.noise_beta = 32767;
  t.slew_up = 16384;
  t.slew_down = 16384;
  return t;
}

struct Record {
  std::vector<uint64_t> mem;
  mm_spec_state_t* st;
  Record(const mm_spec_tuning_t& t, int32_t wide, int32_t n) {
    const int32_t size = mm_spec_init(&t, nullptr, wide, n);
    mem.assign((size_t)size / 8 + 1, 0x5A5A5A5A5A5A5A5Aull);
    st = reinterpret_cast<mm_spec_state_t*>(mem.data());
    EXPECT_EQ(0, mm_spec_init(&t, st, wide, n));
  }
};

TEST(SpecSetup, SizeQueryAndStartValues) {
  mm_spec_tuning_t t = Tuning();
  const uint32_t a = vpb_minstat_init(&t.tracker_cfg_a, nullptr);
  EXPECT_EQ((int32_t)(38152 + 2 * ((a + 7) & ~7u)), mm_spec_init(&t, nullptr, 1, 512));
  // A larger tracker B gets halves of its own size.
  std::swap(t.tracker_cfg_a, t.tracker_cfg_b);
  const uint32_t b = vpb_minstat_init(&t.tracker_cfg_b, nullptr);
  EXPECT_EQ((int32_t)(38152 + 2 * ((b + 7) & ~7u)), mm_spec_init(&t, nullptr, 1, 512));

  t = Tuning();
  struct Case {
    int32_t wide, n;
    int16_t bins, half, len;
  } cases[] = {{1, 512, 513, 257, 513},
               {0, 512, 257, 257, 513},
               {0, 128, 65, 65, 129},
               {1, 64, 65, 33, 65},
               {1, 300, 257, 129, 257}};
  for (const Case& c : cases) {
    Record r(t, c.wide, c.n);
    EXPECT_EQ(c.bins, r.st->bins) << c.n;
    EXPECT_EQ(c.half, r.st->half_bins) << c.n;
    EXPECT_EQ(c.len, r.st->len) << c.n;
  }
  Record r(t, 1, 512);
  mm_spec_state_t* st = r.st;
  EXPECT_EQ(15, st->mag_exp);
  EXPECT_EQ(15, st->noise_b_exp);
  EXPECT_EQ(15, st->spec_p_exp);
  EXPECT_EQ(0, st->aux_7_exp);
  EXPECT_EQ(0, st->level_q_exp);
  EXPECT_EQ(0, st->level_q_started);
  EXPECT_EQ(1, st->frame_count);
  EXPECT_EQ(1, st->tracker_first);
  EXPECT_EQ(100, st->noise_b[512]);
  EXPECT_EQ(100, st->noise_b2[0]);
  EXPECT_EQ(0, st->noise_a[3]);
  EXPECT_EQ(16384, st->gain[7]);
  EXPECT_EQ(16384, st->gain_target[512]);
  EXPECT_EQ(16384, st->gain_copy[512]);
  EXPECT_EQ((16384 - 18000) >> 1, st->band_weight[18]);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(st) + 38152, reinterpret_cast<uint8_t*>(st->tracker_a));
  t.flags = 1 << 12;
  Record s(t, 1, 512);
  EXPECT_EQ(5000, s.st->gain_1[100]);
  EXPECT_EQ(16384, s.st->gain_copy[100]);
}

TEST(SpecSlew, FollowsTheTargetBySpeechAndCoefficient) {
  mm_spec_tuning_t t = Tuning();
  Record r(t, 0, 256);
  mm_spec_state_t* st = r.st;
  mm_activity_state_t act{};
  for (int k = 0; k < 129; ++k) st->gain_target[k] = 4000;
  act.vad = 1;
  mm_spec_gain_slew(&t, st, &act);
  EXPECT_EQ(0, st->gain[0]);
  EXPECT_EQ(4000, st->gain[1]);
  EXPECT_EQ(4000, st->gain[128]);
  EXPECT_EQ(16384, st->gain[129]);  // beyond bins
  act.vad = 0;
  t.slew_down = 32767;
  for (int k = 0; k < 129; ++k) st->gain_target[k] = 100;
  mm_spec_gain_slew(&t, st, &act);
  EXPECT_GE(st->gain[5], 3999);  // almost unchanged
  t.slew_up = 16384;
  for (int k = 0; k < 129; ++k) st->gain_target[k] = 12000;
  const int16_t before = st->gain[5];
  mm_spec_gain_slew(&t, st, &act);
  EXPECT_EQ(12000 + ((before - 12000) >> 1), st->gain[5]);  // rounded down
}

TEST(SpecNoise, SmoothsWhereThePriorGainIsLowAndHoldsElsewhere) {
  mm_spec_tuning_t t = Tuning();
  Record r(t, 0, 256);
  mm_spec_state_t* st = r.st;
  // Noise-only bins (mag equal to the noise estimate) and a loud bin.
  st->noise_a_exp = 15;
  st->noise_b_exp = 15;
  st->mag_exp = 15;
  for (int k = 0; k < 129; ++k) st->mag[k] = 100;
  st->mag[10] = 30000;
  st->noise_smooth_exp = 15;
  st->noise_smooth[10] = 77;
  mm_spec_noise_update(&t, st);
  EXPECT_EQ(15, st->noise_max_exp);
  EXPECT_EQ(100, st->noise_max[5]);
  // Value of a bin: mantissa * 2^-exponent. The noise bins move by (1 - alpha)
  // toward 4 beta times the magnitude (beta Q15); the loud bin's smoothed
  // noise is held.
  auto value = [&](int k) { return st->noise_smooth[k] * std::ldexp(1.0, -st->noise_smooth_exp); };
  const double mag = 100 * std::ldexp(1.0, -15);
  EXPECT_NEAR(4 * mag * (1 - 29491 / 32768.0), value(5), mag * 0.01);
  EXPECT_NEAR(77 * std::ldexp(1.0, -15), value(10), mag * 0.01);
  EXPECT_EQ(0, st->noise_smooth[0]);  // bin 0 untouched
  // An all-zero result keeps the exponent at w - 16, clamped.
  Record z(t, 0, 256);
  z.st->mag_exp = 40;
  z.st->noise_smooth_exp = 15;
  mm_spec_noise_update(&t, z.st);
  EXPECT_EQ(15, z.st->noise_smooth_exp);  // w = min(54, 31) = 31
  z.st->mag_exp = -20;
  mm_spec_noise_update(&t, z.st);
  EXPECT_EQ(-22, z.st->noise_smooth_exp);
}

// Suppression tuning words of the gain steps.
struct Words {
  int16_t w[200] = {};
  int16_t params[120] = {};
  Words() {
    w[37] = 10;
    w[38] = 20;
    w[39] = 40;
    w[49] = 0;  // no memory: the gain is the new ratio
    w[50] = 0;
    w[51] = 8192;                      // t = q / 4 ... times 4 below: G = q
    w[118] = w[119] = w[120] = 16384;  // over-estimation 0.5 (Q15)
    w[121] = 1000;
    w[168] = 3000;
    params[111] = params[112] = params[113] = 16384;
  }
};

// The over-estimation factors are Q12 (4096 = 1.0): q = S / (alpha P) in Q14
// where S is not below P, and 1 / (2 alpha) where it is.
TEST(SpecGainUpdate, RatioCappedAndFloored) {
  mm_spec_tuning_t t = Tuning();
  Record r(t, 0, 256);
  mm_spec_state_t* st = r.st;
  Words w;
  w.w[118] = 32767;  // low band (bins below 10): q = 2048 at S = P
  w.w[119] = 4096;   // middle band
  w.w[120] = 32767;  // high band (from bin 40)
  w.w[168] = 9000;
  w.w[121] = 2000;
  mm_spec_caller_t caller{1, 1, 1, 0};
  st->mag_exp = 15;
  st->spec_p_exp = 15;
  for (int k = 0; k < 129; ++k) {
    st->mag[k] = 1000;
    st->spec_p[k] = 1000;
  }
  st->mag[3] = 20000;  // ratio far above 1.0
  st->mag[5] = 1;      // below the noise: q = 1024, floored at word 168
  st->mag[10] = 1;     // the bin at word 37, middle factor: q = 8192, above the floor
  st->mag[45] = 1;     // above word 37: q = 1024, floored at word 121
  mm_gain_update(w.w, st, w.params, &caller, 0);
  EXPECT_EQ(16384, st->gain_1[3]);
  EXPECT_EQ(9000, st->gain_1[5]);
  EXPECT_EQ(9000, st->gain_1[7]);  // q = 2048
  EXPECT_EQ(9000, st->gain_1[10]);
  EXPECT_EQ(16384, st->gain_1[15]);
  EXPECT_EQ(2000, st->gain_1[45]);
  EXPECT_EQ(2048, st->gain_1[50]);
  EXPECT_EQ(16384, st->gain_1[0]);  // bin 0 untouched
  // The previous gain's weight and the offset (words 49, 50).
  w.w[49] = 16384;
  w.w[50] = 1024;
  mm_gain_update(w.w, st, w.params, &caller, 0);
  EXPECT_NEAR(2048 / 2 + 1024, st->gain_1[50], 1);
  // N = 1 leaves G unchanged.
  st->bins = 1;
  st->mag[50] = 20000;
  mm_gain_update(w.w, st, w.params, &caller, 0);
  EXPECT_NEAR(2048 / 2 + 1024, st->gain_1[50], 1);
}

TEST(SpecGainUpdate, FactorsByBandAndSource) {
  mm_spec_tuning_t t = Tuning();
  Record r(t, 0, 256);
  mm_spec_state_t* st = r.st;
  Words w;
  w.w[168] = 0;
  w.w[121] = 0;
  w.w[118] = 8192;   // q = 8192 at S = P
  w.w[119] = 4096;   // q = 16384
  w.w[120] = 32767;  // q = 2048
  st->mag_exp = 15;
  st->spec_p_exp = 15;
  for (int k = 0; k < 129; ++k) {
    st->mag[k] = 1000;
    st->spec_p[k] = 1000;
  }
  // Between words 38 and 39 the factor moves from the middle one with the
  // distance from word 37: with a slope of 1/10 (Q14) it reaches the high
  // factor at bin 20 = word 37 + 10, where a distance from word 38 would
  // still give the middle one.
  st->inv_range = 1638;
  mm_spec_caller_t own{1, 1, 1, 0};
  mm_gain_update(w.w, st, w.params, &own, 0);
  EXPECT_EQ(8192, st->gain_1[5]);
  EXPECT_EQ(16384, st->gain_1[15]);
  EXPECT_NEAR(2048, st->gain_1[20], 4);
  EXPECT_NEAR(2048, st->gain_1[30], 4);
  EXPECT_EQ(2048, st->gain_1[45]);
  // The override flag, or another mode, takes the parameter record's factors.
  w.params[111] = w.params[112] = w.params[113] = 8192;
  mm_gain_update(w.w, st, w.params, &own, 1);
  EXPECT_EQ(8192, st->gain_1[45]);
  w.params[111] = w.params[112] = w.params[113] = 4096;
  mm_spec_caller_t other{0, 1, 1, 0};
  mm_gain_update(w.w, st, w.params, &other, 0);
  EXPECT_EQ(16384, st->gain_1[45]);
}

TEST(SpecTimeSmooth, RisesAndFallsByItsCoefficients) {
  mm_spec_tuning_t t = Tuning();
  Record r(t, 0, 256);
  mm_spec_state_t* st = r.st;
  static mm_dirgain_state_t dir;
  for (int k = 0; k < 513; ++k) dir.gain_main[k] = 8192;
  int16_t w[200] = {};
  w[56] = 16384;  // below the target: halfway
  w[57] = 0;      // at or above: straight to it
  const uint8_t plain[2] = {0, 0};
  const uint8_t weighted[2] = {0x08, 0};
  for (int k = 0; k < 513; ++k) st->gain_2[k] = 10000;
  st->gain_target[1] = 2000;
  st->gain_target[2] = 12000;
  mm_gain_time_smooth(w, st, plain, &dir);
  EXPECT_EQ(6000, st->gain_target[1]);
  EXPECT_EQ(10000, st->gain_target[2]);
  EXPECT_EQ(16384, st->gain_target[0]);
  EXPECT_EQ(16384, st->gain_target[129]);
  mm_gain_time_smooth(w, st, weighted, &dir);  // target 10000 * 0.5
  EXPECT_EQ(5000, st->gain_target[2]);
  st->bins = 1;
  st->gain_2[1] = 0;
  const int16_t keep = st->gain_target[1];
  mm_gain_time_smooth(w, st, plain, &dir);
  EXPECT_EQ(keep, st->gain_target[1]);
}

TEST(SpecBandSmooth, BandValuesEmptyBandsAndLowBins) {
  mm_spec_tuning_t t = Tuning();
  Record r(t, 1, 256);  // half_bins 129 < bins 257: 19 bands
  mm_spec_state_t* st = r.st;
  int16_t edges[20];
  int16_t weights[19];
  for (int k = 0; k < 20; ++k) edges[k] = (int16_t)(k * 10);
  edges[5] = edges[4];                             // band 4 empty, band 5 = bins 40..59
  for (int k = 0; k < 19; ++k) weights[k] = 6554;  // 1 / 10 in Q16: v_k = the band's mean
  mm_band_table_t bands{edges, weights};
  int16_t w[200] = {};
  for (int k = 0; k < 19; ++k) w[58 + k] = 16384;  // centre weight, doubled twice: 1.0
  for (int k = 0; k < 19; ++k) st->band_weight[k] = 0;
  st->band_weight[3] = 16384;  // band 3 also takes its neighbours v_2 + v_4
  w[122] = 3;
  uint8_t flags[2] = {0, 0};
  mm_spec_caller_t caller{1, 1, 1, 1};
  for (int b = 0; b < 513; ++b) st->gain_target[b] = (int16_t)(b < 100 ? 1600 : 3200);
  st->gain_target[1] = 777;
  std::vector<int16_t> before(st->gain_target, st->gain_target + 513);
  mm_gain_band_smooth(w, st, nullptr, &bands, flags, &caller);
  const int16_t* g = st->gain_target;
  EXPECT_EQ(777, g[1]);                                     // below word 122: unsmoothed
  for (int b = 3; b < 10; ++b) EXPECT_EQ(1518, g[b]) << b;  // v_0 = (777 + 9 * 1600) / 10, rounded
  EXPECT_EQ(1600, g[25]);
  EXPECT_EQ(3200, g[35]);  // v_2 + v_3 + v_4 with v_4 = 0 for the empty band
  EXPECT_EQ(3200, g[45]);  // band 5: twenty bins summed, weighted for ten
  EXPECT_EQ(3200, g[150]);
  EXPECT_EQ(before[300], g[300]);  // beyond the last band

  // The masked minimum keeps protected bins at their unsmoothed values.
  std::vector<int16_t> mask(513, 0);
  mask[45] = 1;
  flags[1] = 0x02;
  for (int b = 0; b < 513; ++b) st->gain_target[b] = before[b];
  mm_gain_band_smooth(w, st, mask.data(), &bands, flags, &caller);
  EXPECT_EQ(1600, g[45]);
  EXPECT_EQ(3200, g[46]);

  // Word 122 at or above N: nothing but the masked minimum changes.
  w[122] = 513;
  flags[1] = 0;
  for (int b = 0; b < 513; ++b) st->gain_target[b] = (int16_t)(b * 37 % 16384);
  before.assign(st->gain_target, st->gain_target + 513);
  mm_gain_band_smooth(w, st, mask.data(), &bands, flags, &caller);
  EXPECT_EQ(before, std::vector<int16_t>(g, g + 513));
}

}  // namespace
