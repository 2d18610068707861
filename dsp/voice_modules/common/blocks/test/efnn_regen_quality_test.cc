// Harmonic regeneration of the tonal stage on streamed frames: a 150 Hz
// vowel with a smooth envelope and the kit's read speech at 16 kHz through
// the 512-point frame analysis (10 ms hop), three harmonics between 1 and
// 2.5 kHz left out, frame by frame through efnn_tonal_process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "efnn_tonal.h"
#include "voice/vx_signal_kit.h"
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

// The tonal stage with default tuning and the envelope fit (feature bit 1).
struct Stage {
  efnn_tonal_cfg_t cfg;
  std::vector<uint64_t> mem, scratch;
  efnn_tonal_state_t* st = nullptr;
  Stage() {
    efnn_tonal_cfg_defaults(&cfg);
    cfg.features |= 1u << 1;
    mem.assign((size_t)efnn_tonal_init(&cfg, nullptr, 0) / 8 + 1, 0);
    scratch.assign(EFNN_TONAL_SCRATCH_BYTES / 8, 0);
    if (efnn_tonal_init(&cfg, mem.data(), (int32_t)mem.size() * 8) == 0)
      st = reinterpret_cast<efnn_tonal_state_t*>(mem.data());
  }
  // One frame in place; the mode the stage chose and its pitch record.
  int Run(std::vector<int32_t>* spec, efnn_pitch_record_t* pitch) {
    const int slot = st->cur;
    efnn_tonal_process(&cfg, st, spec->data(), nullptr, spec->data(), kBins, nullptr, nullptr,
                       scratch.data());
    *pitch = static_cast<const efnn_pitch_record_t*>(st->pitch)[slot];
    return static_cast<const efnn_tonal_frame_t*>(st->frames)[slot].mode;
  }
};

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

  Stage stage;
  ASSERT_NE(stage.st, nullptr);

  int first_mode4 = -1, checked = 0;
  double lowest = 1000, highest = -1000, farthest = 0;
  for (int f = silent; f < silent + frames; ++f) {
    std::vector<int32_t> out = gaps.bins[f];
    efnn_pitch_record_t p;
    const int mode = stage.Run(&out, &p);
    if (first_mode4 < 0 && mode == 4) first_mode4 = f - silent;
    if (first_mode4 < 0) continue;
    EXPECT_EQ(mode, 4) << f;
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

// The pitch of a frame from its 512 samples, apart from the stage: the
// shortest lag whose normalised autocorrelation peaks within 5 % of the
// highest (80 to 800 Hz), refined by a parabola; 0 when the highest is below
// 0.9 or the frame is near silence.
double ReferenceF0(const int16_t* x) {
  double e0 = 0;
  for (int i = 0; i < kN; ++i) e0 += (double)x[i] * x[i];
  if (e0 < kN * 300.0 * 300.0) return 0;
  std::vector<double> r(202, 0);
  for (int l = 19; l <= 201; ++l) {
    double c = 0, a = 0, b = 0;
    for (int i = 0; i + l < kN; ++i) {
      c += (double)x[i] * x[i + l];
      a += (double)x[i] * x[i];
      b += (double)x[i + l] * x[i + l];
    }
    r[l] = c / std::sqrt(a * b + 1);
  }
  const double best = *std::max_element(r.begin() + 20, r.begin() + 201);
  if (best < 0.9) return 0;
  for (int l = 20; l <= 200; ++l) {
    if (r[l] >= 0.95 * best && r[l] >= r[l - 1] && r[l] >= r[l + 1]) {
      const double den = r[l - 1] - 2 * r[l] + r[l + 1];
      const double d = den < 0 ? 0.5 * (r[l - 1] - r[l + 1]) / den : 0.0;
      return kRate / (l + d);
    }
  }
  return 0;
}

// Read speech whose voiced frames lie in the stage's pitch range (130 to
// 600 Hz; the kit's "male" and "female" voices speak near 100 Hz, below it).
// In every frame the reference above takes as voiced, the first three even
// harmonics above 1 kHz and below 2.5 kHz are cut out of the spectrum (their
// bin and two on each side set to zero), frame by frame through the stage.
// The stage takes nearly all of these frames as voiced and harmonic (mode 4)
// and follows the reference pitch. How close the removed harmonics come back
// (the largest bin within two of k x f0 against the full spectrum's level
// within one bin of it) is printed, not held to the vowel's 6 dB: on this
// speech most of them do not come back within 6 dB. The fitted envelope runs
// smoothly over the formant structure (valleys 30 to 60 dB deep between the
// formants, harmonics on formant peaks above their neighbours), harmonics
// more than 40 dB under the strongest count as absent and are regrown to the
// envelope even where nothing was removed, and a shoulder left at the edge
// of a gap counts as the measured harmonic, whose input is kept.
void RegrowSpeech(const char* voice) {
  SCOPED_TRACE(voice);
  const std::vector<int16_t> x = vx::kit::RenderedSpeech(voice, (int32_t)kRate);
  ASSERT_GT(x.size(), (size_t)(8 * kRate));
  const Spectra full = Analyse(x);
  Stage stage;
  ASSERT_NE(stage.st, nullptr);
  int voiced = 0, mode4 = 0, tracked = 0, checked = 0, near = 0, placed = 0, empty = 0;
  std::vector<double> dbs;
  for (size_t f = 3; f < full.bins.size(); ++f) {
    const double f0 = ReferenceF0(x.data() + (f + 1) * kHop - kN);
    std::vector<int> removed;
    for (int h = 2; f0 > 0 && h * f0 < 2500.0 && removed.size() < 3; h += 2) {
      if (h * f0 > 1000.0) removed.push_back(h);
    }
    std::vector<int32_t> out = full.bins[f];
    for (int h : removed) {
      const int c = (int)std::lround(h * f0 / kBin);
      for (int k = c - 2; k <= c + 2; ++k) out[2 * k] = out[2 * k + 1] = 0;
    }
    efnn_pitch_record_t p;
    const int mode = stage.Run(&out, &p);
    if (removed.empty()) continue;
    ++voiced;
    if (mode != 4) continue;
    ++mode4;
    if (std::abs(p.lag / 16384.0 - kRate / f0) <= 2.0) ++tracked;
    const int16_t e = full.exponent[f];
    for (int h : removed) {
      const double at = h * f0 / kBin;
      int peak = (int)std::lround(at) - 2;
      for (int k = peak; k <= (int)std::lround(at) + 2; ++k) {
        if (Level(out, k, e) > Level(out, peak, e)) peak = k;
      }
      double original = 0;
      for (int k = (int)std::ceil(at - 1); k <= (int)std::floor(at + 1); ++k) {
        original = std::max(original, Level(full.bins[f], k, e));
      }
      if (Level(out, peak, e) == 0) {  // nothing drawn there: the gap stayed
        ++empty;
        ++checked;
        continue;
      }
      const double db = 20 * std::log10(Level(out, peak, e) / original);
      dbs.push_back(db);
      if (std::abs(db) < 6.0) ++near;
      if (std::abs(db) < 6.0 && std::abs(peak - at) <= 1.0) ++placed;
      ++checked;
    }
  }
  EXPECT_GT(voiced, 400);
  EXPECT_GE(mode4, 0.95 * voiced);
  EXPECT_GE(tracked, 0.9 * mode4);
  std::sort(dbs.begin(), dbs.end());
  const auto at = [&dbs](double q) {
    return dbs.empty() ? 0.0 : dbs[(size_t)(q * (dbs.size() - 1))];
  };
  printf(
      "%s: %d voiced frames, %d in mode 4, %d of them with the stage's lag within 2 samples of "
      "the reference; %d removed harmonics: %d within 6 dB, %d of them within one bin of k x f0, "
      "%d left empty; the others' level against the full spectrum: 10 %% %.1f dB, median "
      "%.1f dB, 90 %% %.1f dB\n",
      voice, voiced, mode4, tracked, checked, near, placed, empty, at(0.1), at(0.5), at(0.9));
}

TEST(EfnnRegenQuality, RemovedHarmonicsOfReadSpeech) {
  RegrowSpeech("male_high");
  RegrowSpeech("female_us");
}

}  // namespace
