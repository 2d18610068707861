#pragma once

// A test double of the elevation algorithm and its telemetry logger (the
// image runs the real ones, morvel/sensors/elevation/elevation_gain.h):
// calls are logged by slot; outputs are emitted when a test asks (Emit*),
// as the algorithm would report them.

#include "fitness_doubles/call_log.h"
#include "morvel/sensors/elevation/elevation_gain_wrapper.h"

namespace fitness::doubles {

class ElevationDouble : public morvel::sensors::elevation::ElevationWrapper {
 public:
  enum Slot : uint8_t {
    kReset,
    kAddBarometerSample,
    kAddStepCounterStepInfo,
    kAddGNSSSample,
    kStartWorkout,
    kPauseWorkout,
    kResumeWorkout,
    kStopWorkout,
    kSetElevationEstimatorConfiguration,
    kDebugDump,
  };

  void Reset() override { log.Record(kReset); }
  void AddBarometerSample(int64_t timestamp_ns, float pressure_hpa, float accuracy) override {
    log.Record(kAddBarometerSample, double(timestamp_ns), pressure_hpa, accuracy);
  }
  void AddStepCounterStepInfo(int64_t timestamp_ns, float value) override {
    log.Record(kAddStepCounterStepInfo, double(timestamp_ns), value);
  }
  void AddGNSSSample(int64_t timestamp_ns, int32_t latitude_e7, int32_t longitude_e7,
                     float altitude_m, float, float) override {
    log.Record(kAddGNSSSample, double(timestamp_ns), latitude_e7, longitude_e7, altitude_m);
  }
  void StartWorkout(distance_elevation_Request_WorkoutMode mode) override {
    log.Record(kStartWorkout, mode);
  }
  void PauseWorkout() override { log.Record(kPauseWorkout); }
  void ResumeWorkout(distance_elevation_Request_WorkoutMode mode) override {
    log.Record(kResumeWorkout, mode);
  }
  void StopWorkout() override { log.Record(kStopWorkout); }
  void SetElevationEstimatorConfiguration(
      const distance_elevation_ElevationConfiguration& configuration) override {
    log.Record(kSetElevationEstimatorConfiguration);
    last_configuration = configuration;
  }
  void DebugDump(morvel::sensors::elevation::DumpSink sink) override {
    log.Record(kDebugDump);
    sink("\nelevation double\n");
  }
  void SetListener(morvel::sensors::elevation::ElevationListener* listener) override {
    listener_ = listener;
  }

  morvel::sensors::elevation::ElevationListener* listener() const { return listener_; }

  CallLog log;
  distance_elevation_ElevationConfiguration last_configuration =
      distance_elevation_ElevationConfiguration_init_zero;

 private:
  morvel::sensors::elevation::ElevationListener* listener_ = nullptr;
};

class ElevationTelemetryDouble : public morvel::sensors::elevation::ElevationTelemetry {
 public:
  bool TrySendTelemetryData(int64_t) override {
    ++calls;
    return send;
  }
  bool send = false;
  size_t calls = 0;
};

}  // namespace fitness::doubles
