#ifndef WELLNESS_HRV_TEST_SIGNALS_H_
#define WELLNESS_HRV_TEST_SIGNALS_H_

// Test signals with known beats: 25 Hz PPG whose pulses follow an RR series.

#include <cmath>
#include <cstdint>
#include <vector>

namespace hrv_test {

struct PpgTrace {
  std::vector<int32_t> ppg;
  std::vector<uint64_t> time_ms;
  std::vector<uint64_t> beat_ms;  // true beat times
};

// Pulses of `amplitude` counts on a DC level: a fast systolic rise and a
// slower fall (light absorbed more during the pulse, so the raw signal dips).
// `scale`, where given, scales each beat's pulse (an ectopic beat is weaker).
inline PpgTrace MakePpg(const std::vector<uint16_t>& rr, uint64_t start_ms = 1000000,
                        double dc = 200000.0, double amplitude = 1500.0,
                        const std::vector<double>& scale = {}) {
  PpgTrace t;
  uint64_t beat = start_ms + 1000;
  for (uint16_t r : rr) {
    beat += r;
    t.beat_ms.push_back(beat);
  }
  const uint64_t end = beat + 2000;
  uint32_t noise = 7;
  for (uint64_t ms = start_ms; ms < end; ms += 40) {
    double v = dc;
    for (size_t k = 0; k < t.beat_ms.size(); ++k) {
      const double dt = (static_cast<double>(ms) - static_cast<double>(t.beat_ms[k])) / 1000.0;
      if (dt < -0.3 || dt > 1.0) continue;
      const double s = k < scale.size() ? scale[k] : 1.0;
      const double w = (dt < 0 ? 0.06 : 0.16) * (s < 1.0 ? 1.6 : 1.0);
      v -= amplitude * s * std::exp(-0.5 * (dt / w) * (dt / w));
    }
    noise = noise * 1103515245u + 12345u;
    v += static_cast<double>((noise >> 16) % 21) - 10.0;
    t.ppg.push_back(static_cast<int32_t>(std::lround(v)));
    t.time_ms.push_back(ms);
  }
  return t;
}

// 800 ms ± jitter, a fixed pseudo-random series.
inline std::vector<uint16_t> JitteredRr(size_t n, int base = 800, int jitter = 20,
                                        uint32_t seed = 99) {
  std::vector<uint16_t> rr;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    rr.push_back(
        static_cast<uint16_t>(base - jitter + static_cast<int>((seed >> 16) % (2 * jitter + 1))));
  }
  return rr;
}

}  // namespace hrv_test

#endif  // WELLNESS_HRV_TEST_SIGNALS_H_
