#pragma once

// Small detectors that run on every accelerometer sample of the car crash
// detector: broken sensor data (irregular timestamps, stuck values, values
// on a perfect straight line at a high level), the knock gesture that asks
// for help, and free falls of the watch.

#include <cstdint>
#include <optional>

#include "chre/util/array_queue.h"

namespace carcrash {

// Bit values, so that a mask can select them.
enum CorruptionType : uint8_t {
  kCorruptionNone = 0,
  kCorruptionTimestamp = 1,
  kCorruptionStuck = 2,
  kCorruptionRegular = 4,
};

struct LinearFitResult {
  float slope;
  float rmse;
};
// Least-squares line through the points at x = 0 .. n-1.
LinearFitResult LinearFit(const chre::ArrayQueue<float, 16>& points);

class TimestampErrorDetector {
 public:
  explicit TimestampErrorDetector(uint64_t interval_ns);
  // True while more consecutive bad intervals than the limit were seen.
  bool OnData(uint64_t time_ns);
  void Reset();
  void OnConfigUpdated(uint64_t interval_ns);

 private:
  static constexpr uint16_t kWarmUpSamples = 101;
  uint64_t interval_ns_ = 0;
  uint64_t max_gap_ns_ = 0;
  uint32_t error_limit_ = 0;
  uint16_t error_count_ = 0;
  uint64_t last_ns_ = 0;
  bool warm_up_ = true;
  uint16_t warm_up_count_ = 0;
};

class AccelerometerCorruptionDetector {
 public:
  struct ThreeAxisSample {
    float x, y, z;
  };

  AccelerometerCorruptionDetector();
  CorruptionType OnData(uint64_t time_ns, const ThreeAxisSample& sample);
  void Reset();
  void OnConfigUpdated();

 private:
  bool Stuck(const ThreeAxisSample& sample);
  bool Regular(const ThreeAxisSample& sample);

  uint64_t interval_ns_ = 0;
  TimestampErrorDetector timestamps_;
  uint16_t decimation_ = 1;
  uint16_t stuck_limit_ = 0;
  uint16_t decimation_count_ = 0;
  ThreeAxisSample last_{};
  uint16_t runs_[3] = {};
  chre::ArrayQueue<float, 16> points_[3];
};

class HealthGestureDetector {
 public:
  // True when three or more hard knocks along x completed within 1.2 s.
  bool Detect(uint64_t time_ns, float x);
  void Reset();

 private:
  uint64_t first_knock_ns_ = 0;
  bool last_above_ = false;
  uint8_t knocks_ = 0;
};

struct FreeFall {
  uint64_t end_ms;
  uint64_t duration_ms;
};

class FreeFallDetector {
 public:
  FreeFallDetector();
  void OnConfigUpdated();
  void OnSample(uint64_t time_ms, float x, float y, float z);
  std::optional<FreeFall> GetLongestFreeFallInWindow() const;

 private:
  void RemoveOutOfWindowFreeFalls(uint64_t time_ms);
  void EnqueueFreeFall(uint64_t end_ms, uint64_t duration_ms);

  uint32_t window_ms_ = 0;
  float threshold_ = 0;
  uint32_t min_duration_ms_ = 0;
  bool in_fall_ = false;
  uint64_t fall_start_ms_ = 0;
  uint64_t last_in_fall_ms_ = 0;
  chre::ArrayQueue<FreeFall, 5> falls_;
};

// Milliseconds as nanoseconds, saturating at the largest value.
constexpr uint64_t MsToNsSaturating(uint64_t ms) {
  return ms > UINT64_MAX / 1'000'000 ? UINT64_MAX : ms * 1'000'000;
}

}  // namespace carcrash
