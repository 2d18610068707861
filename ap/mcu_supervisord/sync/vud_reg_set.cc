#include "mcu_supervisord/sync/vud_reg_set.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "mcu_supervisord/base/log.h"
#include "vud/sensorlink.h"

namespace mcu_supervisord {

bool VudInit() {
  static std::mutex mutex;
  static bool initialised = false;
  std::lock_guard lock(mutex);
  if (initialised) return true;
  const vud::VudErr err = vud::VudClientMgr::Init();
  if (err != vud::kErrNone) {
    SUP_LOG(ERROR, "VudClientMgr::Init() failed (%d)", err);
    return false;
  }
  initialised = true;
  return true;
}

bool VudRegSet(const char* path, const char* key, const char* value) {
  if (!VudInit()) return false;
  vud::VudErr err = vud::kErrNone;
  std::shared_ptr<vud::VudTransportClient> client =
      vud::VudTransportClient::Create(vud::kVudDefaultNode, &err);
  if (client == nullptr) {
    SUP_LOG(ERROR, "Failed to create VUD transport client (%d)", err);
    return false;
  }
  if ((err = client->Connect()) != vud::kErrNone) {
    SUP_LOG(ERROR, "Failed to connect to VUD (%d)", err);
    return false;
  }
  uint32_t handle = 0;
  if ((err = vud::VudClientGetServer(*client, vud::kVudRegistryServerUuid, &handle)) !=
      vud::kErrNone) {
    SUP_LOG(ERROR, "Failed to get registry server (%d)", err);
    client->Disconnect();
    return false;
  }
  vud::VudReqSyncCallback callback;
  if ((err = client->SendRequest(handle, vud::VudRegistrySetRequest{path, key, value}, callback)) !=
      vud::kErrNone) {
    SUP_LOG(ERROR, "Failed to send registry set request (%d)", err);
    client->Disconnect();
    return false;
  }
  callback.Wait(std::chrono::seconds(5));
  client->Disconnect();
  if (callback.err() != vud::kErrNone) {
    SUP_LOG(ERROR, "Registry set request error %d", callback.err());
    return false;
  }
  return true;
}

}  // namespace mcu_supervisord
