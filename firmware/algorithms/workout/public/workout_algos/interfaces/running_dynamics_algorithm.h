#pragma once

// The running-dynamics algorithm as the advanced running dynamics nanoapp
// drives it (operations in the interface's order), its output, and the
// telemetry atom of a run. On the nanoapp's event thread.

#include <cstdint>

namespace morvel::sensors::advanced_running_dynamics {

struct AdvancedRunningDynamicsData {
  float ground_contact_time_ms;
  float vertical_oscillation_m;
  float vertical_ratio;
  bool vertical_ratio_valid;
};

class RunningDynamicsListener {
 public:
  virtual ~RunningDynamicsListener() = default;
  virtual void OnAdvancedRunningDynamicsDataEvent(const AdvancedRunningDynamicsData& data) = 0;
};

class AdvancedRunningDynamicsAlgorithm {
 public:
  virtual ~AdvancedRunningDynamicsAlgorithm() = default;
  virtual void HandleStartWorkout(uint64_t now_ns) = 0;
  virtual void HandleStopWorkout(uint64_t now_ns) = 0;
  virtual void HandlePauseWorkout(uint64_t now_ns) = 0;
  virtual void HandleResumeWorkout(uint64_t now_ns) = 0;
  virtual void AddAccelerometerSample(uint64_t timestamp_ns, float x, float y, float z) = 0;
  virtual void AddGyroscopeSample(uint64_t timestamp_ns, float x, float y, float z) = 0;
  virtual void AddStepLengthSample(uint64_t timestamp_ns, float length_m) = 0;
  virtual void SetCadenceAvailable(bool available) = 0;
  virtual void AddCadenceSample(uint64_t timestamp_ns, float cadence) = 0;
  virtual void RegisterOutputCallback(RunningDynamicsListener* listener) = 0;
  virtual void OnInferenceResult(const void* result) = 0;
};

// One histogram of the run's telemetry report.
struct RunningHistogram {
  static constexpr int kMaxBuckets = 12;
  float minimum;
  float width;
  float maximum;
  int bucket_count;
  uint32_t counts[kMaxBuckets];
};

// The condensed running-outputs atom.
struct RunningOutputsReport {
  uint8_t exercise_type;
  RunningHistogram vertical_oscillation;
  RunningHistogram ground_contact_time;
  RunningHistogram vertical_ratio;
  uint32_t outputs_without_step_length;
};

class RunningTelemetrySink {
 public:
  virtual ~RunningTelemetrySink() = default;
  virtual void LogAdvancedRunningOutputsReported(const RunningOutputsReport& report) = 0;
};

}  // namespace morvel::sensors::advanced_running_dynamics
