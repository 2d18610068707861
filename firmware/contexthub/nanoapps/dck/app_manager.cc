// Turns host protobuf requests into motion detection, idle timeouts and relayed Bluetooth monitor
// requests, and sends responses and events back as protobuf messages. HandleEvent offers events to
// the idle and motion detectors first, then routes the rest by type. Host requests pass through
// HandleMessageFromHost, a decoder and one dispatcher. Motion goes the other way: the detector
// reports to OnMotionEvent, the tracker filters it, and OnMotionStateTrackerEvent updates the
// gating sink, the idle timers and the host. Outgoing messages share buffer_, so encoded bytes
// must be sent before anything else encodes. Replies and events go to client_endpoint_, the last
// host endpoint accepted as the car key service.
#define PW_LOG_MODULE_NAME "MotionGating"

#include "dck/app_manager.h"

#include <cstring>
#include <type_traits>

#include "chre.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace dck {
namespace {

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventDebugDump = 0x0007;
constexpr int32_t kDefaultRssiThreshold = -85;
// Marks "no threshold given" in a presence request. It lies outside the accepted -120 to 0 range,
// so it has to be tested for separately from the range check.
constexpr int8_t kRssiNone = 127;

uint64_t Now() { return chreGetTime(); }

// PB_GET_ERROR can give a null pointer when nanopb is built without error messages, and a null
// must not reach a %s in the log.
const char* ErrorText(const char* text) { return text != nullptr ? text : "(none)"; }

// The scan and RSSI-read bits are set whatever the platform reports, so the two support fields the
// constructor derives from them come out true.
uint32_t NanoappChreBleGetCapabilities() {
  return chreBleGetCapabilities() | kBleCapabilityScan | kBleCapabilityReadRssi;
}

// The table is indexed by the request's oneof tag less 2: tag 2 gives "StartMotionDetect", 14
// gives "FetchDeviceCapabilities", and 13 is a gap named "Unknown". A new tag needs a table entry
// and a wider bound in the return line, or it logs as "Unknown".
const char* GetDckRequestString(pb_size_t which) {
  static constexpr const char* kNames[] = {
      "StartMotionDetect",      "StopMotionDetect",    "FetchStats",
      "StartApproachMonitor",   "StopApproachMonitor", "FetchApproachMonitorStats",
      "StartPresenceMonitor",   "StopPresenceMonitor", "FetchPresenceMonitorStats",
      "StartIdleMonitor",       "StopIdleMonitor",     "Unknown",
      "FetchDeviceCapabilities"};
  return which >= 2 && which <= 14 ? kNames[which - 2] : "Unknown";
}

// The first byte becomes the most significant: 01 02 03 04 05 06 gives 0x010203040506. The top 16
// bits stay zero.
uint64_t AddressToUint64(const uint8_t (&address)[6]) {
  uint64_t value = 0;
  for (uint8_t byte : address) value = value << 8 | byte;
  return value;
}

// Release callback for the blocks SendMessage allocates. It has to match chreHeapAlloc, and the
// size argument is not needed.
void FreeMessage(void* message, size_t) { chreHeapFree(message); }

// The number a decoded enumeration field holds: a peer may send any value,
// which the enumeration type itself cannot hold.
template <typename Enum>
int RawEnum(const Enum& field) {
  // Copying the storage avoids reading an out-of-range value through the enumeration type, which
  // would be undefined behaviour.
  std::underlying_type_t<Enum> raw;
  static_assert(sizeof(raw) == sizeof(field), "enumeration storage");
  std::memcpy(&raw, &field, sizeof(raw));
  return static_cast<int>(raw);
}

}  // namespace

// Takes a plain int so that a number outside the proto enumeration can still reach the default
// case. Such a number is treated as the host client, so it sets or clears the host's flag.
MotionDetectorClient ConvertMotionDetectorClientFromProto(int type) {
  switch (type) {
    case dck_MotionDetectorClientType_CLIENT_TYPE_NONE:
      return kClientNone;
    case dck_MotionDetectorClientType_CLIENT_TYPE_HOST:
      return kClientHost;
    case dck_MotionDetectorClientType_CLIENT_TYPE_RSSI_MONITOR:
      return kClientApproach;
    case dck_MotionDetectorClientType_CLIENT_TYPE_PROXIMITY_MONITOR:
      return kClientPresence;
    case dck_MotionDetectorClientType_CLIENT_TYPE_IDLE_MONITOR:
      return kClientIdle;
    default:
      PW_LOG_WARN("Unknown client type from proto");
      return kClientHost;
  }
}

// approach_ and presence_ are built from ble_capabilities_, and C++ initialises members in
// declaration order, so the class must declare ble_capabilities_ before both of them.
AppManager::AppManager(MotionGatingSink& gating)
    : gating_(gating),
      ble_capabilities_(NanoappChreBleGetCapabilities()),
      approach_(ble_capabilities_),
      presence_(ble_capabilities_) {
  // Without this opt-in CHRE does not deliver the debug dump event that HandleEvent passes to
  // DebugDump.
  chreConfigureDebugDumpEvent(true);
  SetStatsTimer();
  approach_.SetCallback(this);
  presence_.SetCallback(this);
  // This record is filled once and copied into each response by DeliverResponse. The has_ flags
  // must be set as well, because nanopb leaves out an optional field whose flag is false, whatever
  // its value.
  device_capabilities_ = dck_DeviceCapabilities_init_zero;
  device_capabilities_.has_ble_rssi_read_supported = device_capabilities_.has_ble_scan_supported =
      device_capabilities_.has_capability_flag_3 = device_capabilities_.has_capability_flag_4 =
          true;
  device_capabilities_.ble_rssi_read_supported = (ble_capabilities_ & kBleCapabilityReadRssi) != 0;
  device_capabilities_.ble_scan_supported = (ble_capabilities_ & kBleCapabilityScan) != 0;
  device_capabilities_.capability_flag_3 = true;
  device_capabilities_.capability_flag_4 = false;
}

// The stats timer's cookie is the address of a member, so the timer has to be cancelled before the
// object goes away.
AppManager::~AppManager() {
  PW_LOG_INFO("De-initializing");
  if (motion_.started()) motion_.Stop();
  chreConfigureDebugDumpEvent(false);
  CancelStatsTimer();
}

void AppManager::HandleEvent(uint32_t sender, uint16_t event_type, const void* data) {
  // The idle and motion detectors see events of all types first, and a true result means the event
  // was consumed. Timer events that belong to them therefore never reach the switch below.
  if (idle_.HandleEvent(event_type, data)) return;
  if (motion_.HandleEvent(sender, event_type, data)) return;
  switch (event_type) {
    case kEventBleAsyncResult:
    case kEventBleAdvertisement:
    case kEventBleFlushComplete:
    case kEventBleBatchComplete:
      presence_.HandleEvent(event_type, data);
      return;
    case kEventTimer:
      // For a timer event, data is the cookie given when the timer was set. The owners are tried
      // in turn: the tracker, the stats timer by its address, the approach monitor, and last the
      // presence monitor, whose result is not needed.
      if (tracker_.HandleTimerEvent(data)) return;
      if (data == &stats_timer_) {
        HandleStatsTimer();
        return;
      }
      if (approach_.HandleEvent(event_type, data)) return;
      presence_.HandleEvent(event_type, data);
      return;
    case kEventDebugDump:
      DebugDump();
      return;
    case kEventBleRssiRead:
      approach_.HandleEvent(event_type, data);
      return;
    case kEventHostMessage:
      HandleMessageFromHost(*static_cast<const chreMessageFromHostData*>(data));
      return;
    default:
      return;
  }
}

void AppManager::HandleMessageFromHost(const chreMessageFromHostData& message) {
  PW_LOG_DEBUG("Got host message with type %u size %u endpoint %hu",
               static_cast<unsigned>(message.messageType),
               static_cast<unsigned>(message.messageSize), message.hostEndpoint);
  // The utility and Bluetooth HAL endpoints are handled before the name check and leave
  // client_endpoint_ unchanged, so replies and events keep going to the car key service.
  if (message.hostEndpoint == kUtilityEndpoint) {
    HandleUtilityEvent(message);
    return;
  }
  if (message.hostEndpoint == kBtHalEndpoint) {
    HandleMessageFromHal(message.message, message.messageSize);
    return;
  }
  // Only the car key service may be the client: the client's requests
  // start scans for addresses and get every report.
  chreHostEndpointInfo info;
  // The name is compared only after the lookup succeeded and the name is marked valid. The
  // comparison is bounded by the array size, so it cannot run past the field even if the name
  // fills it without a terminator.
  if (!chreGetHostEndpointInfo(message.hostEndpoint, &info) || !info.isNameValid ||
      strncmp(info.endpointName, kCarKeyServicePackage, sizeof(info.endpointName)) != 0) {
    PW_LOG_WARN("Host endpoint %hu is not the car key service", message.hostEndpoint);
    return;
  }
  // The latest accepted endpoint replaces the former one. Events for monitors started earlier then
  // go to the new endpoint too, which is what lets a restarted service go on receiving them.
  if (client_endpoint_ != message.hostEndpoint) {
    PW_LOG_INFO("Host endpoint: %hu -> %hu", client_endpoint_, message.hostEndpoint);
    client_endpoint_ = message.hostEndpoint;
  }
  if (message.messageType == dck_MessageType_REQUEST) {
    HandleRawRequestMessage(message.message, message.messageSize);
  } else {
    PW_LOG_WARN("Unhandled host message type %u", static_cast<unsigned>(message.messageType));
  }
}

// Accepts a wrapped request from the command-line utility and runs it through the same dispatcher
// as a host request. The response is filled in because the dispatcher needs one, but it is not
// delivered; the request's effects and any stats message still happen.
void AppManager::HandleUtilityEvent(const chreMessageFromHostData& message) {
  dck_UtilityRequest request = dck_UtilityRequest_init_default;
  pb_istream_t stream =
      pb_istream_from_buffer(static_cast<const pb_byte_t*>(message.message), message.messageSize);
  if (!pb_decode(&stream, dck_UtilityRequest_fields, &request)) {
    PW_LOG_WARN("Failed to decode util message with error: %s.", ErrorText(PB_GET_ERROR(&stream)));
    return;
  }
  if (request.which_request != dck_UtilityRequest_dck_request_tag) {
    PW_LOG_INFO("Incoming CLI util request is not for Motion Gating.");
    return;
  }
  dck_Response response = dck_Response_init_zero;
  response.has_request_id = true;
  response.request_id = request.request.dck_request.request_id;
  HandleDecodedRequestMessage(request.request.dck_request, response);
}

// Decodes a request, runs it and answers it. A response goes out even when decoding failed, with
// whatever request id had been read by then, but the dispatcher is not run on a partly decoded
// request.
void AppManager::HandleRawRequestMessage(const void* bytes, size_t size) {
  dck_Request request = dck_Request_init_default;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  const bool decoded = pb_decode(&stream, dck_Request_fields, &request);
  dck_Response response = dck_Response_init_zero;
  response.has_request_id = true;
  response.request_id = request.request_id;
  if (!decoded) {
    PW_LOG_WARN("Failed to decode request msg: %s", ErrorText(PB_GET_ERROR(&stream)));
  } else {
    HandleDecodedRequestMessage(request, response);
  }
  DeliverResponse(response);
}

// Runs one request and fills the response with the fields that let the client match it, such as
// the handle or address. The caller must already have zeroed the response and set its request id.
// Events or stats sent by a handler leave before the response, since the caller delivers it
// afterwards.
void AppManager::HandleDecodedRequestMessage(const dck_Request& request, dck_Response& response) {
  PW_LOG_INFO("*** Receiving %s request ***", GetDckRequestString(request.which_request));
  bool ok = true;
  // Cleared by requests whose failure is only logged: stopping motion detection and starting or
  // stopping an idle monitor. Their responses carry no error code.
  bool error_on_failure = true;
  switch (request.which_request) {
    case dck_Request_start_motion_detect_tag:
      response.has_client_type = true;
      // Copied as bytes for the reason RawEnum gives: the peer's number is echoed unchanged even
      // if the enumeration does not define it.
      std::memcpy(&response.client_type, &request.request.start_motion_detect.client_type,
                  sizeof(response.client_type));
      ok = HandleStart(request.request.start_motion_detect);
      break;
    case dck_Request_stop_motion_detect_tag:
      response.has_client_type = true;
      std::memcpy(&response.client_type, &request.request.stop_motion_detect.client_type,
                  sizeof(response.client_type));
      ok = HandleStop(request.request.stop_motion_detect);
      error_on_failure = false;
      break;
    case dck_Request_fetch_stats_tag:
      ok = HandleFetchStats();
      break;
    case dck_Request_start_rssi_monitor_tag:
      if (request.request.start_rssi_monitor.has_conn_handle) {
        response.has_conn_handle = true;
        response.conn_handle = request.request.start_rssi_monitor.conn_handle;
      }
      ok = HandleStartApproach(request);
      break;
    case dck_Request_stop_rssi_monitor_tag: {
      const auto& stop = request.request.stop_rssi_monitor;
      // stop_all wins over a handle in the same request, and the response echoes just the one that
      // applies. A stop_all that is present but false falls through to the handle.
      if (stop.has_stop_all && stop.stop_all) {
        response.has_stop_all = response.stop_all = true;
      } else if (stop.has_conn_handle) {
        response.has_conn_handle = true;
        response.conn_handle = stop.conn_handle;
      }
      ok = HandleStopApproach(request);
      break;
    }
    // The statistics travel as a message of their own type to the client. The response that
    // follows only tells whether encoding and sending them worked.
    case dck_Request_fetch_rssi_monitor_stats_tag: {
      dck_RssiMonitorStatsLogEvent stats = dck_RssiMonitorStatsLogEvent_init_zero;
      stats.has_nanoapp_version = stats.has_max_rssi_monitor_client_count =
          stats.has_rssi_monitor_client_count = stats.has_ble_capabilities = true;
      stats.nanoapp_version = kNanoappVersion;
      stats.max_rssi_monitor_client_count = ApproachMonitor::kMaxClients;
      stats.rssi_monitor_client_count =
          static_cast<uint32_t>(approach_.GetActiveRssiClientsCount());
      stats.ble_capabilities = ble_capabilities_;
      PW_LOG_INFO(
          "Fetch rssi monitor stats request, max_count %u active_count %uble_capabilities %u",
          static_cast<unsigned>(stats.max_rssi_monitor_client_count),
          static_cast<unsigned>(stats.rssi_monitor_client_count),
          static_cast<unsigned>(stats.ble_capabilities));
      ok = EncodeAndSend(dck_RssiMonitorStatsLogEvent_fields, stats,
                         dck_MessageType_RSSI_MONITOR_STATS_LOG_EVENT, client_endpoint_,
                         "Failed to encode rssi monitor stats message: %s");
      break;
    }
    case dck_Request_start_proximity_monitor_tag:
      response.has_address = true;
      response.address = request.request.start_proximity_monitor.address;
      ok = HandleStartPresence(request);
      break;
    case dck_Request_stop_proximity_monitor_tag:
      response.has_address = true;
      response.address = request.request.stop_proximity_monitor.address;
      ok = HandleStopPresence(request);
      break;
    case dck_Request_fetch_proximity_monitor_stats_tag: {
      dck_ProximityMonitorStatsLogEvent stats = dck_ProximityMonitorStatsLogEvent_init_zero;
      stats.has_nanoapp_version = stats.has_present_proximity_monitor_client_count =
          stats.has_absent_proximity_monitor_client_count = stats.has_ble_capabilities = true;
      stats.nanoapp_version = kNanoappVersion;
      stats.present_proximity_monitor_client_count =
          static_cast<uint32_t>(presence_.GetPresentClientsCount());
      stats.absent_proximity_monitor_client_count =
          static_cast<uint32_t>(presence_.GetAbsentClientsCount());
      stats.ble_capabilities = ble_capabilities_;
      PW_LOG_INFO(
          "Fetch presence monitor stats request, present_count %u absent_count %u "
          "ble_capabilities %u",
          static_cast<unsigned>(stats.present_proximity_monitor_client_count),
          static_cast<unsigned>(stats.absent_proximity_monitor_client_count),
          static_cast<unsigned>(stats.ble_capabilities));
      ok = EncodeAndSend(dck_ProximityMonitorStatsLogEvent_fields, stats,
                         dck_MessageType_PROXIMITY_MONITOR_STATS_LOG_EVENT, client_endpoint_,
                         "Failed to encode presence monitor stats message: %s");
      break;
    }
    case dck_Request_start_idle_timeout_tag:
      if (request.request.start_idle_timeout.has_conn_handle) {
        response.has_conn_handle = true;
        response.conn_handle = request.request.start_idle_timeout.conn_handle;
      }
      ok = HandleStartIdle(request.request.start_idle_timeout);
      error_on_failure = false;
      break;
    case dck_Request_stop_idle_timeout_tag: {
      const auto& stop = request.request.stop_idle_timeout;
      if (stop.has_stop_all && stop.stop_all) {
        response.has_stop_all = response.stop_all = true;
      } else if (stop.has_conn_handle) {
        response.has_conn_handle = true;
        response.conn_handle = stop.conn_handle;
      }
      ok = HandleStopIdle(stop);
      error_on_failure = false;
      break;
    }
    // Nothing to do here, because DeliverResponse attaches the capabilities to every response.
    case dck_Request_fetch_device_capabilities_tag:
      break;
    default:
      PW_LOG_WARN("Unknown request %d", request.which_request);
      response.has_error_code = true;
      response.error_code = dck_ErrorCode_ERROR_NOT_SUPPORTED;
      // Returning here keeps the "not supported" code and skips the general error step below.
      return;
  }
  if (!ok && error_on_failure) {
    response.has_error_code = true;
    response.error_code = dck_ErrorCode_ERROR;
  }
}

// Adds the capabilities to a filled response and sends it to the current client. An absent error
// code means success, which is why the log shows ERROR_NONE in that case.
void AppManager::DeliverResponse(dck_Response& response) {
  PW_LOG_DEBUG("Delivering response %llu error %d",
               static_cast<unsigned long long>(response.request_id),
               response.has_error_code ? response.error_code : dck_ErrorCode_ERROR_NONE);
  if (response.has_conn_handle) {
    PW_LOG_DEBUG("Including conn_handle %#x in response",
                 static_cast<unsigned>(response.conn_handle));
  }
  response.has_ble_capabilities = true;
  response.ble_capabilities = ble_capabilities_;
  response.has_device_capabilities = true;
  response.device_capabilities = device_capabilities_;
  EncodeAndSend(dck_Response_fields, response, dck_MessageType_RESPONSE, client_endpoint_,
                "Failed to encode response message: %s");
}

// Encodes a message into buffer_ and sends it, overwriting what the buffer held. The descriptor
// must belong to T: pb_encode takes an untyped pointer, so the compiler cannot catch a mismatch. A
// message too large for the buffer fails here and nothing is sent.
template <typename T>
bool AppManager::EncodeAndSend(const pb_msgdesc_t* fields, const T& message, uint32_t type,
                               uint16_t endpoint, const char* error) {
  pb_ostream_t stream = pb_ostream_from_buffer(buffer_, sizeof(buffer_));
  if (!pb_encode(&stream, fields, &message)) {
    PW_LOG_ERROR("%s", ErrorText(PB_GET_ERROR(&stream)));
    PW_LOG_ERROR("%s", error);
    return false;
  }
  return SendMessage(type, stream.bytes_written, endpoint);
}

// Sends the first size bytes of buffer_, which must have been encoded just before. They are copied
// to a heap block because CHRE may still be using the message after this returns, while buffer_ is
// soon written again.
bool AppManager::SendMessage(uint32_t type, size_t size, uint16_t endpoint) {
  // A message whose fields are all absent encodes to zero bytes. Asking for one byte then keeps a
  // null result meaning out of memory and nothing else.
  void* block = chreHeapAlloc(static_cast<uint32_t>(size == 0 ? 1 : size));
  if (block == nullptr) {
    PW_LOG_ERROR("Out of memory at line %d", __LINE__);
    return false;
  }
  std::memcpy(block, buffer_, size);
  // CHRE takes over the block here and calls FreeMessage even when it returns false, so the
  // failure path must not free it again.
  if (!chreSendMessageToHostEndpoint(block, size, type, endpoint, &FreeMessage)) {
    PW_LOG_WARN("Failed to send msg type %u size %zu to host %hu", static_cast<unsigned>(type),
                size, endpoint);
    return false;
  }
  return true;
}

// Passes approach and presence reports from the Bluetooth HAL on to the client. The event is
// decoded and encoded again rather than forwarded as bytes, so just these two kinds get through
// and fields unknown to this schema are dropped.
void AppManager::HandleMessageFromHal(const void* bytes, size_t size) {
  dck_Event event = dck_Event_init_default;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  if (!pb_decode(&stream, dck_Event_fields, &event)) {
    PW_LOG_WARN("Failed to decode event msg: %s", ErrorText(PB_GET_ERROR(&stream)));
    return;
  }
  const char* name =
      event.which_event == dck_Event_approach_confidence_report_tag  ? "ApproachConfidenceReport"
      : event.which_event == dck_Event_proximity_presence_report_tag ? "PresenceReport"
                                                                     : "Unknown";
  PW_LOG_INFO("Received %s event (%d) from BT HAL", name, event.which_event);
  if (event.which_event != dck_Event_approach_confidence_report_tag &&
      event.which_event != dck_Event_proximity_presence_report_tag) {
    PW_LOG_WARN("Unsupported event %d", event.which_event);
    return;
  }
  EncodeAndSend(dck_Event_fields, event, dck_MessageType_EVENT, client_endpoint_,
                "Failed to encode event message: %s");
}

// --- Motion detection requests ---

bool AppManager::HandleStart(const dck_StartMotionDetect& start) {
  PW_LOG_INFO("StartRequest client type %d", RawEnum(start.client_type));
  const MotionDetectorClient client =
      ConvertMotionDetectorClientFromProto(RawEnum(start.client_type));
  // While the host holds a motion detection request, another client's start cannot change the mute
  // setting or the detector's configuration. The host's own start always can, and any client's can
  // while the host flag is clear.
  if (!(flags_[kClientHost] && client != kClientHost)) {
    PW_LOG_INFO("Mute %d", start.mute_session_events);
    muted_ = start.mute_session_events;
    // An earlier stop may have cancelled the stats timer through disable_stats_caching; a start
    // that is allowed to configure brings caching back.
    if (stats_timer_ == kInvalidTimer) SetStatsTimer();
    PW_LOG_INFO("Configuration: gating off period %u ms",
                static_cast<unsigned>(start.gating_off_hysteresis_millis));
    PW_LOG_INFO(
        "Step detect config: init. latency %u ms, latency %u ms, window len %u ms, "
        "min count %u",
        static_cast<unsigned>(start.step_detector_initial_latency_millis),
        static_cast<unsigned>(start.step_detector_latency_millis),
        static_cast<unsigned>(start.step_detection_window_len_millis),
        static_cast<unsigned>(start.step_detection_min_count));
    MotionDetector::Config config;
    // Widened before multiplying, since nanoseconds soon outgrow 32 bits: 5000 ms is 5,000,000,000
    // ns, above the 32-bit limit of 4,294,967,295.
    config.initial_latency_ns = uint64_t{start.step_detector_initial_latency_millis} * 1'000'000;
    config.latency_ns = uint64_t{start.step_detector_latency_millis} * 1'000'000;
    config.window_ns = uint64_t{start.step_detection_window_len_millis} * 1'000'000;
    config.min_count = start.step_detection_min_count;
    config.gating_off_ns = uint64_t{start.gating_off_hysteresis_millis} * 1'000'000;
    // Set before UpdateMotionDetectorState, so that a detector started there begins with this
    // configuration.
    motion_.SetConfig(config);
  }
  return UpdateMotionDetectorState(client, true);
}

bool AppManager::HandleStop(const dck_StopMotionDetect& stop) {
  PW_LOG_INFO("StopRequest client type %d", RawEnum(stop.client_type));
  const MotionDetectorClient client =
      ConvertMotionDetectorClientFromProto(RawEnum(stop.client_type));
  // The same precedence as in HandleStart: while the host's request stands, another client's stop
  // cannot switch stats caching off. The test has to come before UpdateMotionDetectorState, which
  // changes the flags.
  if (!(flags_[kClientHost] && client != kClientHost)) {
    PW_LOG_INFO("Disable stats caching %d", stop.disable_stats_caching);
    if (stop.disable_stats_caching) CancelStatsTimer();
  }
  return UpdateMotionDetectorState(client, false);
}

// Records whether a client wants motion detection, then starts the detector for the first one and
// stops it after the last. If the detector need not change, the client is told the current state
// at once, as no new motion event may come for some time.
bool AppManager::UpdateMotionDetectorState(MotionDetectorClient client, bool triggered) {
  // A client of type none owns no flag, so the request changes none; the rest still brings the
  // detector in line with the flags already set.
  if (client == kClientNone) {
    PW_LOG_WARN("Unknown client type to set the flag");
  } else {
    flags_[client] = triggered;
  }
  const bool any = flags_[1] || flags_[2] || flags_[3] || flags_[4];
  // Also taken when one client stops while another remains. Its flag is already cleared by then,
  // so the report below does nothing for it.
  if (any && motion_.started()) {
    PW_LOG_INFO("Motion detector state unchanged. Report the current motion state %d to client %d",
                1, client);
    HandleMotionEventForClient(client, motion_.started() && moving_);
    return true;
  }
  // The first start reports nothing here; the client hears of motion when the detector calls back
  // through OnMotionEvent.
  if (any) {
    PW_LOG_INFO("Start motion detector");
    return motion_.Start(this);
  }
  if (motion_.started()) {
    PW_LOG_INFO("Stop motion detector");
    motion_.Stop();
    return true;
  }
  PW_LOG_INFO("Motion detector state unchanged. Report the current motion state %d to client %d", 0,
              client);
  HandleMotionEventForClient(client, false);
  return true;
}

// Applies a motion state to one client, and does nothing if that client's flag is clear. Approach
// and presence work runs during motion, while idle timers run during stillness, so the idle case
// is the reverse of the others.
void AppManager::HandleMotionEventForClient(MotionDetectorClient client, bool moving) {
  switch (client) {
    case kClientHost:
      if (flags_[kClientHost]) SendSessionEvent(moving);
      return;
    case kClientApproach:
      if (!flags_[kClientApproach]) return;
      if (moving) {
        approach_.EnableAll();
      } else {
        approach_.DisableAll();
      }
      return;
    case kClientPresence:
      if (!flags_[kClientPresence]) return;
      // A repeated motion report leaves a scan that is already running alone, while a report of
      // stillness stops it in any case.
      if (moving && !presence_.scanning()) {
        presence_.Start();
      } else if (!moving) {
        presence_.Stop();
      }
      return;
    case kClientIdle:
      if (!flags_[kClientIdle]) return;
      if (moving) {
        idle_.DisableAll();
      } else {
        idle_.EnableAll();
      }
      return;
    default:
      PW_LOG_WARN("Unknown client type to handle motion event");
  }
}

// The start or stop is told by the event's tag alone; the payload stays zeroed.
bool AppManager::SendSessionEvent(bool moving) {
  dck_Event event = dck_Event_init_zero;
  event.which_event = moving ? dck_Event_session_start_tag : dck_Event_session_stop_tag;
  return EncodeAndSend(dck_Event_fields, event, dck_MessageType_EVENT, client_endpoint_,
                       "Failed to encode event message: %s");
}

// The raw detector state goes through the tracker instead of acting directly, because a presence
// request can override it for a while through StartOverrideState.
void AppManager::OnMotionEvent(bool moving) { tracker_.SetMotionDetectorState(moving); }

void AppManager::OnMotionStateTrackerEvent(bool moving) {
  // With no stats timer running, the first tracker event after the period has run out closes that
  // period instead.
  if (stats_timer_ == kInvalidTimer && period_start_boot_ns_ + stats_period_ns_ < Now()) {
    HandleStatsTimer();
  }
  // While muted, the state is not recorded and neither the gating sink nor any client is told, so
  // moving_ keeps its last unmuted value.
  if (muted_) {
    PW_LOG_INFO("Muted motion session event: %s", moving ? "Start" : "Stop");
    return;
  }
  moving_ = moving;
  PW_LOG_INFO("Sent motion event to chrex (pin toggle): %s",
              moving ? "active/in motion" : "inactive/idle");
  // The sink takes the opposite sense: true means still, so gating applies, and false means in
  // motion.
  if (!gating_.SendMotionGatingEvent(!moving)) PW_LOG_WARN("Failed to send motion event to chrex");
  HandleMotionEventForClient(kClientIdle, moving);
  HandleMotionEventForClient(kClientHost, moving);
}

// --- Idle monitor ---

void AppManager::UpdateIsIdleTriggeredByMotion() {
  flags_[kClientIdle] = idle_.GetRegisteredCount() > 0;
}

// Registers an idle timeout for a connection. The handle must be present and valid; a missing
// timeout becomes 60000 ms, which is 60,000,000,000 ns in the detector's configuration.
bool AppManager::HandleStartIdle(const dck_StartIdleMonitor& start) {
  int error = 0;
  if (!start.has_conn_handle) {
    error = 2;
  } else if (!IsValidConnectionHandle(start.conn_handle)) {
    error = 3;
  }
  uint32_t timeout_ms = start.idle_monitor_timeout_millis;
  if (!start.has_idle_monitor_timeout_millis) {
    PW_LOG_INFO(
        "Received StartIdleMonitor without timeout_millis rate, using proto default value "
        "(ms) %d",
        60000);
    timeout_ms = 60000;
  }
  if (error != 0) {
    PW_LOG_WARN("StartIdleMonitorMessage invalid proto received error %d", error);
    return false;
  }
  const uint16_t handle = static_cast<uint16_t>(start.conn_handle);
  IdleDetectorConfig config;
  config.conn_handle = handle;
  config.timeout_ns = uint64_t{timeout_ms} * 1'000'000;
  if (!idle_.Register(handle, config)) {
    PW_LOG_WARN("Failed to register idle detector for conn_handle %hu", handle);
    // Run on failure too, so the flag matches the registrations that remain.
    UpdateIsIdleTriggeredByMotion();
    return false;
  }
  UpdateIsIdleTriggeredByMotion();
  // If the device is already still, no motion event may come to start the countdown, so it starts
  // now. If it is moving, the next change to stillness enables it through EnableAll.
  if (!moving_) idle_.Enable(handle);
  return true;
}

// Removes all idle detectors or the one for a valid handle, with stop_all taking precedence. A
// request with neither is refused and changes nothing.
bool AppManager::HandleStopIdle(const dck_StopIdleMonitor& stop) {
  bool ok = true;
  if (stop.has_stop_all && stop.stop_all) {
    idle_.UnregisterAll();
  } else if (stop.has_conn_handle && IsValidConnectionHandle(stop.conn_handle)) {
    ok = idle_.Unregister(static_cast<uint16_t>(stop.conn_handle));
  } else {
    PW_LOG_WARN("StopIdleMonitorMessage Invalid conn_handle %#hxand no stop all command",
                static_cast<uint16_t>(stop.has_conn_handle ? stop.conn_handle : 0xFFFF));
    ok = false;
  }
  UpdateIsIdleTriggeredByMotion();
  return ok;
}

void AppManager::OnIdleEvent(const IdleDetectorConfig& config) {
  dck_Event event = dck_Event_init_zero;
  event.which_event = dck_Event_idle_timeout_tag;
  event.event.idle_timeout.has_conn_handle = event.event.idle_timeout.has_timer_restarted = true;
  event.event.idle_timeout.conn_handle = config.conn_handle;
  // True from the second start of this countdown on: a start_count of 1 reports false, 2 reports
  // true.
  event.event.idle_timeout.timer_restarted = config.start_count > 1;
  PW_LOG_INFO("Idle timeout event sent to host for conn handle %#hx", config.conn_handle);
  EncodeAndSend(dck_Event_fields, event, dck_MessageType_EVENT, client_endpoint_,
                "Failed to encode event message: %s");
}

// --- Approach and presence requests, relayed to the Bluetooth HAL ---

bool AppManager::RelayToHal(const dck_Request& request) {
  return EncodeAndSend(dck_Request_fields, request, dck_MessageType_REQUEST, kBtHalEndpoint,
                       "Failed to encode monitor message: %s");
}

bool AppManager::HandleStartApproach(const dck_Request& request) {
  // A copy, because the flags below are changed and the incoming request is const.
  dck_StartRssiMonitor start = request.request.start_rssi_monitor;
  if (!start.has_conn_handle || !IsValidConnectionHandle(start.conn_handle)) {
    PW_LOG_WARN("StartRssiMonitor invalid proto received error %d", start.has_conn_handle ? 3 : 2);
    return false;
  }
  // Every missing field takes its default (nanopb filled them in).
  start.has_poll_rate_ms = start.has_threshold_low_exit = start.has_threshold_low_entry =
      start.has_threshold_med_exit = start.has_threshold_med_entry = start.has_threshold_high_exit =
          start.has_threshold_high_entry = start.has_report_confidence = true;
  PW_LOG_INFO("Start rssi monitor request, handle: %#hx", static_cast<uint16_t>(start.conn_handle));
  dck_Request relay = dck_Request_init_zero;
  relay.which_request = dck_Request_start_rssi_monitor_tag;
  relay.request.start_rssi_monitor = start;
  // Setting the flag sends the value even when it is false, so the HAL need not tell "false" from
  // "not given".
  relay.has_bt_hal_triggered_by_motion_event = true;
  relay.bt_hal_triggered_by_motion_event = request.bt_hal_triggered_by_motion_event;
  return RelayToHal(relay);
}

bool AppManager::HandleStopApproach(const dck_Request& request) {
  PW_LOG_INFO("Stop rssi monitor request, handle: %#hx",
              static_cast<uint16_t>(request.request.stop_rssi_monitor.conn_handle));
  dck_Request relay = dck_Request_init_zero;
  relay.which_request = dck_Request_stop_rssi_monitor_tag;
  relay.request.stop_rssi_monitor = request.request.stop_rssi_monitor;
  relay.has_bt_hal_triggered_by_motion_event = true;
  relay.bt_hal_triggered_by_motion_event = request.bt_hal_triggered_by_motion_event;
  return RelayToHal(relay);
}

// Checks and corrects a presence request, holds the motion state as moving for the scan time, and
// relays the request to the HAL. An address and its type are required; the other settings are
// repaired instead of refused.
bool AppManager::HandleStartPresence(const dck_Request& request) {
  dck_StartProximityMonitor start = request.request.start_proximity_monitor;
  PW_LOG_INFO("Start presence monitor request, address 0x%llx address_type %d",
              static_cast<unsigned long long>(start.address), static_cast<int>(start.address_type));
  if (!start.has_address || !start.has_address_type) {
    PW_LOG_WARN("StartPresenceMonitor invalid proto received error %d", start.has_address ? 1 : 0);
    return false;
  }
  if (!start.has_rssi_threshold) {
    PW_LOG_INFO(
        "Received StartPresenceMonitor without RSSI threshold, using proto default value %d", 127);
    start.rssi_threshold = 127;
  }
  // Tested before the range, since 127 is above 0 and would otherwise be logged as out of limits.
  // Both cases end at -85: a threshold of 5 or -130 is replaced below, and 127 is replaced further
  // down. A value such as -70 is kept.
  if (start.rssi_threshold == kRssiNone) {
    PW_LOG_INFO("Received StartPresenceMonitor with RSSI None");
  } else if (start.rssi_threshold < -120 || start.rssi_threshold > 0) {
    PW_LOG_INFO("Received StartPresenceMonitor outside of RSSI limits, setting default value %d",
                static_cast<int>(kDefaultRssiThreshold));
    start.rssi_threshold = kDefaultRssiThreshold;
  }
  // The scan has to outlast the on-lost timeout. A scan time of 3000 ms with a timeout of 5000 ms
  // becomes 5500 ms, and so would 5000 ms; zero is left as it is.
  if (start.start_scan_time_ms != 0 && start.start_scan_time_ms <= start.on_lost_timeout_ms) {
    start.start_scan_time_ms = start.on_lost_timeout_ms + 500;
    PW_LOG_INFO(
        "Received StartPresenceMonitor with on start scan time equal or less than to on "
        "lost timeout. Setting on start scan time larger than on lost timeout to %d",
        static_cast<int>(start.start_scan_time_ms));
  }
  if (start.rssi_threshold == kRssiNone) {
    PW_LOG_INFO("Rssi_threshold is CHRE_BLE_RSSI_NONE, setting to default value %d",
                static_cast<int>(kDefaultRssiThreshold));
    start.rssi_threshold = kDefaultRssiThreshold;
  }
  // Marks the corrected and default values as present, or nanopb would leave them out of the
  // relayed message.
  start.has_rssi_threshold = start.has_scan_interval = start.has_scan_window =
      start.has_on_lost_timeout_ms = start.has_start_scan_time_ms = true;
  dck_Request relay = dck_Request_init_zero;
  relay.which_request = dck_Request_start_proximity_monitor_tag;
  relay.request.start_proximity_monitor = start;
  relay.has_bt_hal_triggered_by_motion_event = true;
  relay.bt_hal_triggered_by_motion_event = request.bt_hal_triggered_by_motion_event;
  // A trial encoding: if the request cannot be encoded, the method returns before the tracker's
  // state is touched.
  pb_ostream_t stream = pb_ostream_from_buffer(buffer_, sizeof(buffer_));
  if (!pb_encode(&stream, dck_Request_fields, &relay)) {
    PW_LOG_ERROR("Failed to encode Presence monitor start message: %s",
                 ErrorText(PB_GET_ERROR(&stream)));
    return false;
  }
  tracker_.StartOverrideState(start.start_scan_time_ms, true);
  // The override may have sent messages through the buffer: encode again.
  stream = pb_ostream_from_buffer(buffer_, sizeof(buffer_));
  // The result is not checked because the same message has just been encoded into a buffer of the
  // same size.
  pb_encode(&stream, dck_Request_fields, &relay);
  return SendMessage(dck_MessageType_REQUEST, stream.bytes_written, kBtHalEndpoint);
}

bool AppManager::HandleStopPresence(const dck_Request& request) {
  const auto& stop = request.request.stop_proximity_monitor;
  PW_LOG_INFO("Stop presence monitor request, address 0x%llx address_type %d stop_all %d",
              static_cast<unsigned long long>(stop.address), static_cast<int>(stop.address_type),
              stop.stop_all);
  dck_Request relay = dck_Request_init_zero;
  relay.which_request = dck_Request_stop_proximity_monitor_tag;
  relay.request.stop_proximity_monitor = stop;
  relay.has_bt_hal_triggered_by_motion_event = true;
  relay.bt_hal_triggered_by_motion_event = request.bt_hal_triggered_by_motion_event;
  // Ending the override may send messages through buffer_. That does no harm here, as RelayToHal
  // encodes the request afterwards.
  tracker_.StopOverrideState();
  return RelayToHal(relay);
}

void AppManager::OnApproachConfidenceEvent(bool success, uint16_t conn_handle,
                                           ApproachConfidence confidence) {
  dck_Event event = dck_Event_init_zero;
  event.which_event = dck_Event_approach_confidence_report_tag;
  auto& report = event.event.approach_confidence_report;
  report.has_error_code = report.has_conn_handle = report.has_confidence = true;
  report.error_code = success ? dck_ErrorCode_ERROR_NONE : dck_ErrorCode_ERROR;
  report.conn_handle = conn_handle;
  // The cast below relies on the levels up to kHigh having the same numbers as the proto
  // enumeration. Anything above is reported as no confidence.
  if (confidence > kHigh) {
    PW_LOG_WARN("Unknown confidence to proto");
    report.confidence = dck_ApproachConfidenceLevel_CONFIDENCE_NONE;
  } else {
    report.confidence = static_cast<dck_ApproachConfidenceLevel>(confidence);
  }
  EncodeAndSend(dck_Event_fields, event, dck_MessageType_EVENT, client_endpoint_,
                "Failed to encode event message: %s");
}

void AppManager::OnPresenceStateEvent(PresenceClient& client, bool present) {
  dck_Event event = dck_Event_init_zero;
  event.which_event = dck_Event_proximity_presence_report_tag;
  auto& report = event.event.proximity_presence_report;
  report.has_address = report.has_address_type = report.has_presence_code = true;
  // Packs the address first byte highest, so a client must read it in that order to match it with
  // the address it asked for.
  report.address = AddressToUint64(client.address);
  report.address_type = client.address_type;
  report.presence_code = present ? dck_ProximityPresenceCode_PRESENCE_PRESENT
                                 : dck_ProximityPresenceCode_PRESENCE_ABSENT;
  PW_LOG_INFO("Presence %s report sent to host", present ? "present" : "absent");
  EncodeAndSend(dck_Event_fields, event, dck_MessageType_EVENT, client_endpoint_,
                "Failed to encode event message: %s");
}

// --- Statistics ---

void AppManager::SetStatsTimer() {
  CancelStatsTimer();
  period_start_boot_ns_ = Now();
  // The host offset is signed and can be negative, so the sum is done in signed arithmetic before
  // going back to unsigned.
  period_start_host_ns_ = static_cast<uint64_t>(static_cast<int64_t>(period_start_boot_ns_) +
                                                chreGetEstimatedHostTimeOffset());
  // The timer fires once, so HandleStatsTimer has to arm the next one. The member's address serves
  // as the cookie that HandleEvent compares.
  stats_timer_ = chreTimerSet(stats_period_ns_, &stats_timer_, true);
  if (stats_timer_ == kInvalidTimer) PW_LOG_WARN("Failed to set stats timer");
}

void AppManager::CancelStatsTimer() {
  if (stats_timer_ != kInvalidTimer) chreTimerCancel(stats_timer_);
  // Other methods read this value as "caching is off", so it must be reset with every cancel.
  stats_timer_ = kInvalidTimer;
}

// Ends a statistics period: the detector's counters are copied, then cleared, then a new period
// begins. Clearing before copying would lose the period's figures. It is also called directly from
// OnMotionStateTrackerEvent when no timer is running.
void AppManager::HandleStatsTimer() {
  // The one-shot timer has already fired, so its handle is dropped first; otherwise SetStatsTimer
  // would try to cancel it.
  stats_timer_ = kInvalidTimer;
  PW_LOG_INFO("Caching stats");
  cached_stats_ = motion_.GetStats();
  cache_valid_ = true;
  motion_.ResetStats();
  SetStatsTimer();
}

// Sends the figures of the last completed period, not those of the one in progress. Before the
// first period ends there is nothing to send, which still counts as success, so the client gets a
// plain response. Fetching does not clear the cache, so asking again repeats the same figures.
bool AppManager::HandleFetchStats() {
  if (!cache_valid_) return true;
  const MotionStats& s = cached_stats_;
  dck_StatsLogEvent stats = dck_StatsLogEvent_init_zero;
  stats.has_nanoapp_version = stats.has_report_timestamp_millis = stats.has_report_duration_sec =
      stats.has_enabled_count = stats.has_enabled_duration_sec = stats.has_motion_session_count =
          stats.has_motion_session_duration_sec = stats.has_motion_session_count_by_ar =
              stats.has_motion_session_count_with_steps_only =
                  stats.has_motion_session_count_with_ar_only = stats.has_ar_delay_min_millis =
                      stats.has_ar_delay_max_millis = stats.has_ar_delay_avg_millis = true;
  stats.nanoapp_version = kNanoappVersion;
  // HandleStatsTimer opens the next period right after caching, so following a rollover this is
  // the time the cached period ended, in host time.
  stats.report_timestamp_millis = period_start_host_ns_ / 1'000'000;
  // Integer division drops the remainder: 1,999,999,999 ns is reported as 1 second.
  stats.report_duration_sec = s.stats_duration_ns / 1'000'000'000;
  stats.enabled_count = s.enable_count;
  stats.enabled_duration_sec = s.enabled_duration_ns / 1'000'000'000;
  stats.motion_session_count = s.session_count;
  stats.motion_session_duration_sec = s.active_duration_ns / 1'000'000'000;
  stats.motion_session_count_by_ar = s.sessions_by_activity;
  stats.motion_session_count_with_steps_only = s.sessions_steps_only;
  stats.motion_session_count_with_ar_only = s.sessions_activity_only;
  stats.ar_delay_min_millis = s.activity_delay_min_ns / 1'000'000;
  stats.ar_delay_max_millis = s.activity_delay_max_ns / 1'000'000;
  stats.ar_delay_avg_millis = s.activity_delay_avg_ns / 1'000'000;
  return EncodeAndSend(dck_StatsLogEvent_fields, stats, dck_MessageType_STATS_LOG_EVENT,
                       client_endpoint_, "Failed to encode stats message: %s");
}

void AppManager::DebugDump() {
  // "Caching disabled" is read from the timer handle, so it also shows 1 when the timer could not
  // be set. The period is given in whole minutes, 60,000,000,000 ns each.
  chreDebugDumpLog("  Config: muted %d stats_caching_disabled %d stats_period_min %llu\n\n", muted_,
                   stats_timer_ == kInvalidTimer,
                   static_cast<unsigned long long>(stats_period_ns_ / 60'000'000'000));
  chreDebugDumpLog("  endpoint %hu stats_cached %d stats_timestamp_ms %llu\n\n", client_endpoint_,
                   cache_valid_,
                   static_cast<unsigned long long>(period_start_boot_ns_ / 1'000'000));
  chreDebugDumpLog("  Reported nanoapp ble capabilities %u\n\n",
                   static_cast<unsigned>(ble_capabilities_));
  motion_.DebugDump();
}

}  // namespace dck
