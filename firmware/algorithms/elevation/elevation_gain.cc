// Turns barometer, step and GNSS samples into elevation gain, floors climbed and absolute
// elevation, and hands them to a listener. Barometer samples drive the work: each averaged
// pressure updates the elevation filter, whose relative elevation goes through the gain estimator,
// and a positive gain then goes on to the floor counter. Steps only feed the activity state, and
// gain is looked for only while that state is active. GNSS altitudes correct the filter and may
// lead to a configuration poll.
#define PW_LOG_MODULE_NAME "Elevation"

#include "morvel/sensors/elevation/elevation_gain.h"

#include <array>
#include <cmath>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"

namespace morvel::sensors::elevation {

// --- Telemetry ---------------------------------------------------------------

ElevationTelemetryLogger& ElevationTelemetryLogger::GetSingleton() {
  static ElevationTelemetryLogger logger;
  return logger;
}

void ElevationTelemetryLogger::Increment(int counter) {
  if (counter >= 0 && counter < kCounters) ++counters_[counter];
}

void ElevationTelemetryLogger::Clear() { *this = ElevationTelemetryLogger(); }

bool ElevationTelemetryLogger::TrySendTelemetryData(int64_t t_ns) {
  const int64_t now_ms = t_ns / 1'000'000;
  if (now_ms - last_report_ms_ < kReportIntervalMs) return false;
  std::array<int32_t, kCounters> counters{};
  for (int i = 0; i < kCounters; ++i) counters[static_cast<size_t>(i)] = counters_[i];
  TelemetryWrapper::LogElevationEstimationStatsReported(now_ms, last_report_ms_, counters);
  last_report_ms_ = now_ms;
  for (int32_t& c : counters_) c = 0;
  return true;
}

// --- Activity ------------------------------------------------------------------

void ActivityStateEstimator::AddStepCountEvent(int64_t t_ns) {
  // A step after too long a gap starts a new streak and is its first step, hence 1 and not 0.
  if (t_ns - last_step_ns_ > params_.largest_step_gap_ns) {
    consecutive_steps_ = 1;
  } else {
    ++consecutive_steps_;
  }
  if (consecutive_steps_ >= params_.steps_needed) last_active_ns_ = t_ns;
  last_step_ns_ = t_ns;
}

// A non-pedestrian outdoor workout is active without steps, and treadmill and swimming never are,
// whatever the steps say. In other modes the state lasts until active_hold_ns after the last
// qualifying step, that moment included; zero in last_active_ns_ means no streak has been long
// enough yet.
bool ActivityStateEstimator::IsActive(int64_t t_ns) const {
  switch (workout_mode_) {
    case distance_elevation_Request_WorkoutMode_OUTDOOR_NON_PEDESTRIAN:
      return true;
    case distance_elevation_Request_WorkoutMode_TREADMILL:
    case distance_elevation_Request_WorkoutMode_SWIMMING:
      return false;
    default:
      return t_ns > 0 && last_active_ns_ > 0 && t_ns <= last_active_ns_ + params_.active_hold_ns;
  }
}

void ActivityStateEstimator::StartWorkout(uint8_t mode) {
  if (mode == 0) return;
  workout_mode_ = mode;
  params_ = kWorkoutActivityStateParameters;
}

// The step streak and the last active time survive, so a user who was walking stays active under
// the always-on parameters for as long as their hold allows.
void ActivityStateEstimator::StopWorkout() {
  workout_mode_ = 0;
  params_ = kAlwaysOnActivityStateParameters;
}

void ActivityStateEstimator::Reset() { *this = ActivityStateEstimator(); }

void ActivityStateEstimator::DebugDump(DumpSink sink) const {
  sink("\n Activity State");
  sink("\n  Last step time ns: %lli", static_cast<long long>(last_step_ns_));
  sink("\n  Last active time ns: %lli", static_cast<long long>(last_active_ns_));
  sink("\n  Consecutive step count: %i", static_cast<int>(consecutive_steps_));
  sink("\n  Workout mode: %i", static_cast<int>(workout_mode_));
}

// --- Gain ----------------------------------------------------------------------

void ElevationGainEstimator::ClearClimb() {
  first_ = count_ = 0;
  reference_ = {0, 0.0f};
  peak_set_ = false;
  peak_m_ = 0.0f;
  climbing_ = false;
}

void ElevationGainEstimator::Reset() {
  ClearClimb();
  downsampler_.Reset();
}

void ElevationGainEstimator::Push(const ElevationData& d) {
  if (count_ == kBufferCapacity) DropOldest();
  buffer_[(first_ + count_) % kBufferCapacity] = d;
  ++count_;
}

void ElevationGainEstimator::DropOldest() {
  if (count_ == 0) return;
  first_ = (first_ + 1) % kBufferCapacity;
  --count_;
}

float ElevationGainEstimator::UpdateElevationGain(int64_t t_ns, float elevation_m, bool active) {
  if (!active) {
    // Forgetting the climb while inactive keeps height covered without steps, as in a lift, from
    // being counted once steps resume.
    ClearClimb();
    return 0.0f;
  }
  float mean = 0.0f;
  if (!downsampler_.Update(static_cast<uint64_t>(t_ns), elevation_m, &mean)) return 0.0f;
  UpdateElevationGainBuffer(t_ns, mean);
  return CalculateElevationGain();
}

void ElevationGainEstimator::UpdateElevationGainBuffer(int64_t t_ns, float elevation_m) {
  // The order matters: the jump check needs the new sample next to its predecessor, and the loop
  // below then drops leading samples higher than their successor. The window so starts at a low
  // point: 2.0, 1.5, 1.8 becomes 1.5, 1.8.
  Push({t_ns, elevation_m});
  ResetBufferIfMaximumThresholdsAreExceeded();
  while (count_ >= 2 && At(0).elevation_m > At(1).elevation_m) DropOldest();
}

void ElevationGainEstimator::ResetBufferIfMaximumThresholdsAreExceeded() {
  if (count_ < 2) return;
  const float step = At(count_ - 1).elevation_m - At(count_ - 2).elevation_m;
  if (std::fabs(step) > params_.largest_step_m) {
    ClearClimb();
    if (faults_ != nullptr) faults_->CountGainBufferReset();
  }
}

float ElevationGainEstimator::CalculateElevationGain() {
  if (count_ < 2) return 0.0f;
  // Copies, because the peak reset below rewrites the buffer while both values are still needed.
  const ElevationData oldest = At(0);
  const ElevationData latest = At(count_ - 1);
  if (peak_set_ && latest.elevation_m < peak_m_ - params_.peak_drop_m) {
    PW_LOG_DEBUG("[Elevation Gain] Resetting peak elevation");
    first_ = count_ = 0;
    Push(latest);
    peak_set_ = false;
  }
  const float rise = latest.elevation_m - oldest.elevation_m;
  // Starting and stopping have separate thresholds. A climb that has just started passes on to the
  // stop check in the same call, so its first gain can be reported at once.
  if (!climbing_) {
    if (rise < params_.start_climbing_rise_m) return 0.0f;
    PW_LOG_DEBUG("[Elevation Gain] Started climbing");
    climbing_ = true;
  }
  if (rise < params_.stop_climbing_rise_m) {
    PW_LOG_DEBUG("[Elevation Gain] Stopped climbing");
    climbing_ = false;
    return 0.0f;
  }
  // The reference is the sample of the last gain. Once it is older than the window, its height
  // gives way to that of the oldest sample, which is also how the first gain gets its base: for a
  // rise from 0 m to 2.5 m the base is 0.
  if (reference_.t_ns < oldest.t_ns) reference_.elevation_m = oldest.elevation_m;
  const float base = reference_.elevation_m;
  // Straight after a gain, base and peak are equal and any further rise counts. If the base has
  // moved to the window's start, the latest sample must first pass the old peak by peak_margin_m.
  const float threshold = peak_set_ && peak_m_ != base ? peak_m_ + params_.peak_margin_m : base;
  if (latest.elevation_m <= threshold) return 0.0f;
  // Measuring from the peak keeps height already reported from counting twice: after 2.5 m, a
  // sample at 3.0 m adds 0.5 m.
  const float gain = latest.elevation_m - (peak_set_ ? peak_m_ : base);
  peak_m_ = latest.elevation_m;
  peak_set_ = true;
  reference_ = latest;
  PW_LOG_INFO("[Elevation Gain] Gain of %f(m)", static_cast<double>(gain));
  return gain;
}

void ElevationGainEstimator::DebugDump(DumpSink sink) const {
  sink("\n Elevation Gain");
  sink("\n  Last elevation gain time ns: %lli", static_cast<long long>(reference_.t_ns));
  sink("\n  Reference elevation: %f", static_cast<double>(reference_.elevation_m));
  sink("\n  Is peak elevation set: %s", peak_set_ ? "true" : "false");
  sink("\n  Peak elevation: %f", static_cast<double>(peak_m_));
}

// --- Floors --------------------------------------------------------------------

int32_t FlightsOfStairsEstimator::UpdateFlightsOfStairsCnt(int64_t t_ns, float gain_m) {
  if (gain_m <= 0.0f) {
    PW_LOG_WARN("[Elevation] Negative gain reported to stair counter.");
    return 0;
  }
  // After a pause longer than kClimbGapNs the leftover height is dropped and the shorter first
  // floor applies again.
  if (t_ns - last_gain_ns_ > kClimbGapNs) {
    unreported_m_ = gain_m;
    first_floor_ = true;
  } else {
    unreported_m_ += gain_m;
  }
  last_gain_ns_ = t_ns;
  int32_t floors = 0;
  // One gain can complete several floors, and the height left over carries on to the next. With
  // 2.13 m for the first floor and 3 m for the others, a gain of 5.2 m in a new climb gives two
  // floors and leaves 0.07 m.
  for (float height = first_floor_ ? kFirstFloorM : kFloorM; unreported_m_ >= height;
       height = kFloorM) {
    unreported_m_ -= height;
    PW_LOG_INFO("[Elevation] Flight of stairs detected.");
    ++floors;
    first_floor_ = false;
  }
  return floors;
}

void FlightsOfStairsEstimator::Reset() { *this = FlightsOfStairsEstimator(); }

void FlightsOfStairsEstimator::DebugDump(DumpSink sink) const {
  sink("\n Flights of Stairs");
  sink("\n  Last flight of stairs time ns: %lli", static_cast<long long>(last_gain_ns_));
  sink("\n  First floor: %s", first_floor_ ? "true" : "false");
  sink("\n  Unreported elevation gain: %f", static_cast<double>(unreported_m_));
}

// --- Wrapper -------------------------------------------------------------------

ElevationGainWrapper::ElevationGainWrapper(ElevationTelemetryLogger* telemetry)
    : estimator_(kDefaultAbsoluteElevationFilterParameters, telemetry), gain_(telemetry) {
  ElevationGainWrapper::Reset();
}

void ElevationGainWrapper::Reset() {
  estimator_.Reset();
  gain_.Reset();
  flights_.Reset();
  activity_state_.Reset();
  pressure_downsampler_.Reset();
  last_active_ = false;
}

void ElevationGainWrapper::AddBarometerSample(int64_t t_ns, float pressure_hpa, float) {
  if (!IsValidPressureHpa(pressure_hpa)) {
    if (pressure_log_.ShouldLog(t_ns)) {
      PW_LOG_WARN("[Elevation] Invalid pressure value: %f", static_cast<double>(pressure_hpa));
    }
    return;
  }
  float mean = 0.0f;
  if (!pressure_downsampler_.Update(static_cast<uint64_t>(t_ns), pressure_hpa, &mean)) return;
  const bool active = activity_state_.IsActive(t_ns);
  if (active != last_active_ && activity_.is_set()) activity_(t_ns, active);
  last_active_ = active;
  estimator_.UpdateBarometer(t_ns, mean);
  if (!estimator_.IsInitialized()) {
    // The filter may start again at another height; without the reset that change could pass for a
    // climb.
    gain_.Reset();
    return;
  }
  if (listener_ != nullptr && estimator_.ShouldUpdateConfiguration()) {
    listener_->OnElevationConfigurationEvent(estimator_.GetConfiguration());
  }
  if (listener_ != nullptr && estimator_.IsReadyForPublication()) {
    listener_->OnAbsoluteElevationEvent(t_ns, estimator_.GetElevationM());
  }
  const float gain = gain_.UpdateElevationGain(t_ns, estimator_.GetRelativeElevationM(), active);
  if (gain <= 0.0f) return;
  if (listener_ != nullptr) listener_->OnElevationGainEvent(t_ns, gain);
  // The count runs without a listener too, so the leftover height stays right if one is attached
  // in mid-climb.
  const int32_t floors = flights_.UpdateFlightsOfStairsCnt(t_ns, gain);
  if (floors >= 1 && listener_ != nullptr) listener_->OnFlightsOfStairsEvent(t_ns, floors);
}

void ElevationGainWrapper::AddStepCounterStepInfo(int64_t t_ns, float) {
  activity_state_.AddStepCountEvent(t_ns);
}

void ElevationGainWrapper::AddGNSSSample(int64_t t_ns, int32_t latitude_e7, int32_t longitude_e7,
                                         float altitude_m, float, float vertical_accuracy_m) {
  if (!IsValidAltitudeM(altitude_m) || !IsValidVerticalAccuracyM(vertical_accuracy_m)) {
    if (altitude_log_.ShouldLog(t_ns)) {
      PW_LOG_WARN("[Elevation] Invalid altitude value: %f, %f", static_cast<double>(altitude_m),
                  static_cast<double>(vertical_accuracy_m));
    }
    return;
  }
  estimator_.UpdateGNSSAltitude(t_ns, latitude_e7, longitude_e7, altitude_m, vertical_accuracy_m);
  if (listener_ != nullptr && estimator_.ShouldPollForConfiguration()) {
    // GetConfigurationPoll also marks the poll as made, so it is called only when there is a
    // listener to deliver it to.
    listener_->OnElevationConfigurationPollEvent(estimator_.GetConfigurationPoll());
  }
}

void ElevationGainWrapper::StartWorkout(distance_elevation_Request_WorkoutMode mode) {
  // Only a fresh start puts the filter into warm-up; a resumed workout goes on with the filter as
  // it stands.
  estimator_.StartWarmup();
  ResumeWorkout(mode);
}

void ElevationGainWrapper::ResumeWorkout(distance_elevation_Request_WorkoutMode mode) {
  activity_state_.StartWorkout(static_cast<uint8_t>(mode));
  // A climb begun under the old parameters is dropped so that it isn't judged by the new
  // thresholds.
  gain_.Reset();
  gain_.SetParameters(kPedestrianWorkoutElevationGainParameters);
}

void ElevationGainWrapper::StopWorkout() {
  activity_state_.StopWorkout();
  gain_.Reset();
  gain_.SetParameters(kAlwaysOnElevationGainParameters);
}

void ElevationGainWrapper::SetElevationEstimatorConfiguration(
    const distance_elevation_ElevationConfiguration& configuration) {
  estimator_.SetConfiguration(configuration);
}

void ElevationGainWrapper::DebugDump(DumpSink sink) {
  estimator_.DebugDump(sink);
  gain_.DebugDump(sink);
  flights_.DebugDump(sink);
  activity_state_.DebugDump(sink);
}

}  // namespace morvel::sensors::elevation
