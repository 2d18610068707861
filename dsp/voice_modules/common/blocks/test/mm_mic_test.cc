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

// The pre-filter: one Butterworth low-pass section at 600 Hz (16 kHz), Q13
// in the upper halves as the biquad bank reads them: the band where wind
// noise lies.
mm_mic_corr_params_t CorrParams() {
  mm_mic_corr_params_t p;
  memset(&p, 0, sizeof(p));
  const double k = std::tan(M_PI * 600.0 / 16000.0), d = 1 + std::sqrt(2.0) * k + k * k;
  const double b0 = k * k / d, a1 = 2 * (k * k - 1) / d, a2 = (1 - std::sqrt(2.0) * k + k * k) / d;
  auto q13 = [](double v) { return (int32_t)std::lround(v * 8192) * 65536; };
  p.prefilter.count = 1;
  p.prefilter.first[0] = 2;
  p.prefilter.second[0] = 2;
  p.prefilter.num[0][0] = q13(b0);
  p.prefilter.num[0][1] = q13(2 * b0);
  p.prefilter.num[0][2] = q13(b0);
  p.prefilter.den[0][0] = q13(a1);
  p.prefilter.den[0][1] = q13(a2);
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

// Uncorrelated low-frequency noise at each microphone, as wind gives.
std::vector<std::vector<int16_t>> Wind(int32_t n, double rms, uint32_t seed) {
  std::vector<std::vector<int16_t>> out;
  for (int m = 0; m < 3; ++m) {
    const auto w = vx::kit::WhiteNoise(n, seed + 101u * m);
    std::vector<double> y(n);
    double s = 0, e = 0;
    for (int32_t t = 0; t < n; ++t) {
      s = 0.97 * s + 0.03 * w[t];  // about 80 Hz one-pole low-pass
      y[t] = s;
      e += s * s;
    }
    std::vector<int16_t> v(n);
    for (int32_t t = 0; t < n; ++t) v[t] = vx::kit::Clip(y[t] * rms / std::sqrt(e / n));
    out.push_back(v);
  }
  return out;
}

mm_activity_tuning_t ActivityTuning(uint32_t features) {
  mm_activity_tuning_t t{};
  t.features = features;
  t.energy_alpha = 8192;  // 0.5
  t.ratio_thr = 768;      // 3.0
  t.hold_frames = 5;
  for (auto& c : t.trackers) c = vpb_minstat_defaults(0, 0);
  return t;
}

TEST(MmActivity, SizesAndLayout) {
  const auto none = ActivityTuning(0);
  EXPECT_EQ(mm_activity_init(&none, nullptr, 0, 512), 464);
  const auto all = ActivityTuning(1u | 0x10u | (1u << 21));
  const int32_t one = (int32_t)((vpb_minstat_init(&all.trackers[0], nullptr) + 7) & ~7u);
  EXPECT_EQ(mm_activity_init(&all, nullptr, 0, 512), 464 + 5 * one);  // bit 21 needs bit 4 clear
  const auto e21 = ActivityTuning(1u | (1u << 21));
  EXPECT_EQ(mm_activity_init(&e21, nullptr, 0, 512), 464 + 2 * one);
  std::vector<uint64_t> mem((464 + 5 * one) / 8 + 1, ~0ull);
  auto* st = reinterpret_cast<mm_activity_state_t*>(mem.data());
  ASSERT_EQ(mm_activity_init(&all, st, 1, 256), 0);
  EXPECT_EQ(st->bins, 257);
  EXPECT_EQ(st->half_bins, 129);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(st->noise_tracker),
            reinterpret_cast<uint8_t*>(mem.data()) + 464);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(st->band_trackers[3]),
            reinterpret_cast<uint8_t*>(st->noise_tracker) + 4 * one);
  EXPECT_EQ(st->extra_tracker, nullptr);
  EXPECT_EQ(mem.back(), ~0ull);
  ASSERT_EQ(mm_activity_init(&all, st, 1, 512), 0);
  EXPECT_EQ(st->bins, 513);
  EXPECT_EQ(st->half_bins, 257);
  ASSERT_EQ(mm_activity_init(&all, st, 0, 100), 0);  // any other size is 256
  EXPECT_EQ(st->bins, 129);
  EXPECT_EQ(st->first_frame, 1);
  EXPECT_EQ(st->loud, 1);
}

TEST(MmActivity, EnergyDetectorAndGate) {
  const auto t = ActivityTuning(1u | (1u << 9));
  std::vector<uint64_t> mem((mm_activity_init(&t, nullptr, 0, 512) + 7) / 8);
  auto* st = reinterpret_cast<mm_activity_state_t*>(mem.data());
  ASSERT_EQ(mm_activity_init(&t, st, 0, 512), 0);
  auto unsmoothed = t;
  unsmoothed.energy_alpha = 0;
  mm_activity_update(&unsmoothed, st, 0);
  EXPECT_EQ(st->energy, 1);  // an energy of 0 counts as 1
  EXPECT_EQ(st->first_frame, 0);
  ASSERT_EQ(mm_activity_init(&t, st, 0, 512), 0);  // the tracker starts again
  // Quiet frames, then a talker 20 dB up: active, held for hold_frames after.
  const auto quiet = vx::kit::WhiteNoise16(320 * 200, 100, 5);
  auto energy = [](const int16_t* x) {
    int64_t e = 0;
    for (int i = 0; i < 320; ++i) e += 2 * x[i] * x[i];
    return (int32_t)(e >> 9);
  };
  for (int f = 0; f < 150; ++f) mm_activity_update(&t, st, energy(quiet.data() + 320 * f));
  EXPECT_EQ(st->vad, 0);
  const auto loud = vx::kit::WhiteNoise16(320, 1000, 6);
  mm_activity_update(&t, st, energy(loud.data()));
  EXPECT_EQ(st->vad, 1);
  EXPECT_EQ(st->vad_hold, 5);
  // The smoothed energy falls for a few frames; after the last frame over
  // the threshold the decision is held for hold_frames frames exactly.
  int last_over = 149, released = -1;
  for (int f = 150; f < 200 && released < 0; ++f) {
    mm_activity_update(&t, st, energy(quiet.data() + 320 * f));
    if (st->ratio > t.ratio_thr) last_over = f;
    if (st->vad == 0) released = f;
  }
  EXPECT_EQ(released - last_over - 1, 5);
  EXPECT_LT(last_over, 160);
  // Gate: bit 9 clear is always active; bit 9 alone too.
  st->vad = 0;
  mm_activity_gate(1u, st);
  EXPECT_EQ(st->active, 1);
  mm_activity_gate(1u << 9, st);
  EXPECT_EQ(st->active, 1);
  st->vad_hold = 3;
  st->det_b = 1;
  mm_activity_gate(1u | (1u << 9), st);  // bit 4 clear: det_b not read
  EXPECT_EQ(st->active, 0);
  EXPECT_EQ(st->vad_hold, -1);
  EXPECT_EQ(st->det_d_hold, -1);
  mm_activity_gate(1u | 0x10u | (1u << 9), st);
  EXPECT_EQ(st->active, 1);
  st->det_b = 0;
  st->det_d = 1;
  mm_activity_gate((1u << 21) | (1u << 9), st);
  EXPECT_EQ(st->active, 1);
}

// A ratio exactly at the threshold does not re-arm the hold; one step
// under it does. The ratio of a talker's first frame is read from a first
// run, then the same frames run again with the threshold set to it.
TEST(MmActivity, ARatioEqualToTheThresholdDoesNotReArmTheHold) {
  const auto quiet = vx::kit::WhiteNoise16(320 * 120, 100, 5);
  const auto louder = vx::kit::WhiteNoise16(320, 3000, 7);
  const auto loud = vx::kit::WhiteNoise16(320, 1000, 6);
  auto energy = [](const int16_t* x) {
    int64_t e = 0;
    for (int i = 0; i < 320; ++i) e += 2 * x[i] * x[i];
    return (int32_t)(e >> 9);
  };
  // Quiet, a loud talker (hold armed), quiet again until the hold is half
  // spent, then a quieter talker: returns the state after that last frame.
  auto run = [&](mm_activity_tuning_t t, std::vector<uint64_t>& mem) {
    mem.assign((mm_activity_init(&t, nullptr, 0, 512) + 7) / 8, 0);
    auto* st = reinterpret_cast<mm_activity_state_t*>(mem.data());
    EXPECT_EQ(mm_activity_init(&t, st, 0, 512), 0);
    for (int f = 0; f < 100; ++f) mm_activity_update(&t, st, energy(quiet.data() + 320 * f));
    mm_activity_update(&t, st, energy(louder.data()));
    for (int f = 100; f < 110; ++f) mm_activity_update(&t, st, energy(quiet.data() + 320 * f));
    mm_activity_update(&t, st, energy(loud.data()));
    return st;
  };
  auto t = ActivityTuning(1u | (1u << 9));
  t.hold_frames = 20;
  std::vector<uint64_t> first_mem;
  const mm_activity_state_t* first = run(t, first_mem);
  const int32_t ratio = first->ratio;
  ASSERT_GT(ratio, 0);
  ASSERT_LE(ratio, 32767);
  // With the threshold at the last frame's ratio: every earlier ratio of the
  // run stays as it was (the threshold decides only vad and its hold).
  for (const int32_t thr : {ratio, ratio - 1}) {
    SCOPED_TRACE(thr);
    auto at = t;
    at.ratio_thr = (int16_t)thr;
    std::vector<uint64_t> mem;
    const mm_activity_state_t* st = run(at, mem);
    EXPECT_EQ(st->ratio, ratio);
    EXPECT_EQ(st->vad, 1);
    if (thr == ratio) {
      EXPECT_LT(st->vad_hold, at.hold_frames);  // held, counting down
    } else {
      EXPECT_EQ(st->vad_hold, at.hold_frames);  // re-armed
    }
  }
}

// A frame descriptor over 160 samples of each channel from sample `at`.
ef_frame_desc_t FrameAt(std::vector<std::vector<int16_t>>& x, int32_t at) {
  ef_frame_desc_t f{};
  f.channel_count = (int16_t)x.size();
  f.block_count = 1;
  f.block_len = 160;
  for (size_t k = 0; k < x.size(); ++k) f.ch[k] = x[k].data() + at;
  return f;
}

TEST(MmMicScene, TalkerLowWindHighCutoffFollows) {
  constexpr double kRate = 16000;
  constexpr int32_t kFrames = 450;
  const int32_t n = 160 * kFrames;
  // A talker at 60 degrees over diffuse background noise 25 dB below, then
  // wind, then the talker again.
  auto talker = vx::kit::OntoMics(vx::kit::Speech(n, kRate, 5), kRate, 60.0, kMics);
  const auto room = vx::kit::DiffuseNoise(n, kRate, kMics, 150, 17);
  for (size_t m = 0; m < 3; ++m) {
    for (int32_t t = 0; t < n; ++t) talker[m][t] = vx::kit::Clip(talker[m][t] + room[m][t]);
  }
  auto wind = Wind(n, 6000, 9);
  Corr c(3);
  mm_steered_hpf_t hpf;
  mm_steered_hpf_init(nullptr, &hpf, 3);
  const mm_steered_hpf_params_t hp{4096, 100};
  int32_t talker_max = 0, wind_min = INT32_MAX, prev = hpf.cutoff, top_frame = -1;
  for (int32_t f = 0; f < kFrames; ++f) {
    const bool windy = f >= 150 && f < 300;
    auto& src = windy ? wind : talker;
    std::vector<std::vector<int16_t>> frame = {
        std::vector<int16_t>(src[0].begin() + 160 * f, src[0].begin() + 160 * (f + 1)),
        std::vector<int16_t>(src[1].begin() + 160 * f, src[1].begin() + 160 * (f + 1)),
        std::vector<int16_t>(src[2].begin() + 160 * f, src[2].begin() + 160 * (f + 1))};
    c.Frame(frame, 0);
    const int32_t level = c.st->level_smooth[0];
    auto desc = FrameAt(frame, 0);
    mm_steered_hpf_process(&hp, &hpf, &desc, level);
    ASSERT_LE(std::abs(hpf.cutoff - prev), 100) << f;
    ASSERT_GE(hpf.cutoff, 50);
    ASSERT_LE(hpf.cutoff, 2098);
    prev = hpf.cutoff;
    if (f >= 20 && f < 150) talker_max = std::max(talker_max, level);
    if (f >= 190 && f < 300) wind_min = std::min(wind_min, level);
    if (windy && hpf.cutoff == 2098 && top_frame < 0) top_frame = f;
    if (f < 150) {
      EXPECT_EQ(hpf.cutoff, 50) << f;
    }
  }
  EXPECT_LT(talker_max, 1 << 24);  // under 1 % of full scale
  EXPECT_GT(wind_min, 1 << 30);    // over half of full scale
  EXPECT_GE(top_frame, 150 + 20);  // (2098 - 50) / 100 frames at least
  EXPECT_LT(top_frame, 200);
  EXPECT_EQ(hpf.cutoff, 50);  // back after the wind
}

// Break scenes: 320-sample frames at 16 kHz, A = microphone 0, B = microphone 1.
struct BreakScene {
  mm_mic_break_params_t p = BreakParams();
  mm_mic_break_t st{};
  std::vector<std::vector<int16_t>> mics;
  BreakScene() {
    constexpr double kRate = 16000;
    const int32_t n = 320 * 250;
    mics = vx::kit::OntoMics(vx::kit::Speech(n, kRate, 8), kRate, 30.0, kMics);
    const auto room = vx::kit::DiffuseNoise(n, kRate, kMics, 300, 4);
    for (auto m = 0u; m < 3; ++m) {
      for (int32_t t = 0; t < n; ++t) mics[m][t] = vx::kit::Clip(mics[m][t] + room[m][t]);
    }
  }
  void Silence(int m, int32_t from) { std::fill(mics[m].begin() + from, mics[m].end(), 0); }
  void Frame(int32_t f) {
    mm_mic_break_detect(&p, &st, mics[0].data() + 320 * f, mics[1].data() + 320 * f, 320);
  }
  // The first frames smooth up from the cleared record: both read weak.
  void WarmUp() {
    for (int32_t f = 0; f < 3; ++f) Frame(f);
  }
};

TEST(MmMicScene, SilentMicrophoneABreaksAndALoudFrameClears) {
  BreakScene s;
  s.Silence(0, 320 * 100);  // 2 s
  s.WarmUp();
  int32_t first_weak = -1, first_broken = -1;
  for (int32_t f = 3; f < 200; ++f) {
    s.Frame(f);
    ASSERT_EQ(s.st.user[MM_BREAK_WEAK_B], 0) << f;  // B keeps talking
    if (f < 100) {
      ASSERT_EQ(s.st.user[MM_BREAK_BROKEN], 0) << f;
    }
    if (s.st.user[MM_BREAK_WEAK_A] != 0 && first_weak < 0 && f >= 100) first_weak = f;
    if (s.st.user[MM_BREAK_BROKEN] != 0 && first_broken < 0) first_broken = f;
  }
  ASSERT_GE(first_weak, 100);
  EXPECT_LE(first_weak, 106);  // the smoothed energy falls by half a frame
  EXPECT_EQ(first_broken - first_weak + 1, s.p.hold_len);
  EXPECT_EQ(s.st.user[MM_BREAK_BROKEN], 1);
  // A loud frame on A: the smoothed energy takes it one frame later.
  std::vector<int16_t> loud = vx::kit::WhiteNoise16(320, 8000, 2);
  std::copy(loud.begin(), loud.end(), s.mics[0].begin() + 320 * 200);
  std::copy(loud.begin(), loud.end(), s.mics[0].begin() + 320 * 201);
  s.Frame(200);
  s.Frame(201);
  EXPECT_EQ(s.st.user[MM_BREAK_WEAK_A], 0);
  EXPECT_EQ(s.st.user[MM_BREAK_BROKEN], 0);
}

TEST(MmMicScene, SilentBOrBoth) {
  BreakScene b;
  b.Silence(1, 320 * 100);
  b.WarmUp();
  for (int32_t f = 3; f < 200; ++f) {
    b.Frame(f);
    ASSERT_EQ(b.st.user[MM_BREAK_WEAK_A], 0) << f;
    ASSERT_EQ(b.st.user[MM_BREAK_BROKEN], 0) << f;
    if (f >= 110) {
      ASSERT_EQ(b.st.user[MM_BREAK_WEAK_B], 1) << f;
    }
  }
  BreakScene both;
  both.Silence(0, 320 * 100);
  both.Silence(1, 320 * 100);
  for (int32_t f = 0; f < 200; ++f) {
    both.Frame(f);
    if (f >= 140) {  // the smoothed energies halve each frame down to the threshold
      ASSERT_EQ(both.st.user[MM_BREAK_WEAK_A], 1) << f;
      ASSERT_EQ(both.st.user[MM_BREAK_WEAK_B], 1) << f;
    }
  }
}

}  // namespace
