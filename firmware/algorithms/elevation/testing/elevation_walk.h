#pragma once

// Generated walks for the elevation algorithms: a step every 0.5 s and the
// barometer at 10 Hz with uniform noise, while the true height follows a
// given function of time. Host tests and the climb picture.

#include <cstdint>
#include <vector>

#include "morvel/sensors/elevation/absolute_elevation_estimator.h"
#include "morvel/sensors/elevation/elevation_gain.h"

namespace morvel::sensors::elevation::testing {

inline constexpr int64_t kMs = 1'000'000;
inline constexpr int64_t kS = 1'000'000'000;
inline constexpr float kStartAltitudeM = 100.0f;

// A deterministic noise source (uniform, zero mean) of the given spread.
class Noise {
 public:
  explicit Noise(float amplitude) : amplitude_(amplitude) {}
  float Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return amplitude_ * (static_cast<float>(state_ >> 40) / 8388608.0f - 1.0f);
  }

 private:
  float amplitude_;
  uint64_t state_ = 12345;
};

// Walks for `seconds` from *t; `each` (if given) sees every barometer
// sample's time and true height after the wrapper has taken it.
template <typename Height, typename Each>
void Walk(ElevationGainWrapper& w, int64_t* t, double seconds, Height height, Noise& noise,
          Each each) {
  const int64_t end = *t + static_cast<int64_t>(seconds * 1e9);
  while (*t < end) {
    *t += 100 * kMs;
    const double t_s = static_cast<double>(*t) * 1e-9;
    if (*t % (500 * kMs) == 0) w.AddStepCounterStepInfo(*t, 1.0f);
    const auto h = static_cast<float>(height(t_s));
    w.AddBarometerSample(*t, ElevationMToPressureHpa(kStartAltitudeM + h) + noise.Next(), 0.0f);
    each(*t, h);
  }
}

template <typename Height>
void Walk(ElevationGainWrapper& w, int64_t* t, double seconds, Height height, Noise& noise) {
  Walk(w, t, seconds, height, noise, [](int64_t, float) {});
}

// Flat for 30 s, `floors` floors of 3 m at one per 15 s, flat for 30 s.
template <typename Each>
void Climb(ElevationGainWrapper& w, int floors, Noise& noise, Each each) {
  int64_t t = 1 * kS;
  Walk(
      w, &t, 30, [](double) { return 0.0; }, noise, each);
  const double start = static_cast<double>(t) * 1e-9;
  Walk(
      w, &t, 15.0 * floors, [start](double s) { return 3.0 * (s - start) / 15.0; }, noise, each);
  const double top = 3.0 * floors;
  Walk(
      w, &t, 30, [top](double) { return top; }, noise, each);
}

}  // namespace morvel::sensors::elevation::testing
