// The suppression chain on speech bursts in white noise at 5 dB SNR: noise
// tracking, noise power composition and the per-bin gain update, frame by
// frame on 20 ms frames at 16 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mm_spec.h"
#include "voice/vx_signal_kit.h"
#include "vpb_noise.h"

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = 320;
constexpr int kBins = 257;
// The gain floor: 0.25, the smallest ratio the update gives a bin at or
// above its noise power with over-estimation 4 (a bin below it gets half
// that). Below 0.25 a bin of white noise, above its noise power in about
// half of the frames, only approaches the floor: with 0.125 the mean gain
// settles at 0.23 and no bin reaches it.
constexpr int16_t kFloor = 4096;

struct Chain {
  std::vector<uint64_t> mem;
  mm_spec_state_t* st;
  int16_t w[200] = {};
  int16_t params[120] = {};
  int16_t mode_record[16] = {};
  int16_t frame[120] = {};
  uint8_t flags[2] = {0, 0};
  mm_spec_caller_t caller{};
  mm_noise_sources_t sources{};
  std::vector<int16_t> ceiling = std::vector<int16_t>(513, 32767);
  Chain() {
    mm_spec_tuning_t t{};
    t.tracker_cfg_a = vpb_minstat_defaults(0, 256);
    t.tracker_cfg_b = t.tracker_cfg_a;
    t.noise_init = 100;
    t.range_lo = 10;
    t.range_hi = 200;
    mem.assign((size_t)mm_spec_init(&t, nullptr, 0, 512) / 8 + 1, 0);
    st = reinterpret_cast<mm_spec_state_t*>(mem.data());
    mm_spec_init(&t, st, 0, 512);  // 257 bins of the 512-point transform
    w[0] = 1 << 6;                 // the composition starts from noise_b
    w[16] = 10;                    // fast start: ten frames
    w[21] = w[22] = 16384;
    w[23] = 29491;  // 0.9
    w[24] = 31457;  // 0.96
    w[26] = 8192;   // spectrum scale: the estimates track the magnitude
    w[27] = 32767;  // outside noise frames noise_b keeps its value
    w[91] = kBins;  // no ceiling
    w[37] = 10;
    w[38] = 100;
    w[39] = 200;
    w[49] = 22938;  // 0.7 of the previous gain
    w[51] = 2458;   // 0.3 of the new ratio
    w[121] = w[168] = kFloor;
    params[111] = params[112] = params[113] = 16384;  // over-estimation 4 (Q12)
    caller.mode = 1;
  }
  void Run(const int16_t* mag, bool noise) {
    st->mag_exp = 15;
    for (int k = 0; k < kBins; ++k) st->mag[k] = mag[k];
    mm_noise_track(w, mode_record, st, noise ? 0 : 1, frame, &caller, 0);
    mm_noise_compose(&sources, w, st, flags, &caller, nullptr, ceiling.data(), 0, 1);
    mm_gain_update(w, st, params, &caller, 0);
  }
};

// Magnitudes of a Hann-windowed 320-sample frame zero-padded to 512 points,
// scaled to mantissas at exponent 15.
std::vector<int16_t> Magnitudes(const int16_t* x) {
  std::vector<int16_t> m(kBins);
  for (int k = 0; k < kBins; ++k) {
    std::complex<double> s = 0;
    for (int i = 0; i < kFrame; ++i) {
      const double h = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kFrame);
      s += h * x[i] * std::polar(1.0, -2 * M_PI * k * i / 512.0);
    }
    m[k] = (int16_t)std::min(32767.0, std::abs(s) / 64);
  }
  return m;
}

TEST(ChainQuality, SpeechBurstsInWhiteNoise) {
  const int n = 6 * kRate;
  // Speech bursts of 0.5 s every second after 1.5 s of noise alone.
  std::vector<int16_t> speech = vx::kit::Voiced(n, kRate, 3);
  for (int i = 0; i < n; ++i) {
    const double t = (double)i / kRate;
    if (t < 1.5 || t - std::floor(t) >= 0.5) speech[i] = 0;
  }
  const vx::kit::Mix mix = vx::kit::MixAtSnr(speech, vx::kit::WhiteNoise(n, 11), 5.0);
  Chain chain;
  const int frames = n / kFrame;
  int floor_frame = -1;  // first frame by which every bin has reached the floor
  std::vector<bool> reached(kBins, false);
  double floor_share = 0, mean_at_1s = 0;
  double in_noise = 0, out_noise = 0;
  int speech_frames = 0, speech_up = 0;
  for (int f = 0; f < frames; ++f) {
    double clean = 0;
    for (int i = 0; i < kFrame; ++i) clean += std::fabs(mix.speech[f * kFrame + i]);
    const bool noise = clean == 0;
    const std::vector<int16_t> mag = Magnitudes(&mix.mix[f * kFrame]);
    chain.Run(mag.data(), noise);
    const int16_t* g = chain.st->gain_1;
    // The gain over the band 300 Hz .. 6 kHz (bins 10 .. 192).
    double mean = 0;
    int at_floor = 0;
    for (int k = 10; k < 193; ++k) {
      mean += g[k] / 16384.0;
      at_floor += g[k] == kFloor;
    }
    mean /= 183;
    if (f == 50) {
      floor_share = at_floor / 183.0;
      mean_at_1s = mean;
    }
    int all = 1;
    for (int k = 10; k < 193; ++k) {
      if (g[k] == kFloor) reached[k] = true;
      all &= reached[k] ? 1 : 0;
    }
    if (floor_frame < 0 && all) floor_frame = f;
    if (f >= 50 && noise) {
      for (int k = 10; k < 193; ++k) {
        in_noise += (double)mag[k] * mag[k];
        out_noise += (double)mag[k] * mag[k] * g[k] * g[k] / (16384.0 * 16384.0);
      }
    }
    if (!noise && clean / kFrame > 300) {
      ++speech_frames;
      double voiced = 0;  // the gain on the speech's strongest bins
      std::vector<int16_t> sm = Magnitudes(speech.data() + f * kFrame);
      int counted = 0;
      for (int k = 10; k < 193; ++k) {
        if (sm[k] * 4 > mag[k] * 3) {  // bins the speech dominates
          voiced += g[k] / 16384.0;
          ++counted;
        }
      }
      if (counted > 0 && voiced / counted > 0.5) ++speech_up;
    }
  }
  const double drop = 10 * std::log10(in_noise / out_noise);
  printf(
      "chain: every bin of 300 Hz .. 6 kHz at its floor at least once after %d frames (%.2f "
      "s); at 1 s %.0f %% of the bins at the floor, mean gain %.3f (floor %.3f, %.1f dB "
      "over it); noise-only frames lowered by %.1f dB; gain above one half on the speech "
      "bins in %d of %d speech frames\n",
      floor_frame, floor_frame * 0.02, floor_share * 100, mean_at_1s, kFloor / 16384.0,
      20 * std::log10(mean_at_1s * 16384 / kFloor), drop, speech_up, speech_frames);
  ASSERT_GE(floor_frame, 0);
  EXPECT_LE(floor_frame, 50);                     // within 1 s of noise
  EXPECT_LE(mean_at_1s * 16384, kFloor * 1.122);  // within 1 dB of it at 1 s
  EXPECT_GE(drop, 6.0);
  ASSERT_GT(speech_frames, 20);
  EXPECT_GE(speech_up * 2, speech_frames);  // in half of the speech frames at least
}

}  // namespace
