// Reply handling of any datagrams: the first byte picks the completion
// (transact, query, dump, generic family query) or a request whose replies
// are read by its own callback (gateway lookup, rule mark, address labels,
// IPsec states); the rest is a run of datagrams, each a 2-byte little-endian
// length and its bytes, that the in-process peer returns in answer to every
// request.

#include <linux/rtnetlink.h>

#include <cstddef>
#include <cstdint>
#include <map>

#include <arpa/inet.h>

#include "ifmx/AddrlabelHelper.h"
#include "ifmx/FakeNetlinkKernel.h"
#include "ifmx/LogMgr.h"
#include "ifmx/NetlinkHelper.h"
#include "ifmx/RTNetlinkHelper.h"
#include "ifmx/SaRecord.h"
#include "ifmx/XFRMHelper.h"

namespace {

using Ifmx::NetlinkMessage;

// Reads the last byte of each parsed attribute, so that a length reaching outside the datagram
// would show up as a bad memory access. parseAttributes() accepts no nla_len under 4, so the index
// can't go below zero.
void walk(struct nlmsghdr* msg) {
  std::map<int, struct nlattr*> attrs;
  // Attributes are taken to start 4 bytes after the header; the test keeps the unsigned
  // subtraction from wrapping on shorter messages.
  if (msg->nlmsg_len > NLMSG_HDRLEN + 4) {
    NetlinkMessage::parseAttributes(
        reinterpret_cast<struct nlattr*>(reinterpret_cast<uint8_t*>(msg) + NLMSG_HDRLEN + 4), attrs,
        msg->nlmsg_len - NLMSG_HDRLEN - 4, 30);
  }
  for (auto& [type, attr] : attrs) {
    // volatile keeps the compiler from dropping a read whose value isn't used.
    volatile uint8_t last = reinterpret_cast<uint8_t*>(attr)[attr->nla_len - 1];
    (void)last;
  }
}

// Gives the same verdict for every message of one input, taken from the byte behind ctx modulo 3.
Ifmx::IfmxNetlinkQueryReturn queryCb(struct nlmsghdr* msg, void* ctx) {
  walk(msg);
  return static_cast<Ifmx::IfmxNetlinkQueryReturn>(*static_cast<const uint8_t*>(ctx) % 3);
}

void dumpCb(struct nlmsghdr* msg, void*) { walk(msg); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  // A static initialiser, so the log level is set once per process and not for each input.
  static bool quiet = [] {
    Ifmx::LogMgr::setMinLevel(5);
    return true;
  }();
  (void)quiet;
  uint8_t mode = data[0];
  std::vector<Ifmx::testing::Bytes> replies;
  size_t at = 1;
  // A single byte left at the end is too short for a length and is ignored.
  while (at + 2 <= size) {
    size_t len = static_cast<size_t>(data[at]) | (static_cast<size_t>(data[at + 1]) << 8);
    at += 2;
    // A length beyond the input is cut to what is left, so 05 00 followed by two bytes gives a
    // 2-byte datagram rather than a rejected input.
    len = std::min(len, size - at);
    replies.emplace_back(data + at, data + at + len);
    at += len;
  }
  // Declared before msg and therefore destroyed after it: a message takes its socket functions
  // when constructed and uses them again to close. The handler refers to replies, which outlives
  // both.
  Ifmx::testing::FakeNetlinkKernel kernel;
  kernel.setHandler([&replies](int, const Ifmx::testing::Bytes&) { return replies; });
  NetlinkMessage msg;
  // The upper four bits choose the verdict, and the lowest of them also decides whether a response
  // is required. Mode 0x51 runs case 1 with verdict 5 % 3 = 2 and a required response.
  uint8_t verdict = static_cast<uint8_t>(mode >> 4);
  struct sockaddr_storage label {};
  auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&label);
  in6->sin6_family = AF_INET6;
  inet_pton(AF_INET6, "2001:db8:1::5", &in6->sin6_addr);
  auto record = Ifmx::testing::espTunnelRecord();
  // Values 10 to 15 all end in the default case.
  switch (mode & 15) {
    case 0:
      msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWROUTE, NLM_F_REQUEST | NLM_F_ACK);
      msg.messageTransact();
      break;
    case 1:
      msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETROUTE, NLM_F_REQUEST);
      msg.messageQuery(queryCb, &verdict, (mode & 16) != 0);
      break;
    case 2:
      msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP);
      msg.messageDump(dumpCb, nullptr);
      break;
    case 3: {
      std::string name = "RMNET_WLAN";
      uint16_t id = 0;
      Ifmx::queryGenericNetlinkFamily(name, 1, &id);
      break;
    }
    case 4:
      Ifmx::RTNetlinkAddRoute("2001:db8::7", 0, AF_INET6, 1005, 1);
      break;
    case 5:
      Ifmx::RTNetlinkAddRoute("198.51.100.7", 0, AF_INET, 1005, 1);
      break;
    case 6:
      Ifmx::RTNetlinkGetRule("lo");
      break;
    case 7: {
      uint32_t value = 0;
      // fixed must be false, as the fixed label is returned without a request and no reply would
      // be read.
      Ifmx::addrlabelGenerate(AF_INET6, false, &value);
      break;
    }
    case 8:
      // Replies get as far as the delete requests if they describe an IPv6 entry with prefix
      // length 64 on interface 1. Those deletes are answered with the same datagrams.
      Ifmx::addrlabelPurge(&label, 64, 1);
      break;
    case 9:
      Ifmx::removeXFRMStates(record);
      break;
    default:
      Ifmx::updateXFRMStates(record, WDS_TECHNOLOGY_NAME_C_IWLAN_V01, 0x100, 0xFFFF);
      break;
  }
  return 0;
}
