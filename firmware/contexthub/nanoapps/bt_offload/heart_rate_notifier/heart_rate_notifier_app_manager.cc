// Sends heart rate samples to remote connections over BLE and to the host for a local broadcast,
// each at its own interval. Host and utility messages edit the broadcast list; the sensor is then
// switched on or off to match it. Each sensor event updates the on-wrist status and, if usable, is
// offered to the broadcasts in turn. State and data messages go to the endpoint that last sent a
// non-utility host message, so one of those must arrive before the host can be told anything.
#define PW_LOG_MODULE_NAME "HrNotifier"

#include "heart_rate_notifier/heart_rate_notifier_app_manager.h"

#include <array>

#include "nanoapp_cli_util/request.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace chre::bt_offload::heart_rate_notifier {
namespace {

using broadcast_handler::ActiveBroadcast;
using broadcast_handler::Mode;
using broadcast_handler::State;
namespace cli = nanoapp_cli_util::pwpb;
using CommandFields = cli::HeartRateNotifierNanoappRequest::Fields;

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventDebugDump = 0x0007;
constexpr uint16_t kEventHeartRate = 0x01C1;
constexpr uint8_t kSensorHeartRate = 193;
constexpr uint16_t kUtilityEndpoint = 0x9027;
constexpr uint16_t kUnspecifiedEndpoint = 0xFFFE;
constexpr uint64_t kHeartRateIntervalNs = 1'000'000'000;
constexpr uint64_t kHeartRateLatencyNs = 500'000'000;
constexpr uint64_t kNsPerMs = 1'000'000;

// Shared by the packets built here: the span returned by BuildHeartRateMeasurementPacket points
// into it, and the next call overwrites the contents.
std::array<uint8_t, 2> gPacket;

// Decodes a whole host message body into a zero-initialised nanopb struct. After false the struct
// may be partly filled, so callers must drop it; `what` only names the message in the log.
template <typename Message>
bool Decode(pw::ConstByteSpan body, const pb_msgdesc_t* fields, Message& message,
            const char* what) {
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(body.data()), body.size());
  if (!pb_decode(&stream, fields, &message)) {
    const char* error = PB_GET_ERROR(&stream);
    PW_LOG_ERROR("%s failed to decode %s", what, error != nullptr ? error : "(none)");
    return false;
  }
  return true;
}

// Has the signature the runtime expects of a message free callback; the size is not needed to
// release the block.
void FreeHostMessage(void* message, size_t) { chreHeapFree(message); }

}  // namespace

const char* ProtoErrorToString(ProtoError error) {
  switch (error) {
    case ProtoError::kNoError:
      return "No error";
    case ProtoError::kInvalidConnHandle:
      return "Invalid connection handle";
    case ProtoError::kInvalidAttHandle:
      return "Invalid attribute handle";
    case ProtoError::kInvalidTxInterval:
      return "Invalid TX interval";
    case ProtoError::kOtherError:
      return "Other error";
  }
  // The switch has no default, which lets the compiler warn about an enumerator left out; a value
  // outside the enum ends up here.
  return "Unknown error";
}

// An absent or zero interval becomes the default. The output is written before the check, so it is
// meaningful only when kNoError is returned.
ProtoError CheckProtoTxStartLocalBroadcast(
    const bt_offload_HeartRateNotifierTXStartLocalBroadcast& m, uint32_t& tx_interval_ms) {
  tx_interval_ms =
      m.has_tx_interval_ms && m.tx_interval_ms != 0 ? m.tx_interval_ms : kDefaultTxIntervalMs;
  return CheckValidTxInterval(tx_interval_ms) ? ProtoError::kNoError
                                              : ProtoError::kInvalidTxInterval;
}

// Presence is checked before values, and the interval before the handle ranges, so a message with
// several errors reports the first in that order. `start` is written only on success.
ProtoError CheckProtoTxStartRemoteBroadcast(
    const bt_offload_HeartRateNotifierTXStartRemoteBroadcast& m, RemoteStart& start) {
  if (!m.has_conn_handle) return ProtoError::kInvalidConnHandle;
  if (!m.has_att_handle) return ProtoError::kInvalidAttHandle;
  const uint32_t interval =
      m.has_tx_interval_ms && m.tx_interval_ms != 0 ? m.tx_interval_ms : kDefaultTxIntervalMs;
  if (!CheckValidTxInterval(interval)) return ProtoError::kInvalidTxInterval;
  if (!CheckValidConnHandle(m.conn_handle)) return ProtoError::kInvalidConnHandle;
  if (!CheckValidAttHandle(m.att_handle)) return ProtoError::kInvalidAttHandle;
  // Narrowing comes after the range checks; done earlier, 0x10001 would turn into 1 and look like
  // a different handle.
  start = {static_cast<uint16_t>(m.conn_handle), static_cast<uint16_t>(m.att_handle), interval};
  return ProtoError::kNoError;
}

ProtoError CheckProtoTxStopRemoteBroadcast(
    const bt_offload_HeartRateNotifierTXStopRemoteBroadcast& m) {
  // An empty list is an error and does not mean "stop all".
  if (m.conn_handles_count == 0) return ProtoError::kInvalidConnHandle;
  // The whole list is checked before the caller stops anything, so one bad handle leaves the other
  // broadcasts running.
  for (pb_size_t i = 0; i < m.conn_handles_count; ++i) {
    if (!CheckValidConnHandle(m.conn_handles[i])) return ProtoError::kInvalidConnHandle;
  }
  return ProtoError::kNoError;
}

// Builds a Bluetooth Heart Rate Measurement value: zero flags announce an 8-bit rate, which
// follows. The fraction is cut off, so 72.9 becomes 72. The caller must keep bpm within 0 to 255,
// as converting a float outside the target's range is undefined.
pw::ConstByteSpan BuildHeartRateMeasurementPacket(float bpm) {
  gPacket[0] = 0x00;
  gPacket[1] = static_cast<uint8_t>(bpm);
  return pw::as_bytes(pw::span(gPacket));
}

bool HeartRateNotifierAppManager::Initialize() {
  PW_LOG_INFO("CHRE NanoApp Started");
  // The handle found here is used for later sensor configuration, so starting fails without a
  // default heart rate sensor.
  if (!chreSensorFindDefault(kSensorHeartRate, &heart_rate_handle_)) {
    PW_LOG_ERROR("chreSensorFindDefault failed");
    return false;
  }
  // Debug dump events are delivered only to nanoapps that ask for them; HandleEvent answers with
  // the broadcast count and both flags.
  chreConfigureDebugDumpEvent(true);
  return true;
}

void HeartRateNotifierAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case kEventHostMessage:
      if (data != nullptr) {
        HandleMessageFromHost(sender, *static_cast<const chreMessageFromHostData*>(data));
      }
      break;
    case kEventDebugDump:
      chreDebugDumpLog("--- HrNotifier Nanoapp Debug Dump: --- \n");
      chreDebugDumpLog("  broadcasts %u, on wrist %d, sensor %d\n",
                       static_cast<unsigned>(broadcasts_.size()), on_wrist_ ? 1 : 0,
                       sensor_configured_ ? 1 : 0);
      chreDebugDumpLog("--- HrNotifier Nanoapp Debug Dump END --- \n");
      break;
    case kEventHeartRate:
      if (data != nullptr) HandleHeartRateDataEvent(*static_cast<const chreSensorFloatData*>(data));
      break;
    default:
      PW_LOG_WARN("Unhandled event type %hu", type);
      break;
  }
}

void HeartRateNotifierAppManager::HandleMessageFromHost(uint32_t sender,
                                                        const chreMessageFromHostData& message) {
  // Messages from the host arrive with the runtime's instance id, 0, as sender; another id means a
  // nanoapp sent the event itself.
  if (sender != 0) {
    PW_LOG_WARN("Incorrect sender instance id: %u", static_cast<unsigned>(sender));
    return;
  }
  const pw::ConstByteSpan body(static_cast<const std::byte*>(message.message),
                               message.message == nullptr ? 0 : message.messageSize);
  // Handled before host_endpoint_ is stored, so a utility command does not divert state and data
  // messages away from the host app.
  if (message.hostEndpoint == kUtilityEndpoint) {
    HandleUtilityEvent(body);
    return;
  }
  // The latest host sender receives replies and data from now on, even if its message turns out to
  // be invalid.
  host_endpoint_ = message.hostEndpoint;
  switch (message.messageType) {
    case kMessageTxStartLocal:
      HandleMessageTxStartLocal(body);
      break;
    case kMessageTxStartRemote:
      HandleMessageTxStartRemote(body);
      break;
    case kMessageTxStopLocal:
      HandleMessageTxStopLocal(body);
      break;
    case kMessageTxStopRemote:
      HandleMessageTxStopRemote(body);
      break;
    case kMessageTxConfig:
      HandleMessageTxConfig(body);
      break;
    case kMessageTxStateGet:
      PW_LOG_INFO("TX State message received");
      SendHostTxState();
      break;
    default:
      PW_LOG_WARN("Unhandled host message: %d", static_cast<int>(message.messageType));
      break;
  }
  // Handlers only edit the broadcast list; the sensor is brought in line once, here. It also runs
  // after a rejected message, which gives a previously refused sensor setup another try.
  UpdateRegistrationHeartRateEvents();
}

void HeartRateNotifierAppManager::HandleMessageTxStartLocal(pw::ConstByteSpan body) {
  bt_offload_HeartRateNotifierTXStartLocalBroadcast m =
      bt_offload_HeartRateNotifierTXStartLocalBroadcast_init_zero;
  if (!Decode(body, bt_offload_HeartRateNotifierTXStartLocalBroadcast_fields, m, "TxStartLocal")) {
    return;
  }
  uint32_t interval = 0;
  if (const ProtoError error = CheckProtoTxStartLocalBroadcast(m, interval);
      error != ProtoError::kNoError) {
    PW_LOG_ERROR("Invalid TxStartLocal proto error %d <%s>", static_cast<int>(error),
                 ProtoErrorToString(error));
    return;
  }
  PW_LOG_INFO("TxStartLocal message received");
  // Starting again while a local broadcast runs replaces it with the new interval.
  if (!broadcasts_.StartLocalBroadcast(interval)) PW_LOG_ERROR("Cannot StartLocalBroadcast");
}

void HeartRateNotifierAppManager::HandleMessageTxStartRemote(pw::ConstByteSpan body) {
  bt_offload_HeartRateNotifierTXStartRemoteBroadcast m =
      bt_offload_HeartRateNotifierTXStartRemoteBroadcast_init_zero;
  if (!Decode(body, bt_offload_HeartRateNotifierTXStartRemoteBroadcast_fields, m,
              "TxStartRemote")) {
    return;
  }
  RemoteStart start;
  if (const ProtoError error = CheckProtoTxStartRemoteBroadcast(m, start);
      error != ProtoError::kNoError) {
    PW_LOG_ERROR("Invalid TxStartRemote proto error %d <%s>", static_cast<int>(error),
                 ProtoErrorToString(error));
    return;
  }
  PW_LOG_INFO("TxStartRemote message received");
  if (broadcasts_.StartRemoteBroadcast(start.conn_handle, start.att_handle, start.tx_interval_ms)) {
    PW_LOG_INFO("StartRemoteBroadcast for conn_handle %#x, att_handle %#x",
                static_cast<unsigned>(start.conn_handle), static_cast<unsigned>(start.att_handle));
  }
  // A new remote entry is pending, and HandleHeartRateDataEvent notifies only ready ones, so
  // without this call it would stay silent. Restarting a connection that is already ready may find
  // nothing pending, which is merely logged.
  broadcasts_.RemoteBroadcastReady();
}

void HeartRateNotifierAppManager::HandleMessageTxStopLocal(pw::ConstByteSpan body) {
  bt_offload_HeartRateNotifierTXStopLocalBroadcast m =
      bt_offload_HeartRateNotifierTXStopLocalBroadcast_init_zero;
  // Decoding serves only to reject a malformed body; no field of the message is used.
  if (!Decode(body, bt_offload_HeartRateNotifierTXStopLocalBroadcast_fields, m, "TxStopLocal")) {
    return;
  }
  PW_LOG_INFO("TX Stop local message received");
  if (broadcasts_.StopLocalBroadcast()) {
    PW_LOG_INFO("StopLocalBroadcast");
  } else {
    PW_LOG_ERROR("Cannot Stop Local Broadcast");
  }
}

void HeartRateNotifierAppManager::HandleMessageTxStopRemote(pw::ConstByteSpan body) {
  bt_offload_HeartRateNotifierTXStopRemoteBroadcast m =
      bt_offload_HeartRateNotifierTXStopRemoteBroadcast_init_zero;
  if (!Decode(body, bt_offload_HeartRateNotifierTXStopRemoteBroadcast_fields, m, "TxStopRemote")) {
    return;
  }
  if (const ProtoError error = CheckProtoTxStopRemoteBroadcast(m); error != ProtoError::kNoError) {
    PW_LOG_ERROR("Invalid TxStopRemoteBroadcast proto error %d <%s>", static_cast<int>(error),
                 ProtoErrorToString(error));
    return;
  }
  PW_LOG_INFO("TXStopRemote message received");
  for (pb_size_t i = 0; i < m.conn_handles_count; ++i) {
    const uint16_t handle = static_cast<uint16_t>(m.conn_handles[i]);
    // An unknown handle is logged and the loop goes on, so the remaining handles in the list are
    // still stopped.
    if (!broadcasts_.StopRemoteBroadcast(handle)) {
      PW_LOG_WARN("Cannot Stop Remote Broadcast for conn_handle %u", static_cast<unsigned>(handle));
    }
    PW_LOG_INFO("StopRemoteBroadcast for conn_handle %u", static_cast<unsigned>(handle));
  }
}

void HeartRateNotifierAppManager::HandleMessageTxConfig(pw::ConstByteSpan body) {
  bt_offload_HeartRateNotifierTXConfig m = bt_offload_HeartRateNotifierTXConfig_init_zero;
  if (!Decode(body, bt_offload_HeartRateNotifierTXConfig_fields, m, "TxConfig")) {
    return;
  }
  PW_LOG_INFO("TX Config message received");
}

// Unlike the host messages, this request is read field by field with a streaming decoder. Only the
// first field of the request and the first command inside it are looked at.
void HeartRateNotifierAppManager::HandleUtilityEvent(pw::ConstByteSpan body) {
  cli::Request::StreamDecoder request(body);
  pw::Status status = request.Next();
  // Field() has a meaning only after a successful Next(), so a failed status is wrapped instead.
  // An empty body takes this path too, since Next() then reports the end of the data.
  const auto member = status.ok() ? request.Field() : pw::Result<cli::Request::Fields>(status);
  if (!member.ok()) {
    PW_LOG_ERROR("Failed to decode util message with error: %s.", member.status().str());
    return;
  }
  if (member.value() != cli::Request::Fields::kHeartRateNotifierNanoappRequest) {
    PW_LOG_WARN("Incoming CLI util request is not for Heart Rate Notifier.");
    return;
  }
  // The nested decoder reads through `request`, so `request` must stay alive and must not be
  // advanced while it is in use.
  auto nested = request.GetHeartRateNotifierNanoappRequestDecoder();
  // Next() runs only if the nested decoder was obtained; the log below picks the status of
  // whichever step failed.
  if (!nested.ok() || !(status = nested.value().Next()).ok()) {
    PW_LOG_ERROR("Failed to decode util message with error: %s.",
                 nested.ok() ? status.str() : nested.status().str());
    return;
  }
  auto& decoder = nested.value();
  const auto command = decoder.Field();
  if (!command.ok()) {
    PW_LOG_ERROR("Failed to decode util message with error: %s.", command.status().str());
    return;
  }
  PW_LOG_INFO("command type = %u", static_cast<unsigned>(command.value()));
  switch (command.value()) {
    case CommandFields::kConfigure:
      PW_LOG_INFO("Not currently supported");
      break;
    case CommandFields::kStart: {
      // Optionals separate a missing handle from a handle of 0. Fields may come in either order,
      // and if one is repeated the last value read wins.
      std::optional<uint32_t> conn, att;
      if (auto start = decoder.GetStartDecoder(); start.ok()) {
        auto& fields = start.value();
        while (fields.Next().ok()) {
          const auto field = fields.Field();
          // A field that cannot be read ends the loop; handles read so far are kept and the checks
          // below decide whether they suffice.
          if (!field.ok()) break;
          using F = cli::HeartRateNotifierNanoappRequest::HeartRateNotifyStart::Fields;
          if (field.value() == F::kConnHandle) {
            if (auto v = fields.ReadConnHandle(); v.ok()) conn = v.value();
          } else if (field.value() == F::kAttHandle) {
            if (auto v = fields.ReadAttHandle(); v.ok()) att = v.value();
          }
        }
      }
      if (!conn || !att) {
        PW_LOG_ERROR("HR connection and attribute handles must be defined");
        break;
      }
      // The host's own checks hold for the utility too.
      if (!CheckValidConnHandle(*conn) || !CheckValidAttHandle(*att)) {
        PW_LOG_ERROR("Invalid HR connection or attribute handle");
        break;
      }
      broadcasts_.StartRemoteBroadcast(static_cast<uint16_t>(*conn), static_cast<uint16_t>(*att),
                                       kDefaultTxIntervalMs);
      break;
    }
    case CommandFields::kStop: {
      std::optional<uint32_t> conn;
      if (auto stop = decoder.GetStopDecoder(); stop.ok()) {
        auto& fields = stop.value();
        while (fields.Next().ok()) {
          const auto field = fields.Field();
          if (!field.ok()) break;
          // Fields this build does not know are skipped by Next().
          using F = cli::HeartRateNotifierNanoappRequest::HeartRateNotifyStop::Fields;
          if (field.value() != F::kConnHandle) continue;
          if (auto v = fields.ReadConnHandle(); v.ok()) conn = v.value();
        }
      }
      // A missing handle must not be taken as 0, which would name a connection the user never
      // gave.
      if (!conn) {
        PW_LOG_ERROR("HR connection handle must be defined");
        break;
      }
      broadcasts_.StopRemoteBroadcast(static_cast<uint16_t>(*conn));
      break;
    }
    case CommandFields::kState:
      // Active means a broadcast exists and the watch counts as worn, Awaiting that a broadcast
      // exists without that, and Idle that there is none.
      if (broadcasts_.OngoingBroadcast()) {
        if (on_wrist_) {
          PW_LOG_INFO("State: Active");
        } else {
          PW_LOG_INFO("State: Awaiting");
        }
      } else {
        PW_LOG_INFO("State: Idle");
      }
      break;
  }
  // Reached by commands that break out of the switch. The early returns above skip it, having
  // changed no broadcast.
  UpdateRegistrationHeartRateEvents();
}

// Treats sensor accuracy as the wrist detector: on CHRE's scale 0 is unknown and 1 unreliable, so
// 2 and above count as worn. A change is also reported to the host, so calling this has an effect
// beyond its result.
bool HeartRateNotifierAppManager::CheckValidHeartRateConfidence(uint8_t accuracy) {
  const bool on_wrist = accuracy >= 2;
  if (on_wrist != on_wrist_) {
    // Must be stored before SendHostTxState, which reads on_wrist_ to choose between awaiting and
    // broadcasting.
    on_wrist_ = on_wrist;
    PW_LOG_INFO("On wrist status changed, is_on_wrist %hhu", static_cast<unsigned char>(on_wrist));
    SendHostTxState();
  }
  return on_wrist;
}

// Uses only the last reading of a batch, then offers it to each broadcast, skipping those whose
// interval has not yet passed.
void HeartRateNotifierAppManager::HandleHeartRateDataEvent(const chreSensorFloatData& data) {
  const uint16_t count = data.header.readingCount;
  // Without this check, count - 1 below would index before the first reading.
  if (count == 0) {
    PW_LOG_WARN("Received 0 HR samples");
    return;
  }
  uint64_t timestamp = data.header.baseTimestamp;
  if (count > 1) {
    PW_LOG_WARN("Received multiple heart rate samples, got %d", static_cast<int>(count));
    // Each delta is relative to the reading before it, so the sum gives the time of the last one:
    // base 10 s with deltas 0, 1 and 1 s gives 12 s.
    for (uint16_t i = 0; i < count; ++i) timestamp += data.readings[i].timestampDelta;
  }
  const float bpm = data.readings[count - 1].value;
  // Comes before the range check so that a sample with an unusable rate still updates the wrist
  // status.
  if (!CheckValidHeartRateConfidence(data.header.accuracy)) return;
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too. It also
  // keeps the later conversion to uint8_t in range.
  if (!(bpm >= 1.0f && bpm <= 255.0f)) return;

  for (size_t i = 0; i < broadcasts_.size(); ++i) {
    // Taken by reference because last_sent_ns is written back at the end of the loop.
    ActiveBroadcast& broadcast = broadcasts_[i];
    // Zero means nothing has been sent yet, so the first sample goes out without waiting.
    if (broadcast.last_sent_ns != 0) {
      // If time runs backwards the sample is still sent and last_sent_ns is reset to the earlier
      // time. Subtracting here instead would wrap to a huge unsigned gap.
      if (timestamp < broadcast.last_sent_ns) {
        PW_LOG_WARN("Last sent timestamp (%llu) > Current timestamp (%llu)?",
                    static_cast<unsigned long long>(broadcast.last_sent_ns),
                    static_cast<unsigned long long>(timestamp));
      } else if (timestamp - broadcast.last_sent_ns <
                 static_cast<uint64_t>(broadcast.tx_interval_ms) * kNsPerMs) {
        // For a 1,000 ms interval last served at 5.0 s, a sample at 5.9 s is skipped and one at
        // 6.0 s is sent.
        continue;
      }
    }
    switch (broadcast.mode) {
      case Mode::kRemote:
        if (broadcast.state == State::kReady) {
          const uint8_t result = ble_.Notify(broadcast.conn_handle, broadcast.att_handle,
                                             BuildHeartRateMeasurementPacket(bpm));
          // Zero is success; a failure is logged and does not keep the remaining broadcasts from
          // being served.
          if (result != 0) {
            PW_LOG_ERROR("chrexBleSendNotify failed with error %d", static_cast<int>(result));
          }
        }
        break;
      // A local broadcast is not sent over BLE from here; the rate goes to the host endpoint as a
      // data message.
      case Mode::kLocal: {
        bt_offload_HeartRateNotifierData sample = bt_offload_HeartRateNotifierData_init_zero;
        sample.has_heart_rate_bpm = true;
        sample.heart_rate_bpm = static_cast<uint32_t>(bpm);
        EncodeSendMessageToHost(kMessageData, bt_offload_HeartRateNotifierData_fields, &sample);
        break;
      }
      default:
        PW_LOG_ERROR("Invalid broadcast mode %u", static_cast<unsigned>(broadcast.mode));
        break;
    }
    // Updated even when the send failed, so the next attempt waits a full interval instead of
    // following on the next sample.
    broadcast.last_sent_ns = timestamp;
  }
}

// Compares what is wanted with what is configured and calls the sensor only on a difference, so it
// may be run after each command. The flag changes only on success, which lets a later call retry a
// refused change.
void HeartRateNotifierAppManager::UpdateRegistrationHeartRateEvents() {
  if (broadcasts_.OngoingBroadcast()) {
    if (sensor_configured_) return;
    // Asks for one sample per second and lets the runtime hold samples back for up to half a
    // second.
    if (!chreSensorConfigure(heart_rate_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                             kHeartRateIntervalNs, kHeartRateLatencyNs)) {
      PW_LOG_ERROR("Heart Rate sensor could not be configured");
      // Tells the host why no data will come. The broadcasts remain in the list, so the next
      // update tries the sensor again.
      SendHostTxStateStopped(bt_offload_StopErrorReason_STOP_ERROR_REASON_SENSOR_REFUSED);
      return;
    }
    sensor_configured_ = true;
  } else if (sensor_configured_) {
    if (!chreSensorConfigureModeOnly(heart_rate_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
      PW_LOG_ERROR("Heart Rate sensor could not be deconfigured");
      return;
    }
    sensor_configured_ = false;
  }
}

// Reports one of three states: stopped when there is no broadcast, awaiting while the watch does
// not count as worn, otherwise broadcasting with each entry's parameters.
void HeartRateNotifierAppManager::SendHostTxState() {
  if (!broadcasts_.OngoingBroadcast()) {
    SendHostTxStateStopped(bt_offload_StopErrorReason_STOP_ERROR_REASON_NO_BROADCAST);
    return;
  }
  bt_offload_HeartRateNotifierTXState state = bt_offload_HeartRateNotifierTXState_init_zero;
  if (!on_wrist_) {
    // The states share a union, so the tag must match the member filled in; nanopb encodes the
    // member the tag names.
    state.which_state = bt_offload_HeartRateNotifierTXState_awaiting_hr_tag;
    state.state.awaiting_hr.has_reason = true;
    state.state.awaiting_hr.reason = bt_offload_AwaitingHrReason_AWAITING_HR_REASON_OFF_WRIST;
    EncodeSendMessageToHost(kMessageTxState, bt_offload_HeartRateNotifierTXState_fields, &state);
    return;
  }
  state.which_state = bt_offload_HeartRateNotifierTXState_broadcasting_tag;
  auto& broadcasting = state.state.broadcasting;
  unsigned locals = 0;
  for (size_t i = 0; i < broadcasts_.size(); ++i) {
    const ActiveBroadcast& b = broadcasts_[i];
    if (b.mode == Mode::kRemote) {
      // remote_count is both the next free slot and, after the loop, the number of entries nanopb
      // encodes.
      auto& remote = broadcasting.remote[broadcasting.remote_count++];
      // Each value is preceded by its presence flag, as nanopb leaves out an optional field whose
      // flag is false.
      remote = {true, b.conn_handle, true, b.att_handle, true, b.tx_interval_ms};
    } else if (b.mode == Mode::kLocal) {
      ++locals;
      broadcasting.has_local = true;
      broadcasting.local = {true, b.tx_interval_ms};
    } else {
      PW_LOG_WARN("Invalid broadcast mode %u - skipping", static_cast<unsigned>(b.mode));
    }
  }
  if (locals > 1) {
    PW_LOG_WARN("%ulocal broadcasts detected in TxState, only one should be active", locals);
  }
  EncodeSendMessageToHost(kMessageTxState, bt_offload_HeartRateNotifierTXState_fields, &state);
}

// Also called directly when the sensor is refused; SendHostTxState could not report that, since
// broadcasts still exist then.
void HeartRateNotifierAppManager::SendHostTxStateStopped(bt_offload_StopErrorReason reason) {
  bt_offload_HeartRateNotifierTXState state = bt_offload_HeartRateNotifierTXState_init_zero;
  state.which_state = bt_offload_HeartRateNotifierTXState_stopped_tag;
  state.state.stopped.has_reason = true;
  state.state.stopped.reason = reason;
  EncodeSendMessageToHost(kMessageTxState, bt_offload_HeartRateNotifierTXState_fields, &state);
}

// Measures, allocates, encodes, then hands the block to the runtime. False means the message was
// not accepted for sending; the cause is already logged.
bool HeartRateNotifierAppManager::EncodeSendMessageToHost(uint32_t message_type,
                                                          const pb_msgdesc_t* fields,
                                                          const void* message) {
  if (host_endpoint_ == kUnspecifiedEndpoint) {
    PW_LOG_ERROR("No host endpoint defined");
    return false;
  }
  size_t size = 0;
  // Measuring first allows a block of exactly the encoded size. A message that encodes to nothing
  // is treated as an error and not sent empty.
  if (!pb_get_encoded_size(&size, fields, message) || size == 0) {
    PW_LOG_ERROR("Error getting encoded size");
    return false;
  }
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate msg buf to send to host");
    return false;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
  if (!pb_encode(&stream, fields, message)) {
    PW_LOG_ERROR("Failed to encode Proto for message_type %u", static_cast<unsigned>(message_type));
    // The runtime has not seen the block yet, so it has to be freed here.
    chreHeapFree(buffer);
    return false;
  }
  // From this call on the block belongs to the runtime, which calls FreeHostMessage even when it
  // refuses the message. Freeing it in the failure branch would be a double free.
  if (!chreSendMessageToHostEndpoint(buffer, size, message_type, host_endpoint_, FreeHostMessage)) {
    PW_LOG_ERROR("Failed to send message_type %u", static_cast<unsigned>(message_type));
    return false;
  }
  return true;
}

}  // namespace chre::bt_offload::heart_rate_notifier
