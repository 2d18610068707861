// Direction-dependent gain and band smoothing, driven from the record that
// vx_spatial_gain_init lays out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "efnn_speech.h"
#include "vx_compat.h"

namespace {

struct Spatial {
  efnn_spatial_params_t p{};
  alignas(8) uint8_t mem[1088] = {};
  efnn_spatial_t* st = reinterpret_cast<efnn_spatial_t*>(mem);
  std::unique_ptr<efnn_feature_set_t> fs{new efnn_feature_set_t{}};
  efnn_dir_params_t fp{};
  int16_t band_table[19] = {};
  Spatial() {
    p.rise_a = p.fall_a = 16384;  // the output follows G at once
    // Unity between 60 and 120 degrees, full attenuation above 160 and below 20.
    p.lo_start_a = 120;
    p.lo_full_a = 160;
    p.hi_start_a = 60;
    p.hi_full_a = 20;
    p.default_gain_a = 16384;
    for (int w = 0; w < 17; ++w) band_table[2 + w] = (int16_t)(w * 8);
    fs->fft_size = 256;
    fp.mask_first = 1;
    fp.mask_last = 100;
    for (int k = 0; k < 257; ++k) fs->bin_mask[k] = 1;
  }
  void Init() {
    EXPECT_EQ(vx_spatial_gain_init(reinterpret_cast<const int16_t*>(&p), mem, band_table), 0u);
  }
  void Run() { efnn_spatial_gain(&p, st, &fp, fs.get(), nullptr); }
};

TEST(EfnnSpatialGain, RampsMaskAndUnityDepth) {
  Spatial s;
  s.Init();
  struct Case {
    int16_t angle;
    double att;  // share of one side's full attenuation
  } cases[] = {{90, 0}, {120, 0}, {60, 0}, {170, 1}, {10, 1}, {140, 0.5}, {40, 0.5}, {0, 1}};
  // depth 7291 (Q12, 1.78): a bin fully inside one side gets 1 / depth^2.
  const double full = 1.0 / std::pow(7291 / 4096.0, 2);
  const int n = sizeof(cases) / sizeof(cases[0]);
  for (int k = 0; k < n; ++k) s.fs->bin_angle[1 + k] = cases[k].angle;
  s.fs->bin_mask[50] = 0;
  s.fs->bin_angle[50] = 0;
  s.fs->bin_angle[120] = 0;  // outside the mask
  s.Run();
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(s.st->gain_a[1 + k] / 16384.0, std::pow(full, cases[k].att), 0.01)
        << cases[k].angle;
  }
  // Exactly at a ramp's start: no attenuation at all.
  EXPECT_EQ(s.st->gain_a[2], 16384);
  EXPECT_EQ(s.st->gain_a[3], 16384);
  EXPECT_EQ(s.st->gain_a[50], 16384);
  EXPECT_EQ(s.st->gain_a[120], 16384);
  // Depth 1.0 (4096 in Q12): c = 0, unity everywhere in the mask.
  s.st->depth_a = 4096;
  s.Run();
  for (int k = 1; k <= 100; ++k) EXPECT_EQ(s.st->gain_a[k], 16384) << k;
}

TEST(EfnnSpatialGain, BandSmoothingKeepsAFlatGainAndStaysInside) {
  // A flat gain stays (nearly) flat; the first band table entry above 1 is
  // clamped when the record is set up, and smoothing never reads below bin 0.
  Spatial s;
  s.band_table[3] = 9;  // entry 1 above 1
  s.Init();
  EXPECT_EQ(s.st->band_edges[1], 1);
  for (int nb : {33, 65, 129, 257}) {
    std::vector<int16_t> g(nb + 8, 8000);
    g[0] = 123;
    int16_t edges[17];
    for (int w = 0; w < 17; ++w) edges[w] = (int16_t)(w == 1 ? 12 : w * (nb / 17));
    efnn_band_smooth(g.data(), edges, nb);  // an unclamped table too
    EXPECT_EQ(g[0], 123);
    for (int k = 7; k < nb; ++k) EXPECT_NEAR(g[k], 8000, 12) << nb << " " << k;
    for (int k = nb; k < nb + 8; ++k) EXPECT_EQ(g[k], 8000);
  }
  // Fill: the low bins below the mask take the reference band's mean.
  s.p.flags = 1;
  s.p.ref_first = 10;
  s.p.ref_last = 19;
  s.p.fill_low_first = 0;
  s.fp.mask_first = 5;
  for (int k = 0; k < 257; ++k) s.fs->bin_angle[k] = 10;  // fully attenuated
  s.Run();
  EXPECT_NEAR(s.st->gain_a[0], s.st->gain_a[15], 2);
  EXPECT_LT(s.st->gain_a[0], 16384 / 2);
}

}  // namespace
