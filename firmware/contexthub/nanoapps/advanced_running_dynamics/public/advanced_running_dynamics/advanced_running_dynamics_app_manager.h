#pragma once

// The advanced running dynamics nanoapp: during running workouts (started by
// the metrics library or by the running metrics manager) it streams
// accelerometer, gyroscope, cadence and the distance nanoapp's step lengths
// into the running-dynamics algorithm, reports ground contact time (106),
// vertical oscillation (108) and vertical ratio (109) as health metrics and
// keeps histograms of them for a telemetry report at the end of each run.
// Runs on the nanoapp's event thread only.

#include <cstdint>

#include "fitness_common/metrics.h"
#include "hmo/health_metrics_provider.h"
#include "workout_algos/interfaces/running_dynamics_algorithm.h"

namespace chre::advanced_running_dynamics {

namespace ard = morvel::sensors::advanced_running_dynamics;

// The histograms of one run (metric ids 0-4).
class AdvancedRunningDynamicsTelemetryLogger {
 public:
  enum MetricId : int {
    kVerticalOscillation = 0,
    kGroundContactTime = 1,
    kUnused = 2,
    kStepLength = 3,
    kVerticalRatio = 4,
    kMetricCount = 5,
  };

  AdvancedRunningDynamicsTelemetryLogger();
  void Add(MetricId id, float value);
  // The bucket a value falls in (first at or below the minimum, last at or
  // above the maximum).
  static int BucketOf(const ard::RunningHistogram& histogram, float value);
  void ResetMetricCounterMap();
  ard::RunningOutputsReport Report() const;
  const ard::RunningHistogram& histogram(MetricId id) const { return histograms_[id]; }

  uint8_t exercise_type = 0;
  uint32_t outputs_without_step_length = 0;

 private:
  ard::RunningHistogram histograms_[kMetricCount];
};

// The metrics manager's command (an in-memory event payload).
struct NanoappCommand {
  uint16_t which;  // 1 start, 2 stop, 3 pause, 4 resume
  bool has_exercise_type;
  uint8_t exercise_type;
};

class AdvancedRunningDynamicsAppManager : public hmo::HealthMetricsProvider,
                                          public ard::RunningDynamicsListener {
 public:
  static constexpr uint64_t kImuIntervalNs = 20'000'000;  // 50 Hz
  static constexpr uint64_t kCadenceLatencyNs = 50'000'000;

  AdvancedRunningDynamicsAppManager(ard::AdvancedRunningDynamicsAlgorithm& algorithm,
                                    ard::RunningTelemetrySink& telemetry,
                                    fitness::MetricConsumer& ground_contact_time,
                                    fitness::MetricConsumer& vertical_oscillation,
                                    fitness::MetricConsumer& vertical_ratio);

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  using hmo::HealthMetricsProvider::StartTracking;
  void StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) override;
  void StopTracking(hmo::CanonicalType type) override;
  void OnAdvancedRunningDynamicsDataEvent(const ard::AdvancedRunningDynamicsData& data) override;

  bool active() const { return active_; }
  const AdvancedRunningDynamicsTelemetryLogger& telemetry_logger() const { return logger_; }

 private:
  void Start();
  void Stop();
  void StartSensors();
  void StopSensors();
  void HandleMetricsManagerCommand(const void* data);
  void HandleDistanceData(const void* data);

  ard::AdvancedRunningDynamicsAlgorithm& algorithm_;
  ard::RunningTelemetrySink& telemetry_;
  fitness::MetricConsumer& ground_contact_time_;
  fitness::MetricConsumer& vertical_oscillation_;
  fitness::MetricConsumer& vertical_ratio_;
  uint32_t accel_handle_ = 0;
  uint32_t gyro_handle_ = 0;
  uint32_t cadence_handle_ = 0;
  bool accel_valid_ = false;
  bool gyro_valid_ = false;
  bool cadence_valid_ = false;
  bool active_ = false;
  bool step_length_seen_ = false;
  float last_step_length_m_ = 0;
  AdvancedRunningDynamicsTelemetryLogger logger_;
};

}  // namespace chre::advanced_running_dynamics
