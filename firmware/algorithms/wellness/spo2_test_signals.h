#ifndef WELLNESS_SPO2_TEST_SIGNALS_H_
#define WELLNESS_SPO2_TEST_SIGNALS_H_

// Test signals with a known ratio of ratios, and one second of them as the
// SpO2 engine's batch.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "wellness/spo2.h"

namespace spo2_test {

constexpr double kPi = 3.14159265358979323846;

// Red / infrared / third-wavelength PPG with a chosen ratio of ratios R and
// infrared perfusion, pulsing at 60 bpm, with optional motion bursts.
struct OximetrySignal {
  double r = 0.6;
  double perfusion = 0.04;  // infrared AC amplitude / DC
  double dc[3] = {130000.0, 150000.0, 140000.0};
  double third_scale = 0.8;                           // third channel's relative perfusion
  std::vector<std::pair<uint32_t, uint32_t>> motion;  // [from, to) seconds

  double Amplitude(int c) const {
    const double ir = perfusion * dc[1];
    if (c == 1) return ir;
    if (c == 0) return r * perfusion * dc[0];
    return third_scale * perfusion * dc[2];
  }
  uint32_t Ppg(int c, double t) const {
    const double pulse = std::sin(2 * kPi * 1.0 * t) + 0.2 * std::sin(2 * kPi * 2.0 * t + 0.6);
    return static_cast<uint32_t>(std::lround(dc[c] - Amplitude(c) * pulse / 1.2));
  }
  bool Moving(uint32_t second) const {
    for (auto m : motion)
      if (second >= m.first && second < m.second) return true;
    return false;
  }
};

// One second (25 samples from `second`) of `s` as a batch; the wrist
// shakes in the signal's motion bursts.
inline spo2_batch_t Batch(const OximetrySignal& s, uint32_t second) {
  spo2_batch_t b;
  std::memset(&b, 0, sizeof b);
  b.accel_count = b.ppg_count = 25;
  for (int i = 0; i < 25; ++i) {
    const uint64_t ms = 1000000 + 1000ull * second + 40ull * static_cast<uint64_t>(i);
    const double t = static_cast<double>(ms) / 1000.0;
    b.ppg[i].time_ms = ms;
    for (int c = 0; c < 3; ++c) b.ppg[i].ppg[c] = s.Ppg(c, t);
    b.accel[i].time_ms = ms + 5;
    const bool moving = s.Moving(second);
    b.accel[i].x = static_cast<int16_t>(moving ? 3000 * std::sin(2 * kPi * 3.0 * t) : (i % 3) - 1);
    b.accel[i].y = static_cast<int16_t>(moving ? 2000 * std::cos(2 * kPi * 2.0 * t) : 0);
    b.accel[i].z = 4096;
  }
  return b;
}

// The true features of a still signal: R, perfect correlations, the
// amplitude slope, C at most 1.
inline void TrueFeatures(const OximetrySignal& s, float out[7]) {
  const float r = static_cast<float>(s.r);
  const float v[7] = {
      r, r * r, r * r * r, 1.0f, 1.0f, static_cast<float>(s.Amplitude(1) / s.Amplitude(0)), 1.0f};
  for (int i = 0; i < 7; ++i) out[i] = v[i];
}

}  // namespace spo2_test

#endif  // WELLNESS_SPO2_TEST_SIGNALS_H_
