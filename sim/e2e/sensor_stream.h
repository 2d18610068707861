#pragma once

// What the application-processor programs of the end-to-end tests share to
// read a sensor of the running image: finding it by name over a channel
// client, and collecting its samples as they arrive.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vud/vud_msg.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {

// The handle of the sensor called `name` (and made by `vendor`, when
// given), asking again every 100 ms while the image's sensors come up; -1
// when it never appears.
inline int32_t FindSensor(vud_tool::ChannelClient& client, const std::string& name,
                          const char* vendor = nullptr, int attempts = 100) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::vector<int32_t> handles;
    if (client.SensorList(&handles) == vud::kErrNone) {
      for (int32_t handle : handles) {
        vud_tool::SensorInfo info;
        if (client.GetSensorInfo(handle, &info) == vud::kErrNone && info.name == name &&
            (vendor == nullptr || info.vendor == vendor)) {
          return handle;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

struct DecodedSample {
  uint64_t timestamp_ns = 0;
  std::vector<float> values;
  // The batch it came in, counted from 0.
  size_t batch = 0;
};

// The samples of every batch delivered to a sample handler.
class SampleCollector {
 public:
  void Add(const vud_tool::SampleBatch& batch) {
    std::lock_guard lock(mutex_);
    for (const auto& sample : batch.samples) {
      samples_.push_back({sample.timestamp_ns, sample.values, batches_});
    }
    ++batches_;
    changed_.notify_all();
  }
  // Waits (bounded by the wall clock) until the samples span `span_ns`.
  bool WaitForSpan(uint64_t span_ns) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      return !samples_.empty() &&
             samples_.back().timestamp_ns - samples_.front().timestamp_ns >= span_ns;
    });
  }
  std::vector<DecodedSample> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  size_t batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DecodedSample> samples_;
  size_t batches_ = 0;
};

}  // namespace vek::e2e
