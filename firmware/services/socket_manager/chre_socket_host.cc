#define PW_LOG_MODULE_NAME "SocketMgr"

// The host's socket-open requests through the socket manager's queue.

#include <atomic>
#include <utility>

#include "chre/host_link/socket_offload.h"
#include "vek/mf_services/socket_manager/chre_socket_routing.h"

namespace vek::mf_services::socket_manager {
namespace {

std::atomic<SocketManagerInterface*> routed_service{nullptr};

void StartFromHost(const chre::LeCocSocketOffloadRequest& request,
                   chre::SocketOffloadCompletion completion) {
  SocketManagerInterface* service = routed_service.load();
  SocketManagerInterface::StartSocketOffloadParams params{
      .request_tag = 0,
      .socket_id = request.socketId,
      .endpoint_id = static_cast<int64_t>(request.endpointId),
      .acl_connection_handle = request.aclConnectionHandle,
      .rx_config = {request.localCid, request.localMtu, request.localMps, request.initialRxCredits},
      .tx_config = {request.remoteCid, request.remoteMtu, request.remoteMps,
                    request.initialTxCredits},
      .completion = [completion](pw::Status status, uint16_t,
                                 uint64_t socket_id) { completion(status, socket_id); },
  };
  const pw::Status posted = service != nullptr ? service->StartSocketOffload(std::move(params))
                                               : pw::Status::Unavailable();
  // A request that never reaches the queue is still answered.
  if (!posted.ok()) completion(posted, request.socketId);
}

}  // namespace

void InstallChreSocketRouting(SocketManagerInterface& service) {
  routed_service.store(&service);
  RouteChreSocketEvents(OffloadSockets());
  chre::SetSocketOffloadStarter(StartFromHost);
}

}  // namespace vek::mf_services::socket_manager
