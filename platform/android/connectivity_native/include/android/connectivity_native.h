#pragma once

// Ports blocked for bind(): each call takes the port in network byte order and
// returns 0 on success or an errno value (EAGAIN: try again later).

#include <netinet/in.h>

#include <cstdint>
#include <set>
#include <vector>

extern "C" {
int AConnectivityNative_blockPortForBind(in_port_t port);
int AConnectivityNative_unblockPortForBind(in_port_t port);
int AConnectivityNative_unblockAllPortsForBind();
}

namespace connectivity_native::testing {

// The ports now blocked, in host byte order.
std::set<uint16_t> blockedPorts();
// The results of the next block calls, in order; a call whose result is not
// 0 blocks nothing. Once they are used up, calls succeed again.
void scriptBlockResults(const std::vector<int>& results);
// Calls made since the last reset.
int blockCalls();
int unblockCalls();
void reset();

}  // namespace connectivity_native::testing
