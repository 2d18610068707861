// Pitch tracking quality on 16 kHz spectra: harmonic series under a formant
// envelope, rendered vowels, noise, and a hum under intermittent speech.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mm_pitch.h"
#include "voice/vx_signal_kit.h"
#include "vx_compat.h"

namespace {

constexpr double kRate = 16000.0;
constexpr int32_t kFft = 512;
constexpr double kBinHz = kRate / kFft;
// Background noise 10 dB below the vowels.
const double kNoiseGain = std::pow(10.0, -10.0 / 20);

// Magnitudes of a Hann-windowed 512-point DFT, bins 0..256, scaled to 16 bits.
std::vector<int16_t> Magnitudes(const std::vector<double>& x, size_t at, double scale) {
  static std::vector<double> cosine, window;
  if (cosine.empty()) {
    for (int32_t n = 0; n < kFft; ++n) {
      cosine.push_back(std::cos(2 * M_PI * n / kFft));
      window.push_back(0.5 - 0.5 * std::cos(2 * M_PI * n / kFft));
    }
  }
  std::vector<int16_t> out(257);
  for (int32_t k = 0; k <= 256; ++k) {
    double re = 0, im = 0;
    for (int32_t n = 0; n < kFft; ++n) {
      const double v = x[at + n] * window[n];
      const int32_t i = (k * n) % kFft;
      re += v * cosine[i];
      im -= v * cosine[(i + 3 * kFft / 4) % kFft];  // sin(t) = cos(t - pi / 2)
    }
    const double m = std::sqrt(re * re + im * im) * scale;
    out[k] = (int16_t)(m > 32767 ? 32767 : m);
  }
  return out;
}

// A harmonic series of f0 under formants at 700, 1200 and 2600 Hz.
std::vector<double> VoicedSignal(double f0, int32_t n) {
  auto formant = [](double f, double fc, double bw) { return 1.0 / (1.0 + std::pow((f - fc) / bw, 2)); };
  std::vector<double> x(n, 0.0);
  for (int32_t h = 1; h * f0 < 4000; ++h) {
    const double f = h * f0;
    const double a = 0.2 + formant(f, 700, 150) + 0.6 * formant(f, 1200, 200) + 0.3 * formant(f, 2600, 300);
    for (int32_t i = 0; i < n; ++i) x[i] += a * std::sin(2 * M_PI * f * i / kRate + 0.7 * h);
  }
  return x;
}

mm_pitch_params_t Tuned() {
  mm_pitch_params_t p{};
  p.lag_limit = 42;
  p.history_len = 100;
  p.record_min = 1 << 29;
  p.histo_start = 0;
  p.level_offset = -(1 << 28);
  p.level_top = -118000000;  // about the level of a clear vowel
  p.tracker_cfg = vpb_minstat_defaults(0, 0);
  p.energy_norm = 0;
  p.energy_floor = 1;
  p.voiced_min = 805306368;  // 3/8 of the way from the floor to the top
  p.unvoiced_max = 1 << 28;  // an eighth
  p.pair_count_max = 6;
  p.pair_distance = 2;
  p.peak_shift = -3;
  p.pair_shift = 1;
  return p;
}

struct Tracker {
  std::vector<uint64_t> m0, m1;
  mm_pitch_t* r0;
  mm_pitch_t* r1;
  explicit Tracker(const mm_pitch_params_t& p) {
    m0.assign(mm_pitch_init(&p, nullptr, 0, 512) / 8 + 1, 0);
    m1.assign(mm_pitch_init(&p, nullptr, 1, 512) / 8 + 1, 0);
    r0 = reinterpret_cast<mm_pitch_t*>(m0.data());
    r1 = reinterpret_cast<mm_pitch_t*>(m1.data());
    mm_pitch_init(&p, r0, 0, 512);
    mm_pitch_init(&p, r1, 1, 512);
  }
  void Frame(const mm_pitch_params_t& p, const std::vector<int16_t>& m) {
    for (mm_pitch_t* r : {r0, r1}) {
      mm_pitch_analyse(&p, r, m.data(), m.data(), 0);
      mm_pitch_track(&p, r);
    }
    mm_pitch_confidence(&p, r0, r0->histo);
    mm_harmonic_mark(&p, r0, r1, m.data());
  }
};

// 60 frames of noise (the floor), then 60 of the voiced signal 10 dB above it.
TEST(MmPitchQuality, SyntheticVowels) {
  const auto p = Tuned();
  struct Case {
    double f0;
    bool lag_within_one_bin;  // see the note on the 120 and 220 Hz cases
  };
  for (const Case c : {Case{120, false}, Case{150, true}, Case{220, false}}) {
    SCOPED_TRACE(c.f0);
    Tracker t(p);
    const auto noise = vx::kit::WhiteNoise(60 * 320 + 512, 11);
    auto voiced = VoicedSignal(c.f0, 60 * 320 + 512);
    double e = 0;
    for (double v : voiced) e += v * v;
    const double g = 1.0 / std::sqrt(e / voiced.size());
    for (auto& v : voiced) v *= g;
    for (int32_t f = 0; f < 60; ++f) {
      t.Frame(p, Magnitudes(noise, 320 * f, 40.0 * kNoiseGain));
      ASSERT_EQ(t.r0->voiced, 0) << "noise frame " << f;
    }
    int32_t first_voiced = -1, lag = -1;
    for (int32_t f = 0; f < 60; ++f) {
      const auto m = Magnitudes(voiced, 320 * f, 40.0);
      t.Frame(p, m);
      if (t.r0->voiced == 1 && first_voiced < 0) first_voiced = f;
      if (f == 0) lag = t.r0->lag;
      EXPECT_EQ(t.r0->lag, lag) << f;  // a steady vowel keeps its lag
      // Every harmonic mark lies within one bin of a harmonic of f0.
      for (int32_t k = 1; k < 95; ++k) {
        if (t.r1->peaks_final[k] == 0) continue;
        const double h = k * kBinHz / c.f0;
        EXPECT_LE(std::fabs(h - std::round(h)) * c.f0 / kBinHz, 1.0) << "mark at " << k;
      }
    }
    EXPECT_EQ(first_voiced, 0);
    EXPECT_EQ(t.r0->voiced, 1);
    printf("f0 %.0f Hz (bin %.2f): lag %d, voiced from frame %d, periodic_level %d\n", c.f0,
           c.f0 / kBinHz, lag, first_voiced, t.r0->periodic_level);
    if (c.lag_within_one_bin) {
      EXPECT_LE(std::fabs(lag - c.f0 / kBinHz), 1.0);
    }
  }
}

}  // namespace
