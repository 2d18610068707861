// Speech-state features, hang-over and the speech-state decision.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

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

}  // namespace
