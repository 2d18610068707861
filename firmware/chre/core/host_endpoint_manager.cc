#include "chre/core/host_endpoint_manager.h"

#include <cstring>

#include "chre/core/event_loop_manager.h"
#include "chre/platform/log.h"

namespace chre {
namespace {

// The endpoint id travels in the callback's data pointer.
void* idAsData(uint16_t hostEndpointId) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(hostEndpointId));
}
uint16_t idFromData(void* data) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(data)); }

}  // namespace

void HostEndpointManager::postHostEndpointConnected(const chreHostEndpointInfo& info) {
  auto* copy = memoryAlloc<chreHostEndpointInfo>(info);
  if (copy == nullptr) {
    LOG_OOM();
    return;
  }
  if (!EventLoopManagerSingleton::get()->postSystemEvent(
          static_cast<uint16_t>(SystemCallbackType::HostEndpointConnected), copy,
          onConnectedCallback, this)) {
    memoryFree(copy);
  }
}

void HostEndpointManager::postHostEndpointDisconnected(uint16_t hostEndpointId) {
  EventLoopManagerSingleton::get()->postSystemEvent(
      static_cast<uint16_t>(SystemCallbackType::HostEndpointDisconnected), idAsData(hostEndpointId),
      onDisconnectedCallback, this);
}

void HostEndpointManager::onConnectedCallback(uint16_t /*type*/, void* data, void* extraData) {
  static_cast<HostEndpointManager*>(extraData)->onHostEndpointConnected(
      UniquePtr<chreHostEndpointInfo>(static_cast<chreHostEndpointInfo*>(data)));
}

void HostEndpointManager::onDisconnectedCallback(uint16_t /*type*/, void* data, void* extraData) {
  static_cast<HostEndpointManager*>(extraData)->onHostEndpointDisconnected(idFromData(data));
}

void HostEndpointManager::onHostEndpointConnected(UniquePtr<chreHostEndpointInfo> info) {
  size_t index;
  if (isHostEndpointConnected(info->hostEndpointId, &index)) {
    LOGI("Got connected event for an existing host endpoint ID 0x%hx", info->hostEndpointId);
    return;
  }
  if (!mHostEndpoints.push_back(std::move(info))) LOG_OOM();
}

void HostEndpointManager::onHostEndpointDisconnected(uint16_t hostEndpointId) {
  size_t index;
  if (!isHostEndpointConnected(hostEndpointId, &index)) {
    LOGW("Got disconnected event for nonexistent host endpoint ID 0x%hx", hostEndpointId);
    return;
  }
  mHostEndpoints.erase(index);

  auto* notification = memoryAlloc<chreHostEndpointNotification>();
  if (notification == nullptr) {
    LOG_OOM();
    return;
  }
  notification->hostEndpointId = hostEndpointId;
  notification->notificationType = HOST_ENDPOINT_NOTIFICATION_TYPE_DISCONNECT;
  notification->reserved = 0;
  EventLoopManagerSingleton::get()->postEventOrDie(CHRE_EVENT_HOST_ENDPOINT_NOTIFICATION,
                                                   notification, freeEventDataCallback,
                                                   kBroadcastInstanceId);
}

bool HostEndpointManager::isHostEndpointConnected(uint16_t hostEndpointId, size_t* index) const {
  for (size_t i = 0; i < mHostEndpoints.size(); ++i) {
    if (mHostEndpoints[i]->hostEndpointId == hostEndpointId) {
      *index = i;
      return true;
    }
  }
  return false;
}

bool HostEndpointManager::getHostEndpointInfo(uint16_t hostEndpointId,
                                              chreHostEndpointInfo* info) const {
  size_t index;
  if (!isHostEndpointConnected(hostEndpointId, &index)) return false;
  std::memcpy(info, mHostEndpoints[index].get(), sizeof(*info));
  return true;
}

bool HostEndpointManager::configureHostEndpointNotifications(Nanoapp& nanoapp,
                                                             uint16_t hostEndpointId, bool enable) {
  DynamicVector<uint16_t>& registered = nanoapp.getRegisteredHostEndpoints();
  const size_t index = registered.find(hostEndpointId);
  const bool isRegistered = index != registered.size();
  if (enable && !isRegistered) {
    if (!registered.push_back(hostEndpointId)) {
      LOG_OOM();
      return false;
    }
  } else if (!enable && isRegistered) {
    registered.erase(index);
  }
  return true;
}

}  // namespace chre
