#pragma once

// The path of encoded messages to the host. The board's host link defines
// these operations; the host comms manager is the object they act on.

#include <cstdint>

#include "chre/util/non_copyable.h"

namespace chre {

struct HostMessage;

class HostLink : public NonCopyable {
 public:
  // Encodes and writes the message before returning; true when written. On
  // success the link calls HostCommsManager::onMessageToHostComplete.
  bool sendMessage(HostMessage* message);

  // Drops what the nanoapp still has queued (this board queues nothing).
  void flushMessagesSentByNanoapp(uint64_t appId);
};

}  // namespace chre
