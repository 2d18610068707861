// Level control: the level tracker and activity gate, the single-microphone
// mute detector and the level-and-ratio estimator with its gain control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"
#include "vpb_level.h"

namespace {

vpb_actgate_prm_t Prm(int16_t lb, int16_t n, int16_t hold, int32_t mute) {
  vpb_actgate_prm_t p{};
  p.block_len = lb;
  p.act_scale = 32767;
  p.ratio_shift = 0;
  p.window = n;
  p.hold_len = hold;
  p.floor_thr = 1200;
  p.mute_thr = mute;
  return p;
}

TEST(LevelTrack, InitValues) {
  const vpb_actgate_prm_t p = Prm(7, 4, 0, 0);
  vpb_actgate_state_t st;
  std::memset(&st, 0x5A, sizeof(st));
  vpb_level_track_init(&p, &st);
  for (int32_t w : st.words) EXPECT_EQ(w, 2147484);
  EXPECT_EQ(st.run_min, 0x7FFFFFFF);
  EXPECT_EQ(st.block_min, 0x7FFFFFFF);
  EXPECT_EQ(st.countdown, 7);
  EXPECT_EQ(st.floor_low, 0);
  EXPECT_EQ(st.active, 1);
  for (int16_t u : st.user) EXPECT_EQ(u, 0);
  EXPECT_EQ(st.gate.use, 0);
  EXPECT_EQ(st.gate.mask, 1);
  EXPECT_EQ(st.gate.enable, 1);
  EXPECT_EQ(st.gate.hits + st.gate.frames + st.gate.flag + st.gate.decision, 0);
}

TEST(LevelTrack, BlockLengthOneRefreshesEveryFrame) {
  const vpb_actgate_prm_t p = Prm(1, 4, 0, 0);
  vpb_actgate_state_t st;
  vpb_level_track_init(&p, &st);
  // {level, floor, returned 1.8 x floor, floor-low flag, active flag}
  const struct {
    int32_t v, floor, t, low, active;
  } rows[] = {
      {1000, 1000, 1799, 1, 0},  // (1000 x 7372) >> 12
      {2000, 1000, 1799, 1, 1},  // the old block minimum is kept, 2000 > 1.8 x floor
      {3000, 1500, 2699, 0, 1},  // mean of block minimum and last running minimum
      {100, 100, 179, 1, 0},     // a lower level caps the floor at once
  };
  for (const auto& r : rows) {
    EXPECT_EQ(vpb_level_track_update(&p, &st, r.v), r.t) << r.v;
    EXPECT_EQ(st.countdown, 0);
    EXPECT_EQ(st.block_min, r.floor) << r.v;
    EXPECT_EQ(st.floor_low, r.low) << r.v;
    EXPECT_EQ(st.active, r.active) << r.v;
  }
}

TEST(LevelGate, DecidesOncePerWindow) {
  const vpb_actgate_prm_t p = Prm(1, 4, 0, 0);
  vpb_actgate_state_t st;
  vpb_level_track_init(&p, &st);
  std::vector<int16_t> quiet(160, 0);
  st.active = 1;
  st.floor_low = 1;
  // One hit in the first frame of four: the decision is taken on the fourth.
  const int32_t other[] = {0x40000000, 0, 0, 0, 0, 0, 0, 0};
  const int16_t decision[] = {0, 0, 0, 1, 1, 1, 1, 0};
  for (int i = 0; i < 8; ++i) {
    st.words[2] = other[i];
    vpb_level_gate_update(&p, &st, quiet.data(), 160);
    EXPECT_EQ(st.gate.flag, i == 0 ? 1 : 0) << i;
    EXPECT_EQ(st.gate.decision, decision[i]) << i;
  }
  EXPECT_EQ(st.words[6], 0);
  // A hit needs the floor-low flag too.
  st.floor_low = 0;
  for (int i = 0; i < 4; ++i) {
    st.words[2] = 0x40000000;
    vpb_level_gate_update(&p, &st, quiet.data(), 160);
    EXPECT_EQ(st.gate.flag, 1);
  }
  EXPECT_EQ(st.gate.decision, 0);
  // Gate use with a zero mask clears the enable: no gate flag whatever the energies.
  st.floor_low = 1;
  st.gate.use = 1;
  st.gate.mask = 0;
  for (int i = 0; i < 4; ++i) {
    st.words[2] = 0x7FFFFFFF;
    vpb_level_gate_update(&p, &st, quiet.data(), 160);
    EXPECT_EQ(st.gate.flag, 0);
  }
  EXPECT_EQ(st.gate.enable, 0);
  EXPECT_EQ(st.gate.decision, 0);
}

TEST(LevelGate, SmoothedEnergyAndRatioShift) {
  vpb_actgate_prm_t p = Prm(1, 4, 0, 0);
  p.ratio_shift = 2;
  vpb_actgate_state_t st;
  vpb_level_track_init(&p, &st);
  std::vector<int16_t> loud(160, 16000);
  vpb_level_gate_update(&p, &st, loud.data(), 160);
  // 160 x 16000^2 x 2^-6, halved and rounded: 320000000.
  EXPECT_EQ(st.words[6], 320000000);
  EXPECT_EQ(st.words[8], (2147484 + 320000000) / 2);
  st.words[2] = st.words[8] * 4;  // (word 2 >> 2) equals word 8: not greater
  const int32_t w8 = st.words[8];
  st.words[8] = 2 * w8 - st.words[6];  // so that the next mean is w8 again
  vpb_level_gate_update(&p, &st, loud.data(), 160);
  EXPECT_EQ(st.words[8], w8);
  EXPECT_EQ(st.gate.flag, 0);
  st.words[2] += 4;  // one step above
  st.words[8] = 2 * w8 - st.words[6];
  vpb_level_gate_update(&p, &st, loud.data(), 160);
  EXPECT_EQ(st.gate.flag, 1);
}

TEST(MuteDetect, HoldAfterHSilentFramesAndLateClear) {
  const int32_t kMute = 100000000;
  std::vector<int16_t> silent(160, 0), loud(160, 16000);
  struct Step {
    const std::vector<int16_t>* in;
    int16_t mute, counter, hold;
  };
  const vpb_actgate_prm_t p3 = Prm(4, 4, 3, kMute);
  vpb_actgate_state_t st;
  vpb_level_track_init(&p3, &st);
  const Step h3[] = {
      {&silent, 1, 1, 0}, {&silent, 1, 2, 0}, {&silent, 1, 0, 1},
      {&silent, 1, 1, 1}, {&loud, 1, 2, 1},  // the level still uses the silent frame before
      {&silent, 0, 0, 0},                    // one frame late: the loud energy reaches the level
  };
  for (const Step& s : h3) {
    vpb_mute_detect_update_1ch(&p3, &st, s.in->data(), 160);
    EXPECT_EQ(st.user[0], s.mute);
    EXPECT_EQ(st.user[2], s.counter);
    EXPECT_EQ(st.user[3], s.hold);
    EXPECT_EQ(st.user[1], 0);
  }
  // H = 0: the hold flag on every frame, loud or silent.
  const vpb_actgate_prm_t p0 = Prm(4, 4, 0, kMute);
  vpb_level_track_init(&p0, &st);
  for (int i = 0; i < 6; ++i) {
    vpb_mute_detect_update_1ch(&p0, &st, (i % 2 ? loud : silent).data(), 160);
    EXPECT_EQ(st.user[3], 1) << i;
    EXPECT_EQ(st.user[2], 0) << i;
  }
}

TEST(MuteDetect, FeedsTheLevelTracker) {
  const vpb_actgate_prm_t p = Prm(1, 4, 3, 0);
  vpb_actgate_state_t st;
  vpb_level_track_init(&p, &st);
  std::vector<int16_t> loud(160, 16000);
  vpb_mute_detect_update_1ch(&p, &st, loud.data(), 160);
  // Level = mean of the initial smoothed level and the initial energy word.
  EXPECT_EQ(st.words[2], 2147484);
  EXPECT_EQ(st.block_min, 2147484);
  const int32_t t = vpb_mute_detect_update_1ch(&p, &st, loud.data(), 160);
  EXPECT_EQ(st.words[2], (2147484 + 320000000) / 2);
  EXPECT_EQ(t, (int32_t)(((int64_t)st.block_min * 7372) >> 12));
}

// The two-signal detector decides on the smoothed energies, which follow the
// previous frame's: a record settled at energies (e1, e2) decides on them.
TEST(MuteDetect, TwoSignalFlagsCounterAndDoneFlag) {
  const int32_t kMute = 1000000;
  struct Case {
    int32_t e1, e2;
    int16_t first_weak, second_weak;
  } const cases[] = {
      {300000000, 300000000, 0, 0},  // equal
      {10000000, 300000000, 1, 0},   // the first 30 times weaker
      {300000000, 10000000, 0, 1},   // the second 30 times weaker
      {20000000, 300000000, 0, 0},   // 15 times weaker is not enough
      {500000, 800000, 1, 1},        // both under the mute threshold
  };
  const std::vector<int16_t> any(160, 1000);
  for (const Case& c : cases) {
    const vpb_actgate_prm_t p = Prm(4, 4, 3, kMute);
    vpb_actgate_state_t st;
    vpb_level_track_init(&p, &st);
    st.words[1] = st.words[2] = c.e1;
    st.words[4] = st.words[5] = c.e2;
    vpb_actgate_state_t level = st;
    level.words[2] = c.e1;
    const int32_t expect = vpb_level_track_update(&p, &level, c.e1);
    EXPECT_EQ(ef_mute_detect_update(&p, &st, any.data(), any.data(), 160), expect) << c.e1;
    EXPECT_EQ(st.words[2], c.e1);
    EXPECT_EQ(st.words[5], c.e2);
    EXPECT_EQ(st.words[1], st.words[4]);  // this frame's energies, kept for the next
    EXPECT_EQ(st.user[0], c.first_weak) << c.e1 << " " << c.e2;
    EXPECT_EQ(st.user[1], c.second_weak) << c.e1 << " " << c.e2;
  }
  // Frames with the first signal weak: H = 3 raises the done flag on the
  // third and restarts the count; a frame without it clears both. H = 0
  // raises the done flag on every frame.
  const std::vector<int16_t> weak(160, 100), loud(160, 16000);
  struct Step {
    int16_t hold;
    int weak_frames;
    int16_t counter, done;
  } const steps[] = {{3, 1, 1, 0}, {3, 2, 2, 0}, {3, 3, 0, 1}, {3, 4, 1, 1},
                     {0, 1, 0, 1}, {0, 2, 0, 1}, {-1, 1, 0, 1}};
  for (const Step& s : steps) {
    const vpb_actgate_prm_t p = Prm(4, 4, s.hold, kMute);
    vpb_actgate_state_t st;
    vpb_level_track_init(&p, &st);
    for (int i = 0; i < 9; ++i) st.words[i] = 1000;  // settled weak first signal
    st.words[4] = st.words[5] = 300000000;
    for (int i = 0; i < s.weak_frames; ++i) {
      ef_mute_detect_update(&p, &st, weak.data(), loud.data(), 160);
    }
    EXPECT_EQ(st.user[2], s.counter) << s.hold << " " << s.weak_frames;
    EXPECT_EQ(st.user[3], s.done) << s.hold << " " << s.weak_frames;
  }
  const vpb_actgate_prm_t p = Prm(4, 4, 3, kMute);
  vpb_actgate_state_t st;
  vpb_level_track_init(&p, &st);
  st.user[2] = 2, st.user[3] = 1;
  st.words[1] = st.words[2] = st.words[4] = st.words[5] = 300000000;
  ef_mute_detect_update(&p, &st, loud.data(), loud.data(), 160);
  EXPECT_EQ(st.user[2], 0);
  EXPECT_EQ(st.user[3], 0);
}

// ---- Level-and-ratio estimator ----------------------------------------

vx_blk_cfg_t Blk(uint32_t flags) {
  vx_blk_cfg_t c{};
  c.flags = VX_BLK_ENABLE | flags;
  c.target = 8192;  // 0.25 in Q15
  c.peak_w = 1638;
  c.valley_w = 1638;
  c.ratio_thr = 16384;
  c.rise_w = 16384;
  c.fall_w = 16384;
  c.init_held = 8192;
  c.release_w = 16384;
  return c;
}

TEST(LevelRatio, InitAndDisabled) {
  const vx_blk_cfg_t c = Blk(0);
  vx_blk_state_t st;
  std::memset(&st, 0x33, sizeof(st));
  vx_blk_init(&c, &st);
  EXPECT_EQ(st.e0, 15);
  EXPECT_EQ(st.o, 8);
  EXPECT_EQ(st.e4, 15);
  EXPECT_EQ(st.e6, 15);
  EXPECT_EQ(st.e8, 10);
  EXPECT_EQ(st.valley, 0x3FFFFFFF);
  EXPECT_EQ(st.peak, 0);
  EXPECT_EQ(st.gain, 0);
  vx_blk_init(nullptr, &st);  // null pointers: nothing happens
  vx_blk_process(nullptr, &st, 1 << 30, 31, 1);
  vx_blk_set_mode(&c, nullptr, 1);
  vx_blk_clear_flag(nullptr);
  // Disabled: gain reads 0, the trackers stay.
  vx_blk_cfg_t off = Blk(VX_BLK_MODE_DECIDES);
  off.flags &= ~(uint32_t)VX_BLK_ENABLE;
  st.gain = 700;
  st.gain_q = 10;
  st.peak = 1234;
  vx_blk_process(&off, &st, 1 << 30, 31, 1);
  EXPECT_EQ(st.gain, 0);
  EXPECT_EQ(st.gain_q, 0);
  EXPECT_EQ(st.peak, 1234);
  vx_blk_clear_flag(&off);
  EXPECT_EQ(off.flags, 0u);
}

TEST(LevelRatio, LevelInDecibels) {
  const vx_blk_cfg_t c = Blk(0);
  const struct {
    int32_t e, lev;
  } rows[] = {
      {1 << 30, -25251840},  // -3.01 dB, 23 fraction bits
      {1 << 28, -75755520},
      {0x7FFFFFFF, -2},  // a positive logarithm reads as -2
  };
  for (const auto& r : rows) {
    vx_blk_state_t st;
    vx_blk_init(&c, &st);
    vx_blk_process(&c, &st, r.e, 31, 1);
    EXPECT_EQ(st.level, r.lev) << r.e;
    EXPECT_EQ(st.energy, r.e);
    EXPECT_EQ(st.energy_q, 31);
    EXPECT_EQ(st.gain_q, 10);
  }
}

TEST(LevelRatio, HangoverHoldsNineFrames) {
  vx_blk_cfg_t c = Blk(VX_BLK_MODE_DECIDES | VX_BLK_HANGOVER);
  vx_blk_state_t st;
  vx_blk_init(&c, &st);
  int active = 0, k = 1;
  vx_blk_set_mode(&c, &st, 1);
  vx_blk_process(&c, &st, 1 << 24, 31, k++);
  EXPECT_EQ(st.decision, 1);
  vx_blk_set_mode(&c, &st, 0);
  for (int i = 0; i < 12; ++i) {
    vx_blk_process(&c, &st, 1 << 24, 31, k++);
    active += st.decision;
    EXPECT_EQ(st.decision, i < 9 ? 1 : 0) << i;
  }
  EXPECT_EQ(active, 9);
  // Bit 8: a quiet peak (-61 dB or lower) forces the mode's decision to 0.
  c.flags = VX_BLK_ENABLE | VX_BLK_MODE_DECIDES | VX_BLK_QUIET_INACTIVE;
  c.peak_w = 32767;  // the peak follows the level
  vx_blk_init(&c, &st);
  vx_blk_set_mode(&c, &st, 1);
  vx_blk_process(&c, &st, 1000, 31, 1);  // about -63 dB
  EXPECT_EQ(st.decision, 0);
  vx_blk_process(&c, &st, 1 << 24, 31, 2);  // -21 dB: the peak jumps up
  EXPECT_EQ(st.decision, 1);
}

TEST(LevelRatio, InactiveFramesMoveTowardUnity) {
  const vx_blk_cfg_t c = Blk(VX_BLK_MODE_DECIDES);
  vx_blk_state_t st;
  vx_blk_init(&c, &st);
  vx_blk_set_mode(&c, &st, 0);
  int32_t last = st.gain;
  for (int k = 1; k <= 40; ++k) {
    vx_blk_process(&c, &st, 1 << 20, 31, k);
    EXPECT_EQ(st.raw_gain, 1023);
    EXPECT_GE(st.gain, last);
    EXPECT_LE(st.gain, 1023);
    last = st.gain;
  }
  EXPECT_GE(st.gain, 1021);
  EXPECT_EQ(st.held, 8192 << 16);  // the initial held level, kept
}

TEST(LevelRatio, ActiveGainAndHeldLevel) {
  // Active, held level = energy: g = target / E in Q10.
  vx_blk_cfg_t c = Blk(VX_BLK_MODE_DECIDES);
  vx_blk_state_t st;
  vx_blk_init(&c, &st);
  vx_blk_set_mode(&c, &st, 1);
  vx_blk_process(&c, &st, 1 << 27, 31, 1);  // target 2^29 / 2^27 = 4
  EXPECT_EQ(st.held, 1 << 27);
  EXPECT_EQ(st.raw_gain, 4095);  // the core's quotient by a power of two is one unit low
  EXPECT_EQ(st.gain, 2047);      // half way from 0 (weights 0.5)
  // Bit 6: a lower energy pulls the held level down by the rest of the gap only.
  c.flags |= VX_BLK_SLOW_RELEASE;
  vx_blk_process(&c, &st, 1 << 25, 31, 2);
  EXPECT_EQ(st.held, (1 << 25) + (((1 << 27) - (1 << 25)) >> 1));
  // Bit 7: inactive frames reset the held level to the target.
  c.flags |= VX_BLK_RESET_HELD;
  vx_blk_set_mode(&c, &st, 0);
  vx_blk_process(&c, &st, 1 << 25, 31, 3);
  EXPECT_EQ(st.held, 8192 << 16);
  // Bit 4: the raw gain is kept at unity or above.
  c.flags = VX_BLK_ENABLE | VX_BLK_MODE_DECIDES | VX_BLK_UNITY_FLOOR;
  vx_blk_set_mode(&c, &st, 1);
  vx_blk_process(&c, &st, 0x7FFFFFFF, 31, 4);
  EXPECT_EQ(st.raw_gain, 1023);
}

TEST(LevelRatio, StepLimitBoundsEachFrame) {
  vx_blk_cfg_t c = Blk(VX_BLK_MODE_DECIDES | VX_BLK_STEP_LIMIT);
  c.rise_w = 3277;  // up by at most 10 %
  c.fall_w = 6554;  // down by at most 20 %
  c.target = 32767;
  vx_blk_state_t st;
  vx_blk_init(&c, &st);
  vx_blk_set_mode(&c, &st, 1);
  int32_t old = 0;
  for (int k = 1; k <= 30; ++k) {  // the raw gain is large: climb
    vx_blk_process(&c, &st, 1 << 20, 31, k);
    const int32_t base = old > 1023 ? old : 1023;
    EXPECT_LE(st.gain, base + base / 10 + 1) << k;
    EXPECT_GT(st.gain, old) << k;
    old = st.gain;
  }
  c.target = 1;
  for (int k = 31; k <= 40; ++k) {  // a tiny target: fall
    vx_blk_process(&c, &st, 1 << 20, 31, k);
    const int32_t base = old > 1023 ? old : 1023;
    EXPECT_GE(st.gain, base - base / 5 - 1) << k;
    old = st.gain;
  }
}

TEST(LevelRatio, FreezeOnceConverged) {
  // Step-limited (up to 2x a frame): 0 -> 2046 -> 4092 -> 4095, the raw gain.
  vx_blk_cfg_t c = Blk(VX_BLK_MODE_DECIDES | VX_BLK_FREEZE | VX_BLK_STEP_LIMIT);
  c.rise_w = 32767;
  vx_blk_state_t st;
  vx_blk_init(&c, &st);
  vx_blk_set_mode(&c, &st, 1);
  const int32_t climb[] = {2046, 4092, 4095};
  for (int k = 1; k <= 3; ++k) {
    vx_blk_process(&c, &st, 1 << 27, 31, k);
    EXPECT_EQ(st.gain, climb[k - 1]);
    EXPECT_EQ(st.converged, k == 3 ? 1 : 0);
  }
  const int32_t g = st.gain;
  vx_blk_process(&c, &st, 1 << 26, 31, 4);  // a new raw gain: the gain holds
  EXPECT_EQ(st.gain, g);
  EXPECT_NE(st.raw_gain, g);
  vx_blk_set_mode(&c, &st, 0);
  vx_blk_process(&c, &st, 1 << 26, 31, 5);
  EXPECT_EQ(st.converged, 0);
}

}  // namespace

namespace {

// Read speech at -30 dBFS, 10 ms frames at 16 kHz: the step-limited gain
// climbs toward the target and every step stays within the rise and fall
// factors.
TEST(LevelRatio, SpeechReachesTheTarget) {
  const int32_t kRate = 16000, kFrame = 160;
  const std::vector<int16_t> speech = vx::kit::QuietSpeech();
  const vx_blk_cfg_t c = vx::kit::SpeechLevelConfig();
  vx_blk_state_t st;
  vx_blk_init(&c, &st);
  std::vector<double> reached;
  int32_t old = 0;
  for (int32_t k = 1; (k * kFrame) <= (int32_t)speech.size(); ++k) {
    const int32_t eq31 = vx::kit::FrameEnergyQ31(speech.data() + (k - 1) * kFrame, kFrame);
    vx_blk_process(&c, &st, eq31, 31, k);
    const int32_t base = old > 1023 ? old : 1023;
    ASSERT_LE(st.gain, base + base / 10 + 2) << k;
    ASSERT_GE(st.gain, base - base / 10 - 2) << k;
    old = st.gain;
    if (k * kFrame >= 3 * kRate && st.decision == 1)
      reached.push_back(10 * std::log10((double)st.held / 2147483648.0 * st.gain / 1024.0));
  }
  ASSERT_GT(reached.size(), 50u);
  std::sort(reached.begin(), reached.end());
  const double median = reached[reached.size() / 2];
  std::printf("speech at -30 dBFS: held level x gain %.2f dB after 3 s (target -20 dB)\n", median);
  EXPECT_NEAR(median, -20.0, 2.0);
}

}  // namespace
