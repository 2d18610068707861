// Bringing the module and the kernel back into agreement: the start-up
// replay of the recovery file, the modem leaving and coming back into
// service, netd reached at construction and routing rule notifications.

#include <linux/fib_rules.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <string>

#include "ifmx/DatapathProxy.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "ifmx/RTNetlinkHelper.h"

namespace Ifmx {

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogDebug = 2;
constexpr int kLogError = 4;

constexpr size_t kNameOffset = 8;
constexpr size_t kNameSize = 16;
constexpr size_t kTransportOffset = 24;
constexpr size_t kAddressOffset = 40;
constexpr size_t kAddressSize = 46;
constexpr size_t kConnectionOffset = 88;
constexpr size_t kSecurityAssociationOffset = 164;
constexpr int kHighestLink = 255;
constexpr uint32_t kTransportTableBase = 1000;
constexpr uint32_t kTransportRulePriority = 31000;

FileEntry header(uint8_t family, uint8_t link, int32_t type) {
  FileEntry entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.valid = 1;
  entry.ip = family;
  entry.link = link;
  entry.type = type;
  return entry;
}

std::string textAt(const FileEntry& entry, size_t offset, size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(&entry) + offset;
  return std::string(bytes, strnlen(bytes, size));
}

}  // namespace

void ModemProxy::moduleLoad(int firstPlusOne, int count, int llcConfig) {
  std::lock_guard<std::mutex> lock(mutex_);
  prio_.setLlcConfig(llcConfig);
  const int first = firstPlusOne - 1;
  const int end = first + count;
  IFMX_LOG(kLogTrace, "%s(): initialReverseLink %d maxReverseLinks %d", first, end);
  if (IfmxRecovery::getInstance() == nullptr) {
    IFMX_LOG(kLogError, "%s(): No recovery store: nothing to replay");
    return;
  }
  // Link ids are 8 bits wide: the count runs in an int and stops at the
  // last id there is.
  for (int id = first < 0 ? 0 : first; id < end && id <= kHighestLink; ++id) {
    for (uint8_t family : {uint8_t{2}, uint8_t{10}}) {
      FileEntry entry = header(family, static_cast<uint8_t>(id), kRecoveryTypeReference);
      if (IfmxRecovery::getInstance()->getEntry(entry) != 0 || entry.valid != 1) {
        continue;
      }
      IFMX_LOG(kLogTrace, "%s(): Got entry from recovery file");
      wds_reverse_ip_transport_connection_ind_msg_v01 connection;
      wds_ipsec_static_sa_config_ex_info_ind_msg_v01 sa;
      const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
      std::memcpy(&connection, bytes + kConnectionOffset, sizeof(connection));
      std::memcpy(&sa, bytes + kSecurityAssociationOffset, sizeof(sa));
      if (!setReference(entry.link, textAt(entry, kNameOffset, kNameSize), entry.ip,
                        textAt(entry, kAddressOffset, kAddressSize),
                        textAt(entry, kTransportOffset, kNameSize), &connection, sa)) {
        IFMX_LOG(kLogError, "%s(): Could not set references for link %u",
                 static_cast<unsigned>(entry.link));
      }
      invalidateRecoveryEntry(header(family, static_cast<uint8_t>(id), kRecoveryTypeReference));
    }
  }
  FileEntry network = header(local_network_family_, kLocalNetworkLink, kRecoveryTypeLocalNetwork);
  if (IfmxRecovery::getInstance()->getEntry(network) == 0) {
    IFMX_LOG(kLogTrace, "%s(): Got local network type from recovery file");
    uint64_t handle = 0;
    std::memcpy(&handle, network.payload, sizeof(handle));
    netd_.setLocalNetworkHandle(handle);
  }
  // What the previous instance configured goes; its NAT rules went with the
  // chain the netd step recreated.
  removeAllLinks(false, false);
}

void ModemProxy::removeAllLinks(bool removeNat, bool invalidate) {
  // Each family entry goes once cleaned up: the first-and-last-user state
  // (netd forwarding, datapath devices) counts what is left.
  for (auto& [link, store] : links_) {
    while (!store.families.empty()) {
      const uint8_t family = store.families.begin()->first;
      InterfaceWdsInfo& info = store.families.begin()->second;
      IFMX_LOG(kLogTrace, "%s(): link %u transport %s iface %s family %u addr %s",
               static_cast<unsigned>(link), info.transport.c_str(), store.name.c_str(),
               static_cast<unsigned>(family), info.address.c_str());
      if (invalidate) {
        invalidateRecoveryEntry(header(family, link, kRecoveryTypeReference));
      }
      const std::string wlan_ll = getReferenceWlanLocalV6(link, family);
      cleanup(0, store.name, family, info.transport, info.address, &info.connection,
              info.security_association, getSharedStateCount(link) < 2, removeNat, wlan_ll);
      store.families.erase(store.families.begin());
    }
  }
  links_.clear();
}

void ModemProxy::flushInterfaceConfig() { removeAllLinks(true, true); }

bool ModemProxy::destroyLocalNetworkNolock() {
  invalidateRecoveryEntry(
      header(local_network_family_, kLocalNetworkLink, kRecoveryTypeLocalNetwork));
  return netd_.destroyLocalNetwork();
}

void ModemProxy::netdServiceAvailable() {
  std::lock_guard<std::mutex> lock(mutex_);
  IFMX_LOG(kLogTrace, "%s(): Netd service instance connected");
  iptables_queue_.clear();
  for (const char* command : {"iptables -w -t nat -D POSTROUTING -j ostr_ifmx_masquerade_skip",
                              "iptables -w -t nat -F ostr_ifmx_masquerade_skip",
                              "iptables -w -t nat -X ostr_ifmx_masquerade_skip",
                              "iptables -w -t nat -N ostr_ifmx_masquerade_skip",
                              "iptables -w -t nat -I POSTROUTING 1 -j ostr_ifmx_masquerade_skip"}) {
    iptablesExec(command);
  }
  auto [mark, mark_found] = netd_.getLocalNetworkMark();
  if (!mark_found) {
    mark = 0;
  }
  IFMX_LOG(kLogTrace, "%s(): Local network mark %u", mark);
  netd_.resetNetworks();
  if (mark != 0) {
    IFMX_LOG(kLogTrace, "%s(): Creating local network");
    invalidateRecoveryEntry(
        header(local_network_family_, kLocalNetworkLink, kRecoveryTypeLocalNetwork));
    createLocalNetworkNoLock();
  } else {
    IFMX_LOG(kLogTrace, "%s(): Not recreating any networks");
  }
  generateNetdRestartMeta(netd_restart_links_, links_, false);
  generateNetdRestartMeta(links_, netd_restart_links_, true);
}

void ModemProxy::handleNetlinkIndications(Event* event) {
  if (event == nullptr || event->getMessage() == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const struct nlmsghdr* message = event->getMessage();
  const unsigned type = event->getMsgType();
  IFMX_LOG(kLogTrace, "%s(): Got event nlType %u", type);
  if (type == RTM_DELRULE) {
    IFMX_LOG(kLogTrace, "%s(): RTM_DELRULE is not supported");
    return;
  }
  if (type != RTM_NEWRULE) {
    IFMX_LOG(kLogError, "%s(): Received unknown kernel event [%u]!", type);
    return;
  }
  if (message->nlmsg_len < NLMSG_LENGTH(sizeof(struct fib_rule_hdr))) {
    IFMX_LOG(kLogError, "%s(): Truncated rule notification of %u bytes", message->nlmsg_len);
    return;
  }
  const auto* rule = static_cast<const struct fib_rule_hdr*>(NLMSG_DATA(message));
  uint32_t family = rule->family;
  uint32_t table = rule->table;
  uint32_t priority = 0;
  uint32_t mark = 0;
  uint32_t mask = 0;
  int length = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(*rule)));
  for (const auto* attr = reinterpret_cast<const struct rtattr*>(
           reinterpret_cast<const uint8_t*>(rule) + NLMSG_ALIGN(sizeof(*rule)));
       RTA_OK(attr, length); attr = RTA_NEXT(attr, length)) {
    if (RTA_PAYLOAD(attr) < sizeof(uint32_t)) {
      continue;
    }
    uint32_t value;
    std::memcpy(&value, RTA_DATA(attr), sizeof(value));
    switch (attr->rta_type) {
      case FRA_TABLE:
        table = value;
        break;
      case FRA_PRIORITY:
        priority = value;
        break;
      case FRA_FWMARK:
        mark = value;
        break;
      case FRA_FWMASK:
        mask = value;
        break;
      default:
        break;
    }
  }
  IFMX_LOG(kLogDebug, "%s(): family %u table %u prio %u fwmark 0x%04x/0x%04x", family, table,
           priority, mark, mask);
  if (table <= kTransportTableBase) {
    return;
  }
  auto [address, iface, found] = getAddress(table - kTransportTableBase, static_cast<int>(family));
  if (!found) {
    return;
  }
  if (priority != kTransportRulePriority) {
    IFMX_LOG(kLogTrace, "%s(): Prio %u is not supported", priority);
    return;
  }
  const int routes = updateTransportRoutes(address, static_cast<int>(family), mark, mask, iface);
  IFMX_LOG(kLogDebug, "%s(): Updated %d matching routes for address %s dev %s", routes,
           address.c_str(), iface.c_str());
  auto [rule_mark, rule_mask, rule_found] = RTNetlinkGetRule(iface);
  if (!rule_found) {
    IFMX_LOG(kLogError, "%s(): Unable to get mark for dev %s", iface.c_str());
    return;
  }
  const int states =
      updateTransportStates(address, static_cast<int>(family), rule_mark, rule_mask, iface);
  IFMX_LOG(kLogDebug, "%s(): Updated %d matching states for address %s dev %s", states,
           address.c_str(), iface.c_str());
}

}  // namespace Ifmx
