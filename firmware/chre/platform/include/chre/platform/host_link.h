#pragma once

// The path of encoded messages to the host. The board's host link defines
// these operations; the host comms manager is the object they act on. Each
// operation encodes its message and writes it before returning (wake-up
// set); true when written.

#include <cstdint>

#include "chre/target_platform/host_link_base.h"
#include "chre/util/non_copyable.h"

namespace chre {

struct HostMessage;

class HostLink : public HostLinkBase {
 public:
  // On success the link calls HostCommsManager::onMessageToHostComplete.
  bool sendMessage(HostMessage* message);

  // Drops what the nanoapp still has queued (this board queues nothing).
  void flushMessagesSentByNanoapp(uint64_t appId);

  // Bluetooth socket offload answers (client id 0).
  static bool sendBtSocketOpenResponse(uint64_t socketId, bool success, const char* reason);
  static bool sendBtSocketClose(uint64_t socketId, const char* reason);
  static bool sendBtSocketGetCapabilitiesResponse(uint32_t leCocNumberOfSupportedSockets,
                                                  uint32_t leCocMtu,
                                                  uint32_t rfcommNumberOfSupportedSockets,
                                                  uint32_t rfcommMaxFrameSize);
};

}  // namespace chre
