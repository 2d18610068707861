// Connects the crash detector to its clients on the host. Requests come directly from the safety
// application or through NanoMinion from platform services, and both paths meet in ApplyRequest,
// which stores the configuration and starts or stops detection. direct_endpoint_ and
// has_indirect_client_ record who wants detection; it stops once neither is set. The detector
// reports back through the On... methods, which encode a message and send it to the clients
// concerned. A direct send gives the encoded block away, while a NanoMinion send leaves it with
// the caller, so the NanoMinion send has to come first when both share a block.
#define PW_LOG_MODULE_NAME "CarCrash"

#include "carcrash/app_manager.h"

#include <cstring>

#include "carcrash/config.h"
#include "carcrash/format.h"
#include "chre.h"
#include "chre/util/singleton.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace carcrash {
namespace {

constexpr uint32_t kGnssLocationCapability = 1;

uint64_t Now() { return chreGetTime(); }

}  // namespace

// sensors_ and detector_ refer to each other, so whichever is constructed first receives the
// address of a member that does not exist yet. Its constructor may store that address but must not
// use the object.
AppManager::AppManager() : sensors_(&detector_), detector_(sensors_, gps_, audio_, sleep_) {
  GetConfig();  // the configuration must exist first
  Init();
  PW_LOG_INFO("start");
}

// Detection stops first. The NanoMinion clients are unregistered before the library is shut down,
// because they are members of this object and carry its address as their context.
AppManager::~AppManager() {
  Disable();
  if (health_timer_ != CHRE_TIMER_INVALID) chreTimerCancel(health_timer_);
  UnregisterHostMinionMessageCallbacks();
  NanoMinionDeinit();
}

void AppManager::Init() {
  // Both times start equal, so the first ping reports a session that reaches back to the start.
  start_ns_ = last_ping_ns_ = Now();
  ping_seq_ = 0;
  enabled_ = false;
  // CHRE delivers the debug dump event only to nanoapps that ask for it; without this, DebugDump
  // would not run.
  chreConfigureDebugDumpEvent(true);
  // Has to come before the registrations below, which use the library.
  NanoMinionInit();
  RegisterHostMinionMessageCallback(kMessageRequest);
  RegisterHostMinionMessageCallback(kMessagePing);
  RegisterHostMinionMessageCallback(kMessageLocation);
  detector_.RegisterListener(this);
  // A missing GNSS capability is only logged; start-up carries on.
  if ((chreGnssGetCapabilities() & kGnssLocationCapability) == 0) {
    PW_LOG_WARN("GNSS is not supported.");
  }
  // The off-body sensor is started here and not in Enable, so the wrist state is followed even
  // while detection is off. If there is no such sensor, on_wrist_ keeps its initial value.
  if (!chreSensorFindDefault(kSensorOffBody, &off_body_handle_)) {
    PW_LOG_WARN("LLOB sensor not found");
    off_body_handle_ = 0;
  } else if (!chreSensorConfigure(off_body_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                                  CHRE_SENSOR_INTERVAL_DEFAULT, 0)) {
    PW_LOG_WARN("LLOB sensor start failed");
  }
}

void AppManager::RegisterHostMinionMessageCallback(uint16_t message_type) {
  // Stops the runtime before a registration could write past the array. Init uses three slots, so
  // another message type needs kMaxMinionClientCount to have room for it.
  PW_CHECK(minion_client_count_ < kMaxMinionClientCount,
           "num_registered_minion_clients_ <= kMaxMinionClientCount");
  NanoMinionClient& client = minion_clients_[minion_client_count_++];
  // Passes this as the context, from which MinionCallback finds its way back to the object.
  NanoMinionClientStructInit(&client, message_type, NANO_MINION_ANY_VERSION, &MinionCallback,
                             nullptr, nullptr, this);
  NanoMinionRegisterClient(&client);
}

void AppManager::UnregisterHostMinionMessageCallbacks() {
  for (size_t i = 0; i < minion_client_count_; ++i) NanoMinionUnregisterClient(&minion_clients_[i]);
  // Lets a later registration start again from slot 0.
  minion_client_count_ = 0;
}

// Reports 0 to NanoMinion even when the message turns out to be unknown or cannot be decoded; such
// failures are only logged.
int AppManager::MinionCallback(uint16_t, uint16_t type, uint8_t, const void* data, size_t length,
                               void* context) {
  static_cast<AppManager*>(context)->HandleHostMinionMessage(type, data, length);
  return 0;
}

// Offers the event to each component in turn, and the first that returns true ends the search. The
// order therefore matters for any event type that more than one of them accepts.
void AppManager::HandleEvent(uint32_t sender, uint16_t event_type, const void* data) {
  // Does not return, so the components below are offered the dump event too; the switch later
  // accepts it without logging it as unknown.
  if (event_type == kEventDebugDump) DebugDump();
  if (sensors_.HandleEvent(event_type, data)) return;
  if (HandleHostMessage(event_type, data)) return;
  if (gps_.HandleEvent(event_type, data)) return;
  if (sleep_.HandleEvent(sender, event_type, data)) return;
  if (detector_.HandleEvent(sender, event_type, data)) return;
  switch (event_type) {
    case kEventOffBody: {
      const auto* bytes = static_cast<const chreSensorByteData*>(data);
      // An event without readings leaves the wrist state as it was. Otherwise only the first
      // reading counts, and any value but 0 means on the wrist.
      if (bytes->header.readingCount > 0) on_wrist_ = bytes->readings[0].value != 0;
      return;
    }
    case kEventTimer:
      // The timer was set with the address of health_timer_ as its cookie, which tells it apart
      // from other timers. It fires once, so the id is cleared before the report and a later
      // gesture does not try to cancel a spent timer.
      if (data == &health_timer_ && health_timer_ != CHRE_TIMER_INVALID) {
        health_timer_ = CHRE_TIMER_INVALID;
        SendHealthEvent();
      }
      return;
    case kEventNanoappStarted:
    case kEventNanoappStopped:
    case kEventDebugDump:
      return;
    default:
      PW_LOG_DEBUG("Unknown event type: %d", event_type);
  }
}

// Returns true for every host message, even a refused one, so that no later handler sees it. The
// sender's registered name, not the message type, decides which path it takes.
bool AppManager::HandleHostMessage(uint16_t event_type, const void* data) {
  if (event_type != kEventHostMessage) return false;
  const auto* message = static_cast<const chreMessageFromHostData*>(data);
  chreHostEndpointInfo info;
  // The order of the checks matters: info is read only after the call has filled it.
  if (message->hostEndpoint == kNoEndpoint ||
      !chreGetHostEndpointInfo(message->hostEndpoint, &info) || !info.isNameValid) {
    PW_LOG_WARN("Failed to get host endpoint info");
    return true;
  }
  // Guarantees a terminator for the strcmp calls and the log below, whatever the name's length.
  info.endpointName[sizeof(info.endpointName) - 1] = '\0';
  if (std::strcmp(info.endpointName, kPlatformServicesPackage) == 0) {
    if (!NanoMinionHandleEvent(event_type, data)) PW_LOG_WARN("Failed to handle minion event");
  } else if (std::strcmp(info.endpointName, kSafetyPackage) == 0) {
    HandleHostDirectMessage(*message, message->hostEndpoint);
  } else {
    PW_LOG_WARN("Unknown host endpoint: %s", info.endpointName);
  }
  return true;
}

void AppManager::HandleHostDirectMessage(const chreMessageFromHostData& message,
                                         uint16_t endpoint) {
  PW_LOG_INFO("Direct client message, type=%u, length=%u, endpoint=%hu",
              static_cast<unsigned>(message.messageType),
              static_cast<unsigned>(message.messageSize), endpoint);
  // A direct ping is accepted without an answer; only pings through NanoMinion reach
  // RespondToPing.
  if (message.messageType == kMessagePing) return;
  if (message.messageType != kMessageRequest) {
    PW_LOG_WARN("Unknown message type from host: %u", static_cast<unsigned>(message.messageType));
    return;
  }
  carcrash_CarCrashRequest request;
  // Starts from the defaults and not from the current configuration, so nothing from an earlier
  // request enters this one.
  carcrash_CarCrashConfig config = DefaultConfig();
  if (!message::DecodeCarCrashRequest(message.message, message.messageSize, request, config)) {
    PW_LOG_WARN("Failed to decode request msg");
    return;
  }
  ApplyRequest(request, config, true, endpoint);
}

void AppManager::HandleHostMinionMessage(uint16_t message_type, const void* bytes, size_t size) {
  PW_LOG_INFO("message from host, type=%d", message_type);
  if (message_type == kMessagePing) {
    RespondToPing();
  } else if (message_type == kMessageLocation) {
    carcrash_LocationEvent event;
    if (!message::DecodeLocationEvent(bytes, size, event)) {
      PW_LOG_WARN("Failed to decode location event msg");
      return;
    }
    gps_.OnLocationEvent(event);
  } else if (message_type == kMessageRequest) {
    carcrash_CarCrashRequest request;
    carcrash_CarCrashConfig config = DefaultConfig();
    if (!message::DecodeCarCrashRequest(bytes, size, request, config)) {
      PW_LOG_WARN("Failed to decode request msg");
      return;
    }
    // An indirect client has no endpoint of its own; ApplyRequest reads that argument only for
    // direct requests.
    ApplyRequest(request, config, false, kNoEndpoint);
  } else {
    PW_LOG_WARN("Unknown message type from host: %hu", message_type);
  }
}

void AppManager::ApplyRequest(const carcrash_CarCrashRequest& request,
                              const carcrash_CarCrashConfig& config, bool direct,
                              uint16_t endpoint) {
  auto* configs = ::chre::Singleton<ConfigManager>::get();
  // If a request carries both parts, enable wins and the disable part is not looked at.
  if (request.has_enable_request) {
    if (direct) {
      // One direct client at a time: while endpoint 0x50 is registered, an enable from 0x51
      // returns here before any configuration or state changes. An enable from 0x50 itself passes
      // and replaces its configuration.
      if (direct_endpoint_ != kNoEndpoint && direct_endpoint_ != endpoint) {
        PW_LOG_WARN("Host endpoint mismatch, existing=%hu, new=%hu", direct_endpoint_, endpoint);
        return;
      }
      direct_endpoint_ = endpoint;
      chreHostEndpointInfo info;
      if (chreGetHostEndpointInfo(endpoint, &info)) {
        info.endpointName[sizeof(info.endpointName) - 1] = '\0';
        PW_LOG_INFO("Host endpoint updated: type: %d, (package)name: %s", info.hostEndpointType,
                    info.endpointName);
      } else {
        PW_LOG_INFO("Host endpoint updated but invalid.");
      }
      configs->SetDirect(config);
    } else {
      // This is a flag and not a count, so a single disable ends it however many enables came
      // before.
      has_indirect_client_ = true;
      configs->SetIndirect(config);
    }
    if ((GetConfig().sensor_fault_config.abort_mask & 0xFFu) != 0) {
      // A host setting never takes the runtime down; faults are reported.
      PW_LOG_WARN("abort_mask ignored, faults are reported instead");
    }
    // The new configuration is stored by now, as the detector and Enable both work from it.
    detector_.OnConfigUpdated();
    Enable();
  } else if (request.has_disable_request) {
    if (direct) {
      direct_endpoint_ = kNoEndpoint;
      configs->ResetDirect();
    } else {
      has_indirect_client_ = false;
      configs->ResetIndirect();
    }
    detector_.OnConfigUpdated();
    // Detection goes on if the other kind of client is still there: after a direct and an indirect
    // enable, a direct disable only removes the direct configuration.
    DisableIfNoClient();
  } else {
    PW_LOG_WARN("Unknown request type");
  }
}

void AppManager::Enable() {
  PW_LOG_INFO("enable");
  // A repeated enable only refreshes the sensor request for the new configuration; the detector is
  // not started again.
  if (enabled_) {
    sensors_.UpdateSensorRequest();
    return;
  }
  if (GetConfig().sensor_config.sensors_always_on) sensors_.StartSensors(true, false, false);
  detector_.Start();
  enabled_ = true;
}

void AppManager::Disable() {
  PW_LOG_INFO("disable");
  // Makes a second call harmless, such as the destructor's after the last client has left.
  if (!enabled_) return;
  enabled_ = false;
  // The detector stops before the sensors that feed it, the reverse of the order in Enable.
  detector_.Stop();
  sensors_.StopSensors();
}

void AppManager::DisableIfNoClient() {
  if (direct_endpoint_ == kNoEndpoint && !has_indirect_client_) Disable();
}

// GNSS permission is always attached to crash messages; audio is added only when the configuration
// says so.
uint32_t AppManager::CrashPermissions() const {
  return GetConfig().system_config.audio_permission ? (kPermissionGnss | kPermissionAudio)
                                                    : kPermissionGnss;
}

// Takes the block by value, so the caller gives it up whatever the result. An empty block is
// refused here, which lets callers pass an encoder's result straight in.
bool AppManager::SendDirectMessage(uint32_t type, DataBlock block, uint32_t permissions) {
  if (block.empty()) {
    PW_LOG_WARN("encode direct message failed");
    return false;
  }
  // The pointer and size are read before Release, since the block no longer owns the data
  // afterwards.
  uint8_t* data = block.data();
  const size_t size = block.size();
  if (!block.Release()) {
    PW_LOG_WARN("DataBlock refused to release.");
    return false;
  }
  // From here the memory belongs to CHRE, which calls DataBlock::Free even when it returns false.
  // The failure path must not free it again.
  if (!chreSendMessageWithPermissions(data, size, type, direct_endpoint_, permissions,
                                      &DataBlock::Free)) {
    PW_LOG_WARN("send message failed, permission_bitmask=%u", static_cast<unsigned>(permissions));
    return false;
  }
  PW_LOG_DEBUG("message sent");
  return true;
}

// Only borrows the block, so the caller can still send it to the direct client. NanoMinion signals
// success with 0.
bool AppManager::SendMinionMessage(uint16_t type, const DataBlock& block, uint32_t permissions) {
  if (NanoMinionSendMessageWithPermissions(type, 1, nullptr, block.data(), block.size(),
                                           chreGetInstanceId(), chreGetAppId(), permissions) != 0) {
    PW_LOG_WARN("send minion message failed");
    return false;
  }
  return true;
}

void AppManager::OnCarCrashEvent(CarCrashFinalizationStatus status,
                                 const CarCrashSnapshot& snapshot) {
  const auto& detector = GetConfig().crash_detector_config;
  // Candidates that were not confirmed are dropped unless the configuration asks for them, before
  // any encoding is done.
  if (!detector.report_rejected && status != kCrashConfirmed) return;
  if (!detector.ignore_off_wrist && !on_wrist_) {
    PW_LOG_WARN("off wrist, dropping event.");
    return;
  }
  DataBlock block =
      message::EncodeCarCrashEventMessage(status, snapshot, detector.include_debug_data);
  PW_LOG_INFO("sendCcEvent, cc=%d, vc=%f, ia=%f, ib=%f, size=%zu", status,
              static_cast<double>(snapshot.in_vehicle_confidence),
              static_cast<double>(snapshot.peak_a), static_cast<double>(snapshot.peak_b),
              block.size());
  if (block.empty()) {
    PW_LOG_ERROR("encode failed");
    return;
  }
  // Must come before the direct send, which moves the block away.
  if (has_indirect_client_) SendMinionMessage(kMessageEvent, block, CrashPermissions());
  if (direct_endpoint_ == kNoEndpoint) return;
  // A block of exactly the maximum size still goes out whole; one byte more and it is split.
  if (block.size() <= message::kMaxHostMessageBytes) {
    SendDirectMessage(kMessageEvent, std::move(block), CrashPermissions());
    return;
  }
  // Too large for one host message: the direct client gets it in pieces
  // that it joins again.
  const size_t sent = message::SplitCarCrashEvent(
      block.data(), block.size(), message::kMaxHostMessageBytes,
      [](void* context, DataBlock piece) {
        // The lambda captures nothing; the object arrives through the context argument, given as
        // this below.
        auto* self = static_cast<AppManager*>(context);
        return self->SendDirectMessage(kMessageEvent, std::move(piece), self->CrashPermissions());
      },
      this);
  PW_LOG_INFO("event sent to direct client in %zu pieces", sent);
}

// Goes to the direct client only. If encoding fails, SendDirectMessage sees the empty block and
// nothing is sent.
void AppManager::OnCarCrashEarlyEvent() {
  if (direct_endpoint_ == kNoEndpoint) return;
  if (SendDirectMessage(kMessageEvent, message::EncodeEventType(kEventEarly), CrashPermissions())) {
    PW_LOG_INFO("Early event sent to direct client.");
  }
}

void AppManager::OnHealthEvent() {
  const auto& detector = GetConfig().crash_detector_config;
  if (!detector.health_gesture_enabled) return;
  if (detector.health_early_event) {
    OnCarCrashEarlyEvent();
    // A new gesture during the delay restarts it, so the earlier timer does not add a report of
    // its own.
    if (health_timer_ != CHRE_TIMER_INVALID) chreTimerCancel(health_timer_);
    health_timer_ =
        chreTimerSet(uint64_t{detector.health_delay_s} * 1'000'000'000, &health_timer_, true);
  } else {
    SendHealthEvent();
  }
}

void AppManager::SendHealthEvent() {
  PW_LOG_INFO("sendHealthEvent");
  if (has_indirect_client_) {
    // Each client gets a block encoded for it alone, so a failure for one does not keep the event
    // from the other.
    DataBlock block = message::EncodeEventType(kEventHealthGesture);
    if (!block.empty() && SendMinionMessage(kMessageEvent, block, CrashPermissions())) {
      PW_LOG_INFO("health event sent to indirect client.");
    }
  }
  if (direct_endpoint_ != kNoEndpoint &&
      SendDirectMessage(kMessageEvent, message::EncodeEventType(kEventHealthGesture),
                        CrashPermissions())) {
    PW_LOG_INFO("health event sent to direct client.");
  }
}

void AppManager::OnInCarStateChanged(InCarState state) {
  if (direct_endpoint_ == kNoEndpoint ||
      !GetConfig().activity_recognition_config.report_in_car_state) {
    return;
  }
  // The message type alone carries the news, so the message has no body and needs no free
  // callback. Any state other than kInCar is reported as leaving the car.
  const uint32_t type = state == kInCar ? kMessageEnterCar : kMessageExitCar;
  if (state == kInCar) {
    PW_LOG_INFO("enter car reported");
  } else {
    PW_LOG_INFO("exit car reported");
  }
  if (!chreSendMessageWithPermissions(nullptr, 0, type, direct_endpoint_, 0, nullptr)) {
    PW_LOG_WARN("send message failed, permission_bitmask=%u", 0u);
  }
}

void AppManager::OnAccelerometerCorruption(CorruptionType type,
                                           const chre::ArrayQueue<AccelEvent, 800>& samples) {
  const auto& faults = GetConfig().sensor_fault_config;
  const uint64_t now = Now();
  // Limits how often faults are reported; fault_reported_ lets the first one through whatever the
  // clock says. With an interval of 60,000 ms, a fault 30 s after the last report is skipped and
  // one after exactly 60 s is reported.
  if (!fault_reported_ ||
      now - last_fault_report_ns_ >= MsToNsSaturating(faults.fault_report_interval_ms)) {
    // Set before encoding and sending, so an attempt that fails, or finds no indirect client, uses
    // up the interval as well.
    last_fault_report_ns_ = now;
    fault_reported_ = true;
    DataBlock block = message::EncodeAccelerometerFaultMessage(
        type, faults.include_fault_samples ? &samples : nullptr);
    if (block.empty()) {
      PW_LOG_WARN("accel exception failed to encode");
    } else if (has_indirect_client_) {
      if (SendMinionMessage(kMessageEvent, block, 0)) {
        PW_LOG_INFO("accel exception sent.");
      } else {
        PW_LOG_WARN("accel exception failed to send.");
      }
    }
  }
  // Stands outside the rate limit, so a selected fault is logged each time. The type is tested as
  // a bit of the mask.
  if ((faults.abort_mask & type) != 0) {
    // The mask comes from a host; the fault is reported above and the
    // runtime keeps running.
    PW_LOG_WARN("accelerometer fault %u selected by abort_mask, not aborting",
                static_cast<unsigned>(type));
  }
}

void AppManager::RespondToPing() {
  // Fetches the figures of the session that this ping ends; the durations below are measured up to
  // the same ping.
  const SessionStats session = detector_.CompleteSession();
  const uint64_t now = Now();
  carcrash_PingResponse response = carcrash_PingResponse_init_zero;
  response.has_stats = true;
  auto& stats = response.stats;
  stats.has_enabled = stats.has_since_start_millis = stats.has_session_seq =
      stats.has_session_dur_millis = stats.has_accel_in_session = stats.has_reserved =
          stats.has_in_car_millis = true;
  stats.enabled = enabled_;
  // Nanoseconds to whole milliseconds, rounding down: 2,500,900,000 ns becomes 2500.
  stats.since_start_millis = (now - start_ns_) / 1'000'000;
  stats.session_seq = ping_seq_;
  stats.session_dur_millis = (now - last_ping_ns_) / 1'000'000;
  stats.accel_in_session = session.accel_samples;
  stats.reserved = 0;
  stats.in_car_millis = session.in_car_ns / 1'000'000;
  // nanopb encodes only this many entries of the array filled below.
  stats.in_car_segment_secs_count = static_cast<pb_size_t>(session.segment_count);
  for (size_t i = 0; i < session.segment_count; ++i) {
    stats.in_car_segment_secs[i] = session.segment_secs[i];
  }
  DataBlock block = message::EncodeNanopbFields(carcrash_PingResponse_fields, &response);
  if (!block.empty()) SendMinionMessage(kMessagePingResponse, block, 0);
  PW_LOG_INFO(
      "ping enabled=%d, since_start_millis=%llu, session_seq=%u, session_dur_millis=%llu, "
      "accel_in_session=%llu",
      enabled_, static_cast<unsigned long long>(stats.since_start_millis),
      static_cast<unsigned>(ping_seq_), static_cast<unsigned long long>(stats.session_dur_millis),
      static_cast<unsigned long long>(stats.accel_in_session));
  // Moved on only after the response is filled, so the first ping reports sequence 0 and the next
  // one 1. This happens even if the response could not be sent.
  last_ping_ns_ = now;
  ++ping_seq_;
}

void AppManager::DebugDump() {
  char since[12];
  FormatNanoseconds(Now() - start_ns_, since);
  // The line is printed in pieces, because the direct client is either a number or null; the last
  // piece ends it.
  chreDebugDumpLog("App: enabled=%d, since_start=%s, direct_client=", enabled_, since);
  if (direct_endpoint_ == kNoEndpoint) {
    chreDebugDumpLog("null");
  } else {
    chreDebugDumpLog("%hu", direct_endpoint_);
  }
  chreDebugDumpLog(", has_indirect_client=%d\n", has_indirect_client_);
}

}  // namespace carcrash
