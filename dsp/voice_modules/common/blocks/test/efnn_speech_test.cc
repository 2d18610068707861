// Speech-state features, hang-over and the speech-state decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "efnn_speech.h"
#include "vx_compat.h"

namespace {

struct Speech {
  efnn_speech_params_t sp{};
  efnn_speech_state_t st{};
  std::unique_ptr<efnn_feature_set_t> fs{new efnn_feature_set_t{}};
  std::unique_ptr<mm_pitch_t[]> pitch{new mm_pitch_t[2]{}};
  std::unique_ptr<mm_level_diff_t> ld{new mm_level_diff_t{}};
  Speech() {
    fs->pitch[0] = &pitch[0];
    fs->pitch[1] = &pitch[1];
    fs->level_diff = ld.get();
    Set16(360, 4);     // sector_count
    Set16(362, 8192);  // sector_alpha_up: 2 x 8192 / 32768, half the gap per frame
    Set16(364, 8192);
    Set16(366, 8192);
    Set32(300, 0x7FFFFFFF);  // tonal_min: never tonal
  }
  void Set16(int off, int16_t v) { memcpy(sp.bytes + off, &v, 2); }
  void Set32(int off, int32_t v) { memcpy(sp.bytes + off, &v, 4); }
};

TEST(EfnnSpeechFeatures, NoValidDirectionBinMovesEverySharesTowardPointFour) {
  Speech s;
  efnn_dir_params_t fp{};
  fp.dir_first = 4;
  fp.dir_last = 7;
  s.fs->in_dir_count = 4;  // all four invalid: V = 0
  s.st.direction_on = 1;
  s.st.feature_on = 1;
  s.st.sector_frac[2] = 16000;
  efnn_sector_fractions(&s.sp, &s.st, &fp, s.fs.get());
  EXPECT_EQ(s.st.sector_frac[0], 6554 / 2);
  EXPECT_EQ(s.st.sector_frac[1], 6554 / 2);
  EXPECT_EQ(s.st.sector_frac[2], 16000 - (16000 - 6554) / 2);
  EXPECT_EQ(s.st.sector_frac_slow[0], 6554 / 4);
  // All valid bins inside sector 0's range: share 1.0 (Q14).
  s.fs->in_dir_count = 0;
  s.Set16(368, -100);
  s.Set16(376, 100);
  for (int i = 0; i < 30; ++i) efnn_sector_fractions(&s.sp, &s.st, &fp, s.fs.get());
  EXPECT_GE(s.st.sector_frac[0], 16380);
}

TEST(EfnnSpeechFeatures, HangoverWithReloadZeroAndMismatchRange) {
  struct Step {
    int32_t value;
    int32_t result;
  } steps[] = {{5, 1}, {9, 1}, {4, 0}, {4, 0}, {5, 1}, {0, 0}};
  int16_t counter = 3;
  for (const Step& st : steps) EXPECT_EQ(efnn_hangover(st.value, 5, &counter, 0), st.result);
  EXPECT_EQ(counter, 0);
  counter = 0;
  EXPECT_EQ(ef_hold_decide(7, 5, &counter, 2), 1);
  EXPECT_EQ(ef_hold_decide(0, 5, &counter, 2), 1);
  EXPECT_EQ(ef_hold_decide(0, 5, &counter, 2), 1);
  EXPECT_EQ(ef_hold_decide(0, 5, &counter, 2), 0);

  Speech s;
  int16_t x[8] = {100, 100, 100, 100, 100, 100, 100, 100}, y[8] = {0};
  s.Set16(338, 5);  // mm_first > mm_last: nothing counted
  s.Set16(340, 2);
  s.Set16(346, 0);
  s.Set16(560, 0);  // no smoothing: the mismatch is the count
  s.st.mismatch = 77;
  efnn_spectral_mismatch(&s.sp, &s.st, x, 1, y, 1, 0);
  EXPECT_EQ(s.st.mismatch, 0);
  s.Set16(338, 0);
  s.Set16(340, 7);
  s.Set16(344, 16384);  // y below half of x: mismatch
  s.Set16(342, 32767);
  efnn_spectral_mismatch(&s.sp, &s.st, x, 1, y, 1, 0);
  EXPECT_EQ(s.st.mismatch, 8 * 128);
}

TEST(EfnnSpeechDecision, StartupHistoryAndLowMismatch) {
  // startup_frames 0: no start-up, the decision is reached from the codes.
  Speech s;
  s.Set16(392, 0);
  s.Set16(550, 1);    // history_len 1: every frame decides on its own code
  s.Set16(556, 0);    // nonzero_min
  s.Set16(558, 0);    // off_margin
  s.Set16(566, 0);    // on_margin
  s.Set16(350, 100);  // mismatch_min
  s.st.feature_on = 1;
  s.st.mismatch = 100;  // at the minimum: code 0
  efnn_speech_decision(&s.sp, &s.st, 0, s.fs.get());
  EXPECT_EQ(s.st.speech, 0);
  EXPECT_EQ(s.st.history[0], 0);
  EXPECT_EQ(s.st.history_pos, 0);
  // Mismatch above: code 3 (s = 0, band grade 2, share 1.0 at or above share_high).
  s.st.mismatch = 101;
  s.Set16(400, 8000);
  s.Set16(390, 0);  // no hold
  efnn_speech_decision(&s.sp, &s.st, 0, s.fs.get());
  EXPECT_EQ(s.st.history[0], 3);
  EXPECT_EQ(s.st.speech, 1);  // b = 4 > on_margin + w
  // Code 1 alone: w = 1 >= off_margin + b: speech off.
  s.Set16(400, 32767);
  s.Set16(398, 32767);  // share_low: v 16384 below, code 1
  efnn_speech_decision(&s.sp, &s.st, 0, s.fs.get());
  EXPECT_EQ(s.st.history[0], 1);
  EXPECT_EQ(s.st.speech, 0);

  // A start-up period answers yes.
  Speech t;
  t.Set16(392, 3);
  int on = 0;
  for (int i = 0; i < 2; ++i) {
    efnn_speech_decision(&t.sp, &t.st, 0, t.fs.get());
    on += t.st.speech;
  }
  EXPECT_EQ(on, 2);
  EXPECT_EQ(t.st.startup_count, 2);
}

TEST(EfnnSpeechFeatures, ScalingEnablesAndSlowGain) {
  Speech s;
  // Decision scale: neither mode 1 copies; mode A 1 scales by flags bit 1 only.
  s.Set32(0, 2);
  s.Set16(534, 8192);  // scale_a 0.25 (x 16: 4.0 overall)
  s.Set16(426, 8192);
  s.st.level_in_a = 1000;
  s.st.level_in_b = 2000;
  efnn_decision_scale(&s.sp, &s.st);
  EXPECT_EQ(s.st.level_out_a, 1000);
  EXPECT_EQ(s.st.level_out_b, 2000);
  s.st.mode_a = 1;
  s.st.level_out_b = -1;
  efnn_decision_scale(&s.sp, &s.st);
  EXPECT_EQ(s.st.level_out_a, 4000);
  EXPECT_EQ(s.st.level_out_b, -1);  // bit 2 clear: untouched

  // Update enables over the decision, the levels and the force flag.
  uint8_t ep[1562] = {};
  auto put = [&](int off, int16_t v) { memcpy(ep + off, &v, 2); };
  put(338, 500);
  put(340, 300);
  put(342, 100);
  put(1560, 700);
  struct Case {
    int8_t speech;
    int16_t out_a, out_b;
    int32_t flags, level, force;
    uint8_t a, b;
  } cases[] = {
      {0, 1000, 1000, 0, 0, 0, 0, 1},   // no speech: A off, B on
      {1, 1000, 1000, 0, 0, 0, 1, 0},   // speech: A on, B off
      {0, 600, 0, 2, 0, 0, 0, 0},       // level A below the no-speech threshold: both off
      {1, 200, 0, 2, 0, 0, 0, 0},       // below the speech threshold
      {1, 1000, 400, 4, 0, 0, 0, 0},    // speech, level B below 338's value: A off
      {1, 1000, 1000, 1, 50, 0, 0, 0},  // state level below 342's value
      {1, 1000, 1000, 0, 0, 1, 0, 0},   // forced off
  };
  for (const Case& c : cases) {
    s.st.speech = c.speech;
    s.st.level_out_a = c.out_a;
    s.st.level_out_b = c.out_b;
    uint8_t en[2] = {9, 9};
    efnn_update_enables(ep, en, c.flags, &s.st, c.level, c.force);
    EXPECT_EQ(en[0], c.a) << (int)c.speech << " " << c.flags;
    EXPECT_EQ(en[1], c.b) << (int)c.speech << " " << c.flags;
  }

  // Slow gain (Q12): toward the target above the threshold, back toward 1.0 below it.
  uint8_t gp[194] = {};
  const int32_t thr = 1000;
  memcpy(gp + 184, &thr, 4);
  auto putg = [&](int off, int16_t v) { memcpy(gp + off, &v, 2); };
  putg(188, 8192);  // approach: a quarter of the gap to the target is kept per frame
  putg(190, 8192);  // relax likewise toward 1.0
  putg(192, 2048);  // target 0.5
  int16_t g = 4096;
  efnn_slow_gain(gp, 5000, 8, &g, 0);  // threshold shifted by 0
  EXPECT_EQ(g, 2048 + 2048 / 4);
  efnn_slow_gain(gp, 500, 8, &g, 0);
  EXPECT_EQ(g, 4096 - (4096 - 2560) / 4);
  efnn_slow_gain(gp, 5000, 10, &g, 0);  // threshold x 4 = 4000 < 5000: approach again
  EXPECT_EQ(g, 2048 + (3712 - 2048) / 4);
  const int32_t bit3 = 8;
  memcpy(gp + 4, &bit3, 4);
  efnn_slow_gain(gp, 5000, 8, &g, 0);  // bit 3 and no flag: relax
  EXPECT_EQ(g, 4096 - (4096 - 2464) / 4);
}

TEST(EfnnSpeechFeatures, BandDifferencesRiseAndFallAtTheirOwnRates) {
  Speech s;
  s.Set16(438, 16384);  // bd1 up: at once
  s.Set16(440, 4096);   // bd1 down: a quarter of the gap
  s.Set16(442, 0);      // bd2 frozen
  s.Set16(444, 0);
  s.fs->band_diff_1 = 800;
  s.fs->band_diff_2 = 800;
  efnn_band_diff_smooth(&s.sp, &s.st, s.fs.get());
  EXPECT_EQ(s.st.band_diff_s1, 800);
  EXPECT_EQ(s.st.band_diff_s2, 0);
  s.fs->band_diff_1 = 0;
  efnn_band_diff_smooth(&s.sp, &s.st, s.fs.get());
  EXPECT_EQ(s.st.band_diff_s1, 600);
}

TEST(EfnnMicEnergies, PrefilterMemoryPerChannel) {
  // The fixed bank on two identical channels: the same energies, and each
  // channel keeps its own section memories.
  std::vector<int16_t> x(160);
  for (int i = 0; i < 160; ++i) x[i] = (int16_t)(8000 * std::sin(0.3 * i));
  std::vector<int16_t> y = x;
  ef_frame_desc_t d{};
  d.channel_count = 2;
  d.block_count = 1;
  d.block_len = 160;
  d.ch[0] = x.data();
  d.ch[1] = y.data();
  const int32_t per = VPB_BIQUAD_STATE_WORDS * vpb_biquad_bank_fixed.count;
  std::vector<int32_t> mem(2 * per + 4, 0);
  int32_t e[3] = {0, 0, -5};
  efnn_mic_energies(&vpb_biquad_bank_fixed, &d, 1, e, mem.data(), 2, 1);
  EXPECT_EQ(e[0], e[1]);
  EXPECT_EQ(e[2], -5);  // two microphones: not written
  EXPECT_TRUE(std::equal(mem.begin(), mem.begin() + per, mem.begin() + per));
  EXPECT_EQ(mem[2 * per], 0);  // nothing past the two channels
  EXPECT_NE(std::count(mem.begin(), mem.begin() + per, 0), per);
  // Off: the plain mean squares; the input is untouched by the filtered pass.
  int32_t plain[3] = {};
  efnn_mic_energies(nullptr, &d, 0, plain, nullptr, 2, 0);
  EXPECT_EQ(plain[0], vx_energy_scaled(x.data(), x.data(), 160, 204));
  EXPECT_EQ(x, y);
}

}  // namespace
