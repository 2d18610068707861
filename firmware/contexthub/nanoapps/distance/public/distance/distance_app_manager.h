#pragma once

// The distance nanoapp: steps and, in outdoor workouts that allow it, GNSS
// fixes feed the distance algorithm; its distance, pace, speed and step
// length go to the health metrics (302, 104, 103, 110), each step length
// also to the running-dynamics nanoapp (one message per step batch). The
// step-length calibration is persisted through the distance consumer; GNSS
// session starts that fail (but for "function disabled") are retried every
// 15 s during a workout. Runs on the nanoapp's event thread only.

#include <cstdint>

#include "fitness_common/distance_record.h"
#include "fitness_common/metrics.h"
#include "hmo/health_metrics_provider.h"
#include "morvel/sensors/distance/distance_wrapper.h"

namespace chre::distance {

using morvel::sensors::distance::DistanceListener;
using morvel::sensors::distance::DistanceWrapper;

// Collects step lengths of one step batch and sends the last one to the
// running-dynamics nanoapp as event 0x8000.
class NanoappListenersHmo {
 public:
  void StartAggregate() { aggregating_ = true; }
  void SendStepLengthWorkout(int64_t timestamp_ns, float length_m);
  void EndAggregate();
  size_t sent() const { return sent_; }

 private:
  void Send();
  fitness::DistanceNanoappData record_{};
  bool aggregating_ = false;
  size_t sent_ = 0;
};

class DistanceAppManager : public hmo::HealthMetricsProvider, public DistanceListener {
 public:
  static constexpr uint64_t kStepTimeoutNs = 3'000'000'000;
  static constexpr uint64_t kGnssRetryNs = 15'000'000'000;
  static constexpr uint64_t kStepLatencyNs = 2'500'000;
  static constexpr uint32_t kGnssIntervalMs = 1000;
  static constexpr uint64_t kLogPeriodNs = 60'000'000'000;
  static constexpr uint8_t kLogEveryCalls = 100;
  static constexpr uint32_t kCalibrationBufferSize = 4000;

  // `step_length` may be null (no step-length metric).
  DistanceAppManager(DistanceWrapper& algorithm, fitness::MetricConsumer& distance,
                     fitness::MetricConsumer& pace, fitness::MetricConsumer& speed,
                     fitness::MetricConsumer* step_length);

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  using hmo::HealthMetricsProvider::StartTracking;
  void StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise,
                     bool use_location) override;
  void StopTracking(hmo::CanonicalType type) override;
  void OnLastCall() override { TriggerReportDistance(); }
  void OnPersistentConfiguration(hmo::CanonicalType type, pw::ConstByteSpan bytes) override;
  virtual void TriggerReportDistance();

  void OnDistance(int64_t timestamp_ns, float always_on_m, float workout_m) override;
  void OnSpeed(int64_t timestamp_ns, float mps) override;
  void OnStepLength(int64_t timestamp_ns, float length_m) override;

  uint8_t workout_mode() const { return workout_mode_; }
  bool workout_active() const { return workout_active_; }
  bool steps_requested() const { return steps_requested_; }
  bool gnss_wanted() const { return gnss_wanted_; }
  const NanoappListenersHmo& listeners() const { return listeners_; }

 private:
  struct RateLimiter {
    uint8_t count = 0;
    uint64_t last_log_ns = 0;
    bool Tick(uint64_t now_ns);
  };

  bool RequestSteps(bool enable);
  bool RequestGnss(bool enable);
  void StartWorkout(uint8_t exercise, bool use_location);
  void StopWorkout(bool use_location);
  void HandleStepEvent(const void* data);
  void HandleStepTimerEvent(const void* cookie);
  void HandleRetryGnssTimerEvent(const void* cookie);
  void HandleGnssAsyncResult(const void* data);
  void HandleGnssLocationEvent(const void* data);
  void HandleUserSettingChange(const void* data);
  void HandleSwimDistanceUpdate(const void* data);
  void HandleDebugDumpEvent();
  void SetStepTimer();
  void SetRetryGnssTimer();
  float CalculateDeltaDistance(float always_on_m, float workout_m);
  void SendPersistentConfigurationToHost();

  DistanceWrapper& algorithm_;
  NanoappListenersHmo listeners_;
  fitness::MetricConsumer& distance_;
  fitness::MetricConsumer& pace_;
  fitness::MetricConsumer& speed_;
  fitness::MetricConsumer* step_length_;

  uint8_t workout_mode_ = 0;
  bool steps_requested_ = false;
  bool skip_next_step_batch_ = false;
  uint32_t step_timer_id_ = kNoTimer;
  uint32_t retry_timer_id_ = kNoTimer;
  bool gnss_wanted_ = false;
  bool gnss_retry_pending_ = false;
  bool drop_zero_speed_ = false;
  bool log_zero_speed_drop_ = false;
  bool workout_active_ = false;
  float last_always_on_m_ = 0;
  float last_workout_m_ = 0;
  RateLimiter distance_log_;
  RateLimiter speed_log_;
  uint32_t distance_callbacks_ = 0;
  uint32_t speed_callbacks_ = 0;
  uint32_t gnss_fixes_ = 0;

  static constexpr uint32_t kNoTimer = 0xFFFFFFFF;
};

}  // namespace chre::distance
