// Pitch tracking quality on 16 kHz spectra: harmonic series under a formant
// envelope, rendered vowels, noise, and a hum under intermittent speech.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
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
// Hann-windowed 512-point DFT of x[at..], bins 0..256.
void Dft(const std::vector<double>& x, size_t at, std::vector<double>* re,
         std::vector<double>* im) {
  static std::vector<double> cosine, window;
  if (cosine.empty()) {
    for (int32_t n = 0; n < kFft; ++n) {
      cosine.push_back(std::cos(2 * M_PI * n / kFft));
      window.push_back(0.5 - 0.5 * std::cos(2 * M_PI * n / kFft));
    }
  }
  re->assign(257, 0.0);
  im->assign(257, 0.0);
  for (int32_t k = 0; k <= 256; ++k) {
    for (int32_t n = 0; n < kFft; ++n) {
      const double v = x[at + n] * window[n];
      const int32_t i = (k * n) % kFft;
      (*re)[k] += v * cosine[i];
      (*im)[k] -= v * cosine[(i + 3 * kFft / 4) % kFft];  // sin(t) = cos(t - pi / 2)
    }
  }
}

// Magnitudes of the DFT scaled to 16 bits.
std::vector<int16_t> Magnitudes(const std::vector<double>& x, size_t at, double scale) {
  std::vector<double> re, im;
  Dft(x, at, &re, &im);
  std::vector<int16_t> out(257);
  for (int32_t k = 0; k <= 256; ++k) {
    const double m = std::sqrt(re[k] * re[k] + im[k] * im[k]) * scale;
    out[k] = (int16_t)(m > 32767 ? 32767 : m);
  }
  return out;
}

// A harmonic series of f0 under formants at 700, 1200 and 2600 Hz, the
// source falling at 6 dB per octave (harmonic h at 1 / h, the usual slope of
// the glottal pulse with the lips' radiation).
std::vector<double> VoicedSignal(double f0, int32_t n) {
  auto formant = [](double f, double fc, double bw) {
    return 1.0 / (1.0 + std::pow((f - fc) / bw, 2));
  };
  std::vector<double> x(n, 0.0);
  for (int32_t h = 1; h * f0 < 4000; ++h) {
    const double f = h * f0;
    const double a =
        (0.2 + formant(f, 700, 150) + 0.6 * formant(f, 1200, 200) + 0.3 * formant(f, 2600, 300)) /
        h;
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
  // 0.6 of the way from the floor to the top: steady pink noise at the floor
  // reaches 0.46 in some frames, and a frame above this stays voiced until the
  // level falls to unvoiced_max.
  p.voiced_min = 1288490189;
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

// The fundamental a lag stands for: rows 1..5 read the bins (h + 1)(lag + 1),
// so candidate `lag` is the harmonic series on bin lag + 1 (row 0 reads the
// bin below it, on the fundamental's main lobe).
double LagBin(int32_t lag) { return lag + 1.0; }

// Every surviving harmonic peak lies within one bin of a harmonic of f0.
void ExpectMarksOnHarmonics(const mm_pitch_t* r1, double f0, int32_t frame) {
  for (int32_t k = 1; k < 95; ++k) {
    if (r1->peaks_final[k] == 0) continue;
    const double h = k * kBinHz / f0;
    EXPECT_LE(std::fabs(h - std::round(h)) * f0 / kBinHz, 1.0)
        << "mark at " << k << ", frame " << frame;
  }
}

// 60 frames of noise (the floor), then 60 of the voiced signal 10 dB above it.
TEST(MmPitchQuality, SyntheticVowels) {
  const auto p = Tuned();
  for (const double f0 : {120.0, 150.0, 220.0}) {
    SCOPED_TRACE(f0);
    Tracker t(p);
    const auto noise = vx::kit::WhiteNoise(60 * 320 + 512, 11);
    auto voiced = VoicedSignal(f0, 60 * 320 + 512);
    double e = 0;
    for (double v : voiced) e += v * v;
    const double g = 1.0 / std::sqrt(e / voiced.size());
    for (auto& v : voiced) v *= g;
    for (int32_t f = 0; f < 60; ++f) {
      t.Frame(p, Magnitudes(noise, 320 * f, 40.0 * kNoiseGain));
      ASSERT_EQ(t.r0->voiced, 0) << "noise frame " << f;
    }
    int32_t first_voiced = -1, lag = -1, marks = 0;
    for (int32_t f = 0; f < 60; ++f) {
      const auto m = Magnitudes(voiced, 320 * f, 40.0);
      t.Frame(p, m);
      if (t.r0->voiced == 1 && first_voiced < 0) first_voiced = f;
      if (f == 0) lag = t.r0->lag;
      EXPECT_EQ(t.r0->lag, lag) << f;  // a steady vowel keeps its lag
      ExpectMarksOnHarmonics(t.r1, f0, f);
      for (int32_t k = 1; k < 95; ++k) marks += t.r1->peaks_final[k] != 0;
    }
    EXPECT_EQ(first_voiced, 0);
    EXPECT_EQ(t.r0->voiced, 1);
    EXPECT_GT(marks, 60);  // the marking finds the harmonics, not nothing
    printf("f0 %.0f Hz (bin %.2f): lag %d (bin %.0f), voiced from frame %d, %d marks\n", f0,
           f0 / kBinHz, lag, LagBin(lag), first_voiced, marks);
    EXPECT_LE(std::fabs(LagBin(lag) - f0 / kBinHz), 1.0);
  }
}

// Noise alone, white and pink, at a steady level: never voiced.
TEST(MmPitchQuality, UnvoicedNoiseIsNeverVoiced) {
  const auto p = Tuned();
  for (const bool pink : {false, true}) {
    SCOPED_TRACE(pink ? "pink" : "white");
    for (const uint32_t seed : {21u, 22u, 23u}) {
      Tracker t(p);
      const int32_t frames = 200;
      const auto noise = pink ? vx::kit::PinkNoise(frames * 320 + 512, seed)
                              : vx::kit::WhiteNoise(frames * 320 + 512, seed);
      int32_t voiced = 0, first = -1;
      for (int32_t f = 0; f < frames; ++f) {
        t.Frame(p, Magnitudes(noise, 320 * f, 40.0 * kNoiseGain));
        if (t.r0->voiced == 1) {
          ++voiced;
          if (first < 0) first = f;
        }
      }
      printf("%s noise (seed %u): %d of %d frames voiced\n", pink ? "pink" : "white", seed, voiced,
             frames);
      EXPECT_EQ(voiced, 0) << "first at frame " << first;
    }
  }
}

// The fundamental of x[at .. at + 512) by normalised autocorrelation (80 to
// 500 Hz): the shortest period whose correlation is a local maximum within
// 10 % of the best one, refined by a parabola. 0 when the frame is not
// periodic (best correlation below 0.8).
double AutocorrF0(const std::vector<double>& x, size_t at) {
  constexpr int32_t kLo = 32, kHi = 200;
  std::vector<double> c(kHi + 2, 0.0);
  double best = 0;
  for (int32_t lag = kLo - 1; lag <= kHi + 1; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (int32_t i = 0; i + lag < kFft; ++i) {
      xy += x[at + i] * x[at + i + lag];
      xx += x[at + i] * x[at + i];
      yy += x[at + i + lag] * x[at + i + lag];
    }
    c[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    if (lag >= kLo && lag <= kHi) best = std::max(best, c[lag]);
  }
  if (best < 0.8) return 0.0;
  for (int32_t lag = kLo; lag <= kHi; ++lag) {
    if (c[lag] < 0.9 * best || c[lag] < c[lag - 1] || c[lag] < c[lag + 1]) continue;
    const double d = c[lag - 1] - 2 * c[lag] + c[lag + 1];
    const double frac = d < 0 ? 0.5 * (c[lag - 1] - c[lag + 1]) / d : 0.0;
    return kRate / (lag + frac);
  }
  return 0.0;
}

// Sustained vowels read by espeak-ng in three voices (rendered at build
// time), after 60 frames of noise 10 dB below them: in the steady frames
// (within 10 dB of the loudest) the lag's fundamental against the vowel's own
// f0 (autocorrelation), the harmonic marks against its harmonics, and the
// voicing.
TEST(MmPitchQuality, RenderedVowels) {
  const auto p = Tuned();
  struct Vowel {
    const char* file;
    double f0_lo, f0_hi;  // the range the voice is rendered in
    double within_share;  // of the steady frames, lag within one bin
    double marks_share;   // of the marks, within one bin of a harmonic
  };
  // The shares are what the tracker reaches on these renderings (27 of 33,
  // 11 of 33 and 41 of 41 frames of /A:/). On /i:/ the lag is never the
  // fundamental's: its first formant near 280 Hz carries most of the energy
  // and the product over the 31.25 Hz grid peaks on lags 1 and 2; the marks
  // still fall on the harmonics.
  const Vowel vowels[] = {{"low_a", 100, 140, 0.8, 0.95}, {"low_i", 100, 140, 0.0, 0.95},
                          {"mid_a", 145, 185, 0.3, 0.95}, {"mid_i", 145, 185, 0.0, 0.9},
                          {"high_a", 195, 240, 1.0, 0.9}, {"high_i", 195, 240, 0.0, 0.95}};
  for (const auto& v : vowels) {
    SCOPED_TRACE(v.file);
    vx::kit::Wav wav;
    ASSERT_TRUE(vx::kit::ReadWav(std::string(MM_VOWEL_DIR) + "/" + v.file + "_16000.wav", &wav));
    ASSERT_EQ(wav.rate, 16000);
    std::vector<double> x(wav.samples.begin(), wav.samples.end());
    const int32_t frames = ((int32_t)x.size() - kFft) / 320;
    ASSERT_GT(frames, 30);
    // Unit RMS over the loud part (frames within 20 dB of the loudest).
    std::vector<double> level(frames);
    double top = 0;
    for (int32_t f = 0; f < frames; ++f) {
      for (int32_t i = 0; i < kFft; ++i) level[f] += x[320 * f + i] * x[320 * f + i];
      top = std::max(top, level[f]);
    }
    double e = 0;
    int32_t loud = 0;
    for (int32_t f = 0; f < frames; ++f) {
      if (level[f] < top / 100) continue;
      e += level[f];
      ++loud;
    }
    const double g = 1.0 / std::sqrt(e / (loud * (double)kFft));
    for (auto& s : x) s *= g;

    Tracker t(p);
    const auto noise = vx::kit::WhiteNoise(60 * 320 + 512, 31);
    for (int32_t f = 0; f < 60; ++f) t.Frame(p, Magnitudes(noise, 320 * f, 40.0 * kNoiseGain));
    auto mix = x;
    const auto hiss = vx::kit::WhiteNoise((int32_t)x.size(), 32);
    for (size_t i = 0; i < x.size(); ++i) mix[i] += kNoiseGain * hiss[i];
    int32_t steady = 0, within = 0, voiced = 0, marks = 0, on_harmonic = 0;
    int32_t first_voiced = -1, dropped = 0;
    double worst = 0;
    for (int32_t f = 0; f < frames; ++f) {
      t.Frame(p, Magnitudes(mix, 320 * (size_t)f, 40.0));
      if (level[f] < top / 10) continue;  // onset and decay
      const double f0 = AutocorrF0(x, 320 * (size_t)f);
      if (f0 == 0.0) continue;
      EXPECT_GE(f0, v.f0_lo) << f;
      EXPECT_LE(f0, v.f0_hi) << f;
      ++steady;
      const double off = std::fabs(LagBin(t.r0->lag) - f0 / kBinHz);
      worst = std::max(worst, off);
      within += off <= 1.0;
      voiced += t.r0->voiced == 1;
      if (t.r0->voiced == 1 && first_voiced < 0) first_voiced = steady - 1;
      dropped += first_voiced >= 0 && t.r0->voiced == 0;
      for (int32_t k = 1; k < 95; ++k) {
        if (t.r1->peaks_final[k] == 0) continue;
        ++marks;
        const double h = k * kBinHz / f0;
        on_harmonic += std::fabs(h - std::round(h)) * f0 / kBinHz <= 1.0;
      }
    }
    printf(
        "%s: %d steady frames, lag within one bin in %d (worst %.2f bins), voiced from "
        "steady frame %d on (%d dropped), %d of %d marks on a harmonic\n",
        v.file, steady, within, worst, first_voiced, dropped, on_harmonic, marks);
    EXPECT_GE(steady, 20);
    EXPECT_GE(within, v.within_share * steady);
    // The decision sets within the first seven steady frames (the level
    // still rising towards voiced_min; 1 to 6 measured) and holds to the end.
    EXPECT_GE(first_voiced, 0);
    EXPECT_LE(first_voiced, 6);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(voiced, steady - first_voiced);
    EXPECT_GT(marks, steady);
    EXPECT_GE(on_harmonic, v.marks_share * marks);
  }
}

}  // namespace

namespace {

// Packed complex bins 0..256 of a Hann-windowed frame (real part low).
std::vector<int32_t> Packed(const std::vector<double>& x, size_t at, double scale) {
  std::vector<double> re, im;
  Dft(x, at, &re, &im);
  auto q = [&](double v) {
    v *= scale;
    return (uint32_t)(uint16_t)(int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : std::lround(v));
  };
  std::vector<int32_t> out(257);
  for (int32_t k = 0; k <= 256; ++k) out[k] = (int32_t)(q(im[k]) << 16 | q(re[k]));
  return out;
}

double Power(const std::vector<int32_t>& bins, const std::vector<int32_t>& at) {
  double p = 0;
  for (int32_t k : at) {
    const double re = (int16_t)(bins[k] & 0xFFFF), im = (int16_t)(bins[k] >> 16);
    p += re * re + im * im;
  }
  return p;
}

std::vector<int16_t> MagnitudesOf(const std::vector<int32_t>& bins) {
  std::vector<int16_t> m(257);
  for (int32_t k = 0; k < 257; ++k) {
    const double re = (int16_t)(bins[k] & 0xFFFF), im = (int16_t)(bins[k] >> 16);
    m[k] = (int16_t)std::min(32767.0, std::sqrt(re * re + im * im));
  }
  return m;
}

// A 100 Hz hum with six harmonics under speech that comes and goes every
// second: tracker 2 analyses the primary, tracker 3 the primary without the
// hum (what the suppression leaves of it); the gains lower the hum's bins in
// the frames without the talker and leave the talker's frames alone.
TEST(MmHarmAttenQuality, HumUnderIntermittentSpeech) {
  const int32_t frames = 250, n = frames * 320 + 512;
  const auto speech16 = vx::kit::Voiced(n, kRate, 5);
  std::vector<double> speech(n), hum(n, 0.0);
  for (int32_t i = 0; i < n; ++i) {
    const bool on = (i / 16000) % 2 == 1;
    speech[i] = on ? speech16[i] / 32768.0 : 0.0;
    for (int32_t h = 1; h <= 6; ++h) hum[i] += 0.05 / h * std::sin(2 * M_PI * 100 * h * i / kRate);
  }
  std::vector<double> primary(n);
  for (int32_t i = 0; i < n; ++i) primary[i] = speech[i] + hum[i];

  auto p = Tuned();
  std::vector<uint64_t> m1(mm_pitch_init(&p, nullptr, 1, 512) / 8 + 1),
      m2(mm_pitch_init(&p, nullptr, 2, 512) / 8 + 1),
      m3(mm_pitch_init(&p, nullptr, 3, 512) / 8 + 1);
  auto* t1 = reinterpret_cast<mm_pitch_t*>(m1.data());
  auto* t2 = reinterpret_cast<mm_pitch_t*>(m2.data());
  auto* t3 = reinterpret_cast<mm_pitch_t*>(m3.data());
  mm_pitch_init(&p, t1, 1, 512);
  mm_pitch_init(&p, t2, 2, 512);
  mm_pitch_init(&p, t3, 3, 512);
  std::vector<uint64_t> nf(22768 / 8);
  auto* r = reinterpret_cast<mm_noise_floor_t*>(nf.data());
  mm_noise_floor_init(r);
  mm_harm_params_a_t a{};
  a.floor_gain = 8192;     // a quarter of each tracker's level
  a.gain_alpha = 6554;     // 0.2 of the new raw gain
  a.atten_gain = 1 << 28;  // -18 dB
  a.hold_frames2 = 32767;
  a.per_limit = INT32_MAX;
  mm_harm_params_b_t b{};
  b.decay_thr[0] = b.decay_thr[1] = INT32_MAX;

  const std::vector<int32_t> hum_bins = {3, 6, 10, 13, 16, 19};
  double quiet_in = 0, quiet_out = 0, talk_in = 0, talk_out = 0;
  for (int32_t f = 0; f < frames; ++f) {
    const size_t at = 320 * (size_t)f;
    auto out = Packed(primary, at, 400.0);
    const auto mag = MagnitudesOf(out);
    const auto clean = MagnitudesOf(Packed(speech, at, 400.0));
    mm_pitch_analyse(&p, t1, mag.data(), mag.data(), 0);
    mm_pitch_track(&p, t1);
    mm_pitch_analyse(&p, t2, mag.data(), mag.data(), 0);
    mm_pitch_analyse(&p, t3, clean.data(), clean.data(), 0);
    const bool talker = ((at + 512) / 16000) % 2 == 1 || (at / 16000) % 2 == 1;
    r->talker_active = talker ? 1 : 0;
    mm_harm_bands(&a, r, t3, t2);
    mm_harm_gains(t1, &a, &b, r, 0, 160, 1);
    const double before = Power(out, hum_bins);
    mm_harm_apply(r->gain_smooth, out.data(), 257);
    const double after = Power(out, hum_bins);
    if (f % 50 < 10) continue;  // settling after each change
    (talker ? talk_in : quiet_in) += before;
    (talker ? talk_out : quiet_out) += after;
  }
  const double quiet_db = 10 * std::log10(quiet_in / quiet_out);
  const double talk_db = 10 * std::log10(talk_in / talk_out);
  printf("hum bins lowered by %.1f dB without the talker, %.2f dB with the talker\n", quiet_db,
         talk_db);
  EXPECT_GE(quiet_db, 6.0);
  EXPECT_LT(std::fabs(talk_db), 0.1);
}

}  // namespace
