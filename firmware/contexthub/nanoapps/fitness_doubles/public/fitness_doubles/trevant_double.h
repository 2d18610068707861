#pragma once

// A test double of the distance algorithm (the image runs the real one,
// morvel/sensors/distance/trevant.h) for the nanoapp's tests: every step
// adds a scripted step length to both distances and reports distance and
// step length; every GNSS fix reports the fix's speed. Workout state and
// the calibration are what the test sets. Calls are logged by slot.

#include "fitness_doubles/call_log.h"
#include "morvel/sensors/distance/distance_wrapper.h"

namespace fitness::doubles {

class TrevantDouble : public morvel::sensors::distance::DistanceWrapper {
 public:
  enum Slot : uint8_t {
    kOnStep,
    kOnStepTimeout,
    kOnGnss,
    kOnWorkoutUpdate,
    kReportDistance,
    kHasActiveWorkout,
    kIsNonPedestrianWorkout,
    kPullCalibration,
    kPushCalibration,
    kLogCalibration,
    kDebugDump,
  };

  void OnStep(int64_t timestamp_ns, float value) override;
  void OnStepTimeout(int64_t now_ns) override { log.Record(kOnStepTimeout, double(now_ns)); }
  void OnGnss(int64_t now_ns, int64_t utc_ns, int32_t latitude_e7, int32_t longitude_e7,
              float speed, float bearing, float accuracy, uint8_t flags) override;
  float OnWorkoutUpdate(uint8_t action, uint8_t mode) override;
  void ReportDistance(int64_t now_ns) override { log.Record(kReportDistance, double(now_ns)); }
  bool HasActiveWorkout() const override { return active_workout; }
  bool IsNonPedestrianWorkout() const override { return non_pedestrian; }
  bool PullCalibration(distance_elevation_CalibrationModel* model) override;
  void PushCalibration(const distance_elevation_CalibrationModel& model) override;
  void LogCalibration() override { log.Record(kLogCalibration); }
  void DebugDump(morvel::sensors::distance::DumpSink sink) override;
  void SetListener(morvel::sensors::distance::DistanceListener* listener) override {
    listener_ = listener;
  }

  // Scripted behaviour.
  float step_length_m = 0.75f;
  bool report_step_length = true;
  bool active_workout = false;
  bool non_pedestrian = false;
  float always_on_m = 0;
  float workout_m = 0;
  bool has_calibration = true;
  distance_elevation_CalibrationModel calibration = distance_elevation_CalibrationModel_init_zero;
  distance_elevation_CalibrationModel pushed = distance_elevation_CalibrationModel_init_zero;

  CallLog log;

  // Reports (as the algorithm would) through the listener.
  void EmitDistance(int64_t timestamp_ns, float always_on, float workout);
  void EmitSpeed(int64_t timestamp_ns, float mps);

 private:
  morvel::sensors::distance::DistanceListener* listener_ = nullptr;
};

}  // namespace fitness::doubles
