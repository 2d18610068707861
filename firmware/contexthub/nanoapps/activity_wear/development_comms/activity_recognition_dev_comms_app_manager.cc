// Registers host endpoints as development clients and forwards activity and workout events to
// them. HandleEvent sends host messages to HandleRequest, which edits the client table, and
// nanoapp events to two handlers that fill a Response and hand it to SendResponse for each client
// that wants it. The table also drives the upstream registrations: a REGISTER that finds it empty
// subscribes, and an UNREGISTER that leaves it empty unsubscribes.
#define PW_LOG_MODULE_NAME "ArDevComms"

#include "development_comms/activity_recognition_dev_comms_app_manager.h"

#include <cstring>

#include "ar_development_communication.pb.h"
#include "chre.h"
#include "event_manager/event_manager.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/proto_enum.h"
#include "nanoapps/common/helpers.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"
#include "workout_algos/interfaces/activity_types.h"
#include "workout_algos/interfaces/workout_tracker.h"

namespace chre::activity_recognition_dev_comms {
namespace {

namespace sa = tarvix::research::sensor_algorithms;

// Clients of this type get workout events but no predictions, unless their registration says
// otherwise.
constexpr uint8_t kClientTypeWatch = 1;

// CHRE calls this once it has finished with a message, so the sender must neither use nor free the
// buffer after handing it over.
void FreeMessage(void* message, size_t) { chreHeapFree(message); }

// Any workout without a case of its own, including a value added to the algorithms' enum later, is
// reported through the default.
ar_development_communication_WorkoutType MapWorkoutType(uint8_t workout) {
  switch (workout) {
    case sa::kRunning:
      return ar_development_communication_WorkoutType_RUNNING;
    case sa::kWalking:
      return ar_development_communication_WorkoutType_WALKING;
    case sa::kBiking:
      return ar_development_communication_WorkoutType_BIKING;
    case sa::kBikingStationary:
      return ar_development_communication_WorkoutType_BIKING_STATIONARY;
    case sa::kRowing:
      return ar_development_communication_WorkoutType_ROWING;
    case sa::kElliptical:
      return ar_development_communication_WorkoutType_ELLIPTICAL;
    default:
      return ar_development_communication_WorkoutType_RUNNING_TREADMILL_OR_OTHER;
  }
}

}  // namespace

bool ActivityRecognitionDevCommsAppManager::Initialize() {
  PW_LOG_INFO("AR Development Communication app started");
  return true;
}

void ActivityRecognitionDevCommsAppManager::HandleEvent(uint32_t /*sender*/, uint16_t type,
                                                        const void* data) {
  switch (type) {
    case fitness::kEventHostMessage: {
      // HandleRequest dereferences data unchecked, so null has to stop here; the other two
      // handlers check for themselves.
      if (data == nullptr) return;
      const auto& message = *static_cast<const chreMessageFromHostData*>(data);
      if (message.messageType == kRequestMessageType) {
        HandleRequest(data);
      } else {
        PW_LOG_WARN("Unrecognized message type %u", static_cast<unsigned>(message.messageType));
      }
      break;
    }
    case fitness::kEventActivityResult:
      HandleActivityResult(data, type);
      break;
    case fitness::kEventWorkout:
      HandleWorkoutAutostartEvent(data);
      break;
    default:
      PW_LOG_WARN("Unrecognized event %u", static_cast<unsigned>(type));
      break;
  }
}

// Stopping at the first match is enough, because REGISTER calls this before it adds a record and
// an endpoint therefore never has two. An unknown endpoint changes nothing.
void ActivityRecognitionDevCommsAppManager::RemoveEndpoint(uint16_t endpoint) {
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (clients_[i].host_endpoint == endpoint) {
      clients_.erase(i);
      return;
    }
  }
}

// Decodes one request, acts on its type, then acknowledges it if asked. A message that cannot be
// decoded or has no request type returns early and gets no acknowledgement, even if it wanted one.
void ActivityRecognitionDevCommsAppManager::HandleRequest(const void* data) {
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  ar_development_communication_Request request = ar_development_communication_Request_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(static_cast<const uint8_t*>(message.message), message.messageSize);
  if (!pb_decode(&stream, ar_development_communication_Request_fields, &request)) {
    PW_LOG_ERROR("Failed to decode request: %s", PB_GET_ERROR(&stream));
    return;
  }
  const uint16_t endpoint = message.hostEndpoint;
  if (!request.has_request_type) {
    PW_LOG_WARN("endpoint 0x%x did not specify request type!", static_cast<unsigned>(endpoint));
    return;
  }
  const auto client_type =
      static_cast<uint8_t>(request.has_client_type ? fitness::EnumValue(request.client_type) : 0);
  // Switching on the plain number lets a type outside the enum, such as 73, reach the default
  // case.
  const uint32_t request_type = fitness::EnumValue(request.request_type);
  switch (request_type) {
    case ar_development_communication_RequestType_NO_OPERATION:
      break;
    case ar_development_communication_RequestType_REGISTER: {
      // This must look at the table before RemoveEndpoint runs. If the only client registers
      // again, the table still holds one record here and nothing is sent upstream; after the
      // removal it would look empty and subscribe a second time.
      if (clients_.empty()) {
        PW_LOG_INFO("Handle subscribe");
        HandleNanoappSubscribe();
      }
      // Removing the old record first makes a repeated REGISTER replace the settings, and frees a
      // slot for them. With 0x10 and 0x11 filling the table, a new REGISTER from 0x10 still fits,
      // while one from 0x12 is turned away.
      RemoveEndpoint(endpoint);
      if (clients_.full()) {
        PW_LOG_WARN("no available entries for endpoint 0x%x", static_cast<unsigned>(endpoint));
        // Leaves only the switch, so the refused client still receives its acknowledgement.
        break;
      }
      // Settings are resolved in three steps: both streams on, then the default for the client
      // type, then whichever fields the registration carries. A client of type 1 that sends only
      // low_latency = true ends up with both streams; without a registration it gets workout
      // events alone.
      bool low_latency = true;
      bool workout = true;
      if (client_type == kClientTypeWatch) {
        low_latency = false;
        PW_LOG_INFO("Setting DezaZE defaults - low latency %d workout %d", 0, 1);
      }
      const auto& registration = request.client_registration;
      if (request.has_client_registration) {
        if (registration.has_low_latency) low_latency = registration.low_latency;
        if (registration.has_workout) workout = registration.workout;
      }
      clients_.push_back({endpoint, client_type, low_latency, workout});
      PW_LOG_INFO("Custom config: %d Low latency: %d Workout: %d",
                  request.has_client_registration ? 1 : 0, low_latency ? 1 : 0, workout ? 1 : 0);
      PW_LOG_INFO("endpoint 0x%x client type %d registered", static_cast<unsigned>(endpoint),
                  static_cast<int>(client_type));
      break;
    }
    case ar_development_communication_RequestType_UNREGISTER:
      RemoveEndpoint(endpoint);
      // Tested whether or not a record was removed, so an UNREGISTER on an empty table sends the
      // upstream deregistrations again.
      if (clients_.empty()) HandleNanoappUnsubscribe();
      break;
    default:
      PW_LOG_WARN("invalid request type received");
      break;
  }
  // Status 1 is sent whatever the switch did, also for a full table or an invalid type. It
  // confirms that the request was received, not that the client is registered.
  if (request.has_acknowledgement_wanted && request.acknowledgement_wanted) {
    ar_development_communication_Response response =
        ar_development_communication_Response_init_zero;
    response.has_response_type = true;
    response.response_type = ar_development_communication_ResponseType_ACKNOWLEDGEMENT;
    response.has_acknowledgement = true;
    response.acknowledgement.has_request_type = true;
    // The type as received, whatever its number.
    std::memcpy(&response.acknowledgement.request_type, &request.request_type,
                sizeof(request.request_type));
    response.acknowledgement.has_status = true;
    response.acknowledgement.status = 1;
    if (!SendResponse(endpoint, &response)) {
      PW_LOG_ERROR("Failed to send message acknowledgement");
    }
  }
}

// The response must point to an ar_development_communication_Response, since the void pointer
// hides the type from the compiler and the encoder relies on the field table alone. The buffer
// comes from the heap because CHRE may read it after this function has returned.
bool ActivityRecognitionDevCommsAppManager::SendResponse(uint16_t endpoint, const void* response) {
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(kResponseBufferSize));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate response message");
    return false;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, kResponseBufferSize);
  // Encoding fails when the message needs more than kResponseBufferSize bytes. The buffer has not
  // been handed over yet, so it is freed here.
  if (!pb_encode(&stream, ar_development_communication_Response_fields, response)) {
    chreHeapFree(buffer);
    return false;
  }
  // From here CHRE owns the buffer and releases it through FreeMessage, also when the send is
  // refused, so a false result needs no cleanup. Only the encoded bytes are sent, not the whole
  // buffer.
  return chreSendMessageToHostEndpoint(buffer, stream.bytes_written, kResponseMessageType, endpoint,
                                       FreeMessage);
}

// The three steps are independent: a nanoapp that is not found is logged and the rest still run,
// so a client can register while a source is absent. The counter counts calls, not successes.
void ActivityRecognitionDevCommsAppManager::HandleNanoappSubscribe() {
  PW_LOG_INFO("Registering to activity recognition and workout autotracking events");
  ++subscribes_;
  if (!chre::common::helpers::SendChreMessageToNanoapp(fitness::kActivityRecognitionAppId,
                                                       fitness::kEventLowLatencyRegister)) {
    PW_LOG_WARN("AR nanoapp with id %llx not found",
                static_cast<unsigned long long>(fitness::kActivityRecognitionAppId));
  }
  if (!chre::common::helpers::SendChreMessageToNanoapp(fitness::kExerciseTrackingAppId,
                                                       fitness::kEventTestModeEnable)) {
    PW_LOG_WARN("Exercise tracking nanoapp with id %llx not found",
                static_cast<unsigned long long>(fitness::kExerciseTrackingAppId));
  }
  activity_wear::EventManager::Subscribe(true, fitness::kEventWorkout);
}

// Undoes each of the three steps of HandleNanoappSubscribe, with the same tolerance for absent
// nanoapps.
void ActivityRecognitionDevCommsAppManager::HandleNanoappUnsubscribe() {
  PW_LOG_INFO("Deregistering to low latency activity updates");
  ++unsubscribes_;
  if (!chre::common::helpers::SendChreMessageToNanoapp(fitness::kActivityRecognitionAppId,
                                                       fitness::kEventLowLatencyUnregister)) {
    PW_LOG_WARN("AR nanoapp with id %llx not found",
                static_cast<unsigned long long>(fitness::kActivityRecognitionAppId));
  }
  if (!chre::common::helpers::SendChreMessageToNanoapp(fitness::kExerciseTrackingAppId,
                                                       fitness::kEventTestModeDisable)) {
    PW_LOG_WARN("Exercise tracking nanoapp with id %llx not found",
                static_cast<unsigned long long>(fitness::kExerciseTrackingAppId));
  }
  activity_wear::EventManager::Subscribe(false, fitness::kEventWorkout);
}

void ActivityRecognitionDevCommsAppManager::HandleActivityResult(const void* data,
                                                                 uint16_t event_type) {
  if (data == nullptr || event_type != fitness::kEventActivityResult) return;
  tarvix::extensions::ActivityRecognitionResult result;
  // Copying into a local makes no demand on the alignment of data, but the event must carry at
  // least sizeof(result) bytes.
  std::memcpy(&result, data, sizeof(result));
  ar_development_communication_Response response = ar_development_communication_Response_init_zero;
  response.has_response_type = true;
  response.response_type = ar_development_communication_ResponseType_ACTIVITY_PREDICTION;
  response.has_activity_prediction = true;
  auto& prediction = response.activity_prediction;
  prediction.has_timestamp_ns = true;
  prediction.timestamp_ns = static_cast<int64_t>(result.timestamp_ns);
  prediction.has_activity = true;
  // Shifts activities 0 to 7 up by one, because 0 in the proto enum stands for an unknown
  // activity. So 3 is sent as 4, and 11 is sent as 0.
  prediction.activity = static_cast<ar_development_communication_Activity>(
      result.activity < 8 ? result.activity + 1 : 0);
  prediction.has_low_latency = true;
  prediction.low_latency = ar_development_communication_LowLatency_LOW_LATENCY;
  // The response is filled once but encoded anew for each client, as every message needs a buffer
  // of its own. A failed send does not keep the remaining clients from getting theirs.
  for (const HostEndpointState& client : clients_) {
    if (!client.low_latency) continue;
    if (!SendResponse(client.host_endpoint, &response)) {
      PW_LOG_ERROR("Failed to send AR prediction");
    }
  }
}

void ActivityRecognitionDevCommsAppManager::HandleWorkoutAutostartEvent(const void* data) {
  if (data == nullptr) return;
  sa::WorkoutEventData event;
  std::memcpy(&event, data, sizeof(event));
  PW_LOG_INFO("Autostart event %u for workout type %u received", static_cast<unsigned>(event.event),
              static_cast<unsigned>(event.workout_type));
  ar_development_communication_Response response = ar_development_communication_Response_init_zero;
  response.has_response_type = true;
  response.response_type = ar_development_communication_ResponseType_WORKOUT_EVENT;
  response.has_workout_event = true;
  auto& workout = response.workout_event;
  workout.has_host_timestamp_ns = true;
  workout.host_timestamp_ns = static_cast<int64_t>(event.host_timestamp_ns);
  workout.has_event = true;
  // Uses the same shift as the activities, for events 0 to 3: 1 is sent as 2, and 4 or more as 0.
  workout.event =
      static_cast<ar_development_communication_WorkoutEvent>(event.event < 4 ? event.event + 1 : 0);
  workout.has_workout_type = true;
  workout.workout_type = MapWorkoutType(event.workout_type);
  for (const HostEndpointState& client : clients_) {
    // This flag is separate from low_latency, so a client may take either stream, both or neither.
    if (!client.workout) continue;
    if (!SendResponse(client.host_endpoint, &response)) {
      PW_LOG_ERROR("Failed to send AR prediction");
    }
  }
}

}  // namespace chre::activity_recognition_dev_comms
