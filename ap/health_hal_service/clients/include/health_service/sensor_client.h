#pragma once

// The base of every sensor client: what the platform asked a client to track
// (workout and always-on data types, their tracking configurations, the
// workout's active time, a pending flush), turned into the few nanoapp
// commands a concrete client implements, and re-sent whole when the client's
// nanoapp comes back after a connection loss.
//
// Locking: every operation that touches the client's state takes the
// service's global lock (5000 ms); a time-out is counted and the operation
// answers false. The operations documented as taking no lock are called by
// code that already holds it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "health_service/global_lock.h"
#include "health_service/sensor_client_callback.h"
#include "health_service/sensor_client_config.h"
#include "health_service/sensor_data_type.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

enum class SensorCounterType : int32_t { kAlwaysOn = 0, kWorkout = 1 };
enum class WorkoutEvent : int32_t { kStart = 0, kUpdate = 1, kPause = 2, kResume = 3, kStop = 4 };

// How one stream is tracked.
struct SensorTrackingConfig {
  int32_t workout_mode = 0;
  bool gps_enabled = false;
  int32_t max_report_latency_ms = 0;
  int32_t hal_exercise_type = 0;  // 0-95; 96 or more is invalid
  int32_t tarvix_exercise_type = 0;
  bool offloaded_wear_comms = false;
  bool operator==(const SensorTrackingConfig&) const = default;
};

// The tracking part of a client configuration.
SensorTrackingConfig TrackingConfigOf(const SensorClientConfig& config);

inline constexpr int32_t kInvalidHalExerciseType = 96;

class SensorClient {
 public:
  struct Counters {
    uint32_t lock_failures = 0;
    uint32_t start_workout_failures = 0;
    uint32_t pause_workout_failures = 0;
    uint32_t resume_workout_failures = 0;
    uint32_t stop_workout_failures = 0;
    uint32_t update_workout_failures = 0;
    uint32_t push_workout_offset_failures = 0;
    uint32_t start_always_on_failures = 0;
    uint32_t stop_always_on_failures = 0;
    uint32_t update_always_on_failures = 0;
    uint32_t push_always_on_offset_failures = 0;
    uint32_t push_calibration_failures = 0;
    uint32_t connected_events = 0;
    uint32_t disconnected_events = 0;
    uint32_t start_workout_requests = 0;
    uint32_t pause_workout_requests = 0;
    uint32_t resume_workout_requests = 0;
    uint32_t stop_workout_requests = 0;
    uint64_t flush_failures = 0;
    uint64_t always_on_batches = 0;
    uint64_t always_on_samples = 0;
    uint64_t workout_batches = 0;
    uint64_t workout_samples = 0;
    uint64_t aborted_flushes = 0;
  };

  SensorClient(std::string name, GlobalLock& lock);
  virtual ~SensorClient() = default;
  SensorClient(const SensorClient&) = delete;
  SensorClient& operator=(const SensorClient&) = delete;

  void SetCallback(SensorClientCallback* callback) { callback_ = callback; }

  // What the client serves.
  virtual bool IsWorkoutDataTypeSupported(SensorDataType) const { return false; }
  virtual bool IsAlwaysOnDataTypeSupported(SensorDataType) const { return false; }
  virtual std::vector<SensorDataType> GetSupportedWorkoutDataTypes() const { return {}; }
  virtual std::vector<SensorDataType> GetSupportedAlwaysOnDataTypes() const { return {}; }
  virtual bool ShouldReceiveWorkoutEvents(SensorDataType, WorkoutEvent,
                                          const std::optional<SensorTrackingConfig>&) {
    return false;
  }

  virtual bool SetAggregation(const SensorClientConfig& config,
                              std::optional<SensorClientConfig> workout);
  virtual bool StartWorkoutTracking(const SensorTrackingConfig& config,
                                    const std::vector<SensorDataType>& types, uint64_t start_ms,
                                    uint64_t active_duration_ms, bool resume);
  virtual bool StartAggregationTracking(const std::vector<SensorClientConfig>& configs,
                                        const std::vector<SensorDataType>& types,
                                        uint64_t start_ns);
  virtual bool PauseAggregationTracking(const std::vector<SensorDataType>& types, uint64_t now_ms);
  virtual bool StopAggregationTracking(const std::vector<SensorDataType>& types);
  virtual bool UpdateWorkoutTracking(const SensorTrackingConfig& config);
  virtual void OnTrackingStopping() {}
  virtual bool IsFlushExcluded(SensorDataType) { return false; }

  // Nanoapp commands: each sends one request and answers whether it went.
  virtual bool StartWorkout() { return true; }
  virtual bool StopWorkout() { return true; }
  virtual bool PauseWorkout() { return true; }
  virtual bool ResumeWorkout() { return true; }
  virtual bool StopAggregation() { return true; }
  virtual bool StartAlwaysOn() { return true; }
  virtual bool StopAlwaysOn() { return true; }
  virtual bool UpdateSubscriptionForCounter(SensorCounterType) { return true; }
  virtual bool FlushBatchBuffer(SensorCounterType) { return false; }
  virtual bool SetOffset(const SensorDataOffset&) { return false; }
  virtual void OnAggregationStarting() {}
  virtual bool PushCalibration() { return true; }
  virtual bool PushAlwaysOnOffset() { return true; }
  virtual bool PushWorkoutOffset() { return true; }

  // A nanoapp message (the client's own type), with the lock held.
  virtual void HandleSensorData(const void* message) { (void)message; }
  // The nanoapp acknowledged the pending flush (lock held; takes none).
  virtual void HandleFlushAck();
  virtual void HandleDebugDump(int fd, const char** args, uint32_t count) const {
    (void)fd, (void)args, (void)count;
  }
  virtual void PublishAvailabilityAcquiring(const std::vector<SensorDataType>& types);

  // Connection of the client's nanoapp.
  void OnConnected();
  void OnDisconnected();
  void OnSensorData(const void* message);

  bool IsTrackingWorkoutDataType(SensorDataType type) const;
  bool IsTrackingAlwaysOnDataType(SensorDataType type) const;
  bool StopWorkoutTracking(const std::vector<SensorDataType>& types);
  void RecalculateWorkoutDuration(uint64_t now_ms);
  std::vector<SensorDataType> GetAllTrackedDataTypes() const;
  std::vector<SensorDataType> GetTrackedWorkoutDataTypes() const { return workout_types_; }
  bool PauseWorkoutTracking(uint64_t now_ms);
  bool ResumeWorkoutTracking(uint64_t now_ms);
  bool StartAlwaysOnTracking(const SensorTrackingConfig& config,
                             const std::vector<SensorDataType>& types);
  bool StopAlwaysOnTracking(const std::vector<SensorDataType>& types);
  bool UpdateAlwaysOnTracking(const SensorTrackingConfig& config);
  bool SetDataOffset(const SensorDataOffset& offset, std::optional<uint64_t> duration_ms);
  bool PushWorkoutOffsetsWhileTracking();
  bool PushAlwaysOnOffsetsWhileTracking();
  bool PushCalibrationIfNeeded();
  bool PushAlwaysOnOffsetIfNeeded();
  bool PushWorkoutOffsetIfNeeded(const std::vector<SensorDataType>& types);
  bool Flush(const std::vector<SensorDataType>& types);
  void AbortFlush();
  void ClearCurrentWorkoutDataTypes() { workout_types_.clear(); }
  // The next start of the workout on the nanoapp is a new one (after a stop).
  void ClearWorkoutStartedOnNanoapp() { workout_started_on_nanoapp_ = false; }
  void DumpDebugInfo(int fd, const char** args, uint32_t count);
  void PublishAvailabilityAvailable(const std::vector<SensorEvent>& events);

  static bool IsWorkoutDataType(SensorDataType type);

  // For tests and the dump.
  const Counters& counters() const { return counters_; }
  const std::string& name() const { return name_; }
  bool connected() const { return connected_; }
  bool workout_tracking() const { return workout_tracking_; }
  bool workout_paused() const { return workout_paused_; }
  bool flush_pending() const { return flush_pending_; }
  std::optional<uint64_t> active_period_start_ms() const { return active_period_start_ms_; }
  std::optional<uint64_t> workout_active_duration_ms() const { return workout_active_duration_ms_; }
  std::optional<uint64_t> aggregation_active_duration_ms() const {
    return aggregation_active_duration_ms_;
  }
  const SensorTrackingConfig& workout_config() const { return workout_config_; }
  const SensorTrackingConfig& always_on_config() const { return always_on_config_; }
  const std::optional<SensorTrackingConfig>& aggregation_config() const {
    return aggregation_config_;
  }
  const std::vector<SensorDataType>& always_on_types() const { return always_on_types_; }

 protected:
  // Takes the global lock; a time-out is counted as a lock failure.
  std::unique_lock<std::recursive_timed_mutex> Lock();

  SensorClientCallback* callback_ = nullptr;
  GlobalLock& lock_;
  SensorTrackingConfig workout_config_;
  std::optional<SensorTrackingConfig> aggregation_config_;
  SensorTrackingConfig always_on_config_;
  std::optional<uint64_t> active_period_start_ms_;
  std::optional<uint64_t> workout_active_duration_ms_;
  std::optional<uint64_t> aggregation_active_duration_ms_;
  bool connected_ = false;
  bool workout_tracking_ = false;
  bool workout_paused_ = false;
  bool workout_started_on_nanoapp_ = false;
  std::vector<SensorDataType> pending_flush_types_;
  std::vector<SensorDataType> workout_types_;
  std::vector<SensorDataType> always_on_types_;
  std::vector<SensorDataType> workout_offset_types_;
  bool flush_pending_ = false;
  bool stop_workout_pending_ = false;
  bool stop_always_on_pending_ = false;
  Counters counters_;
  std::string name_;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
