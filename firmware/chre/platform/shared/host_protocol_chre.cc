/*
 * Translates between the host's FlatBuffers messages and the runtime, in both directions. Incoming
 * bytes are verified as a whole first; then the container's union type picks the handler that
 * receives the fields, straight from the switch or through a helper that copies or narrows them.
 * Outgoing messages are built from the inside out in a builder owned by the caller: strings and
 * vectors, then the table, then finalize, which wraps the table in a container addressed to a host
 * client. Nothing is remembered between calls. Payload and name pointers handed to handlers point
 * into the incoming buffer.
 */
#include "chre/platform/shared/host_protocol_chre.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "chre/platform/log.h"

namespace chre {
namespace {

// Copies a present, non-empty name or tag into a field of `capacity`
// characters, NUL-terminated; false when the host sent none.
bool copyEndpointText(const flatbuffers::Vector<int8_t>* text, char* field, size_t capacity) {
  // A first character of NUL counts as no text, because addStringAsByteVector writes a null or
  // empty string as a vector holding one zero byte. On false the field is left as the caller
  // initialised it.
  if (text == nullptr || text->size() == 0 || text->Get(0) == 0) return false;
  const size_t length = std::min<size_t>(text->size(), capacity);
  std::memcpy(field, text->data(), length);
  // The text may come with or without its own terminator. With a capacity of 8, the three bytes
  // "tag" get a NUL at index 3, while ten bytes are cut to eight and the last of those is
  // overwritten, leaving seven characters.
  field[std::min(length, capacity - 1)] = '\0';
  return true;
}

// Starts from a zeroed record, so a name or tag the host did not send stays an empty string and
// its valid flag is false. The two flags are independent: an endpoint may have a name and no tag.
void decodeHostEndpointConnected(const fbs::HostEndpointConnected& connected) {
  chreHostEndpointInfo info{};
  info.hostEndpointId = connected.host_endpoint();
  info.hostEndpointType = connected.type();
  info.isNameValid =
      copyEndpointText(connected.package_name(), info.endpointName, CHRE_MAX_ENDPOINT_NAME_LEN);
  info.isTagValid =
      copyEndpointText(connected.attribution_tag(), info.endpointTag, CHRE_MAX_ENDPOINT_TAG_LEN);
  HostMessageHandlers::handleHostEndpointConnected(info);
}

// The wire's 32-bit channel value as the 16-bit field it describes.
bool narrow(int32_t value, uint16_t* field) {
  // A bare cast would wrap: 65536 would become 0 and -1 would become 65535. Here 0 to 65535 pass,
  // and for anything else the field keeps its former value.
  if (value < 0 || value > UINT16_MAX) return false;
  *field = static_cast<uint16_t>(value);
  // True tells the caller that the field now holds the exact wire value, which lets a chain of
  // calls joined by && stand for the whole channel.
  return true;
}

// Builds one of two socket descriptions, depending on the channel type, and hands it on only when
// each narrowed value fits its field. The ids are signed on the wire and unsigned in the runtime;
// the cast keeps their bits, and the response encoders cast back, so the host sees the number it
// sent.
void decodeBtSocketOpen(const fbs::BtSocketOpen& open) {
  const auto socketId = static_cast<uint64_t>(open.socketId());
  const auto endpointId = static_cast<uint64_t>(open.endpointId());
  const auto hubId = static_cast<uint64_t>(open.hubId());
  // Null when the name is absent, empty or lacks its final NUL; it is passed on as it is, so the
  // handler has to accept a null name.
  const char* name = HostProtocolCommon::getStringFromByteVector(open.name());
  if (open.channelInfo_type() == fbs::ChannelInfo::LeCocChannelInfo) {
    const auto* channel = open.channelInfo_as_LeCocChannelInfo();
    // The accessor also returns null when the union's value is absent, so this check has to come
    // before the first read through channel.
    if (channel == nullptr) {
      // The union's type came without its value.
      HostMessageHandlers::handleBtSocketOpenRefused(socketId, "Missing channel info");
      return;
    }
    BtSocketLeCocDescription socket{};
    socket.socketId = socketId;
    socket.endpointId = endpointId;
    // The PSM keeps 32 bits, unlike the fields narrowed below. It reaches the handler twice, in
    // the description and as an argument of its own.
    socket.psm = static_cast<uint32_t>(channel->psm());
    // The chain stops at the first value that does not fit. If localMtu were 70000, the connection
    // handle and localCid would be set and the later fields would still be zero, so the
    // description must not be used unless fits is true.
    const bool fits = narrow(open.aclConnectionHandle(), &socket.aclConnectionHandle) &&
                      narrow(channel->localCid(), &socket.localCid) &&
                      narrow(channel->localMtu(), &socket.localMtu) &&
                      narrow(channel->localMps(), &socket.localMps) &&
                      narrow(channel->initialRxCredits(), &socket.initialRxCredits) &&
                      narrow(channel->remoteCid(), &socket.remoteCid) &&
                      narrow(channel->remoteMtu(), &socket.remoteMtu) &&
                      narrow(channel->remoteMps(), &socket.remoteMps) &&
                      narrow(channel->initialTxCredits(), &socket.initialTxCredits);
    if (!fits) {
      LOGE("BT socket open for socketId=%" PRIu64 " has a channel value above 0xFFFF", socketId);
      HostMessageHandlers::handleBtSocketOpenRefused(socketId, "Invalid channel value");
      return;
    }
    HostMessageHandlers::handleBtSocketOpen(hubId, socket, name, socket.psm);
  } else if (open.channelInfo_type() == fbs::ChannelInfo::RfcommChannelInfo) {
    const auto* channel = open.channelInfo_as_RfcommChannelInfo();
    if (channel == nullptr) {
      HostMessageHandlers::handleBtSocketOpenRefused(socketId, "Missing channel info");
      return;
    }
    // Zeroed like the LE CoC description, for the same reason: a chain that stops early leaves
    // defined values behind.
    BtSocketRfcommDescription socket{};
    socket.socketId = socketId;
    socket.endpointId = endpointId;
    // A flag, so it is copied directly and takes no part in the range check.
    socket.muxInitiator = channel->muxInitiator();
    const bool fits = narrow(open.aclConnectionHandle(), &socket.aclConnectionHandle) &&
                      narrow(channel->localCid(), &socket.localCid) &&
                      narrow(channel->remoteCid(), &socket.remoteCid) &&
                      narrow(channel->localMtu(), &socket.localMtu) &&
                      narrow(channel->remoteMtu(), &socket.remoteMtu) &&
                      narrow(channel->initialRxCredits(), &socket.initialRxCredits) &&
                      narrow(channel->initialTxCredits(), &socket.initialTxCredits) &&
                      narrow(channel->dlci(), &socket.dlci) &&
                      narrow(channel->maxFrameSize(), &socket.maxFrameSize);
    if (!fits) {
      LOGE("BT socket open for socketId=%" PRIu64 " has a channel value above 0xFFFF", socketId);
      HostMessageHandlers::handleBtSocketOpenRefused(socketId, "Invalid channel value");
      return;
    }
    // The type of the description selects this overload, which takes no PSM.
    HostMessageHandlers::handleBtSocketOpen(hubId, socket, name);
  } else {
    LOGW("Unsupported BT Socket Open Channel Info Type %hhu",
         static_cast<uint8_t>(open.channelInfo_type()));
  }
}

}  // namespace

// False means that no handler was called: the bytes did not verify, or the type is not one the hub
// takes. The fuzz target traps if that ever stops being true, so a new case must not call a
// handler and then return false. True says only that the message was recognised; a socket request
// that is refused for its channel values still returns true.
bool HostProtocolChre::decodeMessageFromHost(const void* message, size_t messageLen) {
  // Every read below goes through offsets stored in the message itself, so nothing may be read
  // from it before this check.
  if (!verifyMessage(message, messageLen)) {
    LOGE("Dropping invalid/corrupted message from host (length %zu)", messageLen);
    return false;
  }
  const fbs::MessageContainer* container = fbs::GetMessageContainer(message);
  // Taken before the switch because several requests pass it to their handlers. The response
  // encoders put the same kind of id into the container, which directs an answer to the client
  // that asked.
  const uint16_t hostClientId = container->host_addr()->client_id();

  switch (container->message_type()) {
    case fbs::ChreMessage::NanoappMessage: {
      const auto* nanoappMessage = container->message_as_NanoappMessage();
      const auto* data = nanoappMessage->message();
      // The payload goes on as a pointer into the message and a length; no copy is made here.
      HostMessageHandlers::handleNanoappMessage(
          nanoappMessage->app_id(), nanoappMessage->message_type(), nanoappMessage->host_endpoint(),
          data->data(), data->size(), nanoappMessage->is_reliable(),
          nanoappMessage->message_sequence_number());
      break;
    }
    case fbs::ChreMessage::HubInfoRequest:
      HostMessageHandlers::handleHubInfoRequest(hostClientId);
      break;
    case fbs::ChreMessage::NanoappListRequest:
      HostMessageHandlers::handleNanoappListRequest(hostClientId);
      break;
    case fbs::ChreMessage::LoadNanoappRequest: {
      const auto* request = container->message_as_LoadNanoappRequest();
      const auto* binary = request->app_binary();
      // One message need not hold a whole binary: the size passed with the pointer is that of this
      // fragment, while total_app_size is that of the complete nanoapp. The file name is null if
      // it came without a terminator.
      HostMessageHandlers::handleLoadNanoappRequest(
          hostClientId, request->transaction_id(), request->app_id(), request->app_version(),
          request->app_flags(), request->target_api_version(), binary->data(), binary->size(),
          getStringFromByteVector(request->app_binary_file_name()), request->fragment_id(),
          request->total_app_size(), request->respond_before_start());
      break;
    }
    case fbs::ChreMessage::UnloadNanoappRequest: {
      const auto* request = container->message_as_UnloadNanoappRequest();
      HostMessageHandlers::handleUnloadNanoappRequest(hostClientId, request->transaction_id(),
                                                      request->app_id(),
                                                      request->allow_system_nanoapp_unload());
      break;
    }
    // These are listed so that they count as decoded; without the cases they would reach the
    // default and be reported as unexpected.
    case fbs::ChreMessage::TimeSyncMessage:
    case fbs::ChreMessage::NanConfigurationUpdate:
    case fbs::ChreMessage::PulseRequest:
      // Read and without effect: the host link keeps time by its own means.
      break;
    case fbs::ChreMessage::DebugDumpRequest:
      HostMessageHandlers::handleDebugDumpRequest(hostClientId);
      break;
    case fbs::ChreMessage::SettingChangeMessage: {
      const auto* change = container->message_as_SettingChangeMessage();
      // FlatBuffers verification does not compare a scalar enum with its declared values, so both
      // arguments may be out of range. getSettingFromFbs and getSettingEnabledFromFbs make that
      // check.
      HostMessageHandlers::handleSettingChangeMessage(change->setting(), change->state());
      break;
    }
    case fbs::ChreMessage::SelfTestRequest:
      HostMessageHandlers::handleSelfTestRequest(hostClientId);
      break;
    case fbs::ChreMessage::HostEndpointConnected:
      decodeHostEndpointConnected(*container->message_as_HostEndpointConnected());
      break;
    case fbs::ChreMessage::HostEndpointDisconnected:
      HostMessageHandlers::handleHostEndpointDisconnected(
          container->message_as_HostEndpointDisconnected()->host_endpoint());
      break;
    case fbs::ChreMessage::DebugConfiguration:
      HostMessageHandlers::handleDebugConfiguration(container->message_as_DebugConfiguration());
      break;
    case fbs::ChreMessage::MessageDeliveryStatus: {
      const auto* status = container->message_as_MessageDeliveryStatus();
      HostMessageHandlers::handleMessageDeliveryStatus(status->message_sequence_number(),
                                                       static_cast<uint8_t>(status->error_code()));
      break;
    }
    case fbs::ChreMessage::BtSocketOpen:
      decodeBtSocketOpen(*container->message_as_BtSocketOpen());
      break;
    case fbs::ChreMessage::BtSocketCloseResponse:
      // The answer to encodeBtSocketClose. It ends here with a log line and no handler call.
      LOGD("Received BT Socket close response for socketId=%llu",
           static_cast<unsigned long long>(
               container->message_as_BtSocketCloseResponse()->socketId()));
      break;
    case fbs::ChreMessage::BtSocketCapabilitiesRequest:
      HostMessageHandlers::handleBtSocketCapabilitiesRequest();
      break;
    // A buffer can verify and still end here, for example a message that goes from hub to host,
    // such as DebugDumpResponse, since all types share one container.
    default:
      LOGW("Got invalid/unexpected message type %hhu",
           static_cast<uint8_t>(container->message_type()));
      return false;
  }
  return true;
}

// The three strings are written before the table because FlatBuffers cannot start a vector while a
// table is open. A null string goes out as an empty one.
void HostProtocolChre::encodeHubInfoResponse(
    flatbuffers::FlatBufferBuilder& builder, const char* name, const char* vendor,
    const char* toolchain, uint32_t legacyPlatformVersion, uint32_t legacyToolchainVersion,
    float peakMips, float stoppedPower, float sleepPower, float peakPower, uint32_t maxMessageLen,
    uint64_t platformId, uint32_t version, uint16_t hostClientId, bool supportsReliableMessages) {
  auto nameOffset = addStringAsByteVector(builder, name);
  auto vendorOffset = addStringAsByteVector(builder, vendor);
  auto toolchainOffset = addStringAsByteVector(builder, toolchain);
  auto response = fbs::CreateHubInfoResponse(
      builder, nameOffset, vendorOffset, toolchainOffset, legacyPlatformVersion,
      legacyToolchainVersion, peakMips, stoppedPower, sleepPower, peakPower, maxMessageLen,
      platformId, version, supportsReliableMessages);
  // Union() drops the table's type, so the compiler cannot tell whether the enum value matches the
  // table. The two must be kept in step by hand here and in the other encoders.
  finalize(builder, fbs::ChreMessage::HubInfoResponse, response.Union(), hostClientId);
}

// The transaction id and fragment id let the host match this answer to a single piece of a load,
// so a load sent in several fragments can be answered piece by piece.
void HostProtocolChre::encodeLoadNanoappResponse(flatbuffers::FlatBufferBuilder& builder,
                                                 uint16_t hostClientId, uint32_t transactionId,
                                                 bool success, uint32_t fragmentId) {
  auto response = fbs::CreateLoadNanoappResponse(builder, transactionId, success, fragmentId);
  finalize(builder, fbs::ChreMessage::LoadNanoappResponse, response.Union(), hostClientId);
}

// An unload travels in one message, so the transaction id alone identifies the request.
void HostProtocolChre::encodeUnloadNanoappResponse(flatbuffers::FlatBufferBuilder& builder,
                                                   uint16_t hostClientId, uint32_t transactionId,
                                                   bool success) {
  auto response = fbs::CreateUnloadNanoappResponse(builder, transactionId, success);
  finalize(builder, fbs::ChreMessage::UnloadNanoappResponse, response.Union(), hostClientId);
}

void HostProtocolChre::encodeDebugDumpData(flatbuffers::FlatBufferBuilder& builder,
                                           uint16_t hostClientId, const char* debugStr,
                                           size_t debugStrSize) {
  // The length is the caller's and no terminator is added: "abc" with size 3 is sent as three
  // bytes, and with size 4 its NUL goes along. This differs from addStringAsByteVector, which
  // always includes the NUL.
  auto text = builder.CreateVector(reinterpret_cast<const int8_t*>(debugStr), debugStrSize);
  auto data = fbs::CreateDebugDumpData(builder, text);
  finalize(builder, fbs::ChreMessage::DebugDumpData, data.Union(), hostClientId);
}

// Closes a dump. dataCount is the number of DebugDumpData messages sent for it, which the caller
// has to count, as nothing here does.
void HostProtocolChre::encodeDebugDumpResponse(flatbuffers::FlatBufferBuilder& builder,
                                               uint16_t hostClientId, bool success,
                                               uint32_t dataCount) {
  auto response = fbs::CreateDebugDumpResponse(builder, success, dataCount);
  finalize(builder, fbs::ChreMessage::DebugDumpResponse, response.Union(), hostClientId);
}

// The hub starts this exchange itself, so there is no requesting client and the id is 0.
void HostProtocolChre::encodeTimeSyncRequest(flatbuffers::FlatBufferBuilder& builder) {
  auto request = fbs::CreateTimeSyncRequest(builder);
  finalize(builder, fbs::ChreMessage::TimeSyncRequest, request.Union(), /*hostClientId=*/0);
}

void HostProtocolChre::encodeSelfTestResponse(flatbuffers::FlatBufferBuilder& builder,
                                              uint16_t hostClientId, bool success) {
  auto response = fbs::CreateSelfTestResponse(builder, success);
  finalize(builder, fbs::ChreMessage::SelfTestResponse, response.Union(), hostClientId);
}

// The socket open path hands no client id to its handlers, so the answer carries 0 and the host
// matches it by socket id. An id of 0xFFFFFFFFFFFFFFFF is written as -1, the same 64 bits. A null
// reason becomes an empty string.
void HostProtocolChre::encodeBtSocketOpenResponse(flatbuffers::FlatBufferBuilder& builder,
                                                  uint64_t socketId, bool success,
                                                  const char* reason) {
  auto reasonOffset = addStringAsByteVector(builder, reason);
  auto response = fbs::CreateBtSocketOpenResponse(
      builder, static_cast<int64_t>(socketId),
      success ? fbs::BtSocketOpenStatus::SUCCESS : fbs::BtSocketOpenStatus::FAILURE, reasonOffset);
  finalize(builder, fbs::ChreMessage::BtSocketOpenResponse, response.Union(), /*hostClientId=*/0);
}

// Asks the host to close a socket; the reply comes back as BtSocketCloseResponse.
void HostProtocolChre::encodeBtSocketClose(flatbuffers::FlatBufferBuilder& builder,
                                           uint64_t socketId, const char* reason) {
  auto reasonOffset = addStringAsByteVector(builder, reason);
  auto close = fbs::CreateBtSocketClose(builder, static_cast<int64_t>(socketId), reasonOffset);
  finalize(builder, fbs::ChreMessage::BtSocketClose, close.Union(), /*hostClientId=*/0);
}

// Each nested table is finished before the next one starts, and both before the response that
// refers to them. The numbers go out as signed 32-bit values, so they have to stay at or below
// 2147483647.
void HostProtocolChre::encodeBtSocketGetCapabilitiesResponse(
    flatbuffers::FlatBufferBuilder& builder, uint32_t leCocNumberOfSupportedSockets,
    uint32_t leCocMtu, uint32_t rfcommNumberOfSupportedSockets, uint32_t rfcommMaxFrameSize) {
  auto leCoc = fbs::CreateBtSocketLeCocCapabilities(
      builder, static_cast<int32_t>(leCocNumberOfSupportedSockets), static_cast<int32_t>(leCocMtu));
  auto rfcomm = fbs::CreateBtSocketRfcommCapabilities(
      builder, static_cast<int32_t>(rfcommNumberOfSupportedSockets),
      static_cast<int32_t>(rfcommMaxFrameSize));
  auto response = fbs::CreateBtSocketCapabilitiesResponse(builder, leCoc, rfcomm);
  finalize(builder, fbs::ChreMessage::BtSocketCapabilitiesResponse, response.Union(),
           /*hostClientId=*/0);
}

// The cast requires the wire enum and the runtime enum to give each setting the same number; a
// setting added to one must be added to the other at the same value. SETTING_MAX itself is
// refused, and on false the output is not written.
bool HostProtocolChre::getSettingFromFbs(fbs::Setting setting, Setting* chreSetting) {
  const auto value = static_cast<uint8_t>(setting);
  if (value >= static_cast<uint8_t>(Setting::SETTING_MAX)) {
    LOGE("Unknown setting %hhu", value);
    return false;
  }
  *chreSetting = static_cast<Setting>(value);
  return true;
}

// Both known states are matched by name, so an unknown one is reported as a failure and is not
// taken for disabled. The output is then left unchanged.
bool HostProtocolChre::getSettingEnabledFromFbs(fbs::SettingState state, bool* chreSettingEnabled) {
  switch (state) {
    case fbs::SettingState::ENABLED:
      *chreSettingEnabled = true;
      return true;
    case fbs::SettingState::DISABLED:
      *chreSettingEnabled = false;
      return true;
    default:
      LOGE("Unknown state %hhu", static_cast<uint8_t>(state));
      return false;
  }
}

// Only reports the loss; nothing is retried or returned to the caller.
void HostProtocolChre::logListEntryDropped() { LOGE("Couldn't push nanoapp list entry offset!"); }

void HostProtocolChre::logRpcServiceDropped() { LOGE("Couldn't push RPC service to list"); }

}  // namespace chre
