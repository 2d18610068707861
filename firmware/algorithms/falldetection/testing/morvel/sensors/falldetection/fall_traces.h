#pragma once

// Generated wrist traces for the fall detectors: a 50-Hz accelerometer, a
// 10-Hz barometer and on-body readings, built from segments (stillness,
// shaking, walking, pressure changes) appended in time order, with known
// truth. Host tests only.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "morvel/sensors/falldetection/fall_detection.h"

namespace morvel::sensors::testing {

inline constexpr int64_t kMs = 1'000'000;
inline constexpr int64_t kS = 1'000'000'000;

struct Sample {
  enum Kind { kAccel, kBaro, kLlob } kind;
  int64_t t_ns;
  float v[3];
};

// A wrist trace: 50-Hz accelerometer, 10-Hz barometer, an on-body reading at
// the start. Segments are appended in time order.
class Trace {
 public:
  explicit Trace(float pressure_hpa = 1000.0f) : pressure_(pressure_hpa) {
    samples_.push_back({Sample::kLlob, 1 * kMs, {1, 0, 0}});
  }
  // Standing or lying still in the given gravity direction, with a little
  // tremor.
  Trace& Still(double seconds, float gx = 0, float gy = 0, float gz = 9.80665f) {
    return Run(seconds, [=](int64_t i, float* a) {
      const float wobble = 0.02f * std::sin(0.7f * static_cast<float>(i));
      a[0] = gx + wobble;
      a[1] = gy - wobble;
      a[2] = gz;
    });
  }
  // Shaking of the given peak on x and y (alternating sign every sample).
  Trace& Impact(double seconds, float peak) {
    return Run(seconds, [=](int64_t i, float* a) {
      const float s = (i % 2 == 0) ? 1.0f : -1.0f;
      a[0] = s * peak;
      a[1] = -s * peak * 0.8f;
      a[2] = 9.80665f;
    });
  }
  // Walking: a 2-Hz swing of 6 m/s² around gravity.
  Trace& Walk(double seconds) {
    return Run(seconds, [](int64_t i, float* a) {
      const float phase = 2.0f * 3.14159265f * 2.0f * static_cast<float>(i) * 0.02f;
      a[0] = 6.0f * std::sin(phase);
      a[1] = 2.0f * std::cos(phase);
      a[2] = 9.80665f + 6.0f * std::cos(phase);
    });
  }
  // A change of pressure from now on (a loss of height raises it).
  Trace& Pressure(float delta_hpa) {
    pressure_ += delta_hpa;
    return *this;
  }
  Trace& OnBody(bool on) {
    samples_.push_back({Sample::kLlob, now_ + 1, {on ? 1.0f : 0.0f, 0, 0}});
    return *this;
  }
  const std::vector<Sample>& samples() const { return samples_; }
  int64_t now() const { return now_; }

 private:
  Trace& Run(double seconds, const std::function<void(int64_t, float*)>& accel) {
    const int64_t end = now_ + static_cast<int64_t>(seconds * 1e9);
    while (now_ < end) {
      now_ += 20 * kMs;
      Sample s{Sample::kAccel, now_, {}};
      accel(now_ / (20 * kMs), s.v);
      samples_.push_back(s);
      if (now_ % (100 * kMs) == 0) {
        samples_.push_back({Sample::kBaro, now_ + 5 * kMs, {pressure_, 0, 0}});
      }
    }
    return *this;
  }

  std::vector<Sample> samples_;
  int64_t now_ = 1 * kS;
  float pressure_;
};

inline void Feed(FallDetectionWrapper& d, const std::vector<Sample>& samples, size_t from = 0,
                 size_t to = SIZE_MAX) {
  for (size_t i = from; i < samples.size() && i < to; ++i) {
    const Sample& s = samples[i];
    switch (s.kind) {
      case Sample::kAccel:
        d.AddAccelerometerSample(s.t_ns, s.v[0], s.v[1], s.v[2]);
        break;
      case Sample::kBaro:
        d.AddBarometerSample(s.t_ns, s.v[0], 0.0f);
        break;
      case Sample::kLlob:
        d.AddLLOBSample(s.t_ns, s.v[0] != 0.0f);
        break;
    }
  }
}

inline Trace Fall(float peak, float rise_hpa) {
  Trace trace;
  trace.Walk(6).Still(4).Impact(0.3, peak).Pressure(rise_hpa).Still(50, 0, 9.80665f, 0);
  return trace;
}

}  // namespace morvel::sensors::testing
