#pragma once

// The distance algorithm as the distance nanoapp drives it: steps, step
// time-outs and GNSS fixes in; distance, speed and step length out through
// the listener. Operations in the interface's order; all run on the
// nanoapp's event thread.

#include <cstdint>

#include "distance_elevation.pb.h"

namespace morvel::sensors::distance {

using DumpSink = void (*)(const char* format, ...);

// -1 marks an absent distance.
inline constexpr float kNoDistance = -1.0f;

class DistanceListener {
 public:
  virtual ~DistanceListener() = default;
  virtual void OnDistance(int64_t timestamp_ns, float always_on_m, float workout_m) = 0;
  virtual void OnSpeed(int64_t timestamp_ns, float mps) = 0;
  virtual void OnStepLength(int64_t timestamp_ns, float length_m) = 0;
};

// Workout actions of OnWorkoutUpdate.
inline constexpr uint8_t kWorkoutActionStart = 2;
inline constexpr uint8_t kWorkoutActionStop = 3;

class DistanceWrapper {
 public:
  virtual ~DistanceWrapper() = default;
  virtual void OnStep(int64_t timestamp_ns, float value) = 0;
  virtual void OnStepTimeout(int64_t now_ns) = 0;
  virtual void OnGnss(int64_t now_ns, int64_t utc_ns, int32_t latitude_e7, int32_t longitude_e7,
                      float speed, float bearing, float accuracy, uint8_t flags) = 0;
  // Returns the algorithm's current workout distance.
  virtual float OnWorkoutUpdate(uint8_t action, uint8_t mode) = 0;
  virtual void ReportDistance(int64_t now_ns) = 0;
  virtual bool HasActiveWorkout() const = 0;
  virtual bool IsNonPedestrianWorkout() const = 0;
  virtual bool PullCalibration(distance_elevation_CalibrationModel* model) = 0;
  virtual void PushCalibration(const distance_elevation_CalibrationModel& model) = 0;
  virtual void LogCalibration() = 0;
  virtual void DebugDump(DumpSink sink) = 0;
  virtual void SetListener(DistanceListener* listener) = 0;
};

}  // namespace morvel::sensors::distance
