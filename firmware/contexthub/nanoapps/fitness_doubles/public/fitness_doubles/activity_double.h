#pragma once

// Stand-ins of the activity recognition algorithm and of the
// vehicle-and-sleep filter until the real ones land. The algorithm logs
// its calls by slot and reports a prediction when a test emits one; the
// filter rewrites predictions to `rewrite_to` while set.

#include <optional>

#include "fitness_doubles/call_log.h"
#include "workout_algos/interfaces/activity_recognition_algorithm.h"

namespace fitness::doubles {

class ActivityRecognitionDouble
    : public tarvix::research::sensor_algorithms::ActivityRecognitionAlgorithmInterface {
 public:
  enum Slot : uint8_t {
    kAddAccelerometerSample = 2,
    kOnInferenceResult,
    kGetAccelSampleIntervalNs,
    kGetAccelSampleLatencyNs,
    kRegisterLowLatencyStreamCallback,
  };

  void AddAccelerometerSample(int64_t timestamp_ns, float x, float y, float z) override {
    log.Record(kAddAccelerometerSample, double(timestamp_ns), x, y, z);
  }
  void OnInferenceResult(std::span<const uint8_t> output, void*, bool success) override {
    log.Record(kOnInferenceResult, double(output.size()), success);
  }
  uint64_t GetAccelSampleIntervalNs() const override { return interval_ns; }
  uint64_t GetAccelSampleLatencyNs() const override { return latency_ns; }
  void RegisterLowLatencyStreamCallback(
      tarvix::research::sensor_algorithms::LowLatencyStreamListener* listener) override {
    log.Record(kRegisterLowLatencyStreamCallback);
    listener_ = listener;
  }

  // Reports a prediction as the algorithm would.
  void Emit(int64_t timestamp_ns, uint8_t activity) {
    if (listener_ != nullptr) listener_->OnActivityRecognitionEvent({timestamp_ns, activity});
  }

  uint64_t interval_ns = 40'000'000;  // 25 Hz
  uint64_t latency_ns = 1'000'000'000;
  CallLog log;

 private:
  tarvix::research::sensor_algorithms::LowLatencyStreamListener* listener_ = nullptr;
};

class VehicleSleepFilterDouble : public tarvix::research::sensor_algorithms::VehicleSleepFilter {
 public:
  void FilterVehiclePrediction(tarvix::extensions::ActivityRecognitionResult& result) override {
    if (rewrite_to.has_value()) result.activity = *rewrite_to;
  }
  uint8_t sleep_state() const override { return sleep_state_; }
  void SetSleepState(uint8_t state, uint64_t timestamp_ns) override {
    sleep_state_ = state;
    sleep_state_time_ns = timestamp_ns;
    ++sleep_state_changes;
  }

  std::optional<uint32_t> rewrite_to;
  uint64_t sleep_state_time_ns = 0;
  size_t sleep_state_changes = 0;

 private:
  uint8_t sleep_state_ = 0;
};

}  // namespace fitness::doubles
