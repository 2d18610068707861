#pragma once

// Pairs each sample of a base sensor with the other sensor's value at the
// same instant, linearly interpolated between the two samples of the other
// sensor that bracket it (or taken as it is when one of them has the same
// time). The owner feeds every sample through AddMeasurement and consumes
// pairs after each call.
//
// Everything is fixed-size: at most kInputCapacity unpaired samples per
// sensor (the oldest is dropped to make room) and kOutputCapacity waiting
// pairs (a pair that finds the output full is lost). Samples whose time is
// not after the newest held sample of their sensor, and samples of a third
// type, are dropped. Single-threaded: the owner's event thread.

#include <cstddef>
#include <cstdint>

#include "chre/util/array_queue.h"
#include "synchronizer/sensor_data.h"

namespace synchronizer {

class Synchronizer {
 public:
  static constexpr size_t kInputCapacity = 230;
  static constexpr size_t kOutputCapacity = 10;

  // `max_interpolation_gap_nanos`: the largest distance between two
  // bracketing samples that is interpolated; 0 means no limit.
  explicit Synchronizer(uint64_t max_interpolation_gap_nanos = 0)
      : max_gap_nanos_(max_interpolation_gap_nanos) {}

  void SetMaxInterpolationGapNanos(uint64_t nanos) { max_gap_nanos_ = nanos; }
  // Both refuse kUndefined and the type the other role already has.
  bool SetSyncBaseDataSensorType(online_calibration::SensorType type);
  bool SetDataToInterpolateSensorType(online_calibration::SensorType type);

  void AddMeasurement(const online_calibration::SensorData& sample);

  // Takes the oldest waiting pair; false when none waits.
  bool ConsumeSynchronizedMeasurementQueues(online_calibration::SensorData& base,
                                            online_calibration::SensorData& interpolated);

  void ResetQueues();

  size_t pending_base() const { return base_queue_.size(); }
  size_t pending_interpolation() const { return interpolation_queue_.size(); }

 private:
  struct Pair {
    online_calibration::SensorData base;
    online_calibration::SensorData interpolated;
  };
  using InputQueue = chre::ArrayQueue<online_calibration::SensorData, kInputCapacity>;

  static bool Append(InputQueue& queue, const online_calibration::SensorData& sample);
  void ProcessMeasurementQueues();
  // Interpolates between `a` and `b` at `time`; false for a type that
  // carries no values.
  static bool Interpolate(const online_calibration::SensorData& a,
                          const online_calibration::SensorData& b, uint64_t time,
                          online_calibration::SensorData& out);

  chre::ArrayQueue<Pair, kOutputCapacity> output_queue_;
  online_calibration::SensorType base_type_ = online_calibration::SensorType::kGyroscope;
  online_calibration::SensorType interpolated_type_ =
      online_calibration::SensorType::kAccelerometer;
  InputQueue base_queue_;
  InputQueue interpolation_queue_;
  uint64_t max_gap_nanos_;
};

}  // namespace synchronizer
