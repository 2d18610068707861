#define PW_LOG_MODULE_NAME "MotionGating"

#include "dck/motion.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/shared/nanoapp_ids.h"

namespace dck {
namespace {

constexpr uint8_t kSensorStepDetector = 23;
constexpr uint64_t kStepIntervalNs = 500'000'000;
constexpr uint64_t kActivityRecognitionAppId = vek::nanoapp_ids::kActivityRecognition;
constexpr uint16_t kEventActivityStart = 0x8000;
constexpr uint16_t kEventActivityStop = 0x8001;

uint64_t Now() { return chreGetTime(); }

void CancelTimer(uint32_t& timer) {
  if (timer != kInvalidTimer) chreTimerCancel(timer);
  timer = kInvalidTimer;
}

void SendToActivityRecognition(uint16_t event_type, const char* error) {
  chreNanoappInfo info;
  if (!chreGetNanoappInfoByAppId(kActivityRecognitionAppId, &info)) {
    PW_LOG_WARN("%s: nanoapp with id %llu not found", error,
                static_cast<unsigned long long>(kActivityRecognitionAppId));
    return;
  }
  chreSendEvent(event_type, nullptr, nullptr, info.instanceId);
}

}  // namespace

// --- Statistics ---

MotionDetectorStatsCollector::MotionDetectorStatsCollector(const MotionState& state)
    : state_(state) {}

void MotionDetectorStatsCollector::OnEnable() {
  enabled_ = true;
  ++stats_.enable_count;
  enable_start_ns_ = Now();
}

void MotionDetectorStatsCollector::OnDisable() {
  if (!enabled_) return;
  enabled_ = false;
  stats_.enabled_duration_ns += Now() - enable_start_ns_;
}

void MotionDetectorStatsCollector::OnSessionStart() {
  session_start_ns_ = Now();
  ++stats_.session_count;
  if (state_.activity_moving) ++stats_.sessions_by_activity;
}

void MotionDetectorStatsCollector::OnSessionEnd() {
  if (!state_.activity_seen) {
    ++stats_.sessions_steps_only;
  } else if (!state_.steps_seen) {
    ++stats_.sessions_activity_only;
  }
  stats_.active_duration_ns += Now() - session_start_ns_;
  delay_measured_ = false;
  last_activity_ns_ = 0;
  session_start_ns_ = 0;
}

void MotionDetectorStatsCollector::OnSessionUpdate() {
  if (delay_measured_ || !state_.activity_moving || last_activity_ns_ < session_start_ns_) return;
  delay_measured_ = true;
  const uint64_t delay = last_activity_ns_ - session_start_ns_;
  if (delay < stats_.activity_delay_min_ns) stats_.activity_delay_min_ns = delay;
  if (delay > stats_.activity_delay_max_ns) stats_.activity_delay_max_ns = delay;
  const uint64_t count = static_cast<uint64_t>(stats_.activity_delay_count);
  stats_.activity_delay_avg_ns = (stats_.activity_delay_avg_ns * count + delay) / (count + 1);
  ++stats_.activity_delay_count;
}

void MotionDetectorStatsCollector::OnActivityEvent() { last_activity_ns_ = Now(); }

void MotionDetectorStatsCollector::Reset() {
  stats_ = MotionStats{};
  stats_.enable_count = enabled_ ? 1 : 0;
  stats_.session_count = state_.in_motion ? 1 : 0;
  enable_start_ns_ = stats_start_ns_ = session_start_ns_ = Now();
}

MotionStats MotionDetectorStatsCollector::Get() const {
  MotionStats copy = stats_;
  const uint64_t now = Now();
  copy.stats_duration_ns = now - stats_start_ns_;
  if (enabled_) {
    copy.enabled_duration_ns += now - enable_start_ns_;
    if (state_.in_motion) copy.active_duration_ns += now - session_start_ns_;
  }
  return copy;
}

// --- Motion detector ---

MotionDetector::MotionDetector()
    : current_latency_ns_(config_.initial_latency_ns), collector_(state_) {
  collector_.Reset();
}

MotionDetector::~MotionDetector() { CancelGatingTimer(); }

void MotionDetector::CancelGatingTimer() { CancelTimer(gating_timer_); }

bool MotionDetector::Start(MotionDetectorCallbackInterface* callback) {
  PW_CHECK(callback != nullptr && (callback_ == nullptr || callback_ == callback),
           "callback != nullptr");
  callback_ = callback;
  if (started_) return true;
  if (!StartStepDetect()) return false;
  SendToActivityRecognition(kEventActivityStart, "AR start error");
  collector_.OnEnable();
  started_ = true;
  return true;
}

void MotionDetector::Stop() {
  SendToActivityRecognition(kEventActivityStop, "AR stop error");
  collector_.OnActivityStop();
  collector_.OnDisable();
  SetGatedMotionState(false);
  StopStepDetect();
  callback_ = nullptr;
  started_ = false;
  CancelGatingTimer();
}

void MotionDetector::SetConfig(const Config& config) {
  if (state_.in_motion) {
    pending_ = config;
    has_pending_ = true;
    return;
  }
  config_ = config;
  has_pending_ = false;
  if (!started_) current_latency_ns_ = config_.initial_latency_ns;
}

bool MotionDetector::StartStepDetect() {
  current_latency_ns_ = config_.initial_latency_ns;
  if (!chreSensorFindDefault(kSensorStepDetector, &sensor_handle_)) {
    PW_LOG_ERROR("Failed to find %s sensor.", "step detector");
    PW_LOG_ERROR("Step detector start failed");
    return false;
  }
  if (!chreSensorConfigure(sensor_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kStepIntervalNs,
                           current_latency_ns_)) {
    PW_LOG_ERROR("%s sensor config failed", "step detector");
    PW_LOG_ERROR("Step detector start failed");
    return false;
  }
  ever_started_ = true;
  return true;
}

void MotionDetector::ConfigureStepSensor() {
  if (!started_ || sensor_handle_ == 0) return;
  if (!chreSensorConfigure(sensor_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kStepIntervalNs,
                           current_latency_ns_)) {
    PW_LOG_ERROR("%s sensor config failed", "step detector");
  }
}

void MotionDetector::StopStepDetect() {
  if (!ever_started_) {
    PW_LOG_INFO("Motion detector is has never started");
    return;
  }
  if (!chreSensorConfigure(sensor_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                           CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("%s sensor stop failed", "step detector");
  }
  current_latency_ns_ = config_.initial_latency_ns;
}

bool MotionDetector::HandleEvent(uint32_t, uint16_t event_type, const void* data) {
  if (event_type == kEventStepDetect && data != nullptr) {
    HandleStepDetect(*static_cast<const chreSensorOccurrenceData*>(data));
    return true;
  }
  if (event_type == kEventTimer && data == &gating_timer_) {
    gating_timer_ = kInvalidTimer;
    CheckForMotionChange();
    return true;
  }
  return false;
}

void MotionDetector::HandleActivitySample(ActivityType type, float) {
  if (!started_) return;
  last_activity_ = type;
  collector_.OnActivityEvent();
  CheckForMotionChange();
}

void MotionDetector::HandleStepDetect(const chreSensorOccurrenceData& data) {
  uint64_t time = data.header.baseTimestamp;
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    time += data.readings[i].timestampDelta;
    steps_.kick_push(time);
  }
  CheckForMotionChange();
}

void MotionDetector::UpdateMotionState() {
  state_.activity_moving = last_activity_ == 2 || last_activity_ == 3;
  const uint32_t min_count = config_.min_count;
  state_.steps_moving = false;
  if (min_count > 0 && steps_.size() >= min_count) {
    const uint64_t nth_newest = steps_[steps_.size() - min_count];
    if (nth_newest + config_.window_ns >= Now()) {
      state_.steps_moving = true;
      state_.newest_step_ns = steps_.back();
    }
  }
  if (state_.in_motion) {
    state_.activity_seen |= state_.activity_moving;
    state_.steps_seen |= state_.steps_moving;
  }
}

void MotionDetector::CheckForMotionChange() {
  if (!state_.in_motion && has_pending_) {
    config_ = pending_;
    has_pending_ = false;
  }
  UpdateMotionState();
  if (state_.in_motion) {
    HandleInMotionState();
  } else {
    HandleNotInMotionState();
  }
}

void MotionDetector::HandleInMotionState() {
  collector_.OnSessionUpdate();
  // Motion to idle: still moving while either input says so.
  const bool moving = state_.activity_moving || state_.steps_moving;
  if (moving && !state_.activity_moving) {
    if (!SetGatingOffStartTime(state_.newest_step_ns)) SetGatedMotionState(false);
  } else if (!moving) {
    CheckGatingOffEnd();
  }
}

void MotionDetector::HandleNotInMotionState() {
  if (state_.activity_moving || state_.steps_moving) {
    if (SetGatingOffStartTime(Now())) SetGatedMotionState(true);
  }
}

bool MotionDetector::SetGatingOffStartTime(uint64_t start_ns) {
  if (gating_timer_ != kInvalidTimer && gating_start_ns_ >= start_ns) return true;
  const uint64_t now = Now();
  const uint64_t end = start_ns + config_.gating_off_ns;
  if (end < now) {
    PW_LOG_WARN(
        "Current time is greatet than the end of gating time, gating off timer not started");
    return false;
  }
  gating_start_ns_ = start_ns;
  gating_end_ns_ = end;
  if (gating_timer_ != kInvalidTimer && !chreTimerCancel(gating_timer_)) {
    PW_LOG_ERROR("Error in stopping motion gating timer %u", static_cast<unsigned>(gating_timer_));
    return false;
  }
  gating_timer_ = chreTimerSet(end - now, &gating_timer_, true);
  if (gating_timer_ == kInvalidTimer) {
    PW_LOG_ERROR("Error in starting gating off timer.");
    return false;
  }
  return true;
}

void MotionDetector::CheckGatingOffEnd() {
  const uint64_t now = Now();
  if (now >= gating_end_ns_) {
    SetGatedMotionState(false);
    return;
  }
  if (gating_timer_ == kInvalidTimer) {
    gating_timer_ = chreTimerSet(gating_end_ns_ - now, &gating_timer_, true);
    if (gating_timer_ == kInvalidTimer) SetGatedMotionState(false);
  }
}

void MotionDetector::SetGatedMotionState(bool moving) {
  if (moving == state_.in_motion) return;
  PW_LOG_INFO("Motion state changed %d -> %d", state_.in_motion, moving);
  state_.in_motion = moving;
  if (moving) {
    current_latency_ns_ = config_.latency_ns;
    collector_.OnSessionStart();
  } else {
    current_latency_ns_ = config_.initial_latency_ns;
    collector_.OnSessionEnd();
    state_.activity_seen = state_.steps_seen = false;
    CancelGatingTimer();
  }
  ConfigureStepSensor();
  UpdateMotionState();
  if (callback_ != nullptr) callback_->OnMotionEvent(moving);
}

void MotionDetector::DebugDump() const {
  const MotionStats stats = collector_.Get();
  chreDebugDumpLog("  Motion: started %d in_motion %d sessions %u enabled %u\n", started_,
                   state_.in_motion, static_cast<unsigned>(stats.session_count),
                   static_cast<unsigned>(stats.enable_count));
}

// --- Motion state tracker ---

MotionStateTracker::~MotionStateTracker() { CancelTimer(timer_); }

void MotionStateTracker::Notify() {
  const bool state = Effective();
  if (notify_next_) {
    notify_next_ = false;
    if (callback_ != nullptr) callback_->OnMotionStateTrackerEvent(state);
  } else if (state != last_notified_ && callback_ != nullptr) {
    callback_->OnMotionStateTrackerEvent(state);
  }
  last_notified_ = state;
}

void MotionStateTracker::SetMotionDetectorState(bool moving) {
  detector_state_ = moving;
  Notify();
}

void MotionStateTracker::StartOverrideState(uint64_t duration_ms, bool value) {
  if (duration_ms == 0) return;
  CancelTimer(timer_);
  const uint64_t ns = duration_ms > UINT64_MAX / 1'000'000 ? UINT64_MAX : duration_ms * 1'000'000;
  timer_ = chreTimerSet(ns, &timer_, true);
  if (timer_ == kInvalidTimer) {
    PW_LOG_ERROR("Error in starting motion state override timer.");
    return;
  }
  override_active_ = true;
  override_value_ = value;
  Notify();
}

void MotionStateTracker::StopOverrideState() {
  if (!override_active_) return;
  override_active_ = false;
  if (timer_ != kInvalidTimer) {
    if (chreTimerCancel(timer_)) {
      timer_ = kInvalidTimer;
    } else {
      PW_LOG_ERROR("Error in stopping motion state override timer %u",
                   static_cast<unsigned>(timer_));
    }
  }
  Notify();
}

bool MotionStateTracker::HandleTimerEvent(const void* cookie) {
  if (cookie != &timer_) return false;
  timer_ = kInvalidTimer;
  StopOverrideState();
  return true;
}

// --- Idle detector ---

IdleDetector::~IdleDetector() { UnregisterAll(); }

size_t IdleDetector::GetKeyIndex(uint16_t handle) const {
  for (size_t i = 0; i < kMaxClients; ++i) {
    if (entries_[i].used && entries_[i].key == handle) return i;
  }
  return kMaxClients;
}

size_t IdleDetector::GetRegisteredCount() const {
  size_t count = 0;
  for (const Entry& entry : entries_) count += entry.used ? 1 : 0;
  return count;
}

void IdleDetector::StopTimer(IdleDetectorConfig& config) {
  if (config.timer_id != kInvalidTimer) {
    if (!chreTimerCancel(config.timer_id)) {
      PW_LOG_ERROR("Error in stopping idle timer %u", static_cast<unsigned>(config.timer_id));
    }
    PW_LOG_DEBUG("Stopped idle timer: id = %u", static_cast<unsigned>(config.timer_id));
  }
  config.timer_id = kInvalidTimer;
}

bool IdleDetector::Register(uint16_t handle, const IdleDetectorConfig& config) {
  if (config.timeout_ns == 0) {
    PW_LOG_WARN("Invalid IdleDetectTime: idle_detect_ns is 0");
    return false;
  }
  if (!IsValidConnectionHandle(handle)) {
    PW_LOG_WARN("Invalid IdleDetectorConfig: Invalid connection handle: %#hx", handle);
    return false;
  }
  if (GetKeyIndex(handle) < kMaxClients) return false;  // already registered
  for (Entry& entry : entries_) {
    if (entry.used) continue;
    entry.used = true;
    entry.enabled = false;
    entry.key = handle;
    entry.value = config;
    entry.value.conn_handle = handle;
    entry.value.timer_id = kInvalidTimer;
    entry.value.start_count = 0;
    return true;
  }
  return false;  // full
}

bool IdleDetector::Unregister(uint16_t handle) {
  const size_t index = GetKeyIndex(handle);
  if (index >= kMaxClients) return false;
  StopTimer(entries_[index].value);
  entries_[index] = Entry{};
  return true;
}

bool IdleDetector::UnregisterAll() {
  for (Entry& entry : entries_) {
    if (!entry.used) continue;
    StopTimer(entry.value);
    entry = Entry{};
  }
  return true;
}

bool IdleDetector::StartTimer(Entry& entry) {
  IdleDetectorConfig& config = entry.value;
  StopTimer(config);
  ++config.start_count;
  config.timer_start_ns = Now();
  config.timer_id = chreTimerSet(config.timeout_ns, &config.timer_id, true);
  if (config.timer_id == kInvalidTimer) {
    PW_LOG_ERROR("Error in configuring idle timer.");
    return false;
  }
  PW_LOG_DEBUG("Started idle timer: connection_handle = %#hx, timeout_ns = %llu, id = %u",
               config.conn_handle, static_cast<unsigned long long>(config.timeout_ns),
               static_cast<unsigned>(config.timer_id));
  return true;
}

bool IdleDetector::StartIdleTimer(uint16_t handle) {
  const size_t index = GetKeyIndex(handle);
  if (index >= kMaxClients) {
    PW_LOG_WARN("Idle detector could not lookup client with connection handle %#hx", handle);
    return false;
  }
  return StartTimer(entries_[index]);
}

bool IdleDetector::StopIdleTimer(uint16_t handle) {
  const size_t index = GetKeyIndex(handle);
  if (index >= kMaxClients) {
    PW_LOG_WARN("Idle detector could not lookup client with connection handle %#hx", handle);
    return false;
  }
  StopTimer(entries_[index].value);
  return true;
}

bool IdleDetector::Enable(uint16_t handle) {
  const size_t index = GetKeyIndex(handle);
  if (index >= kMaxClients) return false;
  entries_[index].enabled = true;
  if (!StartTimer(entries_[index])) {
    entries_[index].enabled = false;
    return false;
  }
  return true;
}

void IdleDetector::EnableAll() {
  for (Entry& entry : entries_) {
    if (!entry.used) continue;
    entry.enabled = true;
    StartTimer(entry);
  }
}

void IdleDetector::DisableAll() {
  for (Entry& entry : entries_) {
    if (!entry.used) continue;
    entry.enabled = false;
    StopTimer(entry.value);
  }
}

bool IdleDetector::HandleEvent(uint16_t event_type, const void* data) {
  if (event_type != kEventTimer) return false;
  for (size_t i = 0; i < kMaxClients; ++i) {
    IdleDetectorConfig& config = entries_[i].value;
    if (!entries_[i].used || data != &config.timer_id) continue;
    PW_LOG_DEBUG("Idle timer fired: connection_handle = %#hx, timer_id = %u", config.conn_handle,
                 static_cast<unsigned>(config.timer_id));
    config.timer_id = kInvalidTimer;
    if (!entries_[i].enabled) {
      PW_LOG_WARN("Received timer event for an idle detector client which is not enabled");
      return false;
    }
    if (callback_ != nullptr) callback_->OnIdleEvent(config);
    return true;
  }
  return false;
}

}  // namespace dck
