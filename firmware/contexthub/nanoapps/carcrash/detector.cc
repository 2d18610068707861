// Watches accelerometer samples for a crash, then confirms or rejects it using activity and GPS
// data. state_ drives the flow: 0 is stopped, 1 is monitoring, and 2 is waiting for evidence after
// a suspected crash. In state 1 each sample updates two sliding integrals, whose per-second peaks
// can lead to ConfirmCrash(). Early checks there may reject at once; otherwise a GPS count or a
// timer, whichever comes first, runs ConfirmCrashFinal(). Verdicts leave through
// ReportCarCrashEvent(), which hands the snapshot to the listener and then resets part of it.
#define PW_LOG_MODULE_NAME "CarCrash"

#include "carcrash/detector.h"

#include <cmath>

#include "algorithms/common/latlngutils.h"
#include "carcrash/config.h"
#include "carcrash/format.h"
#include "pw_log/log.h"

namespace carcrash {
namespace {

constexpr uint32_t kGnssLocationCapability = 1;
constexpr size_t kMagnitudeCapacity = 400;

uint64_t Now() { return chreGetTime(); }

// activities_ takes plain function pointers, so the detector travels as the context pointer and is
// cast back here.
void OnSampleThunk(void* context, ActivityType type, float confidence) {
  static_cast<CarCrashDetector*>(context)->OnActivitySample(type, confidence);
}

void OnTransitionThunk(void* context, ActivityType type) {
  static_cast<CarCrashDetector*>(context)->OnActivityTransition(type);
}

}  // namespace

CarCrashDetector::CarCrashDetector(SensorManager& sensors, GpsTracker& gps,
                                   audio::AudioManagerNoOp&, SleepStateTracker& sleep)
    : sensors_(sensors),
      gps_(gps),
      sleep_(sleep),
      activities_(&OnSampleThunk, &OnTransitionThunk, this) {
  gps_.SetXGpsEventsReadyListener(this);
}

// The timer carries the address of confirm_timer_ as its cookie, so it must not outlive the
// object.
CarCrashDetector::~CarCrashDetector() { CancelConfirmTimer(); }

// Sensors are not requested here; that happens when OnActivityTransition() reports the start of a
// ride.
void CarCrashDetector::Start() {
  // Decided once per start, so a later change of use_gps takes effect at the next Start().
  gps_allowed_ = (chreGnssGetCapabilities() & kGnssLocationCapability) != 0 &&
                 GetConfig().sensor_config.use_gps;
  gesture_.Reset();
  corruption_.Reset();
  activities_.Start();
  state_ = 1;
  in_car_ = kNotInCar;
}

void CarCrashDetector::Stop() {
  state_ = 0;
  CancelConfirmTimer();
  if (gps_allowed_) {
    gps_.Stop();
    gps_.StopCountingGpsEvents();
  }
  activities_.Stop();
  EnableOrDisableInCarSensors(false);
}

void CarCrashDetector::OnConfigUpdated() {
  corruption_.OnConfigUpdated();
  free_fall_.OnConfigUpdated();
}

// Converts a window length to a sample count, with one extra because n intervals need n + 1
// samples. At 5 ms per sample, 1000 ms gives 201, while 2000 ms gives 401 and is capped to 399. A
// zero interval is replaced by 1 to avoid dividing by zero.
size_t CarCrashDetector::WindowSamples(uint32_t window_ms) const {
  uint64_t interval = GetConfig().sensor_config.accel_interval_ns;
  if (interval == 0) interval = 1;
  const uint64_t n = uint64_t{window_ms} * 1'000'000 / interval + 1;
  // The running sum reaches back at most over the magnitudes held.
  return n > kMagnitudeCapacity - 1 ? kMagnitudeCapacity - 1 : static_cast<size_t>(n);
}

void CarCrashDetector::OnAccelerometerSamples(const chreSensorThreeAxisData& data) {
  accel_samples_ += data.header.readingCount;
  uint64_t time = data.header.baseTimestamp;
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    const auto& reading = data.readings[i];
    // CHRE gives each delta relative to the reading before it, so the times have to be summed in
    // order.
    time += reading.timestampDelta;
    OnSample(time, reading.values[0], reading.values[1], reading.values[2]);
  }
}

void CarCrashDetector::OnSample(uint64_t time_ns, float x, float y, float z) {
  // In state 2 the peaks and snapshot_.accel stay frozen, which keeps the samples around the
  // suspected crash, while the gesture check below still runs.
  if (state_ == 1) {
    DetectAndHandleAccelerometerCorruption(time_ns, x, y, z);
    magnitudes_.kick_push(std::sqrt(x * x + y * y + z * z));
    snapshot_.accel.kick_push(AccelEvent{time_ns / 1'000'000, x, y, z});
    free_fall_.OnSample(time_ns / 1'000'000, x, y, z);
    UpdateAccelMagnitudeIntegrations();
    CheckPeakIntegrations(time_ns);
  }
  if (gesture_.Detect(time_ns, x)) {
    PW_LOG_INFO("health gesture detected.");
    if (listener_ != nullptr) listener_->OnHealthEvent();
  }
}

void CarCrashDetector::DetectAndHandleAccelerometerCorruption(uint64_t time_ns, float x, float y,
                                                              float z) {
  const CorruptionType type = corruption_.OnData(time_ns, {x, y, z});
  if (type == kCorruptionNone) return;
  PW_LOG_WARN("Accel corruption detected, type=%u", static_cast<unsigned>(type));
  last_fault_ns_ = Now();
  fault_seen_ = true;
  // The listener gets the samples before the faulty one, since OnSample() adds the current sample
  // to snapshot_.accel afterwards.
  if (listener_ != nullptr) listener_->OnAccelerometerCorruption(type, snapshot_.accel);
  corruption_.Reset();
}

// Keeps sum equal to the sum of neighbouring pairs in the window by adding the newest pair and
// dropping the oldest, so it must run exactly once per pushed magnitude. The very first sample is
// added alone and taken out again when count reaches window. With window 3 and magnitudes 10, 12,
// 14, 16, sum goes 10, 32, 48, 56, and 48 is (10+12)+(12+14).
void CarCrashDetector::UpdateAccelMagnitudeTrapezoidalSum(size_t window, float& sum) {
  const size_t count = magnitudes_.size();
  sum += magnitudes_[count - 1];
  if (count >= 2) sum += magnitudes_[count - 2];
  if (count >= window) {
    sum -= magnitudes_[count - window];
    if (count > window) sum -= magnitudes_[count - window - 1];
  }
}

void CarCrashDetector::UpdateAccelMagnitudeIntegrations() {
  const auto& config = GetConfig();
  const float dt_s = static_cast<float>(config.sensor_config.accel_interval_ns) * 1e-9f;
  UpdateAccelMagnitudeTrapezoidalSum(WindowSamples(config.crash_detector_config.window_a_ms),
                                     sum_a_);
  // The trapezoidal rule weights each pair by half the sample interval, here in seconds.
  integration_a_ = sum_a_ * dt_s * 0.5f;
  UpdateAccelMagnitudeTrapezoidalSum(WindowSamples(config.crash_detector_config.window_b_ms),
                                     sum_b_);
  integration_b_ = sum_b_ * dt_s * 0.5f;
}

// Tracks the highest integral of each whole second and judges a second when the first sample of a
// later one arrives. A peak counts if it passed its threshold and the following second was lower.
// With threshold_a 20 and peaks 8, 30, 12, the end of the third second gives 12 < 30 and 30 > 20,
// so 30 counts.
void CarCrashDetector::CheckPeakIntegrations(uint64_t time_ns) {
  const uint64_t second = time_ns / 1'000'000'000;
  if (second == current_second_) {
    if (integration_a_ > current_peak_a_) current_peak_a_ = integration_a_;
    if (integration_b_ > current_peak_b_) {
      current_peak_b_ = integration_b_;
      current_peak_b_ns_ = time_ns;
    }
    return;
  }
  const auto& detector = GetConfig().crash_detector_config;
  if (detector.verbose_logging) {
    PW_LOG_DEBUG("new second, current_peak_a=%f, last_peak_a=%f",
                 static_cast<double>(current_peak_a_), static_cast<double>(last_peak_a_));
  }
  // Stored before any confirmation, because ComputePreCrashEnergyLevel() expects the newest second
  // at the end of peaks_.
  peaks_.kick_push(current_peak_b_);
  const bool a = current_peak_a_ < last_peak_a_ && last_peak_a_ > detector.threshold_a;
  const bool b = current_peak_b_ < last_peak_b_ && last_peak_b_ > detector.threshold_b;
  const bool trigger = detector.require_both_peaks ? (a && b) : (a || b);
  if (trigger) {
    const std::optional<FreeFall> fall = free_fall_.GetLongestFreeFallInWindow();
    // A long enough free fall suggests that the device was dropped, so the impact is not treated
    // as a crash.
    if (fall.has_value() && fall->duration_ms >= detector.min_free_fall_ms) {
      PW_LOG_INFO("skip, longest_free_fall_ms=%llu",
                  static_cast<unsigned long long>(fall->duration_ms));
    } else {
      // Has to run before the peaks are shifted below, because TakeSnapshot() reads the last_peak_
      // fields as the crash.
      ConfirmCrash();
    }
  }
  last_peak_a_ = current_peak_a_;
  last_peak_b_ = current_peak_b_;
  last_peak_b_ns_ = current_peak_b_ns_;
  current_peak_a_ = 0;
  current_peak_b_ = 0;
  current_second_ = second;
}

// Runs the checks that need no further data. The listener gets its early event before any of them,
// so that event may be followed by a rejection. A rejection leaves state_ at 1, and monitoring
// simply goes on.
void CarCrashDetector::ConfirmCrash() {
  const auto& config = GetConfig();
  const auto& detector = config.crash_detector_config;
  PW_LOG_INFO("confirm");
  if (listener_ != nullptr) listener_->OnCarCrashEarlyEvent();
  // Must come before the checks, which read the confidence and energy it computes.
  TakeSnapshot();
  if (fault_seen_ &&
      Now() < last_fault_ns_ + MsToNsSaturating(config.sensor_fault_config.fault_veto_ms)) {
    PW_LOG_INFO("confirm fail: sensor fault");
    ReportCarCrashEvent(kRejectSensorFault);
    return;
  }
  if (detector.bypass_pre_checks) {
    PW_LOG_INFO("pre-event activity check bypassed");
  } else if (in_car_ != kInCar ||
             snapshot_.in_vehicle_confidence < detector.min_in_vehicle_confidence) {
    PW_LOG_INFO("confirm fail: not in car.");
    ReportCarCrashEvent(kRejectNotInCar);
    return;
  }
  if (snapshot_.pre_crash_energy > detector.max_pre_crash_energy) {
    PW_LOG_INFO("confirm fail: high energy before cc");
    ReportCarCrashEvent(kRejectHighEnergy);
    return;
  }
  state_ = 2;
  snapshot_.post_audio.clear();
  if (gps_allowed_) {
    gps_.StartContinuousTracking();
    const uint32_t wait = detector.gps_events_to_wait;
    // The tracker counts in 16 bits, so a larger setting is clamped to 65535 instead of wrapping
    // to a small number.
    gps_.StartCountingGpsEvents(static_cast<uint16_t>(wait > UINT16_MAX ? UINT16_MAX : wait));
  }
  CancelConfirmTimer();
  // This one-shot timer ends the wait if the GPS fixes do not arrive or GPS is not allowed.
  confirm_timer_ =
      chreTimerSet(MsToNsSaturating(detector.confirm_timeout_ms), &confirm_timer_, true);
}

void CarCrashDetector::CancelConfirmTimer() {
  if (confirm_timer_ != CHRE_TIMER_INVALID) chreTimerCancel(confirm_timer_);
  // Also makes HandleEvent() ignore an expiry that is delivered after the cancel.
  confirm_timer_ = CHRE_TIMER_INVALID;
}

void CarCrashDetector::OnXGpsEventsReady() {
  // A count that completes outside the waiting state has no suspected crash to judge.
  if (state_ != 2) return;
  CancelConfirmTimer();
  ConfirmCrashFinal();
}

// Judges the suspected crash from the fixes received around it. Monitoring resumes first, so each
// return path leaves the detector in state 1. Missing fixes do not cause a rejection unless
// require_post_crash_fixes is set.
void CarCrashDetector::ConfirmCrashFinal() {
  const auto& config = GetConfig();
  const auto& detector = config.crash_detector_config;
  PW_LOG_INFO("confirm final");
  state_ = 1;
  if (gps_allowed_) gps_.StopCountingGpsEvents();
  if (in_car_ == kInCar) {
    if (gps_allowed_) gps_.StartScatteredTracking(config.sensor_config.scattered_gps_interval_ms);
  } else {
    // OnActivityTransition() leaves the sensors alone during state 2, so a ride that ended in the
    // meantime is shut down here.
    EnableOrDisableInCarSensors(false);
  }
  const uint64_t crash_ns = MsToNsSaturating(snapshot_.crash_time_ms);
  const GpsTracker::Buffer& fixes = gps_.GetGpsBuffer();
  const size_t size = fixes.size();
  const uint64_t gap_ns = MsToNsSaturating(detector.pre_crash_gap_ms);
  // The value size stands for "no such fix" in both indexes.
  size_t first_post = size, last_pre = size;
  for (size_t i = 0; i < size; ++i) {
    if (first_post == size && fixes[i].receive_ns > crash_ns) first_post = i;
    // The first test keeps the subtraction from wrapping below zero. With a crash at 100 s and a
    // gap of 5 s, last_pre ends at the newest fix received before 95 s.
    if (crash_ns >= gap_ns && fixes[i].receive_ns < crash_ns - gap_ns) last_pre = i;
  }
  PW_LOG_INFO("total gps events: %zu, first post-crash: %zu, last pre-crash: %zu", size, first_post,
              last_pre);
  if (detector.bypass_pre_checks) {
    PW_LOG_INFO("pre-event gps check bypassed");
  } else if (first_post < size && last_pre < size &&
             crash_ns - fixes[last_pre].receive_ns <
                 MsToNsSaturating(detector.max_pre_fix_age_ms)) {
    const GpsEvent& pre = fixes[last_pre];
    const GpsEvent& post = fixes[first_post];
    const float distance = chre::nanoapps::common::latlngutils::CalculateDistanceM(
        pre.latitude, pre.longitude, post.latitude, post.longitude);
    // Both signs of standing still are needed; a short distance with enough speed before the crash
    // passes.
    if (distance < detector.min_pre_crash_distance_m && pre.speed < detector.min_pre_crash_speed) {
      PW_LOG_INFO("confirm fail: no move before cc. dist=%f, speed=%f",
                  static_cast<double>(distance), static_cast<double>(pre.speed));
      ReportCarCrashEvent(kRejectNoMovement);
      return;
    }
  }
  const uint64_t settle_ns = MsToNsSaturating(detector.post_crash_settle_ms);
  // Saturates so that a huge settle time excludes the fixes instead of wrapping round to include
  // early ones.
  const uint64_t settled = crash_ns > UINT64_MAX - settle_ns ? UINT64_MAX : crash_ns + settle_ns;
  float max_speed = 0;
  for (size_t i = first_post; i < size; ++i) {
    if (fixes[i].receive_ns >= settled && fixes[i].speed > max_speed) max_speed = fixes[i].speed;
  }
  if (max_speed > detector.max_post_crash_speed) {
    PW_LOG_INFO("confirm fail: too fast after cc. speed=%f", static_cast<double>(max_speed));
    ReportCarCrashEvent(kRejectTooFast);
    return;
  }
  // With 12 fixes held, first_post 8 and 5 fixes wanted, 13 > 12 rejects, since just 4 arrived
  // after the crash.
  if (detector.require_post_crash_fixes && first_post + detector.gps_events_to_wait > size) {
    PW_LOG_INFO("insufficient GPS default to negative");
    ReportCarCrashEvent(kRejectTooFewFixes);
    return;
  }
  PW_LOG_INFO("is audio available = %d", 0);
  PW_LOG_INFO("confirm success: cc.");
  ReportCarCrashEvent(kCrashConfirmed);
}

void CarCrashDetector::TakeSnapshot() {
  // The crash time comes from the b peak even when the a peak alone set off the trigger.
  snapshot_.crash_time_ms = last_peak_b_ns_ / 1'000'000;
  snapshot_.peak_a = last_peak_a_;
  snapshot_.peak_b = last_peak_b_;
  snapshot_.in_vehicle_confidence = CalculateInVehicleConfidence();
  snapshot_.pre_crash_energy = ComputePreCrashEnergyLevel();
  snapshot_.last_audio_ns = 0;
  snapshot_.pre_fixes.clear();
  const GpsTracker::Buffer& fixes = gps_.GetGpsBuffer();
  // Keeps at most the 10 newest fixes, oldest first.
  const size_t first = fixes.size() > 10 ? fixes.size() - 10 : 0;
  for (size_t i = first; i < fixes.size(); ++i) snapshot_.pre_fixes.push(fixes[i]);
}

void CarCrashDetector::CompleteSnapshot() {
  snapshot_.post_fixes.resize(0);
  const uint64_t crash_ns = MsToNsSaturating(snapshot_.crash_time_ms);
  const GpsTracker::Buffer& fixes = gps_.GetGpsBuffer();
  // Stops when full, so the fixes closest to the crash are the ones kept.
  for (size_t i = 0; i < fixes.size() && !snapshot_.post_fixes.full(); ++i) {
    if (fixes[i].receive_ns > crash_ns) snapshot_.post_fixes.push_back(fixes[i]);
  }
}

// The snapshot is reset as soon as the listener returns, so a listener must copy what it needs
// during the call. pre_activities is left in place because it is a rolling history that the next
// crash check reads.
void CarCrashDetector::ReportCarCrashEvent(CarCrashFinalizationStatus status) {
  CompleteSnapshot();
  if (listener_ != nullptr) listener_->OnCarCrashEvent(status, snapshot_);
  snapshot_.crash_time_ms = 0;
  snapshot_.peak_a = snapshot_.peak_b = 0;
  snapshot_.in_vehicle_confidence = 0;
  snapshot_.post_activities.resize(0);
  snapshot_.post_fixes.resize(0);
  snapshot_.pre_audio.clear();
  snapshot_.post_audio.clear();
  snapshot_.last_audio_ns = 0;
}

// Returns the share of in-vehicle results among the newest in_vehicle_history entries, or 0 if
// there are none. With a history of 5 but 3 entries held, 2 of them in-vehicle, the result is 2/3.
float CarCrashDetector::CalculateInVehicleConfidence() const {
  const auto& activities = snapshot_.pre_activities;
  if (activities.empty()) return 0;
  const int32_t history = GetConfig().crash_detector_config.in_vehicle_history;
  size_t n = history <= 0 ? 0 : static_cast<size_t>(history);
  if (n > activities.size()) n = activities.size();
  if (n == 0) return 0;
  size_t in_vehicle = 0;
  for (size_t i = activities.size() - n; i < activities.size(); ++i) {
    if (activities[i].type == kActivityInVehicle) ++in_vehicle;
  }
  return static_cast<float>(in_vehicle) / static_cast<float>(n);
}

// Averages the b peaks of energy_window_s seconds, ending energy_skip_s seconds before the newest.
// With 10 peaks, skip 3 and window 5, entries 2 to 6 are averaged. Too little history gives 0.
float CarCrashDetector::ComputePreCrashEnergyLevel() {
  const auto& detector = GetConfig().crash_detector_config;
  const size_t count = peaks_.size();
  const size_t skip = detector.energy_skip_s;
  const size_t window = detector.energy_window_s;
  // Marks the crash seconds for good, so a later call does not count them as ordinary driving.
  // Real peaks start at 0 and can only rise, so -1 cannot be mistaken for one.
  for (size_t i = 0; i < (skip < count ? skip : count); ++i) peaks_[count - 1 - i] = -1.0f;
  if (count < skip + window) return 0;
  float sum = 0;
  size_t used = 0;
  for (size_t i = count - skip - window; i < count - skip; ++i) {
    if (peaks_[i] == -1.0f) continue;
    sum += peaks_[i];
    ++used;
  }
  return used == 0 ? 0 : sum / static_cast<float>(used);
}

void CarCrashDetector::OnActivitySample(ActivityType type, float confidence) {
  const ActivityEvent event{Now(), type, confidence};
  // Results during the wait are kept apart as post-crash evidence; once that list is full, later
  // ones are dropped.
  if (state_ == 2) {
    if (snapshot_.post_activities.full()) {
      PW_LOG_WARN("post activity overflow");
      return;
    }
    snapshot_.post_activities.push_back(event);
  } else {
    snapshot_.pre_activities.kick_push(event);
  }
}

// Anything other than in-vehicle counts as out of the car, and a repeated state is ignored so that
// enter_car_ns_ keeps the start of the ride.
void CarCrashDetector::OnActivityTransition(ActivityType type) {
  const InCarState next = type == kActivityInVehicle ? kInCar : kNotInCar;
  if (next == in_car_) return;
  in_car_ = next;
  if (next == kNotInCar) {
    const uint64_t duration = Now() - enter_car_ns_;
    in_car_total_ns_ += duration;
    segments_.kick_push(InCarSegment{enter_car_ns_, duration, false});
    PW_LOG_INFO("exit car, duration=%llus",
                static_cast<unsigned long long>(duration / 1'000'000'000));
    if (listener_ != nullptr) listener_->OnInCarStateChanged(kNotInCar);
  } else {
    enter_car_ns_ = Now();
    PW_LOG_INFO("enter car");
    if (listener_ != nullptr) listener_->OnInCarStateChanged(kInCar);
  }
  // In state 2 the GPS and accelerometer must keep running for the pending verdict, so
  // ConfirmCrashFinal() applies the change later.
  if (state_ == 1) EnableOrDisableInCarSensors(next == kInCar);
}

void CarCrashDetector::EnableOrDisableInCarSensors(bool on) {
  const auto& config = GetConfig();
  if (on) {
    if (gps_allowed_) {
      gps_.StartPassive();
      if (IsGpsRequestAllowedInSleepSession()) {
        gps_.StartScatteredTracking(config.sensor_config.scattered_gps_interval_ms);
      }
    }
    // With sensors_always_on set, neither branch touches the sensors, and a ride changes just the
    // GPS use.
    if (!config.sensor_config.sensors_always_on) sensors_.StartSensors(true, false, false);
  } else {
    if (gps_allowed_) {
      gps_.StopPassive();
      gps_.Stop();
    }
    if (!config.sensor_config.sensors_always_on) sensors_.StopSensors();
  }
}

bool CarCrashDetector::IsGpsRequestAllowedInSleepSession() {
  // The order matters: IsFirstCallInCurrentSleepSession() uses up the single allowance, so it must
  // be asked only when the limit applies.
  if (!GetConfig().crash_detector_config.limit_gps_in_sleep || !sleep_.active_sleep()) return true;
  return sleep_.IsFirstCallInCurrentSleepSession();
}

bool CarCrashDetector::HandleEvent(uint32_t sender, uint16_t event_type, const void* data) {
  if (event_type == kEventTimer && data == &confirm_timer_ &&
      confirm_timer_ != CHRE_TIMER_INVALID) {
    // The one-shot timer has already fired, so its handle is dropped before the verdict instead of
    // being cancelled.
    confirm_timer_ = CHRE_TIMER_INVALID;
    ConfirmCrashFinal();
    return true;
  }
  if (activities_.HandleEvent(sender, event_type, data)) return true;
  if (event_type == kEventDebugDump) DebugDump();
  // A debug dump is reported as unhandled, so the caller can still offer it to others.
  return false;
}

void CarCrashDetector::DebugDump() {
  char text[12];
  chreDebugDumpLog("Detector: state=%d, in_car_state=%d, ", state_, in_car_);
  if (in_car_ == kInCar) {
    FormatNanoseconds(Now() - enter_car_ns_, text);
    chreDebugDumpLog("enter_car=%s ago, ", text);
  }
  chreDebugDumpLog("in_car_segments=%zu\n", segments_.size());
  for (size_t i = 0; i < segments_.size(); ++i) {
    FormatNanoseconds(Now() - segments_[i].start_ns, text);
    chreDebugDumpLog("  Segment: start=%s ago, ", text);
    FormatNanoseconds(segments_[i].duration_ns, text);
    chreDebugDumpLog("duration=%s\n", text);
  }
}

// Returns the totals since the last call and zeroes them. A ride still under way is missing from
// in_car_ns, because its time is added on exit.
SessionStats CarCrashDetector::CompleteSession() {
  SessionStats stats;
  stats.accel_samples = accel_samples_;
  stats.in_car_ns = in_car_total_ns_;
  for (size_t i = 0; i < segments_.size() && i < 20; ++i) {
    stats.segment_secs[stats.segment_count++] =
        static_cast<uint32_t>(segments_[i].duration_ns / 1'000'000'000);
  }
  accel_samples_ = 0;
  in_car_total_ns_ = 0;
  return stats;
}

}  // namespace carcrash
