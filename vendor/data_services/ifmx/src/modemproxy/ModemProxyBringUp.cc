// Reverse link bring-up (interface event 15): addresses and transport, the
// reference, IPsec, ports and forwarding in the datapath proxy, netd
// forwarding, filters, the gateway route, flow priority and the NAT
// exemption, undone in reverse order when a required step fails.

#include <arpa/inet.h>

#include <string>

#include "data_filter_service_v01.h"
#include "ifmx/DatapathProxy.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"

namespace Ifmx {

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogDebug = 2;
constexpr int kLogInfo = 3;
constexpr int kLogError = 4;

// True only for WLAN local breakout, IWLAN S2B and C-IWLAN. A null connection or an unset valid
// flag counts as unknown, so after a true result the connection may be dereferenced.
bool knownTechnology(const wds_reverse_ip_transport_connection_ind_msg_v01* connection) {
  if (connection == nullptr || connection->technology_name_valid == 0) {
    return false;
  }
  const int32_t t = connection->technology_name;
  return t == WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01 || t == WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01 ||
         t == WDS_TECHNOLOGY_NAME_C_IWLAN_V01;
}

}  // namespace

// Steps 1 to 11 are required, except that a missing WLAN link-local address is tolerated. Steps 12
// to 15 run only once nothing can be undone any more: their failures are at most logged and the
// result stays true.
bool ModemProxy::ifaceUp(uint8_t link, const std::string& iface, int family,
                         wds_reverse_ip_transport_connection_ind_msg_v01* connection,
                         wds_ipsec_static_sa_config_ex_info_ind_msg_v01* sa,
                         dfs_get_reverse_ip_transport_filters_resp_msg_v01* filters) {
  // Held until return: queueIptablesJob() in step 15 changes the queue and the running flag
  // without locking, and the executor thread reads both under this mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string transport_address;
  std::string address;
  std::string transport;
  std::string wlan_ll;
  // Read before the null check of step 1, so that the failure message has values even without a
  // connection.
  const int32_t technology = connection != nullptr ? connection->technology_name : 0;
  const unsigned technology_valid = connection != nullptr ? connection->technology_name_valid : 0;
  const std::string tech_name = wdsTechNameToString(technology);
  // Stays 0 until the connection address is converted. If the connection is IPv4 and the hook asks
  // for AF_INET6, the message shows the connection's 2, not the requested 10.
  int failed_family = 0;
  // Captures by reference, so the message shows how far the bring-up got: texts not yet found
  // print empty. It undoes nothing; callers take back their steps first.
  auto fail = [&]() {
    IFMX_LOG(kLogError,
             "%s(): link %u iface %s tech (%s:%u) transport %s addr %s connection ip %u addr %s "
             "failed",
             static_cast<unsigned>(link), iface.c_str(), tech_name.c_str(), technology_valid,
             transport.c_str(), transport_address.c_str(), static_cast<unsigned>(failed_family),
             address.c_str());
    return false;
  };
  // 1. Technology.
  if (!knownTechnology(connection) || sa == nullptr) {
    IFMX_LOG(kLogError, "%s(): Unknown technology (%s:%u)", tech_name.c_str(), technology_valid);
    return fail();
  }
  // From here on connection and sa are known to be non-null.
  const int net_type = techNameToNetworkTypeByte(technology);
  // A negative result becomes 0 here; cast directly, -1 would turn into 255.
  const auto type_byte = static_cast<uint8_t>(net_type < 0 ? 0 : net_type);
  // 2, 3. Transport address and transport.
  auto [transport_text, transport_family, transport_ok] = getTransportAddress(*connection, *sa);
  (void)transport_family;
  if (!transport_ok) {
    IFMX_LOG(kLogError, "%s(): Could not convert address to string");
    return fail();
  }
  transport_address = transport_text;
  auto [transport_name, found] = getTransport(transport_address);
  if (!found) {
    IFMX_LOG(kLogError, "%s(): Could not get transport from ip address %s",
             transport_address.c_str());
    return fail();
  }
  transport = transport_name;
  // 4. Connection address.
  auto [connection_text, connection_family, connection_ok] = getAddress(*connection);
  if (!connection_ok) {
    IFMX_LOG(kLogError, "%s(): Could not convert address to string");
    return fail();
  }
  address = connection_text;
  // Compared before the reference is taken, so a mismatch has nothing to undo.
  if (connection_family != family) {
    IFMX_LOG(kLogError, "%s(): Ip not matching between connection %u and wds indication %u",
             static_cast<unsigned>(connection_family), static_cast<unsigned>(family));
    failed_family = connection_family;
    return fail();
  }
  failed_family = family;
  // 5. Reference.
  if (!incrementReference(link, iface, family, address, transport, connection, *sa)) {
    // The last failure that returns without decrementReference(); each later one drops the
    // reference.
    IFMX_LOG(kLogError, "%s(): Could not set network references");
    return fail();
  }
  // 6. Security.
  if (!installSecurity(*sa, technology, address, family, true, getSharedStateCount(link) < 2,
                       transport)) {
    IFMX_LOG(kLogError, "%s(): Setting up security policy & associations failed");
    decrementReference(link, iface, family);
    return fail();
  }
  // Tells how much to take back besides security and the reference. kC: nothing more; kB: the
  // forwarding of the connection address; kA: that and the WLAN link-local forwarding, if it was
  // added. Each later required step runs only while this is kNone, so the first failure leads
  // straight to the undo block.
  enum class Undo { kNone, kA, kB, kC };
  Undo undo = Undo::kNone;
  // 7. Ports held for the modem.
  auto [ports, count] = proxy_socket_.convertPortsToDfsSockets();
  if (count == 0) {
    IFMX_LOG(kLogDebug, "%s(): No DFS sockets allocated");
  } else {
    const int rc = datapathProxyAddPorts(ports.get(), count);
    if (rc != 0) {
      IFMX_LOG(kLogError, "%s(): datapathProxyAddPorts failed with error %d", rc);
      undo = Undo::kC;
    }
  }
  ports.reset();
  // 8. Forwarding of the connection address.
  if (undo == Undo::kNone) {
    const int rc = datapathProxyAddFwdInfo(type_byte, iface, address);
    if (rc != 0) {
      IFMX_LOG(kLogError, "%s(): datapathProxyAddFwdInfo failed with error %d", rc);
      // Not kB: the address that failed to be added needs no removal.
      undo = Undo::kC;
    }
  }
  // 9. The WLAN link-local address of a local breakout over IPv6.
  if (undo == Undo::kNone && technology == WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01 &&
      family == AF_INET6) {
    auto [ll, present] = getWlanLocalV6(*connection);
    if (present) {
      IFMX_LOG(kLogInfo, "%s(): Enabling forwarding for WLAN Link Local IP");
      const int rc = datapathProxyAddFwdInfo(type_byte, iface, ll);
      if (rc != 0) {
        IFMX_LOG(kLogError, "%s(): datapathProxyAddFwdInfo failed with error %d", rc);
        undo = Undo::kB;
      } else {
        // Set only after the forwarding was added, so a non-empty text means there is one to
        // remove.
        wlan_ll = ll;
      }
    } else {
      // Not a failure: undo stays kNone and only the connection address is forwarded.
      IFMX_LOG(kLogError, "%s(): Failed to get Link Local IPv6 address for WLAN");
    }
  }
  // 10. Datapath device of the transport.
  if (undo == Undo::kNone) {
    const int rc = updateDatapathProxyDevice(technology, type_byte, transport, true);
    if (rc != 0) {
      IFMX_LOG(kLogError, "%s(): datapathProxySetDevice failed with error %d", rc);
      undo = Undo::kA;
    }
  }
  // 11. Netd forwarding.
  if (undo == Undo::kNone && !updateNetdForwarding(technology, true)) {
    IFMX_LOG(kLogError, "%s(): Setting forwarding failed");
    // Taken back here because kA also covers a failed device step, which has no device to remove.
    updateDatapathProxyDevice(technology, type_byte, transport, false);
    undo = Undo::kA;
  }
  if (undo != Undo::kNone) {
    // The link-local address was added last and goes first.
    if (undo == Undo::kA && !wlan_ll.empty()) {
      datapathProxyDelFwdInfo(type_byte, iface, wlan_ll);
    }
    if (undo == Undo::kA || undo == Undo::kB) {
      datapathProxyDelFwdInfo(type_byte, iface, address);
    }
    // The shared state count is read before the reference is dropped, matching the install, which
    // read it after the reference was taken.
    uninstallSecurity(*sa, technology, address, family, getSharedStateCount(link) < 2);
    decrementReference(link, iface, family);
    return fail();
  }
  // 12. Filters.
  if (technology != WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
    if (filters != nullptr) {
      proxy_socket_.updateDfsReverseIpTransportFilters(
          filters->filter_rules_valid, filters->filter_rules_len, filters->filter_rules, 0);
    } else {
      // Without a filter record the filters are still updated, with an empty set.
      proxy_socket_.updateDfsReverseIpTransportFilters(0, 0, nullptr, 0);
    }
  }
  // 13. Gateway route.
  if (!updateGatewayMtuRoute(transport, technology, *sa, true)) {
    // A route that cannot be added does not stop the bring-up.
    IFMX_LOG(kLogError, "%s(): Could not add MTU clamping route");
  }
  // 14. Flow priority.
  if (prio_.llcConfig() != 0) {
    if (!updateShsFlowInfo(technology, *sa, true)) {
      IFMX_LOG(kLogError, "%s(): Could not enable prioritization");
    }
  } else {
    IFMX_LOG(kLogError, "%s(): Not enabling prioritization\n");
  }
  // 15. NAT exemption of an IPv4 tunnel address (a parsed address only).
  if (family == AF_INET && technology != WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
    // Serves only as a check, its value is not used: inet_pton accepts nothing but dotted decimal,
    // so only digits and dots are put into the command text.
    struct in_addr parsed;
    if (inet_pton(AF_INET, address.c_str(), &parsed) == 1) {
      queueIptablesJob("iptables -w -t nat -A ostr_ifmx_masquerade_skip -s " + address +
                       " -j ACCEPT");
    }
  }
  IFMX_LOG(kLogTrace,
           "%s(): link %u iface %s tech %s transport %s addr %s connection ip %u addr %s passed",
           static_cast<unsigned>(link), iface.c_str(), tech_name.c_str(), transport.c_str(),
           transport_address.c_str(), static_cast<unsigned>(family), address.c_str());
  return true;
}

}  // namespace Ifmx
