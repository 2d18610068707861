#include "chre/core/host_comms_manager.h"

#include <cinttypes>

#include "chre/core/event_loop_manager.h"
#include "chre/platform/assert.h"
#include "chre/platform/context.h"
#include "chre/platform/log.h"

namespace chre {

bool HostCommsManager::sendMessageToHostFromNanoapp(Nanoapp* nanoapp, void* messageData,
                                                    size_t messageSize, uint32_t messageType,
                                                    uint16_t hostEndpoint,
                                                    uint32_t messagePermissions,
                                                    chreMessageFreeFunction* freeCallback,
                                                    bool isReliable, const void* cookie) {
  if (messageData == nullptr && messageSize != 0) {
    LOGE("Rejecting malformed message (null data but non-zero size)");
    return false;
  }
  if (messageSize > kMaxMessageToHostSize) {
    LOGE("Rejecting message of size %zu bytes (max %u)", messageSize,
         static_cast<unsigned>(kMaxMessageToHostSize));
    return false;
  }
  if (hostEndpoint == CHRE_HOST_ENDPOINT_UNSPECIFIED) {
    LOGE("Rejecting message to invalid host endpoint");
    return false;
  }
  if (hostEndpoint == CHRE_HOST_ENDPOINT_BROADCAST && isReliable) {
    LOGE("Rejecting reliable message to broadcast endpoint");
    return false;
  }
  const uint32_t appPermissions = nanoapp->getAppPermissions();
  if ((messagePermissions & appPermissions) != messagePermissions) {
    LOGE("Message perms %" PRIx32 " not subset of napp perms %" PRIx32, messagePermissions,
         appPermissions);
    return false;
  }

  HostMessage* message = mMessagePool.allocate();
  if (message == nullptr) {
    LOG_OOM();
    return false;
  }
  message->appId = nanoapp->getAppId();
  message->message.wrap(static_cast<uint8_t*>(messageData), messageSize);
  message->toHostData.messageType = messageType;
  message->toHostData.appPermissions = appPermissions;
  message->toHostData.messagePermissions = messagePermissions;
  message->toHostData.nanoappFreeFunction = freeCallback;
  message->hostEndpoint = hostEndpoint;
  message->isReliable = isReliable;
  message->fromHost = false;
  message->cookie = cookie;

  if (isReliable) {
    // This system offers no reliable delivery.
    mMessagePool.deallocate(message);
    return false;
  }

  const bool hostAwake = EventLoopManagerSingleton::get()->getPowerControlManager().hostIsAwake();
  WakeupStatsManager& wakeupStats = EventLoopManagerSingleton::get()->getWakeupStatsManager();
  const bool wokeHost = !hostAwake && !wakeupStats.isWakeupBlamed();
  message->wokeHost = wokeHost;
  if (!sendMessage(message)) {
    mMessagePool.deallocate(message);
    return false;
  }
  if (wokeHost) wakeupStats.blameWakeup(nanoapp, WakeupBlameReason::HostWakeup);
  nanoapp->blameHostMessageSent();
  return true;
}

void HostCommsManager::sendMessageToNanoappFromHost(uint64_t appId, uint32_t messageType,
                                                    uint16_t hostEndpoint, const void* messageData,
                                                    size_t messageSize, bool isReliable,
                                                    uint32_t messageSequenceNumber) {
  if (hostEndpoint == CHRE_HOST_ENDPOINT_BROADCAST) {
    LOGE("Received invalid message from host from broadcast endpoint");
    return;
  }
  HostMessage* message = mMessagePool.allocate();
  if (message == nullptr) {
    LOG_OOM();
  } else if (!message->message.copy_array(static_cast<const uint8_t*>(messageData), messageSize)) {
    LOGE("Couldn't allocate %u bytes for message data from host (endpoint 0x%hx type %u)",
         static_cast<unsigned>(messageSize), hostEndpoint, static_cast<unsigned>(messageType));
    mMessagePool.deallocate(message);
    message = nullptr;
  }
  if (message == nullptr) {
    LOGE("Out of memory - rejecting message to app ID 0x%016" PRIx64 "(size %zu)", appId,
         messageSize);
    return;
  }
  message->fromHostData.messageType = messageType;
  message->fromHostData.messageSize = static_cast<uint32_t>(messageSize);
  message->fromHostData.message = message->message.data();
  message->fromHostData.hostEndpoint = hostEndpoint;
  message->appId = appId;
  message->isReliable = isReliable;
  message->fromHost = true;
  message->messageSequenceNumber = messageSequenceNumber;

  EventLoop* eventLoop = EventLoopManagerSingleton::get()->getEventLoopByAppId(appId);
  if (eventLoop == nullptr) {
    LOGE("App ID 0x%016" PRIx64 " not found on any event loop", appId);
    freeMessageFromHost(message);
    return;
  }
  if (!EventLoopManagerSingleton::get()->postSystemEvent(
          static_cast<uint16_t>(SystemCallbackType::HandleMessageFromHost), message,
          deliverMessageFromHostCallback, this, eventLoop)) {
    LOGE("Failed to defer callback to send message to nanoapp from host");
    freeMessageFromHost(message);
  }
}

void HostCommsManager::deliverMessageFromHostCallback(uint16_t /*type*/, void* data,
                                                      void* extraData) {
  auto* manager = static_cast<HostCommsManager*>(extraData);
  auto* message = static_cast<HostMessage*>(data);
  if (message == nullptr) {
    LOGE("Assert: Cannot deliver NULL pointer nanoapp message from host");
  }
  CHRE_ASSERT(message != nullptr);
  EventLoop* eventLoop = getCurrentEventLoop();
  CHRE_ASSERT(eventLoop != nullptr);
  Nanoapp* nanoapp = eventLoop->lookupAppByAppId(message->appId);
  if (nanoapp != nullptr) {
    eventLoop->distributeEventSync(CHRE_EVENT_MESSAGE_FROM_HOST, &message->fromHostData,
                                   nanoapp->getInstanceId());
  }
  manager->freeMessageFromHost(message);
}

void HostCommsManager::onMessageToHostComplete(const HostMessage* constMessage) {
  auto* message = const_cast<HostMessage*>(constMessage);
  if (message == nullptr || message->isReliable) return;
  if (message->toHostData.nanoappFreeFunction == nullptr) {
    mMessagePool.deallocate(message);
    return;
  }
  auto* manager = EventLoopManagerSingleton::get();
  if (manager->inEventLoopForNanoapp(message->appId)) {
    freeMessageToHost(message);
    return;
  }
  EventLoop* eventLoop = manager->getEventLoopByAppId(message->appId);
  if (eventLoop == nullptr ||
      !manager->postSystemEvent(static_cast<uint16_t>(SystemCallbackType::MessageToHostComplete),
                                message, freeMessageToHostCallback, this, eventLoop)) {
    freeMessageToHost(message);
  }
}

void HostCommsManager::freeMessageToHostCallback(uint16_t /*type*/, void* data, void* extraData) {
  static_cast<HostCommsManager*>(extraData)->freeMessageToHost(static_cast<HostMessage*>(data));
}

void HostCommsManager::freeMessageToHost(HostMessage* message) {
  EventLoop* eventLoop = getCurrentEventLoop();
  if (eventLoop == nullptr) {
    eventLoop = EventLoopManagerSingleton::get()->getEventLoopByAppId(message->appId);
  }
  if (eventLoop != nullptr) {
    eventLoop->invokeMessageFreeFunction(message->appId, message->toHostData.nanoappFreeFunction,
                                         message->message.data(), message->message.size());
  }
  mMessagePool.deallocate(message);
}

void HostCommsManager::freeMessageFromHost(HostMessage* message) {
  message->message.reset();
  mMessagePool.deallocate(message);
}

void HostCommsManager::resetBlameForNanoappHostWakeup() {
  EventLoopManagerSingleton::get()->getWakeupStatsManager().resetBlameForHostWakeup();
}

bool HostCommsManager::isNanoappBlamedForWakeup() const {
  return EventLoopManagerSingleton::get()->getWakeupStatsManager().isWakeupBlamed();
}

void HostCommsManager::flushNanoappMessages(Nanoapp& nanoapp) {
  flushMessagesSentByNanoapp(nanoapp.getAppId());
}

}  // namespace chre
