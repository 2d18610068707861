// The tonal-peak suppressor, frame by frame on a flat spectrum with a tone.
#include "bs_tone.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "bs_lib_impl.h"

namespace {

static_assert(sizeof(bs_tone_tuning_t) == 24, "the suppressor's 24 tuning bytes");

constexpr int32_t kBins = 257;
constexpr int32_t kTone = 60;
// A unity gain smoothed towards unity: two halves of 0x7FFFFFFF.
constexpr int32_t kUnity = (INT32_MAX >> 1) * 2;

// Band 10 .. 200, W 8, Gd 2, P 1, prominence 0.25, novelty 0.5, 3 hold
// frames, threshold 1.0 (Q30), notch gain 0.125.
constexpr bs_tone_tuning_t kTuning = {10, 200, 8, 2, 1, 8192, 16384, 3, 1 << 30, 1 << 28};

int32_t Pack(int16_t re, int16_t im) {
  return static_cast<int32_t>(static_cast<uint16_t>(re) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(im)) << 16));
}

class Tone {
 public:
  explicit Tone(bs_tone_tuning_t t = kTuning) : t_(t), st_(std::make_unique<bs_tone_state_t>()) {
    std::memset(st_.get(), 0, sizeof(bs_tone_state_t));
    for (int32_t& g : st_->gains) g = INT32_MAX;
  }
  // One frame: the current spectrum flat at 100 with the tone (0 = none),
  // the reference at `ref` everywhere; the output words start at (1000, -1000).
  void Run(int16_t tone, int16_t ref, int32_t n = kBins) {
    std::vector<int16_t> cur(n, 100);
    if (tone != 0) cur[kTone] = tone;
    std::vector<int16_t> reference(n, ref);
    out_.assign(n, Pack(1000, -1000));
    const int16_t e = 0;
    bs_tone_suppress(&t_, st_.get(), cur.data(), reference.data(), &e, 0, out_.data(), n);
  }
  bs_tone_tuning_t t_;
  std::unique_ptr<bs_tone_state_t> st_;
  std::vector<int32_t> out_;
};

constexpr int16_t kLowRatio = 10000;  // reference far above the current level
constexpr int16_t kHighRatio = 1;

// A new tone is notched for exactly the hold frames, then its gain rises
// by halves; the output bins are scaled by the smoothed gains.
TEST(BsTone, NewToneNotchedForTheHoldFrames) {
  Tone tone;
  for (int frame = 0; frame < 3; ++frame) {
    tone.Run(5000, kLowRatio);
    EXPECT_EQ(tone.st_->gains[kTone], 1 << 28) << frame;
    EXPECT_EQ(tone.st_->gains[kTone + 2], 1 << 29) << frame;
    EXPECT_EQ(tone.st_->gains[kTone - 3], 1 << 30) << frame;
    EXPECT_EQ(tone.st_->gains[kTone + 4], kUnity) << frame;
    EXPECT_EQ(tone.out_[kTone], Pack(125, -125)) << frame;
  }
  tone.Run(5000, kLowRatio);  // still there, no longer new
  EXPECT_EQ(tone.st_->marks[kTone], 0);
  EXPECT_EQ(tone.st_->gains[kTone], (1 << 27) + (INT32_MAX >> 1));
}

// A tone that the previous frame held already is not marked.
TEST(BsTone, ToneOfThePreviousFrameIsNotNew) {
  Tone tone;
  tone.Run(5000, kHighRatio);  // no detection, but the spectrum is kept
  tone.Run(5000, kLowRatio);
  EXPECT_EQ(tone.st_->marks[kTone], 0);
  EXPECT_EQ(tone.st_->gains[kTone], kUnity);
  // Risen to more than twice (novelty 0.5) the previous level: new again.
  tone.Run(12000, kLowRatio);
  EXPECT_EQ(tone.st_->gains[kTone], 1 << 28);
}

// Above the ratio threshold no new marks are made, but held marks count
// down and the gains recover.
TEST(BsTone, HighRatioOnlyCountsDown) {
  Tone tone;
  tone.Run(5000, kLowRatio);
  EXPECT_EQ(tone.st_->marks[kTone], 2);
  tone.Run(5000, kHighRatio);
  EXPECT_EQ(tone.st_->marks[kTone], 1);
  EXPECT_EQ(tone.st_->gains[kTone], (1 << 27) + (INT32_MAX >> 1));
  Tone fresh;
  fresh.Run(5000, kHighRatio);
  EXPECT_EQ(fresh.st_->marks[kTone], 0);
}

// A notch gain above 0x1FFFFFFF saturates the outer notch bins: no cut.
TEST(BsTone, LargeNotchGainLeavesTheOuterBins) {
  bs_tone_tuning_t t = kTuning;
  t.notch_gain = 0x30000000;
  Tone tone(t);
  tone.Run(5000, kLowRatio);
  EXPECT_EQ(tone.st_->gains[kTone], 0x30000000);
  EXPECT_EQ(tone.st_->gains[kTone + 2], 0x60000000);
  EXPECT_EQ(tone.st_->gains[kTone + 3], kUnity);
  EXPECT_EQ(tone.st_->gains[kTone - 3], kUnity);
}

// A band from the tuning that reaches the spectrum's ends is kept to
// 3 .. n - 5 and a previous-frame width past the spectrum reads only its n
// bins: the tone is still notched and the bins outside stay untouched.
TEST(BsTone, BandKeptInsideTheArrays) {
  bs_tone_tuning_t t = kTuning;
  t.band_start = 0;
  t.band_end = BS_TONE_BINS;
  t.previous = 600;
  Tone tone(t);
  tone.Run(5000, kLowRatio, BS_TONE_BINS);
  EXPECT_EQ(tone.st_->gains[kTone], 1 << 28);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(tone.out_[k], Pack(1000, -1000)) << k;
  for (int k = BS_TONE_BINS - 4; k < BS_TONE_BINS; ++k) {
    EXPECT_EQ(tone.out_[k], Pack(1000, -1000)) << k;
  }
}

TEST(BsTone, TuningSetHoldsTheSettings) {
  std::vector<uint8_t> cfg(BS_CFG_SIZE);
  bs_load_defaults(cfg.data());
  bs_tone_tuning_t t;
  std::memcpy(&t, cfg.data() + BS_T_TONE, sizeof(t));
  EXPECT_EQ(t.band_start, bs_cfg_rd16(cfg.data(), 13592));
  EXPECT_EQ(t.ratio_threshold, bs_cfg_rd32(cfg.data(), 13608));
  EXPECT_EQ(t.notch_gain, bs_cfg_rd32(cfg.data(), 13612));
}

}  // namespace
