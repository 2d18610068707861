/*
 * Joins the socket manager and the host link with two plain functions, one for each direction.
 * Both are installed by StartBtSocketService, and without an offload manager neither is.
 */
#include "chre/bt/bt_socket_service.h"

#include "chre/bt/platform_bt_offload_manager.h"
#include "chre/host_link/socket_offload.h"
#include "chre/platform/host_link.h"

namespace chre {
namespace {

// Answers through completion on every path, before returning; a missing manager gives Unavailable.
// Receive credits belong to the local channel config and transmit credits to the remote one, so
// the two must not be swapped.
void startOffload(const LeCocSocketOffloadRequest& request, SocketOffloadCompletion completion) {
  PlatformBtOffloadManager* offload = GetBtOffloadManager();
  const pw::Status status =
      offload == nullptr
          ? pw::Status::Unavailable()
          : offload->mSocketManager.StartSocketOffload(
                request.socketId, static_cast<int64_t>(request.endpointId),
                request.aclConnectionHandle,
                ConnectionOrientedChannelConfig{request.localCid, request.localMtu,
                                                request.localMps, request.initialRxCredits},
                ConnectionOrientedChannelConfig{request.remoteCid, request.remoteMtu,
                                                request.remoteMps, request.initialTxCredits});
  completion(status, request.socketId);
}

void closeToHost(uint64_t socketId, const char* reason) {
  HostLink::sendBtSocketClose(socketId, reason);
}

}  // namespace

void StartBtSocketService() {
  PlatformBtOffloadManager* offload = GetBtOffloadManager();
  if (offload == nullptr) return;
  // Set before the starter, so a socket opened by the first request can already report its close.
  offload->mSocketManager.setCloseToHost(closeToHost);
  SetSocketOffloadStarter(startOffload);
}

}  // namespace chre
