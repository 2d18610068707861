// Per-bin phase, delay and angle, and the two band level differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "efnn_speech.h"
#include "vx_fixed_ops.h"

namespace {

// Checks an arccosine in degrees whose argument is in hundredths, then the per-bin direction step
// that maps its scaled delays through it. The fixture owns the feature set, the parameters, both
// spectra and the magnitudes. A test edits these first, calls Run, then reads the results back
// from the feature set. Run takes the buffer pointers at the time of the call, so a whole spectrum
// may be replaced before it.
TEST(EfnnArccos, TableAndRange) {
  struct Case {
    int16_t x, deg;
  } cases[] = {{100, 0}, {99, 5}, {-100, 180}, {0, 90}, {90, 27}, {101, 0}, {-101, 0}};
  for (const Case& c : cases) EXPECT_EQ(efnn_arccos_deg(c.x), c.deg) << c.x;
  for (int x = -100; x <= 100; ++x) {
    const int a = efnn_arccos_deg((int16_t)x);
    ASSERT_GE(a, 0) << x;
    ASSERT_LE(a, 180) << x;
    // The result may be off by about 3 degrees: at 99 the exact angle is 8.1 and the expected one
    // is 5, hence 3.5.
    EXPECT_NEAR(a, std::acos(x / 100.0) * 180 / M_PI, 3.5) << x;
    // The comparison starts at -99, because x - 1 would otherwise be -101, which gives 0 and
    // breaks the falling order.
    if (x > -100) {
      EXPECT_LE(a, efnn_arccos_deg((int16_t)(x - 1))) << x;
    }
  }
}

struct Fixture {
  std::unique_ptr<efnn_feature_set_t> fs{new efnn_feature_set_t{}};
  efnn_dir_params_t p{};
  std::vector<int32_t> x1 = std::vector<int32_t>(257), x2 = std::vector<int32_t>(257);
  std::vector<int16_t> mag = std::vector<int16_t>(1026);
  int16_t exps[2] = {0, 0};
  Fixture() {
    fs->dir_lo = 1;
    fs->dir_hi = 20;
    for (int k = 0; k < 257; ++k) fs->delay_factor[k] = 400;
    p.dir_first = 1;
    p.dir_last = 10;
    p.mask_first = 1;
    p.mask_last = 20;
    p.band1_first = 2;
    p.band1_last = 9;
    p.band2_first = 10;
    p.band2_last = 19;
    // Low enough that the measured differences are stored; raising it makes both bands report
    // level_default.
    p.level_gate = -0x7FFFFFFF;
    p.level_default = -77;
  }
  void Run() {
    const int32_t* sp[2] = {x1.data(), x2.data()};
    efnn_bin_direction(&p, fs.get(), sp, mag.data(), exps);
  }
};

TEST(EfnnBinDirection, ZeroCrossSpectrumAndOutOfRangeBins) {
  Fixture f;
  // Bins 1..20 zero except bins 5 and 6 with a large phase difference.
  f.x1[5] = vxf_pack16(10000, 0);
  f.x2[5] = vxf_pack16(0, 10000);  // -90 degrees
  f.x1[6] = vxf_pack16(10000, 0);
  f.x2[6] = vxf_pack16(0, -10000);  // +90 degrees
  f.fs->bin_scaled[0] = 33;
  f.Run();
  for (int k : {1, 2, 3, 4, 7, 20}) {
    EXPECT_EQ(f.fs->bin_phase[k], 0) << k;
    EXPECT_EQ(f.fs->bin_scaled[k], 0) << k;
    EXPECT_EQ(f.fs->bin_angle[k], 90) << k;
    EXPECT_EQ(f.fs->bin_mask[k], 1) << k;
  }
  // Phase is in 1/64 degree, so -90 degrees is -90 x 64 = -5760.
  EXPECT_NEAR(f.fs->bin_phase[5], -5760, 40);
  EXPECT_NEAR(f.fs->bin_phase[6], 5760, 40);
  // 5760 x 400 x 2 >> 16 = 70: inside the range.
  EXPECT_EQ(f.fs->bin_angle[6], efnn_arccos_deg(f.fs->bin_scaled[6]));
  // A larger delay factor puts both out of range: invalid, angle of the bin below.
  Fixture g;
  g.x1 = f.x1;
  g.x2 = f.x2;
  // 5760 x 1000 x 2 >> 16 = 175, beyond the 100 that the arccosine accepts.
  for (int k = 0; k < 257; ++k) g.fs->delay_factor[k] = 1000;
  g.Run();
  EXPECT_EQ(g.fs->bin_scaled[5], 1000);
  EXPECT_EQ(g.fs->bin_scaled[6], 1000);
  EXPECT_EQ(g.fs->bin_angle[5], 90);                     // bin 4: scaled 0
  EXPECT_EQ(g.fs->bin_angle[6], efnn_arccos_deg(1000));  // bin 5 already 1000: 0
  EXPECT_EQ(g.fs->bin_mask[5], 0);
  EXPECT_EQ(g.fs->in_dir_count, 2);
}

TEST(EfnnBinDirection, BandLevelDifferencesAndGate) {
  Fixture f;
  for (int k = 0; k < 513; ++k) {
    f.mag[k] = 8000;
    f.mag[513 + k] = 800;  // 20 dB below
  }
  f.Run();
  // Energy ratio 100: log10 2, in Q11.
  EXPECT_NEAR(f.fs->band_diff_1, 2 * 2048, 2);
  EXPECT_NEAR(f.fs->band_diff_2, 2 * 2048, 2);
  f.p.level_gate = 0x7FFFFFFF;
  f.Run();
  EXPECT_EQ(f.fs->band_diff_1, -77);
  EXPECT_EQ(f.fs->band_diff_2, -77);
}

}  // namespace
