#pragma once

// The activity recognition algorithm and the vehicle-and-sleep filter as the
// activity recognition nanoapp drives them. All on its event thread.

#include <cstdint>
#include <span>

#include "workout_algos/interfaces/activity_types.h"

namespace tarvix::research::sensor_algorithms {

class LowLatencyStreamListener {
 public:
  virtual ~LowLatencyStreamListener() = default;
  virtual void OnActivityRecognitionEvent(const ActivityRecognitionData& data) = 0;
};

class ActivityRecognitionAlgorithmInterface {
 public:
  virtual ~ActivityRecognitionAlgorithmInterface() = default;
  virtual void AddAccelerometerSample(int64_t timestamp_ns, float x, float y, float z) = 0;
  virtual void OnInferenceResult(std::span<const uint8_t> output, void* cookie, bool success) = 0;
  virtual uint64_t GetAccelSampleIntervalNs() const = 0;
  virtual uint64_t GetAccelSampleLatencyNs() const = 0;
  virtual void RegisterLowLatencyStreamCallback(LowLatencyStreamListener* listener) = 0;
};

// May rewrite a prediction from the wearer's sleep state.
class VehicleSleepFilter {
 public:
  virtual ~VehicleSleepFilter() = default;
  virtual void FilterVehiclePrediction(tarvix::extensions::ActivityRecognitionResult& result) = 0;
  virtual uint8_t sleep_state() const = 0;
  virtual void SetSleepState(uint8_t state, uint64_t timestamp_ns) = 0;
};

}  // namespace tarvix::research::sensor_algorithms
