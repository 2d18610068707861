// IPsec objects of a reverse link: the states and policies of its security
// association, installed all or nothing, and the tunnel's connected UDP
// encapsulation socket; removed best effort; states re-marked when the
// transport's routing rule changes. Every operation runs with the module
// lock held by its caller.

#include <string>

#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "ifmx/RTNetlinkHelper.h"
#include "ifmx/XFRMHelper.h"

namespace Ifmx {

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogError = 4;
// Zero in an XFRM selector matches every IP protocol. Adding and removing pass the same value
// because the kernel finds a policy by its selector and direction; a different value on one side
// would miss the policy.
constexpr uint8_t kAnyProtocol = 0;

// The connection address as a policy selector.
std::string selectorOf(const std::string& address, int family) {
  return address + (family == AF_INET ? "/32" : "/64");
}

// Tests the presence flags only, not the values behind them. The UDP encapsulation fields are left
// out because a tunnel without them is complete; installSecurity() looks at them separately at the
// end.
bool hasKeyParameters(const wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa) {
  return sa.rx_spi_valid != 0 && sa.tx_spi_valid != 0 && sa.ipsec_protocol_valid != 0 &&
         sa.encap_mode_valid != 0 && sa.dest_addr_valid != 0 && sa.local_addr_valid != 0 &&
         sa.hash_algo_valid != 0 && sa.crypto_algo_valid != 0;
}

}  // namespace

// `family` belongs to the connection address inside the tunnel and shapes the selector, while the
// tunnel's own family comes from its local address and is what the socket uses. Whatever can be
// looked up or converted is done before the first kernel change, so those failures need no
// undoing.
bool ModemProxy::installSecurity(wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa,
                                 int32_t technology, const std::string& address, int family,
                                 bool addEncapSocket, bool installStates,
                                 const std::string& transport) {
  std::string selector = selectorOf(address, family);
  std::string any;
  // Local breakout uses no IPsec here, so having nothing to install counts as success. The test
  // comes before the parameter check because such a link may carry an incomplete record.
  if (technology == WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
    return true;
  }
  if (!hasKeyParameters(sa)) {
    IFMX_LOG(kLogError, "%s(): Missing key security parameters");
    return false;
  }
  auto [remote, remote_family, remote_ok] = getAddress(sa.dest_addr);
  (void)remote_family;
  // Both tunnel addresses are converted before any state or policy is sent, although they are
  // needed only for the socket at the end. A bad address thus ends the call with nothing to take
  // back.
  if (!remote_ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel destination address");
    return false;
  }
  IFMX_LOG(kLogTrace, "%s(): tunnel destination address %s", remote.c_str());
  auto [local, local_family, local_ok] = getAddress(sa.local_addr);
  if (!local_ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel local address");
    return false;
  }
  IFMX_LOG(kLogTrace, "%s(): tunnel local address %s", local.c_str());
  IFMX_LOG(kLogTrace, "%s(): tunnel ip family %d", local_family);
  const auto tech = static_cast<wds_technology_name_enum_v01>(technology);
  if (installStates) {
    // The mark and mask of the transport's routing rule go into the states, not the policies, so
    // the lookup is needed only when states are installed. Without a rule the call stops before it
    // sends any XFRM request.
    auto [mark, mask, found] = RTNetlinkGetRule(transport);
    if (!found) {
      IFMX_LOG(kLogError, "%s(): Unable to get mark for transport %s", transport.c_str());
      return false;
    }
    // XFRM_STATE_NEW creates the states; updateTransportStates() uses XFRM_STATE_UPDATE to re-mark
    // those that exist.
    if (addXFRMStates(sa, tech, mark, mask, XFRM_STATE_NEW) != 0) {
      IFMX_LOG(kLogError, "%s(): Failed to add states");
      return false;
    }
  } else {
    IFMX_LOG(kLogTrace, "%s(): Skipping state installation");
  }
  // Outbound: the connection address is the first selector and the flag is true. The inbound call
  // below swaps the two selectors and passes false.
  if (addXFRMPolicies(sa, selector, any, kAnyProtocol, true) != 0) {
    IFMX_LOG(kLogError, "%s(): Failed to add tx policies");
    // States are taken back only if this call installed them. With installStates false they come
    // from an earlier install and may still carry another user's traffic.
    if (installStates) {
      removeXFRMStates(sa);
    }
    return false;
  }
  if (addXFRMPolicies(sa, any, selector, kAnyProtocol, false) != 0) {
    IFMX_LOG(kLogError, "%s(): Failed to add rx policies");
    // Undoing runs backwards: the outbound policies added just above go first, then the states
    // they refer to.
    removeXFRMPolicies(selector, any, kAnyProtocol, true);
    if (installStates) {
      removeXFRMStates(sa);
    }
    return false;
  }
  IFMX_LOG(kLogTrace, "%s(): Completed security information installation");
  // All three fields must be set. A record with port 4500 marked valid but is_udp_encaps 0 ends
  // here with success and no socket.
  if (sa.udp_encap_port_valid == 0 || sa.is_udp_encaps_valid == 0 || sa.is_udp_encaps == 0) {
    IFMX_LOG(kLogTrace, "%s(): Not adding connected udp encap socket");
    return true;
  }
  // Lets a caller leave the socket alone even when the association asks for encapsulation.
  if (addEncapSocket) {
    proxy_socket_.addConnectedUdpEncap(technology, local_family, sa.udp_encap_port, local, remote);
  }
  return true;
}

// Returns true in every case: a failed step is logged and the next one still runs, so one missing
// policy can't keep the rest installed. The caller must still hold its reference, because the
// socket decision below counts it.
bool ModemProxy::uninstallSecurity(wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa,
                                   int32_t technology, const std::string& address, int family,
                                   bool removeStates) {
  std::string selector = selectorOf(address, family);
  std::string any;
  if (technology == WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
    return true;
  }
  // Reverse order of the installation: inbound policies, outbound policies, then states. The
  // selectors must be given as they were when the policies were added.
  if (removeXFRMPolicies(any, selector, kAnyProtocol, false) != 0) {
    IFMX_LOG(kLogError, "%s(): Failed to remove rx policies");
  }
  if (removeXFRMPolicies(selector, any, kAnyProtocol, true) != 0) {
    IFMX_LOG(kLogError, "%s(): Failed to remove tx policies");
  }
  if (removeStates) {
    // ifaceDown() passes removeStates as false while another user shares the link's states;
    // deleting them then would cut off that user's tunnel.
    if (removeXFRMStates(sa) != 0) {
      IFMX_LOG(kLogError, "%s(): Failed to remove states");
    }
  } else {
    IFMX_LOG(kLogTrace, "%s(): Skipping state removal");
  }
  auto [remote, remote_family, remote_ok] = getAddress(sa.dest_addr);
  (void)remote_family;
  if (!remote_ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel destination address");
    remote.clear();
  }
  IFMX_LOG(kLogTrace, "%s(): tunnel destination address %s", remote.c_str());
  auto [local, local_family, local_ok] = getAddress(sa.local_addr);
  if (!local_ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel local address");
    local.clear();
  }
  IFMX_LOG(kLogTrace, "%s(): tunnel local address %s ip %d", local.c_str(), local_family);
  // The last user of the tunnel's encapsulation socket closes it.
  if (getTechReference(technology, local_family, local, remote, sa.udp_encap_port) == 1) {
    // The count still includes the caller's own reference, which is dropped after this call. So 1
    // means nobody else is left, while 2 means another reference still needs the socket.
    proxy_socket_.removeConnectedUdpEncap(sa.udp_encap_port);
  }
  IFMX_LOG(kLogTrace, "%s(): Completed security information uninstallation");
  return true;
}

// Returns how many recorded associations matched, including those whose update failed. A caller
// can tell from 0 that no tunnel uses the address, but can't read success from a higher number.
// Policies are not touched, as they carry no mark here.
int ModemProxy::updateTransportStates(const std::string& transportAddress, int family,
                                      uint32_t mark, uint32_t mask,
                                      const std::string& /*transport*/) {
  int count = 0;
  for (auto& [link, store] : links_) {
    (void)link;
    for (auto& [reference_family, info] : store.families) {
      (void)reference_family;
      const int32_t technology = info.connection.technology_name;
      if (technology == WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
        continue;
      }
      auto [local, local_family, local_ok] = getAddress(info.security_association.local_addr);
      // The match is on the tunnel's local address and family, not on the transport's name, which
      // this method ignores. An association whose address can't be converted is passed over and
      // not counted.
      if (!local_ok || local_family != family || local != transportAddress) {
        continue;
      }
      const auto tech = static_cast<wds_technology_name_enum_v01>(technology);
      ++count;
      // Updating in place keeps the states alive. Only if that fails are they removed and created
      // again with the new mark, and the creation is tried even when the removal fails.
      if (addXFRMStates(info.security_association, tech, mark, mask, XFRM_STATE_UPDATE) == 0) {
        continue;
      }
      IFMX_LOG(kLogError, "%s(): Failed to update XFRM states for interface ");
      if (removeXFRMStates(info.security_association) != 0) {
        IFMX_LOG(kLogError, "%s(): Failed to remove states");
      }
      if (addXFRMStates(info.security_association, tech, mark, mask, XFRM_STATE_NEW) != 0) {
        IFMX_LOG(kLogError, "%s(): Failed to add states");
      }
    }
  }
  return count;
}

}  // namespace Ifmx
