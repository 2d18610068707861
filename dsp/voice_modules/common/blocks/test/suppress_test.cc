// Suppression gains and bands: tilt and smoothing, magnitude application,
// floor and ceiling, stage decisions, band layout and weights, band gains,
// band noise floor and comfort noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vpb_suppress.h"
#include "vx_fixed.h"

namespace {

std::unique_ptr<vpb_ns_state_t> NsState(int16_t bins) {
  auto st = std::make_unique<vpb_ns_state_t>();
  std::memset(st.get(), 0, sizeof(vpb_ns_state_t));
  st->n_bins = bins;
  return st;
}

TEST(GainShape, SmoothFollowsRiseAndFallWeights) {
  static vpb_ns_cfg_t cfg{};
  cfg.f[54] = 16384;  // rise: half of the old value kept
  cfg.f[55] = 0;      // fall: the new value at once
  auto st = NsState(4);
  st->gain2[0] = 100, st->gain2_raw[0] = 20000;  // bin 0 is left alone
  st->gain2[1] = 1000, st->gain2_raw[1] = 1000;
  st->gain2[2] = 1000, st->gain2_raw[2] = 3000;
  st->gain2[3] = 3000, st->gain2_raw[3] = 1000;
  vpb_gain_smooth(&cfg, st.get());
  EXPECT_EQ(st->gain2[0], 100);
  EXPECT_EQ(st->gain2[1], 1000);
  EXPECT_EQ(st->gain2[2], 2000);
  EXPECT_EQ(st->gain2[3], 1000);
}

TEST(GainShape, TiltRampsByStepUpToFourAndTheCap) {
  static vpb_ns_cfg_t cfg{};
  cfg.f[163] = 1, cfg.f[164] = 0, cfg.f[165] = 3, cfg.f[166] = 12, cfg.f[167] = 2048;
  auto st = NsState(16);
  for (int k = 0; k < 16; ++k) st->gain_out[k] = 1024;
  st->gain_out[2] = 20000;  // over the cap: the constant part caps it
  vpb_gain_tilt(&cfg, st.get(), 0);
  EXPECT_EQ(st->gain_out[0], 1024);
  EXPECT_EQ(st->gain_out[1], 1024);
  EXPECT_EQ(st->gain_out[2], 16384);
  // 1.5, 2.0, 2.5, ... then held at 4.0.
  const int16_t want[] = {1536, 2048, 2560, 3072, 3584, 4096, 4096, 4096, 4096};
  for (int k = 3; k < 12; ++k) EXPECT_EQ(st->gain_out[k], want[k - 3]) << k;
  EXPECT_EQ(st->gain_out[12], 1024);
  // A lower cap wins over the factor.
  for (int k = 0; k < 16; ++k) st->gain_out[k] = 8000;
  vpb_gain_tilt(&cfg, st.get(), 9000);
  EXPECT_EQ(st->gain_out[2], 8000);
  EXPECT_EQ(st->gain_out[4], 9000);
}

TEST(MagApply, KeepsPhaseTakesMagnitudeAndHandlesTheOddBin) {
  for (int16_t n : {128, 129, 257}) {
    auto st = NsState(n);
    st->e_ns_mag = 15;
    std::vector<int32_t> spec(n), out(n);
    for (int k = 0; k < n; ++k) {
      const double ph = 0.37 * k;
      const double a = 300.0 + 40.0 * (k % 7);
      spec[k] = vxf_pack16((int16_t)std::lround(a * std::cos(ph)), (int16_t)std::lround(a * std::sin(ph)));
      st->ns_mag[k] = (int16_t)(2000 + 10 * k);
    }
    const int16_t ex = 0;
    int16_t eo = -1;
    vpb_mag_apply(spec.data(), &ex, out.data(), &eo, st.get());
    ASSERT_GE(eo, 0);
    ASSERT_LE(eo, 15);
    // Every bin's magnitude is its ns_mag times one common scale, the odd
    // last bin included.
    const double scale = std::hypot(vxf_re16(out[0]), vxf_im16(out[0])) / st->ns_mag[0];
    for (int k = 0; k < n; ++k) {
      const double re = vxf_re16(out[k]), im = vxf_im16(out[k]);
      EXPECT_NEAR(std::hypot(re, im) / st->ns_mag[k], scale, 0.01 * scale) << n << " " << k;
      const double in_ph = std::atan2(vxf_im16(spec[k]), vxf_re16(spec[k]));
      EXPECT_NEAR(std::remainder(std::atan2(im, re) - in_ph, 2 * M_PI), 0.0, 0.02) << k;
    }
    // In place gives the same words.
    int16_t eo2 = -1;
    vpb_mag_apply(spec.data(), nullptr, spec.data(), &eo2, st.get());
    EXPECT_EQ(eo2, eo);
    EXPECT_EQ(spec, out);
  }
  auto st = NsState(129);
  std::vector<int32_t> zero(129, 0), out(129, 7);
  int16_t eo = -1;
  vpb_mag_apply(zero.data(), nullptr, out.data(), &eo, st.get());
  EXPECT_EQ(eo, 0);
  for (int32_t w : out) EXPECT_EQ(w, 0);
}

TEST(GainCeiling, ApplyUpdateAndRatio) {
  const int16_t params[3] = {20000, 10000, 5};
  std::vector<int16_t> g(513, 32767);
  vpb_gain_ceiling_apply(params, g.data(), 0, 0, 1, 0, 2, 128);
  for (int k = 0; k < 129; ++k) EXPECT_EQ(g[k], 10000) << k;
  EXPECT_EQ(g[129], 32767);
  std::fill(g.begin(), g.end(), 32767);
  vpb_gain_ceiling_apply(params, g.data(), 1, 1, 1, 5, 1, 128);  // one band: lower bins only
  EXPECT_EQ(g[64], 20000);
  EXPECT_EQ(g[65], 32767);
  std::fill(g.begin(), g.end(), 32767);
  vpb_gain_ceiling_apply(params, g.data(), 1, 1, 0, 0, 2, 128);
  EXPECT_EQ(g[0], 32767);

  int16_t c = 0;
  vpb_gain_ceiling_init(0, &c);
  EXPECT_EQ(c, 32767);
  const int16_t halving[] = {16383, 8191, 4095, 2047};
  for (int16_t want : halving) EXPECT_EQ(vpb_gain_ceiling_update(0, &c, g.data(), 1, 1, 1, 256), want);
  EXPECT_EQ(g[128], 2047);
  EXPECT_EQ(g[129], 32767);
  EXPECT_GT(vpb_gain_ceiling_update(0, &c, g.data(), 1, 0, 1, 256), 2047);  // back toward 1.0

  struct {
    int16_t v, r, want;
  } cases[] = {{2, 2, 32767}, {1, 2, 16384}, {3, 2, 32767}, {8192, 16384, 16384}, {0, 5, 0}};
  for (auto& cs : cases) {
    int16_t v = cs.v;
    vpb_gain_ratio_clip(&v, &cs.r, 1);
    EXPECT_EQ(v, cs.want) << cs.v << "/" << cs.r;
  }
}

TEST(GainFloor, RaisesLowBinsToTheFloorOnly) {
  static vpb_gain_shape_t g{};
  static vpb_shape_cfg_t cfg{};
  g.n = 6, g.m = 4, g.e_s = 0, g.e_g = 15;
  cfg.floor_start = 1000, cfg.floor_decay = 32767;
  g.g[0] = 5, g.g[1] = 8000, g.g[2] = 0, g.g[3] = 20000, g.g[4] = 8000;
  g.s[2 * 3] = 1 << 28;  // large bin 3: at the floor already
  g.g[5] = 12000;
  g.s[2 * 5] = 1 << 30;
  vpb_bin_gain_floor(&cfg, &g);
  EXPECT_EQ(g.g[0], 5);
  EXPECT_EQ(g.g[1], 16384);  // zero bin, non-zero gain
  EXPECT_EQ(g.g[2], 0);      // zero gain stays zero
  EXPECT_EQ(g.g[3], 20000);  // above 16384 but at the floor: kept
  EXPECT_EQ(g.g[4], 16384);
  EXPECT_EQ(g.g[5], 12000);
  cfg.floor_start = 0;
  g.g[1] = 100;
  vpb_bin_gain_floor(&cfg, &g);
  EXPECT_EQ(g.g[1], 100);
}

TEST(StageEnable, RulesByFeatureBits) {
  struct Case {
    uint32_t features;
    int16_t a, b, c, d;
    int8_t mode;
    uint8_t e1, e2;
    int16_t run;
  } cases[] = {
      {0x000, 0, 0, 0, 0, 1, 0, 0, 1},   // no bits: always runs
      {0x001, 0, 0, 0, 0, 0, 0, 0, 1},   // 0x001 alone does not involve A
      {0x201, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x201, 1, 0, 0, 0, 0, 0, 0, 1},
      {0x211, 0, 0, 1, 0, 0, 0, 0, 1},   // B/C turn it on
      {0x004, 0, 0, 0, 0, 1, 0, 0, 0},   // D rule
      {0x004, 0, 0, 0, 0, 2, 0, 0, 1},   // mode other than 1 skips it
      {0x006, 0, 0, 0, 1, 1, 0, 0, 0},   // E1 rule
      {0x00E, 0, 0, 0, 0, 1, 0, 1, 1},   // E2 turns it back on
  };
  for (const Case& cs : cases) {
    vpb_stage_decision_t d{};
    d.a_flag = cs.a, d.b_flag = cs.b, d.c_flag = cs.c, d.d_flag = cs.d;
    d.mode = cs.mode, d.e1 = cs.e1, d.e2 = cs.e2;
    d.a_index = d.b_index = d.c_index = d.d_index = 7;
    d.e_index = 7;
    vpb_stage_enable_decide(cs.features, &d);
    EXPECT_EQ(d.run, cs.run) << std::hex << cs.features;
    const int16_t idx = cs.run ? 7 : -1;
    EXPECT_EQ(d.a_index, idx);
    EXPECT_EQ(d.d_index, idx);
    EXPECT_EQ(d.e_index, cs.run ? 7 : -1);
  }
}

TEST(BinShape, RiseFallKeptCopyAndBands) {
  static vpb_gain_shape_t g{};
  static vpb_shape_cfg_t cfg{};
  g.n = 8, g.m = 8;
  for (int k = 0; k < 8; ++k) g.x[k] = 1000, g.z[k] = (int16_t)(2000 + k);
  vpb_bin_smooth_asym(&cfg, &g);  // zero coefficients copy the target
  EXPECT_EQ(g.x[0], 1000);        // bin 0 never changes
  for (int k = 1; k < 8; ++k) EXPECT_EQ(g.x[k], 2000 + k);
  cfg.c_rise = 16384, cfg.c_fall = 0;
  for (int k = 0; k < 8; ++k) g.x[k] = 1000;
  vpb_bin_smooth_asym(&cfg, &g);
  EXPECT_EQ(g.x[1], 1501);  // halfway from below (rounded)

  // Kept copy: truncating step, copy on detector A or the mode byte.
  vpb_stage_decision_t d{};
  cfg.k_rise = 16384, cfg.k_fall = 16384;
  for (int k = 0; k < 8; ++k) g.x[k] = 1001, g.a[k] = 0;
  vpb_bin_smooth_gated(&cfg, &g, &d);
  EXPECT_EQ(g.a[0], 500);  // 1001 - 500.5, the step truncated toward minus infinity
  d.mode = 1;
  vpb_bin_smooth_gated(&cfg, &g, &d);
  EXPECT_EQ(g.a[3], 1001);
  cfg.override = 1;
  g.x[3] = 0;
  vpb_bin_smooth_gated(&cfg, &g, &d);
  EXPECT_EQ(g.a[3], 500);

  // Band smoothing over 16 bands of two bins; an empty band writes nothing.
  static vpb_shape_bands_t bands{};
  bands.sel0 = 0, bands.sel1 = 1;
  for (int b = 0; b <= 16; ++b) bands.e[b] = (int16_t)(2 * b);
  bands.e[5] = bands.e[4];  // band 4 empty
  for (int b = 0; b < 16; ++b) bands.w[b] = 32767, cfg.s[b] = 16384, g.r[b] = 8192;
  cfg.k_keep = 1;
  g.n = 32;
  for (int k = 0; k < 32; ++k) g.x[k] = 4000;
  vpb_bin_band_smooth(&cfg, &g, &bands);
  EXPECT_EQ(g.x[0], 4000);  // kept
  EXPECT_EQ(g.x[1], 4000);  // first band: V1 + s0 (V0 - V1) with equal means
  EXPECT_EQ(g.x[20], 4000);
  EXPECT_EQ(g.x[6], 3000);  // band 3 next to the empty band 4 (value 0)
  EXPECT_EQ(g.x[8], 5000);  // band 5: four bins, neighbours 0 and 4000
}

}  // namespace
