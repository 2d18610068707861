// Noise tracking: averaging in noise frames, reshaping and merging in other
// frames, the level spectrum and the pull-down toward it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mm_spec.h"
#include "vpb_noise.h"

namespace {

struct Fixture {
  std::vector<uint64_t> mem;
  mm_spec_state_t* st;
  int16_t w[64] = {};
  int16_t mode_record[16] = {};
  int16_t frame[120] = {};
  mm_spec_caller_t caller{};
  explicit Fixture(uint32_t flags = 0) {
    mm_spec_tuning_t t{};
    t.tracker_cfg_a = vpb_minstat_defaults(0, 128);
    t.tracker_cfg_b = t.tracker_cfg_a;
    t.noise_init = 16384;
    mem.assign((size_t)mm_spec_init(&t, nullptr, 0, 256) / 8 + 1, 0);
    st = reinterpret_cast<mm_spec_state_t*>(mem.data());
    mm_spec_init(&t, st, 0, 256);  // 129 bins, noise at 0.5 (exponent 15)
    w[0] = (int16_t)(flags & 0xFFFF);
    w[1] = (int16_t)(flags >> 16);
    w[16] = 4;  // fast start: three frames
    w[21] = w[22] = 16384;
    w[23] = 29491;
    w[24] = 32112;
    w[26] = 16384;  // spectrum scale 0.5
    w[27] = 16384;
  }
  double B(int k) const { return std::ldexp(st->noise_b[k], -st->noise_b_exp); }
  double B2(int k) const { return std::ldexp(st->noise_b2[k], -st->noise_b2_exp); }
  double Q(int k) const { return std::ldexp(st->level_q[k], -st->level_q_exp); }
  double Mag(int k) const { return std::ldexp(st->mag[k], -st->mag_exp); }
  void Run(int32_t noise_flag, int32_t second = 0) {
    mm_noise_track(w, mode_record, st, noise_flag, frame, &caller, second);
  }
};

TEST(NoiseTrack, ZeroSpectrumDecaysByTheCoefficients) {
  Fixture f;
  // Fast start: both halve for three frames, then decay by 0.9 and 0.98.
  double b = 0.5, b2 = 0.5;
  for (int frame = 0; frame < 40; ++frame) {
    f.Run(0);
    const bool fast = frame < 3;
    b *= fast ? 0.5 : 29491 / 32768.0;
    b2 *= fast ? 0.5 : 32112 / 32768.0;
    ASSERT_NEAR(b, f.B(7), b * 0.01 + 1e-9) << frame;
    ASSERT_NEAR(b2, f.B2(7), b2 * 0.01 + 1e-9) << frame;
    ASSERT_GE(f.st->noise_b_exp, -31);
    ASSERT_LE(f.st->noise_b_exp, 31);
  }
  EXPECT_EQ(4, f.st->frame_count);
  // Long silence: the estimates reach 0 with their exponents in range.
  for (int frame = 0; frame < 2000; ++frame) f.Run(0);
  EXPECT_EQ(0, f.st->noise_b[7]);
  EXPECT_GE(f.st->noise_b_exp, -31);
  EXPECT_LE(f.st->noise_b_exp, 31);
}

TEST(NoiseTrack, FollowsTheScaledSpectrumInNoiseFrames) {
  Fixture f;
  f.st->mag_exp = 12;
  for (int k = 0; k < 129; ++k) f.st->mag[k] = 3000;
  for (int frame = 0; frame < 400; ++frame) f.Run(0);
  // 4 sigma mag: the doubled product at the spectrum's exponent + 14.
  const double want = 4 * 0.5 * f.Mag(5);
  EXPECT_NEAR(want, f.B(5), want * 0.02);
  EXPECT_NEAR(want, f.B2(5), want * 0.02);
}

TEST(NoiseTrack, OtherFramesReshapeOrMerge) {
  Fixture f;
  f.frame[1] = 0x0002;  // byte 2 bit 1: reshaping
  for (int k = 0; k < 129; ++k) f.st->noise_b2[k] = 20000;
  f.Run(1, 1);
  // Halved mantissas at one exponent less: the low bins (8 without hold)
  // keep noise_b2's value, the others (65534 / 65536) get twice it.
  const double v = 20000 * std::ldexp(1.0, -15);
  EXPECT_NEAR(v, f.B(3), 1e-4);
  EXPECT_NEAR(v, f.B(7), 1e-4);
  EXPECT_NEAR(2 * v, f.B(8), 1e-3);
  EXPECT_NEAR(2 * v, f.B(50), 1e-3);
  // A trigger holds a wide low range for 200 frames.
  f.caller.trigger[0] = 1;
  f.Run(1, 1);
  EXPECT_EQ(200, f.caller.hold);
  EXPECT_NEAR(v, f.B(90), 1e-4);
  EXPECT_NEAR(2 * v, f.B(100), 1e-3);
  f.caller.trigger[0] = 0;
  f.Run(1, 1);
  EXPECT_EQ(199, f.caller.hold);
  // Second flag clear: noise_b moves halfway toward noise_b2.
  Fixture m;
  for (int k = 0; k < 129; ++k) m.st->noise_b2[k] = 8192;
  m.Run(1, 0);
  EXPECT_NEAR((0.5 + 0.25) / 2, m.B(20), 1e-3);
}

TEST(NoiseTrack, LevelStageStartsAveragesAndPullsDown) {
  // Bit 31 clear: never runs.
  Fixture off;
  off.st->mag_exp = 15;
  for (int k = 0; k < 129; ++k) off.st->mag[k] = 1000;
  off.Run(1, 1);
  EXPECT_EQ(0, off.st->level_q_started);
  EXPECT_EQ(0, off.st->level_q[5]);

  Fixture f(0x80000000u);
  f.st->mag_exp = 15;
  for (int k = 0; k < 129; ++k) f.st->mag[k] = 4000;
  f.st->mag[60] = 30000;  // level above the noise: left unchanged there
  f.Run(1, 1);            // not a noise frame, no reshaping
  EXPECT_EQ(1, f.st->level_q_started);
  // The scaled spectrum itself (2 * mag * 0.5, doubled product).
  const double first = 2 * 0.5 * f.Mag(5) * 2;
  EXPECT_NEAR(first, f.Q(5), first * 0.01);
  for (int k = 0; k < 129; ++k) f.st->mag[k] = 2000;
  f.Run(1, 1);
  EXPECT_EQ(2, f.st->level_q_started);
  // Weights 16383 / 32768 for the old level, 16384 / 32768 for the new one.
  const double second = first / 2 + 2 * 0.5 * f.Mag(5) * 2 / 2;
  EXPECT_NEAR(second, f.Q(5), second * 0.01);
  f.Run(1, 1);
  EXPECT_EQ(2, f.st->level_q_started);
  // The noise (0.5 at set-up) came down toward the lower level by a quarter
  // of the difference each frame; bin 60's level stayed above it.
  EXPECT_LT(f.B(5), 0.5 * 0.75 + 0.01);
  EXPECT_NEAR(0.5, f.B(60), 0.5 * 0.3);  // pulled only while the level was lower
}

}  // namespace
