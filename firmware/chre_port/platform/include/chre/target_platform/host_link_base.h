#pragma once

// The board's way out to the host: every encoded host-protocol message
// leaves through HostLinkBase::send, which writes it to the host transport
// ("ChreMsg" over the sensor framework) before it returns.
//
// The transport and its message server are started once by
// startHostLink() (the CHRE manager's Init, after the sensor framework's
// server manager is up); a failure there stops the firmware. Before that,
// and while no host is connected, send answers false.

#include <cstddef>
#include <cstdint>

#include "chre/util/non_copyable.h"

namespace chre {

class HostLinkBase : public NonCopyable {
 public:
  // Any thread. True when the message was written to the host.
  static bool send(const uint8_t* data, size_t size, bool wakeUp = true);
};

// Creates the "ChreMsg" transport and starts its message server; fatal on
// failure. A second call does nothing.
void startHostLink();

}  // namespace chre
