// What the suppression blocks reach together: read speech in white noise and
// in babble at 5 dB SNR, 16 kHz, through the test suppressor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "voice/vx_test_suppressor.h"

namespace {

namespace kit = vx::kit;
constexpr int32_t kSeg = 320;  // 20 ms

struct Measure {
  double noise_drop_db;  // noise-only segments, input minus output
  double speech_diff_db; // speech segments: output level minus clean speech level
  int32_t clipped;
  double shape_db;  // largest per-band deviation of output over input noise
};

// Power of x[at .. at + kSeg) in the DFT bins of [lo, hi) Hz (kSeg-point).
double BandPower(const std::vector<int16_t>& x, int32_t at, double lo, double hi) {
  double sum = 0;
  for (int32_t b = (int32_t)std::ceil(lo / 50.0); b < hi / 50.0; ++b) {
    double re = 0, im = 0;
    for (int32_t i = 0; i < kSeg; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kSeg);
      re += w * x[at + i] * std::cos(2 * M_PI * b * i / kSeg);
      im -= w * x[at + i] * std::sin(2 * M_PI * b * i / kSeg);
    }
    sum += re * re + im * im;
  }
  return sum;
}

// Speech segments: clean speech at most 15 dB below its loudest 20 ms; noise
// segments: clean speech 40 dB below that or silent.
Measure Suppress(const std::vector<double>& noise, kit::TestSuppressor& s, const char* name) {
  const std::vector<int16_t> speech = kit::RenderedSpeech("male", 16000);
  EXPECT_FALSE(speech.empty());
  // Lead-in of noise alone so the floors settle before the sentence.
  std::vector<int16_t> padded(16000 * 2, 0);
  padded.insert(padded.end(), speech.begin(), speech.end());
  const kit::Mix mix = kit::MixAtSnr(padded, noise, 5.0);
  const std::vector<int16_t> out = s.Process(mix.mix);
  const int32_t d = kit::TestSuppressor::kDelay;
  double peak = -200;
  std::vector<double> clean_db;
  for (size_t at = 0; at + kSeg <= padded.size(); at += kSeg) {
    double p = 0;
    for (int32_t i = 0; i < kSeg; ++i) p += mix.speech[at + i] * mix.speech[at + i];
    clean_db.push_back(10 * std::log10(p / kSeg / (32768.0 * 32768.0) + 1e-20));
    peak = std::max(peak, clean_db.back());
  }
  constexpr int kBands = 12;
  std::vector<double> in_band(kBands, 0.0), out_band(kBands, 0.0);
  auto edge = [](int b) { return 150.0 * std::pow(7500.0 / 150.0, b / (double)kBands); };
  double in_noise = 0, out_noise = 0, clean_sp = 0, out_sp = 0;
  int n_noise = 0, n_sp = 0;
  const size_t skip = 16000 / kSeg;  // the first second: floors settling
  for (size_t i = skip; i < clean_db.size(); ++i) {
    const int32_t at = (int32_t)(i * kSeg);
    if (at + d + kSeg > (int32_t)out.size()) break;
    const double o = kit::RmsDb(out, at + d, at + d + kSeg);
    if (clean_db[i] < peak - 40) {
      in_noise += kit::RmsDb(mix.mix, at, at + kSeg), out_noise += o, ++n_noise;
      for (int b = 0; b < kBands; ++b) {
        in_band[b] += BandPower(mix.mix, at, edge(b), edge(b + 1));
        out_band[b] += BandPower(out, at + d, edge(b), edge(b + 1));
      }
    } else if (clean_db[i] > peak - 15) {
      clean_sp += clean_db[i], out_sp += o, ++n_sp;
    }
  }
  Measure m{};
  m.noise_drop_db = n_noise ? (in_noise - out_noise) / n_noise : 0;
  m.speech_diff_db = n_sp ? (out_sp - clean_sp) / n_sp : 0;
  for (int16_t v : out) m.clipped += (v == 32767 || v == -32768);
  std::vector<double> ratio_db(kBands);
  double mean_db = 0;
  for (int b = 0; b < kBands; ++b) {
    ratio_db[b] = 10 * std::log10(out_band[b] / in_band[b]);
    mean_db += ratio_db[b] / kBands;
  }
  for (double r : ratio_db) m.shape_db = std::max(m.shape_db, std::fabs(r - mean_db));
  std::printf("%s: noise lowered by %.1f dB (%d segments), speech %+.1f dB from clean (%d segments), "
              "residual noise shape within %.1f dB per band\n",
              name, m.noise_drop_db, n_noise, m.speech_diff_db, n_sp, m.shape_db);
  return m;
}

TEST(TestSuppressor, SpeechInWhiteNoiseAndBabble) {
  const int32_t n = 16000 * 16;
  struct Case {
    const char* name;
    std::vector<double> noise;
  } cases[] = {{"white", kit::WhiteNoise(n, 11)}, {"babble", kit::Babble(n, 16000, 12)}};
  for (const Case& c : cases) {
    kit::TestSuppressor s;
    const Measure m = Suppress(c.noise, s, c.name);
    EXPECT_GE(m.noise_drop_db, 10.0) << c.name;
    EXPECT_LE(std::fabs(m.speech_diff_db), 3.0) << c.name;
    EXPECT_EQ(m.clipped, 0) << c.name;
    EXPECT_LE(m.shape_db, 3.0) << c.name;  // the residual keeps the noise's spectral shape
  }
}

}  // namespace
