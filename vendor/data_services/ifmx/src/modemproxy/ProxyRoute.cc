// Gateway routes of tunnel endpoints: the route front end, when a reference
// needs its endpoint's route, and the routes installed again when the
// transport's routing rule comes (back).

#include "ifmx/ProxyRoute.h"

#include <net/if.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "ifmx/RTNetlinkHelper.h"

namespace Ifmx {

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogError = 4;

}  // namespace

std::optional<uint16_t> ProxyRoute::getRoutingTable(const std::string& iface) {
  const unsigned index = if_nametoindex(iface.c_str());
  if (index == 0) {
    // Saved before logging, because the logging call may itself change errno.
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): if_nametoindex failed on device %s with error %d - %s",
             iface.c_str(), error, std::strerror(error));
    return std::nullopt;
  }
  // The table number is the interface index plus a fixed base. The route test expects 1000 plus
  // the index, so index 5 gives table 1005.
  return static_cast<uint16_t>(index + kTableBase);
}

// The transport's routing rule has to exist first, since the route's mark is read from it. Until
// then this returns false, and updateTransportRoutes installs the route later.
bool ProxyRoute::updateGatewayRoute(const std::string& transport, uint8_t family,
                                    const std::string& gateway, bool add) {
  auto [mark, mask, found] = RTNetlinkGetRule(transport);
  (void)mask;
  if (!found) {
    IFMX_LOG(kLogError, "%s(): Unable to get mark for transport %s", transport.c_str());
    return false;
  }
  const std::optional<uint16_t> table = getRoutingTable(transport);
  if (!table) {
    IFMX_LOG(kLogError, "%s(): Could not get table index for device %s", transport.c_str());
    return false;
  }
  // Undoes the addition in getRoutingTable, so 1005 gives interface index 5 again without a second
  // lookup.
  const uint32_t oif = static_cast<uint32_t>(*table) - kTableBase;
  const int rc = add ? RTNetlinkAddRoute(gateway, mark, family, *table, oif)
                     : RTNetlinkDeleteRoute(gateway, mark, family, *table, oif);
  return rc == 0;
}

// The reference must be counted when this runs: add after incrementReference, remove before
// decrementReference. A count of 1 then means the first user on add and the last on remove.
bool ModemProxy::updateGatewayMtuRoute(const std::string& transport, int32_t technology,
                                       wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa,
                                       bool add) {
  if (technology == WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
    IFMX_LOG(kLogTrace, "%s(): Skipping rule update for WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01");
    return true;
  }
  auto [remote, family, ok] = getAddress(sa.dest_addr);
  if (!ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel destination address");
    return false;
  }
  const int references = getTechReference(technology, family, remote);
  IFMX_LOG(kLogTrace, "%s(): tunnel destination address %s family %d reference %d", remote.c_str(),
           family, references);
  if (references != 1) {
    return true;
  }
  return route_.updateGatewayRoute(transport, static_cast<uint8_t>(family), remote, add);
}

// Returns how many endpoint routes were installed. The mark and mask go unused because
// updateGatewayRoute reads the rule itself.
int ModemProxy::updateTransportRoutes(const std::string& transportAddress, int family,
                                      uint32_t /*mark*/, uint32_t /*mask*/,
                                      const std::string& transport) {
  // A set, so an endpoint shared by several links or families is installed and counted once.
  std::set<std::string> endpoints;
  for (auto& [link, store] : links_) {
    (void)link;
    for (auto& [reference_family, info] : store.families) {
      (void)reference_family;
      if (info.connection.technology_name == WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
        continue;
      }
      auto [local, local_family, local_ok] = getAddress(info.security_association.local_addr);
      // Only tunnels that start at this transport address, in the same family, depend on its rule.
      if (!local_ok || local_family != family || local != transportAddress) {
        continue;
      }
      auto [remote, remote_family, remote_ok] = getAddress(info.security_association.dest_addr);
      (void)remote_family;
      if (!remote_ok) {
        IFMX_LOG(kLogError, "%s(): Unable to get tunnel destination address");
        continue;
      }
      endpoints.insert(remote);
    }
  }
  int installed = 0;
  for (const std::string& remote : endpoints) {
    // A failed install is left out of the count and does not stop the remaining endpoints.
    installed +=
        route_.updateGatewayRoute(transport, static_cast<uint8_t>(family), remote, true) ? 1 : 0;
  }
  return installed;
}

}  // namespace Ifmx
