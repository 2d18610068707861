// The module's client of the modem's DFS service: opened, bound and
// registered for the remote socket indications, which it hands to the socket
// proxy under the module lock.

#include <cstring>
#include <memory>

#include "data_filter_service_v01.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "ifmx/ServiceObjects.h"

namespace Ifmx {

namespace {

constexpr int kAnyInstance = 0xFFFF;
constexpr unsigned int kSetOptionSize = 8;
constexpr unsigned int kReleaseSize = 1028;
constexpr unsigned int kRequestSize = 3080;

}  // namespace

void ModemProxy::releaseDfsOvmiClient() {
  if (dfs_client_ != nullptr) {
    ovmi_client_release(dfs_client_);
    dfs_client_ = nullptr;
  }
}

void ModemProxy::initDfsOvmiClient() {
  IFMX_LOG(LogMgr::kTrace, "%s(): Initing DFS OVMI client");
  releaseDfsOvmiClient();
  ovmi_client_os_params os_params{};
  int rc = ovmi_client_init_instance(dfs_get_service_object_internal_v01(1, 16, 6), kAnyInstance,
                                     ovmiDfsSocketInd, this, &os_params,
                                     static_cast<uint32_t>(ovmi_timeout_ms_), &dfs_client_);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): failed on ovmi_client_init_instance with rc=%d", rc);
    dfs_client_ = nullptr;
    return;
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): dfs_get_service_object_v01 created");
  dfs_bind_client_req_msg_v01 bind{};
  bind.tlv12_valid = 1;
  bind.tlv12 = {4, 1};
  bind.tlv13_valid = 1;
  bind.tlv13 = 1;
  dfs_simple_resp_msg_v01 bound{};
  rc = ovmi_client_send_msg_sync(dfs_client_, OVMI_DFS_BIND_CLIENT_REQ_V01, &bind, sizeof(bind),
                                 &bound, sizeof(bound), static_cast<unsigned>(ovmi_timeout_ms_));
  if (rc != 0 || bound.resp.result != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): bind result: rc %d, result %d err %d", rc,
             static_cast<int>(bound.resp.result), static_cast<int>(bound.resp.error));
    releaseDfsOvmiClient();
    return;
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): OVMI_DFS_BIND_CLIENT_REQ_V01 passed");
  dfs_indication_register_req_msg_v01 reg{};
  reg.tlv13_valid = 1;
  reg.tlv13 = 1;
  reg.tlv14_valid = 1;
  reg.tlv14 = 1;
  dfs_simple_resp_msg_v01 registered{};
  rc = ovmi_client_send_msg_sync(dfs_client_, OVMI_DFS_INDICATION_REGISTER_REQ_V01, &reg,
                                 sizeof(reg), &registered, sizeof(registered),
                                 static_cast<unsigned>(ovmi_timeout_ms_));
  if (rc != 0 || registered.resp.result != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): register result: rc %d result %d err %d", rc,
             static_cast<int>(registered.resp.result), static_cast<int>(registered.resp.error));
    releaseDfsOvmiClient();
    return;
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): OVMI_DFS_INDICATION_REGISTER_REQ_V01 passed");
}

void ModemProxy::ovmiDfsSocketInd(ovmi_client_type client, unsigned int msg_id, void* buf,
                                  unsigned int len, void* data) {
  auto* self = static_cast<ModemProxy*>(data);
  if (self == nullptr) {
    LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "Invalid indication data");
    return;
  }
  std::lock_guard<std::mutex> lock(self->mutex_);
  if (self->dfs_client_ != client) {
    LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "Invalid indication data");
    return;
  }
  LogMgr::log(LogMgr::kTrace, __FILE__, __LINE__, "Got indication data %u", msg_id);
  switch (msg_id) {
    case OVMI_DFS_REMOTE_SOCKET_SET_OPTION_IND_V01: {
      dfs_remote_socket_set_option_ind_msg_v01 record;
      static_assert(sizeof(record) == kSetOptionSize);
      if (ovmi_client_message_decode(client, OVMI_IDL_INDICATION, msg_id, buf, len, &record,
                                     kSetOptionSize) == 0) {
        self->proxy_socket_.socketOptionInd(record);
      }
      break;
    }
    case OVMI_DFS_REMOTE_SOCKET_RELEASE_IND_V01: {
      dfs_remote_socket_release_ind_msg_v01 record;
      static_assert(sizeof(record) == kReleaseSize);
      if (ovmi_client_message_decode(client, OVMI_IDL_INDICATION, msg_id, buf, len, &record,
                                     kReleaseSize) == 0) {
        self->proxy_socket_.socketReleaseInd(record);
      }
      break;
    }
    case OVMI_DFS_REMOTE_SOCKET_REQUEST_IND_V01: {
      auto record = std::make_unique<dfs_remote_socket_request_ind_msg_v01>();
      static_assert(sizeof(*record) == kRequestSize);
      if (ovmi_client_message_decode(client, OVMI_IDL_INDICATION, msg_id, buf, len, record.get(),
                                     kRequestSize) == 0) {
        self->proxy_socket_.socketRequestInd(*record, client);
      }
      break;
    }
    default:
      LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "Got unexpected indication type %u", msg_id);
      break;
  }
}

}  // namespace Ifmx
