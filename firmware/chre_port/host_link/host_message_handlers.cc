// The board's handlers of decoded host requests. They run on the
// host-receive thread; whatever touches nanoapps is posted to the event
// loop (nanoapp list, unload) or goes through the managers that post it.

#include <atomic>
#include <cinttypes>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/host_link/host_link_interceptor.h"
#include "chre/host_link/socket_offload.h"
#include "chre/loader/nanoapp_load_requests.h"
#include "chre/platform/host_link.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/platform/shared/host_protocol_chre.h"
#include "chre/util/unique_ptr.h"

namespace chre {
namespace {

// Turns each decoded host request into a direct answer, a posted event or a call to a manager.
// Requests that need only constants or simple queries are encoded and sent at once. The nanoapp
// list and unload requests are split in two: a handler packs its arguments into the event's data
// pointer, and a callback in the event loop unpacks them, does the work and sends the response.
// Flatbuffer responses built here leave through one send helper, while socket responses go through
// HostLink. The one piece of state kept here is the atomic socket starter, which must be set
// before LE socket requests can be passed on.
constexpr size_t kSmallMessageBufferSize = 52;
constexpr size_t kHubInfoBufferSize = 192;

// The hub's description for the host.
constexpr const char* kHubName = "CHRE on VEK";
constexpr const char* kHubVendor = "Norvale";
constexpr const char* kHubToolchain = "GCC 4.2.1";
constexpr uint32_t kLegacyPlatformVersion = 0;
constexpr uint32_t kLegacyToolchainVersion = 0x04020001;
constexpr float kPeakMips = 1000.0f;
constexpr float kStoppedPower = 1000.0f;
constexpr float kSleepPower = 1000.0f;
constexpr float kPeakPower = 1000.0f;

// Socket offload capacity reported to the host.
constexpr uint32_t kLeCocSocketCount = 3;
// Reported by handleBtSocketCapabilitiesRequest only; handleBtSocketOpen passes a request on
// without comparing it with these figures.
constexpr uint32_t kLeCocMtu = 1024;

// Carries an unload request from handleUnloadNanoappRequest to finishUnload. The first allocates
// it on the heap and the second owns and frees it.
struct UnloadNanoappCallbackData {
  uint64_t appId;
  uint32_t transactionId;
  uint16_t hostClientId;
  bool allowSystemNanoappUnload;
};
// The fields take 8 + 4 + 2 + 1 = 15 bytes, and the 8-byte alignment of appId rounds that up to
// 16. A new or reordered field that changes the size stops the build here.
static_assert(sizeof(UnloadNanoappCallbackData) == 16);

// Atomic because the service that registers the starter and the host-receive thread that reads it
// need not be the same thread. Null means that no service is registered.
std::atomic<SocketOffloadStarter> gSocketOffloadStarter{nullptr};

// Completion given to the starter. It may run on any thread, so it touches no state of this code;
// the socket ID is all that ties the outcome to its request. The status text is sent as the reason
// on success too.
void onSocketOffloadDone(pw::Status status, uint64_t socketId) {
  HostLink::sendBtSocketOpenResponse(socketId, status.ok(), status.str());
}

// The failed() test comes first, so a buffer that could not be built is never handed to the link.
// A false result covers both a failed build and a refused send, and callers can only log it.
bool sendBuilder(const ChreFlatBufferBuilder& builder) {
  return !builder.failed() &&
         HostLinkBase::send(builder.GetBufferPointer(), builder.GetSize(), /*wakeUp=*/true);
}

// Undoes the cast in handleNanoappListRequest: client 7 travels as the pointer value 7 and comes
// back as 7. The pointer addresses nothing, so it must not be dereferenced or freed.
uint16_t clientIdFromData(void* data) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data));
}

// In the event loop: the loop's nanoapps, then the interceptor's clients.
void sendNanoappList(uint16_t /*type*/, void* data, void* /*extraData*/) {
  const uint16_t hostClientId = clientIdFromData(data);
  EventLoop& eventLoop = EventLoopManagerSingleton::get()->getEventLoop();
  const size_t count = eventLoop.getNanoappCount();
  DynamicVector<HostProtocolChre::NanoappListEntries> entries;
  // Reserved for the loop's nanoapps alone; the interceptor's clients are added on top of this
  // count. If the reservation fails, the request ends with a log line and no response.
  if (!entries.reserve(count)) {
    LOG_OOM();
    return;
  }
  // The initial size grows with the list: three nanoapps give 48 + 32 * 3 = 144 bytes.
  ChreFlatBufferBuilder builder(48 + 32 * count);
  // The callback below captures nothing and gets its state through a void pointer, so the builder
  // and the entries are bundled here. The bundle lives on this stack frame and is valid only
  // during the walk.
  struct Context {
    ChreFlatBufferBuilder* builder;
    DynamicVector<HostProtocolChre::NanoappListEntries>* entries;
  } context{&builder, &entries};
  eventLoop.forEachNanoapp(
      [](const Nanoapp* nanoapp, void* data) {
        auto* context = static_cast<Context*>(data);
        const auto& services = nanoapp->getRpcServices();
        DynamicVector<HostProtocolChre::RpcService> rpcServices;
        for (size_t i = 0; i < services.size(); ++i) {
          // A service that finds no memory is logged and left out; the nanoapp is still listed,
          // with the services that did fit.
          if (!rpcServices.push_back({services[i].id, services[i].version})) LOG_OOM();
        }
        HostProtocolChre::addNanoappListEntry(
            *context->builder, *context->entries, nanoapp->getAppId(), nanoapp->getAppVersion(),
            /*enabled=*/true, nanoapp->isSystemNanoapp(), nanoapp->getAppPermissions(),
            rpcServices.data(), rpcServices.size());
      },
      &context);
  // Must be the NanoappListContext type, since the interceptor receives it as a void pointer and
  // the compiler cannot check it. Populating takes the interceptor's mutex, so the event loop
  // waits here while a client's message handler runs.
  HostLinkInterceptor::NanoappListContext clients{&builder, &entries};
  GetOptionalInterceptor()->PopulateNanoappListWithClients(&clients);
  // Finishing closes the buffer, so every entry, the clients' included, has to be added before
  // this call.
  HostProtocolChre::finishNanoappListResponse(builder, entries, hostClientId);
  if (!sendBuilder(builder)) LOGE("Failed to send nanoapp list response to %hu", hostClientId);
}

// In the event loop.
void finishUnload(uint16_t /*type*/, void* data, void* /*extraData*/) {
  // Takes ownership first, so the request is freed on leaving the function, yet stays readable for
  // the response after the unload.
  UniquePtr<UnloadNanoappCallbackData> request(static_cast<UnloadNanoappCallbackData*>(data));
  EventLoop& eventLoop = EventLoopManagerSingleton::get()->getEventLoop();
  bool success = false;
  uint16_t instanceId = 0;
  // The host names a nanoapp by app ID while the loop unloads by instance ID, so the ID is looked
  // up here, in the loop, just before its use. Not found and a refused unload both leave success
  // false, and the host gets a response either way.
  if (eventLoop.findNanoappInstanceIdByAppId(request->appId, &instanceId)) {
    success = eventLoop.unloadNanoapp(instanceId, request->allowSystemNanoappUnload);
  } else {
    LOGE("Couldn't unload app ID 0x%016llx: not found",
         static_cast<unsigned long long>(request->appId));
  }
  ChreFlatBufferBuilder builder(kSmallMessageBufferSize);
  HostProtocolChre::encodeUnloadNanoappResponse(builder, request->hostClientId,
                                                request->transactionId, success);
  if (!sendBuilder(builder)) {
    LOGE("Failed to send unload response to host: %x transactionID: 0x%x",
         static_cast<unsigned>(request->hostClientId),
         static_cast<unsigned>(request->transactionId));
  }
}

}  // namespace

// Does nothing when called. A reference to it makes a linker take this object file, and the
// handlers with it, out of a static library.
void linkHostMessageHandlers() {}

// Applies to later open requests. One already handed to the previous starter can still complete,
// as its completion does not look at this variable.
void SetSocketOffloadStarter(SocketOffloadStarter starter) { gSocketOffloadStarter.store(starter); }

void HostMessageHandlers::handleNanoappMessage(uint64_t appId, uint32_t messageType,
                                               uint16_t hostEndpoint, const void* messageData,
                                               size_t messageDataLen, bool isReliable,
                                               uint32_t messageSequenceNumber) {
  // The casts make the arguments match the format whatever types stand behind uint64_t and
  // uint32_t on the platform.
  LOGD(
      "Parsed nanoapp message from host: app ID 0x%016llx endpoint 0x%hx msgType %lu payload "
      "size %zu",
      static_cast<unsigned long long>(appId), hostEndpoint, static_cast<unsigned long>(messageType),
      messageDataLen);
  // The interceptor is asked first: a message taken by a client must not reach the runtime as
  // well, where the same app ID would be looked up among nanoapps.
  if (GetOptionalInterceptor()->InterceptMessage(appId, messageType, hostEndpoint, messageData,
                                                 static_cast<uint32_t>(messageDataLen), isReliable,
                                                 messageSequenceNumber)) {
    return;
  }
  EventLoopManagerSingleton::get()->getHostCommsManager().sendMessageToNanoappFromHost(
      appId, messageType, hostEndpoint, messageData, messageDataLen, isReliable,
      messageSequenceNumber);
}

void HostMessageHandlers::handleHubInfoRequest(uint16_t hostClientId) {
  ChreFlatBufferBuilder builder(kHubInfoBufferSize);
  // The reliable-message flag goes together with handleMessageDeliveryStatus, which discards every
  // status. Offering reliable messages would need both to change.
  HostProtocolChre::encodeHubInfoResponse(
      builder, kHubName, kHubVendor, kHubToolchain, kLegacyPlatformVersion, kLegacyToolchainVersion,
      kPeakMips, kStoppedPower, kSleepPower, kPeakPower, chreGetMessageToHostMaxSize(),
      chreGetPlatformId(), chreGetVersion(), hostClientId,
      /*supportsReliableMessages=*/false);
  if (!sendBuilder(builder)) LOGE("Failed to send Hub Info Response message");
}

void HostMessageHandlers::handleNanoappListRequest(uint16_t hostClientId) {
  LOGD("Nanoapp list request from client ID %hu", hostClientId);
  // The client ID itself is stored in the data pointer, widened through uintptr_t, so nothing is
  // allocated and nothing can leak. sendNanoappList reverses the cast.
  EventLoopManagerSingleton::get()->postSystemEvent(
      static_cast<uint16_t>(SystemCallbackType::NanoappListResponse),
      reinterpret_cast<void*>(static_cast<uintptr_t>(hostClientId)), sendNanoappList, nullptr);
}

void HostMessageHandlers::handleLoadNanoappRequest(uint16_t hostClientId, uint32_t transactionId,
                                                   uint64_t appId, uint32_t appVersion,
                                                   uint32_t appFlags, uint32_t targetApiVersion,
                                                   const void* buffer, size_t bufferLen,
                                                   const char* /*appFileName*/, uint32_t fragmentId,
                                                   size_t appBinaryLen, bool respondBeforeStart) {
  // The image arrives in the message as a buffer and a fragment number, so the file name is not
  // used.
  loadNanoappData(hostClientId, transactionId, appId, appVersion, appFlags, targetApiVersion,
                  buffer, bufferLen, fragmentId, appBinaryLen, respondBeforeStart);
}

void HostMessageHandlers::handleUnloadNanoappRequest(uint16_t hostClientId, uint32_t transactionId,
                                                     uint64_t appId,
                                                     bool allowSystemNanoappUnload) {
  LOGD("Unload nanoapp request (txnID %lu) for appId 0x%016llx system %d",
       static_cast<unsigned long>(transactionId), static_cast<unsigned long long>(appId),
       allowSystemNanoappUnload);
  // On the heap because the request outlives this call. Once posted it belongs to finishUnload and
  // must not be touched here. If the allocation fails, nothing is posted and no response is sent.
  auto* request = memoryAlloc<UnloadNanoappCallbackData>(
      UnloadNanoappCallbackData{appId, transactionId, hostClientId, allowSystemNanoappUnload});
  if (request == nullptr) {
    LOG_OOM();
    return;
  }
  EventLoopManagerSingleton::get()->postSystemEvent(
      static_cast<uint16_t>(SystemCallbackType::HandleUnloadNanoapp), request, finishUnload,
      nullptr);
}

// Transaction and fragment IDs are both returned, so the host can match the answer to one piece of
// one load. A failed send is logged and not retried.
void HostMessageHandlers::sendFragmentResponse(uint16_t hostClientId, uint32_t transactionId,
                                               uint32_t fragmentId, bool success) {
  ChreFlatBufferBuilder builder(kSmallMessageBufferSize);
  HostProtocolChre::encodeLoadNanoappResponse(builder, hostClientId, transactionId, success,
                                              fragmentId);
  if (!sendBuilder(builder)) {
    LOGE(
        "Failed to send fragment response for HostClientID: %x FragmentID: %x"
        "transactionID: 0x%x",
        static_cast<unsigned>(hostClientId), static_cast<unsigned>(fragmentId),
        static_cast<unsigned>(transactionId));
  }
}

void HostMessageHandlers::handleDebugDumpRequest(uint16_t hostClientId) {
  EventLoopManagerSingleton::get()->getDebugDumpManager().onDebugDumpRequested(hostClientId);
}

void HostMessageHandlers::handleSettingChangeMessage(fbs::Setting setting,
                                                     fbs::SettingState state) {
  // Neither variable is initialised; they are read only after both conversions return true. A
  // setting or state that does not convert is dropped without a log line or a change.
  Setting chreSetting;
  bool enabled;
  if (HostProtocolChre::getSettingFromFbs(setting, &chreSetting) &&
      HostProtocolChre::getSettingEnabledFromFbs(state, &enabled)) {
    EventLoopManagerSingleton::get()->getSettingManager().postSettingChange(chreSetting, enabled);
  }
}

void HostMessageHandlers::handleSelfTestRequest(uint16_t hostClientId) {
  // No self test exists on this hub.
  ChreFlatBufferBuilder builder(kSmallMessageBufferSize);
  HostProtocolChre::encodeSelfTestResponse(builder, hostClientId, /*success=*/false);
  if (!sendBuilder(builder)) LOGE("Failed to send self test response message");
}

void HostMessageHandlers::handleHostEndpointConnected(const chreHostEndpointInfo& info) {
  EventLoopManagerSingleton::get()->getHostEndpointManager().postHostEndpointConnected(info);
}

void HostMessageHandlers::handleHostEndpointDisconnected(uint16_t hostEndpointId) {
  EventLoopManagerSingleton::get()->getHostEndpointManager().postHostEndpointDisconnected(
      hostEndpointId);
}

void HostMessageHandlers::handleDebugConfiguration(
    const fbs::DebugConfiguration* debugConfiguration) {
  // The table is read without a null check, so the caller has to pass a decoded one.
  EventLoopManagerSingleton::get()->setHealthMonitorFailureCrash(
      debugConfiguration->health_monitor_failure_crash());
}

void HostMessageHandlers::handleMessageDeliveryStatus(uint32_t /*messageSequenceNumber*/,
                                                      uint8_t /*errorCode*/) {
  // Reliable messages are not offered: nothing waits for a status.
}

void HostMessageHandlers::handleBtSocketOpen(uint64_t hubId,
                                             const BtSocketLeCocDescription& socketData,
                                             const char* /*name*/, uint32_t /*psm*/) {
  LOGI("Received socket open message for socketId=%llu",
       static_cast<unsigned long long>(socketData.socketId));
  // A different hub ID is only logged; the request goes on.
  if (hubId != chreGetPlatformId()) {
    LOGW("Hub Id %llu does not match CHRE Platform ID %llu", static_cast<unsigned long long>(hubId),
         static_cast<unsigned long long>(chreGetPlatformId()));
  }
  // Loaded once into a local, so the null test and the call use the same value even if the starter
  // is removed in between.
  const SocketOffloadStarter starter = gSocketOffloadStarter.load();
  if (starter == nullptr) {
    // No socket-manager service to take the channel over.
    HostLink::sendBtSocketOpenResponse(socketData.socketId, /*success=*/false,
                                       "Socket offload not available");
    return;
  }
  // The request is a temporary that lives until this call returns; a starter that finishes its
  // work later has to copy what it needs. The host's answer then comes from onSocketOffloadDone.
  starter(
      LeCocSocketOffloadRequest{
          .socketId = socketData.socketId,
          .endpointId = socketData.endpointId,
          .aclConnectionHandle = socketData.aclConnectionHandle,
          .localCid = socketData.localCid,
          .localMps = socketData.localMps,
          .localMtu = socketData.localMtu,
          .initialRxCredits = socketData.initialRxCredits,
          .remoteCid = socketData.remoteCid,
          .remoteMps = socketData.remoteMps,
          .remoteMtu = socketData.remoteMtu,
          .initialTxCredits = socketData.initialTxCredits,
      },
      onSocketOffloadDone);
}

// Chosen by the type of the socket description. It refuses at once, without consulting the
// starter, so registering one does not change the answer.
void HostMessageHandlers::handleBtSocketOpen(uint64_t /*hubId*/,
                                             const BtSocketRfcommDescription& socketData,
                                             const char* /*name*/) {
  LOGE("RFCOMM socket open request not supported");
  HostLink::sendBtSocketOpenResponse(socketData.socketId, /*success=*/false,
                                     "RFCOMM not supported");
}

// For a request turned down before it reaches either open handler: the caller's reason goes to the
// host unchanged.
void HostMessageHandlers::handleBtSocketOpenRefused(uint64_t socketId, const char* reason) {
  HostLink::sendBtSocketOpenResponse(socketId, /*success=*/false, reason);
}

void HostMessageHandlers::handleBtSocketCapabilitiesRequest() {
  HostLink::sendBtSocketGetCapabilitiesResponse(kLeCocSocketCount, kLeCocMtu, 0, 0);
}

}  // namespace chre
