#pragma once

// The trajectory nanoapp: on the host's command (hsvq_hal_oem_trajectory
// Request) it holds a GNSS location session, smooths each fix with the
// trajectory processor, queues the smoothed fixes and sends them to the
// host one by one (Stream) or in batches (Batch); a lock monitor sends a
// GNSS-loss notice after 20 s without a fix. Raw fixes also go to the
// offload data provider while active. Runs on the nanoapp's event thread.

#include <cstdint>

#include "trajectory/gnss_batch.h"
#include "workout_algos/interfaces/trajectory_processor.h"

namespace chre::trajectory {

enum class OperatingState : uint8_t {
  kUndefined = 0,
  kStarting = 1,
  kActive = 2,
  kPaused = 3,
  kStopping = 4,
  kStopped = 5,
};
const char* OperatingStateName(OperatingState state);

class GnssLockMonitor {
 public:
  static constexpr uint64_t kTimeoutNs = 20'000'000'000;
  enum State : uint8_t { kStopped = 0, kAcquiring = 1, kLocked = 2, kLost = 3 };

  void SetEndpoint(uint16_t endpoint) { endpoint_ = endpoint; }
  void Start();
  void OnGnss();
  // True when `cookie` was this monitor's timer.
  bool HandleTimer(const void* cookie);
  void Stop();
  State state() const { return state_; }
  size_t loss_notices() const { return loss_notices_; }

 private:
  void Arm();

  uint32_t timer_id_ = 0xFFFFFFFF;
  uint16_t endpoint_ = 0xFFFE;
  State state_ = kStopped;
  uint64_t state_since_ns_ = 0;
  uint8_t loss_message_[2] = {};
  size_t loss_notices_ = 0;
};

class TrajectoryAppManager {
 public:
  static constexpr uint32_t kGnssIntervalMs = 1000;
  static constexpr uint64_t kRetryNs = 1'000'000'000;
  static constexpr uint64_t kMetricsLogPeriodNs = 10'000'000'000;
  static constexpr size_t kAckSize = 12;

  explicit TrajectoryAppManager(morvel::sensors::trajectory::TrajectoryProcessor& processor);

  void InitializeApp();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  OperatingState state() const { return state_; }
  bool streaming() const { return streaming_; }
  const gnssbatch::GnssBatch& batch() const { return batch_; }
  const GnssLockMonitor& lock_monitor() const { return monitor_; }
  uint32_t retry_count() const { return retry_count_; }

 private:
  void HandleEventMessageFromHost(const void* data);
  void HandleEventTimer(const void* data);
  void HandleEventGnssAsyncResult(const void* data);
  void HandleEventGnssLocation(const void* data);
  void HandleEventUserSettingChange(const void* data);
  void HandleEventDebugDump();
  void SendAckResponse(uint64_t request_id, uint16_t endpoint);
  void GnssLocationEventsRequest(bool enable);
  void SetOperatingState(OperatingState state);
  void LogDistanceMetrics(bool forced);

  uint8_t ack_buffer_[kAckSize] = {};
  gnssbatch::GnssBatch batch_;
  bool streaming_ = false;
  uint16_t host_endpoint_ = 0xFFFE;
  morvel::sensors::trajectory::TrajectoryProcessor& processor_;
  GnssLockMonitor monitor_;
  OperatingState state_ = OperatingState::kUndefined;
  float raw_distance_m_ = 0;
  float smoothed_distance_m_ = 0;
  bool has_last_ = false;
  int32_t last_raw_[2] = {};
  int32_t last_smoothed_[2] = {};
  uint64_t last_metrics_log_ns_ = 0;
  uint64_t workout_start_ns_ = 0;
  uint32_t retry_timer_id_ = 0xFFFFFFFF;
  uint32_t retry_count_ = 0;
};

}  // namespace chre::trajectory
