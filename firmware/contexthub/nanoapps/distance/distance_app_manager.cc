#define PW_LOG_MODULE_NAME "Distance"

#include "distance/distance_app_manager.h"

#include <cstring>

#include "chre.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/sensor_batch.h"
#include "fitness_common/workout_mode.h"
#include "nanoapps/common/helpers.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace chre::distance {
namespace {

using fitness::CanonicalType;

const char* OnOff(bool value) { return value ? "true" : "false"; }

bool FindStepCounter(uint32_t* handle) {
  return chreSensorFindDefault(CHRE_SENSOR_TYPE_STEP_COUNTER, handle);
}

}  // namespace

void NanoappListenersHmo::SendStepLengthWorkout(int64_t timestamp_ns, float length_m) {
  record_.has_data = true;
  record_.data.timestamp_ns = timestamp_ns;
  record_.data.step_length_m = {true, length_m};
  if (!aggregating_) Send();
}

void NanoappListenersHmo::EndAggregate() {
  if (record_.has_data) Send();
  aggregating_ = false;
}

void NanoappListenersHmo::Send() {
  // The result is not looked at: the running-dynamics nanoapp may not run.
  (void)chre::common::helpers::SendChreMessageToNanoapp(fitness::kAdvancedRunningDynamicsAppId,
                                                        fitness::kEventNanoappData, record_);
  ++sent_;
  record_.has_data = false;
}

bool DistanceAppManager::RateLimiter::Tick(uint64_t now_ns) {
  if (count < 255) ++count;
  if (count > kLogEveryCalls && now_ns - last_log_ns >= kLogPeriodNs) {
    count = 0;
    last_log_ns = now_ns;
    return true;
  }
  return false;
}

DistanceAppManager::DistanceAppManager(DistanceWrapper& algorithm,
                                       fitness::MetricConsumer& distance,
                                       fitness::MetricConsumer& pace,
                                       fitness::MetricConsumer& speed,
                                       fitness::MetricConsumer* step_length)
    : hmo::HealthMetricsProvider(Name("Distance", 8)),
      algorithm_(algorithm),
      distance_(distance),
      pace_(pace),
      speed_(speed),
      step_length_(step_length) {}

bool DistanceAppManager::Initialize() {
  uint32_t handle = 0;
  if (!FindStepCounter(&handle)) {
    PW_LOG_ERROR("StepCounter not found");
    return false;
  }
  chreConfigureHostSleepStateEvents(true);
  chreUserSettingConfigureEvents(fitness::kSettingLocation, true);
  chreConfigureDebugDumpEvent(true);
  if (!RegisterConsumer(distance_.consumer()).ok()) {
    PW_LOG_ERROR("Failed to register distance consumer");
    return false;
  }
  if (!RegisterConsumer(pace_.consumer()).ok()) {
    PW_LOG_ERROR("Failed to register pace consumer");
    return false;
  }
  if (!RegisterConsumer(speed_.consumer()).ok()) {
    PW_LOG_ERROR("Failed to register speed consumer");
    return false;
  }
  if (step_length_ != nullptr && !RegisterConsumer(step_length_->consumer()).ok()) {
    PW_LOG_ERROR("Failed to register step length consumer");
    return false;
  }
  algorithm_.SetListener(this);
  (void)distance_.ReportCapabilities(fitness::DistanceExerciseTypes());
  (void)pace_.ReportCapabilities(fitness::PaceExerciseTypes());
  (void)speed_.ReportCapabilities(fitness::PaceExerciseTypes());
  if (step_length_ != nullptr) {
    (void)step_length_->ReportCapabilities(fitness::StepLengthExerciseTypes());
  }
  PW_LOG_INFO("initialized");
  return true;
}

void DistanceAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case fitness::kEventTimer:
      HandleStepTimerEvent(data);
      HandleRetryGnssTimerEvent(data);
      break;
    case fitness::kEventDebugDump:
      HandleDebugDumpEvent();
      break;
    case fitness::kEventStepCounter:
      HandleStepEvent(data);
      break;
    case fitness::kEventGnssAsyncResult:
      HandleGnssAsyncResult(data);
      break;
    case fitness::kEventGnssLocation:
      HandleGnssLocationEvent(data);
      break;
    case fitness::kEventUserSettingChanged:
      HandleUserSettingChange(data);
      break;
    case fitness::kEventWellnessData: {
      const std::optional<uint32_t> wellness =
          chre::common::helpers::GetNanoappInstanceId(fitness::kWellnessAppId);
      if (wellness.has_value() && *wellness == sender) HandleSwimDistanceUpdate(data);
      break;
    }
    default:
      break;
  }
  HandleChreEvent(sender, type, data);
}

bool DistanceAppManager::RequestSteps(bool enable) {
  if (enable) {
    if (steps_requested_) return true;
    uint32_t handle = 0;
    if (!FindStepCounter(&handle) ||
        !chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                             CHRE_SENSOR_INTERVAL_DEFAULT, kStepLatencyNs)) {
      PW_LOG_ERROR("StepCounter subscribe failed");
      return false;
    }
    steps_requested_ = true;
    skip_next_step_batch_ = true;
    PW_LOG_INFO("steps requested %s", "true");
    return true;
  }
  uint32_t handle = 0;
  if (!FindStepCounter(&handle) ||
      !chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_DONE, CHRE_SENSOR_INTERVAL_DEFAULT,
                           CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("StepCounter unsubscribe failed");
    return false;
  }
  steps_requested_ = false;
  skip_next_step_batch_ = false;
  PW_LOG_INFO("steps requested %s", "false");
  return true;
}

bool DistanceAppManager::RequestGnss(bool enable) {
  gnss_wanted_ = enable;
  const bool accepted = enable ? chreGnssLocationSessionStartAsync(kGnssIntervalMs, 0, nullptr)
                               : chreGnssLocationSessionStopAsync(nullptr);
  PW_LOG_INFO("request GNSS %s (accepted %s)", OnOff(enable), OnOff(accepted));
  return accepted;
}

void DistanceAppManager::StartTracking(hmo::CanonicalType /*type*/, hmo::ExerciseType exercise_type,
                                       bool use_location) {
  const auto exercise = static_cast<uint8_t>(exercise_type);
  RequestSteps(true);
  if (exercise != fitness::kExerciseNone) {
    if (!workout_active_) {
      StartWorkout(exercise, use_location);
      algorithm_.LogCalibration();
    }
    return;
  }
  if (workout_mode_ != fitness::kWorkoutUnspecified || use_location != gnss_wanted_) {
    StopWorkout(use_location);
  }
  workout_active_ = false;
  workout_mode_ = fitness::kWorkoutUnspecified;
}

void DistanceAppManager::StartWorkout(uint8_t exercise, bool use_location) {
  PW_LOG_INFO("StartWorkout");
  workout_mode_ = fitness::DistanceWorkoutMode(exercise);
  PW_LOG_INFO("StartWorkout: %s (workout mode %s)", fitness::ExerciseTypeName(exercise),
              fitness::WorkoutModeName(workout_mode_));
  if (workout_mode_ == fitness::kSwimming) {
    workout_active_ = true;
    return;
  }
  if (workout_mode_ == fitness::kWorkoutUnspecified) {
    PW_LOG_WARN("WORKOUT_UNSPECIFIED -> workout distance not started!!!");
    return;
  }
  workout_active_ = true;
  drop_zero_speed_ = true;
  log_zero_speed_drop_ = true;
  last_workout_m_ =
      algorithm_.OnWorkoutUpdate(morvel::sensors::distance::kWorkoutActionStart, workout_mode_);
  TriggerReportDistance();
  RequestGnss(workout_mode_ == fitness::kTreadmill ? false : use_location);
}

void DistanceAppManager::StopWorkout(bool use_location) {
  PW_LOG_INFO("StopWorkout");
  RequestGnss(use_location);
  if (!gnss_wanted_ && retry_timer_id_ != kNoTimer) {
    chreTimerCancel(retry_timer_id_);
    retry_timer_id_ = kNoTimer;
  }
  algorithm_.OnWorkoutUpdate(morvel::sensors::distance::kWorkoutActionStop,
                             fitness::kWorkoutUnspecified);
  SendPersistentConfigurationToHost();
}

void DistanceAppManager::StopTracking(hmo::CanonicalType type) {
  if (fitness::FromHmo(type) == CanonicalType::kDistance) RequestSteps(false);
  RequestGnss(false);
  gnss_wanted_ = false;
  gnss_retry_pending_ = false;
  skip_next_step_batch_ = false;
  workout_mode_ = fitness::kWorkoutUnspecified;
  steps_requested_ = false;
  step_timer_id_ = kNoTimer;
  retry_timer_id_ = kNoTimer;
}

void DistanceAppManager::TriggerReportDistance() {
  algorithm_.ReportDistance(static_cast<int64_t>(chreGetTime()));
}

void DistanceAppManager::HandleStepEvent(const void* data) {
  if (data == nullptr) return;
  if (skip_next_step_batch_) {
    skip_next_step_batch_ = false;
    return;
  }
  const auto& batch = *static_cast<const chreSensorUint64Data*>(data);
  listeners_.StartAggregate();
  distance_.StartAggregate();
  pace_.StartAggregate();
  speed_.StartAggregate();
  if (step_length_ != nullptr) step_length_->StartAggregate();
  fitness::ForEachReading(batch, [&](uint64_t timestamp, const auto&) {
    algorithm_.OnStep(static_cast<int64_t>(timestamp), 0.0f);
  });
  distance_.EndAggregate();
  pace_.EndAggregate();
  speed_.EndAggregate();
  if (step_length_ != nullptr) step_length_->EndAggregate();
  listeners_.EndAggregate();
  SetStepTimer();
}

void DistanceAppManager::SetStepTimer() {
  if (!algorithm_.HasActiveWorkout() || algorithm_.IsNonPedestrianWorkout()) return;
  if (step_timer_id_ != kNoTimer) chreTimerCancel(step_timer_id_);
  step_timer_id_ = chreTimerSet(kStepTimeoutNs, &step_timer_id_, /*oneShot=*/true);
}

void DistanceAppManager::HandleStepTimerEvent(const void* cookie) {
  if (cookie != &step_timer_id_) return;
  algorithm_.OnStepTimeout(static_cast<int64_t>(chreGetTime()));
  step_timer_id_ = kNoTimer;
  PW_LOG_DEBUG("step timer reported");
}

void DistanceAppManager::SetRetryGnssTimer() {
  if (!algorithm_.HasActiveWorkout()) return;
  if (retry_timer_id_ != kNoTimer) chreTimerCancel(retry_timer_id_);
  retry_timer_id_ = chreTimerSet(kGnssRetryNs, &retry_timer_id_, /*oneShot=*/true);
}

void DistanceAppManager::HandleRetryGnssTimerEvent(const void* cookie) {
  if (cookie != &retry_timer_id_) return;
  retry_timer_id_ = kNoTimer;
  if (!gnss_retry_pending_) return;
  PW_LOG_INFO("retry gnss");
  gnss_retry_pending_ = false;
  RequestGnss(gnss_wanted_);
}

void DistanceAppManager::HandleGnssAsyncResult(const void* data) {
  if (data == nullptr) return;
  const auto& result = *static_cast<const fitness::GnssAsyncResult*>(data);
  const char* what;
  if (result.request_type == fitness::kGnssRequestLocationSessionStart) {
    what = "start";
  } else if (result.request_type == fitness::kGnssRequestLocationSessionStop) {
    what = "stop";
  } else {
    return;
  }
  if (result.success) {
    PW_LOG_INFO("GNSS session %s success", what);
    return;
  }
  PW_LOG_WARN("GNSS session %s failed. errorCode %hhu", what, result.error_code);
  if (result.error_code != fitness::kGnssErrorFunctionDisabled) {
    gnss_retry_pending_ = true;
    SetRetryGnssTimer();
  }
}

void DistanceAppManager::HandleGnssLocationEvent(const void* data) {
  if (data == nullptr) return;
  const auto& fix = *static_cast<const fitness::GnssLocationEvent*>(data);
  ++gnss_fixes_;
  const uint8_t flags =
      static_cast<uint8_t>(((fix.flags & fitness::kGnssHasSpeed) != 0 ? 1 : 0) |
                           ((fix.flags & fitness::kGnssHasBearing) != 0 ? 2 : 0) |
                           ((fix.flags & fitness::kGnssHasAccuracy) != 0 ? 4 : 0));
  algorithm_.OnGnss(static_cast<int64_t>(chreGetTime()),
                    static_cast<int64_t>(fix.timestamp_ms) * 1'000'000, fix.latitude_deg_e7,
                    fix.longitude_deg_e7, fix.speed, fix.bearing, fix.accuracy, flags);
}

void DistanceAppManager::HandleUserSettingChange(const void* data) {
  if (data == nullptr) return;
  const auto& change = *static_cast<const fitness::UserSettingChange*>(data);
  if (change.setting == fitness::kSettingLocation && change.state == fitness::kSettingEnabled &&
      gnss_wanted_) {
    RequestGnss(true);
  }
}

void DistanceAppManager::HandleSwimDistanceUpdate(const void* data) {
  if (workout_mode_ != fitness::kSwimming) {
    PW_LOG_WARN("Swim distance update received but not in a swim workout.");
    return;
  }
  const auto* record = static_cast<const fitness::DistanceNanoappData*>(data);
  if (record == nullptr || !record->has_data || !record->data.workout_distance_m.has) {
    PW_LOG_WARN("Swim distance update received without data updates.");
    return;
  }
  OnDistance(record->data.timestamp_ns, morvel::sensors::distance::kNoDistance,
             record->data.workout_distance_m.value);
}

float DistanceAppManager::CalculateDeltaDistance(float always_on_m, float workout_m) {
  if (workout_active_) {
    if (workout_m < last_workout_m_) {
      last_workout_m_ = workout_m;
      return 0.0f;
    }
    const float delta = workout_m - last_workout_m_;
    last_workout_m_ = workout_m;
    if (workout_mode_ != fitness::kOutdoorNonPedestrian && workout_mode_ != fitness::kSwimming) {
      last_always_on_m_ = always_on_m;
    }
    return delta;
  }
  if (always_on_m >= last_always_on_m_) {
    const float delta = always_on_m - last_always_on_m_;
    last_always_on_m_ = always_on_m;
    last_workout_m_ = workout_m;
    return delta;
  }
  last_always_on_m_ = always_on_m;
  return 0.0f;
}

void DistanceAppManager::OnDistance(int64_t timestamp_ns, float always_on_m, float workout_m) {
  ++distance_callbacks_;
  if (distance_log_.Tick(chreGetTime())) {
    const bool has_always_on = always_on_m != morvel::sensors::distance::kNoDistance;
    const bool has_workout = workout_m != morvel::sensors::distance::kNoDistance;
    if (has_always_on && has_workout) {
      PW_LOG_INFO("always-on %.2f[m] workout %.2f[m]", static_cast<double>(always_on_m),
                  static_cast<double>(workout_m));
    } else if (has_always_on) {
      PW_LOG_INFO("always-on %.2f[m]", static_cast<double>(always_on_m));
    } else {
      PW_LOG_INFO("workout %.2f[m]", static_cast<double>(workout_m));
    }
  }
  const float delta = CalculateDeltaDistance(always_on_m, workout_m);
  if (delta == 0.0f) return;
  const bool passive =
      workout_mode_ != fitness::kOutdoorNonPedestrian && workout_mode_ != fitness::kSwimming;
  (void)distance_.OnSample({timestamp_ns, fitness::kSampleValid, delta}, passive);
}

void DistanceAppManager::OnSpeed(int64_t timestamp_ns, float mps) {
  ++speed_callbacks_;
  if (speed_log_.Tick(chreGetTime())) {
    PW_LOG_INFO("speed %.3f[mps]", static_cast<double>(mps));
  }
  if (mps == 0.0f && drop_zero_speed_) {
    if (log_zero_speed_drop_) {
      PW_LOG_INFO("Dropping undefined speed sample");
      log_zero_speed_drop_ = false;
    }
    return;
  }
  if (mps != 0.0f) {
    drop_zero_speed_ = false;
    log_zero_speed_drop_ = false;
  }
  const auto average = [](std::optional<float> total, std::optional<uint64_t> seconds) {
    if (!total.has_value() || !seconds.has_value() || *seconds == 0) return 0.0f;
    return *total / static_cast<float>(*seconds);
  };
  const float workout_average = average(distance_.WorkoutTotal(), distance_.WorkoutDurationS());
  const float segment_average = average(distance_.SegmentTotal(), distance_.SegmentDurationS());
  (void)speed_.OnSampleWithAverageStats({timestamp_ns, fitness::kSampleValid, mps}, workout_average,
                                        segment_average, false);
  const auto to_pace = [](float v) { return v == 0.0f ? 0.0f : 1'000'000.0f / v; };
  (void)pace_.OnSampleWithAverageStats({timestamp_ns, fitness::kSampleValid, to_pace(mps)},
                                       to_pace(workout_average), to_pace(segment_average), true);
}

void DistanceAppManager::OnStepLength(int64_t timestamp_ns, float length_m) {
  // The metrics library takes samples on the runtime's clock and moves them
  // to the host's itself, as for distance; the record for running dynamics
  // carries host time.
  if (step_length_ != nullptr) {
    (void)step_length_->OnSample({timestamp_ns, fitness::kSampleValid, length_m}, false);
  }
  listeners_.SendStepLengthWorkout(
      static_cast<int64_t>(chreGetTime()) + chreGetEstimatedHostTimeOffset(), length_m);
}

void DistanceAppManager::SendPersistentConfigurationToHost() {
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(kCalibrationBufferSize));
  if (buffer == nullptr) {
    PW_LOG_ERROR("calibration alloc failed");
    return;
  }
  distance_elevation_CalibrationModel model = distance_elevation_CalibrationModel_init_zero;
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, kCalibrationBufferSize);
  if (algorithm_.PullCalibration(&model) &&
      pb_encode(&stream, distance_elevation_CalibrationModel_fields, &model)) {
    if (!distance_.SetPersistentConfiguration({buffer, stream.bytes_written}).ok()) {
      PW_LOG_ERROR("Failed to set persistent configuration in distance consumer");
    }
  }
  chreHeapFree(buffer);
}

void DistanceAppManager::OnPersistentConfiguration(hmo::CanonicalType type,
                                                   pw::ConstByteSpan bytes) {
  if (fitness::FromHmo(type) != CanonicalType::kDistance) return;
  distance_elevation_CalibrationModel model = distance_elevation_CalibrationModel_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
  if (!pb_decode(&stream, distance_elevation_CalibrationModel_fields, &model)) {
    PW_LOG_ERROR("Failed to decode CalibrationModel");
    return;
  }
  algorithm_.PushCalibration(model);
}

void DistanceAppManager::HandleDebugDumpEvent() {
  chreDebugDumpLog("--- Distance start ---\n");
  chreDebugDumpLog(
      "distance %u, speed %u\nsteps %s, gnss %s %u\n\n", static_cast<unsigned>(distance_callbacks_),
      static_cast<unsigned>(speed_callbacks_), steps_requested_ ? "enabled" : "disabled",
      gnss_wanted_ ? "enabled" : "disabled", static_cast<unsigned>(gnss_fixes_));
  algorithm_.DebugDump(chreDebugDumpLog);
  chreDebugDumpLog("--- Distance end ---\n");
}

}  // namespace chre::distance
