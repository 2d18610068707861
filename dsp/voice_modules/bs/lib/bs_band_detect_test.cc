// The band-level hysteresis detector, driven frame by frame.
#include "bs_band_detect.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "bs_lib_impl.h"

namespace {

static_assert(sizeof(bs_band_detect_tuning_t) == 24, "the detector's 24 tuning bytes");

constexpr bs_band_detect_tuning_t kTuning = {1000, 2000, 500, 40000, 60000, 3, 2};

struct Frame {
  int32_t first;   // first level
  int32_t second;  // second level
  int16_t level;   // every level of the band
};

// Runs frames over bins 16 .. 128 at exponent 15 (band sum = 112 x level).
class Detector {
 public:
  explicit Detector(bs_band_detect_tuning_t t = kTuning) : t_(t) {
    std::memset(&d_, 0, sizeof(d_));
  }
  void Run(const Frame& f) {
    std::vector<int16_t> levels(129, 0);
    for (int k = 16; k < 128; ++k) levels[k] = f.level;
    d_.second_level = f.second;
    bs_band_detect(&t_, &d_, &f.first, 16, 128, levels.data(), 15);
  }
  bs_band_detect_t d_;
  bs_band_detect_tuning_t t_;
};

constexpr Frame kPathA = {1500, 600, 100};   // sum 11200: low
constexpr Frame kPathB = {2500, 600, 1000};  // sum 112000: high
constexpr Frame kQuiet = {0, 0, 100};

TEST(BsBandDetect, RaisesAfterItsFramesWithHysteresis) {
  Detector det;
  det.Run(kPathA);
  det.Run(kPathA);
  det.Run(kQuiet);  // back to 1
  EXPECT_EQ(det.d_.raise_a, 1);
  det.Run(kPathA);
  EXPECT_EQ(det.d_.flag, 0);
  det.Run(kPathA);
  EXPECT_EQ(det.d_.flag, 1);
  EXPECT_EQ(det.d_.raise_a, 0);
  EXPECT_EQ(det.d_.band_sum, 11200);
  // Lowered after two frames of a high band sum.
  det.Run(kPathB);
  EXPECT_EQ(det.d_.flag, 1);
  det.Run(kPathB);
  EXPECT_EQ(det.d_.flag, 0);
  EXPECT_EQ(det.d_.lower, 0);
}

// Path B needs no low band sum; path A does. The offset moves both band-sum
// thresholds.
TEST(BsBandDetect, PathsAndOffset) {
  Detector det;
  det.Run({1500, 600, 1000});  // path A's levels, band too high: nothing
  EXPECT_EQ(det.d_.raise_a, 0);
  EXPECT_EQ(det.d_.raise_b, 0);
  det.Run(kPathB);
  EXPECT_EQ(det.d_.raise_b, 1);
  Detector off;
  off.d_.offset = 80000;  // raise threshold 120000
  off.Run({1500, 600, 1000});
  EXPECT_EQ(off.d_.raise_a, 1);
}

// Raise frames 1: one qualifying frame raises the flag and the lowering test
// runs in the same frame.
TEST(BsBandDetect, OneRaiseFrameLowersInTheSameCall) {
  bs_band_detect_tuning_t t = kTuning;
  t.raise_frames = 1;
  t.lower_frames = 1;
  Detector det(t);
  det.Run(kPathB);  // raised, and its high band sum lowers it at once
  EXPECT_EQ(det.d_.flag, 0);
  EXPECT_EQ(det.d_.lower, 0);
  t.lower_frames = 2;
  Detector two(t);
  two.Run(kPathB);
  EXPECT_EQ(two.d_.flag, 1);
  EXPECT_EQ(two.d_.lower, 1);
}

// Raise frames 0: the counters cannot grow and the flag rises on the first
// call, qualifying or not.
TEST(BsBandDetect, ZeroRaiseFramesRaisesAtOnce) {
  bs_band_detect_tuning_t t = kTuning;
  t.raise_frames = 0;
  Detector det(t);
  det.Run(kQuiet);
  EXPECT_EQ(det.d_.flag, 1);
  EXPECT_EQ(det.d_.raise_a, 0);
  EXPECT_EQ(det.d_.raise_b, 0);
}

TEST(BsBandDetect, OverrideCountsAsHighAndOtherFlagsFreeze) {
  Detector det;
  det.d_.flag = 1;
  det.d_.override_high = 1;
  det.Run(kQuiet);
  det.Run(kQuiet);
  EXPECT_EQ(det.d_.flag, 0);
  Detector frozen;
  frozen.d_.flag = 2;
  frozen.d_.raise_a = 1;
  frozen.d_.cap = 5000;
  frozen.Run(kPathA);
  EXPECT_EQ(frozen.d_.flag, 2);
  EXPECT_EQ(frozen.d_.raise_a, 1);
  EXPECT_EQ(frozen.d_.band_sum, 11200);
  EXPECT_EQ(frozen.d_.band_sum_capped, 5000);
}

// The band sum is scaled by 15 - exponent, saturating on the left.
TEST(BsBandDetect, BandSumScaling) {
  struct Case {
    int16_t level;
    int32_t exponent;
    int32_t want;
  } cases[] = {
      {32767, -10, INT_MAX},   {-32768, -10, INT_MIN}, {100, 20, 11200 >> 5},
      {-100, 20, -11200 >> 5}, {100, 14, 22400},       {0, -40, 0},
  };
  for (const auto& c : cases) {
    bs_band_detect_t d;
    std::memset(&d, 0, sizeof(d));
    d.flag = 2;
    std::vector<int16_t> levels(128, c.level);
    const int32_t first = 0;
    bs_band_detect(&kTuning, &d, &first, 16, 128, levels.data(), c.exponent);
    EXPECT_EQ(d.band_sum, c.want) << c.level << " " << c.exponent;
  }
}

// The tuning set holds the detector's settings from byte 13804.
TEST(BsBandDetect, TuningSetHoldsTheSettings) {
  std::vector<uint8_t> cfg(BS_CFG_SIZE);
  bs_load_defaults(cfg.data());
  bs_band_detect_tuning_t t;
  std::memcpy(&t, cfg.data() + BS_T_BAND_DETECT, sizeof(t));
  EXPECT_EQ(t.level_a, bs_cfg_rd32(cfg.data(), 13804));
  EXPECT_EQ(t.raise_frames, bs_cfg_rd16(cfg.data(), 13824));
  EXPECT_EQ(t.lower_frames, bs_cfg_rd16(cfg.data(), 13826));
}

}  // namespace
