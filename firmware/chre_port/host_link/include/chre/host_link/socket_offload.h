#pragma once

// Where the host's Bluetooth socket-open requests go: the firmware's
// socket-manager service registers its starter here when it sets up. The
// starter takes over an LE connection-oriented channel and calls the
// completion once with the outcome, from any thread; the host link then
// answers the host with a socket-open response. Without a starter every
// request is answered at once with a failure.

#include <cstdint>

#include "pw_status/status.h"

namespace chre {

struct LeCocSocketOffloadRequest {
  uint64_t socketId;
  uint64_t endpointId;
  uint16_t aclConnectionHandle;
  uint16_t localCid;
  uint16_t localMps;
  uint16_t localMtu;
  uint16_t initialRxCredits;
  uint16_t remoteCid;
  uint16_t remoteMps;
  uint16_t remoteMtu;
  uint16_t initialTxCredits;
};

using SocketOffloadCompletion = void (*)(pw::Status status, uint64_t socketId);
using SocketOffloadStarter = void (*)(const LeCocSocketOffloadRequest& request,
                                      SocketOffloadCompletion completion);

// Null removes the starter.
void SetSocketOffloadStarter(SocketOffloadStarter starter);

}  // namespace chre
