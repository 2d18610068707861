#pragma once

// The heart-rate nanoapp's two sample rings and their delivery to the
// algorithm in timestamp order. The nanoapp appends; a full ring overwrites
// its oldest sample and says so. While both rings hold samples the earlier
// front goes first (on equal timestamps the PPG sample). Single-threaded;
// nothing allocates.

#include <cstddef>
#include <cstdint>

#include "pw_containers/inline_queue.h"
#include "tarvix/research/heart_rate/heartrate_morrowlit_impl.h"

namespace tarvix::research::sensor_algorithms {

template <size_t kAccelSamples, size_t kPpgSamples>
class HeartrateSensorSynchronizer {
 public:
  struct AccelSample {
    int64_t timestamp_ns;
    float x, y, z;
  };
  struct PpgSample {
    int64_t timestamp_ns;
    PpgSampleData data;
  };

  // True when the oldest sample was overwritten to make room.
  bool AddAccelerometerSample(const AccelSample& sample) { return Push(accel_, sample); }
  bool AddPpgSample(const PpgSample& sample) { return Push(ppg_, sample); }

  void ProvideSamplesInOrder(HeartrateWrapper& algorithm) {
    while (!accel_.empty() && !ppg_.empty()) {
      if (accel_.front().timestamp_ns < ppg_.front().timestamp_ns) {
        const AccelSample& a = accel_.front();
        algorithm.AddAccelerometerSample(a.timestamp_ns, a.x, a.y, a.z);
        accel_.pop();
      } else {
        algorithm.AddPpgSample(ppg_.front().timestamp_ns, ppg_.front().data);
        ppg_.pop();
      }
    }
  }
  void Clear() {
    accel_.clear();
    ppg_.clear();
  }
  size_t accel_size() const { return accel_.size(); }
  size_t ppg_size() const { return ppg_.size(); }

 private:
  template <typename Queue, typename T>
  static bool Push(Queue& queue, const T& sample) {
    const bool full = queue.full();
    queue.push_overwrite(sample);
    return full;
  }
  pw::InlineQueue<AccelSample, kAccelSamples> accel_;
  pw::InlineQueue<PpgSample, kPpgSamples> ppg_;
};

}  // namespace tarvix::research::sensor_algorithms
