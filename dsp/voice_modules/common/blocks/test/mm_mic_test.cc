// Correlation tracker, steered high-pass filter and microphone-break
// detection: record sizes, edge cases, and scenes of three microphones at
// 16 kHz from the signal kit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mm_mic.h"
#include "voice/vx_signal_kit.h"

namespace {

// Three microphones 2 cm apart on a line, as on the watch's edge.
const std::vector<std::pair<double, double>> kMics = {{-0.02, 0.0}, {0.0, 0.0}, {0.02, 0.0}};

// A two-section band-pass pre-filter record (Q13 coefficients in the upper
// halves, as the biquad bank reads them): a low-pass and a high-pass pair
// around 100..1000 Hz at 8 kHz.
mm_mic_corr_params_t CorrParams() {
  mm_mic_corr_params_t p;
  memset(&p, 0, sizeof(p));
  int32_t lp[5], hp[5];
  // The steered filter's own coefficient table gives the high-pass at 178 Hz.
  vpb_biquad_coef_interp(178, hp);
  p.prefilter.count = 1;
  p.prefilter.first[0] = 2;
  p.prefilter.second[0] = 2;
  for (int i = 0; i < 3; ++i) p.prefilter.num[0][i] = hp[i];
  p.prefilter.den[0][0] = hp[3];
  p.prefilter.den[0][1] = hp[4];
  (void)lp;
  p.alpha_power = 29491;  // 0.9
  p.bias = 16;
  p.power_shift = 6;
  p.alpha_rise = 26214;
  p.alpha_fall = 29491;
  p.map_low = 0;
  p.map_high = 0x40000000;
  p.gain_other = 1024;
  p.gain_self = 32767;
  return p;
}

struct Corr {
  mm_mic_corr_params_t p = CorrParams();
  std::vector<uint64_t> mem;
  mm_mic_corr_t* st = nullptr;
  explicit Corr(int32_t n, int32_t len = 160) {
    const int32_t bytes = mm_mic_corr_init(&p, nullptr, len, n);
    mem.assign((size_t)(bytes + 7) / 8, 0xDEADBEEFDEADBEEFull);
    st = reinterpret_cast<mm_mic_corr_t*>(mem.data());
    EXPECT_EQ(mm_mic_corr_init(&p, st, len, n), 0);
  }
  void Frame(const std::vector<std::vector<int16_t>>& x, int32_t at, int32_t len = 160) {
    ef_frame_desc_t f{};
    f.channel_count = (int16_t)x.size();
    f.block_count = 1;
    f.block_len = (int16_t)len;
    for (size_t k = 0; k < x.size(); ++k) f.ch[k] = const_cast<int16_t*>(x[k].data()) + at;
    mm_mic_corr_process(&p, st, &f);
  }
};

TEST(MmMicCorr, SizeEqualsLayout) {
  mm_mic_corr_params_t p = CorrParams();
  EXPECT_EQ(mm_mic_corr_init(nullptr, nullptr, 160, 3), -1);
  EXPECT_EQ(mm_mic_corr_init(&p, nullptr, 160, 5), -1);
  for (int32_t s : {0, 1, 2, 4}) {
    p.prefilter.count = s;
    for (int32_t n = 1; n <= 4; ++n) {
      const int32_t bytes = mm_mic_corr_init(&p, nullptr, 160, n);
#if UINTPTR_MAX == 0xFFFFFFFFu
      EXPECT_EQ(bytes, 328 * n + ((12 * n * s + 7) & ~7) + 368) << n << " " << s;
#endif
      // The layout ends exactly at the size: the filter memory is last.
      std::vector<uint64_t> mem((size_t)bytes / 8 + 1, ~0ull);
      auto* st = reinterpret_cast<mm_mic_corr_t*>(mem.data());
      ASSERT_EQ(mm_mic_corr_init(&p, st, 160, n), 0);
      const auto* base = reinterpret_cast<const uint8_t*>(st);
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(st->filter_mem) + ((12 * n * s + 7) & ~7),
                base + bytes);
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(st->filtered->ch[n - 1]) + 328,
                reinterpret_cast<const uint8_t*>(st->filter_mem));
      EXPECT_EQ(mem.back(), ~0ull);  // nothing written past the record
      EXPECT_EQ(st->filtered->block_len, 164);
      EXPECT_EQ(st->corr[1][0], 0x7FFFFFFF);
    }
  }
}

TEST(MmMicCorr, OneChannelAndSilentChannels) {
  Corr one(1);
  const auto noise = vx::kit::WhiteNoise16(1600, 3000, 7);
  for (int f = 0; f < 10; ++f) one.Frame({noise}, 160 * f);
  EXPECT_EQ(one.st->uncorr[0], 0x7FFFFFFF);
  EXPECT_EQ(one.st->amp_other_max[0], 0);

  Corr silent(3);
  silent.p.bias = 0;
  const std::vector<int16_t> zero(1600, 0);
  for (int f = 0; f < 5; ++f) silent.Frame({zero, zero, zero}, 160 * f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(silent.st->uncorr[i], 0) << i;  // full correlation
    EXPECT_EQ(silent.st->ratio_product[i], 0) << i;
    EXPECT_EQ(silent.st->level[i], silent.st->uncorr_mapped[i]) << i;
  }
  // A full 164-sample frame fits the channel buffers.
  Corr full(2, 164);
  full.Frame({noise, noise}, 0, 164);
  EXPECT_GT(full.st->corr[0][1], 0x7F000000);
}

TEST(MmSteeredHpf, CutoffFollowsTheControlAtTheStep) {
  mm_steered_hpf_t st;
  mm_steered_hpf_init(nullptr, &st, 0);
  EXPECT_EQ(st.cutoff, 50);
  int32_t c50[5];
  vpb_biquad_coef_interp(50, c50);
  EXPECT_EQ(0, memcmp(st.coefs, c50, sizeof(c50)));
  const mm_steered_hpf_params_t p{0x7FFFFFFF, 100};
  for (int f = 1; f <= 30; ++f) {
    mm_steered_hpf_process(&p, &st, nullptr,
                           0x7FFFFFFF);  // zero channels: coefficients still follow
    EXPECT_EQ(st.cutoff, std::min(50 + 100 * f, 2098));
  }
  int32_t c2098[5];
  vpb_biquad_coef_interp(2098, c2098);
  EXPECT_EQ(0, memcmp(st.coefs, c2098, sizeof(c2098)));
  const mm_steered_hpf_params_t frozen{0x7FFFFFFF, 0};
  mm_steered_hpf_process(&frozen, &st, nullptr, 0);
  EXPECT_EQ(st.cutoff, 2098);  // step 0: the rate limit wins
  for (int f = 1; f <= 30; ++f) mm_steered_hpf_process(&p, &st, nullptr, -5);
  EXPECT_EQ(st.cutoff, 50);
}

mm_mic_break_params_t BreakParams() {
  mm_mic_break_params_t p;
  memset(&p, 0, sizeof(p));
  p.block_len = 20;
  p.act_scale = 16384;
  p.hold_len = 10;  // break frames
  p.floor_thr = 1000;
  p.mute_thr = 50;  // energy threshold
  return p;
}

TEST(MmMicBreak, WeakFlagsAndBreak) {
  const auto p = BreakParams();
  mm_mic_break_t st;
  memset(&st, 0, sizeof(st));
  // The module clears the record at set-up.
  const std::vector<int16_t> zero(160, 0);
  for (int f = 1; f <= 25; ++f) {
    mm_mic_break_detect(&p, &st, zero.data(), zero.data(), 160);
    EXPECT_EQ(st.user[MM_BREAK_WEAK_A], 1);
    EXPECT_EQ(st.user[MM_BREAK_WEAK_B], 1);
    EXPECT_EQ(st.user[MM_BREAK_BROKEN], f >= 10 ? 1 : 0) << f;
  }
  // Exactly one sixteenth of B is not weak by the ratio test.
  mm_mic_break_t r;
  memset(&r, 0, sizeof(r));
  r.words[MM_BREAK_RAW_A] = 1 << 12;  // becomes the smoothed value's target
  r.words[MM_BREAK_RAW_B] = 1 << 16;
  r.words[MM_BREAK_ENERGY_A] = 1 << 12;
  r.words[MM_BREAK_ENERGY_B] = 1 << 16;
  mm_mic_break_detect(&p, &r, zero.data(), zero.data(), 160);
  EXPECT_EQ(r.words[MM_BREAK_ENERGY_B] >> 4, r.words[MM_BREAK_ENERGY_A]);
  EXPECT_EQ(r.user[MM_BREAK_WEAK_A], 0);
  // break_frames 0 keeps broken at 1 whatever the input.
  auto q = p;
  q.hold_len = 0;
  const auto loud = vx::kit::WhiteNoise16(160, 8000, 3);
  mm_mic_break_detect(&q, &r, loud.data(), loud.data(), 160);
  EXPECT_EQ(r.user[MM_BREAK_BROKEN], 1);
}

}  // namespace
