#pragma once

// The runtime's host link on this board (see chre/target_platform/
// host_link_base.h): the message server that every message to the host
// leaves through, started on the "ChreMsg" transport by startHostLink().

#include "chre/host_link/chre_msg_server.h"
#include "chre/host_link/host_transport.h"

namespace chre {

// Starts the message server on another transport (a test's); the image
// calls startHostLink().
void startHostLinkOn(HostTransport& transport);

ChreMsgServer& hostLinkServer();

}  // namespace chre
