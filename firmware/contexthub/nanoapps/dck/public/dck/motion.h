#pragma once

// Whether the wearer is moving, for the car key: a debounced motion state
// from step detector events with a gating-off hysteresis, its statistics, a
// state the nanoapp can force for a while, and one idle timer per Bluetooth
// connection.

#include <cstdint>

#include "chre.h"
#include "chre/util/array_queue.h"
#include "chre/util/fixed_size_vector.h"

namespace dck {

inline constexpr uint16_t kEventTimer = 0x0002;
inline constexpr uint16_t kEventStepDetect = 0x0117;
inline constexpr uint16_t kEventActivityResult = 0x8004;
inline constexpr uint32_t kInvalidTimer = CHRE_TIMER_INVALID;

// Connection handles of the controller are below 0x0F00.
constexpr bool IsValidConnectionHandle(uint32_t handle) { return handle < 0x0F00; }

enum ActivityType : uint8_t {
  kInVehicle = 0,
  kOnFoot = 1,
  kStill = 2,
  kOnBicycle = 3,
  kTilting = 4,
  kUnknown = 5,
};

class MotionDetectorCallbackInterface {
 public:
  virtual ~MotionDetectorCallbackInterface() = default;
  virtual void OnMotionEvent(bool moving) = 0;
};

struct MotionState {
  bool in_motion = false;
  bool activity_seen = false;
  bool steps_seen = false;
  bool activity_moving = false;
  bool steps_moving = false;
  uint64_t newest_step_ns = 0;
};

struct MotionStats {
  uint64_t stats_duration_ns = 0;
  uint64_t enabled_duration_ns = 0;
  uint64_t active_duration_ns = 0;
  uint32_t enable_count = 0;
  uint32_t session_count = 0;
  uint32_t sessions_by_activity = 0;
  uint32_t sessions_steps_only = 0;
  uint32_t sessions_activity_only = 0;
  int32_t activity_delay_count = 0;
  uint64_t activity_delay_min_ns = UINT64_MAX;
  uint64_t activity_delay_max_ns = 0;
  uint64_t activity_delay_avg_ns = 0;
};

class MotionDetectorStatsCollector {
 public:
  explicit MotionDetectorStatsCollector(const MotionState& state);
  void OnEnable();
  void OnDisable();
  void OnSessionStart();
  void OnSessionEnd();
  void OnSessionUpdate();
  void OnActivityEvent();
  void OnActivityStop() { last_activity_ns_ = 0; }
  void Reset();
  MotionStats Get() const;

 private:
  MotionStats stats_;
  bool delay_measured_ = false;
  uint64_t session_start_ns_ = 0;
  uint64_t last_activity_ns_ = 0;
  const MotionState& state_;
  uint64_t enable_start_ns_ = 0;
  uint64_t stats_start_ns_ = 0;
  bool enabled_ = false;
};

class MotionDetector {
 public:
  struct Config {
    uint64_t initial_latency_ns = 200'000'000;
    uint64_t latency_ns = 2'000'000'000;
    uint64_t window_ns = 2'000'000'000;
    uint32_t min_count = 3;
    uint64_t gating_off_ns = 10'000'000'000;
  };

  MotionDetector();
  ~MotionDetector();
  bool Start(MotionDetectorCallbackInterface* callback);
  void Stop();
  void SetConfig(const Config& config);
  MotionStats GetStats() const { return collector_.Get(); }
  void ResetStats() { collector_.Reset(); }
  bool HandleEvent(uint32_t sender, uint16_t event_type, const void* data);
  void HandleActivitySample(ActivityType type, float confidence);
  void DebugDump() const;

  bool started() const { return started_; }
  bool in_motion() const { return state_.in_motion; }
  const Config& config() const { return config_; }

 private:
  void HandleStepDetect(const chreSensorOccurrenceData& data);
  void CheckForMotionChange();
  void UpdateMotionState();
  void HandleInMotionState();
  void HandleNotInMotionState();
  bool SetGatingOffStartTime(uint64_t start_ns);
  void CheckGatingOffEnd();
  void SetGatedMotionState(bool moving);
  bool StartStepDetect();
  void StopStepDetect();
  void ConfigureStepSensor();
  void CancelGatingTimer();

  MotionDetectorCallbackInterface* callback_ = nullptr;
  bool started_ = false;
  bool ever_started_ = false;
  Config config_;
  Config pending_;
  bool has_pending_ = false;
  uint32_t sensor_handle_ = 0;
  uint64_t current_latency_ns_;
  MotionState state_;
  ActivityType last_activity_ = kUnknown;
  chre::ArrayQueue<uint64_t, 10> steps_;
  uint32_t gating_timer_ = kInvalidTimer;
  uint64_t gating_start_ns_ = 0;
  uint64_t gating_end_ns_ = 0;
  MotionDetectorStatsCollector collector_;
};

class MotionStateTrackerCallbackInterface {
 public:
  virtual ~MotionStateTrackerCallbackInterface() = default;
  virtual void OnMotionStateTrackerEvent(bool moving) = 0;
};

// The motion state the nanoapp acts on: the detector's, unless forced.
class MotionStateTracker {
 public:
  explicit MotionStateTracker(MotionStateTrackerCallbackInterface* callback)
      : callback_(callback) {}
  ~MotionStateTracker();
  void SetMotionDetectorState(bool moving);
  void StartOverrideState(uint64_t duration_ms, bool value);
  void StopOverrideState();
  bool HandleTimerEvent(const void* cookie);
  bool override_active() const { return override_active_; }

 private:
  void Notify();
  bool Effective() const { return override_active_ ? override_value_ : detector_state_; }

  bool detector_state_ = false;
  bool override_value_ = false;
  bool last_notified_ = false;
  bool override_active_ = false;
  bool notify_next_ = true;
  uint32_t timer_ = kInvalidTimer;
  MotionStateTrackerCallbackInterface* callback_;
};

struct IdleDetectorConfig {
  uint16_t conn_handle = 0xFFFF;
  uint64_t timeout_ns = 0;
  uint64_t timer_start_ns = 0;
  uint32_t timer_id = kInvalidTimer;
  uint32_t start_count = 0;
};

enum class MapResult : uint8_t {
  kSuccess = 0,
  kAlreadyRegistered = 1,
  kNotFound = 2,
  kFull = 3,
  kAlreadyEnabled = 4,
  kNotEnabled = 5,
};

class IdleDetectorCallbackInterface {
 public:
  virtual ~IdleDetectorCallbackInterface() = default;
  virtual void OnIdleEvent(const IdleDetectorConfig& config) = 0;
};

// One idle timer per connection, for at most five connections.
class IdleDetector {
 public:
  static constexpr size_t kMaxClients = 5;
  explicit IdleDetector(IdleDetectorCallbackInterface* callback) : callback_(callback) {}
  ~IdleDetector();
  bool Register(uint16_t handle, const IdleDetectorConfig& config);
  bool Unregister(uint16_t handle);
  bool UnregisterAll();
  bool Enable(uint16_t handle);
  void EnableAll();
  void DisableAll();
  size_t GetRegisteredCount() const;
  bool HandleEvent(uint16_t event_type, const void* data);
  bool StartIdleTimer(uint16_t handle);
  bool StopIdleTimer(uint16_t handle);

 private:
  // Entries stay in their slot while registered: a running timer's cookie
  // is the address of the slot's timer id.
  struct Entry {
    bool used = false;
    bool enabled = false;
    uint16_t key = 0;
    IdleDetectorConfig value;
  };
  size_t GetKeyIndex(uint16_t handle) const;
  static void StopTimer(IdleDetectorConfig& config);
  bool StartTimer(Entry& entry);

  Entry entries_[kMaxClients];
  IdleDetectorCallbackInterface* callback_;
};

}  // namespace dck
