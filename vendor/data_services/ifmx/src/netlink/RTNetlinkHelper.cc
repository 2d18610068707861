#include "ifmx/RTNetlinkHelper.h"

#include <arpa/inet.h>
#include <linux/fib_rules.h>
#include <linux/if_link.h>
#include <linux/pkt_sched.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "ifmx/LogMgr.h"
#include "ifmx/NetlinkHelper.h"

namespace Ifmx {
namespace {

constexpr uint32_t kRootParent = 0xFFFFFFFF;
constexpr uint32_t kAdvertisedMss = 1140;
constexpr uint32_t kRoutePriority = 100;
constexpr uint32_t kRulePriority = 16000;
constexpr uint32_t kRuleTableBase = 1000;
constexpr uint16_t kFlagsRequestAck = NLM_F_REQUEST | NLM_F_ACK;
constexpr uint16_t kFlagsCreate = NLM_F_REQUEST | NLM_F_ACK | NLM_F_EXCL | NLM_F_CREATE;
constexpr uint16_t kFlagsReplace = NLM_F_REQUEST | NLM_F_ACK | NLM_F_REPLACE;
constexpr uint16_t kFlagsDump = NLM_F_REQUEST | NLM_F_DUMP;

struct PrioOptions {
  int32_t bands;
  uint8_t priomap[16];
  uint8_t enable;
  uint8_t pad[3];
};
static_assert(sizeof(PrioOptions) == kRTNetlinkPrioOptionsSize);

constexpr PrioOptions kFlowControlOptions = {
    3, {1, 2, 2, 2, 1, 2, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, 0, {0, 0, 0}};
constexpr PrioOptions kPrioOptions = {
    5, {3, 4, 4, 4, 3, 4, 2, 2, 4, 3, 2, 1, 0, 0, 0, 0}, 1, {0, 0, 0}};

uint32_t attrU32(const struct nlattr* attr) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(attr) + NLA_HDRLEN, sizeof(v));
  return v;
}

size_t addressLength(uint8_t family) { return family == AF_INET6 ? 16 : 4; }

// Header and options of a queue-discipline request; -1 for an unknown
// operation.
int qdiscMessage(NetlinkMessage& msg, int ifindex, uint32_t parent, uint32_t handle,
                 uint8_t operation, bool changeAllowed) {
  if (operation == RTNETLINK_TC_ADD) {
    msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWQDISC, kFlagsCreate);
  } else if (operation == RTNETLINK_TC_DELETE) {
    msg.setNLMsgHeader(NETLINK_ROUTE, RTM_DELQDISC, kFlagsRequestAck);
  } else if (operation == RTNETLINK_TC_CHANGE && changeAllowed) {
    msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWQDISC, kFlagsRequestAck);
  } else {
    return -1;
  }
  struct tcmsg tc {};
  tc.tcm_ifindex = ifindex;
  tc.tcm_handle = handle;
  tc.tcm_parent = parent;
  msg.addMsgPayload(sizeof(tc), &tc);
  return 0;
}

void addPrioOptions(NetlinkMessage& msg, const PrioOptions& options) {
  NetlinkNestHandle nest;
  msg.startNestedNLAttribute(TCA_OPTIONS, &nest);
  msg.addNLAttribute(TCA_OPTIONS, sizeof(options), &options);
  msg.endNestedNLAttribute(&nest);
}

struct RouteLookup {
  uint8_t family;
  std::string gateway;
};

}  // namespace

int RTNetlinkFlowControl(const std::string& dev, uint32_t parent, uint32_t handle, uint8_t enable,
                         uint8_t operation) {
  int ifindex = static_cast<int>(if_nametoindex(dev.c_str()));
  if (ifindex == 0) {
    IFMX_LOG(LogMgr::kError, "%s(): no such device %s", dev.c_str());
    return -1;
  }
  if (parent == 0) {
    parent = kRootParent;
  }
  NetlinkMessage msg;
  if (qdiscMessage(msg, ifindex, parent, handle, operation, true) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): tc qdisc invalid flag operation");
    return -1;
  }
  msg.addNLAttribute(TCA_KIND, "prio");
  if (operation != RTNETLINK_TC_DELETE) {
    PrioOptions options = kFlowControlOptions;
    options.enable = enable;
    addPrioOptions(msg, options);
  }
  static const char* const kOperations[] = {"add", "del", "change"};
  IFMX_LOG(LogMgr::kTrace,
           "%s(): sending nlmsg \"tc qdisc %s dev %s parent:0x%x hndl:0x%x prio flow %s",
           kOperations[operation], dev.c_str(), parent, handle, enable != 0 ? "enable" : "disable");
  if (msg.messageTransact() != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): tc qdisc transaction failed");
    return -1;
  }
  return 0;
}

int RTNetlinkTCQdisc(const std::string& dev, std::string& kind, uint32_t parent, uint32_t handle,
                     uint8_t operation) {
  int ifindex = static_cast<int>(if_nametoindex(dev.c_str()));
  if (ifindex == 0) {
    IFMX_LOG(LogMgr::kError, "%s(): no such device %s", dev.c_str());
    return -1;
  }
  if (parent == 0) {
    parent = kRootParent;
  }
  NetlinkMessage msg;
  if (qdiscMessage(msg, ifindex, parent, handle, operation, false) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): tc qdisc invalid flag operation");
    return -1;
  }
  msg.addNLAttribute(TCA_KIND, kind);
  if (msg.messageTransact() != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): tc qdisc transaction failed");
    return -1;
  }
  return 0;
}

int RTNetlinkTCPrio(const std::string& dev, uint32_t parent, uint32_t handle, uint8_t operation) {
  int ifindex = static_cast<int>(if_nametoindex(dev.c_str()));
  if (ifindex == 0) {
    IFMX_LOG(LogMgr::kError, "%s(): no such device %s", dev.c_str());
    return -1;
  }
  if (parent == 0) {
    parent = kRootParent;
  }
  NetlinkMessage msg;
  if (qdiscMessage(msg, ifindex, parent, handle, operation, false) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): tc qdisc invalid flag operation");
    return -1;
  }
  msg.addNLAttribute(TCA_KIND, "prio");
  if (operation == RTNETLINK_TC_ADD) {
    addPrioOptions(msg, kPrioOptions);
  }
  if (msg.messageTransact() != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): tc qdisc transaction failed");
    return -1;
  }
  return 0;
}

int RTNetlinkAddressCfg(const std::string& dev, struct sockaddr_storage* addr, uint32_t prefixLen,
                        AddressLifetimeChange change, uint32_t validLifetime) {
  uint32_t ifindex = if_nametoindex(dev.c_str());
  if (ifindex == 0) {
    IFMX_LOG(LogMgr::kError, "%s(): no duch device %s", dev.c_str());
    return -1;
  }
  if (addr == nullptr || (addr->ss_family != AF_INET && addr->ss_family != AF_INET6)) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid addr family %u",
             addr == nullptr ? 0U : static_cast<unsigned>(addr->ss_family));
    return -1;
  }
  uint16_t flags = kFlagsReplace;
  struct ifa_cacheinfo cache {};
  cache.ifa_prefered = 0xFFFFFFFF;
  cache.ifa_valid = 0xFFFFFFFF;
  switch (change) {
    case ADDRESS_LIFETIME_ADD_INFINITE:
      flags = kFlagsRequestAck;
      break;
    case ADDRESS_LIFETIME_REPLACE_LIMITED:
      cache.ifa_prefered = 0;
      cache.ifa_valid = validLifetime;
      break;
    case ADDRESS_LIFETIME_ADD_LIMITED:
      flags = kFlagsRequestAck;
      cache.ifa_prefered = 0;
      cache.ifa_valid = validLifetime;
      break;
    default:
      break;
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWADDR, flags);
  struct ifaddrmsg ifa {};
  ifa.ifa_family = static_cast<uint8_t>(addr->ss_family);
  ifa.ifa_prefixlen = static_cast<uint8_t>(prefixLen);
  ifa.ifa_index = ifindex;
  msg.addMsgPayload(sizeof(ifa), &ifa);
  if (addr->ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(addr);
    msg.addNLAttribute(IFA_LOCAL, sizeof(in->sin_addr), &in->sin_addr);
  } else {
    const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(addr);
    msg.addNLAttribute(IFA_LOCAL, sizeof(in6->sin6_addr), &in6->sin6_addr);
  }
  msg.addNLAttribute(IFA_CACHEINFO, sizeof(cache), &cache);
  int rc = msg.messageTransact();
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): configuring address failed");
  }
  return rc;
}

int RTNetlinkSetGSOMaxSize(const std::string& dev, uint16_t size) {
  int ifindex = static_cast<int>(if_nametoindex(dev.c_str()));
  if (ifindex == 0) {
    IFMX_LOG(LogMgr::kError, "%s(): no such device %s", dev.c_str());
    return -1;
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWLINK, kFlagsRequestAck);
  struct ifinfomsg ifi {};
  ifi.ifi_index = ifindex;
  msg.addMsgPayload(sizeof(ifi), &ifi);
  // The kernel takes the GSO maximum size as a 32-bit value only.
  msg.addNLAttribute(IFLA_GSO_MAX_SIZE, static_cast<uint32_t>(size));
  int rc = msg.messageTransact();
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): configuring gso max size failed for dev %s", dev.c_str());
    return rc;
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): configured gso max size %u for dev %s",
           static_cast<unsigned>(size), dev.c_str());
  return 0;
}

namespace {

IfmxNetlinkQueryReturn getRouterAddress(struct nlmsghdr* msg, void* ctx) {
  auto* lookup = static_cast<RouteLookup*>(ctx);
  if (msg->nlmsg_type != RTM_NEWROUTE) {
    IFMX_LOG(LogMgr::kError, "%s(): Wrong message type %d", msg->nlmsg_type);
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  constexpr uint32_t kMinLength = NLMSG_HDRLEN + sizeof(struct rtmsg);
  if (msg->nlmsg_len < kMinLength) {
    IFMX_LOG(LogMgr::kError, "%s(): Wrong message length %d, need %d more bytes",
             static_cast<int>(msg->nlmsg_len), static_cast<int>(kMinLength - msg->nlmsg_len));
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  std::map<int, struct nlattr*> attrs;
  NetlinkMessage::parseAttributes(
      reinterpret_cast<struct nlattr*>(reinterpret_cast<uint8_t*>(msg) + kMinLength), attrs,
      msg->nlmsg_len - kMinLength, 30);
  auto table = attrs.find(RTA_TABLE);
  if (table == attrs.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): Table attribute is missing in NEWROUTE message");
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  if (table->second->nla_len != NLA_HDRLEN + 4) {
    IFMX_LOG(LogMgr::kError, "%s(): Table attribute is malformed");
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  auto gateway = attrs.find(RTA_GATEWAY);
  if (gateway == attrs.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): Gateway attribute is missing in NEWROUTE message");
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  // An IPv4 gateway has 4 bytes, an IPv6 one 16.
  size_t gatewayLength = addressLength(lookup->family);
  if (gateway->second->nla_len != NLA_HDRLEN + gatewayLength) {
    IFMX_LOG(LogMgr::kError, "%s(): Gateway attribute is malformed");
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  char text[512] = {};
  if (inet_ntop(lookup->family, reinterpret_cast<uint8_t*>(gateway->second) + NLA_HDRLEN, text,
                sizeof(text)) == nullptr) {
    int err = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Gateway address conversion failed with error - %d %s", err,
             std::strerror(err));
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  auto oif = attrs.find(RTA_OIF);
  if (oif == attrs.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): Outgoing interface attribute is missing in NEWROUTE message");
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  if (oif->second->nla_len != NLA_HDRLEN + 4) {
    IFMX_LOG(LogMgr::kError, "%s(): Outgoing interface attribute is malformed");
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  char device[IF_NAMESIZE] = {};
  if (if_indextoname(attrU32(oif->second), device) == nullptr) {
    int err = errno;
    IFMX_LOG(LogMgr::kError, "%s(): Outgoing interface device lookup failed with error - %d %s",
             err, std::strerror(err));
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): Table %u gateway address %s device %s", attrU32(table->second),
           text, device);
  lookup->gateway = text;
  return IFMX_NETLINK_QUERY_DONE;
}

}  // namespace

std::pair<std::string, int32_t> RTNetlinkGetRoute(std::string dst, uint32_t mark, uint8_t family) {
  if (family != AF_INET && family != AF_INET6) {
    IFMX_LOG(LogMgr::kError, "%s(): Invalid family %u", static_cast<unsigned>(family));
    return {"", -1};
  }
  uint8_t address[16] = {};
  int rc = inet_pton(family, dst.c_str(), address);
  if (rc != 1) {
    IFMX_LOG(LogMgr::kError, "%s(): inet_pton failed on destonation address %s with error %d",
             dst.c_str(), rc);
    return {"", -1};
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETROUTE, NLM_F_REQUEST);
  struct rtmsg rt {};
  rt.rtm_family = family;
  rt.rtm_dst_len = family == AF_INET6 ? 128 : 32;
  rt.rtm_flags = RTM_F_LOOKUP_TABLE;
  msg.addMsgPayload(sizeof(rt), &rt);
  msg.addNLAttribute(RTA_DST, static_cast<int>(addressLength(family)), address);
  msg.addNLAttribute(RTA_MARK, mark);
  RouteLookup lookup{family, ""};
  if (msg.messageQuery(getRouterAddress, &lookup, false) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): Getting routes failed");
    return {"", -1};
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): Got router address %s", lookup.gateway.c_str());
  return {lookup.gateway, 0};
}

namespace {

// Adding and removing a route to `dst` through the gateway the kernel would
// use for it now.
int modifyRoute(bool add, const std::string& dst, uint32_t mark, uint8_t family, uint32_t table,
                uint32_t oif) {
  if (family != AF_INET && family != AF_INET6) {
    IFMX_LOG(LogMgr::kError, "%s(): Invalid family %u", static_cast<unsigned>(family));
    return -1;
  }
  uint8_t address[16] = {};
  int rc = inet_pton(family, dst.c_str(), address);
  if (rc != 1) {
    if (add) {
      IFMX_LOG(LogMgr::kError, "%s(): inet_pton failed on destination address %s with error %d",
               dst.c_str(), rc);
    } else {
      IFMX_LOG(LogMgr::kError, "%s(): inet_pton failed on source address %s - rc %d", dst.c_str(),
               rc);
    }
    return -1;
  }
  auto [gatewayText, status] = RTNetlinkGetRoute(dst, mark, family);
  if (status != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): Unable to get gateway address address %s mark %u with error %d",
             dst.c_str(), mark, status);
    return -1;
  }
  uint8_t gateway[16] = {};
  rc = inet_pton(family, gatewayText.c_str(), gateway);
  if (rc != 1) {
    if (add) {
      IFMX_LOG(LogMgr::kError, "%s(): inet_pton failed on gateway address %s - rc %d",
               gatewayText.c_str(), rc);
    } else {
      IFMX_LOG(LogMgr::kError, "%s(): inet_pton failed on source address %s - rc %d",
               gatewayText.c_str(), rc);
    }
    return -1;
  }
  NetlinkMessage msg;
  // The removal asks for an acknowledgement too, so that the kernel's refusal
  // is seen.
  msg.setNLMsgHeader(NETLINK_ROUTE, add ? RTM_NEWROUTE : RTM_DELROUTE,
                     add ? kFlagsCreate : kFlagsRequestAck);
  struct rtmsg rt {};
  rt.rtm_family = family;
  rt.rtm_dst_len = family == AF_INET6 ? 128 : 32;
  rt.rtm_protocol = RTPROT_STATIC;
  rt.rtm_type = RTN_UNICAST;
  msg.addMsgPayload(sizeof(rt), &rt);
  int length = static_cast<int>(addressLength(family));
  msg.addNLAttribute(RTA_TABLE, table);
  msg.addNLAttribute(RTA_DST, length, address);
  msg.addNLAttribute(RTA_OIF, oif);
  msg.addNLAttribute(RTA_GATEWAY, length, gateway);
  NetlinkNestHandle metrics;
  msg.startNestedNLAttribute(RTA_METRICS, &metrics);
  msg.addNLAttribute(RTAX_ADVMSS, kAdvertisedMss);
  msg.endNestedNLAttribute(&metrics);
  msg.addNLAttribute(RTA_PRIORITY, kRoutePriority);
  rc = msg.messageTransact();
  return rc;
}

}  // namespace

int RTNetlinkAddRoute(std::string dst, uint32_t mark, uint8_t family, uint32_t table,
                      uint32_t oif) {
  int rc = modifyRoute(true, dst, mark, family, table, oif);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): Failed to install ip route");
  } else {
    IFMX_LOG(LogMgr::kTrace, "%s(): Successfully installed ip route");
  }
  return rc;
}

int RTNetlinkDeleteRoute(std::string dst, uint32_t mark, uint8_t family, uint32_t table,
                         uint32_t oif) {
  int rc = modifyRoute(false, dst, mark, family, table, oif);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): Failed to remove ip route");
  } else {
    IFMX_LOG(LogMgr::kTrace, "%s(): Successfully removed ip route");
  }
  return rc;
}

namespace {

struct RuleLookup {
  std::string dev;
  uint32_t mark = 0;
  uint32_t mask = 0;
};

bool u32Attr(const std::map<int, struct nlattr*>& attrs, int type, const char* missing,
             const char* malformed, uint32_t* value) {
  auto it = attrs.find(type);
  if (it == attrs.end()) {
    IFMX_LOG(LogMgr::kError, missing);
    return false;
  }
  if (it->second->nla_len != NLA_HDRLEN + 4) {
    IFMX_LOG(LogMgr::kError, malformed);
    return false;
  }
  *value = attrU32(it->second);
  return true;
}

}  // namespace

namespace {

void getRuleMark(struct nlmsghdr* msg, void* ctx) {
  auto* lookup = static_cast<RuleLookup*>(ctx);
  if (msg->nlmsg_type != RTM_NEWRULE) {
    IFMX_LOG(LogMgr::kError, "%s(): Wrong message type %d", msg->nlmsg_type);
    return;
  }
  constexpr uint32_t kMinLength = NLMSG_HDRLEN + sizeof(struct fib_rule_hdr);
  if (msg->nlmsg_len < kMinLength) {
    IFMX_LOG(LogMgr::kError, "%s(): Wrong message length %d, need %d more bytes",
             static_cast<int>(msg->nlmsg_len), static_cast<int>(kMinLength - msg->nlmsg_len));
    return;
  }
  std::map<int, struct nlattr*> attrs;
  NetlinkMessage::parseAttributes(
      reinterpret_cast<struct nlattr*>(reinterpret_cast<uint8_t*>(msg) + kMinLength), attrs,
      msg->nlmsg_len - kMinLength, 30);
  auto priority = attrs.find(FRA_PRIORITY);
  if (priority == attrs.end()) {
    IFMX_LOG(LogMgr::kInfo, "%s(): Priority attribute is missing in NEWRULE message");
    return;
  }
  if (priority->second->nla_len != NLA_HDRLEN + 4) {
    IFMX_LOG(LogMgr::kError, "%s(): Priority attribute is malformed");
    return;
  }
  if (attrU32(priority->second) != kRulePriority) {
    IFMX_LOG(LogMgr::kInfo, "%s(): Priority %u is not the expected one", attrU32(priority->second));
    return;
  }
  uint32_t mark = 0;
  uint32_t mask = 0;
  uint32_t table = 0;
  if (!u32Attr(attrs, FRA_FWMARK, "%s(): Mark attribute is missing in NEWRULE message",
               "%s(): Mark attribute is malformed", &mark) ||
      !u32Attr(attrs, FRA_FWMASK, "%s(): Mask attribute is missing in NEWRULE message",
               "%s(): Mask attribute is malformed", &mask) ||
      !u32Attr(attrs, FRA_TABLE, "%s(): Table attribute is missing in NEWRULE message",
               "%s(): Table attribute is malformed", &table)) {
    return;
  }
  uint32_t ifindex = if_nametoindex(lookup->dev.c_str());
  if (ifindex == 0) {
    IFMX_LOG(LogMgr::kError, "%s(): Unable to ifindex for dev %s", lookup->dev.c_str());
    return;
  }
  if (table != ifindex + kRuleTableBase) {
    IFMX_LOG(LogMgr::kInfo, "%s(): Table index is not as expected for dev %s", lookup->dev.c_str());
    return;
  }
  IFMX_LOG(LogMgr::kTrace, "%s(): fwmark 0x%04x/0x%04x", mark, mask);
  lookup->mark = mark;
  lookup->mask = mask;
}

}  // namespace

std::tuple<uint32_t, uint32_t, bool> RTNetlinkGetRule(std::string dev) {
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETRULE, kFlagsDump);
  struct fib_rule_hdr rule {};
  rule.family = AF_INET;
  msg.addMsgPayload(sizeof(rule), &rule);
  RuleLookup lookup;
  lookup.dev = dev;
  if (msg.messageDump(getRuleMark, &lookup) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): Getting rules failed for dev %s", dev.c_str());
    return {lookup.mark, lookup.mask, false};
  }
  if (lookup.mark != 0 && lookup.mask != 0) {
    IFMX_LOG(LogMgr::kTrace, "%s(): Got rule fwmark 0x%04x/0x%04x for dev %s", lookup.mark,
             lookup.mask, dev.c_str());
    return {lookup.mark, lookup.mask, true};
  }
  IFMX_LOG(LogMgr::kError, "%s(): Invalid fwmark 0x%04x/0x%04x for dev %s", lookup.mark,
           lookup.mask, dev.c_str());
  return {lookup.mark, lookup.mask, false};
}

}  // namespace Ifmx
