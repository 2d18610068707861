// State the module keeps in netd or shares between links: the link-local
// network, IP forwarding and the datapath proxy's device per transport, each
// changed by its first or last user, and the replay after netd restarted.

#include <arpa/inet.h>

#include <cstring>

#include "ifmx/DatapathProxy.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"

namespace Ifmx {

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogError = 4;

FileEntry networkEntry(uint8_t family, uint8_t link) {
  FileEntry entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.valid = 1;
  entry.ip = family;
  entry.link = link;
  entry.type = ModemProxy::kRecoveryTypeLocalNetwork;
  return entry;
}

}  // namespace

bool ModemProxy::createNetdLocalNetwork() { return createLocalNetworkNoLock(); }

bool ModemProxy::createLocalNetworkNoLock() {
  if (!netd_.createLocalNetwork()) {
    return false;
  }
  auto [handle, found] = netd_.getLocalNetworkHandle();
  if (found) {
    FileEntry entry = networkEntry(local_network_family_, kLocalNetworkLink);
    std::memcpy(entry.payload, &handle, sizeof(handle));
    writeRecoveryEntry(entry);
  }
  return true;
}

bool ModemProxy::destroyNetdLocalNetwork() {
  std::lock_guard<std::mutex> lock(mutex_);
  invalidateRecoveryEntry(networkEntry(local_network_family_, kLocalNetworkLink));
  return netd_.destroyLocalNetwork();
}

std::pair<uint64_t, bool> ModemProxy::getNetdLocalNetworkHandle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return netd_.getLocalNetworkHandle();
}

bool ModemProxy::addInterfaceToNetdLocalNetwork(const std::string& iface) {
  return netd_.addInterfaceToLocalNetwork(iface);
}

bool ModemProxy::removeInterfaceFromNetdLocalNetwork(const std::string& iface) {
  std::lock_guard<std::mutex> lock(mutex_);
  return netd_.removeInterfaceFromLocalNetwork(iface);
}

void ModemProxy::invalidateNetworkSettingsReoveryEntry(uint8_t link) {
  invalidateRecoveryEntry(networkEntry(local_network_family_, link));
}

bool ModemProxy::updateNetdForwarding(int32_t technology, bool enable) {
  if (technology == WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
    IFMX_LOG(kLogTrace,
             "%s(): Skipping route update for WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01");
    return true;
  }
  const int users = getTechReference(WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01) +
                    getTechReference(WDS_TECHNOLOGY_NAME_C_IWLAN_V01);
  if (users != 1) {
    return true;
  }
  return enable ? netd_.setForwarding() : netd_.unSetForwarding();
}

int ModemProxy::updateDatapathProxyDevice(int32_t technology, uint8_t netType,
                                          const std::string& transport, bool set) {
  const int lbo = getTechReference(WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01, transport);
  const int iwlan = getTechReference(WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01, transport);
  const int ciwlan = getTechReference(WDS_TECHNOLOGY_NAME_C_IWLAN_V01, transport);
  IFMX_LOG(kLogTrace, "%s(): tech %d transport %s set %u references LBO %d IWLAN %d CIWLAN %d",
           technology, transport.c_str(), set ? 1u : 0u, lbo, iwlan, ciwlan);
  const int users = technology == WDS_TECHNOLOGY_NAME_C_IWLAN_V01 ? ciwlan : lbo + iwlan;
  if (users != 1) {
    return 0;
  }
  return set ? datapathProxySetDevice(netType, transport)
             : datapathProxyUnsetDevice(netType, transport);
}

void ModemProxy::generateNetdRestartMeta(std::map<uint8_t, InterfaceStore>& target,
                                         std::map<uint8_t, InterfaceStore>& source, bool replay) {
  target.clear();
  for (auto link_it = source.begin(); link_it != source.end();) {
    const uint8_t link = link_it->first;
    InterfaceStore& from = link_it->second;
    bool first_family = true;
    for (auto family_it = from.families.begin(); family_it != from.families.end();) {
      const uint8_t family = family_it->first;
      auto [to, created] = target.try_emplace(link);
      if (created) {
        to->second.name = from.name;
      }
      if (!to->second.families.emplace(family, family_it->second).second) {
        IFMX_LOG(kLogError, "%s(): Failed to insert interface information in store");
        target.erase(to);
      } else if (replay) {
        InterfaceWdsInfo& info = to->second.families.at(family);
        IFMX_LOG(kLogTrace, "%s(): link %u transport %s iface %s family %u addr %s",
                 static_cast<unsigned>(link), info.transport.c_str(), from.name.c_str(),
                 static_cast<unsigned>(family), info.address.c_str());
        const bool install_states = getSharedStateCount(link) == 0 || first_family;
        handleNetdRestartImpact(link, from.name, family, info.transport, info.address,
                                info.connection, info.security_association, install_states);
      }
      first_family = false;
      family_it = from.families.erase(family_it);
    }
    link_it = source.erase(link_it);
  }
}

void ModemProxy::handleNetdRestartImpact(
    uint8_t /*link*/, const std::string& /*iface*/, int family, const std::string& transport,
    const std::string& address, wds_reverse_ip_transport_connection_ind_msg_v01& connection,
    wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa, bool installStates) {
  const int32_t technology = connection.technology_name;
  if (!installSecurity(sa, technology, address, family, false, installStates, transport)) {
    IFMX_LOG(kLogError, "%s(): Setting up security policy & associations failed");
  }
  if (!updateNetdForwarding(technology, true)) {
    IFMX_LOG(kLogError, "%s(): Setting forwarding failed");
  }
  if (family == AF_INET && technology != WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
    // The address comes from the recovery file: only an address goes into
    // the command line.
    struct in_addr parsed;
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
      IFMX_LOG(kLogError, "%s(): Not an IPv4 address [%s]: no NAT exemption", address.c_str());
      return;
    }
    iptablesExec("iptables -w -t nat -A ostr_ifmx_masquerade_skip -s " + address + " -j ACCEPT");
  }
}

}  // namespace Ifmx
