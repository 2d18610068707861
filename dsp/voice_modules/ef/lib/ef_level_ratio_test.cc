// The spatial level-ratio mask: its update in noise frames, its two-point
// last bin and its normalisation.
#include "ef_level_ratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ef_spatial.h"

namespace {

// These tests drive the profile function with flat spectra, so the smoothing changes nothing and
// each expected mask value follows from the two levels alone. A fixture owns the state, the
// spatial record, the control record and the power buffer; a test sets levels or a starting mask,
// runs frames and reads the bins back.
constexpr int kBins = 257;

struct Mask {
  // The defaults open the update gate, as 256 is below the threshold of 512. Both weights are one
  // half in Q14, and the regularising term stays 0, so it does not bias the ratio. shift1 = 8
  // divides by 256, the number of bins that the normalisation sums.
  Mask()
      : ns(new vpb_ns_state_t()),
        sp(new ef_spatial_state_t()),
        ctl(new vpb_nsctl_state_t()),
        power(2 * EF_LR_SLOT_WORDS, 0) {
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.f[EF_LR_CENTRE_WEIGHT] = 8192;
    cfg.f[EF_LR_LAST_WEIGHT] = 8192;
    cfg.f[EF_LR_THRESHOLD] = 512;  // 2.0 in Q8
    ns->n_bins_half = kBins;
    sp->shift1 = 8;
    ef_spatial_attach(ns.get(), sp.get());
    ctl->vad_ratio = 256;
    ctl->stage_flag = 1;
  }
  void Levels(int32_t p0, int32_t p1) {
    for (int k = 0; k < EF_LR_SLOT_WORDS; ++k) {
      power[static_cast<size_t>(k)] = p0;
      power[static_cast<size_t>(EF_LR_SLOT_WORDS + k)] = p1;
    }
  }
  void Run(int32_t normalise = 0) {
    const int16_t exps[2] = {0, 0};
    ef_level_ratio_profile(power.data(), &cfg, ns.get(), ctl.get(), exps, normalise);
  }
  std::vector<int16_t> Values() const { return {ns->mask, ns->mask + kBins}; }
  int16_t At(int k) const { return ns->mask[k]; }
  void Fill(int16_t v) { std::fill(ns->mask, ns->mask + kBins, v); }
  vpb_ns_cfg_t cfg;
  std::unique_ptr<vpb_ns_state_t> ns;
  std::unique_ptr<ef_spatial_state_t> sp;
  std::unique_ptr<vpb_nsctl_state_t> ctl;
  std::vector<int32_t> power;
};

TEST(EfLevelRatio, EqualLevelsMoveTheMaskTowardUnity) {
  Mask m;
  m.Levels(1 << 24, 1 << 24);
  m.Run();
  EXPECT_EQ(m.At(0), 0) << "bin 0 follows no ratio";
  // One step of 327/32768 of the distance to 8192, the last bin included.
  for (int k = 1; k < kBins; ++k) ASSERT_EQ(m.At(k), 81) << k;
  // Rounding stops the climb once the gap is 100 or less, hence the tolerance.
  for (int f = 0; f < 3000; ++f) m.Run();
  for (int k = 1; k < kBins; ++k) ASSERT_NEAR(m.At(k), 8192, 100) << k;
}

TEST(EfLevelRatio, OnlyNoiseFramesUpdate) {
  // The first case pins the strict comparison: a ratio equal to the threshold must not update.
  struct Case {
    const char* name;
    int32_t ratio;
    uint8_t level;
  } cases[] = {{"detector ratio at the threshold", 512, 1}, {"level byte 0", 256, 0}};
  for (const auto& k : cases) {
    Mask m;
    m.Levels(1 << 24, 1 << 22);
    m.ctl->vad_ratio = k.ratio;
    m.ctl->stage_flag = k.level;
    m.Run();
    EXPECT_EQ(m.Values(), std::vector<int16_t>(kBins, 0)) << k.name;
  }
}

TEST(EfLevelRatio, PrimaryTwiceAsLoudGivesTwo) {
  Mask m;
  m.Levels(1 << 24, 1 << 22);  // four times the power: twice the level
  // Starting on the target, 2.0 in Q13, makes one step enough: a ratio slightly low moves the mask
  // by -1, one slightly high not at all.
  m.Fill(16384);
  m.Run();
  for (int k = 1; k < kBins; ++k) EXPECT_NEAR(m.At(k), 16384, 1) << k;
}

TEST(EfLevelRatio, NormalisationBringsTheMeanSquareToOne) {
  Mask m;
  m.ctl->stage_flag = 0;  // no update: the normalisation alone
  // 4096 is 0.5, so the gain must be 2; bin 0 is scaled too, though it is left out of the sum.
  m.Fill(4096);
  m.Run(1);
  for (int k = 0; k < kBins; ++k) EXPECT_NEAR(m.At(k), 8192, 2) << k;
  m.Fill(0);
  m.Run(1);
  EXPECT_EQ(m.Values(), std::vector<int16_t>(kBins, 0)) << "an all-zero mask stays zero";
}

}  // namespace
