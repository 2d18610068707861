#define PW_LOG_MODULE_NAME "ExerciseTracking"

#include "exercise_tracking/exercise_tracking_app_manager.h"

#include <cstring>

#include "chre.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/proto_enum.h"
#include "hsvq_hal_ar.pb.h"
#include "nanoapps/common/helpers.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"
#include "workout_algos/interfaces/activity_types.h"

namespace chre::exercise_tracking {
namespace {

constexpr uint32_t kPublishedEvents[] = {fitness::kEventWorkout};

// Auto-start detection of each workout in test mode, with its notification
// latency.
struct TestModeEntry {
  sa::WorkoutType workout;
  uint64_t latency_ms;
};
constexpr TestModeEntry kTestMode[] = {
    {sa::kRunning, 120'000},          {sa::kWalking, 600'000}, {sa::kBiking, 180'000},
    {sa::kBikingStationary, 180'000}, {sa::kRowing, 180'000},  {sa::kElliptical, 180'000},
};

void FreeMessage(void* message, size_t) { chreHeapFree(message); }

}  // namespace

sa::WorkoutType ExerciseTypeToWorkout(uint8_t exercise) {
  switch (exercise) {
    case 1:
      return sa::kWalking;
    case 2:
      return sa::kRunning;
    case 3:
      return sa::kRunningTreadmill;
    case 4:
      return sa::kBiking;
    case 5:
      return sa::kBikingStationary;
    case 34:
      return sa::kElliptical;
    case 68:
      return sa::kRowing;
    default:
      return sa::kWorkoutNone;
  }
}

uint8_t WorkoutToExerciseType(uint8_t workout) {
  switch (workout) {
    case sa::kRunning:
      return 2;
    case sa::kWalking:
      return 1;
    case sa::kBiking:
      return 4;
    case sa::kBikingStationary:
      return 5;
    case sa::kRowing:
      return 68;
    case sa::kElliptical:
      return 34;
    default:
      return 0;  // treadmill runs included
  }
}

uint8_t WorkoutToTelemetryExerciseType(uint8_t workout) {
  switch (workout) {
    case sa::kRunning:
      return 2;
    case sa::kWalking:
      return 1;
    case sa::kBiking:
      return 3;
    case sa::kBikingStationary:
      return 4;
    case sa::kRowing:
      return 6;
    case sa::kElliptical:
      return 5;
    default:
      return 0;
  }
}

const char* WorkoutName(uint8_t workout) {
  switch (workout) {
    case sa::kRunning:
      return "RUNNING";
    case sa::kWalking:
      return "WALKING";
    case sa::kRunningTreadmill:
      return "RUNNING_TREADMILL";
    case sa::kBiking:
      return "BIKING";
    case sa::kBikingStationary:
      return "BIKING_STATIONARY";
    case sa::kRowing:
      return "ROWING";
    case sa::kElliptical:
      return "ELLIPTICAL";
    default:
      return "UNKNOWN";
  }
}

const char* WorkoutEventName(uint32_t event) {
  switch (event) {
    case sa::kDetected:
      return "DETECTED";
    case sa::kConfirmed:
      return "CONFIRMED";
    case sa::kCancelled:
      return "CANCELLED";
    case sa::kAutostop:
      return "AUTOSTOP";
    default:
      return "UNKNOWN";
  }
}

ExerciseTrackingAppManager::ExerciseTrackingAppManager(sa::WorkoutTrackingInterface& tracker,
                                                       sa::WorkoutTelemetryLogger& telemetry)
    : tracker_(tracker), telemetry_(telemetry), event_manager_(kPublishedEvents) {}

bool ExerciseTrackingAppManager::Initialize() {
  PW_LOG_INFO("Starting Exercise Tracking nanoapp.");
  tracker_.SetListener(this);
  if (!chre::common::helpers::SendChreMessageToNanoapp(fitness::kActivityRecognitionAppId,
                                                       fitness::kEventLowLatencyRegister)) {
    PW_LOG_WARN("AR nanoapp with id %llu not found",
                static_cast<unsigned long long>(fitness::kActivityRecognitionAppId));
  }
  if (!chreSensorFindDefault(fitness::kSensorHeartRate, &heart_rate_handle_)) {
    PW_LOG_WARN("Heart Rate sensor could not be found");
  } else if (!chreSensorConfigure(heart_rate_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                                  kHeartRateIntervalNs, kHeartRateIntervalNs)) {
    PW_LOG_WARN("Heart Rate sensor could not be configured");
  }
  chreConfigureDebugDumpEvent(true);
  return true;
}

void ExerciseTrackingAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  event_manager_.HandleEvent(sender, type, data);
  switch (type) {
    case fitness::kEventHostMessage:
      HandleHostMessage(data);
      break;
    case fitness::kEventDebugDump:
      tracker_.DebugDump(chreDebugDumpLog);
      break;
    case fitness::kEventHeartRate:
      HandleHeartRate(data);
      break;
    case 0x0200:
      break;
    case fitness::kEventActivityResult:
      HandleActivityPrediction(data);
      break;
    case fitness::kEventTestModeEnable:
      SetTestMode(true);
      break;
    case fitness::kEventTestModeDisable:
      SetTestMode(false);
      break;
    case fitness::kEventSubscribe:
    case fitness::kEventUnsubscribe:
    case fitness::kEventNanoappStopped:
      break;  // the event manager's
    default:
      PW_LOG_WARN("Unrecognized event 0x%x from sender 0x%x", static_cast<unsigned>(type),
                  static_cast<unsigned>(sender));
      break;
  }
}

void ExerciseTrackingAppManager::HandleHostMessage(const void* data) {
  if (data == nullptr) return;
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  const auto* bytes = static_cast<const uint8_t*>(message.message);
  if (message.hostEndpoint == fitness::kHalEndpoint) {
    HandleHalMessage(bytes, message.messageSize);
  } else if (message.hostEndpoint == fitness::kCliEndpoint) {
    PW_LOG_WARN("Unknown request type");
  } else if (message.messageType == kDisplacementMessageType) {
    PW_LOG_WARN("Displacement tracker is not supported on this device");
  } else {
    PW_LOG_WARN("Unrecognized host endpoint 0x%04x", static_cast<unsigned>(message.hostEndpoint));
  }
}

void ExerciseTrackingAppManager::HandleHalMessage(const uint8_t* bytes, size_t size) {
  hsvq_hal_ar_Request request = hsvq_hal_ar_Request_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(bytes, size);
  if (!pb_decode(&stream, hsvq_hal_ar_Request_fields, &request)) {
    PW_LOG_ERROR("Failed to decode request: %s", PB_GET_ERROR(&stream));
    return;
  }
  if (request.request_id == 0) {
    PW_LOG_WARN("Hal request ID 0 - dropping");
    return;
  }
  hal_request_id_ = request.request_id;
  PW_LOG_INFO("HAL message type %d:", static_cast<int>(request.which_request));
  const uint64_t now = chreGetTime();
  switch (request.which_request) {
    case hsvq_hal_ar_Request_push_configuration_tag: {
      const auto& push = request.request.push_configuration;
      for (pb_size_t i = 0; i < push.auto_start_configurations_count; ++i) {
        const auto& config = push.auto_start_configurations[i];
        const uint32_t exercise = fitness::EnumValue(config.exercise_type);
        const sa::WorkoutType workout = exercise > 0xFF
                                            ? sa::kWorkoutNone
                                            : ExerciseTypeToWorkout(static_cast<uint8_t>(exercise));
        if (workout == sa::kWorkoutNone) {
          PW_LOG_WARN("Unrecognized exercise type provided");
          continue;
        }
        PW_LOG_INFO(
            "Received activity configuration: exercise_type %d disable_auto_start %d "
            "notification_latency_ms %lu",
            static_cast<int>(exercise), config.disable_auto_start ? 1 : 0,
            static_cast<unsigned long>(config.notification_latency_ms));
        if (config.disable_auto_start) {
          tracker_.PreventStartDetection(workout);
        } else {
          tracker_.AllowStartDetection(workout, now, config.notification_latency_ms);
        }
      }
      if (push.has_user_parameters && push.user_parameters.has_age_years &&
          push.user_parameters.has_resting_heart_rate_bpm) {
        tracker_.HandleHeartRateUserConfig((push.user_parameters.age_years & 0xFFFF) |
                                           (push.user_parameters.resting_heart_rate_bpm << 16));
      }
      break;
    }
    case hsvq_hal_ar_Request_start_workout_tag: {
      const uint32_t exercise = fitness::EnumValue(request.request.start_workout.exercise_type);
      current_workout_ = exercise > 0xFF ? sa::kWorkoutNone
                                         : ExerciseTypeToWorkout(static_cast<uint8_t>(exercise));
      workout_active_ = true;
      if (current_workout_ == sa::kWorkoutNone) {
        PW_LOG_WARN("Unrecognized exercise type: %u", static_cast<unsigned>(exercise));
        break;
      }
      PW_LOG_INFO("Workout started: %u t: %llu", static_cast<unsigned>(current_workout_),
                  static_cast<unsigned long long>(now));
      tracker_.BeginWorkout(static_cast<sa::WorkoutType>(current_workout_), now);
      break;
    }
    case hsvq_hal_ar_Request_stop_workout_tag:
      PW_LOG_INFO("Workout stopped t:%llu", static_cast<unsigned long long>(now));
      workout_active_ = false;
      tracker_.EndWorkout(now);
      break;
    case hsvq_hal_ar_Request_pause_workout_tag:
      PW_LOG_INFO("Workout Paused");
      break;
    case hsvq_hal_ar_Request_resume_workout_tag:
      PW_LOG_INFO("Workout Resumed");
      break;
    default:
      break;
  }
}

void ExerciseTrackingAppManager::HandleActivityPrediction(const void* data) {
  if (data == nullptr) return;
  tarvix::extensions::ActivityRecognitionResult result;
  std::memcpy(&result, data, sizeof(result));
  const uint8_t activity = activity_wear::MapToTarvixRecognizedActivity(result.activity);
  if (verbose_) {
    PW_LOG_INFO("LL AR prediction - t: %llu activity: %d",
                static_cast<unsigned long long>(result.timestamp_ns), activity);
  }
  tracker_.HandleHeartRate(
      {result.timestamp_ns, latest_heart_rate_.bpm, latest_heart_rate_.confidence});
  tracker_.HandleRecognizedActivityLowLatency({result.timestamp_ns, activity});
  const uint64_t now = chreGetTime();
  if (now >= next_telemetry_ns_) {
    PW_LOG_INFO("Logging workout telemetry.");
    telemetry_.LogWorkoutTelemetry();
    next_telemetry_ns_ = now + kTelemetryPeriodNs;
  }
}

void ExerciseTrackingAppManager::HandleHeartRate(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  if (batch.header.readingCount == 0) return;
  latest_heart_rate_ = {batch.header.baseTimestamp, batch.readings[0].value, batch.header.accuracy};
  if (verbose_) {
    PW_LOG_INFO("New Heart Rate: Time(ns) %llu HR: %f, Confidence %d",
                static_cast<unsigned long long>(latest_heart_rate_.timestamp_ns),
                static_cast<double>(latest_heart_rate_.bpm), latest_heart_rate_.confidence);
  }
}

void ExerciseTrackingAppManager::SetTestMode(bool enable) {
  if (enable) {
    PW_LOG_INFO("Enabling test mode");
  } else {
    PW_LOG_INFO("Disabling test mode");
  }
  const uint64_t now = chreGetTime();
  for (const TestModeEntry& entry : kTestMode) {
    if (enable) {
      PW_LOG_INFO("Setting workout %s %llu ms", WorkoutName(entry.workout),
                  static_cast<unsigned long long>(entry.latency_ms));
      tracker_.AllowStartDetection(entry.workout, now, entry.latency_ms);
    } else {
      tracker_.PreventStartDetection(entry.workout);
    }
  }
}

void ExerciseTrackingAppManager::WorkoutEventCallback(uint32_t event, uint8_t workout,
                                                      uint64_t timestamp_ns) {
  SendHalHostMessage(event, workout, timestamp_ns);
}

void ExerciseTrackingAppManager::SendHalHostMessage(uint32_t event, uint8_t workout,
                                                    uint64_t timestamp_ns) {
  const uint64_t host_timestamp =
      timestamp_ns + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset());
  PW_LOG_INFO("Workout %s(%d) %s - ts: %llu", WorkoutName(workout), WorkoutToExerciseType(workout),
              WorkoutEventName(event), static_cast<unsigned long long>(host_timestamp));
  const sa::WorkoutEventData published{event, workout, host_timestamp};
  event_manager_.PublishEvent(fitness::kEventWorkout, &published, sizeof(published));

  hsvq_hal_ar_Response response = hsvq_hal_ar_Response_init_zero;
  response.has_request_id = true;
  response.request_id = hal_request_id_;
  response.has_timestamped_data = true;
  auto& timestamped = response.timestamped_data;
  timestamped.has_timestamp = true;
  timestamped.timestamp = host_timestamp;
  auto& ar_event = timestamped.ar_event;
  switch (event) {
    case sa::kDetected:
    case sa::kConfirmed:
    case sa::kCancelled:
      timestamped.has_ar_event = true;
      ar_event.which_event = hsvq_hal_ar_ArEvent_auto_start_event_tag;
      ar_event.event.auto_start_event.has_state = true;
      ar_event.event.auto_start_event.state =
          event == sa::kDetected    ? hsvq_hal_ar_ArEvent_AutoStartEvent_AutoStartState_DETECTED
          : event == sa::kConfirmed ? hsvq_hal_ar_ArEvent_AutoStartEvent_AutoStartState_CONFIRMED
                                    : hsvq_hal_ar_ArEvent_AutoStartEvent_AutoStartState_CANCELLED;
      ar_event.event.auto_start_event.has_exercise_type = true;
      ar_event.event.auto_start_event.exercise_type =
          static_cast<exercise_type_ExerciseType>(WorkoutToExerciseType(workout));
      break;
    case sa::kAutostop:
      timestamped.has_ar_event = true;
      ar_event.which_event = hsvq_hal_ar_ArEvent_auto_stop_event_tag;
      break;
    default:
      PW_LOG_WARN("Invalid ActivityRecognitionEvent");
      break;
  }

  size_t size = 0;
  if (!pb_get_encoded_size(&size, hsvq_hal_ar_Response_fields, &response)) {
    PW_LOG_ERROR("Failed to get size of protobuf data");
    return;
  }
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate with chreHeapAlloc()");
    return;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
  if (!pb_encode(&stream, hsvq_hal_ar_Response_fields, &response)) {
    PW_LOG_ERROR("Failed to encode response");
    chreHeapFree(buffer);
    return;
  }
  if (!chreSendMessageToHostEndpoint(buffer, stream.bytes_written, kHalMessageType,
                                     fitness::kHalEndpoint, FreeMessage)) {
    PW_LOG_ERROR("Failed to send message to host");
  }
}

void ExerciseTrackingAppManager::TelemetryLoggingCallback(const sa::WorkoutSegment& segment) {
  telemetry_.LogExerciseTrackingSegmentsReported(WorkoutToTelemetryExerciseType(segment.workout),
                                                 segment);
}

}  // namespace chre::exercise_tracking
