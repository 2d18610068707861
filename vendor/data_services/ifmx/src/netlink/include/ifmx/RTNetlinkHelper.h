#pragma once

// Routing-netlink requests of the data-services daemon: queue disciplines of
// a device, interface addresses, a device's GSO maximum size, the gateway of
// the route to an address, adding and removing such a route, and the
// firewall mark of a device's routing rule. Results are 0 or -1.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

namespace Ifmx {

enum AddressLifetimeChange : int {
  ADDRESS_LIFETIME_ADD_INFINITE = 0,
  ADDRESS_LIFETIME_REPLACE_LIMITED = 1,
  ADDRESS_LIFETIME_REPLACE_INFINITE = 2,
  ADDRESS_LIFETIME_ADD_LIMITED = 3,
};

// Operation of the queue-discipline requests.
enum : uint8_t { RTNETLINK_TC_ADD = 0, RTNETLINK_TC_DELETE = 1, RTNETLINK_TC_CHANGE = 2 };

// Prio options of the flow-control and prio requests: bands, priority map,
// flow-enable byte.
constexpr int kRTNetlinkPrioOptionsSize = 24;

int RTNetlinkFlowControl(const std::string& dev, uint32_t parent, uint32_t handle, uint8_t enable,
                         uint8_t operation);
int RTNetlinkTCQdisc(const std::string& dev, std::string& kind, uint32_t parent, uint32_t handle,
                     uint8_t operation);
int RTNetlinkTCPrio(const std::string& dev, uint32_t parent, uint32_t handle, uint8_t operation);
int RTNetlinkAddressCfg(const std::string& dev, struct sockaddr_storage* addr, uint32_t prefixLen,
                        AddressLifetimeChange change, uint32_t validLifetime);
int RTNetlinkSetGSOMaxSize(const std::string& dev, uint16_t size);
// The gateway text (empty when none was found) and a status of 0 or -1.
std::pair<std::string, int32_t> RTNetlinkGetRoute(std::string dst, uint32_t mark, uint8_t family);
int RTNetlinkAddRoute(std::string dst, uint32_t mark, uint8_t family, uint32_t table, uint32_t oif);
int RTNetlinkDeleteRoute(std::string dst, uint32_t mark, uint8_t family, uint32_t table,
                         uint32_t oif);
// The firewall mark and mask of the device's rule (priority 16000, table of
// its interface index + 1000), and whether both were found non-zero.
std::tuple<uint32_t, uint32_t, bool> RTNetlinkGetRule(std::string dev);

}  // namespace Ifmx
