// The interface reference store of the modem proxy module: per reverse link,
// one reference per address family, each mirrored by a recovery entry of
// type 2:
//   0 valid, 1 family, 2 link, 4-7 type 2, 8-23 interface name,
//   24-39 transport name, 40-85 connection address text,
//   88-163 connection record, 164-4031 security association record.
// The copy of the security association in the entry carries no key bytes:
// the replay after a restart only removes state and never needs them.
// Every operation runs under the module lock held by its caller.

#include <cstdio>
#include <cstring>

#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"

namespace Ifmx {
namespace {

constexpr int kLogTrace = 1;
constexpr int kLogInfo = 3;
constexpr size_t kNameOffset = 8;
constexpr size_t kNameSize = 16;
constexpr size_t kTransportOffset = 24;
constexpr size_t kAddressOffset = 40;
constexpr size_t kAddressSize = 46;
constexpr size_t kConnectionOffset = 88;
constexpr size_t kSecurityAssociationOffset = 164;
static_assert(kSecurityAssociationOffset + sizeof(wds_ipsec_static_sa_config_ex_info_ind_msg_v01) ==
              sizeof(FileEntry));

void copyText(FileEntry& entry, size_t offset, size_t size, const std::string& text) {
  auto* bytes = reinterpret_cast<uint8_t*>(&entry);
  std::snprintf(reinterpret_cast<char*>(bytes + offset), size, "%s", text.c_str());
}

// The record with every key byte and key length cleared.
wds_ipsec_static_sa_config_ex_info_ind_msg_v01 withoutKeys(
    const wds_ipsec_static_sa_config_ex_info_ind_msg_v01& record) {
  wds_ipsec_static_sa_config_ex_info_ind_msg_v01 copy = record;
  std::memset(&copy.crypto_key_rx, 0, sizeof(copy.crypto_key_rx));
  std::memset(&copy.crypto_key_tx, 0, sizeof(copy.crypto_key_tx));
  std::memset(&copy.hash_key_rx, 0, sizeof(copy.hash_key_rx));
  std::memset(&copy.hash_key_tx, 0, sizeof(copy.hash_key_tx));
  return copy;
}

FileEntry referenceHeader(uint8_t link, int family) {
  FileEntry entry;
  std::memset(&entry, 0, sizeof(entry));
  entry.valid = 1;
  entry.ip = static_cast<uint8_t>(family);
  entry.link = link;
  entry.type = ModemProxy::kRecoveryTypeReference;
  return entry;
}

}  // namespace

bool ModemProxy::incrementReference(
    uint8_t link, const std::string& iface, int family, const std::string& address,
    const std::string& transport, const wds_reverse_ip_transport_connection_ind_msg_v01* connection,
    const wds_ipsec_static_sa_config_ex_info_ind_msg_v01& security_association) {
  const bool first = links_.count(link) == 0;
  if (first && !iffUp(iface)) {
    return false;
  }
  if (!setReference(link, iface, family, address, transport, connection, security_association)) {
    if (first) {
      iffDown(iface);
    }
    return false;
  }
  FileEntry entry = referenceHeader(link, family);
  copyText(entry, kNameOffset, kNameSize, iface);
  copyText(entry, kTransportOffset, kNameSize, transport);
  copyText(entry, kAddressOffset, kAddressSize, address);
  auto* bytes = reinterpret_cast<uint8_t*>(&entry);
  if (connection != nullptr) {
    std::memcpy(bytes + kConnectionOffset, connection, sizeof(*connection));
  }
  const wds_ipsec_static_sa_config_ex_info_ind_msg_v01 stored = withoutKeys(security_association);
  std::memcpy(bytes + kSecurityAssociationOffset, &stored, sizeof(stored));
  writeRecoveryEntry(entry);
  return true;
}

bool ModemProxy::setReference(
    uint8_t link, const std::string& iface, int family, const std::string& address,
    const std::string& transport, const wds_reverse_ip_transport_connection_ind_msg_v01* connection,
    const wds_ipsec_static_sa_config_ex_info_ind_msg_v01& security_association) {
  auto [it, created] = links_.try_emplace(link);
  if (created) {
    it->second.name = iface;
  }
  auto info = std::make_unique<InterfaceWdsInfo>();
  info->address = address;
  info->transport = transport;
  if (connection != nullptr) {
    info->connection = *connection;
  } else {
    std::memset(&info->connection, 0, sizeof(info->connection));
  }
  info->security_association = security_association;
  const bool inserted =
      it->second.families.emplace(static_cast<uint8_t>(family), std::move(*info)).second;
  if (!inserted && created) {
    links_.erase(it);
  }
  return inserted;
}

void ModemProxy::decrementReference(uint8_t link, const std::string& iface, int family) {
  auto it = links_.find(link);
  if (it == links_.end()) {
    return;
  }
  auto reference = it->second.families.find(static_cast<uint8_t>(family));
  if (reference != it->second.families.end()) {
    invalidateRecoveryEntry(referenceHeader(link, family));
    it->second.families.erase(reference);
  }
  if (it->second.families.empty()) {
    iffDown(iface);
    links_.erase(it);
  }
}

std::pair<std::string, std::string> ModemProxy::getReferenceInfo(uint8_t link,
                                                                 const std::string& /*iface*/,
                                                                 int family) {
  auto it = links_.find(link);
  if (it == links_.end()) {
    return {"", ""};
  }
  auto reference = it->second.families.find(static_cast<uint8_t>(family));
  if (reference == it->second.families.end()) {
    return {"", ""};
  }
  return {reference->second.address, reference->second.transport};
}

std::string ModemProxy::getReferenceWlanLocalV6(uint8_t link, int family) {
  auto it = links_.find(link);
  if (it == links_.end()) {
    return "";
  }
  auto reference = it->second.families.find(static_cast<uint8_t>(family));
  if (reference == it->second.families.end() ||
      reference->second.connection.technology_name != WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
    return "";
  }
  return getWlanLocalV6(reference->second.connection).first;
}

int ModemProxy::getLinkReference(uint8_t link) {
  auto it = links_.find(link);
  return it == links_.end() ? 0 : static_cast<int>(it->second.families.size());
}

int ModemProxy::getSharedStateCount(uint8_t link) {
  auto it = links_.find(link);
  if (it == links_.end()) {
    return 0;
  }
  int count = 0;
  for (uint8_t family : {uint8_t{2}, uint8_t{10}}) {
    auto reference = it->second.families.find(family);
    if (reference != it->second.families.end() &&
        reference->second.connection.is_shared_valid != 0 &&
        reference->second.connection.is_shared != 0) {
      ++count;
    }
  }
  return count;
}

bool ModemProxy::updateSharedState(uint8_t link) { return getSharedStateCount(link) < 2; }

bool ModemProxy::getIsSharedState(uint8_t link) { return getSharedStateCount(link) != 0; }

template <typename Match>
int ModemProxy::countReferences(int32_t technology, Match match) {
  int count = 0;
  for (auto& [link, store] : links_) {
    (void)link;
    for (auto& [family, info] : store.families) {
      if (info.connection.technology_name == technology && match(family, info)) {
        ++count;
      }
    }
  }
  return count;
}

int ModemProxy::getTechReference(int32_t technology) {
  return countReferences(technology, [](uint8_t, const InterfaceWdsInfo&) { return true; });
}

int ModemProxy::getTechReference(int32_t technology, int family) {
  return countReferences(technology,
                         [family](uint8_t own, const InterfaceWdsInfo&) { return own == family; });
}

int ModemProxy::getTechReference(int32_t technology, const std::string& transport) {
  return countReferences(technology, [&transport](uint8_t, const InterfaceWdsInfo& info) {
    return info.transport == transport;
  });
}

int ModemProxy::getTechReference(int32_t technology, int family, const std::string& remote) {
  return countReferences(technology, [&](uint8_t, const InterfaceWdsInfo& info) {
    auto [text, own_family, ok] = getAddress(info.security_association.dest_addr);
    return ok && own_family == family && text == remote;
  });
}

int ModemProxy::getTechReference(int32_t technology, const std::string& /*unused*/, int family) {
  return countReferences(technology, [&](uint8_t, const InterfaceWdsInfo& info) {
    auto [text, own_family, ok] = getAddress(info.security_association.local_addr);
    (void)text;
    return ok && own_family == family;
  });
}

int ModemProxy::getTechReference(int32_t technology, int family, const std::string& local,
                                 const std::string& remote, uint16_t port) {
  return countReferences(technology, [&](uint8_t, const InterfaceWdsInfo& info) {
    auto [local_text, local_family, local_ok] = getAddress(info.security_association.local_addr);
    auto [remote_text, remote_family, remote_ok] = getAddress(info.security_association.dest_addr);
    return local_ok && remote_ok && local_family == family && remote_family == family &&
           local_text == local && remote_text == remote &&
           info.security_association.udp_encap_port == port;
  });
}

void ModemProxy::writeRecoveryEntry(const FileEntry& entry) {
  if (IfmxRecovery::getInstance()->writeEntry(entry) == 0) {
    IFMX_LOG(kLogTrace, "%s(): Wrote entry [valid %u ip %u link %u type %u] to recovery file",
             entry.valid, entry.ip, entry.link, static_cast<unsigned>(entry.type));
  } else {
    IFMX_LOG(kLogInfo,
             "%s(): Could not write entry [valid %u ip %u link %u type %u] to recovery file",
             entry.valid, entry.ip, entry.link, static_cast<unsigned>(entry.type));
  }
}

void ModemProxy::invalidateRecoveryEntry(const FileEntry& entry) {
  if (IfmxRecovery::getInstance()->invalidateEntry(entry) == 0) {
    IFMX_LOG(kLogTrace, "%s(): Invalidated entry [valid %u ip %u link %u type %u] in recovery file",
             entry.valid, entry.ip, entry.link, static_cast<unsigned>(entry.type));
  } else {
    IFMX_LOG(kLogInfo,
             "%s(): Could not invalidate entry [valid %u ip %u link %u type %u] in recovery file",
             entry.valid, entry.ip, entry.link, static_cast<unsigned>(entry.type));
  }
}

}  // namespace Ifmx
