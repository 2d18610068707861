/*
 * Turns received context-hub messages into calls on a handler and builds outgoing ones with
 * FlatBuffers. Decoding aligns the bytes, verifies them, then unpacks the union member named by
 * the message type into an object that lives for the handler call. Encoding runs the other way: a
 * method writes its inner table first and passes the offset to finalize, which wraps it in the
 * container and finishes the caller's builder.
 */
#include "chre_host/host_protocol_host.h"

#include <cstring>
#include <memory>
#include <vector>

namespace android::chre {

namespace fbs = ::chre::fbs;

bool HostProtocolHost::decodeMessageFromChre(const void* message, size_t messageLen,
                                             IChreMessageHandlers& handlers) {
  // The reader loads scalars in place: a message that does not start on an
  // 8-byte boundary is read from an aligned copy.
  std::vector<uint64_t> aligned;
  if (message != nullptr && messageLen != 0 &&
      reinterpret_cast<uintptr_t>(message) % alignof(uint64_t) != 0) {
    // Rounds up to whole 8-byte words: 13 bytes give (13 + 7) / 8 = 2 words. The vector is
    // declared outside the block because message points into it until the handler returns.
    aligned.resize((messageLen + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    std::memcpy(aligned.data(), message, messageLen);
    message = aligned.data();
  }
  if (!::chre::HostProtocolCommon::verifyMessage(message, messageLen)) return false;
  const fbs::MessageContainer* container = fbs::GetMessageContainer(message);
  switch (container->message_type()) {
    case fbs::ChreMessage::NanoappMessage: {
      // UnPack returns a heap object that the caller owns. The handler's reference ends with this
      // case, so it must copy what it keeps.
      std::unique_ptr<fbs::NanoappMessageT> m(container->message_as_NanoappMessage()->UnPack());
      handlers.handleNanoappMessage(*m);
      break;
    }
    case fbs::ChreMessage::HubInfoResponse: {
      std::unique_ptr<fbs::HubInfoResponseT> m(container->message_as_HubInfoResponse()->UnPack());
      handlers.handleHubInfoResponse(*m);
      break;
    }
    case fbs::ChreMessage::NanoappListResponse: {
      std::unique_ptr<fbs::NanoappListResponseT> m(
          container->message_as_NanoappListResponse()->UnPack());
      handlers.handleNanoappListResponse(*m);
      break;
    }
    case fbs::ChreMessage::LoadNanoappResponse: {
      std::unique_ptr<fbs::LoadNanoappResponseT> m(
          container->message_as_LoadNanoappResponse()->UnPack());
      handlers.handleLoadNanoappResponse(*m);
      break;
    }
    case fbs::ChreMessage::UnloadNanoappResponse: {
      std::unique_ptr<fbs::UnloadNanoappResponseT> m(
          container->message_as_UnloadNanoappResponse()->UnPack());
      handlers.handleUnloadNanoappResponse(*m);
      break;
    }
    case fbs::ChreMessage::DebugDumpData: {
      std::unique_ptr<fbs::DebugDumpDataT> m(container->message_as_DebugDumpData()->UnPack());
      handlers.handleDebugDumpData(*m);
      break;
    }
    case fbs::ChreMessage::DebugDumpResponse: {
      std::unique_ptr<fbs::DebugDumpResponseT> m(
          container->message_as_DebugDumpResponse()->UnPack());
      handlers.handleDebugDumpResponse(*m);
      break;
    }
    default:
      break;
  }
  return true;
}

void HostProtocolHost::encodeNanoappListRequest(flatbuffers::FlatBufferBuilder& builder) {
  auto request = fbs::CreateNanoappListRequest(builder);
  ::chre::HostProtocolCommon::finalize(builder, fbs::ChreMessage::NanoappListRequest,
                                       request.Union(), 0);
}

void HostProtocolHost::encodeHubInfoRequest(flatbuffers::FlatBufferBuilder& builder) {
  auto request = fbs::CreateHubInfoRequest(builder);
  ::chre::HostProtocolCommon::finalize(builder, fbs::ChreMessage::HubInfoRequest, request.Union(),
                                       0);
}

}  // namespace android::chre

namespace chre {

bool HostProtocolCommon::verifyMessage(const void* data, size_t size) {
  if (data == nullptr) return false;
  // The depth and table limits bound the work of the check, even for a buffer whose offsets reach
  // the same table many times.
  flatbuffers::Verifier verifier(static_cast<const uint8_t*>(data), size, kMaxDepth, kMaxTables);
  return fbs::VerifyMessageContainerBuffer(verifier);
}

// messageType must name the table behind message: the offset is untyped, so the compiler cannot
// catch a mismatch. Call it last, once per message, since nothing may be added after Finish.
void HostProtocolCommon::finalize(flatbuffers::FlatBufferBuilder& builder,
                                  fbs::ChreMessage messageType, flatbuffers::Offset<void> message,
                                  uint16_t hostClientId) {
  const fbs::HostAddress address(hostClientId);
  builder.Finish(fbs::CreateMessageContainer(builder, messageType, message, &address));
}

void HostProtocolCommon::encodeNanoappMessage(flatbuffers::FlatBufferBuilder& builder,
                                              uint64_t appId, uint32_t messageType,
                                              uint16_t hostEndpoint, const void* messageData,
                                              size_t messageDataLen, uint32_t permissions,
                                              uint32_t messagePermissions, bool wokeHost,
                                              bool isReliable, uint32_t sequenceNumber) {
  static const uint8_t kNothing = 0;
  const uint8_t* bytes =
      messageData != nullptr ? static_cast<const uint8_t*>(messageData) : &kNothing;
  // A null pointer gives an empty vector whatever the length says: null with 5 writes 0 bytes. The
  // vector is built before the table because FlatBuffers does not allow one to be started inside
  // the other.
  auto data = builder.CreateVector(bytes, messageData != nullptr ? messageDataLen : 0);
  // The message permissions go before the permissions here, the reverse of this method's
  // parameters; both are uint32_t, so a swap would compile unnoticed.
  auto message =
      fbs::CreateNanoappMessage(builder, appId, messageType, hostEndpoint, data, messagePermissions,
                                permissions, wokeHost, isReliable, sequenceNumber);
  finalize(builder, fbs::ChreMessage::NanoappMessage, message.Union(), 0);
}

}  // namespace chre
