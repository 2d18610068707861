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

// Everything but the bin count starts at zero, so a test sets only the fields its case depends on.
std::unique_ptr<vpb_ns_state_t> NsState(int16_t bins) {
  auto st = std::make_unique<vpb_ns_state_t>();
  std::memset(st.get(), 0, sizeof(vpb_ns_state_t));
  st->n_bins = bins;
  return st;
}

// The weight is the share of the old value kept, with 32768 as 1.0, and the direction of the
// change picks which weight applies. Bin 2 rises: half of 1000 plus half of 3000 is 2000. Bin 3
// falls with weight 0 and lands on 1000 in one step.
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

// Bin 2 has the constant part and bins 3 to 11 the ramp, while bins 0, 1 and 12 stay outside. The
// factor grows by 0.5 a bin, so 1024 becomes 1536 at bin 3 and reaches 4.0, or 4096, at bin 8.
// With the last argument 0 the limit met is 16384.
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
  // The last argument now lowers the limit to 9000. Bin 2 stays at 8000, below it, while bin 4
  // would double to 16000 and is cut to 9000.
  vpb_gain_tilt(&cfg, st.get(), 9000);
  EXPECT_EQ(st->gain_out[2], 8000);
  EXPECT_EQ(st->gain_out[4], 9000);
}

TEST(MagApply, KeepsPhaseTakesMagnitudeAndHandlesTheOddBin) {
  // Even and odd lengths both occur, so a loop that takes bins in pairs must still deal with a
  // last single bin.
  for (int16_t n : {128, 129, 257}) {
    auto st = NsState(n);
    st->e_ns_mag = 15;
    std::vector<int32_t> spec(n), out(n);
    for (int k = 0; k < n; ++k) {
      const double ph = 0.37 * k;
      // The input magnitudes run from 300 to 540 in a pattern unlike that of ns_mag, so an output
      // that still followed the input would fail the common-scale check.
      const double a = 300.0 + 40.0 * (k % 7);
      spec[k] = vxf_pack16((int16_t)std::lround(a * std::cos(ph)),
                           (int16_t)std::lround(a * std::sin(ph)));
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
      // Angles from atan2 jump by a full turn at pi; remainder folds the difference back to the
      // nearest turn, so two nearly equal phases on either side of the jump compare as close.
      EXPECT_NEAR(std::remainder(std::atan2(im, re) - in_ph, 2 * M_PI), 0.0, 0.02) << k;
    }
    // In place gives the same words.
    int16_t eo2 = -1;
    // This comes last because it overwrites spec, which the phase check above still reads as the
    // input. The null exponent pointer must act like the exponent 0 passed before.
    vpb_mag_apply(spec.data(), nullptr, spec.data(), &eo2, st.get());
    EXPECT_EQ(eo2, eo);
    EXPECT_EQ(spec, out);
  }
  auto st = NsState(129);
  // The output starts at 7, so the zeros checked below must have been written. A silent input
  // gives exponent 0 instead of an endless search for headroom.
  std::vector<int32_t> zero(129, 0), out(129, 7);
  int16_t eo = -1;
  vpb_mag_apply(zero.data(), nullptr, out.data(), &eo, st.get());
  EXPECT_EQ(eo, 0);
  for (int32_t w : out) EXPECT_EQ(w, 0);
}

TEST(GainCeiling, ApplyUpdateAndRatio) {
  const int16_t params[3] = {20000, 10000, 5};
  // Longer than the 129 bins in use, so the entry just past the limit can show that the functions
  // stop there.
  std::vector<int16_t> g(513, 32767);
  // The last two arguments set the reach, bins 0 to bands * T / 2: two bands of 128 cover bins 0
  // to 128, one band covers 0 to 64. This call applies params[1], the next params[0], and the
  // third leaves the gains alone.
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
  // Each update halves the stored ceiling and truncates: 32767, 16383, 8191, 4095, 2047. The value
  // lives in c between calls, so the order of these checks matters.
  const int16_t halving[] = {16383, 8191, 4095, 2047};
  for (int16_t want : halving)
    EXPECT_EQ(vpb_gain_ceiling_update(0, &c, g.data(), 1, 1, 1, 256), want);
  EXPECT_EQ(g[128], 2047);
  EXPECT_EQ(g[129], 32767);
  EXPECT_GT(vpb_gain_ceiling_update(0, &c, g.data(), 1, 0, 1, 256), 2047);  // back toward 1.0

  // The ratio v / r is given with 32768 as 1.0, so 1 / 2 is 16384. A ratio of 1.0 or more does not
  // fit in 16 bits and is held at 32767, as for 2 / 2 and 3 / 2.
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
  // The value for bin k sits at s[2 * k]. Bins 1 and 4 have zero there and get their gain raised
  // to 16384; bins 3 and 5 have large values and keep theirs, even though 12000 is below 16384.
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
  // With a start value of 0 there is no floor left to reach, so the small gain must come through
  // unchanged. Bin 1 is set again because the first call raised it.
  cfg.floor_start = 0;
  g.g[1] = 100;
  vpb_bin_gain_floor(&cfg, &g);
  EXPECT_EQ(g.g[1], 100);
}

// Each rule only counts when its feature bit is set. With 0x201 flag A decides, and with 0x211
// flag C starts the stage although A is 0. With 0x004 in mode 1 the clear D flag stops it, and
// with 0x00E a set e2 overrides that stop.
TEST(StageEnable, RulesByFeatureBits) {
  struct Case {
    uint32_t features;
    int16_t a, b, c, d;
    int8_t mode;
    uint8_t e1, e2;
    int16_t run;
  } cases[] = {
      {0x000, 0, 0, 0, 0, 1, 0, 0, 1},  // no bits: always runs
      {0x001, 0, 0, 0, 0, 0, 0, 0, 1},  // 0x001 alone does not involve A
      {0x201, 0, 0, 0, 0, 0, 0, 0, 0}, {0x201, 1, 0, 0, 0, 0, 0, 0, 1},
      {0x211, 0, 0, 1, 0, 0, 0, 0, 1},  // B/C turn it on
      {0x004, 0, 0, 0, 0, 1, 0, 0, 0},  // D rule
      {0x004, 0, 0, 0, 0, 2, 0, 0, 1},  // mode other than 1 skips it
      {0x006, 0, 0, 0, 1, 1, 0, 0, 0},  // E1 rule
      {0x00E, 0, 0, 0, 0, 1, 0, 1, 1},  // E2 turns it back on
  };
  for (const Case& cs : cases) {
    vpb_stage_decision_t d{};
    d.a_flag = cs.a, d.b_flag = cs.b, d.c_flag = cs.c, d.d_flag = cs.d;
    d.mode = cs.mode, d.e1 = cs.e1, d.e2 = cs.e2;
    // All indices start at a valid-looking 7, so the checks can tell a stage that runs and keeps
    // them from one that stops and sets them to -1.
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
  // With 32768 as 1.0 this keeps half of the old value: 1000 moving toward 2001 gives 1500.5,
  // rounded to 1501.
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
  // The override takes away the copy even though the mode byte is still 1: the kept value goes
  // halfway from 1001 to 0, which is 500, instead of dropping to 0 at once.
  cfg.override = 1;
  g.x[3] = 0;
  vpb_bin_smooth_gated(&cfg, &g, &d);
  EXPECT_EQ(g.a[3], 500);

  // Band smoothing over 16 bands of two bins; an empty band writes nothing.
  static vpb_shape_bands_t bands{};
  bands.sel0 = 0, bands.sel1 = 1;
  // Band b covers bins e[b] up to, but not including, e[b + 1]. Making e[5] equal to e[4] empties
  // band 4 and hands its two bins to band 5, which then covers bins 8 to 11.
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
  // A band takes half of its own value and a quarter of each neighbour. Band 3 gives 2000 + 1000 +
  // 0 = 3000.
  EXPECT_EQ(g.x[6], 3000);  // band 3 next to the empty band 4 (value 0)
  // The factors in r suit two bins, so the four bins of band 5 make a value of 8000, and 4000 + 0
  // + 1000 = 5000.
  EXPECT_EQ(g.x[8], 5000);  // band 5: four bins, neighbours 0 and 4000
}

}  // namespace

namespace {

// Runs the layout at construction and keeps the result code for the test to check. The band count
// is a member because the set-up writes the count it really used back into cfg[0].
struct Layout {
  Layout(int16_t bands, int16_t corner, int32_t rate, int32_t t) {
    cfg[0] = bands, cfg[1] = corner;
    std::memset(&lay, 0, sizeof lay);
    rc = vpb_band_layout_init(cfg, &lay, rate, t);
  }
  int16_t cfg[2];
  vpb_band_layout_t lay;
  int32_t rc;
};

// The bin count is k * T / 2 + 1, where k is 1 for rate codes 0 and 1 and equals the code for 2, 4
// and 6. Codes 3, 5 and 7 fall back to k = 1 for T of 64 and 128 and to k = 2 for 256 and 512. The
// unlisted length 96 gives 49 bins.
TEST(BandLayout, BinCountsAndErrors) {
  struct {
    int32_t t, rate;
    int16_t bins;
  } cases[] = {{64, 0, 33},   {64, 2, 65},   {64, 4, 129},   {64, 6, 193},   {64, 3, 33},
               {128, 1, 65},  {128, 2, 129}, {128, 4, 257},  {128, 6, 385},  {128, 5, 65},
               {256, 1, 129}, {256, 2, 257}, {256, 4, 513},  {256, 6, 769},  {256, 3, 257},
               {512, 0, 257}, {512, 2, 513}, {512, 4, 1025}, {512, 6, 1537}, {512, 7, 513},
               {96, 2, 49}};
  for (auto& c : cases) {
    Layout l(20, 700, c.rate, c.t);
    EXPECT_EQ(l.rc, 0);
    EXPECT_EQ(l.lay.n_bins, c.bins) << c.t << " " << c.rate;
    // The last edge is the bin count, so the bands together cover the spectrum up to its last bin.
    EXPECT_EQ(l.lay.edges[l.lay.n_bands], c.bins);
  }
  int16_t cfg[2] = {0, 700};
  static vpb_band_layout_t lay;
  EXPECT_EQ(vpb_band_layout_init(cfg, &lay, 2, 128), -8);
  // The limit of 1537 bands is absolute and equals the largest bin count. A count within it but
  // above the bins of the chosen layout is not an error; it is reduced, as the 200-band case in
  // the next test shows.
  cfg[0] = 1538;
  EXPECT_EQ(vpb_band_layout_init(cfg, &lay, 2, 128), -8);
  cfg[0] = 1537;
  EXPECT_EQ(vpb_band_layout_init(cfg, &lay, 6, 512), 0);
  EXPECT_EQ(vpb_band_layout_init(nullptr, &lay, 2, 128), -1);
  EXPECT_EQ(vpb_band_layout_init(cfg, nullptr, 2, 128), -1);
}

TEST(BandLayout, WarpedEdgesAt16kHz) {
  Layout l(32, 700, 2, 128);
  ASSERT_EQ(l.rc, 0);
  const vpb_band_layout_t& lay = l.lay;
  EXPECT_EQ(lay.n_bins, 129);
  EXPECT_EQ(lay.n_bands, 32);
  EXPECT_EQ(lay.edges[0], 0);
  EXPECT_EQ(lay.edges[32], 129);
  int one_bin = 0;
  for (int i = 0; i < 32; ++i) {
    // The fixed-point chain lands on the rounded warp formula.
    const double L = std::log2(1.0 + 8000.0 / 700.0);
    // Edge i grows with a power of two, so the bands widen with frequency. For i = 8 the formula
    // gives 9.9 and the edge 10; for i = 32 it gives all 129 bins. One bin of difference is
    // allowed for fixed-point rounding.
    const double want = std::floor(129.0 * 700.0 / 8000.0 * (std::exp2(i * L / 32) - 1.0) + 0.5);
    EXPECT_NEAR(lay.edges[i], want, 1.0) << i;
    EXPECT_LE(lay.edges[i], lay.edges[i + 1]);
    if (i < 8 && lay.edges[i + 1] - lay.edges[i] <= 1) ++one_bin;
    // At the low end two edges can round to the same bin and leave a band empty; its width is
    // still stored as 1.
    EXPECT_EQ(lay.widths[i], std::max(1, lay.edges[i + 1] - lay.edges[i]));
    for (int k = lay.edges[i]; k < lay.edges[i + 1]; ++k) EXPECT_EQ(lay.band_of_bin[k], i);
    // Entry i + 1 is the lowest band whose doubled lower edge reaches the upper edge of band i,
    // but never a band above i. The two checks below pin it from both sides: band j reaches far
    // enough and band j - 1 does not.
    const int j = lay.octave[i + 1];
    EXPECT_LE(j, i);
    if (j < i) {
      EXPECT_LE(lay.edges[i + 1], 2 * lay.edges[j]);
    }
    if (j > 0) {
      EXPECT_GT(lay.edges[i + 1], 2 * lay.edges[j - 1]);
    }
  }
  EXPECT_GE(one_bin, 5);                        // dense one-bin bands at the bottom
  EXPECT_GT(lay.edges[32] - lay.edges[31], 5);  // wide at the top

  // The count is cut from 200 to 129 and written back to cfg[0]; every edge then equals its index.
  Layout all(200, 700, 2, 128);  // more bands than bins: one bin each
  EXPECT_EQ(all.cfg[0], 129);
  for (int i = 0; i <= 129; ++i) EXPECT_EQ(all.lay.edges[i], i);
}

TEST(BandLayout, TriangularWeightsFillTheQueriedSize) {
  Layout l(24, 700, 2, 128);
  ASSERT_EQ(l.rc, 0);
  const int n = l.lay.n_bins;
  for (int16_t s : {0, 3000, 12000}) {
    // With a null buffer the function only returns the size in bytes; with a buffer it fills it
    // and returns 0.
    const int32_t bytes = vpb_trifb_build(3000, s, nullptr, l.lay.band_of_bin, n);
    ASSERT_GT(bytes, 0);
    // The eight extra words hold a pattern, and the first of them must still hold it after the
    // build.
    std::vector<int16_t> buf(bytes / 2 + 8, 0x5A5A);
    EXPECT_EQ(vpb_trifb_build(3000, s, buf.data(), l.lay.band_of_bin, n), 0);
    // Walk the records: they end exactly at the queried size.
    int pos = 0;
    // There is one record per bin: first band, last band, then a weight for each band between
    // them. Bands 4 to 6 take 2 + 3 = 5 words, which is the 3 + last - first added at the end of
    // the loop.
    for (int b = 0; b < n; ++b) {
      const int first = buf[pos], last = buf[pos + 1];
      ASSERT_LE(first, l.lay.band_of_bin[b]);
      ASSERT_GE(last, l.lay.band_of_bin[b]);
      int32_t total = 0;
      for (int j = 0; j <= last - first; ++j) total += buf[pos + 2 + j];
      // Each weight is rounded on its own, so the allowed error grows with the number of weights.
      EXPECT_NEAR(total, 32767, 2 * (last - first + 1)) << b;  // the weights sum to 1.0
      if (s == 0) {
        EXPECT_EQ(first, last);
        EXPECT_EQ(buf[pos + 2], 32767);  // zero width: one band, weight 1.0
      }
      pos += 3 + last - first;
    }
    EXPECT_EQ(pos * 2, bytes);
    EXPECT_EQ(buf[pos], 0x5A5A);
  }
}

TEST(BandLayout, BandStatsSizeAndSetUp) {
  Layout l(24, 700, 2, 128);
  static vpb_band_cfg_t cfg{};
  cfg.f[6152] = 3000, cfg.f[6153] = 8000;
  cfg.f[6154] = 16384, cfg.f[6155] = 32767, cfg.f[6156] = 2, cfg.f[6158] = 8192;
  const int32_t wbytes = vpb_trifb_build(3000, 8000, nullptr, l.lay.band_of_bin, l.lay.n_bins);
  const int32_t size = vpb_band_stats_init(&cfg, nullptr, &l.lay);
  // The fixed part is followed by the triangular weights, rounded up to 8 bytes. Because 55368 is
  // itself a multiple of 8, the division by 8 below loses nothing.
  EXPECT_EQ(size, 55368 + ((wbytes + 7) & ~7));
  EXPECT_EQ(vpb_band_stats_init(nullptr, nullptr, &l.lay), -1);
  EXPECT_EQ(vpb_band_stats_init(&cfg, nullptr, nullptr), -1);
  std::vector<uint64_t> mem(size / 8, 0);
  ASSERT_EQ(vpb_band_stats_init(&cfg, mem.data(), &l.lay), 0);
  auto* st = reinterpret_cast<vpb_band_stats_state_t*>(mem.data());
  EXPECT_EQ(reinterpret_cast<uint8_t*>(st->weights) - reinterpret_cast<uint8_t*>(st), 55368);
  EXPECT_EQ(st->exp_word, 5);
  EXPECT_EQ(st->g[0], 32767);
  EXPECT_EQ(st->mid_a, 1);
  // Weights tilt from 1.0 (Q12 4096) at DC toward 2.0 at the Nyquist bin.
  EXPECT_NEAR(st->set_b[0], 4096, 64);
  EXPECT_GT(st->set_b[23], 7000);
  EXPECT_LT(st->set_b[23], 8192);
  // f[6154] is half of f[6155] in this set-up, and set_a comes out as half of set_b, give or take
  // the rounding.
  EXPECT_NEAR(st->set_a[23], st->set_b[23] / 2, 1);
}

// A 16-band layout with a ready state for the gain test. The layout is built first since both the
// size query and the set-up read it. The values 3000 from f[3] on are the lowest gain of each
// band.
struct BandGains {
  BandGains() : l(16, 700, 2, 128) {
    std::memset(&cfg, 0, sizeof cfg);
    cfg.f[0] = 16384, cfg.f[1] = 16384, cfg.f[2] = 16384;
    for (int i = 0; i < 16; ++i) cfg.f[3 + i] = 3000;
    cfg.f[6152] = 3000, cfg.f[6153] = 8000, cfg.f[6154] = 32767, cfg.f[6155] = 32767;
    cfg.f[6158] = 4096;
    const int32_t size = vpb_band_stats_init(&cfg, nullptr, &l.lay);
    mem.assign(size / 8, 0);
    EXPECT_EQ(vpb_band_stats_init(&cfg, mem.data(), &l.lay), 0);
  }
  vpb_band_stats_state_t* st() { return reinterpret_cast<vpb_band_stats_state_t*>(mem.data()); }
  Layout l;
  vpb_band_cfg_t cfg;
  std::vector<uint64_t> mem;
};

// The three phases run on one state, so each starts from the gains the one before left behind.
TEST(BandGain, DisabledMovesTowardOneAndNoiseGivesTheFloor) {
  static BandGains b;
  std::vector<int16_t> gains(129, 0);
  std::vector<int32_t> pow(129, 1 << 20);
  for (int i = 0; i < 16; ++i) b.st()->g[i] = 0;
  // Powers and both noise arrays at exponent 24: band means of half their value.
  const int32_t e = 24;
  b.st()->e_pow_a = e, b.st()->e_pow_b = e;
  vpb_band_stats_process(&b.cfg, b.st(), &b.l.lay, gains.data(), pow.data(), e, 0, 0, 0, 128);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(b.st()->band_gain[i], 32767);
    // The disabled path sets the target band_gain to 1.0, but g moves only halfway there from 0.
    // The bins follow the smoothed g, which is why they are checked against 16384 and not 32767.
    EXPECT_EQ(b.st()->g[i], 16384);  // halfway by the smoothing factor
  }
  for (int k = 0; k < 129; ++k) EXPECT_NEAR(gains[k], 16384, 16) << k;

  // Noise arrays well above the bin powers: every band at its minimum gain.
  for (int k = 0; k < 129; ++k) b.st()->pow_a[k] = 1 << 26, b.st()->pow_b[k] = 1 << 26;
  // Each frame halves the distance left, so after 20 frames the gap from 16384 down to 3000 has
  // shrunk to nothing.
  for (int f = 0; f < 20; ++f) {
    vpb_band_stats_process(&b.cfg, b.st(), &b.l.lay, gains.data(), pow.data(), e, 1, 0, 0, 128);
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b.st()->band_gain[i], 3000) << i;
  for (int k = 0; k < 129; ++k) EXPECT_NEAR(gains[k], 3000, 16) << k;
  // No noise at all: gains toward 1.0; the mid-band levels stay put without the factor.
  for (int k = 0; k < 129; ++k) b.st()->pow_a[k] = 0, b.st()->pow_b[k] = 0;
  for (int f = 0; f < 40; ++f) {
    vpb_band_stats_process(&b.cfg, b.st(), &b.l.lay, gains.data(), pow.data(), e, 1, 0, 0, 128);
  }
  for (int i = 0; i < 16; ++i) EXPECT_GT(b.st()->band_gain[i], 32000) << i;
  EXPECT_EQ(b.st()->mid_a, 1);
  EXPECT_EQ(b.st()->mid_b, 1);
}

// Asks for the size, allocates whole 64-bit words and initialises. The result code is kept so that
// the test can assert on it before it uses the state.
struct Floor {
  explicit Floor(int16_t s) : l(16, 700, 2, 128) {
    params[0] = 8000, params[1] = 40, params[2] = s;
    const int32_t size = vpb_band_floor_init(params, nullptr, &l.lay);
    mem.assign((size + 7) / 8, 0);
    rc = vpb_band_floor_init(params, mem.data(), &l.lay);
  }
  vpb_band_floor_state_t* st() { return reinterpret_cast<vpb_band_floor_state_t*>(mem.data()); }
  Layout l;
  int16_t params[3];
  std::vector<uint64_t> mem;
  int32_t rc = 0;
};

TEST(BandFloor, SizeErrorsAndHold) {
  Layout l(16, 700, 2, 128);
  // The third parameter must lie between 1 and the 40 of the second one; zero, a negative value
  // and 41 are refused with -9.
  for (int16_t s : {0, 41, -1}) {
    const int16_t p[3] = {8000, 40, s};
    EXPECT_EQ(vpb_band_floor_init(p, nullptr, &l.lay), -9) << s;
  }
  for (int16_t s : {2, 4, 40}) {
    const int16_t p[3] = {8000, 40, s};
    // Each of the 16 bands takes 12 + 4 * s bytes rounded up to 8. For s = 4 that is 28, rounded
    // to 32, and the total is 12312 + 512 = 12824.
    EXPECT_EQ(vpb_band_floor_init(p, nullptr, &l.lay), 12312 + 16 * ((19 + 4 * s) & ~7)) << s;
  }
  const int16_t p[3] = {8000, 40, 4};
  EXPECT_EQ(vpb_band_floor_init(nullptr, nullptr, &l.lay), -1);
  EXPECT_EQ(vpb_band_floor_init(p, nullptr, nullptr), -1);

  Floor f(4);
  ASSERT_EQ(f.rc, 0);
  EXPECT_EQ(f.st()->seed2, 9);
  std::vector<int32_t> pow(129, 1 << 16);
  const int32_t e = 19;
  // A copy of the whole memory, so a change to any field during the held frames is found. Either
  // of the two flags alone must hold the update.
  const std::vector<uint64_t> before = f.mem;
  vpb_band_floor_update(f.params, f.st(), &f.l.lay, pow.data(), e, 1, 0, 128);
  vpb_band_floor_update(f.params, f.st(), &f.l.lay, pow.data(), e, 0, 1, 128);
  EXPECT_EQ(f.mem, before);  // held: nothing, not even the bin attenuation
  for (int k = 0; k < 129; ++k) ASSERT_EQ(f.st()->bin_amp[k], 0);
  // Not held: the trackers report their start value on the first sub-window
  // change; bins 61 .. 65 carry the band amplitude times 31700 (Q15).
  vpb_band_floor_update(f.params, f.st(), &f.l.lay, pow.data(), e, 0, 0, 128);
  const int32_t amp61 = f.st()->band_amp[f.l.lay.band_of_bin[61]];
  // The product is rounded to the nearest whole number and never goes below 1: an amplitude of
  // 1000 gives 967. For amplitudes up to 32767 the sum still fits in 32 bits. Bin 60, just outside
  // the range, carries the plain band amplitude.
  EXPECT_EQ(f.st()->bin_amp[61], std::max(1, (2 * amp61 * 31700 + 32768) >> 16));
  EXPECT_EQ(f.st()->bin_amp[60], f.st()->band_amp[f.l.lay.band_of_bin[60]]);
  for (int frame = 0; frame < 60; ++frame) {
    vpb_band_floor_update(f.params, f.st(), &f.l.lay, pow.data(), e, 0, 0, 128);
  }
  for (int k = 0; k < 129; ++k) EXPECT_GT(f.st()->bin_amp[k], 1) << k;
  // Within one band every bin has the band's amplitude.
  const int band = f.l.lay.band_of_bin[100];
  EXPECT_EQ(f.st()->bin_amp[100], f.st()->band_amp[band]);
}

TEST(BandFloor, FallsFasterThanItRises) {
  Floor falling(4), rising(4);
  const int32_t e = 19;  // band means at the bin powers' own scale for T = 128
  std::vector<int32_t> lo(129, 1 << 14), hi(129, 1 << 22);
  // Both states settle first, one on the loud input and one on the quiet one, so that a single
  // swapped frame shows the step in each direction.
  for (int i = 0; i < 200; ++i) {
    vpb_band_floor_update(falling.params, falling.st(), &falling.l.lay, hi.data(), e, 0, 0, 128);
    vpb_band_floor_update(rising.params, rising.st(), &rising.l.lay, lo.data(), e, 0, 0, 128);
  }
  const int b = 10;
  const double h0 = falling.st()->smoothed[b], l0 = rising.st()->smoothed[b];
  ASSERT_NEAR(h0, 1 << 22, 1 << 12);
  ASSERT_NEAR(l0, 1 << 14, 1 << 6);
  vpb_band_floor_update(falling.params, falling.st(), &falling.l.lay, lo.data(), e, 0, 0, 128);
  vpb_band_floor_update(rising.params, rising.st(), &rising.l.lay, hi.data(), e, 0, 0, 128);
  // The share of the gap closed in one frame, which is directly the smoothing weight given to the
  // new value.
  const double fall = (h0 - falling.st()->smoothed[b]) / (h0 - l0);
  const double rise = (rising.st()->smoothed[b] - l0) / (h0 - l0);
  const int32_t a = 8000, width = rising.l.lay.widths[b];
  // Wider bands get a larger weight. For a width of 10 this is 8000 + 680 * 10 = 14800, a rise of
  // 0.45 a frame; a fall adds a quarter of what is left up to 32767 and gives 19291, or 0.59.
  const int32_t f = a + (((32767 - a) * 1800) >> 16) * width;
  EXPECT_NEAR(rise, f / 32768.0, 0.001);
  EXPECT_NEAR(fall, (f + ((32767 - f) >> 2)) / 32768.0, 0.001);
  EXPECT_GT(fall, rise);
}

TEST(ComfortNoise, WeightsSeedsAndBins) {
  Floor f(4);
  for (int k = 0; k < 129; ++k) f.st()->bin_amp[k] = 8000;
  const int16_t params[6] = {0, 0, 0, 16000, 0, 32767};
  std::vector<int32_t> spec(129, vxf_pack16(100, -100));
  std::vector<int16_t> ones(129, 32767), zeros(129, 0);
  vpb_comfort_noise_add(params, f.st(), spec.data(), 0, ones.data(), 1, 0, 0, 129, 128);
  for (int32_t w : spec) EXPECT_EQ(w, vxf_pack16(100, -100));
  // Full gains leave no room for noise, so bins 1 to 127 come out as zero and their old contents
  // are gone. The call before had one flag set and must not touch the spectrum at all.
  vpb_comfort_noise_add(params, f.st(), spec.data(), 0, ones.data(), 0, 0, 0, 129, 128);
  for (int k = 1; k < 128; ++k) EXPECT_EQ(spec[k], 0) << k;
  EXPECT_EQ(vxf_im16(spec[0]), -100);  // DC and Nyquist: real parts only
  EXPECT_EQ(vxf_im16(spec[128]), -100);

  // Same seeds, same noise; the seeds move the same way whatever the level.
  auto run = [&](int16_t level, uint16_t s1, uint16_t s2, int n) {
    f.st()->seed1 = s1, f.st()->seed2 = s2;
    const int16_t p[6] = {0, 0, 0, level, 0, 32767};
    std::vector<int32_t> out(129, 0);
    vpb_comfort_noise_add(p, f.st(), out.data(), 0, zeros.data(), 0, 0, 0, n, 128);
    return std::make_pair(out, std::make_pair(f.st()->seed1, f.st()->seed2));
  };
  const auto a = run(16000, 5, 9, 129), b = run(16000, 5, 9, 129), z = run(0, 5, 9, 129);
  EXPECT_EQ(a.first, b.first);
  // At level 0 the spectrum is silent but the seeds still advance as they do at 16000, so changing
  // the level does not shift the later noise.
  EXPECT_EQ(a.second, z.second);
  // The old first seed becomes the new second seed.
  EXPECT_EQ(a.second.second, 5);
  for (int32_t w : z.first) EXPECT_EQ(w, 0);
  int nonzero = 0;
  for (int32_t w : a.first) nonzero += w != 0;
  EXPECT_GT(nonzero, 100);
  // With two bins, bin 0 and the last bin are the whole spectrum, so both are real, and nothing
  // past n is written.
  const auto two = run(16000, 5, 9, 2);
  EXPECT_NE(vxf_re16(two.first[0]), 0);
  EXPECT_NE(vxf_re16(two.first[1]), 0);
  EXPECT_EQ(vxf_im16(two.first[0]), 0);
  EXPECT_EQ(vxf_im16(two.first[1]), 0);
  for (int k = 2; k < 129; ++k) EXPECT_EQ(two.first[k], 0);
  // The generator as stated: s = 5*31847 + 9*9 + 13859, two draws for n = 2.
  uint32_t s = 5u * 31847u + 9u * 9u + 13859u;
  s = s * 31761u + 1u;
  s = s * 31761u + 1u;
  EXPECT_EQ(two.second.first, (uint16_t)s);
}

}  // namespace

namespace {

// The entries are read by position, so a test that changes one must use its index: c[3] is the
// hangover and c[11] the spread factor, where 8192 stands for 1.0.
vpb_actdet_cfg_t ActCfg() {
  // thresholds 0.5 / 0.3, bound factor, hangover 7, no SNR smoothing, log
  // limits, start-up 20 frames, amplitudes, spread factor 1.0, sub-window 8.
  return {{16384, 9830, 16384, 7, 0, 2000, -2000, 20, 30000, 100, 200, 8192, 8, 50}};
}

struct Act {
  Act() {
    const vpb_actdet_cfg_t cfg = ActCfg();
    EXPECT_EQ(vpb_actdet_set_cfg(&cfg, &st), 0);
  }
  // Returns the number of frames judged active, not just the last decision, so a test can check a
  // whole stretch at once. The state carries over between calls.
  int Run(int32_t level, int frames) {
    int active = 0;
    for (int i = 0; i < frames; ++i) {
      vpb_actdet_update(&st, level);
      active += st.active;
    }
    return active;
  }
  vpb_actdet_state_t st;
};

TEST(ActivityDetector, SetUpAndSilence) {
  vpb_actdet_state_t st;
  const vpb_actdet_cfg_t cfg = ActCfg();
  EXPECT_EQ(vpb_actdet_set_cfg(nullptr, &st), -1);
  EXPECT_EQ(vpb_actdet_set_cfg(&cfg, nullptr), -1);
  Act a;
  EXPECT_EQ(a.st.bound, 8389);
  // The start value of the bound and the ceiling are the squares of two amplitudes in the
  // configuration, 100 and 30000, because the detector works on power.
  EXPECT_EQ(a.st.bound_candidate, vxf_mul16(100, 100));
  EXPECT_EQ(a.st.ceiling, vxf_mul16(30000, 30000));
  EXPECT_EQ(a.st.subwin_count, 8);
  EXPECT_EQ(a.Run(0, 200), 0);
  EXPECT_LT(a.st.smoothed_weight, 3277);
  EXPECT_EQ(a.st.window_min, 0);  // no minimum below zero: stays 0
}

TEST(ActivityDetector, HangoverOnlyAfterFiveActiveFrames) {
  // The lengths lie on both sides of the limit: bursts of 3 and 4 frames end with no held frame,
  // bursts of 5 and 8 are held for the 7 frames set in c[3].
  for (int burst : {3, 4, 5, 8}) {
    Act a;
    // Long enough for the detector to take 20000 as background; without it the burst would have no
    // settled floor to rise from.
    a.Run(20000, 300);  // steady noise floor
    ASSERT_EQ(a.st.active, 0);
    int raised = 0;
    for (int i = 0; i < burst; ++i) {
      vpb_actdet_update(&a.st, 200000000);
      raised += a.st.raw_flag;
    }
    ASSERT_EQ(raised, burst) << burst;
    // The first quiet frame drops the raw flag; the decision holds only after a long run.
    vpb_actdet_update(&a.st, 20000);
    ASSERT_EQ(a.st.raw_flag, 0) << burst;
    const int held = a.st.active + a.Run(20000, 20);
    EXPECT_EQ(held, burst >= 5 ? 7 : 0) << burst;
  }
}

TEST(ActivityDetector, CountsSubWindowsAndFrames) {
  Act a;
  // Sub-windows are entered 0, 3, 2, 1, 0 at every 8th frame.
  std::vector<int> order;
  // Forty frames hold five changes of eight frames each. The index starts at 0 and counts down,
  // going from 0 back to 3, so the four sub-windows are reused in turn.
  for (int f = 0; f < 40; ++f) {
    const int before = a.st.subwin_index;
    vpb_actdet_update(&a.st, 1000 + 10 * f);
    if (a.st.subwin_index != before) order.push_back(a.st.subwin_index);
  }
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0, 3}));
  EXPECT_GT(a.st.window_min, 0);
  // Starts one below the largest 16-bit value, so three more frames would wrap to a negative count
  // if it did not stop at 32767.
  a.st.frame_count = 32766;
  a.Run(1000, 3);
  EXPECT_EQ(a.st.frame_count, 32767);

  // A spread factor other than 1.0 lowers the minima by the scaled spread.
  vpb_actdet_cfg_t cfg = ActCfg();
  // Twice the 1.0 of the plain detector. The level then alternates between 5000 and 50000, since a
  // steady one would leave no spread for the factor to act on.
  cfg.c[11] = 16384;
  vpb_actdet_state_t wide;
  vpb_actdet_set_cfg(&cfg, &wide);
  Act plain;
  for (int f = 0; f < 20; ++f) {
    const int32_t lv = (f % 2) ? 50000 : 5000;
    vpb_actdet_update(&wide, lv);
    vpb_actdet_update(&plain.st, lv);
  }
  EXPECT_LT(wide.minima[0], plain.st.minima[0]);
}

// The four values sum to 2 << 20, the negative one cancelling its partner. The exponent and the
// length together set the shift: 29 with 128 gives none, 28 with 256 gives two bits, so the second
// sum becomes 524288. Each call is matched by a direct update on the other state, and comparing
// all the bytes shows that nothing else differs.
TEST(ActivityDetector, ProcessFrameSumsAndShifts) {
  Act a, b;
  const int32_t v[4] = {1 << 20, 1 << 20, -(1 << 19), 1 << 19};
  vpb_actdet_process_frame(&a.st, v, 29, 4, 128);  // shift 0
  vpb_actdet_update(&b.st, 2 << 20);
  EXPECT_EQ(std::memcmp(&a.st, &b.st, sizeof a.st), 0);
  vpb_actdet_process_frame(&a.st, v, 28, 4, 256);  // right by 2
  vpb_actdet_update(&b.st, (2 << 20) >> 2);
  EXPECT_EQ(std::memcmp(&a.st, &b.st, sizeof a.st), 0);
}

}  // namespace

namespace {

struct BandSnr {
  explicit BandSnr(bool equal_weights) {
    std::memset(&cfg, 0, sizeof cfg);
    cfg.f[0] = 0x10;
    const vpb_minstat_cfg_t t = {0, 18, 0, 31457, 27853, 4, 6, 28672, 20644, 17367};
    // The same ten tracker settings go to four places ten entries apart, so all four trackers
    // start alike and differ only by what feeds them.
    for (int idx : {109, 119, 129, 139}) std::memcpy(&cfg.f[idx], &t, sizeof t);
    for (int b = 0; b <= 19; ++b) cfg.f[2 + b] = (int16_t)(1 + 4 * b);
    // Band 5 starts and ends at bin 21, and band 6 takes over its bins and runs to bin 28.
    cfg.f[2 + 6] = cfg.f[2 + 5];  // band 5 has no bins
    for (int b = 0; b < 19; ++b) cfg.f[22 + b] = 8192;
    cfg.f[59] = 8192, cfg.f[60] = 2048;
    // Matching f[59] and f[60] makes the second level of each band follow the first exactly; half
    // the values make the two drift apart.
    cfg.f[61] = equal_weights ? 8192 : 4096, cfg.f[62] = equal_weights ? 2048 : 1024;
    cfg.f[63] = 8192, cfg.f[64] = 8192, cfg.f[65] = 4096, cfg.f[66] = 4096;
    cfg.f[105] = 2048, cfg.f[106] = 2048, cfg.f[107] = 3, cfg.f[108] = 3;
    mem.assign((vpb_nsctl_init(&cfg, nullptr, 0, 256) + 7) / 8, 0);
    vpb_nsctl_init(&cfg, mem.data(), 0, 256);
  }
  vpb_nsctl_state_t* st() { return reinterpret_cast<vpb_nsctl_state_t*>(mem.data()); }
  // A flat spectrum of 129 bins, half of 256 plus one, so bands with equal bin counts see equal
  // input.
  void Frame(int16_t level) {
    std::vector<int16_t> spec(129, level);
    vpb_band_snr_update(&cfg, st(), spec.data(), 3);
  }
  vpb_nsctl_cfg_t cfg;
  std::vector<uint64_t> mem;
};

TEST(BandSnr, FirstFrameEmptyBandAndEqualWeights) {
  BandSnr d(true);
  ASSERT_NE(d.st()->band_trk[3], nullptr);
  EXPECT_EQ(d.st()->band_first, 1);
  d.Frame(1000);
  EXPECT_EQ(d.st()->band_first, 0);
  const vpb_band_snr_arrays_t* a = vpb_band_snr_arrays(d.st());
  const vpb_band_snr_decisions_t* dc = vpb_band_snr_decisions(d.st());
  for (int b = 0; b < 19; ++b) {
    // The first frame sets the levels from its own input, so there is nothing to deviate from and
    // no band may be flagged.
    EXPECT_EQ(a->dev1[b], 0);
    EXPECT_EQ(dc->dev1_flag[b], 0);
  }
  EXPECT_EQ(dc->cnt1_s, 0);
  EXPECT_EQ(a->lvl1[5], 0);  // no bins, sum 0
  EXPECT_GT(a->lvl1[4], 0);
  // The louder frames every so often give the trackers a real history to disagree on; with equal
  // weights the two sets must still match to the last bit. The pointers taken above stay in use,
  // so they show the values after each new frame.
  for (int f = 0; f < 30; ++f) d.Frame((int16_t)(f % 3 == 0 ? 1000 : 4000));
  for (int f = 0; f < 20; ++f) d.Frame(1000);
  d.Frame(4000);
  for (int b = 0; b < 19; ++b) {
    EXPECT_EQ(a->lvl2[b], a->lvl1[b]);
    EXPECT_EQ(a->dev2[b], a->dev1[b]);
    EXPECT_EQ(d.st()->band_trk[2]->noise[b], d.st()->band_trk[0]->noise[b]);
  }
  EXPECT_GT(a->dev1[4], 0);  // a louder frame lies above the level

  BandSnr u(false);
  for (int f = 0; f < 30; ++f) u.Frame((int16_t)(f % 3 == 0 ? 4000 : 1000));
  EXPECT_NE(vpb_band_snr_arrays(u.st())->lvl2[4], vpb_band_snr_arrays(u.st())->lvl1[4]);
}

TEST(BandSnr, CountOfAllNineteenBandsSaturatesAtFifteen) {
  BandSnr d(true);
  // The lowest possible threshold flags a band whatever its deviation, and 32767 further down
  // clears them all. The thresholds are read from the configuration on each frame, so changing
  // them after set-up takes effect.
  for (int b = 0; b < 19; ++b) d.cfg.f[67 + b] = -32768;  // every band flagged
  for (int f = 0; f < 200; ++f) d.Frame(1000);
  const vpb_band_snr_decisions_t* dc = vpb_band_snr_decisions(d.st());
  EXPECT_GT(dc->cnt1_s, 30000);
  // The smoothed count uses 2048 for one band. Nineteen bands would need 38912, past the 32767 a
  // 16-bit value can hold, so the count stops at 15, which is 30720.
  EXPECT_LE(dc->cnt1_s, 15 * 2048);
  EXPECT_EQ(dc->det1, 1);
  EXPECT_EQ(dc->det1_left, 3);
  // No band flagged any more: the count falls, the decision holds 3 frames.
  for (int b = 0; b < 19; ++b) d.cfg.f[67 + b] = 32767;
  // Counts the frames until the smoothed count drops below one band, and the limit of 500 ends the
  // loop if it never does.
  int frames = 0;
  while (dc->cnt1_s >= 2048 && frames < 500) d.Frame(1000), ++frames;
  ASSERT_LT(frames, 500);
  EXPECT_EQ(dc->det1, 1);
  // The frame that ended the loop already used one of the three hold frames. Two more keep the
  // decision, and the one after them clears it.
  EXPECT_EQ(dc->det1_left, 2);
  d.Frame(1000), d.Frame(1000);
  EXPECT_EQ(dc->det1, 1);
  d.Frame(1000);
  EXPECT_EQ(dc->det1, 0);
}

}  // namespace
