// The spatial level-ratio mask: its update in noise frames, its two-point
// last bin and its normalisation.
#include "ef_level_ratio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kBins = 257;

struct Mask {
  Mask() : mask(kBins, 0), power(2 * EF_LR_SLOT_WORDS, 0) {
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.f[EF_LR_CENTRE_WEIGHT] = 8192;
    cfg.f[EF_LR_LAST_WEIGHT] = 8192;
    cfg.f[EF_LR_THRESHOLD] = 512;  // 2.0 in Q8
    lr = {mask.data(), kBins, 0, 8, 256, 1};
  }
  void Levels(int32_t p0, int32_t p1) {
    for (int k = 0; k < EF_LR_SLOT_WORDS; ++k) {
      power[static_cast<size_t>(k)] = p0;
      power[static_cast<size_t>(EF_LR_SLOT_WORDS + k)] = p1;
    }
  }
  void Run(int32_t normalise = 0) {
    const int16_t exps[2] = {0, 0};
    ef_level_ratio_profile(power.data(), &cfg, &lr, exps, normalise);
  }
  vpb_ns_cfg_t cfg;
  std::vector<int16_t> mask;
  std::vector<int32_t> power;
  ef_level_ratio_t lr;
};

TEST(EfLevelRatio, EqualLevelsMoveTheMaskTowardUnity) {
  Mask m;
  m.Levels(1 << 24, 1 << 24);
  m.Run();
  EXPECT_EQ(m.mask[0], 0) << "bin 0 follows no ratio";
  // One step of 327/32768 of the distance to 8192, the last bin included.
  for (int k = 1; k < kBins; ++k) ASSERT_EQ(m.mask[static_cast<size_t>(k)], 81) << k;
  for (int f = 0; f < 3000; ++f) m.Run();
  for (int k = 1; k < kBins; ++k) ASSERT_NEAR(m.mask[static_cast<size_t>(k)], 8192, 100) << k;
}

TEST(EfLevelRatio, OnlyNoiseFramesUpdate) {
  struct Case {
    const char* name;
    int32_t ratio;
    uint8_t level;
  } cases[] = {{"detector ratio at the threshold", 512, 1}, {"level byte 0", 256, 0}};
  for (const auto& k : cases) {
    Mask m;
    m.Levels(1 << 24, 1 << 22);
    m.lr.moded_ratio = k.ratio;
    m.lr.level = k.level;
    m.Run();
    EXPECT_EQ(m.mask, std::vector<int16_t>(kBins, 0)) << k.name;
  }
}

TEST(EfLevelRatio, PrimaryTwiceAsLoudGivesTwo) {
  Mask m;
  m.Levels(1 << 24, 1 << 22);  // four times the power: twice the level
  m.mask.assign(kBins, 16384);
  m.Run();
  for (int k = 1; k < kBins; ++k) EXPECT_NEAR(m.mask[static_cast<size_t>(k)], 16384, 1) << k;
}

TEST(EfLevelRatio, NormalisationBringsTheMeanSquareToOne) {
  Mask m;
  m.lr.level = 0;  // no update: the normalisation alone
  m.mask.assign(kBins, 4096);
  m.Run(1);
  for (int k = 0; k < kBins; ++k) EXPECT_NEAR(m.mask[static_cast<size_t>(k)], 8192, 2) << k;
  m.mask.assign(kBins, 0);
  m.Run(1);
  EXPECT_EQ(m.mask, std::vector<int16_t>(kBins, 0)) << "an all-zero mask stays zero";
}

}  // namespace
