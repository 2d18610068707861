// The level-difference detector, its hold, the selection tracker and the
// echo-path flag, frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voice/nn_detect.h"

namespace {

NnIldConfig Config() {
  NnIldConfig c{};
  c.logSmooth = 8192;
  c.diffSmooth = 8192;
  c.energyFloor = 1;
  c.holdThreshold = 1000;
  c.holdLength = 2;
  c.deadBand = 1;
  c.returnThreshold = 1;
  c.stepHeld = 1;
  c.stepFree = 2;
  c.positionLimit = 10;
  c.decision = 6;
  c.release = 2;
  return c;
}

// Two microphones of two 160-sample blocks: noise-like samples, the second
// microphone scaled by `gain1`.
struct Mics {
  explicit Mics(double gain1) : data0(320), data1(320) {
    uint32_t r = 12345;
    for (size_t i = 0; i < 320; ++i) {
      r = r * 1103515245u + 12345u;
      const double v = static_cast<int32_t>(r >> 16 & 0x7FFF) - 16384;
      data0[i] = static_cast<int16_t>(v / 2);
      data1[i] = static_cast<int16_t>(std::lround(v / 2 * gain1));
    }
    desc.channel_count = 2;
    desc.block_count = 2;
    desc.block_len = 160;
    desc.ch[0] = data0.data();
    desc.ch[1] = data1.data();
  }
  std::vector<int16_t> data0, data1;
  ef_frame_desc_t desc{};
};

TEST(NnIldTest, LevelDifferenceInDecibels) {
  const NnIldConfig cfg = Config();
  struct Case {
    double gain1;
    double db;
  };
  for (const Case& k : {Case{1.0, 0.0}, Case{0.5, 6.02}, Case{2.0, -6.02}, Case{0.1, 20.0}}) {
    SCOPED_TRACE(k.gain1);
    Mics mics(k.gain1);
    NnIldState st;
    nn_ild_state_init(&st);
    NnIldScratch scratch;
    for (int f = 0; f < 5; ++f) nn_ild_detect(&cfg, &st, &mics.desc, 2, 2, &scratch);
    EXPECT_EQ(st.firstFrame, 0);
    EXPECT_NEAR(st.difference / 2048.0, k.db, 0.05);
    EXPECT_NEAR(st.smoothedDifference / 2048.0, k.db, 0.05);
    EXPECT_EQ(st.minimum, std::min(st.smoothed[0], st.smoothed[1]));
  }
}

TEST(NnIldTest, LogSmoothingMovesByTheFraction) {
  const NnIldConfig cfg = Config();  // a quarter of the log difference a frame
  Mics loud(1.0), quiet(1.0);
  for (auto& v : quiet.data0) v = static_cast<int16_t>(v / 4);  // 12 dB down
  NnIldState st;
  nn_ild_state_init(&st);
  NnIldScratch scratch;
  nn_ild_detect(&cfg, &st, &loud.desc, 2, 2, &scratch);
  const double e_loud = st.smoothed[0];
  nn_ild_detect(&cfg, &st, &quiet.desc, 2, 2, &scratch);
  const double e_quiet = st.energy[0];
  const double want =
      std::exp2(std::log2(e_loud) + 0.25 * (std::log2(e_quiet) - std::log2(e_loud)));
  EXPECT_NEAR(st.smoothed[0] / want, 1.0, 0.002);
}

TEST(NnIldTest, HoldAndTrackerSwapAndReturn) {
  NnIldConfig cfg = Config();
  NnIldState st;
  nn_ild_state_init(&st);
  // Hold: a score above the threshold, then two frames of hold.
  nn_ild_hold(&cfg, &st, 1001);
  EXPECT_EQ(st.hold, 1);
  nn_ild_hold(&cfg, &st, 0);
  nn_ild_hold(&cfg, &st, 0);
  EXPECT_EQ(st.hold, 1);
  nn_ild_hold(&cfg, &st, 0);
  EXPECT_EQ(st.hold, 0);
  // Microphone 1 louder by 6 dB: the position walks down by the free step
  // to the limit and the selection becomes 2 (swap).
  st.smoothed[0] = st.smoothed[1] = 1000;
  st.smoothedDifference = -6 * 2048;
  for (int f = 0; f < 8; ++f) nn_mic_select_track(&cfg, &st);
  EXPECT_EQ(st.position, -10);
  EXPECT_EQ(st.selection, 2);
  // Equal levels: one step a frame back towards 0; the swap stays until the
  // position is inside the release threshold.
  st.smoothedDifference = 0;
  nn_mic_select_track(&cfg, &st);
  EXPECT_EQ(st.position, -8);
  EXPECT_EQ(st.selection, 2);
  for (int f = 0; f < 4; ++f) nn_mic_select_track(&cfg, &st);
  EXPECT_EQ(st.position, 0);
  EXPECT_EQ(st.selection, 0);
  // Frozen, or both microphones below the floor: no move.
  st.smoothedDifference = 6 * 2048;
  st.freeze = 1;
  nn_mic_select_track(&cfg, &st);
  EXPECT_EQ(st.position, 0);
  st.freeze = 0;
  cfg.energyFloor = 2000;
  nn_mic_select_track(&cfg, &st);
  EXPECT_EQ(st.position, 0);
}

TEST(NnDetectorTest, SwitchesAndSizesGateTheModels) {
  NnDetectorConfig cfg{};
  cfg.enable = 0;
  cfg.count = 1;
  cfg.frameSamples = 320;
  NnDetectorState st{};
  st.inputBytes = 320;
  st.score[0] = 77;
  const std::vector<int16_t> samples(320, 1000);
  // Off: both succeed and touch nothing.
  EXPECT_EQ(nn_detector_prepare(&cfg, &st, 0, samples.data(), 0), 0);
  EXPECT_EQ(nn_detector_run(&cfg, &st, 0, 0), 0);
  EXPECT_EQ(st.score[0], 77);
  // Mode 2 is refused when the count allows only modes 0 and 1; null and
  // negative arguments too.
  EXPECT_EQ(nn_detector_prepare(&cfg, &st, 0, samples.data(), 2), 1);
  EXPECT_EQ(nn_detector_prepare(&cfg, &st, 0, samples.data(), -1), 1);
  EXPECT_EQ(nn_detector_prepare(&cfg, nullptr, 0, samples.data(), 0), 1);
  EXPECT_EQ(nn_detector_run(nullptr, &st, 0, 0), 1);
  // On, with an input below one chunk: nothing runs (no model is needed).
  cfg.enable = 1;
  st.inputBytes = 319;
  EXPECT_EQ(nn_detector_run(&cfg, &st, 0, 0), 0);
  EXPECT_EQ(nn_detector_run(&cfg, &st, 1, 0), 0);  // skipped
  // A full chunk without a model fails the run.
  st.inputBytes = 960;
  EXPECT_EQ(nn_detector_run(&cfg, &st, 0, 0), 1);
  EXPECT_EQ(st.score[0], 77);
}

TEST(NnIldTest, EchoFlagFollowsTheRatio) {
  const NnEchoFlagConfig cfg = {1, 656};  // 2 %
  NnEchoFlag f{};
  vpb_lec_path_t path{};
  path.stats.s[4] = 100000;  // microphone
  path.stats.s[3] = 1000;    // foreground error
  for (int i = 0; i < 40; ++i) nn_mic_echo_flag(&cfg, &f, &path);
  EXPECT_EQ(f.flag, 1);
  EXPECT_NEAR(f.first, 100000, 2);
  path.stats.s[3] = 5000;
  for (int i = 0; i < 40; ++i) nn_mic_echo_flag(&cfg, &f, &path);
  EXPECT_EQ(f.flag, 0);
  nn_mic_echo_flag(&cfg, &f, nullptr);  // no path: nothing changes
  EXPECT_EQ(f.flag, 0);
}

}  // namespace
