#pragma once

// The host side of the context hub's host protocol: the decoder of the
// daemon's messages into object-API records handed to a handler, and the
// encoders the health service uses. The schema is the host link's
// host_messages.fbs (platform/chre_host_wire, namespace chre::fbs),
// compiled by flatc with its object API. This library is the application
// processor's; it never links with the runtime's own host-protocol code.

#include <cstddef>
#include <cstdint>

#include "flatbuffers/flatbuffers.h"
#include "host_messages_generated.h"

namespace android::chre {

// Every handler does nothing unless overridden.
class IChreMessageHandlers {
 public:
  virtual ~IChreMessageHandlers() = default;
  virtual void handleNanoappMessage(const ::chre::fbs::NanoappMessageT& /*message*/) {}
  virtual void handleHubInfoResponse(const ::chre::fbs::HubInfoResponseT& /*response*/) {}
  virtual void handleNanoappListResponse(const ::chre::fbs::NanoappListResponseT& /*response*/) {}
  virtual void handleLoadNanoappResponse(const ::chre::fbs::LoadNanoappResponseT& /*response*/) {}
  virtual void handleUnloadNanoappResponse(
      const ::chre::fbs::UnloadNanoappResponseT& /*response*/) {}
  virtual void handleDebugDumpData(const ::chre::fbs::DebugDumpDataT& /*data*/) {}
  virtual void handleDebugDumpResponse(const ::chre::fbs::DebugDumpResponseT& /*response*/) {}
};

class HostProtocolHost {
 public:
  // Verifies the whole message and hands it to the matching handler. False
  // when it does not verify; true (nothing called) for a type without one.
  static bool decodeMessageFromChre(const void* message, size_t messageLen,
                                    IChreMessageHandlers& handlers);
  static void encodeNanoappListRequest(flatbuffers::FlatBufferBuilder& builder);
  static void encodeHubInfoRequest(flatbuffers::FlatBufferBuilder& builder);
};

}  // namespace android::chre

namespace chre {

// The part of the protocol both ends write (the host's copy).
class HostProtocolCommon {
 public:
  static constexpr flatbuffers::uoffset_t kMaxDepth = 64;
  static constexpr flatbuffers::uoffset_t kMaxTables = 1000000;

  static bool verifyMessage(const void* data, size_t size);
  // Finishes the buffer with a MessageContainer holding 'message'.
  static void finalize(flatbuffers::FlatBufferBuilder& builder, fbs::ChreMessage messageType,
                       flatbuffers::Offset<void> message, uint16_t hostClientId);
  // A message to (or from) a nanoapp; the payload is copied (null with 0
  // bytes for an empty one).
  static void encodeNanoappMessage(flatbuffers::FlatBufferBuilder& builder, uint64_t appId,
                                   uint32_t messageType, uint16_t hostEndpoint,
                                   const void* messageData, size_t messageDataLen,
                                   uint32_t permissions, uint32_t messagePermissions, bool wokeHost,
                                   bool isReliable, uint32_t sequenceNumber);
};

}  // namespace chre
