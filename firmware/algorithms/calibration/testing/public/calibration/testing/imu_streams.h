#pragma once

// Generated sensor streams with known truth: still periods in many
// orientations, a resting gyroscope whose offset follows temperature, a
// magnetometer turned through many directions and constant-rate rotations,
// with noise at the chips' datasheet levels.

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

namespace calibration_testing {

inline constexpr double kGravity = 9.81;
inline constexpr uint64_t kMillisecond = 1000000;
inline constexpr uint64_t kSecond = 1000000000;

// Datasheet-level white noise (one sigma per sample at 50-200 Hz).
inline constexpr double kAccelNoise = 0.003;  // m/s^2
inline constexpr double kGyroNoise = 2.5e-4;  // rad/s
inline constexpr double kMagNoise = 0.3;      // uT

struct Sample3 {
  uint64_t t;
  double x, y, z;
};

struct Dir {
  double x, y, z;
};

inline Dir Normalized(Dir d) {
  const double n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return {d.x / n, d.y / n, d.z / n};
}

class Noise {
 public:
  explicit Noise(uint32_t seed) : rng_(seed) {}
  double Gauss(double sigma) { return std::normal_distribution<double>(0.0, sigma)(rng_); }
  double Uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
  }
  // A direction within `max_tilt` radians of d.
  Dir Tilted(Dir d, double max_tilt) {
    return Normalized({d.x + Uniform(-max_tilt, max_tilt), d.y + Uniform(-max_tilt, max_tilt),
                       d.z + Uniform(-max_tilt, max_tilt)});
  }

 private:
  std::mt19937 rng_;
};

// The six axis orientations (the sensor axis that points up).
inline constexpr Dir kSixOrientations[] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                           {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};

// An accelerometer that lies still in each orientation for `windows_each`
// still periods of `still_ns` (a small random tilt per period), with a
// second of motion between orientations. `offset` is added to every sample.
inline void StillOrientations(Noise& noise, Dir offset, int windows_each, uint64_t still_ns,
                              uint64_t period_ns, uint64_t* t,
                              const std::function<void(const Sample3&)>& sink) {
  for (const Dir& up : kSixOrientations) {
    for (int w = 0; w < windows_each; ++w) {
      const Dir g = noise.Tilted(up, 0.12);
      for (uint64_t end = *t + still_ns; *t < end; *t += period_ns) {
        sink({*t, g.x * kGravity + offset.x + noise.Gauss(kAccelNoise),
              g.y * kGravity + offset.y + noise.Gauss(kAccelNoise),
              g.z * kGravity + offset.z + noise.Gauss(kAccelNoise)});
      }
    }
    for (uint64_t end = *t + kSecond; *t < end; *t += period_ns) {
      sink({*t, noise.Gauss(3.0), noise.Gauss(3.0), kGravity + noise.Gauss(3.0)});
    }
  }
}

}  // namespace calibration_testing
