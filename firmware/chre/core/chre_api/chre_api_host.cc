// The nanoapp API's messages to the host, host endpoint queries and RPC
// services, over the host comms manager, the host endpoint manager and the
// calling nanoapp's record.

#include <cstddef>
#include <cstdint>

#include "chre.h"
#include "chre/core/event_loop_manager.h"
#include "chre/platform/context.h"
#include "chre/platform/log.h"

using chre::EventLoopManagerSingleton;
using chre::Nanoapp;

namespace {

bool sendMessage(const char* function, void* message, size_t messageSize, uint32_t messageType,
                 uint16_t hostEndpoint, uint32_t messagePermissions,
                 chreMessageFreeFunction* freeCallback, bool isReliable, const void* cookie) {
  auto* manager = EventLoopManagerSingleton::get();
  Nanoapp* nanoapp = manager->validateChreApiCall(function);
  bool sent = false;
  if (chre::getCurrentEventLoop()->currentNanoappIsStopping()) {
    LOGW("Rejecting message to host from app instance %hu because it's stopping",
         nanoapp->getInstanceId());
  } else {
    sent = manager->getHostCommsManager().sendMessageToHostFromNanoapp(
        nanoapp, message, messageSize, messageType, hostEndpoint, messagePermissions, freeCallback,
        isReliable, cookie);
  }
  // Not sent: the payload is still the nanoapp's, handed back through its
  // callback.
  if (!sent && freeCallback != nullptr) {
    chre::getCurrentEventLoop()->invokeMessageFreeFunction(nanoapp->getAppId(), freeCallback,
                                                           message, messageSize);
  }
  return sent;
}

}  // namespace

uint32_t chreGetMessageToHostMaxSize(void) { return CHRE_MESSAGE_TO_HOST_MAX_SIZE; }

bool chreSendMessageToHost(void* message, uint32_t messageSize, uint32_t messageType,
                           chreMessageFreeFunction* freeCallback) {
  return sendMessage(__func__, message, messageSize, messageType, CHRE_HOST_ENDPOINT_BROADCAST,
                     /*messagePermissions=*/0, freeCallback, /*isReliable=*/false, nullptr);
}

bool chreSendMessageToHostEndpoint(void* message, size_t messageSize, uint32_t messageType,
                                   uint16_t hostEndpoint, chreMessageFreeFunction* freeCallback) {
  return sendMessage(__func__, message, messageSize, messageType, hostEndpoint,
                     /*messagePermissions=*/0, freeCallback, /*isReliable=*/false, nullptr);
}

bool chreSendMessageWithPermissions(void* message, size_t messageSize, uint32_t messageType,
                                    uint16_t hostEndpoint, uint32_t messagePermissions,
                                    chreMessageFreeFunction* freeCallback) {
  return sendMessage(__func__, message, messageSize, messageType, hostEndpoint, messagePermissions,
                     freeCallback, /*isReliable=*/false, nullptr);
}

bool chreSendReliableMessageAsync(void* message, size_t messageSize, uint32_t messageType,
                                  uint16_t hostEndpoint, uint32_t messagePermissions,
                                  chreMessageFreeFunction* freeCallback, const void* cookie) {
  return sendMessage(__func__, message, messageSize, messageType, hostEndpoint, messagePermissions,
                     freeCallback, /*isReliable=*/true, cookie);
}

bool chreGetHostEndpointInfo(uint16_t hostEndpointId, struct chreHostEndpointInfo* info) {
  auto* manager = EventLoopManagerSingleton::get();
  manager->validateChreApiCall(__func__);
  return info != nullptr &&
         manager->getHostEndpointManager().getHostEndpointInfo(hostEndpointId, info);
}

bool chreConfigureHostEndpointNotifications(uint16_t hostEndpointId, bool enable) {
  auto* manager = EventLoopManagerSingleton::get();
  Nanoapp* nanoapp = manager->validateChreApiCall(__func__);
  return chre::HostEndpointManager::configureHostEndpointNotifications(*nanoapp, hostEndpointId,
                                                                       enable);
}

bool chrePublishRpcServices(struct chreNanoappRpcService* services, size_t numServices) {
  Nanoapp* nanoapp = EventLoopManagerSingleton::get()->validateChreApiCall(__func__);
  if (services == nullptr && numServices != 0) return false;
  return nanoapp->publishRpcServices(services, numServices);
}
