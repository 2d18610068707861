/*
 * Adds, deletes, numbers and purges kernel address labels over rtnetlink. Adding and deleting
 * share one request builder, while generating and purging read the table back through callbacks
 * that get their state through a void pointer. A purge has two steps: a query finds the label of
 * the entry that covers the address, then a dump deletes the matching entries from inside its
 * callback. The label found by the query reaches the dump in a shared addrlabelPurgeCtx, so the
 * two steps can't be swapped.
 */
#include "ifmx/AddrlabelHelper.h"

#include <linux/if_addrlabel.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "ifmx/LogMgr.h"
#include "ifmx/NetlinkHelper.h"

namespace Ifmx {
namespace {

// Lower bound both for the labels addrlabelGenerate() picks and for those handedOut() lets a purge
// act on, so a change here moves the two together.
constexpr uint32_t kFirstGeneratedLabel = 20;
constexpr uint32_t kFixedLabel = 1;
// 16 bytes of netlink header plus 12 of ifaddrlblmsg make 28, the offset at which the attributes
// start. The callbacks check it before they subtract it from nlmsg_len, which is unsigned and
// would wrap on a shorter message.
constexpr uint32_t kMessageMinLength = NLMSG_HDRLEN + sizeof(struct ifaddrlblmsg);

// Every family but AF_INET6 is read as IPv4. addrlabelAdd() and addrlabelDel() call this before
// the family is checked, which works because the bytes behind the pointer aren't read until
// addrlabelModify() has accepted the family.
const uint8_t* addressBytes(const struct sockaddr_storage* addr) {
  if (addr->ss_family == AF_INET6) {
    return reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const struct sockaddr_in6*>(addr)->sin6_addr);
  }
  return reinterpret_cast<const uint8_t*>(
      &reinterpret_cast<const struct sockaddr_in*>(addr)->sin_addr);
}

int addressLength(int family) { return family == AF_INET6 ? 16 : 4; }

// Sends one add or delete request and waits for its ACK. The result is that of messageTransact():
// 0 once the kernel confirms, -1 if sending fails, no ACK comes or the kernel refuses.
int addrlabelModify(uint16_t type, int family, const uint8_t* address, uint32_t prefixLen,
                    uint32_t label, uint32_t ifindex) {
  if (family != AF_INET && family != AF_INET6) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid addr family %u", static_cast<unsigned>(family));
    return -1;
  }
  NetlinkMessage msg;
  // NLM_F_EXCL with NLM_F_CREATE makes the kernel refuse an entry that exists instead of replacing
  // it. NLM_F_ACK is needed in both cases, because without it messageTransact() returns 0 right
  // after sending and a refusal would go unnoticed.
  msg.setNLMsgHeader(NETLINK_ROUTE, type,
                     type == RTM_NEWADDRLABEL ? static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK |
                                                                      NLM_F_EXCL | NLM_F_CREATE)
                                              : static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK));
  struct ifaddrlblmsg hdr {};
  hdr.ifal_family = static_cast<uint8_t>(family);
  hdr.ifal_prefixlen = static_cast<uint8_t>(prefixLen);
  hdr.ifal_index = ifindex;
  msg.addMsgPayload(sizeof(hdr), &hdr);
  msg.addNLAttribute(IFAL_LABEL, label);
  msg.addNLAttribute(IFAL_ADDRESS, addressLength(family), address);
  int rc = msg.messageTransact();
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): modifying address label failed");
  }
  return rc;
}

// Dump callback that collects the labels in use into the std::set behind ctx. A message it can't
// use is skipped and the dump goes on.
void addrlabelGenerateCb(struct nlmsghdr* msg, void* ctx) {
  auto* labels = static_cast<std::set<uint32_t>*>(ctx);
  // messageDump() also passes on error messages with code zero, so the type has to be checked
  // before the body is read as an address label.
  if (msg->nlmsg_type != RTM_NEWADDRLABEL) {
    IFMX_LOG(LogMgr::kTrace, "%s(): ignoring non-NEWADDRLABEL message");
    return;
  }
  if (msg->nlmsg_len < kMessageMinLength) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid NEWADDRLABEL message received");
    return;
  }
  std::map<int, struct nlattr*> attrs;
  NetlinkMessage::parseAttributes(
      reinterpret_cast<struct nlattr*>(reinterpret_cast<uint8_t*>(msg) + kMessageMinLength), attrs,
      msg->nlmsg_len - kMessageMinLength, IFAL_LABEL);
  auto label = attrs.find(IFAL_LABEL);
  if (label == attrs.end()) {
    IFMX_LOG(LogMgr::kError, "%s(): label attribute is missing in NEWADDRLABEL message");
    return;
  }
  if (label->second->nla_len != NLA_HDRLEN + sizeof(uint32_t)) {
    IFMX_LOG(LogMgr::kError, "%s(): label attribute is malformed");
    return;
  }
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<uint8_t*>(label->second) + NLA_HDRLEN, sizeof(value));
  // Prefixes may share a label, so a repeated value is normal here: the set stays as it is and the
  // repeat is just logged.
  if (!labels->insert(value).second) {
    IFMX_LOG(LogMgr::kError, "%s(): inserting label %u failed", value);
  }
}

// The entry's address and label when it belongs to the context's address
// family, prefix length and interface; nullptrs otherwise.
bool addrlabelPurgeNLMsgParse(struct nlmsghdr* msg, const addrlabelPurgeCtx* ctx,
                              const uint8_t** address, uint32_t* label) {
  if (msg->nlmsg_type != RTM_NEWADDRLABEL) {
    IFMX_LOG(LogMgr::kTrace, "%s(): ignoring non-NEWADDRLABEL message");
    return false;
  }
  if (msg->nlmsg_len < kMessageMinLength) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid NEWADDRLABEL message received");
    return false;
  }
  struct ifaddrlblmsg hdr;
  std::memcpy(&hdr, reinterpret_cast<uint8_t*>(msg) + NLMSG_HDRLEN, sizeof(hdr));
  int family = ctx->addr->ss_family;
  // The header describes the entry found, not the request, so it is compared with the caller's
  // values: a /48 entry that covers the address doesn't count in a purge for /64.
  if (hdr.ifal_family != family || (family != AF_INET && family != AF_INET6) ||
      hdr.ifal_prefixlen != ctx->prefixLen || hdr.ifal_index != ctx->ifindex) {
    return false;
  }
  std::map<int, struct nlattr*> attrs;
  NetlinkMessage::parseAttributes(
      reinterpret_cast<struct nlattr*>(reinterpret_cast<uint8_t*>(msg) + kMessageMinLength), attrs,
      msg->nlmsg_len - kMessageMinLength, IFAL_LABEL);
  auto addr = attrs.find(IFAL_ADDRESS);
  auto lbl = attrs.find(IFAL_LABEL);
  // Both must be there and large enough to read.
  if (addr == attrs.end() || lbl == attrs.end() ||
      addr->second->nla_len < NLA_HDRLEN + addressLength(family) ||
      lbl->second->nla_len < NLA_HDRLEN + sizeof(uint32_t)) {
    IFMX_LOG(LogMgr::kError, "%s(): address/label is missing in NEWADDRLABEL message");
    return false;
  }
  *address = reinterpret_cast<const uint8_t*>(addr->second) + NLA_HDRLEN;
  std::memcpy(label, reinterpret_cast<uint8_t*>(lbl->second) + NLA_HDRLEN, sizeof(*label));
  return true;
}

// Decides which labels a purge may touch: 1 and everything from 20 up. Label 7, for example, is
// left alone, and so is 0, which stands for "nothing found" in the purge context.
bool handedOut(uint32_t label) { return label >= kFirstGeneratedLabel || label == kFixedLabel; }

// Query half of the purge. It stores the label of the matching entry in the context and stops the
// query; without a match the context keeps label 0.
IfmxNetlinkQueryReturn addrlabelPurgeQueryCb(struct nlmsghdr* msg, void* data) {
  auto* ctx = static_cast<addrlabelPurgeCtx*>(data);
  const uint8_t* address = nullptr;
  uint32_t label = 0;
  if (!addrlabelPurgeNLMsgParse(msg, ctx, &address, &label)) {
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  if (!handedOut(label)) {
    ctx->label = 0;
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  ctx->label = label;
  return IFMX_NETLINK_QUERY_DONE;
}

// Dump half of the purge, run once per table entry. An entry goes if it covers the purged address
// or carries the label the query found.
void addrlabelPurgeDumpCb(struct nlmsghdr* msg, void* data) {
  auto* ctx = static_cast<addrlabelPurgeCtx*>(data);
  const uint8_t* address = nullptr;
  uint32_t label = 0;
  if (!addrlabelPurgeNLMsgParse(msg, ctx, &address, &label)) {
    return;
  }
  int family = ctx->addr->ss_family;
  const uint8_t* own = addressBytes(ctx->addr);
  // Counts whole bytes of the prefix: a /64 compares the first 8, so 2001:db8:1::5 matches the
  // entry 2001:db8:1::. The cap of 16 keeps memcmp inside the address when prefixLen is above 128.
  size_t compared = family == AF_INET ? 4 : std::min<size_t>(ctx->prefixLen / 8, 16);
  const uint8_t* target = nullptr;
  if (std::memcmp(address, own, compared) == 0) {
    IFMX_LOG(LogMgr::kDebug, "%s(): Matches address");
    target = own;
  } else if (ctx->label != 0 && label == ctx->label) {
    IFMX_LOG(LogMgr::kDebug, "%s(): Label match for");
    target = address;
  } else {
    return;
  }
  // target points either into the dump's receive buffer or into the caller's sockaddr, and has 4
  // or 16 readable bytes depending on the family.
  uint8_t copy[16] = {};
  std::memcpy(copy, target, static_cast<size_t>(addressLength(family)));
  // The delete builds its own NetlinkMessage and so has its own socket, which keeps its ACK out of
  // the dump still being read. A failed delete is logged and doesn't change the result of the
  // purge.
  if (addrlabelModify(RTM_DELADDRLABEL, family, copy, ctx->prefixLen, label, ctx->ifindex) != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): purging address with label %u failed", label);
  }
}

}  // namespace

int addrlabelAdd(struct sockaddr_storage* prefix, uint32_t prefixLen, uint32_t label,
                 uint32_t ifindex) {
  return addrlabelModify(RTM_NEWADDRLABEL, prefix->ss_family, addressBytes(prefix), prefixLen,
                         label, ifindex);
}

int addrlabelDel(struct sockaddr_storage* prefix, uint32_t prefixLen, uint32_t label,
                 uint32_t ifindex) {
  return addrlabelModify(RTM_DELADDRLABEL, prefix->ss_family, addressBytes(prefix), prefixLen,
                         label, ifindex);
}

// Picks a label from 20 up by looking for a gap in the labels in use. The result is not reserved:
// it is taken once addrlabelAdd() succeeds with it. On failure *label is left unchanged.
int addrlabelGenerate(int family, bool fixed, uint32_t* label) {
  // The fixed label needs no request, so family isn't even looked at in this case.
  if (fixed) {
    *label = kFixedLabel;
    return 0;
  }
  if (family != AF_INET && family != AF_INET6) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid addr type 0x%x", static_cast<unsigned>(family));
    return -1;
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETADDRLABEL, NLM_F_REQUEST | NLM_F_DUMP);
  struct ifaddrlblmsg hdr {};
  hdr.ifal_family = static_cast<uint8_t>(family);
  msg.addMsgPayload(sizeof(hdr), &hdr);
  std::set<uint32_t> labels;
  int rc = msg.messageDump(addrlabelGenerateCb, &labels);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): gathering list of currentl labels failed");
    return rc;
  }
  uint32_t previous = 0;
  uint32_t last = 0;
  // The set iterates in ascending order, which the gap test relies on.
  for (uint32_t value : labels) {
    if (value > kFirstGeneratedLabel) {
      // Takes the top of the first gap that ends above 20. With {5, 21} the difference is 16 and
      // the result 20; with {5, 100} it is 99. With {20, 21, 22} there is no gap and the loop ends
      // with last at 22.
      if (value - previous >= 2) {
        *label = value - 1;
        return 0;
      }
      last = value;
    }
    previous = value;
  }
  // Below this bound, adding std::rand(), which glibc limits to 0x7FFFFFFF, can't wrap 32 bits.
  if (last >= 0x80000000U) {
    IFMX_LOG(LogMgr::kError, "%s(): generating unique label failed");
    return -1;
  }
  *label = std::max(last, kFirstGeneratedLabel) + static_cast<uint32_t>(std::rand());
  return 0;
}

// Removes the entry that covers addr, along with the entries of the same family, prefix length and
// interface that share its label. Finding nothing to purge counts as success.
int addrlabelPurge(struct sockaddr_storage* addr, uint32_t prefixLen, uint32_t ifindex) {
  int family = addr->ss_family;
  uint8_t fullLength = 0;
  if (family == AF_INET6) {
    fullLength = 128;
  } else if (family == AF_INET) {
    fullLength = 32;
  } else {
    IFMX_LOG(LogMgr::kError, "%s(): invalid addr type 0x%x", static_cast<unsigned>(family));
    return -1;
  }
  struct ifaddrlblmsg hdr {};
  hdr.ifal_family = static_cast<uint8_t>(family);
  // The lookup is for one address, so it carries the full length of 128 or 32; the caller's
  // prefixLen goes into the context, where replies are checked against it.
  hdr.ifal_prefixlen = fullLength;
  hdr.ifal_index = ifindex;
  addrlabelPurgeCtx ctx{addr, prefixLen, 0, ifindex};
  {
    NetlinkMessage query;
    query.setNLMsgHeader(NETLINK_ROUTE, RTM_GETADDRLABEL, NLM_F_REQUEST);
    query.addMsgPayload(sizeof(hdr), &hdr);
    query.addNLAttribute(IFAL_ADDRESS, addressLength(family), addressBytes(addr));
    // No response is required: if no reply matches, the query still returns 0 and ctx.label stays
    // 0.
    int rc = query.messageQuery(addrlabelPurgeQueryCb, &ctx, false);
    if (rc != 0) {
      IFMX_LOG(LogMgr::kError, "%s(): querying label failed");
      return rc;
    }
  }
  // Stops before the dump when the query found no label or one outside the handed-out range, so
  // such entries are never deleted.
  if (!handedOut(ctx.label)) {
    return 0;
  }
  NetlinkMessage dump;
  dump.setNLMsgHeader(NETLINK_ROUTE, RTM_GETADDRLABEL, NLM_F_REQUEST | NLM_F_DUMP);
  dump.addMsgPayload(sizeof(hdr), &hdr);
  int rc = dump.messageDump(addrlabelPurgeDumpCb, &ctx);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): dumping labels failed");
  }
  return rc;
}

}  // namespace Ifmx
