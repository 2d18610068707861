// Synthetic test signals for the voice blocks: seeded noise, tones, a
// speech-like signal, and the measures the tests compare with.
#ifndef VPB_TEST_VOICE_SIGNAL_H
#define VPB_TEST_VOICE_SIGNAL_H

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace vpb_test {

constexpr double kPi = 3.14159265358979323846;

struct Rng {
  uint32_t s;
  uint32_t Next() {
    s = s * 1664525u + 1013904223u;
    return s;
  }
  // Uniform in [-1, 1).
  double Uniform() { return (double)(int32_t)Next() / 2147483648.0; }
};

inline int16_t Clip(double v) {
  const double r = std::floor(v + 0.5);
  return (int16_t)(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
}

inline std::vector<int16_t> Tone(int32_t n, double freq, double rate, double amp,
                                 double phase = 0.0) {
  std::vector<int16_t> v(n);
  for (int32_t i = 0; i < n; ++i) v[i] = Clip(amp * std::sin(2 * kPi * freq * i / rate + phase));
  return v;
}

inline std::vector<int16_t> Noise(int32_t n, double amp, uint32_t seed) {
  Rng g{seed};
  std::vector<int16_t> v(n);
  for (auto& s : v) s = Clip(amp * g.Uniform());
  return v;
}

// Speech-like: voiced stretches (a gliding pitch with a falling harmonic
// series, syllable-rate envelope) alternating with noise bursts and pauses,
// covering about 40 dB of level.
inline std::vector<int16_t> Speech(int32_t n, double rate, uint32_t seed) {
  Rng g{seed};
  std::vector<int16_t> v(n);
  double phase = 0;
  const int32_t syllable = (int32_t)(rate * 0.18);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t kind = (int32_t)((i / syllable) * 2654435761u >> 29);  // 0 .. 7
    const double t = (double)(i % syllable) / syllable;
    const double env = std::sin(kPi * t) * (0.05 + 0.95 * ((i / syllable) % 3) / 2.0);
    const double f0 = 110 + 60 * std::sin(2 * kPi * i / (rate * 1.3));
    phase += 2 * kPi * f0 / rate;
    double x = 0;
    if (kind < 5) {
      for (int h = 1; h * f0 < rate * 0.45 && h <= 30; ++h) x += std::sin(h * phase) / h;
      x *= 0.5;
    } else if (kind < 7) {
      x = 0.3 * g.Uniform();
    }
    v[i] = Clip(20000 * env * x + 3 * g.Uniform());
  }
  return v;
}

// Voiced speech-like signal: a gliding pitch with harmonics falling at
// 12 dB per octave above 500 Hz and a syllable-rate envelope.
inline std::vector<int16_t> Voiced(int32_t n, double rate, uint32_t seed) {
  Rng g{seed};
  std::vector<int16_t> v(n);
  double phase = 0;
  const int32_t syllable = (int32_t)(rate * 0.2);
  for (int32_t i = 0; i < n; ++i) {
    const double env = 0.2 + 0.8 * std::sin(kPi * (double)(i % syllable) / syllable);
    const double f0 = 120 + 50 * std::sin(2 * kPi * i / (rate * 1.1));
    phase += 2 * kPi * f0 / rate;
    double x = 0;
    for (int h = 1; h * f0 < rate * 0.45 && h <= 60; ++h) {
      const double f = h * f0;
      x += std::sin(h * phase) * (f < 500 ? 1.0 : (500 * 500) / (f * f));
    }
    v[i] = Clip(9000 * env * x + 2 * g.Uniform());
  }
  return v;
}

// Signal-to-error ratio in dB of `got` against `want` delayed by `delay`,
// over got[from .. to).
inline double SnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got,
                    int32_t delay, int32_t from, int32_t to) {
  double s = 0, e = 0;
  for (int32_t i = from; i < to; ++i) {
    const double w = i - delay >= 0 ? want[i - delay] : 0;
    s += w * w;
    e += (got[i] - w) * (got[i] - w);
  }
  return e == 0 ? 200.0 : 10 * std::log10(s / e);
}

// The delay in 0 .. max_delay with the best SNR, and that SNR.
inline std::pair<int32_t, double> BestDelay(const std::vector<int16_t>& want,
                                            const std::vector<int16_t>& got, int32_t max_delay,
                                            int32_t from, int32_t to) {
  std::pair<int32_t, double> best{0, -1e9};
  for (int32_t d = 0; d <= max_delay; ++d) {
    const double snr = SnrDb(want, got, d, from, to);
    if (snr > best.second) best = {d, snr};
  }
  return best;
}

// Level in dB (full scale 0 dB) of a tone of `freq` in x, by projection.
inline double ToneDb(const std::vector<int16_t>& x, double freq, double rate, int32_t from,
                     int32_t to) {
  double c = 0, s = 0;
  for (int32_t i = from; i < to; ++i) {
    c += x[i] * std::cos(2 * kPi * freq * i / rate);
    s += x[i] * std::sin(2 * kPi * freq * i / rate);
  }
  const double amp = 2 * std::sqrt(c * c + s * s) / (to - from);
  return 20 * std::log10(amp / 32768 + 1e-12);
}

// RMS level in dB (full scale 0 dB).
inline double RmsDb(const std::vector<int16_t>& x, int32_t from, int32_t to) {
  double s = 0;
  for (int32_t i = from; i < to; ++i) s += (double)x[i] * x[i];
  return 10 * std::log10(s / (to - from) / (32768.0 * 32768.0) + 1e-20);
}

}  // namespace vpb_test

#endif  // VPB_TEST_VOICE_SIGNAL_H
