// Keeps the list of nanoapp instances that want low-latency updates. HandleEvent turns register
// and unregister events into changes to that list, using the sender's instance id as the key. When
// the system reports that a nanoapp has stopped, its instance is removed the same way, so no entry
// outlives its nanoapp.
#define PW_LOG_MODULE_NAME "ActivityRecognition"

#include "activity_wear/client_manager.h"

#include "chre.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "pw_log/log.h"

namespace chre::activity_wear {

void ClientManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  if (type == fitness::kEventNanoappStopped && sender == 0) {
    if (data != nullptr) {
      UnregisterLowLatencyClient(static_cast<const chreNanoappInfo*>(data)->instanceId);
    }
    return;
  }
  if (sender == 0) return;  // system events share the numbers of nanoapp events
  if (type == fitness::kEventLowLatencyRegister) {
    RegisterLowLatencyClient(sender);
  } else if (type == fitness::kEventLowLatencyUnregister) {
    UnregisterLowLatencyClient(sender);
  }
}

bool ClientManager::RegisterLowLatencyClient(uint32_t instance) {
  PW_LOG_INFO("Registering client %u", static_cast<unsigned>(instance));
  for (uint32_t client : clients_) {
    if (client == instance) {
      PW_LOG_WARN("Client is already registered");
      return false;
    }
  }
  // Checked after the duplicate search, so a known client that asks again while the list is full
  // is reported as already registered.
  if (clients_.full()) {
    PW_LOG_ERROR("Failed to register");
    return false;
  }
  clients_.push_back(instance);
  return true;
}

bool ClientManager::UnregisterLowLatencyClient(uint32_t instance) {
  PW_LOG_INFO("Unregistering client %u", static_cast<unsigned>(instance));
  for (size_t i = 0; i < clients_.size(); ++i) {
    if (clients_[i] == instance) {
      clients_.erase(i);
      return true;
    }
  }
  PW_LOG_WARN("Client not registered");
  return false;
}

}  // namespace chre::activity_wear
