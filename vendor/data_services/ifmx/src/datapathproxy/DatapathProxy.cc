/*
 * Configures the kernel's datapath proxy through generic netlink. Each request starts with
 * datapathProxyGENLMsgInit(), which resolves the family and writes the headers, then gets its
 * attributes and goes out in a single transaction or query; nothing is sent to the family before
 * that last step, so a request with bad input is dropped whole. The composite calls chain such
 * requests in a fixed order and do not undo earlier steps when a later one fails. Ports in tuple
 * lists are in host byte order and converted here, while encapsulation ports, low-latency ports
 * and SPIs must arrive in network order.
 */
#include "ifmx/DatapathProxy.h"

#include <arpa/inet.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include <cstring>
#include <map>

#include "ifmx/LogMgr.h"
#include "ifmx/NetlinkHelper.h"

namespace Ifmx {

namespace {

constexpr uint8_t kFamilyVersion = 1;
constexpr uint8_t kProtoEsp = 50;

// Resolves the family and fills the headers of one request.
int datapathProxyGENLMsgInit(NetlinkMessage& msg, uint8_t command) {
  // The kernel hands out generic netlink family ids at registration, so the id is looked up by
  // name and is no constant. If the family is absent, the caller gets -1 before anything is
  // addressed to it.
  std::string family = kDatapathProxyFamily;
  uint16_t id = 0;
  if (queryGenericNetlinkFamily(family, kFamilyVersion, &id) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): querying GENL for family [%s, %u] failed", family.c_str(),
             static_cast<unsigned>(kFamilyVersion));
    return -1;
  }
  // NLM_F_ACK makes the kernel answer successful requests too; without it only an error would
  // bring a reply to a plain command.
  msg.setNLMsgHeader(NETLINK_GENERIC, id, NLM_F_REQUEST | NLM_F_ACK);
  struct genlmsghdr genl {};
  genl.cmd = command;
  genl.version = kFamilyVersion;
  msg.addMsgPayload(sizeof(genl), &genl);
  return 0;
}

// Lets through just the values portTuple() can encode: that function maps every family but IPv4 to
// version 6, so an unspecified family must be stopped here. The port number is not checked, 0
// included.
bool datapathProxyValidatePort(const dfs_request_socket_info_type_v01& info) {
  if (info.ip_family != DFS_IP_FAMILY_IPV4_V01 && info.ip_family != DFS_IP_FAMILY_IPV6_V01) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid IP protocol %u", info.ip_family);
    return false;
  }
  if (info.xport_prot != IPPROTO_TCP && info.xport_prot != IPPROTO_UDP) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid transport protocol %u", info.xport_prot);
    return false;
  }
  return true;
}

// Wraps one tuple in an element of the outer list the caller has opened. List, element and payload
// attribute share one type, so only their depth tells them apart. For a single 8-byte tuple the
// lengths are 12 for the payload attribute, 16 for the element and 20 for the list.
void datapathProxyAddTuple(NetlinkMessage& msg, const rmnet_wlan_tuple& tuple) {
  NetlinkNestHandle element;
  msg.startNestedNLAttribute(DATAPATH_PROXY_ATTR_TUPLES, &element);
  msg.addNLAttribute(DATAPATH_PROXY_ATTR_TUPLES, sizeof(tuple), &tuple);
  msg.endNestedNLAttribute(&element);
}

rmnet_wlan_tuple portTuple(const dfs_request_socket_info_type_v01& info) {
  rmnet_wlan_tuple tuple{};
  // The wire wants network order: 4500 is 0x1194 and goes out as bytes 11 94.
  tuple.port = htons(info.port_no);
  tuple.ip_version = info.ip_family == DFS_IP_FAMILY_IPV4_V01 ? 4 : 6;
  tuple.proto = static_cast<uint8_t>(info.xport_prot);
  return tuple;
}

// Puts the whole list into one request. Entries are validated while the message is built, so one
// bad entry, even the last, returns -1 with nothing sent. `function` is the public caller's name,
// passed in so that the log shows that name and not this helper's.
int sendTuples(uint8_t command, const dfs_request_socket_info_type_v01* ports, uint32_t count,
               const char* function) {
  NetlinkMessage msg;
  if (datapathProxyGENLMsgInit(msg, command) != 0) {
    LogMgr::log(LogMgr::kError, __FILE__, __LINE__,
                command == DATAPATH_PROXY_ADD_TUPLES ? "%s(): GENL message failure"
                                                     : "%s: GENL message failure",
                function);
    return -1;
  }
  NetlinkNestHandle list;
  msg.startNestedNLAttribute(DATAPATH_PROXY_ATTR_TUPLES, &list);
  for (uint32_t i = 0; i < count; ++i) {
    if (!datapathProxyValidatePort(ports[i])) {
      LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "%s(): port %u is invalid", function, i);
      return -1;
    }
    rmnet_wlan_tuple tuple = portTuple(ports[i]);
    datapathProxyAddTuple(msg, tuple);
    LogMgr::log(LogMgr::kDebug, __FILE__, __LINE__,
                command == DATAPATH_PROXY_ADD_TUPLES ? "%s(): adding tuple[0x%x, 0x%x, 0x%x]"
                                                     : "%s(): removing tuple [0x%x, 0x%x, 0x%x]",
                function, tuple.ip_version, tuple.proto, ports[i].port_no);
  }
  msg.endNestedNLAttribute(&list);
  return msg.messageTransact();
}

// One request with no attributes, or with the encapsulation port.
int simpleRequest(uint8_t command, const char* function, const uint16_t* port) {
  NetlinkMessage msg;
  if (datapathProxyGENLMsgInit(msg, command) != 0) {
    LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "%s(): GENL message failure", function);
    return -1;
  }
  // Null marks a command without attributes, such as the reset; otherwise the two bytes pointed to
  // are already in network order and are sent as they are.
  if (port != nullptr) {
    msg.addNLAttribute(DATAPATH_PROXY_ATTR_ENCAP_PORT, sizeof(*port), port);
  }
  return msg.messageTransact();
}

int deviceRequest(uint8_t command, uint8_t netType, const std::string& device,
                  const char* function) {
  NetlinkMessage msg;
  if (datapathProxyGENLMsgInit(msg, command) != 0) {
    LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "%s(): GENL message failure", function);
    return -1;
  }
  msg.addNLAttribute(DATAPATH_PROXY_ATTR_NET_TYPE, netType);
  msg.addNLAttribute(DATAPATH_PROXY_ATTR_DEV, device.c_str());
  return msg.messageTransact();
}

int forwardRequest(uint8_t command, uint8_t netType, const std::string& iface,
                   const std::string& address, const char* function) {
  NetlinkMessage msg;
  if (datapathProxyGENLMsgInit(msg, command) != 0) {
    LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "%s(): GENL message failure", function);
    return -1;
  }
  msg.addNLAttribute(DATAPATH_PROXY_ATTR_NET_TYPE, netType);
  msg.addNLAttribute(DATAPATH_PROXY_ATTR_FWD_DEV, iface.c_str());
  msg.addNLAttribute(DATAPATH_PROXY_ATTR_FWD_ADDR, address.c_str());
  int rc = msg.messageTransact();
  // Adding may be repeated: an existing forwarding counts as success. The exception covers
  // additions only, so deleting a forwarding that does not exist still reports the failure.
  if (rc != 0 && command == DATAPATH_PROXY_ADD_FWD_INFO && msg.getKernelError() == -EEXIST) {
    return 0;  // already forwarded
  }
  return rc;
}

// Adds or removes one ESP tuple, in the nested layout sendTuples() uses but with a single element.
// `info` must not be null; both callers check that first. Any family other than AF_INET6 is sent
// as version 4.
int ipsecRequest(uint8_t command, const dfs_ipsec_info_type_v01* info, int family,
                 const char* function) {
  NetlinkMessage msg;
  if (datapathProxyGENLMsgInit(msg, command) != 0) {
    LogMgr::log(LogMgr::kError, __FILE__, __LINE__, "%s(): GENL message failure", function);
    return -1;
  }
  rmnet_wlan_tuple tuple{};
  // The SPI is copied as stored because it is already in network order; only the log line swaps
  // it. On a little-endian host 0x78563412 goes out as bytes 12 34 56 78 and is logged as
  // 0x12345678.
  tuple.spi = info->spi;
  tuple.ip_version = family == AF_INET6 ? 6 : 4;
  tuple.proto = kProtoEsp;
  NetlinkNestHandle list;
  msg.startNestedNLAttribute(DATAPATH_PROXY_ATTR_TUPLES, &list);
  datapathProxyAddTuple(msg, tuple);
  msg.endNestedNLAttribute(&list);
  LogMgr::log(LogMgr::kDebug, __FILE__, __LINE__, "%s(): adding tuple [0x%x, 0x%x, 0x%x]", function,
              tuple.ip_version, tuple.proto, __builtin_bswap32(info->spi));
  return msg.messageTransact();
}

// Carries the result through the callback's void pointer. The array belongs to the caller of
// datapathProxyGetPortTuples(); `count` is both the number of filled entries and the next free
// index, and never exceeds `capacity`.
struct TupleQuery {
  dfs_request_socket_info_type_v01* ports;
  uint16_t count;
  uint16_t capacity;
};

// Turns a reply into port records: finds the outer list, walks its elements and appends the TCP
// and UDP tuples to the TupleQuery. The elements are walked by hand because they share one type,
// and a map keyed by type can hold just one of them.
IfmxNetlinkQueryReturn datapathProxyTupleQueryCb(struct nlmsghdr* msg, void* context) {
  if (msg == nullptr || context == nullptr) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid netlink header");
    return IFMX_NETLINK_QUERY_FAILURE;
  }
  auto* query = static_cast<TupleQuery*>(context);
  // The attribute length passed on below is nlmsg_len minus both headers in unsigned arithmetic,
  // so a shorter message would wrap to a huge length.
  if (msg->nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid outer tuples NLA");
    return IFMX_NETLINK_QUERY_FAILURE;
  }
  std::map<int, struct nlattr*> attrs;
  auto* first = reinterpret_cast<struct nlattr*>(reinterpret_cast<uint8_t*>(msg) + NLMSG_HDRLEN +
                                                 GENL_HDRLEN);
  NetlinkMessage::parseAttributes(first, attrs, msg->nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN,
                                  DATAPATH_PROXY_ATTR_MAX);
  auto outer = attrs.find(DATAPATH_PROXY_ATTR_TUPLES);
  if (outer == attrs.end() || outer->second->nla_len < NLA_HDRLEN) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid outer tuples NLA");
    return IFMX_NETLINK_QUERY_FAILURE;
  }
  auto* base = reinterpret_cast<uint8_t*>(outer->second) + NLA_HDRLEN;
  size_t remaining = outer->second->nla_len - NLA_HDRLEN;
  while (remaining >= NLA_HDRLEN) {
    auto* element = reinterpret_cast<struct nlattr*>(base);
    // An element must cover its own header and end within the list. One that does not ends the
    // walk, and the tuples read up to there still count as a successful answer.
    if (element->nla_len < NLA_HDRLEN || element->nla_len > remaining) {
      break;
    }
    std::map<int, struct nlattr*> inner;
    NetlinkMessage::parseAttributes(reinterpret_cast<struct nlattr*>(base + NLA_HDRLEN), inner,
                                    element->nla_len - NLA_HDRLEN, DATAPATH_PROXY_ATTR_TUPLES);
    auto tupleAttr = inner.find(DATAPATH_PROXY_ATTR_TUPLES);
    if (tupleAttr == inner.end()) {
      IFMX_LOG(LogMgr::kError, "%s(): invalid inner tuples NLA");
      return IFMX_NETLINK_QUERY_FAILURE;
    }
    // A tuple shorter than its 8 bytes is not read.
    if (tupleAttr->second->nla_len >= NLA_HDRLEN + sizeof(rmnet_wlan_tuple) &&
        query->count < query->capacity) {
      rmnet_wlan_tuple tuple;
      std::memcpy(&tuple, reinterpret_cast<uint8_t*>(tupleAttr->second) + NLA_HDRLEN,
                  sizeof(tuple));
      // ESP tuples share the list with the ports but carry an SPI, not a port. They are skipped
      // before `count` moves, so they take no room in the caller's array.
      if (tuple.proto == IPPROTO_TCP || tuple.proto == IPPROTO_UDP) {
        dfs_request_socket_info_type_v01& out = query->ports[query->count++];
        out.ip_family = tuple.ip_version == 4 ? DFS_IP_FAMILY_IPV4_V01 : DFS_IP_FAMILY_IPV6_V01;
        out.xport_prot = tuple.proto;
        out.port_no = ntohs(tuple.port);
      }
    }
    // Elements are padded to 4 bytes, but the last may lack its padding: length 17 with 17 left
    // would advance by 20. Without the check `remaining`, being unsigned, would wrap and the loop
    // would run past the list.
    size_t advance = NLA_ALIGN(element->nla_len);
    if (advance > remaining) {
      break;
    }
    base += advance;
    remaining -= advance;
  }
  return IFMX_NETLINK_QUERY_DONE;
}

}  // namespace

int datapathProxyAddPorts(const dfs_request_socket_info_type_v01* ports, uint32_t count) {
  return sendTuples(DATAPATH_PROXY_ADD_TUPLES, ports, count, __func__);
}

int datapathProxyDelPorts(const dfs_request_socket_info_type_v01* ports, uint32_t count) {
  return sendTuples(DATAPATH_PROXY_DEL_TUPLES, ports, count, __func__);
}

// Removes first, then adds, in two separate requests. A failed removal keeps the addition from
// being sent; a failed addition leaves the removal in effect. A null pointer or a zero count means
// that side is absent, and at least one side must be present.
int datapathProxyUpdateConfigInfo(const dfs_request_socket_info_type_v01* add, uint32_t addCount,
                                  const dfs_request_socket_info_type_v01* remove,
                                  uint32_t removeCount) {
  bool adding = add != nullptr && addCount != 0;
  bool removing = remove != nullptr && removeCount != 0;
  if (!adding && !removing) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid parameters");
    return -1;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): updating port information");
  if (removing) {
    IFMX_LOG(LogMgr::kInfo, "%s(): removing %u ports", removeCount);
    int rc = datapathProxyDelPorts(remove, removeCount);
    if (rc != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): removing port information failed");
      return rc;
    }
  }
  if (adding) {
    IFMX_LOG(LogMgr::kInfo, "%s(): adding %u ports", addCount);
    int rc = datapathProxyAddPorts(add, addCount);
    if (rc != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): adding new port information failed");
      return rc;
    }
  }
  return 0;
}

int datapathProxyAddIPSecInfo(const dfs_ipsec_info_type_v01* info, int family) {
  if (info == nullptr) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid parameters");
    return -1;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): adding IPSEC information");
  int rc = ipsecRequest(DATAPATH_PROXY_ADD_TUPLES, info, family, __func__);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): adding IPSEC information failed");
  }
  return rc;
}

// Builds the same tuple as the add does for the same SPI and family. Passing another family
// changes the version byte and so names a different tuple.
int datapathProxyDelIPSecInfo(const dfs_ipsec_info_type_v01* info, int family) {
  if (info == nullptr) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid parameters");
    return -1;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): removing IPSEC information");
  int rc = ipsecRequest(DATAPATH_PROXY_DEL_TUPLES, info, family, __func__);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): removing IPSEC information failed");
  }
  return rc;
}

int datapathProxySetDevice(uint8_t netType, const std::string& device) {
  IFMX_LOG(LogMgr::kDebug, "%s(): setting device to %s", device.c_str());
  return deviceRequest(DATAPATH_PROXY_SET_DEV, netType, device, __func__);
}

int datapathProxyUnsetDevice(uint8_t netType, const std::string& device) {
  IFMX_LOG(LogMgr::kDebug, "%s(): unsetting device from %s", device.c_str());
  return deviceRequest(DATAPATH_PROXY_UNSET_DEV, netType, device, __func__);
}

int datapathProxyAddFwdInfo(uint8_t netType, const std::string& iface, const std::string& address) {
  IFMX_LOG(LogMgr::kDebug, "%s(): forwarding %s to %s", address.c_str(), iface.c_str());
  return forwardRequest(DATAPATH_PROXY_ADD_FWD_INFO, netType, iface, address, __func__);
}

int datapathProxyDelFwdInfo(uint8_t netType, const std::string& iface, const std::string& address) {
  IFMX_LOG(LogMgr::kDebug, "%s(): stopping forward form %s to %s", address.c_str(), iface.c_str());
  return forwardRequest(DATAPATH_PROXY_DEL_FWD_INFO, netType, iface, address, __func__);
}

int datapathProxyUnsetReverseDevMapping(uint8_t netType, const std::string& iface,
                                        const std::string& address) {
  IFMX_LOG(LogMgr::kInfo, "%s(): removing FWD information");
  int rc = datapathProxyDelFwdInfo(netType, iface, address);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): removing FWD information failed");
  }
  return rc;
}

// Sends the ports, then the forwarding, then the device, so the device is set only once the other
// two are in place. Without ports the first step is skipped and the rest still runs. When a step
// fails, its code is returned and the earlier steps stay in effect.
int datapathProxySetConfigInfo(const std::string& device, const std::string& iface,
                               const std::string& address,
                               const dfs_request_socket_info_type_v01* ports, uint32_t count,
                               uint8_t netType) {
  if (ports != nullptr && count != 0) {
    IFMX_LOG(LogMgr::kInfo, "%s(): adding port information");
    int rc = datapathProxyAddPorts(ports, count);
    if (rc != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): adding port information failed");
      return rc;
    }
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): adding FWD information");
  int rc = datapathProxyAddFwdInfo(netType, iface, address);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): adding FWD information failed");
    return rc;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): adding device information");
  rc = datapathProxySetDevice(netType, device);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): adding device information failed");
  }
  return rc;
}

// Undoes datapathProxySetConfigInfo() in reverse: device, forwarding, ports. A failure in one of
// these returns at once, so after a failed device removal the forwarding and the ports are still
// set.
int datapathProxyUnsetConfigInfo(const std::string& device, const std::string& iface,
                                 const std::string& address,
                                 const dfs_request_socket_info_type_v01* ports, uint32_t count,
                                 uint8_t netType) {
  IFMX_LOG(LogMgr::kInfo, "%s(): removing device information");
  int rc = datapathProxyUnsetDevice(netType, device);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): removing device information failed");
    return rc;
  }
  IFMX_LOG(LogMgr::kInfo, "%s(): removing FWD information");
  rc = datapathProxyDelFwdInfo(netType, iface, address);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): removing FWD information failed");
    return rc;
  }
  if (ports != nullptr && count != 0) {
    IFMX_LOG(LogMgr::kInfo, "%s(): removing port information");
    rc = datapathProxyDelPorts(ports, count);
    if (rc != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): removing port informatoin failed");
      return rc;
    }
  }
  if (netType == 1) {
    IFMX_LOG(LogMgr::kInfo, "%s(): removing low latency address");
    // The result is ignored: the configuration is already gone by now, and a failed flush still
    // returns 0.
    datapathProxyFlushLLAddr();
  }
  return 0;
}

// The port comes in network order, as from htons(4500), and is sent unchanged; ntohs() serves the
// log only. The same holds for the three functions that follow.
int datapathProxySetUDPEncapPort(uint16_t port) {
  IFMX_LOG(LogMgr::kInfo, "%s(): setting UDP encap port to %u", ntohs(port));
  int rc = simpleRequest(DATAPATH_PROXY_SET_ENCAP_PORT, __func__, &port);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): setting UDP encap port failed");
  }
  return rc;
}

int datapathProxyUnsetUDPEncapPort(uint16_t port) {
  IFMX_LOG(LogMgr::kInfo, "%s(): unsetting UDP encap port from %u", ntohs(port));
  int rc = simpleRequest(DATAPATH_PROXY_UNSET_ENCAP_PORT, __func__, &port);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): unsetting UDP encap port failed");
  }
  return rc;
}

int datapathProxyActEncapPortPassthrough(uint16_t port) {
  IFMX_LOG(LogMgr::kInfo, "%s(): enabling encap port packet passthrough for port %u", ntohs(port));
  int rc = simpleRequest(DATAPATH_PROXY_ENCAP_PORT_ACT_PASS, __func__, &port);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): enabling encap port packet passthrough failed");
  }
  return rc;
}

int datapathProxyActEncapPortDrop(uint16_t port) {
  IFMX_LOG(LogMgr::kInfo, "%s(): enabling encap port packet drop for port %u", ntohs(port));
  int rc = simpleRequest(DATAPATH_PROXY_ENCAP_PORT_ACT_DROP, __func__, &port);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): enabling encap port packet drop failed");
  }
  return rc;
}

// Addresses go out as text, ports as two bytes already in network order. As with forwardings, a
// tuple the kernel already has (-EEXIST) counts as added.
int datapathProxyAddLLAddr(const std::string& source, const std::string& destination,
                           uint16_t sourcePort, uint16_t destinationPort) {
  IFMX_LOG(LogMgr::kDebug, "%s(): CIWLAN ll tuple src: %s, dest: %s sport: %u dport %u",
           source.c_str(), destination.c_str(), ntohs(sourcePort), ntohs(destinationPort));
  NetlinkMessage msg;
  if (datapathProxyGENLMsgInit(msg, DATAPATH_PROXY_LL_ADDR_ADD) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): GENL message failure");
    return -1;
  }
  msg.addNLAttribute(DATAPATH_PROXY_ATTR_LL_SRC_ADDR, source.c_str());
  msg.addNLAttribute(DATAPATH_PROXY_ATTR_LL_DST_ADDR, destination.c_str());
  msg.addNLAttribute(DATAPATH_PROXY_ATTR_LL_SRC_PORT, sizeof(sourcePort), &sourcePort);
  msg.addNLAttribute(DATAPATH_PROXY_ATTR_LL_DST_PORT, sizeof(destinationPort), &destinationPort);
  int rc = msg.messageTransact();
  if (rc != 0 && msg.getKernelError() == -EEXIST) {
    return 0;
  }
  return rc;
}

int datapathProxyFlushConfigInfo() {
  IFMX_LOG(LogMgr::kInfo, "%s(): resetting datapath state");
  int rc = simpleRequest(DATAPATH_PROXY_RESET, __func__, nullptr);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): resetting datapath state failed");
  }
  return rc;
}

int datapathProxyFlushLLAddr() {
  IFMX_LOG(LogMgr::kDebug, "%s(): removing CIWLAN ll tuple");
  return simpleRequest(DATAPATH_PROXY_LL_ADDR_DEL, __func__, nullptr);
}

// Fills at most `capacity` entries of `ports` and returns how many, with error 0. With three port
// tuples stored and room for two the result is {2, 0}, so a count equal to the capacity may mean
// that more exist. On failure the count is 0, whatever the array then holds.
DatapathProxyTuples datapathProxyGetPortTuples(dfs_request_socket_info_type_v01* ports,
                                               uint16_t capacity) {
  NetlinkMessage msg;
  if (datapathProxyGENLMsgInit(msg, DATAPATH_PROXY_GET_TUPLES) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): GENL message failure");
    return {0, -1};
  }
  TupleQuery query{ports, 0, capacity};
  int rc = msg.messageQuery(datapathProxyTupleQueryCb, &query, false);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): querying for ports failed");
    return {0, rc};
  }
  return {query.count, 0};
}

}  // namespace Ifmx
