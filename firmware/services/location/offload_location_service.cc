// Turns location fixes and C/N0 readings sent by a companion phone into events for a local
// consumer, and asks the phone to start or stop each of the two streams. Link changes, timers,
// subscriptions, workouts and the opt-out setting do not act directly: each posts a message
// without payload to the service itself. Dispatch takes these one at a time and steps one
// controller per stream. A controller acts through its ControllerClient, which sends a request,
// runs the retry timer or reports a dropped subscription. Data waits in the local endpoint until
// its message is dispatched. A router has to be set first, or posts are dropped.
#define PW_LOG_MODULE_NAME "OFLOC"

#include "vek/mf_services/location/offload_location_service.h"

#include <algorithm>

#include "offload_location.pb.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace vek::mf_services::location {
namespace {

using gnss::LocationMessageType;
using gnss::offload::GnssDataType;
using gnss::offload::OffloadController;
using Signal = OffloadController::Signal;

// These codes are cast straight into the protobuf enum when a request is built and compared with
// the codes in the phone's responses, so both enums must keep equal numbers.
constexpr uint8_t kDataLocation = static_cast<uint8_t>(GnssDataType::kLocation);
constexpr uint8_t kDataCn0 = static_cast<uint8_t>(GnssDataType::kCn0);

}  // namespace

// Only wires the parts together; registration with wear comms and the event publisher waits for
// Setup.
OffloadLocationService::OffloadLocationService(
    wear_comms_offload::WearCommsOffloadApiInterface& wear_comms,
    rpc_services::settings::ReadOnlySetting<bool> opt_out_setting,
    event_publisher::Publisher& publisher, std::string_view package_digest)
    : msgframework::Service(kServiceId, kName),
      location_timer_([this](chrono::SteadyClock::time_point) {
        // The timer callback posts instead of stepping the controller, so an expiry takes its turn
        // behind the messages already queued and the controller is never entered from the timer's
        // context.
        Post(LocationMessageType::kLocationOffloadLocationTimerExpired);
      }),
      measurement_timer_([this](chrono::SteadyClock::time_point) {
        Post(LocationMessageType::kLocationOffloadMeasurementTimerExpired);
      }),
      location_client_(*this, /*location=*/true),
      measurement_client_(*this, /*location=*/false),
      location_controller_(location_client_),
      measurement_controller_(measurement_client_),
      wear_comms_(wear_comms),
      remote_listener_(*this),
      local_endpoint_(gnss::offload::kLocalEndpointId, gnss::offload::kLocalEndpointIdStr,
                      gnss::offload::kCompanionPackageName, package_digest),
      publisher_(publisher),
      exercise_listener_(
          [this](event_publisher::ExerciseTypeEvent event) { OnExerciseType(event); }),
      opt_out_setting_(opt_out_setting),
      opt_out_listener_(*this),
      location_provider_(*this),
      measurement_provider_(*this) {
  local_endpoint_.set_client(this);
  // Registered before any router is set, so a change of the setting that comes this early is
  // logged and dropped by Post.
  opt_out_setting_.RegisterListener(opt_out_listener_);
}

OffloadLocationService::~OffloadLocationService() {
  // The listener is a member of this object. If it stayed registered, a later change of the
  // setting would call into a destroyed service.
  opt_out_setting_.UnregisterListener(opt_out_listener_);
}

void OffloadLocationService::Setup() {
  PW_LOG_INFO("Service started");
  RegisterEndpoint();
  publisher_.RegisterExerciseType(exercise_listener_);
  PW_LOG_INFO("Event publisher registered");
}

// The message holds nothing but its type; whoever handles it reads the data from the service's
// members at that time. A failed post is logged and the caller is not told.
void OffloadLocationService::Post(uint16_t type) {
  if (Router() == nullptr) {
    PW_LOG_WARN("Not routed yet, dropped: %s", gnss::MessageTypeToString(type));
    return;
  }
  if (!PostPrivate(msgframework::Message(type)).ok()) {
    PW_LOG_ERROR("Post failed: %s", gnss::MessageTypeToString(type));
  }
}

// The two registrations do not depend on each other's result: when the local one fails, the error
// is logged and the remote one is still tried.
void OffloadLocationService::RegisterEndpoint() {
  const pw::Status local = wear_comms_.RegisterLocalEndpointClient(local_endpoint_);
  if (local.ok()) {
    PW_LOG_INFO("Local client init successfully");
  } else {
    PW_LOG_ERROR("Local client init failed");
  }
  // Clears an earlier registration, so that calling this again does not add the same listener
  // twice. The status is ignored because a first call has nothing to remove.
  wear_comms_.UnregisterRemoteEndpointListener(remote_listener_).IgnoreError();
  // The remote side is looked up with the package name and digest that the local endpoint was
  // built with, so both must belong to the same companion package.
  const pw::Status remote = wear_comms_.RegisterRemoteEndpointListener(
      remote_listener_, gnss::offload::kRemoteEndpointId,
      gnss::offload::kRemoteEndpointLocationIdStr, gnss::offload::kCompanionPackageName,
      wear_comms_offload::View(local_endpoint_.package_digest));
  if (remote.ok()) {
    PW_LOG_INFO("Remote client init successfully");
  } else {
    PW_LOG_ERROR("Remote client init failed");
  }
  PW_LOG_INFO("Remote client init: %s", remote.str());
}

// Only posts. Resetting the request counter and stepping the controllers happen in Dispatch, in
// order with any subscription or opt-out message queued earlier.
void OffloadLocationService::OnOffloadConnected() {
  PW_LOG_INFO("WCOMMS ready");
  Post(LocationMessageType::kLocationOffloadLinkConnected);
}

void OffloadLocationService::OnOffloadDisconnected() {
  PW_LOG_INFO("WCOMMS unavailable");
  Post(LocationMessageType::kLocationOffloadLinkDisconnected);
}

// Offload is allowed in just one of four cases: the setting is false and the last workout start
// was of a supported type. Either condition alone is enough to opt out.
bool OffloadLocationService::GetDynamicGnssOptOut() {
  const bool setting = opt_out_setting_.GetValue();
  const bool supported = offload_supported_.load();
  PW_LOG_DEBUG("opt out %d, supported %d", setting, supported);
  return setting || !supported;
}

// Follows the new value alone and does not consult the supported flag, so turning the setting to
// false opts in even after an unsupported workout.
void OffloadLocationService::OptOutListener::OnSettingChanged(bool value) {
  service_.Post(value ? LocationMessageType::kLocationOffloadOptOut
                      : LocationMessageType::kLocationOffloadOptIn);
}

void OffloadLocationService::OnExerciseType(const event_publisher::ExerciseTypeEvent& event) {
  // Only events with state 0 go further. Others leave the supported flag as it was, so a workout
  // that ends does not opt out by itself.
  if (event.workout_state != 0) {
    PW_LOG_INFO("Exercise not starting an workout, ignored");
    return;
  }
  const bool supported = std::find(kSupportedExerciseTypes.begin(), kSupportedExerciseTypes.end(),
                                   event.exercise_type) != kSupportedExerciseTypes.end();
  if (supported) {
    PW_LOG_INFO("offload supported exercise type");
  } else {
    PW_LOG_INFO("Non-offload exercise type");
  }
  // exchange stores the new flag and returns the old one in a single step, and only a change goes
  // on. Going from one supported type to another gives true and true, so nothing is posted.
  if (offload_supported_.exchange(supported) == supported) return;
  // The flag has just changed, but the setting still has its say: with the setting true, even a
  // change to a supported type posts an opt-out.
  if (GetDynamicGnssOptOut()) {
    PW_LOG_INFO("Exercise state changed: Notifying OptOut");
    Post(LocationMessageType::kLocationOffloadOptOut);
  } else {
    PW_LOG_INFO("Exercise state changed: Notifying OptIn");
    Post(LocationMessageType::kLocationOffloadOptIn);
  }
}

// Provider side.

void OffloadLocationService::OffloadLocationProvider::SetHandlers(SubscriptionHandler&& status,
                                                                  DataHandler&& data) {
  // Handlers live in the service, where the delivery and drop paths read them. Setting them again
  // replaces the earlier ones.
  service_.location_status_handler_ = std::move(status);
  service_.location_handler_ = std::move(data);
}

// The interval is ignored; start requests carry the fixed kMinIntervalMs.
void OffloadLocationService::OffloadLocationProvider::DoUpdateSubscription(
    gnss::Subscription subscription, gnss::Ticks) {
  PW_LOG_INFO("Location subscription update");
  service_.Post(subscription == gnss::Subscription::kOn
                    ? LocationMessageType::kLocationOffloadServerLocationStart
                    : LocationMessageType::kLocationOffloadServerLocationStop);
  // The consumer hears its own request confirmed here, within the call and before the phone has
  // been asked. If the stream is lost later, it learns that through a separate kOff from
  // NotifyLocationSubscriptionDropped.
  if (service_.location_status_handler_ != nullptr) service_.location_status_handler_(subscription);
}

void OffloadLocationService::OffloadMeasurementProvider::SetHandlers(SubscriptionHandler&& status,
                                                                     DataHandler&& data) {
  service_.measurement_status_handler_ = std::move(status);
  service_.measurement_handler_ = std::move(data);
}

// Works like the location provider but with its own messages, so either stream can run without the
// other.
void OffloadLocationService::OffloadMeasurementProvider::DoUpdateSubscription(
    gnss::Subscription subscription, gnss::Ticks) {
  PW_LOG_INFO("Measurement subscription update");
  service_.Post(subscription == gnss::Subscription::kOn
                    ? LocationMessageType::kLocationOffloadServerMeasurementStart
                    : LocationMessageType::kLocationOffloadServerMeasurementStop);
  if (service_.measurement_status_handler_ != nullptr) {
    service_.measurement_status_handler_(subscription);
  }
}

// Sends a kOff the consumer did not ask for. It is called by the location controller through its
// client, and the consumer can take it as the sign to use another source.
void OffloadLocationService::NotifyLocationSubscriptionDropped() {
  PW_LOG_INFO("Notifying LocationService: Offload Location dropped!");
  if (location_status_handler_ != nullptr) location_status_handler_(gnss::Subscription::kOff);
}

void OffloadLocationService::NotifyMeasurementSubscriptionDropped() {
  PW_LOG_INFO("Notifying LocationService: Offload Measurement dropped!");
  if (measurement_status_handler_ != nullptr) {
    measurement_status_handler_(gnss::Subscription::kOff);
  }
}

// Controller clients.

void OffloadLocationService::ControllerClient::SendRequest(uint8_t request_type) {
  // Both controllers share this client class and know nothing of data types; the flag given at
  // construction picks the code that goes into the request.
  service_.SendRequest(request_type, location_ ? kDataLocation : kDataCn0);
}

// Each stream has its own timer, so a retry of one does not move the other's. The expiry comes
// back as a message and reaches the controller as kTimerExpired.
void OffloadLocationService::ControllerClient::StartTimer() {
  (location_ ? service_.location_timer_ : service_.measurement_timer_).InvokeAfter(kStartRetry);
}

// Cancelling does not take back an expiry that is already queued, so a controller can still see
// kTimerExpired after it has stopped its timer.
void OffloadLocationService::ControllerClient::StopTimer() {
  (location_ ? service_.location_timer_ : service_.measurement_timer_).Cancel();
}

void OffloadLocationService::ControllerClient::NotifySubscriptionDropped() {
  if (location_) {
    service_.NotifyLocationSubscriptionDropped();
  } else {
    service_.NotifyMeasurementSubscriptionDropped();
  }
}

// Builds one protobuf request, encodes it on the stack and hands it to wear comms. It returns
// nothing: each failure ends in a log line, and the controller is not told that its request did
// not go out.
void OffloadLocationService::SendRequest(uint8_t request_type, uint8_t data_type) {
  PW_LOG_INFO("Send Request. Request Type: %s (%d)",
              gnss::offload::RequestTypeString(request_type, ""), request_type);
  // The zero initialiser also clears the has_ flags, so a field not set below is left out of the
  // encoded message.
  gnss_offload_offload_location_MessageWrapper wrapper =
      gnss_offload_offload_location_MessageWrapper_init_zero;
  const bool known_data = data_type == kDataLocation || data_type == kDataCn0;
  const char* data_text = data_type == kDataLocation ? "Location" : "C/N0";
  const auto pb_data_type = static_cast<gnss_offload_offload_location_GnssDataType>(data_type);
  if (request_type == OffloadController::kRequestStart) {
    PW_LOG_INFO("request_type OFFLOAD START");
    // Checked before the counter moves, so a refused data type uses up no request id.
    if (!known_data) return;
    // The tag decides which member of the union is encoded and must name the one filled in below.
    wrapper.which_message = gnss_offload_offload_location_MessageWrapper_request_start_tag;
    auto& start = wrapper.message.request_start;
    // nanopb encodes an optional field only if its has_ flag is true; without the flag the value
    // would be silently left out.
    start.has_data_type = true;
    start.data_type = pb_data_type;
    start.has_request_id = true;
    // Incremented before use, so the first id after a connection is 1. Both streams draw from the
    // same counter: location gets 1, C/N0 gets 2, and a location retry after that gets 3.
    start.request_id = ++request_counter_;
    start.has_min_interval_ms = true;
    start.min_interval_ms = kMinIntervalMs;
    PW_LOG_INFO("send request_id %d for start data type: %s (%d)",
                static_cast<int>(request_counter_), data_text, data_type);
  } else if (request_type == OffloadController::kRequestStop) {
    if (!known_data) return;
    wrapper.which_message = gnss_offload_offload_location_MessageWrapper_request_stop_tag;
    auto& stop = wrapper.message.request_stop;
    stop.has_data_type = true;
    stop.data_type = pb_data_type;
    stop.has_request_id = true;
    // Stops take their ids from the same sequence as starts, so an id does not repeat within a
    // connection.
    stop.request_id = ++request_counter_;
    PW_LOG_INFO("send request_id %d for stop data type: %s (%d)",
                static_cast<int>(request_counter_), data_text, data_type);
  } else {
    PW_LOG_WARN("Unsupported request message type: %d", request_type);
    return;
  }

  std::array<uint8_t, gnss::offload::kMaxOutgoingBytes> buffer;
  pb_ostream_t stream = pb_ostream_from_buffer(buffer.data(), buffer.size());
  // Encoding also fails when the message does not fit into kMaxOutgoingBytes; nothing is sent
  // then.
  if (!pb_encode(&stream, gnss_offload_offload_location_MessageWrapper_fields, &wrapper)) {
    PW_LOG_ERROR("Error encoding message, %s", PB_GET_ERROR(&stream));
    return;
  }
  PW_LOG_INFO("SendMessage: Remote: \"%s\", Local: \"%s\"",
              gnss::offload::kRemoteEndpointLocationIdStr.data(),
              gnss::offload::kLocalEndpointIdStr.data());
  // Only the encoded bytes are passed on. The rest of the buffer was never written.
  const pw::Status sent = wear_comms_.SendRequest(
      gnss::offload::kRemoteEndpointLocationIdStr, gnss::offload::kLocalEndpointIdStr,
      pw::as_bytes(pw::span(buffer.data(), stream.bytes_written)));
  if (!sent.ok()) PW_LOG_WARN("Error sending message %s", sent.str());
}

// Dispatch.

void OffloadLocationService::DeliverLocation() {
  // The event comes from a fixed pool, and the fix copied into it is the one the endpoint holds
  // now, not one carried by the message.
  chreGnssLocationEvent* event = pool_.AllocateLocationEvent();
  if (event == nullptr) {
    // With no free slot the consumer is still holding all of them. The fix is dropped and counted,
    // and delivery resumes once an event is released.
    ++counters_.dropped_locations;
    PW_LOG_WARN("No offload location event free, dropped (%u)",
                static_cast<unsigned>(counters_.dropped_locations));
    return;
  }
  *event = local_endpoint_.latest_location();
  if (location_handler_ == nullptr) {
    // With no consumer there is nobody to release the event, so the slot goes back at once;
    // otherwise the pool would run dry.
    pool_.Free(event);
    return;
  }
  // From here the event belongs to the consumer, which returns it through the provider's Release.
  location_handler_(event);
}

void OffloadLocationService::DeliverMeasurement() {
  gnss::ChreGnssDataEventWrapper wrapper = pool_.AllocateDataEvent();
  if (wrapper.event == nullptr) {
    ++counters_.dropped_measurements;
    PW_LOG_WARN("No offload measurement event free, dropped (%u)",
                static_cast<unsigned>(counters_.dropped_measurements));
    return;
  }
  // One reading per event: entry 0 is filled and the count set to 1 to match. The phone's time is
  // passed on unchanged.
  wrapper.measurements[0].c_n0_dbhz = local_endpoint_.latest_cn0_dbhz();
  wrapper.event->measurement_count = 1;
  wrapper.event->clock.time_ns = local_endpoint_.latest_cn0_time_ns();
  if (measurement_handler_ == nullptr) {
    pool_.Free(wrapper);
    return;
  }
  measurement_handler_(wrapper);
}

// The flag says which of the endpoint's two stored responses to read, and the data type inside
// must agree with it before a controller is stepped. A data response with type 2 matches neither
// branch and is only logged.
void OffloadLocationService::HandleResponse(bool location) {
  const gnss::offload::Response response =
      location ? local_endpoint_.location_response() : local_endpoint_.measurement_response();
  PW_LOG_INFO("Response received, request type %d, status %d",
              static_cast<int>(response.request_type), static_cast<int>(response.status));
  const OffloadController::ResponseData data{static_cast<uint8_t>(response.request_type),
                                             response.status};
  if (location && response.data_type == kDataLocation) {
    location_controller_.Step(Signal::kResponseReceived, data);
  } else if (!location && response.data_type == kDataCn0) {
    measurement_controller_.Step(Signal::kResponseReceived, data);
  } else {
    if (location) {
      PW_LOG_INFO("Unhandled response");
    } else {
      PW_LOG_INFO("Unhandled data response");
    }
  }
}

// The controllers are stepped only here and in HandleResponse, which is called from here. Keep it
// that way when adding an event source: post a message and give it a case.
void OffloadLocationService::Dispatch(const msgframework::Message* message) {
  const uint16_t type = message->Type();
  switch (static_cast<LocationMessageType>(type)) {
    case LocationMessageType::kLocationEventOffloadLocation:
      DeliverLocation();
      return;
    case LocationMessageType::kLocationEventOffloadData:
      DeliverMeasurement();
      return;
    case LocationMessageType::kLocationOffloadLocationTimerExpired:
      location_controller_.Step(Signal::kTimerExpired);
      return;
    case LocationMessageType::kLocationOffloadMeasurementTimerExpired:
      measurement_controller_.Step(Signal::kTimerExpired);
      return;
    case LocationMessageType::kLocationEventOffloadResponse:
      HandleResponse(true);
      return;
    case LocationMessageType::kLocationEventOffloadDataResponse:
      HandleResponse(false);
      return;
    case LocationMessageType::kLocationOffloadLinkConnected:
      // Must come before the steps: a controller that is waiting for the link can send its start
      // from inside Step, and that request has to carry id 1.
      request_counter_ = 0;
      // Location is stepped first, so when both streams are waiting it gets id 1 and C/N0 gets id
      // 2.
      location_controller_.Step(Signal::kLinkConnected);
      measurement_controller_.Step(Signal::kLinkConnected);
      return;
    case LocationMessageType::kLocationOffloadLinkDisconnected:
      location_controller_.Step(Signal::kLinkDisconnected);
      measurement_controller_.Step(Signal::kLinkDisconnected);
      return;
    case LocationMessageType::kLocationOffloadOptIn:
    case LocationMessageType::kLocationOffloadOptOut: {
      const bool opt_in = type == gnss::ToUint(LocationMessageType::kLocationOffloadOptIn);
      PW_LOG_INFO("Dynamic GNSS out put is %d", GetDynamicGnssOptOut());
      // The signal follows the message type. GetDynamicGnssOptOut is only logged here, so an
      // opt-in message takes effect even if the combined state would read as opted out by now.
      const Signal signal = opt_in ? Signal::kOffloadOptIn : Signal::kOffloadOptOut;
      location_controller_.Step(signal);
      measurement_controller_.Step(signal);
      return;
    }
    // The subscription messages are the ones that step a single controller; link and opt messages
    // go to both.
    case LocationMessageType::kLocationOffloadServerLocationStart:
      location_controller_.Step(Signal::kStreamStart);
      return;
    case LocationMessageType::kLocationOffloadServerLocationStop:
      location_controller_.Step(Signal::kStreamStop);
      return;
    case LocationMessageType::kLocationOffloadServerMeasurementStart:
      measurement_controller_.Step(Signal::kStreamStart);
      return;
    case LocationMessageType::kLocationOffloadServerMeasurementStop:
      measurement_controller_.Step(Signal::kStreamStop);
      return;
    default:
      break;
  }
  PW_LOG_INFO("Unhandled message: %s", gnss::MessageTypeToString(type));
}

}  // namespace vek::mf_services::location
