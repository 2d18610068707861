// Address and link utilities of the modem proxy module: the modem's address
// fields as text, the interface holding an address, the per-interface IPv6
// settings and the interface flags. They run inside the caller's locked
// section, except the tunnel address resolver, which takes the lock.
//
// The IPv6 settings are the kernel's own files of the network namespace the
// daemon runs in, "/proc/sys/net/ipv6/conf/<interface>/<entry>".

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"

namespace Ifmx {
namespace {

// Turns the modem's binary address records into text, and matches addresses with the kernel's
// interfaces. The record readers end in ipv4Text or ipv6Text, while the interface lookups walk a
// getifaddrs list and take each entry's text from numericHost. Address results carry their success
// flag as the last member, and on failure their texts are empty. Bringing a link up changes the
// flags word first and then writes the per-interface IPv6 entries. Only the tunnel address
// resolver reads the module's shared link store; the other functions work on their arguments and
// the kernel's state.
constexpr int kLogTrace = 1;
constexpr int kLogDebug = 2;
constexpr int kLogError = 4;
constexpr size_t kProcPathSize = 512;
constexpr size_t kHostTextSize = 1025;
constexpr int32_t kFamilyCodeIpv4 = 4;
constexpr int32_t kFamilyCodeIpv6 = 6;

// For log lines only: any value but AF_INET reads as AF_INET6, so callers pass one of these two.
const char* familyText(int family) { return family == AF_INET ? "AF_INET" : "AF_INET6"; }

ModemProxy::AddressResult ipv4Text(uint32_t host_order) {
  char text[INET_ADDRSTRLEN] = {};
  const uint32_t network = htonl(host_order);
  if (inet_ntop(AF_INET, &network, text, sizeof(text)) == nullptr) {
    // errno is copied before anything else runs, since the logging call may overwrite it. The
    // other error paths here do the same.
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): Converting IPv4 address to string failed with error - %d %s", error,
             strerror(error));
    return {"", 0, false};
  }
  IFMX_LOG(kLogTrace, "%s(): IPv4 address is %s", text);
  return {text, AF_INET, true};
}

// Takes 16 bytes already in network order, so unlike the IPv4 case nothing is swapped.
ModemProxy::AddressResult ipv6Text(const uint8_t* bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET6, bytes, text, sizeof(text)) == nullptr) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): Converting IPv6 address to string failed with error - %d %s", error,
             strerror(error));
    return {"", 0, false};
  }
  IFMX_LOG(kLogTrace, "%s(): IPv6 address is %s", text);
  return {text, AF_INET6, true};
}

// The numeric text of an interface address; false (logged) on failure.
bool numericHost(const struct sockaddr* address, char* text) {
  const socklen_t length =
      address->sa_family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
  // NI_NUMERICHOST keeps this to formatting, with no name lookup. A scoped IPv6 address may come
  // back with its zone, as in "fe80::1%wlan0".
  const int rc = getnameinfo(address, length, text, kHostTextSize, nullptr, 0, NI_NUMERICHOST);
  if (rc != 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): getnameinfo failed due to error - rc %d %d %s", rc, error,
             strerror(error));
    return false;
  }
  return true;
}

// Sets the interface's flags word; the request's other fields come from a
// read of the current flags, so only the bits asked for change.
bool setIfaceFlags(const std::string& iface, bool up) {
  // The socket is only a handle for the interface ioctls; nothing is sent through it, and its IPv4
  // family does not limit which interface can be named.
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): socket creation failed with error - %d %s", error, strerror(error));
    return false;
  }
  struct ifreq request;
  std::memset(&request, 0, sizeof(request));
  std::snprintf(request.ifr_name, sizeof(request.ifr_name), "%s", iface.c_str());
  bool ok = true;
  // The read has to come first: SIOCSIFFLAGS replaces the whole flags word, so setting IFF_UP
  // alone would drop flags such as IFF_MULTICAST. If the read fails, nothing is written.
  if (ioctl(sock, SIOCGIFFLAGS, &request) != 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): ioctl SIOCGIFFLAGS failed with error - %d %s", error,
             strerror(error));
    ok = false;
  }
  if (ok) {
    if (up) {
      request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    } else {
      request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    }
    if (ioctl(sock, SIOCSIFFLAGS, &request) != 0) {
      const int error = errno;
      IFMX_LOG(kLogError, "%s(): ioctl SIOCSIFFLAGS failed with error - %d %s", error,
               strerror(error));
      ok = false;
    }
  }
  // Reached on success and on either ioctl failure, so the descriptor is closed on each path that
  // opened it.
  close(sock);
  return ok;
}

}  // namespace

// IPv4 wins when both addresses are marked valid; the IPv6 field is then not looked at. With
// neither valid the result is empty, with family 0 and false.
ModemProxy::AddressResult ModemProxy::getAddress(
    const wds_reverse_ip_transport_connection_ind_msg_v01& connection) {
  if (connection.ipv4_addr_valid != 0) {
    return ipv4Text(connection.ipv4_addr);
  }
  if (connection.ipv6_addr_valid != 0) {
    return ipv6Text(connection.ipv6_addr.ipv6_addr);
  }
  IFMX_LOG(kLogError,
           "%s(): No valid address information present IPv4 %u IPv6 %u in transaction %u",
           connection.ipv4_addr_valid, connection.ipv6_addr_valid, connection.transaction_id);
  return {"", 0, false};
}

// Here a family code picks the field, 4 or 6 as the modem numbers them and not the AF_ constants.
// Any other code, 0 of a zeroed record included, is logged and fails.
ModemProxy::AddressResult ModemProxy::getAddress(const wds_ip_addr_type_v01& address) {
  if (address.ip_family == kFamilyCodeIpv6) {
    return ipv6Text(address.ipv6_addr);
  }
  if (address.ip_family == kFamilyCodeIpv4) {
    return ipv4Text(address.ipv4_addr);
  }
  IFMX_LOG(kLogError, "%s(): No valid address information present - family %u",
           static_cast<unsigned>(address.ip_family));
  return {"", 0, false};
}

std::pair<std::string, bool> ModemProxy::getWlanLocalV6(
    const wds_reverse_ip_transport_connection_ind_msg_v01& connection) {
  if (connection.wlan_ipv6_ll_addr_valid == 0) {
    IFMX_LOG(kLogError, "%s(): No valid Wlan Link Local IPv6 information present in transaction %u",
             connection.transaction_id);
    return {"", false};
  }
  auto [text, family, ok] = ipv6Text(connection.wlan_ipv6_ll_addr.ipv6_addr);
  (void)family;
  return {text, ok};
}

// For local breakout the security association is not read at all, so a zeroed one will do there.
// For the other technologies the connection's own addresses are ignored.
ModemProxy::AddressResult ModemProxy::getTransportAddress(
    const wds_reverse_ip_transport_connection_ind_msg_v01& connection,
    const wds_ipsec_static_sa_config_ex_info_ind_msg_v01& security_association) {
  if (connection.technology_name == WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01) {
    return getAddress(connection);
  }
  return getAddress(security_association.local_addr);
}

// Gives the first address of the family on the interface with this index, in the kernel's list
// order, leaving out IPv6 link-local ones. The family must be AF_INET or AF_INET6, as numericHost
// sizes the address by it. Finding none returns false without an error line.
ModemProxy::InterfaceAddressResult ModemProxy::getAddress(unsigned index, int family) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): Could not invoke getifaddrs due to error - %d %s", error,
             strerror(error));
    return {"", "", false};
  }
  InterfaceAddressResult result{"", "", false};
  // The first 64 bits of fe80::/64. fe80::1 matches and is skipped, while fe80:0:0:1::1 differs in
  // the eighth byte and is accepted.
  static const uint8_t kLinkLocalPrefix[8] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0};
  for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Entries without an address have a null ifa_addr, so that test must precede the read of
    // sa_family.
    if (entry->ifa_addr == nullptr || if_nametoindex(entry->ifa_name) != index ||
        entry->ifa_addr->sa_family != family) {
      continue;
    }
    char text[kHostTextSize] = {};
    if (!numericHost(entry->ifa_addr, text)) {
      continue;
    }
    // inet_pton does not accept a zone suffix, so it has to go before the text is parsed for the
    // prefix test.
    removeZoneId(text, static_cast<int>(sizeof(text)));
    if (family == AF_INET6) {
      uint8_t bytes[16] = {};
      inet_pton(AF_INET6, text, bytes);
      if (std::memcmp(bytes, kLinkLocalPrefix, sizeof(kLinkLocalPrefix)) == 0) {
        IFMX_LOG(kLogDebug, "%s(): Skipping link local address %s", text);
        continue;
      }
    }
    // The strings are copied into the result here, before freeifaddrs releases the list that holds
    // ifa_name.
    result = {text, entry->ifa_name, true};
    break;
  }
  freeifaddrs(list);
  return result;
}

// Finds the interface with an address that compareAddressPrefix takes as equal: the same first 64
// bits for IPv6, the same whole address for IPv4. The first match in list order wins.
std::pair<std::string, bool> ModemProxy::getTransport(const std::string& address) {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): Could not invoke getifaddrs due to error - %d %s", error,
             strerror(error));
    return {"", false};
  }
  // Guessed from the colon for the failure line only. The search tries entries of both families,
  // and an address of the other family fails to parse in compareAddressPrefix.
  int wanted_family = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Packet-level entries of the list are left out here, since numericHost can size only the two
    // IP families.
    if (entry->ifa_addr == nullptr ||
        (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
      continue;
    }
    const int family = entry->ifa_addr->sa_family;
    char text[kHostTextSize] = {};
    if (!numericHost(entry->ifa_addr, text)) {
      continue;
    }
    if (!compareAddressPrefix(family, text, address.c_str())) {
      continue;
    }
    char name[IF_NAMESIZE] = {};
    if (std::snprintf(name, sizeof(name), "%s", entry->ifa_name) >=
        static_cast<int>(sizeof(name))) {
      IFMX_LOG(kLogError, "%s(): String truncation occurred");
      break;
    }
    IFMX_LOG(kLogTrace, "%s() Found matching interface %s for IP %s family %s", name,
             address.c_str(), familyText(family));
    freeifaddrs(list);
    return {name, true};
  }
  freeifaddrs(list);
  IFMX_LOG(kLogError, "%s(): Could not find matching interface for IP %s family %s",
           address.c_str(), familyText(wanted_family));
  return {"", false};
}

// Both texts must parse in the given family. A null is logged, while a text that does not parse is
// quietly unequal, which lets getTransport try each entry without filling the log.
bool ModemProxy::compareAddressPrefix(int family, const char* first, const char* second) {
  if (first == nullptr || second == nullptr) {
    IFMX_LOG(kLogError, "%s(): invalid address!");
    return false;
  }
  uint8_t a[16] = {};
  uint8_t b[16] = {};
  if (inet_pton(family, first, a) != 1 || inet_pton(family, second, b) != 1) {
    return false;
  }
  return std::memcmp(a, b, 8) == 0;
}

// Cuts the text at the zone separator, "fe80::1%wlan0" becoming "fe80::1". The whole buffer is
// scanned, past the terminator too, so length must not exceed its size.
void ModemProxy::removeZoneId(char* text, int length) {
  for (int i = 0; i < length; ++i) {
    if (text[i] == '%') {
      text[i] = '\0';
    }
  }
}

bool ModemProxy::writeIpv6ProcEntries(const std::string& iface, const std::string& entry,
                                      const std::string& value) {
  char path[kProcPathSize];
  const int length = std::snprintf(path, sizeof(path), "/proc/sys/net/ipv6/conf/%s/%s",
                                   iface.c_str(), entry.c_str());
  // snprintf returns the length it wanted to write, so a value of 512 or more means a cut path. It
  // is refused before open, which could otherwise reach a different entry.
  if (length < 0 || static_cast<size_t>(length) >= sizeof(path)) {
    IFMX_LOG(kLogError, "%s(): String truncation occurred");
    return false;
  }
  const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): Opening %s failed with error - %d %s", path, error, strerror(error));
    return false;
  }
  const ssize_t written = write(fd, value.data(), value.size());
  // A short write counts as a failure too, because the kernel would have taken only part of the
  // value.
  bool ok = written == static_cast<ssize_t>(value.size());
  if (!ok) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): Failed to write to %s with error - %d %s", path, error,
             strerror(error));
  } else {
    IFMX_LOG(kLogTrace, "%s(): Updated %s with value %s", path, value.c_str());
  }
  close(fd);
  return ok;
}

// The result tells of the flags change alone. The three IPv6 entries are written only after it
// succeeded, and a failed write among them is logged by the writer without changing the result.
bool ModemProxy::iffUp(const std::string& iface) {
  const bool ok = setIfaceFlags(iface, true);
  if (ok) {
    writeIpv6ProcEntries(iface, "dad_transmits", "0");
    writeIpv6ProcEntries(iface, "autoconf", "0");
    writeIpv6ProcEntries(iface, "accept_ra", "0");
  }
  IFMX_LOG(kLogTrace, "%s(): iffUp passed for %s", iface.c_str());
  return ok;
}

bool ModemProxy::iffDown(const std::string& iface) {
  const bool ok = setIfaceFlags(iface, false);
  IFMX_LOG(kLogTrace, "%s(): iffDown passed for %s", iface.c_str());
  return ok;
}

// Takes mutex_ itself, so a caller already holding it would deadlock. The port is compared as the
// record stores it, in network order, so 4500 is passed as htons(4500).
ModemProxy::TechAddresses ModemProxy::getTechAddrs(int32_t technology, uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [link, store] : links_) {
    (void)link;
    for (auto& [family, info] : store.families) {
      (void)family;
      if (info.connection.technology_name != technology ||
          info.security_association.udp_encap_port != port) {
        continue;
      }
      auto [remote, remote_family, remote_ok] = getAddress(info.security_association.dest_addr);
      auto [local, local_family, local_ok] = getAddress(info.security_association.local_addr);
      (void)remote_family;
      (void)local_family;
      // Both ends must convert. An entry with one unusable address is passed over and the search
      // goes on, so a later entry of the same tunnel can still answer. The local address comes
      // first in the result.
      if (remote_ok && local_ok) {
        return {local, remote, true};
      }
    }
  }
  return {"", "", false};
}

}  // namespace Ifmx
