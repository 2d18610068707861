#pragma once

// GNSS track smoothing: centred moving averages of latitude and longitude
// over five fixes, each smoothed point stamped with its centre fix's time.
// On the trajectory nanoapp's event loop; fixed storage.

#include <cstddef>
#include <cstdint>

#include "workout_algos/interfaces/trajectory_processor.h"

namespace morvel::sensors::trajectory {

// A simple moving average over the last `window` values with their times.
class SmaFilter {
 public:
  static constexpr size_t kMaxWindow = 5;
  explicit SmaFilter(int32_t window)
      : window_(window > 0 && size_t(window) <= kMaxWindow ? size_t(window) : kMaxWindow) {}
  // Adds (v, t) and returns the mean of the values held (truncated).
  int32_t Update(int32_t value, uint64_t time);
  // The time of the middle element (the later middle for an even count);
  // 0 when empty.
  uint64_t GetCenterTimestampNanos() const;
  size_t GetWindowSize() const { return count_; }
  void Reset();

 private:
  struct Entry {
    int32_t value;
    uint64_t time;
  };
  const Entry& At(size_t i) const { return entries_[(head_ + i) % kMaxWindow]; }
  size_t window_;
  Entry entries_[kMaxWindow] = {};
  size_t head_ = 0;
  size_t count_ = 0;
  int64_t sum_ = 0;
};

class TrajectoryProcessorImpl final : public TrajectoryProcessor {
 public:
  static constexpr int32_t kWindow = 5;

  void Reset() override;
  void OnGnss(int64_t now_ns, uint64_t fix_time_ms, int32_t latitude_e7, int32_t longitude_e7,
              float speed, float bearing, int32_t accuracy_m) override;
  Position Output() const override { return output_; }
  // True when the last fix produced no smoothed point.
  bool no_output() const { return no_output_; }

 private:
  Position output_{};
  bool no_output_ = false;
  SmaFilter latitude_{kWindow};
  SmaFilter longitude_{kWindow};
};

}  // namespace morvel::sensors::trajectory
