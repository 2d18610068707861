#pragma once

// The elevation algorithm as the elevation nanoapp drives it (operations in
// the interface's order), its outputs through the listener, and the
// process-wide telemetry logger. All on the nanoapp's event thread.

#include <cstdint>

#include "distance_elevation.pb.h"

namespace morvel::sensors::elevation {

using DumpSink = void (*)(const char* format, ...);

class ElevationListener {
 public:
  virtual ~ElevationListener() = default;
  virtual void OnElevationGainEvent(int64_t timestamp_ns, float metres) = 0;
  virtual void OnFlightsOfStairsEvent(int64_t timestamp_ns, int32_t floors) = 0;
  virtual void OnAbsoluteElevationEvent(int64_t timestamp_ns, float metres) = 0;
  virtual void OnElevationConfigurationEvent(
      const distance_elevation_ElevationConfiguration& configuration) = 0;
  virtual void OnElevationConfigurationPollEvent(
      const distance_elevation_Response_ElevationConfigurationPoll& poll) = 0;
};

class ElevationWrapper {
 public:
  virtual ~ElevationWrapper() = default;
  virtual void Reset() = 0;
  virtual void AddBarometerSample(int64_t timestamp_ns, float pressure_hpa, float accuracy) = 0;
  virtual void AddStepCounterStepInfo(int64_t timestamp_ns, float value) = 0;
  virtual void AddGNSSSample(int64_t timestamp_ns, int32_t latitude_e7, int32_t longitude_e7,
                             float altitude_m, float horizontal_accuracy_m,
                             float vertical_accuracy_m) = 0;
  virtual void StartWorkout(distance_elevation_Request_WorkoutMode mode) = 0;
  virtual void PauseWorkout() = 0;
  virtual void ResumeWorkout(distance_elevation_Request_WorkoutMode mode) = 0;
  virtual void StopWorkout() = 0;
  virtual void SetElevationEstimatorConfiguration(
      const distance_elevation_ElevationConfiguration& configuration) = 0;
  virtual void DebugDump(DumpSink sink) = 0;
  virtual void SetListener(ElevationListener* listener) = 0;
};

class ElevationTelemetry {
 public:
  virtual ~ElevationTelemetry() = default;
  // True when it sent its data (at most once in a while).
  virtual bool TrySendTelemetryData(int64_t timestamp_ns) = 0;
};

}  // namespace morvel::sensors::elevation
