#pragma once

// The socket manager on the context hub's Bluetooth offload: its requests
// reach the offload's sockets, the host's socket-open requests go through
// the manager's queue, and each socket's events reach the client that
// EndpointIdToSocketClientInterface names.

#include "vek/mf_services/socket_manager/service.h"

namespace chre {
class BtSocketManager;
}  // namespace chre

namespace vek::mf_services::socket_manager {

// The offload's sockets: those of `sockets`, or by default those of the
// offload singleton, which must already be running (otherwise the firmware
// stops).
class ChreSocketBackend final : public SocketBackend {
 public:
  ChreSocketBackend() = default;
  explicit ChreSocketBackend(chre::BtSocketManager& sockets) : sockets_(&sockets) {}
  pw::Status StartSocketOffload(uint64_t socket_id, int64_t endpoint_id,
                                uint16_t acl_connection_handle, const ChannelConfig& rx_config,
                                const ChannelConfig& tx_config) override;
  void SocketWriteRequest(uint64_t socket_id, pw::multibuf::MultiBuf&& payload) override;
  void SocketClose(uint64_t socket_id) override;

 private:
  chre::BtSocketManager& Sockets();

  chre::BtSocketManager* sockets_ = nullptr;
};

// The offload singleton's sockets (fatal before the offload runs).
chre::BtSocketManager& OffloadSockets();

// Hands the events of each socket of `sockets` to the client that
// EndpointIdToSocketClientInterface names for its endpoint.
void RouteChreSocketEvents(chre::BtSocketManager& sockets);

// Routes the host's socket-open requests through `service` and the offload
// singleton's socket events to their clients. Call once the offload runs.
void InstallChreSocketRouting(SocketManagerInterface& service);

}  // namespace vek::mf_services::socket_manager
