#pragma once

// Gateway routes of tunnel endpoints in their transport's routing table (the
// table netd gives an interface: its index + 1000).

#include <cstdint>
#include <optional>
#include <string>

namespace Ifmx {

class ProxyRoute {
 public:
  static constexpr uint32_t kTableBase = 1000;

  std::optional<uint16_t> getRoutingTable(const std::string& iface);
  // Adds or removes the host route to `gateway` in the transport's table,
  // with the transport rule's mark.
  bool updateGatewayRoute(const std::string& transport, uint8_t family, const std::string& gateway,
                          bool add);
};

}  // namespace Ifmx
