#pragma once

// Generated accelerometer traces with known truth for the step tests,
// benchmarks and the simulated watch: walks at a cadence (step-frequency
// component with harmonics, arm swing at half the step frequency, gravity
// and noise), cadence ramps, pauses, and motion that is not walking (arm
// waving, typing jitter, car vibration). Deterministic for a given seed.

#include <cmath>
#include <cstdint>
#include <vector>

namespace morvel::sensors::testing {

struct AccelSample {
  int64_t t_ns;
  float x, y, z;  // m/s²
};

enum class Motion { kWalk, kStill, kArmWaving, kTyping, kCarVibration };

// One stretch of a trace. For a walk the step frequency moves linearly from
// start_hz to end_hz over the stretch.
struct Segment {
  Motion motion;
  double seconds;
  double start_hz = 0.0;
  double end_hz = 0.0;
};

constexpr double kGravity = 9.80665;
constexpr double kPi = 3.14159265358979323846;

class TraceGenerator {
 public:
  explicit TraceGenerator(double rate_hz = 100.0, uint32_t seed = 12345)
      : rate_hz_(rate_hz), state_(seed) {}

  // Appends a stretch; returns the true number of steps in it (the step
  // events are the upward zero crossings of the step phase).
  int Append(const Segment& seg, std::vector<AccelSample>* out,
             std::vector<int64_t>* true_steps = nullptr) {
    const int64_t n = static_cast<int64_t>(seg.seconds * rate_hz_ + 0.5);
    int steps = 0;
    for (int64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(sample_index_) / rate_hz_;
      double x = 0.0, y = 0.0, z = kGravity;
      switch (seg.motion) {
        case Motion::kWalk: {
          const double frac = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
          const double hz = seg.start_hz + (seg.end_hz - seg.start_hz) * frac;
          const double before = step_phase_;
          step_phase_ += hz / rate_hz_;
          if (std::floor(step_phase_) > std::floor(before)) {
            ++steps;
            if (true_steps != nullptr) true_steps->push_back(TimeNs());
          }
          const double p = 2.0 * kPi * step_phase_;
          // Vertical bounce with harmonics, forward jolt, arm swing at half the
          // step frequency.
          z += 3.0 * std::sin(p) + 0.9 * std::sin(2.0 * p + 0.7) + 0.3 * std::sin(3.0 * p + 1.9);
          x += 1.2 * std::sin(p + 1.1) + 2.0 * std::sin(0.5 * p);
          y += 0.8 * std::sin(0.5 * p + 0.4);
          x += Noise(0.25);
          y += Noise(0.25);
          z += Noise(0.25);
          break;
        }
        case Motion::kStill:
          x += Noise(0.03);
          y += Noise(0.03);
          z += Noise(0.03);
          break;
        case Motion::kArmWaving: {
          // Slow 0.5 Hz waving of the forearm: the gravity vector turns and
          // the swing adds a smooth acceleration.
          const double angle = 1.0 * std::sin(2.0 * kPi * 0.5 * t);
          x = kGravity * std::sin(angle) + 1.5 * std::sin(2.0 * kPi * 0.5 * t + 0.3) + Noise(0.1);
          z = kGravity * std::cos(angle) + Noise(0.1);
          y = Noise(0.1);
          break;
        }
        case Motion::kTyping:
          // Small fast jitter of key presses.
          x += Noise(0.4) + 0.3 * std::sin(2.0 * kPi * 6.0 * t);
          y += Noise(0.4);
          z += Noise(0.4) + 0.25 * std::sin(2.0 * kPi * 7.3 * t);
          break;
        case Motion::kCarVibration:
          // Engine and road vibration: 12-30 Hz hum plus slow sway.
          x += 0.6 * std::sin(2.0 * kPi * 0.3 * t) + 0.4 * std::sin(2.0 * kPi * 13.0 * t) +
               Noise(0.3);
          y += 0.5 * std::sin(2.0 * kPi * 0.2 * t + 1.0) + Noise(0.3);
          z += 0.5 * std::sin(2.0 * kPi * 27.0 * t) + 0.3 * std::sin(2.0 * kPi * 1.1 * t) +
               Noise(0.3);
          break;
      }
      out->push_back(AccelSample{TimeNs(), static_cast<float>(x), static_cast<float>(y),
                                 static_cast<float>(z)});
      ++sample_index_;
    }
    return steps;
  }

  int64_t TimeNs() const {
    return start_ns_ + static_cast<int64_t>(static_cast<double>(sample_index_) * 1e9 / rate_hz_);
  }

 private:
  double Noise(double sigma) {
    // Sum of uniforms (approximately normal), from a small LCG.
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
      state_ = state_ * 1664525u + 1013904223u;
      sum += static_cast<double>(state_ >> 8) / static_cast<double>(1u << 24) - 0.5;
    }
    return sigma * sum * std::sqrt(3.0);
  }

  double rate_hz_;
  uint32_t state_;
  int64_t start_ns_ = 1'000'000'000;
  int64_t sample_index_ = 0;
  double step_phase_ = 0.0;
};

}  // namespace morvel::sensors::testing
