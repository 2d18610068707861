// The worker's request and reply handlers and the value conversions between
// the SDK's enumerations and the wire's.

#include <cinttypes>
#include <cstring>

#include "ntn_satellite_sdk.pb.h"
#include "ntn_satellite_sdk_interface.h"

namespace ovms_ntn {

namespace proto = NtnSatelliteSdkProto;

// ---- conversions ----

satellite_status_e NtnSatelliteSdkInterface::convertToStatusSdk(int32_t value) {
  // The wire counts from 1 and the SDK's enumeration from 0, so wire 1 becomes 0 and wire 13
  // becomes 12. A wire 0 quietly means no status, while 14 or -1 is logged first and then gives
  // the same result.
  if (value >= 1 && value <= 13) return static_cast<satellite_status_e>(value - 1);
  if (value != 0) NTN_LOG("unknown satellite status %d", value);
  return OVMS_NTN_STATUS_NONE;
}

status_e NtnSatelliteSdkInterface::convertToServiceStatusSdk(int32_t value) {
  // Shifted by one like the satellite status: wire 1 becomes 0 and wire 9 becomes 8.
  if (value >= 1 && value <= 9) return static_cast<status_e>(value - 1);
  if (value != 0) NTN_LOG("unknown satellite service status %d", value);
  return OVMS_NTN_SERVICE_STATUS_NONE;
}

satellite_state_e NtnSatelliteSdkInterface::convertToModemStateSdk(int32_t value) {
  // No shift here: the wire and the SDK share the numbers 1 to 6, so wire 6 stays 6. A 0 becomes
  // the invalid state without a log line, and anything else is logged.
  if (value >= 1 && value <= 6) return static_cast<satellite_state_e>(value);
  if (value != 0) NTN_LOG("unknown satellite modem state %d", value);
  return OVMS_NTN_STATE_INVALID;
}

satellite_signal_strength_e NtnSatelliteSdkInterface::convertToSignalStrengthSdk(int32_t value) {
  // Numbers are shared as for the modem state, here 1 to 4; a 0 is reported as no signal strength
  // without a log line.
  if (value >= 1 && value <= 4) return static_cast<satellite_signal_strength_e>(value);
  if (value != 0) NTN_LOG("unknown satellite signal strength %d", value);
  return OVMS_NTN_SIGNAL_STRENGTH_NONE;
}

satellite_disconnect_reason_e NtnSatelliteSdkInterface::convertToDisconnectReasonSdk(
    int32_t value) {
  // Here 0 is a value of its own, so the range starts at 0 and whatever lies outside it is logged:
  // 2 passes unchanged, 3 and -1 become the unknown reason.
  if (value >= 0 && value <= 2) return static_cast<satellite_disconnect_reason_e>(value);
  NTN_LOG("unknown satellite disconnect reason %d", value);
  return OVMS_NTN_DISCONNECT_REASON_UNKNOWN;
}

satellite_radio_technology_e NtnSatelliteSdkInterface::convertToRadioTechnologySdk(int32_t value) {
  // Same rule as for the disconnect reason with the range 0 to 4; a 5 is logged and reported as
  // unknown.
  if (value >= 0 && value <= 4) return static_cast<satellite_radio_technology_e>(value);
  NTN_LOG("unknown satellite rat technology %d", value);
  return OVMS_NTN_RAT_UNKNOWN;
}

satellite_device_hold_position_e NtnSatelliteSdkInterface::convertToHoldPositionSdk(int32_t value) {
  if (value >= 0 && value <= 3) return static_cast<satellite_device_hold_position_e>(value);
  NTN_LOG("unknown satellite hold position %d", value);
  return OVMS_NTN_HOLD_POSITION_UNKNOWN;
}

satellite_device_display_mode_e NtnSatelliteSdkInterface::convertToDisplayModeSdk(int32_t value) {
  if (value >= 0 && value <= 3) return static_cast<satellite_device_display_mode_e>(value);
  NTN_LOG("unknown satellite display mode %d", value);
  return OVMS_NTN_DISPLAY_MODE_UNKNOWN;
}

int32_t NtnSatelliteSdkInterface::convertToPriorityTypeProto(int32_t value) {
  // This runs the other way, from the client's value to the wire's. A value out of range does not
  // refuse the request: a 5 is logged and sent as 0.
  if (value >= 0 && value <= 2) return value;
  NTN_LOG("unknown satellite priority type %d", value);
  return 0;
}

int32_t NtnSatelliteSdkInterface::convertToActionProto(int32_t value) {
  // An unknown action is likewise logged and sent as 0, so the service receives a number from 0 to
  // 2.
  if (value >= 0 && value <= 2) return value;
  NTN_LOG("unknown satellite action %d", value);
  return 0;
}

// ---- requests ----

namespace {

std::string Encode(const proto::ReqMsg& request) {
  // SerializeToArray writes into memory that is already there and does not grow it, so the string
  // gets the exact encoded length first.
  std::string bytes(request.ByteSizeLong(), '\0');
  request.SerializeToArray(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

}  // namespace

// The service must be bound when this is called. Handlers make sure of it either through
// takeUpTransaction or by their own null check, and both run on the worker that also resets the
// pointer.
void NtnSatelliteSdkInterface::sendRequest(const std::string& encoded) {
  std::vector<uint8_t> blob(encoded.begin(), encoded.end());
  // One-way: the status says nothing about the request's fate.
  (void)mSatelliteService->sendBlob(blob);
}

// Gate for requests that carry a transaction id. On true the id is waiting for a reply and the
// caller must go on to send the request; on false the callback, if there is one, has already been
// told why, and the caller must simply return.
bool NtnSatelliteSdkInterface::takeUpTransaction(const TransactionEvent& event, bool content_ok) {
  // The missing service is tested before the content, so an empty message sent while nothing is
  // bound reports no status rather than an invalid argument.
  if (mSatelliteService == nullptr) {
    NTN_LOG("Failed to get SDK client instance.");
    if (event.callback != nullptr) event.callback(event.tid, OVMS_NTN_STATUS_NONE);
    return false;
  }
  if (!content_ok) {
    if (event.callback != nullptr) event.callback(event.tid, OVMS_NTN_STATUS_INVALID_ARG);
    return false;
  }
  // A null callback is stored too, so that its reply is recognised rather than logged as stray.
  // The map needs no lock because the worker alone adds, removes and clears entries.
  mPending[event.tid] = event.callback;
  return true;
}

void NtnSatelliteSdkInterface::handleRegisterSatelliteClient(
    const RegisterSatelliteClientEvent& event) {
  // Stored before the service check, so the event callback stays in place even if this
  // registration fails for want of a service. Events from a service bound later are then delivered
  // to it.
  mEventCb = event.event_callback;
  if (!takeUpTransaction(event, true)) return;
  proto::ReqMsg request;
  request.mutable_register_msg()->set_transaction_id(event.tid);
  sendRequest(Encode(request));
}

void NtnSatelliteSdkInterface::handleIsSatelliteSupported(
    const RequestIsSatelliteSupportedEvent& event) {
  // This request has no transaction id, so its reply goes to whichever callback was stored last. A
  // second request made before the first reply replaces the callback, and both replies then reach
  // the newer one.
  mIsSupportedCb = event.callback;
  if (mSatelliteService == nullptr) {
    NTN_LOG("Failed to get SDK client instance.");
    // The refusal is delivered at once on the worker, in the same form as a real reply, so a
    // client needs one path for both.
    if (mIsSupportedCb != nullptr) mIsSupportedCb(OVMS_NTN_STATUS_NONE, false);
    return;
  }
  proto::ReqMsg request;
  // Calling the mutable accessor is what selects the member of the message, although nothing is
  // filled in. Without it the request would encode to no bytes and carry no type.
  request.mutable_is_supported_msg();
  sendRequest(Encode(request));
}

void NtnSatelliteSdkInterface::handleSetUpSatelliteMessaging(
    const SetUpSatelliteMessagingEvent& event) {
  // An empty ICCID also stands for a null pointer or an excessive length, which the client-side
  // method turns into an empty one.
  if (!takeUpTransaction(event, !event.iccid.empty())) return;
  proto::ReqMsg request;
  proto::SetUpSatelliteMessaging* message = request.mutable_set_up_messaging_msg();
  message->set_transaction_id(event.tid);
  message->set_flag_1(event.flag_1);
  // The conversion comes before the cast, so a number outside 0 to 2 does not reach the wire's
  // enumeration.
  message->set_priority(
      static_cast<proto::SatellitePriorityType>(convertToPriorityTypeProto(event.priority)));
  message->set_flag_2(event.flag_2);
  // The form with pointer and length sends the bytes as they are; a zero byte does not cut the
  // ICCID short.
  message->set_sim_iccid(event.iccid.data(), event.iccid.size());
  sendRequest(Encode(request));
}

void NtnSatelliteSdkInterface::handleSatelliteCapabilities(
    const RequestSatelliteCapabilitiesEvent& event) {
  // One slot shared by all capability requests, as for the support query. It is not cleared by the
  // reply.
  mCapabilitiesCb = event.callback;
  if (mSatelliteService == nullptr) {
    NTN_LOG("Failed to get SDK client instance.");
    // The client gets a value-initialised structure along with the status, so it need not handle a
    // missing argument.
    if (mCapabilitiesCb != nullptr) mCapabilitiesCb(OVMS_NTN_STATUS_NONE, satellite_capabilities{});
    return;
  }
  proto::ReqMsg request;
  request.mutable_request_capabilities_msg();
  sendRequest(Encode(request));
}

// The event carries the id, the action and the callback. The same event class serves the pointing
// request, and the event's type alone decides which handler it reaches.
void NtnSatelliteSdkInterface::handleNotifySatelliteSignalStrength(const ActionEvent& event) {
  if (!takeUpTransaction(event, true)) return;
  proto::ReqMsg request;
  proto::NotifySatelliteSignalStrength* message = request.mutable_notify_signal_strength_msg();
  message->set_transaction_id(event.tid);
  message->set_action(static_cast<proto::SatelliteAction>(convertToActionProto(event.action)));
  sendRequest(Encode(request));
}

// Differs from the signal strength handler just in the message member it fills; the action goes
// through the same conversion.
void NtnSatelliteSdkInterface::handleNotifySatellitePointingInfo(const ActionEvent& event) {
  if (!takeUpTransaction(event, true)) return;
  proto::ReqMsg request;
  proto::NotifySatellitePointingInfo* message = request.mutable_notify_pointing_msg();
  message->set_transaction_id(event.tid);
  message->set_action(static_cast<proto::SatelliteAction>(convertToActionProto(event.action)));
  sendRequest(Encode(request));
}

void NtnSatelliteSdkInterface::handleRequestSatelliteState(
    const RequestSatelliteStateEvent& event) {
  // The newest state callback takes the next state reply, since the reply carries no id to tell
  // requests apart.
  mStateCb = event.callback;
  if (mSatelliteService == nullptr) {
    NTN_LOG("Failed to get SDK client instance.");
    if (mStateCb != nullptr) {
      // With no service the client hears an invalid state and an unknown reason, the same values
      // that unknown wire numbers convert to.
      mStateCb(OVMS_NTN_STATUS_NONE, OVMS_NTN_STATE_INVALID, OVMS_NTN_DISCONNECT_REASON_UNKNOWN);
    }
    return;
  }
  proto::ReqMsg request;
  request.mutable_request_state_msg();
  sendRequest(Encode(request));
}

void NtnSatelliteSdkInterface::handleRequestSatelliteSignalStrength(
    const RequestSatelliteSignalStrengthEvent& event) {
  // Set before the service check, so the refusal below goes to the callback of this very request.
  mSignalStrengthCb = event.callback;
  if (mSatelliteService == nullptr) {
    NTN_LOG("Failed to get SDK client instance.");
    if (mSignalStrengthCb != nullptr) {
      mSignalStrengthCb(OVMS_NTN_STATUS_NONE, OVMS_NTN_SIGNAL_STRENGTH_NONE);
    }
    return;
  }
  proto::ReqMsg request;
  request.mutable_request_signal_strength_msg();
  sendRequest(Encode(request));
}

void NtnSatelliteSdkInterface::handleSendSatelliteMessage(const SendSatelliteMessageEvent& event) {
  // An empty message is refused with an invalid argument. The client-side method also leaves the
  // message empty for a null pointer or a length at or above its limit.
  if (!takeUpTransaction(event, !event.message.empty())) return;
  proto::ReqMsg request;
  proto::SendSatelliteMessage* message = request.mutable_send_message_msg();
  message->set_transaction_id(event.tid);
  // Pointer and length are given so that a message may contain zero bytes.
  message->set_message(event.message.data(), event.message.size());
  message->set_priority(
      static_cast<proto::SatellitePriorityType>(convertToPriorityTypeProto(event.priority)));
  sendRequest(Encode(request));
}

void NtnSatelliteSdkInterface::handleSetSatelliteReceiverPositionFix(
    const SetSatelliteReceiverPositionFixEvent& event) {
  if (!takeUpTransaction(event, true)) return;
  proto::ReqMsg request;
  proto::SetSatelliteReceiverPositionFix* message = request.mutable_position_fix_msg();
  message->set_transaction_id(event.tid);
  // The accessor creates the nested message, so the fix is present on the wire even when its four
  // values are all zero.
  proto::SatelliteReceiverPositionFix* fix = message->mutable_position_fix();
  fix->set_value_1(event.fix.value_1);
  fix->set_value_2(event.fix.value_2);
  fix->set_value_3(event.fix.value_3);
  fix->set_value_4(event.fix.value_4);
  sendRequest(Encode(request));
}

void NtnSatelliteSdkInterface::handleDeregisterSatelliteClientEvent(const TransactionEvent& event) {
  // Both callbacks are dropped before anything is sent, so events and service status stop at once,
  // even if no service is bound. The result of the deregistration still arrives through the
  // transaction's own callback. The service itself is let go when its reply comes in.
  mEventCb = nullptr;
  mServiceStatusCb = nullptr;
  if (!takeUpTransaction(event, true)) return;
  proto::ReqMsg request;
  request.mutable_deregister_msg()->set_transaction_id(event.tid);
  sendRequest(Encode(request));
}

void NtnSatelliteSdkInterface::handleEnableCellularScanAndAttachInSatelliteEnabledModeMessageEvent(
    const EnableCellularScanEvent& event) {
  // The switch value needs no check, so the one possible refusal here is a missing service.
  if (!takeUpTransaction(event, true)) return;
  proto::ReqMsg request;
  proto::EnableCellularScanAndAttachInSatelliteEnabledMode* message =
      request.mutable_enable_cellular_scan_msg();
  message->set_transaction_id(event.tid);
  message->set_enable(event.enable);
  sendRequest(Encode(request));
}

void NtnSatelliteSdkInterface::handleUpdateSatelliteSystemSelectionSpecifiersEvent(
    const UpdateSatelliteSystemSelectionSpecifiersEvent& event) {
  // A count of 0 is also how the client-side method marks a list it found invalid, so both cases
  // end as an invalid argument.
  if (!takeUpTransaction(event, event.count != 0)) return;
  proto::ReqMsg request;
  proto::UpdateSatelliteSystemSelectionSpecifiers* message =
      request.mutable_update_system_selection_specifiers_msg();
  message->set_transaction_id(event.tid);
  // The selectors and the two value lists are parallel: entry i of each belongs to one specifier.
  // The client-side method adds to all three in step, and count equals their length when the list
  // was valid.
  for (uint32_t i = 0; i < event.count; ++i) {
    proto::SatelliteSystemSelectionSpecifiers* specifier = message->add_specifiers();
    specifier->set_selector(event.selectors[i].data(), event.selectors[i].size());
    // An optional list the client left out is empty here and adds nothing, so on the wire it looks
    // the same as a list of length 0.
    for (uint64_t value : event.values_1[i]) specifier->add_values_1(value);
    for (uint64_t value : event.values_2[i]) specifier->add_values_2(value);
  }
  sendRequest(Encode(request));
}

// The id sent is the one of the abort request itself. The client names no message to abort, so
// none is passed on.
void NtnSatelliteSdkInterface::handleAbortSatelliteMessageEvent(const TransactionEvent& event) {
  if (!takeUpTransaction(event, true)) return;
  proto::ReqMsg request;
  request.mutable_abort_message_msg()->set_transaction_id(event.tid);
  sendRequest(Encode(request));
}

// Waits for its own transaction status like the abort request, and carries nothing besides the id.
void NtnSatelliteSdkInterface::handleSuspendRequestEvent(const TransactionEvent& event) {
  if (!takeUpTransaction(event, true)) return;
  proto::ReqMsg request;
  request.mutable_suspend_request_msg()->set_transaction_id(event.tid);
  sendRequest(Encode(request));
}

// Counterpart of the suspend request with an id of its own; it does not refer back to the id of
// the suspension.
void NtnSatelliteSdkInterface::handleResumeRequestEvent(const TransactionEvent& event) {
  if (!takeUpTransaction(event, true)) return;
  proto::ReqMsg request;
  request.mutable_resume_request_msg()->set_transaction_id(event.tid);
  sendRequest(Encode(request));
}

// ---- replies and reports ----

bool NtnSatelliteSdkInterface::reportTransaction(const char* kind, uint64_t tid,
                                                 int32_t wire_status) {
  // An id can be missing because it was already answered, because it was not issued here, or
  // because the service died and the waiting ids were cleared. The false result tells the caller
  // to take no further step.
  auto it = mPending.find(tid);
  if (it == mPending.end()) {
    NTN_LOG("%s for transaction %" PRIu64 " that is not waiting for one: dropped", kind, tid);
    return false;
  }
  // The callback is copied out and the entry erased before the call, so the copy outlives the
  // entry and a second reply with the same id is dropped. Each accepted request thus gets at most
  // one report.
  satellite_transaction_status_cb callback = it->second;
  mPending.erase(it);
  satellite_status_e status = convertToStatusSdk(wire_status);
  NTN_LOG("%s: transaction %" PRIu64 ", status %d", kind, tid, status);
  if (callback != nullptr) callback(tid, status);
  return true;
}

// The returned structure points into the caller's storage rather than owning the antenna
// positions, so the storage must stay alive and unchanged until the client's callback has
// returned.
satellite_capabilities NtnSatelliteSdkInterface::convertCapabilities(
    const proto::SatelliteCapabilities& in, std::vector<satellite_antenna_position>* storage) {
  satellite_capabilities out{};
  out.rat_technology = convertToRadioTechnologySdk(in.rat_technology());
  out.is_pointing_required = in.is_pointing_required();
  out.max_supported_message_bytes = in.max_supported_message_bytes();
  NTN_LOG("ratTechnology: %d, isPointingRequired: %d, maxSupportedMessageBytes: %lld",
          out.rat_technology, out.is_pointing_required,
          static_cast<long long>(out.max_supported_message_bytes));
  // Leftovers of an earlier use would otherwise be counted among the new positions.
  storage->clear();
  for (int i = 0; i < in.antenna_positions_size(); ++i) {
    const proto::SatelliteAntennaPosition& wire = in.antenna_positions(i);
    // The raw wire values are logged here and the converted ones below, so a value replaced by
    // unknown can still be seen in the log.
    NTN_LOG("iter:%d holdPosition: %d, displayMode: %d, xAxis: %f, yAxis: %f, zAxis:%f", i,
            wire.hold_position(), wire.display_mode(), static_cast<double>(wire.x_axis()),
            static_cast<double>(wire.y_axis()), static_cast<double>(wire.z_axis()));
    satellite_antenna_position position{};
    position.hold_position = convertToHoldPositionSdk(wire.hold_position());
    position.display_mode = convertToDisplayModeSdk(wire.display_mode());
    position.x_axis = wire.x_axis();
    position.y_axis = wire.y_axis();
    position.z_axis = wire.z_axis();
    NTN_LOG("holdPosition: %d, displayMode: %d, xAxis: %f, yAxis: %f, zAxis: %f",
            position.hold_position, position.display_mode, static_cast<double>(position.x_axis),
            static_cast<double>(position.y_axis), static_cast<double>(position.z_axis));
    storage->push_back(position);
  }
  // The pointer is taken after the loop because push_back may move the array while it grows. Three
  // positions give the address of the first and a count of 3; none give null and 0.
  out.antenna_positions = storage->empty() ? nullptr : storage->data();
  out.antenna_position_count = static_cast<int64_t>(storage->size());
  return out;
}

void NtnSatelliteSdkInterface::handleSatelliteBlobListenerEvent(
    const SatelliteBlobListenerEvent& event) {
  proto::RespMsg reply;
  // A blob that fails to decode is handled as far as it was decoded.
  (void)reply.ParseFromArray(event.blob.data(), static_cast<int>(event.blob.size()));
  satellite_event_info info;
  // Clearing the whole structure means that fields an event does not fill reach the client as
  // zeros, such as the disconnect reason in all events but the state update.
  std::memset(&info, 0, sizeof(info));
  // Captures the structure by reference, so a case must fill its payload before calling this. With
  // no event callback, after a deregistration for example, the event is silently dropped.
  auto report_event = [&](satellite_event_type_e type) {
    info.type = type;
    if (mEventCb != nullptr) mEventCb(info);
  };
  // Lives outside the switch and so through the client's callback. The positions are gone once
  // this handler returns, so a client that wants to keep them must copy them.
  std::vector<satellite_antenna_position> antennas;
  switch (reply.msg_type_case()) {
    case proto::RespMsg::kIsSupportedMsg: {
      const auto& m = reply.is_supported_msg();
      NTN_LOG("satStatus: %d, isSupported: %d", m.sat_status(), m.is_supported());
      // The reply carries no id, so the stored callback is used and stays stored; a repeated reply
      // would call it again.
      if (mIsSupportedCb != nullptr) {
        mIsSupportedCb(convertToStatusSdk(m.sat_status()), m.is_supported());
      }
      break;
    }
    case proto::RespMsg::kRequestCapabilitiesMsg: {
      const auto& m = reply.request_capabilities_msg();
      satellite_status_e status = convertToStatusSdk(m.sat_status());
      NTN_LOG("capabilities reply, satStatus: %d", status);
      // The conversion runs whatever the status says and even without a callback, so the log shows
      // what the service sent.
      satellite_capabilities capabilities = convertCapabilities(m.capabilities(), &antennas);
      if (mCapabilitiesCb != nullptr) mCapabilitiesCb(status, capabilities);
      break;
    }
    case proto::RespMsg::kRequestStateMsg: {
      const auto& m = reply.request_state_msg();
      NTN_LOG("satStatus: %d, modemState: %d", m.sat_status(), m.modem_state());
      satellite_status_e status = convertToStatusSdk(m.sat_status());
      satellite_state_e state = convertToModemStateSdk(m.modem_state());
      // Converted before the callback is checked, so an unknown number is logged even if no client
      // listens.
      satellite_disconnect_reason_e reason = convertToDisconnectReasonSdk(m.disconnect_reason());
      if (mStateCb != nullptr) mStateCb(status, state, reason);
      break;
    }
    case proto::RespMsg::kRequestSignalStrengthMsg: {
      const auto& m = reply.request_signal_strength_msg();
      NTN_LOG("satStatus: %d, signalStrength: %d", m.sat_status(), m.signal_strength());
      satellite_status_e status = convertToStatusSdk(m.sat_status());
      satellite_signal_strength_e strength = convertToSignalStrengthSdk(m.signal_strength());
      if (mSignalStrengthCb != nullptr) mSignalStrengthCb(status, strength);
      break;
    }
    case proto::RespMsg::kTransactionStatusMsg: {
      const auto& m = reply.transaction_status_msg();
      // The result is ignored because an ordinary transaction needs no step after its report.
      reportTransaction("transaction status", m.transaction_id(), m.sat_status());
      break;
    }
    case proto::RespMsg::kDeregisterMsg: {
      const auto& m = reply.deregister_msg();
      // The service is released just when the id was really waiting, so a stray reply cannot cut
      // the connection. The status inside the reply makes no difference. The client's callback
      // runs first; afterwards requests are refused until the client asks for the service status
      // and binds again.
      if (reportTransaction("deregistration", m.transaction_id(), m.sat_status())) {
        mSatelliteService.reset();
      }
      break;
    }
    case proto::RespMsg::kMessageReceivedMsg: {
      // The decoded message holds characters while the client expects unsigned bytes, hence the
      // copy. It lives to the end of this case, so the client may read it during the callback and
      // not later.
      std::vector<uint8_t> copy(reply.message_received_msg().message().begin(),
                                reply.message_received_msg().message().end());
      NTN_LOG("sending received message of size: %u", static_cast<unsigned>(copy.size()));
      // An empty message is passed as null with length 0, since data() of an empty vector need not
      // be null.
      info.payload.message.data = copy.empty() ? nullptr : copy.data();
      info.payload.message.length = static_cast<uint32_t>(copy.size());
      report_event(OVMS_NTN_EVENT_MESSAGE_RECEIVED);
      break;
    }
    case proto::RespMsg::kPositionUpdateMsg: {
      const auto& p = reply.position_update_msg().position();
      NTN_LOG("position update, azimuth: %f, elevation: %f",
              static_cast<double>(p.azimuth_degrees()), static_cast<double>(p.elevation_degrees()));
      // The angles pass through unconverted and without a range check.
      info.payload.position.azimuth_degrees = p.azimuth_degrees();
      info.payload.position.elevation_degrees = p.elevation_degrees();
      report_event(OVMS_NTN_EVENT_POSITION_UPDATE);
      break;
    }
    case proto::RespMsg::kStateUpdateMsg: {
      const auto& m = reply.state_update_msg();
      NTN_LOG("satelliteState: %d, disconnectReason: %d", m.satellite_state(),
              m.disconnect_reason());
      // State and reason travel in one event. The state shares its conversion with the state
      // reply, so wire 0 becomes the invalid state here as well.
      info.payload.modem_state = convertToModemStateSdk(m.satellite_state());
      info.disconnect_reason = convertToDisconnectReasonSdk(m.disconnect_reason());
      report_event(OVMS_NTN_EVENT_MODEM_STATE_UPDATE);
      break;
    }
    case proto::RespMsg::kSignalStrengthUpdateMsg: {
      const auto& m = reply.signal_strength_update_msg();
      NTN_LOG("signalStrength: %d", m.signal_strength());
      // Same conversion as in the signal strength reply, so both paths report a level in the same
      // terms.
      info.payload.signal_strength = convertToSignalStrengthSdk(m.signal_strength());
      report_event(OVMS_NTN_EVENT_SIGNAL_STRENGTH_UPDATE);
      break;
    }
    case proto::RespMsg::kCapabilitiesUpdateMsg: {
      // The payload points into the array declared above the switch; one local to an inner block
      // would be gone before the client reads it.
      info.payload.capabilities =
          convertCapabilities(reply.capabilities_update_msg().capabilities(), &antennas);
      report_event(OVMS_NTN_EVENT_CAPABILITIES_UPDATE);
      break;
    }
    case proto::RespMsg::kEnableCellularScanMsg: {
      const auto& m = reply.enable_cellular_scan_msg();
      // Ends the waiting transaction just as a plain transaction status does; the kind differs in
      // the log alone.
      reportTransaction("cellular scan", m.transaction_id(), m.sat_status());
      break;
    }
    case proto::RespMsg::kServiceStatusUpdateMsg: {
      int32_t wire = reply.service_status_update_msg().service_status();
      NTN_LOG("serviceStatus: %d", wire);
      // The status is remembered just while a callback is set, so an update arriving after a
      // deregistration leaves the stored value as it was. That stored value is what a repeated
      // status request reports.
      if (mServiceStatusCb != nullptr) {
        mServiceStatus = convertToServiceStatusSdk(wire);
        mServiceStatusCb(mServiceStatus);
      }
      break;
    }
    case proto::RespMsg::kRegistrationFailureMsg: {
      // The code is passed on as the service sent it, without conversion. This event is separate
      // from the registration's transaction status and ends no waiting transaction.
      uint64_t code = reply.registration_failure_msg().error_code();
      NTN_LOG("registration failure, error code: %" PRIu64, code);
      info.payload.registration_error_code = code;
      report_event(OVMS_NTN_EVENT_REGISTRATION_FAILURE);
      break;
    }
    case proto::RespMsg::kIsSupportedUpdateMsg: {
      bool supported = reply.is_supported_update_msg().is_supported();
      NTN_LOG("updated isSupported Status: %d", supported);
      // An unasked change goes to the event callback, while the reply to a query goes to the
      // query's own callback.
      info.payload.is_supported = supported;
      report_event(OVMS_NTN_EVENT_SUPPORTED_UPDATE);
      break;
    }
    case proto::RespMsg::kIsCellularCoverageAvailableMsg: {
      bool available = reply.is_cellular_coverage_available_msg().is_cellular_coverage_available();
      NTN_LOG("updated isCellularCoverageAvailable Status: %d", available);
      info.payload.is_cellular_coverage_available = available;
      report_event(OVMS_NTN_EVENT_CELLULAR_COVERAGE_UPDATE);
      break;
    }
    default:  // camped band, position fix request, nothing set
      break;
  }
}

}  // namespace ovms_ntn
