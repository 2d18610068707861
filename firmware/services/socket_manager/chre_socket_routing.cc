#define PW_LOG_MODULE_NAME "SocketMgr"

#include "vek/mf_services/socket_manager/chre_socket_routing.h"

#include <array>
#include <utility>

#include "chre/bt/bt_socket.h"
#include "chre/bt/platform_bt_offload_manager.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace vek::mf_services::socket_manager {

chre::BtSocketManager& OffloadSockets() {
  chre::PlatformBtOffloadManager* bt_offload_manager = chre::GetBtOffloadManager();
  PW_CHECK(bt_offload_manager != nullptr,
           "Check failed: bt_offload_manager (=%p) != nullptr (=%p). BtOffloadManager singleton "
           "has not been initialized yet",
           static_cast<void*>(bt_offload_manager), static_cast<void*>(nullptr));
  return bt_offload_manager->mSocketManager;
}

namespace {

// Hands the offload's socket events to a client as its records.
class ClientBridge final : public chre::BtSocketClient {
 public:
  void SocketOffloaded(uint64_t socket_id, int64_t endpoint_id, uint16_t rx_mtu,
                       uint16_t tx_mtu) override {
    client->SocketOffloaded({socket_id, rx_mtu, tx_mtu, endpoint_id});
  }
  void DataReceived(uint64_t socket_id, pw::multibuf::MultiBuf&& payload) override {
    client->SocketReadReceived({socket_id, std::move(payload)});
  }
  void WriteResponse(uint64_t socket_id, pw::Status status,
                     std::optional<pw::multibuf::MultiBuf>&& unsent) override {
    client->SocketWriteResponse({socket_id, status, std::move(unsent)});
  }
  void WriteAvailable(uint64_t socket_id) override { client->SocketWriteAvailable({socket_id}); }
  void SocketClosed(uint64_t socket_id, uint32_t reason) override {
    client->SocketClosed({socket_id, reason});
  }

  SocketClientInterface* client = nullptr;
};

// One bridge a client; the offload calls the lookup under its lock.
std::array<ClientBridge, 2> bridges;

pw::Result<chre::BtSocketClient*> LookUpClient(int64_t endpoint_id) {
  pw::Result<SocketClientInterface*> client = EndpointIdToSocketClientInterface(endpoint_id);
  if (!client.ok()) return client.status();
  for (ClientBridge& bridge : bridges) {
    if (bridge.client == nullptr) bridge.client = *client;
    if (bridge.client == *client) return &bridge;
  }
  return pw::Status::ResourceExhausted();
}

}  // namespace

chre::BtSocketManager& ChreSocketBackend::Sockets() {
  return sockets_ != nullptr ? *sockets_ : OffloadSockets();
}

pw::Status ChreSocketBackend::StartSocketOffload(uint64_t socket_id, int64_t endpoint_id,
                                                 uint16_t acl_connection_handle,
                                                 const ChannelConfig& rx_config,
                                                 const ChannelConfig& tx_config) {
  return Sockets().StartSocketOffload(socket_id, endpoint_id, acl_connection_handle, rx_config,
                                      tx_config);
}

void ChreSocketBackend::SocketWriteRequest(uint64_t socket_id, pw::multibuf::MultiBuf&& payload) {
  Sockets().SocketWriteRequest(socket_id, std::move(payload));
}

void ChreSocketBackend::SocketClose(uint64_t socket_id) { Sockets().SocketClose(socket_id); }

void RouteChreSocketEvents(chre::BtSocketManager& sockets) {
  sockets.setClientLookup(LookUpClient);
}

}  // namespace vek::mf_services::socket_manager
