#include <algorithm>

#include "exercise_type.pb.h"
#include "pb_nanoapp_client.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

using ArRequest = hsvq_hal::ar::Request;

bool ActivityRecognitionPbBuilder::Send(ArRequest& request) {
  request.set_request_id(NextRequestId());
  return SendPb(request);
}

void ActivityRecognitionPbBuilder::AddUserParamsToRequest(
    ArRequest& request, const hsvq_hal::NanoappCalibrations& calibrations) {
  if (!calibrations.has_calories_user_parameters()) return;
  const auto& calories = calibrations.calories_user_parameters();
  if (!calories.has_age_years() || !calories.has_resting_heart_rate_bpm()) return;
  auto* user = request.mutable_push_configuration()->mutable_user_parameters();
  user->set_age_years(calories.age_years());
  user->set_resting_heart_rate_bpm(calories.resting_heart_rate_bpm());
}

bool ActivityRecognitionPbBuilder::SendArConfigToNanoApp(
    const std::vector<ArAutoStartConfiguration>& configs,
    const hsvq_hal::NanoappCalibrations& calibrations) {
  ArRequest request;
  AddUserParamsToRequest(request, calibrations);
  for (size_t i = 0; i < configs.size(); ++i) {
    if (i % kConfigurationsPerMessage == 0 && request.has_push_configuration() &&
        request.push_configuration().auto_start_configurations_size() > 0) {
      if (!Send(request)) return false;
      request = ArRequest();
      AddUserParamsToRequest(request, calibrations);
    }
    auto* entry = request.mutable_push_configuration()->add_auto_start_configurations();
    entry->set_exercise_type(static_cast<exercise_type::ExerciseType>(configs[i].exercise_type));
    entry->set_notification_latency_ms(static_cast<uint64_t>(configs[i].latency_ms));
    entry->set_disable_auto_start(configs[i].disabled);
  }
  return Send(request);
}

bool ActivityRecognitionPbBuilder::RequestStartWorkoutTracking() {
  if (workout_config_.hal_exercise_type == 0) return false;
  ArRequest request;
  request.mutable_start_workout()->set_exercise_type(
      static_cast<exercise_type::ExerciseType>(workout_config_.hal_exercise_type));
  return Send(request);
}

bool ActivityRecognitionPbBuilder::RequestStopWorkoutTracking() {
  ArRequest request;
  request.mutable_stop_workout();
  return Send(request);
}

bool ActivityRecognitionPbBuilder::RequestPauseWorkoutTracking() {
  ArRequest request;
  request.mutable_pause_workout();
  return Send(request);
}

bool ActivityRecognitionPbBuilder::RequestResumeWorkoutTracking() {
  ArRequest request;
  request.mutable_resume_workout();
  return Send(request);
}

ActivityRecognitionClient::ActivityRecognitionClient(SensorClientCallback* callback,
                                                     GlobalLock& lock,
                                                     CalibrationManager& calibrations)
    : ActivityRecognitionPbBuilder("ActivityRecognition", lock), calibrations_(calibrations) {
  SetCallback(callback);
}

bool ActivityRecognitionClient::IsWorkoutDataTypeSupported(SensorDataType type) const {
  return type == SensorDataType::kAutoStop;
}

std::vector<SensorDataType> ActivityRecognitionClient::GetSupportedWorkoutDataTypes() const {
  return {SensorDataType::kAutoStart, SensorDataType::kAutoStop};
}

bool ActivityRecognitionClient::ConfigAutoStartDetection(
    const std::vector<ArAutoStartConfiguration>& configs) {
  auto lock = Lock();
  if (!lock.owns_lock()) return false;
  for (const ArAutoStartConfiguration& config : configs) {
    auto stored = std::find_if(configs_.begin(), configs_.end(), [&](const auto& c) {
      return c.exercise_type == config.exercise_type;
    });
    if (stored != configs_.end()) {
      stored->latency_ms = config.latency_ms;
      stored->disabled = config.disabled;
    } else {
      configs_.push_back(config);
    }
  }
  bool enabled = std::any_of(configs_.begin(), configs_.end(), [&](const auto& c) {
    return c.exercise_type == last_auto_start_.exercise_type() && !c.disabled;
  });
  if (!enabled) last_auto_start_.Clear();
  if (!connected_) return true;
  return SendArConfigToNanoApp(configs_, calibrations_.calibrations());
}

void ActivityRecognitionClient::UpdateNanoAppArConfig() {
  auto lock = Lock();
  if (!lock.owns_lock()) return;
  if (connected_) SendArConfigToNanoApp(configs_, calibrations_.calibrations());
}

void ActivityRecognitionClient::HandlePossibleMcuCrash() {
  bool enabled = std::any_of(configs_.begin(), configs_.end(), [&](const auto& c) {
    return c.exercise_type == last_auto_start_.exercise_type() && !c.disabled;
  });
  if (!enabled || last_auto_start_.state() != hsvq_hal::ar::ArEvent::AutoStartEvent::DETECTED) {
    return;
  }
  SensorEvent event = MakeEvent(
      SensorDataType::kAutoStart, GetElapsedRealtimeNano(), 5,
      SensorAutoStartData{static_cast<uint8_t>(hsvq_hal::ar::ArEvent::AutoStartEvent::CANCELLED),
                          static_cast<uint32_t>(last_auto_start_.exercise_type())});
  if (callback_ == nullptr) return;
  callback_->OnSensorEvent(SensorEventType::kArEvent, {event});
  last_auto_start_.Clear();
}

void ActivityRecognitionClient::HandleSensorData(const void* message) {
  std::optional<hsvq_hal::ar::Response> response = Accept<hsvq_hal::ar::Response>(message);
  if (!response.has_value() || !response->has_timestamped_data()) return;
  const auto& data = response->timestamped_data();
  if (!data.has_ar_event() || !data.has_timestamp()) return;
  ++counters_.workout_batches;
  std::vector<SensorEvent> events;
  const auto& ar = data.ar_event();
  if (ar.has_auto_stop_event()) {
    events.push_back(MakeEvent(SensorDataType::kAutoStop, data.timestamp(), 5, 0.0f));
  } else if (ar.has_auto_start_event()) {
    const auto& start = ar.auto_start_event();
    if (start.has_state() && start.has_exercise_type() && start.state() != 0) {
      last_auto_start_ = start;
      events.push_back(
          MakeEvent(SensorDataType::kAutoStart, data.timestamp(), 5,
                    SensorAutoStartData{static_cast<uint8_t>(start.state()),
                                        static_cast<uint32_t>(start.exercise_type())}));
    }
  }
  PublishEvents(*this, callback_, SensorEventType::kArEvent, events, false);
}

void ActivityRecognitionClient::HandleDebugDump(int fd, const char**, uint32_t) const {
  for (const ArAutoStartConfiguration& c : configs_) {
    std::string line = "Exercise Type: " +
                       exercise_type::ExerciseType_Name(
                           static_cast<exercise_type::ExerciseType>(c.exercise_type)) +
                       " (" + std::to_string(c.exercise_type) +
                       "), Notification Latency: " + std::to_string(c.latency_ms) + " ms" +
                       ", AutoStart: " + (c.disabled ? "Disabled" : "Enabled") + "\n";
    dprintf(fd, "%s", line.c_str());
  }
}

void ActivityRecognitionClient::OnNanoappConnected() {
  auto lock = Lock();
  if (!lock.owns_lock() || connected_) return;
  connected_ = true;
  ++counters_.connected_events;
  SendArConfigToNanoApp(configs_, calibrations_.calibrations());
}

void ActivityRecognitionClient::OnNanoappDisconnected() {
  auto lock = Lock();
  if (!lock.owns_lock()) return;
  HandlePossibleMcuCrash();
  OnDisconnected();
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
