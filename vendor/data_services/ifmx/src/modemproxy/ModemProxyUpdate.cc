// Reverse link update (interface event 19): the tunnel of a link moves to a
// new local address, and possibly a new transport and new SPIs, without
// being torn down.

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <tuple>

#include "ifmx/DatapathProxy.h"
#include "ifmx/HookRecords.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "ifmx/RTNetlinkHelper.h"
#include "ifmx/XFRMHelper.h"

namespace Ifmx {

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogInfo = 3;
constexpr int kLogError = 4;

}  // namespace

// Runs in two halves under the module lock. The first checks the event and looks up the new
// address, transport and mark; the second removes what hangs on the old transport, moves the
// kernel's IPsec objects, records the link anew and builds up the new transport. On success the
// caller's connection and association records hold the new values.
bool ModemProxy::ifaceUpdate(uint8_t link, const std::string& iface, void* data) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto* record = static_cast<ReverseLinkHookRecord*>(data);
  wds_update_ipsec_sa_ind_msg_v01* update = record->update;
  wds_reverse_ip_transport_connection_ind_msg_v01* connection = record->connection;
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01* sa = record->security_association;
  const int family = record->family;
  const int32_t technology = update != nullptr ? update->technology_name : 0;
  const unsigned technology_valid = update != nullptr ? update->technology_name_valid : 0;
  const std::string tech_name = wdsTechNameToString(technology);
  std::string address;
  std::string transport;
  std::string new_local;
  int last_family = family;
  // Captures by reference, so the line shows whatever is known when a step fails. The variables it
  // prints are declared ahead of it for that reason and are filled in as the update proceeds.
  auto fail = [&]() {
    IFMX_LOG(kLogError,
             "%s(): link %u iface %s tech (%s:%u) transport %s addr %s connection ip %u addr %s "
             "failed",
             static_cast<unsigned>(link), iface.c_str(), tech_name.c_str(), technology_valid,
             transport.c_str(), new_local.c_str(), static_cast<unsigned>(last_family),
             address.c_str());
    return false;
  };
  // 1. The update's technology.
  if (update == nullptr || connection == nullptr || sa == nullptr || technology_valid == 0) {
    IFMX_LOG(kLogError, "%s(): updated tech name not marked valid");
    return fail();
  }
  const int net_type = techNameToNetworkTypeByte(technology);
  // The sign must be tested before the cast: -1 would turn into the type byte 255 and look like a
  // real network type.
  if (net_type < 0) {
    IFMX_LOG(kLogError, "%s(): Unknown technology %s", tech_name.c_str());
    return fail();
  }
  const auto type_byte = static_cast<uint8_t>(net_type);
  // 2. What the link recorded.
  std::tie(address, transport) = getReferenceInfo(link, iface, family);
  IFMX_LOG(kLogTrace, "%s(): Cached connection address %s and current transport %s",
           address.c_str(), transport.c_str());
  // 3-5. The new local address, its transport and the transport's mark.
  auto [local_text, local_family, local_ok] = getAddress(update->new_local_addr);
  if (!local_ok) {
    IFMX_LOG(kLogError, "%s(): Failed to convert address!");
    return fail();
  }
  // Copied out of the binding because fail() can print only variables declared before it. From
  // here on the failure line shows the new address and its family.
  new_local = local_text;
  last_family = local_family;
  // The event carries no transport name; the interface is found through the new local address, so
  // that address must already be configured on it.
  auto [new_transport, transport_found] = getTransport(new_local);
  if (!transport_found) {
    IFMX_LOG(kLogError, "%s(): Failed to find transport with address %s!", new_local.c_str());
    return fail();
  }
  // Looked up before anything is taken down, because the states can't be re-marked for the new
  // transport without it.
  auto [mark, mask, mark_found] = RTNetlinkGetRule(new_transport);
  if (!mark_found) {
    IFMX_LOG(kLogError, "%s(): Unable to get mark for transport %s", new_transport.c_str());
    return fail();
  }
  // 6. The old local address.
  auto [old_local, old_family, old_ok] = getAddress(sa->local_addr);
  (void)old_family;
  // The old address is otherwise used only in the log, but an association whose address can't be
  // read is refused here, ahead of the first change.
  if (!old_ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel local address");
    return fail();
  }
  // Up to this point there have only been lookups, so every earlier return leaves the link working
  // as it was.
  IFMX_LOG(kLogInfo,
           "%s(): Updating connection to %s with local address %s on transport %s with "
           "%u/%u",
           technology == WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01 ? "IWLAN" : "CIWLAN", new_local.c_str(),
           new_transport.c_str(), mark, mask);
  // 8. What belongs to the old transport goes.
  cleanupForUpdate(0, iface, family, transport, address, connection, *sa);
  IFMX_LOG(kLogTrace,
           "%s(): Cleanup for update link %u iface %s tech %s old transport %s connection ip %u "
           "addr %s old local addr %s",
           static_cast<unsigned>(link), iface.c_str(),
           wdsTechNameToString(connection->technology_name).c_str(), transport.c_str(),
           static_cast<unsigned>(family), address.c_str(), old_local.c_str());
  // 9. The merged record.
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 merged = *sa;
  // The copy keeps what the event doesn't carry, such as the algorithms and the destination
  // address; only SPIs, local address and encapsulation fields are replaced. *sa stays as it was
  // for now, because the migration needs the old and the new record side by side.
  merged.rx_spi_valid = update->new_rx_spi_valid;
  merged.rx_spi = update->new_rx_spi;
  merged.tx_spi_valid = update->new_tx_spi_valid;
  merged.tx_spi = update->new_tx_spi;
  merged.local_addr = update->new_local_addr;
  merged.is_udp_encaps_valid = update->is_udp_encaps_valid;
  merged.is_udp_encaps = update->is_udp_encaps;
  merged.udp_encap_port_valid = update->udp_encap_port_valid;
  merged.udp_encap_port = update->udp_encap_port;
  // Changed only after cleanupForUpdate(), which reads the technology from this record and must
  // still see the old one.
  connection->technology_name_valid = update->technology_name_valid;
  connection->technology_name = update->technology_name;
  // 10-12. The kernel's policies and states move to the new address.
  std::string source = address + (family == AF_INET ? "/32" : "/64");
  std::string destination;
  // The caller's association is overwritten only once this has succeeded, so after a failure it
  // still describes the old tunnel.
  if (migrateXFRMInfo(*sa, merged, source, destination, 0) != 0) {
    IFMX_LOG(kLogError, "%s(): Failed to migrate XFRM info");
    return fail();
  }
  *sa = merged;
  // Follows the migration because it works on the new record, with the new SPIs and local address.
  // The mark is that of the new transport, so that the tunnel's packets follow its routing rule.
  if (updateXFRMStates(*sa, static_cast<wds_technology_name_enum_v01>(technology), mark, mask) !=
      0) {
    IFMX_LOG(kLogError, "%s(): Failed to update XFRM mark");
    return fail();
  }
  // 13. The link is recorded on its new transport.
  decrementReference(link, iface, family);
  // The old reference is dropped just before, so the link is counted once, now under the new
  // transport. `address` and `transport` are local copies and outlive the dropped entry.
  if (!incrementReference(link, iface, family, address, new_transport, connection, *sa)) {
    IFMX_LOG(kLogError, "%s(): Could not set network references");
    return fail();
  }
  // The steps below and the failure line now mean the new transport.
  transport = new_transport;
  // 14. The tunnel's destination.
  auto [remote, remote_family, remote_ok] = getAddress(sa->dest_addr);
  if (!remote_ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel destination address");
    return fail();
  }
  last_family = remote_family;
  IFMX_LOG(kLogTrace, "%s(): tunnel destination address %s", remote.c_str());
  IFMX_LOG(kLogTrace, "%s(): tunnel local address %s", new_local.c_str());
  IFMX_LOG(kLogTrace, "%s(): tunnel ip family %d", remote_family);
  // 15. The encapsulation socket of the new address.
  if (sa->udp_encap_port_valid != 0 && sa->is_udp_encaps_valid != 0 && sa->is_udp_encaps != 0) {
    // Opened after the new reference is recorded. The socket of the old address was already closed
    // by cleanupForUpdate() if this link was its last user.
    proxy_socket_.addConnectedUdpEncap(connection->technology_name, remote_family,
                                       sa->udp_encap_port, new_local, remote);
  } else {
    IFMX_LOG(kLogTrace, "%s(): Not adding connected udp encap socket");
  }
  // 16, 17. Forwarding and the device of the new transport.
  int rc = datapathProxyAddFwdInfo(type_byte, iface, address);
  // Puts back the forwarding entry that cleanupForUpdate() removed, with the same connection
  // address. This and the device step are required: a failure ends the update with false.
  if (rc != 0) {
    IFMX_LOG(kLogError, "%s(): datapathProxyAddFwdInfo failed with error %d", rc);
    return fail();
  }
  rc = updateDatapathProxyDevice(technology, type_byte, transport, true);
  if (rc != 0) {
    IFMX_LOG(kLogError, "%s(): datapathProxySetDevice failed with error %d", rc);
    return fail();
  }
  // 18, 19. Route and flow priority.
  if (!route_.updateGatewayRoute(transport, static_cast<uint8_t>(remote_family), remote, true)) {
    // Route and flow priority are best effort: a failure is logged and the update still returns
    // true.
    IFMX_LOG(kLogError, "%s(): Could not add MTU clamping route");
  }
  if (prio_.llcConfig() != 0) {
    if (!updateShsFlowInfo(technology, *sa, true)) {
      IFMX_LOG(kLogError, "%s(): Could not enable prioritization");
    }
  } else {
    IFMX_LOG(kLogError, "%s(): Not enabling prioritization\n");
  }
  IFMX_LOG(kLogTrace,
           "%s(): link %u iface %s tech %s transport %s addr %s connection ip %u addr %s passed",
           static_cast<unsigned>(link), iface.c_str(), tech_name.c_str(), transport.c_str(),
           new_local.c_str(), static_cast<unsigned>(remote_family), address.c_str());
  return true;
}

// Removes only what depends on the old transport: flow priority, route, forwarding, device and
// possibly the socket. Policies and states stay because they are migrated, and the reference stays
// because the caller replaces it later. The NAT exemption stays too, as the connection address is
// unchanged. Must run while `sa` and `connection` still hold the old values.
void ModemProxy::cleanupForUpdate(uint8_t /*link*/, const std::string& iface, int /*family*/,
                                  const std::string& transport, const std::string& address,
                                  const wds_reverse_ip_transport_connection_ind_msg_v01* connection,
                                  wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa) {
  const int32_t technology = connection != nullptr ? connection->technology_name : 0;
  const int net_type = techNameToNetworkTypeByte(technology);
  // The type is tested along with the valid flag, so a negative value never reaches the cast
  // below.
  if (connection == nullptr || connection->technology_name_valid == 0 || net_type < 0) {
    IFMX_LOG(kLogError, "%s(): Unknown technology (%s:%u)", wdsTechNameToString(technology).c_str(),
             connection != nullptr ? static_cast<unsigned>(connection->technology_name_valid) : 0u);
    return;
  }
  const auto type_byte = static_cast<uint8_t>(net_type);
  auto [remote, remote_family, remote_ok] = getAddress(sa.dest_addr);
  (void)remote_family;
  // A failed conversion is only logged; the steps that don't need the address still run.
  if (!remote_ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel destination address");
  }
  IFMX_LOG(kLogTrace, "%s(): tunnel destination address %s", remote.c_str());
  auto [local, local_family, local_ok] = getAddress(sa.local_addr);
  if (!local_ok) {
    IFMX_LOG(kLogError, "%s(): Unable to get tunnel local address");
  }
  IFMX_LOG(kLogTrace, "%s(): tunnel local address %s ip %d", local.c_str(), local_family);
  if (prio_.llcConfig() != 0) {
    if (!updateShsFlowInfo(technology, sa, false)) {
      IFMX_LOG(kLogError, "%s(): Could not remove prioritization");
    }
  } else {
    IFMX_LOG(kLogError, "%s(): Not prioritization, Ignore\n");
  }
  // The final false removes the route to the tunnel's destination over the old transport;
  // ifaceUpdate() adds the new one later with true.
  if (!route_.updateGatewayRoute(transport, static_cast<uint8_t>(local_family), remote, false)) {
    IFMX_LOG(kLogError, "%s(): Could not remove gateway route via %s", transport.c_str());
  }
  if (!updateNetdForwarding(technology, false)) {
    IFMX_LOG(kLogError, "%s(): Unsetting forwarding failed");
  }
  // Releases the old device here, since ifaceUpdate() sets the new transport's device through the
  // same helper with true.
  int rc = updateDatapathProxyDevice(technology, type_byte, transport, false);
  if (rc != 0) {
    IFMX_LOG(kLogError, "%s(): datapathProxyUnsetDevice failed with error %d", rc);
  }
  rc = datapathProxyDelFwdInfo(type_byte, iface, address);
  if (rc != 0) {
    IFMX_LOG(kLogError, "%s(): datapathProxyDelFwdInfo failed with error %d", rc);
  }
  // The link's reference is still counted at this point, so 1 means no other link uses the old
  // tunnel. With 2 the socket stays open for the other one.
  if (getTechReference(technology, local_family, local, remote, sa.udp_encap_port) == 1) {
    proxy_socket_.removeConnectedUdpEncap(sa.udp_encap_port);
  }
}

}  // namespace Ifmx
