// Feeds sensor data to one of two auto-pause algorithms and sends their decisions to the host. A
// start request picks the active algorithm; steps, location fixes and activity results then go to
// that one alone and are dropped while no workout runs. A one-shot timer, set again after each
// batch of steps, tells the algorithm when steps have stopped. Decisions come back through
// OnAutopauseEvent and go to the endpoint that started the workout. The log module name has to be
// defined before pw_log is included.
#define PW_LOG_MODULE_NAME "Autopause"

#include "autopause/autopause_app_manager.h"

#include <cstring>

#include "chre.h"
#include "distance_elevation.pb.h"
#include "distance_elevation/response.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/proto_enum.h"
#include "fitness_common/sensor_batch.h"
#include "fitness_common/workout_mode.h"
#include "nanoapps/common/helpers.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace chre::autopause {
namespace {

constexpr const char* kTag = "[Autopause]";

const char* EventName(uint8_t event) {
  switch (event) {
    case 0:
      return "unknown";
    case 1:
      return "pause";
    case 2:
      return "resume";
    default:
      return "n/a";
  }
}

// Matches the free callback of chreSendMessageToHostEndpoint; the size is not needed.
void FreeMessage(void* message, size_t) { chreHeapFree(message); }

}  // namespace

AutopauseAppManager::AutopauseAppManager(AutopauseAlgorithm& pedestrian,
                                         AutopauseAlgorithm& non_pedestrian)
    : pedestrian_(pedestrian), non_pedestrian_(non_pedestrian) {}

// The step counter is required and its absence fails the start. The activity recognition nanoapp
// is optional: without it the manager only warns, and steps and location still work.
bool AutopauseAppManager::Initialize() {
  uint32_t handle = 0;
  if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_STEP_COUNTER, &handle)) {
    PW_LOG_ERROR("Step counter not found");
    return false;
  }
  if (!chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                           CHRE_SENSOR_INTERVAL_DEFAULT, kStepLatencyNs)) {
    PW_LOG_ERROR("Step counter config failed");
    return false;
  }
  chreConfigureDebugDumpEvent(true);
  chreUserSettingConfigureEvents(fitness::kSettingLocation, true);
  // Both algorithms report to this manager, although only the active one is given input.
  pedestrian_.RegisterCallback(this);
  non_pedestrian_.RegisterCallback(this);
  chreNanoappInfo info;
  if (!chreGetNanoappInfoByAppId(fitness::kActivityRecognitionAppId, &info)) {
    PW_LOG_WARN("AR nanoapp with id %llu not found",
                static_cast<unsigned long long>(fitness::kActivityRecognitionAppId));
  } else if (!chreSendEvent(fitness::kEventLowLatencyRegister, nullptr, nullptr, info.instanceId)) {
    PW_LOG_WARN("Failed to send message to AR nanoapp");
  }
  return true;
}

// Null means that no workout is running; the input handlers rely on this to drop their data.
AutopauseAlgorithm* AutopauseAppManager::Algorithm() {
  switch (active_) {
    case kPedestrian:
      return &pedestrian_;
    case kNonPedestrian:
      return &non_pedestrian_;
    default:
      return nullptr;
  }
}

void AutopauseAppManager::HandleEvent(uint32_t /*sender*/, uint16_t type, const void* data) {
  switch (type) {
    case fitness::kEventHostMessage: {
      if (data == nullptr) return;
      const auto& message = *static_cast<const chreMessageFromHostData*>(data);
      if (message.messageType == kRequestMessageType) {
        HandleRequestMessage(data);
      } else {
        PW_LOG_WARN("Unhandled host message: %d", static_cast<int>(message.messageType));
      }
      break;
    }
    case fitness::kEventTimer:
      HandleStepTimerEvent(data);
      break;
    case fitness::kEventStepCounter:
      HandleStepCounterEvent(data);
      break;
    case fitness::kEventGnssLocation:
      HandleGnssLocationEvent(data);
      break;
    case fitness::kEventUserSettingChanged: {
      if (data == nullptr) return;
      const auto& change = *static_cast<const fitness::UserSettingChange*>(data);
      // gnss_ says that a location session is wanted, not that one is running. When the user turns
      // location back on during such a workout, the session is requested again.
      if (change.setting == fitness::kSettingLocation && change.state == fitness::kSettingEnabled &&
          gnss_) {
        MakeLocationRequest(kGnssIntervalMs);
      }
      break;
    }
    case fitness::kEventActivityResult:
      if (AutopauseAlgorithm* algorithm = Algorithm(); algorithm != nullptr && data != nullptr) {
        tarvix::extensions::ActivityRecognitionResult result;
        // Copied out as bytes, so the payload's alignment does not matter.
        std::memcpy(&result, data, sizeof(result));
        algorithm->AddActivityRecognitionResult(result);
      }
      break;
    default:
      break;
  }
}

// StopWorkout has to come before active_ is cleared, since Algorithm() picks its result from
// active_. The step timer is left alone; callers follow with UpdateStepTimer.
void AutopauseAppManager::StopActive() {
  if (AutopauseAlgorithm* algorithm = Algorithm(); algorithm != nullptr) algorithm->StopWorkout();
  active_ = kNone;
}

// Expects non-null data, which HandleEvent has checked.
void AutopauseAppManager::HandleRequestMessage(const void* data) {
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  distance_elevation_Request request = distance_elevation_Request_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(static_cast<const uint8_t*>(message.message), message.messageSize);
  if (!pb_decode(&stream, distance_elevation_Request_fields, &request)) {
    PW_LOG_ERROR("Failed to decode request: %s", PB_GET_ERROR(&stream));
    return;
  }
  switch (request.which_request) {
    case distance_elevation_Request_push_configuration_tag: {
      const auto& push = request.request.push_configuration;
      if (push.has_auto_pause_configuration) {
        const auto& config = push.auto_pause_configuration;
        PW_LOG_INFO("Setting auto pause configuration (%d,%d).", config.has_is_auto_paused ? 1 : 0,
                    config.is_auto_paused ? 1 : 0);
        // Kept for the next start_workout. A configuration without is_auto_paused clears it, while
        // a push without any auto-pause configuration leaves it as it was.
        pending_initial_pause_ = config.has_is_auto_paused && config.is_auto_paused;
      }
      PW_LOG_INFO("Autopause: received push config");
      break;
    }
    case distance_elevation_Request_request_data_tag:
      break;
    case distance_elevation_Request_start_workout_tag: {
      const auto& start = request.request.start_workout;
      // A start without a mode leaves a running workout untouched, so this check has to precede
      // StopActive.
      if (!start.has_workout_mode) break;
      // Runs even when the mode stays the same, so a repeated start first ends the old workout.
      StopActive();
      const uint32_t mode = fitness::EnumValue(start.workout_mode);
      switch (mode) {
        case distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN:
        case distance_elevation_Request_WorkoutMode_TREADMILL:
          active_ = kPedestrian;
          break;
        case distance_elevation_Request_WorkoutMode_OUTDOOR_NON_PEDESTRIAN:
          active_ = kNonPedestrian;
          break;
        default:
          // The workout is already stopped, so this only cancels the timer. Returning here also
          // keeps the pending pause and the old endpoint.
          UpdateStepTimer();
          return;
      }
      // A missing enable_gps_control counts as permission; only an explicit false prevents the
      // location request.
      if (active_ == kNonPedestrian &&
          !(start.has_enable_gps_control && !start.enable_gps_control)) {
        MakeLocationRequest(kGnssIntervalMs);
      }
      const bool reset = start.has_is_new_workout && start.is_new_workout;
      // A new workout never begins paused. With a pause pending, is_new_workout = false starts
      // paused and true starts running; either way the next line uses the pending pause up.
      const bool initial_pause = reset ? false : pending_initial_pause_;
      pending_initial_pause_ = false;
      PW_LOG_INFO("Autopause: start workout: %d, reset counter:%u", static_cast<int>(mode),
                  reset ? 1u : 0u);
      // Stored before StartWorkout, so a decision raised during that call already goes to the new
      // host.
      host_endpoint_ = message.hostEndpoint;
      // Cannot be null here: the switch has either set active_ or returned.
      Algorithm()->StartWorkout(static_cast<uint8_t>(mode), initial_pause);
      // After StartWorkout, because the timeout is asked of the algorithm.
      UpdateStepTimer();
      break;
    }
    case distance_elevation_Request_stop_workout_tag:
      // An interval of 0 means stop; it is sent whether or not a session was requested.
      MakeLocationRequest(0);
      StopActive();
      UpdateStepTimer();
      PW_LOG_INFO("Autopause: stop workout");
      break;
    default:
      PW_LOG_WARN("Unhandled request message: %d", static_cast<int>(request.which_request));
      break;
  }
}

void AutopauseAppManager::MakeLocationRequest(uint32_t interval_ms) {
  PW_LOG_INFO("Modifying location update interval to %u msec", static_cast<unsigned>(interval_ms));
  // Set before the call and kept if it fails, so a later change of the location setting can try
  // again.
  gnss_ = interval_ms != 0;
  if (interval_ms != 0) {
    if (chreGnssLocationSessionStartAsync(interval_ms, 0, nullptr)) {
      PW_LOG_INFO("Location session start request sent");
    } else {
      PW_LOG_ERROR("Error sending location session start request");
    }
  } else if (chreGnssLocationSessionStopAsync(nullptr)) {
    PW_LOG_INFO("Location session stop request sent");
  } else {
    PW_LOG_ERROR("Error sending location session stop request");
  }
}

void AutopauseAppManager::HandleStepCounterEvent(const void* data) {
  AutopauseAlgorithm* algorithm = Algorithm();
  if (algorithm == nullptr || data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorUint64Data*>(data);
  // Only the time of each reading is used, not its count: a batch of two readings makes two calls.
  fitness::ForEachReading(batch, [&](uint64_t timestamp, const auto&) {
    algorithm->AddStepCounterStepInfo(static_cast<int64_t>(timestamp), 0.0f);
  });
  // Once per batch is enough, as the timer is replaced each time.
  UpdateStepTimer();
}

void AutopauseAppManager::HandleGnssLocationEvent(const void* data) {
  AutopauseAlgorithm* algorithm = Algorithm();
  if (algorithm == nullptr || data == nullptr) return;
  const auto& fix = *static_cast<const fitness::GnssLocationEvent*>(data);
  // The fix is stamped with the time it is handled, not with a time from the event.
  algorithm->AddGNSSSample(static_cast<int64_t>(chreGetTime()), fix.latitude_deg_e7,
                           fix.longitude_deg_e7, fix.altitude, fix.speed, fix.accuracy,
                           fix.altitude_accuracy, fix.speed_accuracy);
}

// Always cancels before setting, so at most one step timer is pending. Call it after anything that
// may change the active algorithm or its timeout.
void AutopauseAppManager::UpdateStepTimer() {
  if (step_timer_id_ != kNoTimer) {
    chreTimerCancel(step_timer_id_);
    step_timer_id_ = kNoTimer;
  }
  AutopauseAlgorithm* algorithm = Algorithm();
  if (algorithm == nullptr) return;
  const int64_t timeout = algorithm->GetStepTimeoutDurationNanos();
  // This also keeps a negative value from becoming a huge unsigned delay in the cast below.
  if (timeout <= 0) return;  // nothing to time out
  // The member's address serves as the cookie by which HandleStepTimerEvent knows its own timer;
  // `true` makes it fire once.
  step_timer_id_ = chreTimerSet(static_cast<uint64_t>(timeout), &step_timer_id_, true);
}

void AutopauseAppManager::HandleStepTimerEvent(const void* cookie) {
  if (cookie != &step_timer_id_) return;
  const int64_t now = static_cast<int64_t>(chreGetTime());
  if (AutopauseAlgorithm* algorithm = Algorithm(); algorithm != nullptr) {
    algorithm->OnStepTimeout(now);
  }
  // A one-shot timer is finished once it fires, so its id must not be cancelled later. It is not
  // set again here; the next batch of steps or the next start does that.
  step_timer_id_ = kNoTimer;
  PW_LOG_INFO("%s: Step timer fired with chre_elapsed_time_nanos: %lli", kTag,
              static_cast<long long>(now));
}

// Called by the algorithms, possibly from within one of the handlers above. It measures the
// response, allocates exactly that much, encodes and sends; a failure at any step is logged and
// the decision is dropped.
void AutopauseAppManager::OnAutopauseEvent(int64_t timestamp_ns, uint8_t event) {
  distance_elevation_Response_TimestampedData data =
      distance_elevation_Response_TimestampedData_init_zero;
  data.has_timestamp = true;
  // The algorithms work in CHRE time and the host in its own, so the estimated offset is added.
  data.timestamp = static_cast<uint64_t>(timestamp_ns + chreGetEstimatedHostTimeOffset());
  data.which_data = distance_elevation_Response_TimestampedData_auto_pause_data_tag;
  data.data.auto_pause_data.has_auto_pause_event = true;
  // Cast without translation, so the algorithms' event numbers must stay equal to those of the
  // proto enum.
  data.data.auto_pause_data.auto_pause_event =
      static_cast<distance_elevation_Response_AutoPauseData_AutoPauseEvent>(event);
  PW_LOG_INFO("%s: OnAutopauseEvent(%s)", kTag, EventName(event));

  size_t size = 0;
  // This request id, counter type and data must match the encode call below, or the buffer would
  // have the wrong size.
  if (!chre::GetEncodedTimestampedDataResponseSize(
          0, nullptr, nullptr, distance_elevation_CounterType_COUNTER_TYPE_UNSPECIFIED, data,
          &size)) {
    PW_LOG_ERROR("Failed to get size of encoded site data");
    return;
  }
  if (size == 0) {
    PW_LOG_ERROR("Encoded size of site data is 0");
    return;
  }
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate event response msg buf.");
    return;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
  if (!chre::EncodeTimestampedDataResponse(
          &stream, 0, distance_elevation_CounterType_COUNTER_TYPE_UNSPECIFIED, data)) {
    PW_LOG_ERROR("Failed to encode event response.");
    // The only path that frees the buffer here. Once handed to chreSendMessageToHostEndpoint it
    // belongs to the runtime, which calls FreeMessage even when the send fails.
    chreHeapFree(buffer);
    return;
  }
  if (!chreSendMessageToHostEndpoint(buffer, stream.bytes_written, kResponseMessageType,
                                     host_endpoint_, FreeMessage)) {
    PW_LOG_ERROR("Failed to send event response.");
  }
}

}  // namespace chre::autopause
