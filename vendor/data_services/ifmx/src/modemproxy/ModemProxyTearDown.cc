// Reverse link tear-down (interface event 16) and the clean-up of one link
// family that flushing and the start-up replay also use: the reverse of the
// bring-up, every step best effort.

#include <arpa/inet.h>

#include <string>

#include "ifmx/DatapathProxy.h"
#include "ifmx/HookRecords.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"

namespace Ifmx {

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogError = 4;

// A technology counts only if its flag is set and it is one of the three handled here. The null
// check lets callers pass a record without a connection.
bool knownTechnology(const wds_reverse_ip_transport_connection_ind_msg_v01* connection) {
  if (connection == nullptr || connection->technology_name_valid == 0) {
    return false;
  }
  const int32_t t = connection->technology_name;
  return t == WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01 || t == WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01 ||
         t == WDS_TECHNOLOGY_NAME_C_IWLAN_V01;
}

}  // namespace

// Takes the module lock and holds it through cleanup() and uninstallSecurity(). Those must not
// lock it again, since std::mutex is not recursive. `data` must point to a ReverseLinkHookRecord;
// it is used without a null check.
bool ModemProxy::ifaceDown(uint8_t link, const std::string& iface, void* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto* record = static_cast<ReverseLinkHookRecord*>(data);
  wds_reverse_ip_transport_connection_ind_msg_v01* connection = record->connection;
  const int family = record->family;
  // Falling back to 0 lets the error lines below be written even without a connection.
  const int32_t technology = connection != nullptr ? connection->technology_name : 0;
  const unsigned technology_valid = connection != nullptr ? connection->technology_name_valid : 0;
  const std::string tech_name = wdsTechNameToString(technology);
  if (!knownTechnology(connection) || record->security_association == nullptr) {
    IFMX_LOG(kLogError, "%s(): Unknown technology (%s:%u)", tech_name.c_str(), technology_valid);
    IFMX_LOG(kLogError,
             "%s(): link %u iface %s tech (%s:%u) transport %s connection ip %u addr %s failed",
             static_cast<unsigned>(link), iface.c_str(), tech_name.c_str(), technology_valid, "",
             static_cast<unsigned>(family), "");
    return false;
  }
  // Address and transport come from what was recorded for this link, not from the event. They are
  // read while the reference still exists, as is the link-local address below.
  auto [address, transport] = getReferenceInfo(link, iface, family);
  IFMX_LOG(kLogTrace, "%s(): Using cached address %s and transport %s", address.c_str(),
           transport.c_str());
  const std::string wlan_ll = getReferenceWlanLocalV6(link, family);
  // This family is still counted, so a shared count of 1 removes the states, while 2 means another
  // user remains and they stay. The true asks for the NAT exemption to be removed as well.
  cleanup(0, iface, family, transport, address, connection, *record->security_association,
          getSharedStateCount(link) < 2, true, wlan_ll);
  // Must follow cleanup(): uninstallSecurity() closes the encapsulation socket when it counts
  // exactly one reference, and that one is this link's.
  decrementReference(link, iface, family);
  IFMX_LOG(kLogTrace, "%s(): link %u iface %s tech %s transport %s connection ip %u addr %s passed",
           static_cast<unsigned>(link), iface.c_str(), tech_name.c_str(), transport.c_str(),
           static_cast<unsigned>(family), address.c_str());
  return true;
}

// Returns nothing and carries on after a failed step, so the result is seen only in the log. Only
// an unknown technology stops it before the first step. The caller keeps its reference until this
// returns.
void ModemProxy::cleanup(uint8_t /*link*/, const std::string& iface, int family,
                         const std::string& transport, const std::string& address,
                         const wds_reverse_ip_transport_connection_ind_msg_v01* connection,
                         wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa, bool removeStates,
                         bool removeNat, const std::string& wlanLinkLocal) {
  const int32_t technology = connection != nullptr ? connection->technology_name : 0;
  if (!knownTechnology(connection)) {
    IFMX_LOG(kLogError, "%s(): Unknown technology (%s:%u)", wdsTechNameToString(technology).c_str(),
             connection != nullptr ? static_cast<unsigned>(connection->technology_name_valid) : 0u);
    return;
  }
  const auto type_byte = static_cast<uint8_t>(techNameToNetworkTypeByte(technology));
  // NAT exemption of an IPv4 tunnel address; only a parsed address reaches
  // the command.
  if (removeNat && family == AF_INET && technology != WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
    struct in_addr parsed;
    if (inet_pton(AF_INET, address.c_str(), &parsed) == 1) {
      queueIptablesJob("iptables -w -t nat -D ostr_ifmx_masquerade_skip -s " + address +
                       " -j ACCEPT");
    } else {
      IFMX_LOG(kLogError, "%s(): Not an IPv4 address [%s]: no NAT rule removed", address.c_str());
    }
  }
  // Flow priorities are withdrawn only when an LLC configuration is present; with 0 the step is
  // passed over and the clean-up goes on.
  if (prio_.llcConfig() != 0) {
    if (!updateShsFlowInfo(technology, sa, false)) {
      IFMX_LOG(kLogError, "%s(): Could not remove prioritization");
    }
  } else {
    IFMX_LOG(kLogError, "%s(): Not prioritization, Ignore\n");
  }
  if (!updateGatewayMtuRoute(transport, technology, sa, false)) {
    IFMX_LOG(kLogError, "%s(): Could not remove MTU clamping route");
  }
  if (!updateNetdForwarding(technology, false)) {
    IFMX_LOG(kLogError, "%s(): Unsetting forwarding failed");
  }
  // The last argument selects removal; the same helper sets the device when it is true. The
  // transport is the recorded one, so the device that was set is the one released.
  int rc = updateDatapathProxyDevice(technology, type_byte, transport, false);
  if (rc != 0) {
    IFMX_LOG(kLogError, "%s(): datapathProxyUnsetDevice failed with error %d", rc);
  }
  // A link with a recorded WLAN link-local address has a second forwarding entry under the same
  // type and interface. It is removed in addition to the entry of the connection address.
  if (!wlanLinkLocal.empty()) {
    rc = datapathProxyDelFwdInfo(type_byte, iface, wlanLinkLocal);
    if (rc != 0) {
      IFMX_LOG(kLogError, "%s(): datapathProxyDelFwdInfo for wlan link local failed with error %d",
               rc);
    }
  }
  rc = datapathProxyDelFwdInfo(type_byte, iface, address);
  if (rc != 0) {
    IFMX_LOG(kLogError, "%s(): datapathProxyDelFwdInfo failed with error %d", rc);
  }
  // IPsec goes last, after routes and forwarding that lead to the tunnel. Its own failures are
  // logged inside, so its result is not needed here.
  uninstallSecurity(sa, technology, address, family, removeStates);
}

}  // namespace Ifmx
