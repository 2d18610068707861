// Harmonic regeneration of the tonal stage on streamed frames: a 150 Hz
// vowel with a smooth envelope at 16 kHz through the 512-point frame
// analysis (10 ms hop), three of its harmonics between 1 and 2.5 kHz left
// out of the signal, frame by frame through efnn_tonal_process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "efnn_tonal.h"
#include "vpb_blocks.h"

namespace {

constexpr int kN = 512, kHop = 160, kBins = 257;
constexpr double kRate = 16000.0, kF0 = 150.0, kBin = kRate / kN;

// Silence, then the vowel (harmonics below 3.9 kHz, 12 dB per octave above
// 800 Hz) without the listed harmonics.
std::vector<int16_t> Vowel(int silent_frames, int frames, const std::vector<int>& removed) {
  std::vector<int16_t> x((size_t)(silent_frames + frames) * kHop, 0);
  for (size_t t = (size_t)silent_frames * kHop; t < x.size(); ++t) {
    double v = 0;
    for (int h = 1; h * kF0 < 3900.0; ++h) {
      if (std::find(removed.begin(), removed.end(), h) != removed.end()) continue;
      v += 3000.0 / (1.0 + std::pow(h * kF0 / 800.0, 2)) *
           std::cos(2 * M_PI * h * kF0 * (double)t / kRate + 0.9 * h);
    }
    x[t] = (int16_t)std::lround(v);
  }
  return x;
}

// Frame spectra with their exponents (values m 2^(e - 15)).
struct Spectra {
  std::vector<std::vector<int32_t>> bins;
  std::vector<int16_t> exponent;
};

Spectra Analyse(const std::vector<int16_t>& x) {
  Spectra s;
  std::vector<int16_t> history(kN - kHop, 0);
  std::vector<int32_t> scratch(VPB_ANALYSIS_SCRATCH_WORDS);
  for (size_t f = 0; f + 1 <= x.size() / kHop; ++f) {
    std::vector<int32_t> spec(2 * kBins);
    int16_t e = 0;
    vpb_frame_analysis(history.data(), x.data() + f * kHop, kHop, spec.data(), &e, kN, 1,
                       scratch.data());
    s.bins.push_back(spec);
    s.exponent.push_back(e);
  }
  return s;
}

double Level(const std::vector<int32_t>& s, int k, int16_t e) {
  return std::hypot((double)s[2 * k], (double)s[2 * k + 1]) * std::ldexp(1.0, e);
}

// Harmonics left out of the vowel; the lower ones carry the pitch. With the
// envelope fit (feature bit 1) the stage enters mode 4 within five frames
// of the vowel's start, and from then on each removed harmonic comes back as
// a peak within one bin of k x f0 and within 6 dB of its level in the full
// vowel. (The default tuning regrows them at the level the neighbours'
// leakage leads to expect, about 11 dB low: see the regeneration unit test.
// Harmonic 7, at 1050 Hz, does not come back on this envelope: the shoulder
// of harmonic 6 left in its place lies above 1 % of the strongest level, so
// the model takes it for a measured harmonic 7 and keeps the input there.)
void RegrowStreamed(const std::vector<int>& removed) {
  SCOPED_TRACE(::testing::Message()
               << "removed " << removed[0] << " " << removed[1] << " " << removed[2]);
  const int silent = 10, frames = 150;
  const Spectra full = Analyse(Vowel(silent, frames, {}));
  const Spectra gaps = Analyse(Vowel(silent, frames, removed));

  efnn_tonal_cfg_t cfg;
  efnn_tonal_cfg_defaults(&cfg);
  cfg.features |= 1u << 1;
  std::vector<uint64_t> mem((size_t)efnn_tonal_init(&cfg, nullptr, 0) / 8 + 1, 0);
  std::vector<uint64_t> scratch(EFNN_TONAL_SCRATCH_BYTES / 8, 0);
  ASSERT_EQ(efnn_tonal_init(&cfg, mem.data(), (int32_t)mem.size() * 8), 0);
  efnn_tonal_state_t* st = reinterpret_cast<efnn_tonal_state_t*>(mem.data());

  int first_mode4 = -1, checked = 0;
  double lowest = 1000, highest = -1000, farthest = 0;
  for (int f = silent; f < silent + frames; ++f) {
    std::vector<int32_t> out = gaps.bins[f];
    const int slot = st->cur;
    efnn_tonal_process(&cfg, st, out.data(), nullptr, out.data(), kBins, nullptr, nullptr,
                       scratch.data());
    const int mode = static_cast<const efnn_tonal_frame_t*>(st->frames)[slot].mode;
    if (first_mode4 < 0 && mode == 4) first_mode4 = f - silent;
    if (first_mode4 < 0) continue;
    EXPECT_EQ(mode, 4) << f;
    const efnn_pitch_record_t& p = static_cast<const efnn_pitch_record_t*>(st->pitch)[slot];
    EXPECT_NEAR(p.lag / 16384.0, kRate / kF0, 1.0) << f;
    const int16_t e = gaps.exponent[f];
    for (int h : removed) {
      const double at = h * kF0 / kBin;
      int peak = (int)std::lround(at) - 2;
      for (int k = peak; k <= (int)std::lround(at) + 2; ++k) {
        if (Level(out, k, e) > Level(out, peak, e)) peak = k;
      }
      double original = 0;
      for (int k = (int)std::ceil(at - 1); k <= (int)std::floor(at + 1); ++k) {
        original = std::max(original, Level(full.bins[f], k, full.exponent[f]));
      }
      const double db = 20 * std::log10(Level(out, peak, e) / original);
      EXPECT_LE(std::abs(peak - at), 1.0) << f << " " << h;
      EXPECT_LT(std::abs(db), 6.0) << f << " " << h;
      // It was a gap: the input held less than a tenth of it there.
      EXPECT_LT(Level(gaps.bins[f], peak, e), 0.1 * original) << f << " " << h;
      lowest = std::min(lowest, db);
      highest = std::max(highest, db);
      farthest = std::max(farthest, std::abs(peak - at));
      ++checked;
    }
  }
  ASSERT_GE(first_mode4, 0);
  EXPECT_LE(first_mode4, 4);
  EXPECT_GT(checked, 3 * (frames - 5));
  printf(
      "mode 4 from frame %d of the vowel; %d regrown harmonics from %.1f to %.1f dB, "
      "at most %.2f bins from k x f0\n",
      first_mode4, checked, lowest, highest, farthest);
}

TEST(EfnnRegenQuality, RemovedHarmonicsOfAStreamedVowelComeBack) {
  RegrowStreamed({8, 11, 14});  // 1200, 1650 and 2100 Hz
  RegrowStreamed({8, 10, 12});  // 1200, 1500 and 1800 Hz
}

}  // namespace
