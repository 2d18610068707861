#pragma once

// The runtime's side of the host protocol: the encoders of the messages the
// hub sends, and the decoder of messages from the host, which verifies a
// received buffer and dispatches it to HostMessageHandlers.
//
// decodeMessageFromHost runs on the host-receive thread; handlers copy what
// they keep (the buffer is not used after it returns). Encoders run on the
// sending thread, each into its own builder.

#include <cstddef>
#include <cstdint>

#include "chre/core/settings.h"
#include "chre/host_endpoint.h"
#include "chre/platform/shared/host_protocol_common.h"
#include "chre/util/dynamic_vector.h"

namespace chre {

// A Bluetooth LE connection-oriented channel the host asks the hub to take
// over. The wire carries 32-bit values; all but the PSM must fit 16 bits.
struct BtSocketLeCocDescription {
  uint64_t socketId;
  uint64_t endpointId;
  uint16_t aclConnectionHandle;
  uint16_t localCid;
  uint16_t localMtu;
  uint16_t localMps;
  uint16_t initialRxCredits;
  uint16_t remoteCid;
  uint16_t remoteMtu;
  uint16_t remoteMps;
  uint16_t initialTxCredits;
  uint32_t psm;
};

struct BtSocketRfcommDescription {
  uint64_t socketId;
  uint64_t endpointId;
  uint16_t aclConnectionHandle;
  uint16_t localCid;
  uint16_t remoteCid;
  uint16_t localMtu;
  uint16_t remoteMtu;
  uint16_t initialRxCredits;
  uint16_t initialTxCredits;
  uint16_t dlci;
  uint16_t maxFrameSize;
  bool muxInitiator;
};

// What the decoder calls, on the host-receive thread. The board's host link
// defines them (a test links its own recording definitions).
class HostMessageHandlers {
 public:
  static void handleNanoappMessage(uint64_t appId, uint32_t messageType, uint16_t hostEndpoint,
                                   const void* messageData, size_t messageDataLen, bool isReliable,
                                   uint32_t messageSequenceNumber);
  static void handleHubInfoRequest(uint16_t hostClientId);
  static void handleNanoappListRequest(uint16_t hostClientId);
  static void handleLoadNanoappRequest(uint16_t hostClientId, uint32_t transactionId,
                                       uint64_t appId, uint32_t appVersion, uint32_t appFlags,
                                       uint32_t targetApiVersion, const void* buffer,
                                       size_t bufferLen, const char* appFileName,
                                       uint32_t fragmentId, size_t appBinaryLen,
                                       bool respondBeforeStart);
  static void handleUnloadNanoappRequest(uint16_t hostClientId, uint32_t transactionId,
                                         uint64_t appId, bool allowSystemNanoappUnload);
  static void handleDebugDumpRequest(uint16_t hostClientId);
  static void handleSettingChangeMessage(fbs::Setting setting, fbs::SettingState state);
  static void handleSelfTestRequest(uint16_t hostClientId);
  // Answers one fragment of a nanoapp load.
  static void sendFragmentResponse(uint16_t hostClientId, uint32_t transactionId,
                                   uint32_t fragmentId, bool success);
  // The decoded announcements; the host endpoint manager posts them on.
  static void handleHostEndpointConnected(const chreHostEndpointInfo& info);
  static void handleHostEndpointDisconnected(uint16_t hostEndpointId);
  static void handleDebugConfiguration(const fbs::DebugConfiguration* debugConfiguration);
  static void handleMessageDeliveryStatus(uint32_t messageSequenceNumber, uint8_t errorCode);
  static void handleBtSocketOpen(uint64_t hubId, const BtSocketLeCocDescription& socketData,
                                 const char* name, uint32_t psm);
  static void handleBtSocketOpen(uint64_t hubId, const BtSocketRfcommDescription& socketData,
                                 const char* name);
  // A socket-open request that cannot be taken over as sent (a channel value
  // does not fit its field): answer it with a failed open response.
  static void handleBtSocketOpenRefused(uint64_t socketId, const char* reason);
  static void handleBtSocketCapabilitiesRequest();
};

class HostProtocolChre : public HostProtocolCommon {
 public:
  // Verifies and dispatches one buffer from the host; false when it fails
  // verification or its type is not one the hub takes.
  static bool decodeMessageFromHost(const void* message, size_t messageLen);

  static void encodeHubInfoResponse(flatbuffers::FlatBufferBuilder& builder, const char* name,
                                    const char* vendor, const char* toolchain,
                                    uint32_t legacyPlatformVersion, uint32_t legacyToolchainVersion,
                                    float peakMips, float stoppedPower, float sleepPower,
                                    float peakPower, uint32_t maxMessageLen, uint64_t platformId,
                                    uint32_t version, uint16_t hostClientId,
                                    bool supportsReliableMessages);

  using NanoappListEntries = flatbuffers::Offset<fbs::NanoappListEntry>;
  struct RpcService {
    uint64_t id;
    uint32_t version;
  };
  // Appends one entry to `entries` (logged and left out when it cannot grow).
  template <typename EntryVector>
  static void addNanoappListEntry(flatbuffers::FlatBufferBuilder& builder, EntryVector& entries,
                                  uint64_t appId, uint32_t appVersion, bool enabled,
                                  bool isSystemNanoapp, uint32_t appPermissions,
                                  const RpcService* rpcServices, size_t rpcServiceCount);
  template <typename EntryVector>
  static void finishNanoappListResponse(flatbuffers::FlatBufferBuilder& builder,
                                        EntryVector& entries, uint16_t hostClientId);

  static void encodeLoadNanoappResponse(flatbuffers::FlatBufferBuilder& builder,
                                        uint16_t hostClientId, uint32_t transactionId, bool success,
                                        uint32_t fragmentId);
  static void encodeUnloadNanoappResponse(flatbuffers::FlatBufferBuilder& builder,
                                          uint16_t hostClientId, uint32_t transactionId,
                                          bool success);
  static void encodeDebugDumpData(flatbuffers::FlatBufferBuilder& builder, uint16_t hostClientId,
                                  const char* debugStr, size_t debugStrSize);
  static void encodeDebugDumpResponse(flatbuffers::FlatBufferBuilder& builder,
                                      uint16_t hostClientId, bool success, uint32_t dataCount);
  static void encodeTimeSyncRequest(flatbuffers::FlatBufferBuilder& builder);
  static void encodeSelfTestResponse(flatbuffers::FlatBufferBuilder& builder, uint16_t hostClientId,
                                     bool success);
  static void encodeBtSocketOpenResponse(flatbuffers::FlatBufferBuilder& builder, uint64_t socketId,
                                         bool success, const char* reason);
  static void encodeBtSocketClose(flatbuffers::FlatBufferBuilder& builder, uint64_t socketId,
                                  const char* reason);
  static void encodeBtSocketGetCapabilitiesResponse(flatbuffers::FlatBufferBuilder& builder,
                                                    uint32_t leCocNumberOfSupportedSockets,
                                                    uint32_t leCocMtu,
                                                    uint32_t rfcommNumberOfSupportedSockets,
                                                    uint32_t rfcommMaxFrameSize);

  // fbs::Setting to the runtime's setting; false (logged) for other values.
  static bool getSettingFromFbs(fbs::Setting setting, Setting* chreSetting);
  // fbs::SettingState to enabled; false (logged) for other values.
  static bool getSettingEnabledFromFbs(fbs::SettingState state, bool* chreSettingEnabled);

 private:
  static void logListEntryDropped();
  static void logRpcServiceDropped();
};

template <typename EntryVector>
void HostProtocolChre::addNanoappListEntry(flatbuffers::FlatBufferBuilder& builder,
                                           EntryVector& entries, uint64_t appId,
                                           uint32_t appVersion, bool enabled, bool isSystemNanoapp,
                                           uint32_t appPermissions, const RpcService* rpcServices,
                                           size_t rpcServiceCount) {
  // Each service's offset, in publication order.
  DynamicVector<flatbuffers::Offset<fbs::NanoappRpcService>> services;
  for (size_t i = 0; i < rpcServiceCount; ++i) {
    if (!services.push_back(
            fbs::CreateNanoappRpcService(builder, rpcServices[i].id, rpcServices[i].version))) {
      logRpcServiceDropped();
    }
  }
  auto serviceVector = builder.CreateVector(services.data(), services.size());
  auto entry = fbs::CreateNanoappListEntry(builder, appId, appVersion, enabled, isSystemNanoapp,
                                           appPermissions, serviceVector);
  if (!entries.push_back(entry)) logListEntryDropped();
}

template <typename EntryVector>
void HostProtocolChre::finishNanoappListResponse(flatbuffers::FlatBufferBuilder& builder,
                                                 EntryVector& entries, uint16_t hostClientId) {
  auto vector = builder.CreateVector(entries.data(), entries.size());
  finalize(builder, fbs::ChreMessage::NanoappListResponse,
           fbs::CreateNanoappListResponse(builder, vector).Union(), hostClientId);
}

}  // namespace chre
