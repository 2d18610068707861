// Two-microphone level calibration against the periods, balance test and
// gain clamps it follows.
#include "ef_mic_calib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Calib {
  Calib() : ns(std::make_unique<vpb_ns_state_t>()), power(2 * EF_MIC_CALIB_SLOT_WORDS, 0) {
    std::memset(ns.get(), 0, sizeof(vpb_ns_state_t));
    std::memset(&cfg, 0, sizeof(cfg));
    cfg.f[EF_MIC_CALIB_FIRST_BIN] = 10;
    cfg.f[EF_MIC_CALIB_LAST_BIN] = 40;
  }
  // Slot 1 at a fixed power per bin, slot 0 at `ratio` times it (in
  // sixteenths); returns the gain after `frames` frames.
  int16_t Run(int frames, int32_t ratio16) {
    for (int i = 0; i < EF_MIC_CALIB_SLOT_WORDS; ++i) {
      power[static_cast<size_t>(EF_MIC_CALIB_SLOT_WORDS + i)] = 1 << 20;
      power[static_cast<size_t>(i)] = (1 << 16) * ratio16;
    }
    const int16_t exp[2] = {0, 0};
    for (int f = 0; f < frames; ++f) ef_mic_level_calibrate(&cfg, ns.get(), power.data(), exp);
    return ef_mic_calib_state(ns.get())->gain;
  }
  vpb_ns_cfg_t cfg;
  std::unique_ptr<vpb_ns_state_t> ns;
  std::vector<int32_t> power;
};

TEST(EfMicCalib, GainFollowsTheFloorRatio) {
  struct Case {
    const char* name;
    int32_t ratio16;  // slot 0's power over slot 1's, in sixteenths
    int16_t scale;
    int frames;
    int16_t gain;
  } cases[] = {
      {"before the first period ends", 64, 0, 49, 8192},
      {"balanced: unity", 16, 0, 50, 8192},
      {"balanced, scaled by 0.75", 16, 6144, 50, 6144},
      {"slot 0 at 4x the power: the upper clamp", 64, 0, 8000, 16384},
      {"scaled clamp saturates", 64, 16384, 8000, 32767},
      {"slot 0 above 4x: never balanced", 65, 0, 8000, 8192},
  };
  for (const auto& k : cases) {
    Calib c;
    c.cfg.f[EF_MIC_CALIB_SCALE] = k.scale;
    EXPECT_EQ(c.Run(k.frames, k.ratio16), k.gain) << k.name;
  }
  // Slot 1 at 4x the power: half the amplitude, to the rounding of the
  // smoothed ratio and its square root.
  Calib c;
  EXPECT_NEAR(c.Run(8000, 4), 4096, 1);
}

TEST(EfMicCalib, PeriodsGrowAndSmoothingHardens) {
  Calib c;
  c.Run(50, 16);
  const ef_mic_calib_state_t* s = ef_mic_calib_state(c.ns.get());
  EXPECT_EQ(s->hold, 0);
  EXPECT_EQ(s->ratio, 0x8000000) << "equal floors give 1.0";
  c.Run(1, 16);  // the next balanced frame opens a period of 100
  EXPECT_EQ(s->hold_len, 100);
  EXPECT_EQ(s->ratio_weight, 16384 + 656);
  EXPECT_EQ(s->hold, 99);
  // An unbalanced frame moves no counter.
  c.Run(1, 80);
  EXPECT_EQ(s->hold, 99);
  for (int k = 0; k < 20; ++k) c.Run(s->hold + 1, 16);
  EXPECT_EQ(s->hold_len, 200);
  EXPECT_EQ(s->ratio_weight, 22938);
}

}  // namespace
