#include "health_service/sensor_client.h"

#include <stdio.h>

#include <algorithm>
#include <utility>

#include "health_service/data_update_batch.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

bool Contains(const std::vector<SensorDataType>& list, SensorDataType type) {
  return std::find(list.begin(), list.end(), type) != list.end();
}

bool AnyIn(const std::vector<SensorDataType>& types, const std::vector<SensorDataType>& list) {
  return std::any_of(types.begin(), types.end(),
                     [&](SensorDataType t) { return Contains(list, t); });
}

void RemoveAll(std::vector<SensorDataType>& list, const std::vector<SensorDataType>& types) {
  std::erase_if(list, [&](SensorDataType t) { return Contains(types, t); });
}

}  // namespace

SensorTrackingConfig TrackingConfigOf(const SensorClientConfig& config) {
  return SensorTrackingConfig{config.workout_mode,          config.gps_control,
                              config.max_report_latency_ms, config.nanoapp_exercise_type,
                              config.tracker_exercise_type, config.offloaded_wear_communications};
}

SensorClient::SensorClient(std::string name, GlobalLock& lock)
    : lock_(lock), name_(std::move(name)) {}

std::unique_lock<std::recursive_timed_mutex> SensorClient::Lock() {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (!lock.owns_lock()) ++counters_.lock_failures;
  return lock;
}

bool SensorClient::IsWorkoutDataType(SensorDataType type) {
  using T = SensorDataType;
  switch (type) {
    case T::kAbsoluteElevation:
    case T::kAzmWorkout:
    case T::kCaloriesTotalWorkout:
    case T::kCardioLoadWorkout:
    case T::kDistanceWorkout:
    case T::kDurationWorkout:
    case T::kElevationGainWorkout:
    case T::kFlightsofStairsWorkout:
    case T::kGroundContactBalance:
    case T::kGroundContactBalanceStats:
    case T::kGroundContactTime:
    case T::kGroundContactTimeStats:
    case T::kHeartRateStats:
    case T::kHeartRateZones:
    case T::kLapTime:
    case T::kLapTimeStats:
    case T::kLocation:
    case T::kOemLocation:
    case T::kPace:
    case T::kPaceStats:
    case T::kSpeed:
    case T::kSpeedStats:
    case T::kStepCounterWorkout:
    case T::kStepsPerMinute:
    case T::kStepsPerMinuteStats:
    case T::kStrideLength:
    case T::kStrideLengthStats:
    case T::kSwim:
    case T::kSwimLapCount:
    case T::kSwimmingStrokeCount:
    case T::kSwimmingStrokeRate:
    case T::kSwimmingStrokeRateStats:
    case T::kSwimmingStrokeType:
    case T::kSwolfScore:
    case T::kSwolfScoreStats:
    case T::kVerticalOscillation:
    case T::kVerticalOscillationStats:
    case T::kVerticalRatio:
    case T::kVerticalRatioStats:
      return true;
    default:
      return false;
  }
}

void SensorClient::OnConnected() {
  auto lock = Lock();
  if (!lock.owns_lock() || connected_) return;
  connected_ = true;
  ++counters_.connected_events;
  if (stop_workout_pending_) {
    stop_workout_pending_ = false;
    if (!workout_tracking_) StopWorkout();
  }
  if (stop_always_on_pending_) {
    stop_always_on_pending_ = false;
    if (always_on_types_.empty()) StopAlwaysOn();
  }
  if (!workout_tracking_ && always_on_types_.empty()) return;
  if (!PushCalibration()) ++counters_.push_calibration_failures;
  if (!always_on_types_.empty()) {
    if (!PushAlwaysOnOffset()) ++counters_.push_always_on_offset_failures;
    StartAlwaysOn();
  }
  if (workout_tracking_) {
    workout_offset_types_ = workout_types_;
    if (!PushWorkoutOffset()) ++counters_.push_workout_offset_failures;
    ResumeWorkout();
    if (workout_paused_) PauseWorkout();
  }
}

void SensorClient::OnDisconnected() {
  auto lock = Lock();
  if (!lock.owns_lock() || !connected_) return;
  connected_ = false;
  ++counters_.disconnected_events;
  if (flush_pending_) {
    flush_pending_ = false;
    if (callback_ != nullptr) callback_->OnFlushCompleted(pending_flush_types_);
  }
}

void SensorClient::OnSensorData(const void* message) {
  auto lock = Lock();
  if (!lock.owns_lock()) return;
  HandleSensorData(message);
}

bool SensorClient::SetAggregation(const SensorClientConfig& config,
                                  std::optional<SensorClientConfig> workout) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  if (config.offsets.empty() || !config.offsets.front().aggregation_id.has_value()) return false;
  if (config.nanoapp_exercise_type >= kInvalidHalExerciseType) {
    aggregation_config_.reset();
    return false;
  }
  if (workout.has_value()) workout_config_ = TrackingConfigOf(*workout);
  aggregation_config_ = TrackingConfigOf(config);
  return true;
}

bool SensorClient::StartWorkoutTracking(const SensorTrackingConfig& config,
                                        const std::vector<SensorDataType>& types, uint64_t start_ms,
                                        uint64_t active_duration_ms, bool resume) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  workout_active_duration_ms_ = active_duration_ms;
  active_period_start_ms_ = start_ms;
  aggregation_active_duration_ms_ = 0;
  ++counters_.start_workout_requests;
  if (AnyIn(types, workout_types_)) {
    ++counters_.start_workout_failures;
    return false;
  }
  PublishAvailabilityAcquiring(types);
  stop_workout_pending_ = false;
  workout_tracking_ = true;
  workout_config_ = config;
  if (connected_) {
    if (!(resume ? ResumeWorkout() : StartWorkout())) {
      workout_config_ = {};
      aggregation_config_.reset();
      ++counters_.start_workout_failures;
      return false;
    }
  }
  for (SensorDataType t : types) {
    if (!Contains(workout_types_, t)) workout_types_.push_back(t);
  }
  workout_started_on_nanoapp_ = true;
  return true;
}

bool SensorClient::StopWorkoutTracking(const std::vector<SensorDataType>& types) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  active_period_start_ms_.reset();
  workout_active_duration_ms_.reset();
  aggregation_active_duration_ms_.reset();
  ++counters_.stop_workout_requests;
  if (connected_) {
    if (!StopWorkout()) {
      ++counters_.stop_workout_failures;
      return false;
    }
  } else {
    stop_workout_pending_ = true;
  }
  workout_paused_ = false;
  OnAvailabilityUnknown(types);
  RemoveAll(workout_types_, types);
  RemoveAll(workout_offset_types_, types);
  if (workout_types_.empty()) {
    workout_config_ = {};
    workout_tracking_ = false;
    aggregation_config_.reset();
  }
  return true;
}

bool SensorClient::StartAggregationTracking(const std::vector<SensorClientConfig>& configs,
                                            const std::vector<SensorDataType>& types,
                                            uint64_t start_ns) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  aggregation_active_duration_ms_.reset();
  active_period_start_ms_ = start_ns / 1000000u;
  if (configs.empty() || types.empty() || AnyIn(types, workout_types_)) return false;
  workout_tracking_ = true;
  workout_config_.workout_mode = configs.front().workout_mode;
  workout_config_.hal_exercise_type = configs.front().nanoapp_exercise_type;
  workout_config_.tarvix_exercise_type = configs.front().tracker_exercise_type;
  workout_config_.offloaded_wear_comms = false;
  if (connected_) {
    workout_offset_types_ = types;
    OnAggregationStarting();
    if (!PushWorkoutOffset()) return false;
    bool started = workout_started_on_nanoapp_ ? ResumeWorkout() : StartWorkout();
    if (workout_paused_) PauseWorkout();
    workout_started_on_nanoapp_ = true;
    if (!started) return false;
  }
  for (SensorDataType t : types) {
    if (!Contains(workout_types_, t)) workout_types_.push_back(t);
  }
  return true;
}

bool SensorClient::PauseAggregationTracking(const std::vector<SensorDataType>&, uint64_t now_ms) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  RecalculateWorkoutDuration(now_ms);
  active_period_start_ms_.reset();
  return connected_ ? PauseWorkout() : true;
}

bool SensorClient::StopAggregationTracking(const std::vector<SensorDataType>& types) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  if (connected_ && !StopAggregation()) return false;
  RemoveAll(workout_types_, types);
  RemoveAll(workout_offset_types_, types);
  if (workout_types_.empty()) {
    aggregation_config_.reset();
    workout_tracking_ = false;
    workout_paused_ = false;
  }
  return true;
}

void SensorClient::RecalculateWorkoutDuration(uint64_t now_ms) {
  uint32_t elapsed = active_period_start_ms_.has_value()
                         ? static_cast<uint32_t>(now_ms - *active_period_start_ms_)
                         : 0;
  workout_active_duration_ms_ = workout_active_duration_ms_.value_or(0) + elapsed;
  aggregation_active_duration_ms_ = aggregation_active_duration_ms_.value_or(0) + elapsed;
}

bool SensorClient::PauseWorkoutTracking(uint64_t now_ms) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  RecalculateWorkoutDuration(now_ms);
  active_period_start_ms_.reset();
  ++counters_.pause_workout_requests;
  if (workout_tracking_ && !workout_paused_) {
    if (connected_ && !PauseWorkout()) {
      ++counters_.pause_workout_failures;
      return false;
    }
    workout_paused_ = true;
    return true;
  }
  ++counters_.pause_workout_failures;
  return false;
}

bool SensorClient::ResumeWorkoutTracking(uint64_t now_ms) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  active_period_start_ms_ = now_ms;
  ++counters_.resume_workout_requests;
  if (workout_tracking_ && workout_paused_) {
    if (connected_ && !ResumeWorkout()) {
      ++counters_.resume_workout_failures;
      return false;
    }
    workout_paused_ = false;
    return true;
  }
  ++counters_.resume_workout_failures;
  return false;
}

bool SensorClient::UpdateWorkoutTracking(const SensorTrackingConfig& config) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  if (!workout_tracking_) {
    ++counters_.update_workout_failures;
    return false;
  }
  if (connected_) {
    workout_config_.offloaded_wear_comms = config.offloaded_wear_comms;
    if (config.max_report_latency_ms == workout_config_.max_report_latency_ms) {
      if (config.gps_enabled != workout_config_.gps_enabled) {
        workout_config_.gps_enabled = config.gps_enabled;
      } else if (config.workout_mode != workout_config_.workout_mode) {
        const SensorTrackingConfig& from = aggregation_config_.value_or(config);
        workout_config_.workout_mode = from.workout_mode;
        workout_config_.hal_exercise_type = from.hal_exercise_type;
        workout_config_.tarvix_exercise_type = from.tarvix_exercise_type;
      }
      return true;
    }
    workout_config_.max_report_latency_ms = config.max_report_latency_ms;
    if (!UpdateSubscriptionForCounter(SensorCounterType::kWorkout)) {
      ++counters_.update_workout_failures;
      return false;
    }
    return true;
  }
  workout_config_ = aggregation_config_.value_or(config);
  workout_config_.max_report_latency_ms = config.max_report_latency_ms;
  workout_config_.gps_enabled = config.gps_enabled;
  workout_config_.offloaded_wear_comms = config.offloaded_wear_comms;
  ++counters_.update_workout_failures;
  return true;
}

bool SensorClient::IsTrackingWorkoutDataType(SensorDataType type) const {
  return Contains(workout_types_, type);
}

bool SensorClient::IsTrackingAlwaysOnDataType(SensorDataType type) const {
  return Contains(always_on_types_, type);
}

std::vector<SensorDataType> SensorClient::GetAllTrackedDataTypes() const {
  std::vector<SensorDataType> all = workout_types_;
  all.insert(all.end(), always_on_types_.begin(), always_on_types_.end());
  return all;
}

bool SensorClient::StartAlwaysOnTracking(const SensorTrackingConfig& config,
                                         const std::vector<SensorDataType>& types) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  if (AnyIn(types, always_on_types_)) {
    ++counters_.start_always_on_failures;
    return false;
  }
  PublishAvailabilityAcquiring(types);
  stop_always_on_pending_ = false;
  always_on_config_ = config;
  if (connected_ && !StartAlwaysOn()) {
    always_on_config_ = {};
    ++counters_.start_always_on_failures;
    return false;
  }
  always_on_types_.insert(always_on_types_.end(), types.begin(), types.end());
  return true;
}

bool SensorClient::StopAlwaysOnTracking(const std::vector<SensorDataType>& types) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  bool unknown = std::any_of(types.begin(), types.end(),
                             [&](SensorDataType t) { return !Contains(always_on_types_, t); });
  if (!types.empty() && (unknown || always_on_types_.empty())) {
    ++counters_.stop_always_on_failures;
    return false;
  }
  if (connected_) {
    if (!StopAlwaysOn()) {
      ++counters_.stop_always_on_failures;
      return false;
    }
  } else {
    stop_always_on_pending_ = true;
  }
  OnAvailabilityUnknown(always_on_types_);
  RemoveAll(always_on_types_, types);
  if (always_on_types_.empty()) always_on_config_ = {};
  return true;
}

bool SensorClient::UpdateAlwaysOnTracking(const SensorTrackingConfig& config) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  if (always_on_types_.empty()) {
    ++counters_.update_always_on_failures;
    return false;
  }
  if (!connected_) {
    always_on_config_ = config;
    return true;
  }
  if (config.max_report_latency_ms != always_on_config_.max_report_latency_ms) {
    always_on_config_.max_report_latency_ms = config.max_report_latency_ms;
    if (!UpdateSubscriptionForCounter(SensorCounterType::kAlwaysOn)) {
      ++counters_.update_always_on_failures;
      return false;
    }
  }
  return true;
}

bool SensorClient::SetDataOffset(const SensorDataOffset& offset,
                                 std::optional<uint64_t> duration_ms) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  if (duration_ms.has_value() && *duration_ms != 0) workout_active_duration_ms_ = *duration_ms;
  return SetOffset(offset);
}

bool SensorClient::PushCalibrationIfNeeded() {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  if (connected_ && !PushCalibration()) {
    ++counters_.push_calibration_failures;
    return false;
  }
  return true;
}

bool SensorClient::PushAlwaysOnOffsetIfNeeded() {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  if (connected_ && !PushAlwaysOnOffset()) {
    ++counters_.push_always_on_offset_failures;
    return false;
  }
  return true;
}

bool SensorClient::PushWorkoutOffsetIfNeeded(const std::vector<SensorDataType>& types) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  workout_offset_types_ = types;
  if (connected_ && !PushWorkoutOffset()) {
    ++counters_.push_workout_offset_failures;
    return false;
  }
  return true;
}

bool SensorClient::PushWorkoutOffsetsWhileTracking() {
  if (!workout_tracking_) return false;
  {
    auto lock = Lock();
    if (!lock.owns_lock()) return false;
    if (connected_) {
      workout_offset_types_ = workout_types_;
      if (!PushWorkoutOffset()) {
        ++counters_.push_workout_offset_failures;
        return false;
      }
    }
  }
  return UpdateSubscriptionForCounter(SensorCounterType::kWorkout);
}

bool SensorClient::PushAlwaysOnOffsetsWhileTracking() {
  if (always_on_types_.empty()) return false;
  {
    auto lock = Lock();
    if (!lock.owns_lock()) return false;
    if (connected_ && !PushAlwaysOnOffset()) {
      ++counters_.push_always_on_offset_failures;
      return false;
    }
  }
  return UpdateSubscriptionForCounter(SensorCounterType::kAlwaysOn);
}

bool SensorClient::Flush(const std::vector<SensorDataType>& types) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  std::vector<SensorDataType> report;
  for (SensorDataType t : types) {
    if (!IsFlushExcluded(t)) report.push_back(t);
  }
  if (!connected_) {
    if (callback_ != nullptr) callback_->OnFlushCompleted(report);
    return true;
  }
  if (flush_pending_) {
    ++counters_.flush_failures;
    return false;
  }
  bool always_on = std::any_of(types.begin(), types.end(),
                               [&](SensorDataType t) { return IsAlwaysOnDataTypeSupported(t); });
  bool workout = std::any_of(types.begin(), types.end(),
                             [&](SensorDataType t) { return IsWorkoutDataTypeSupported(t); });
  if (!always_on && !workout) {
    ++counters_.flush_failures;
    return false;
  }
  if ((workout && !workout_tracking_) || (always_on && always_on_types_.empty())) {
    if (callback_ != nullptr) callback_->OnFlushCompleted(report);
    return true;
  }
  bool sent = true;
  if (always_on) sent = FlushBatchBuffer(SensorCounterType::kAlwaysOn) && sent;
  if (workout) sent = FlushBatchBuffer(SensorCounterType::kWorkout) && sent;
  if (!sent) {
    ++counters_.flush_failures;
    return false;
  }
  flush_pending_ = true;
  pending_flush_types_ = std::move(report);
  return true;
}

void SensorClient::HandleFlushAck() {
  if (!flush_pending_) return;
  flush_pending_ = false;
  if (callback_ != nullptr) callback_->OnFlushCompleted(pending_flush_types_);
}

void SensorClient::AbortFlush() {
  auto lock = Lock();
  if (!lock.owns_lock() || !flush_pending_) return;
  flush_pending_ = false;
  ++counters_.aborted_flushes;
  if (callback_ != nullptr) callback_->OnFlushCompleted(pending_flush_types_);
}

void SensorClient::PublishAvailabilityAcquiring(const std::vector<SensorDataType>& types) {
  std::vector<Availability> updates = OnAvailabilityAcquiring(types, GetElapsedRealtimeNano());
  if (callback_ != nullptr && !updates.empty()) callback_->OnAvailabilityUpdate(updates);
}

void SensorClient::PublishAvailabilityAvailable(const std::vector<SensorEvent>& events) {
  std::vector<SensorDataType> types;
  for (const SensorEvent& e : events) types.push_back(e.sensor_data_type);
  std::vector<Availability> updates = OnAvailabilityAvailable(types, GetElapsedRealtimeNano());
  if (callback_ != nullptr && !updates.empty()) callback_->OnAvailabilityUpdate(updates);
}

void SensorClient::DumpDebugInfo(int fd, const char** args, uint32_t count) {
  auto lock = Lock();
  if (!lock.owns_lock()) {
    dprintf(fd, "lock_.Acquire() failed");
    return;
  }
  const Counters& c = counters_;
  dprintf(fd, "#######################\n");
  dprintf(fd, "%s Client \n", name_.c_str());
  dprintf(fd, "Lock failures: %u\n", c.lock_failures);
  dprintf(fd, "StartWorkout failures: %u, StopWorkout failures: %u\n", c.start_workout_failures,
          c.stop_workout_failures);
  dprintf(fd, "PauseWorkout failures: %u, ResumeWorkout failures: %u\n", c.pause_workout_failures,
          c.resume_workout_failures);
  dprintf(fd, "UpdateWorkout failures: %u, PushWorkoutOffset failures: %u\n",
          c.update_workout_failures, c.push_workout_offset_failures);
  dprintf(fd, "StartAlwaysOn failures: %u, StopAlwaysOn failures: %u\n", c.start_always_on_failures,
          c.stop_always_on_failures);
  dprintf(fd, "UpdateAlwaysOn failures: %u, PushAlwaysOnOffset failures: %u\n",
          c.update_always_on_failures, c.push_always_on_offset_failures);
  dprintf(fd, "PushCalibration failures: %u\n", c.push_calibration_failures);
  dprintf(fd, "Aborted flushes: %llu, Flush failures: %llu\n",
          static_cast<unsigned long long>(c.aborted_flushes),
          static_cast<unsigned long long>(c.flush_failures));
  dprintf(fd, "Connected events: %u. Disconnected events: %u\n", c.connected_events,
          c.disconnected_events);
  dprintf(fd, "Start workout requests: %u. Stop workout requests: %u\n", c.start_workout_requests,
          c.stop_workout_requests);
  dprintf(fd, "Pause workout requests: %u. Resume workout requests: %u\n", c.pause_workout_requests,
          c.resume_workout_requests);
  dprintf(fd, "Total Always-On batches: %llu, Samples: %llu\n",
          static_cast<unsigned long long>(c.always_on_batches),
          static_cast<unsigned long long>(c.always_on_samples));
  dprintf(fd, "Total Workout batches: %llu, Samples: %llu\n",
          static_cast<unsigned long long>(c.workout_batches),
          static_cast<unsigned long long>(c.workout_samples));
  HandleDebugDump(fd, args, count);
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
