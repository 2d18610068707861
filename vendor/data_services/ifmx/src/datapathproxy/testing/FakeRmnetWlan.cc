/*
 * Plays the kernel side of the datapath proxy's generic netlink exchange by parsing raw request
 * bytes and answering from tables in memory. The handler given to the fake netlink kernel leads
 * into handle(), which answers the family lookup itself, records and decodes family requests, and
 * leaves changes to apply(). The tables that apply() changes are the ones the tuple readback and
 * the accessors show. A client first resolves the family name to kFamilyId, then sends its
 * commands under that message type.
 */
#include "ifmx/FakeRmnetWlan.h"

#include <arpa/inet.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Ifmx::testing {

namespace {

// Attributes of a run of bytes, by type (the last of a type wins).
std::map<int, Bytes> attributesOf(const uint8_t* data, size_t len) {
  // Parsing stops at the first malformed length and keeps what was read before it. NLA_TYPE_MASK
  // strips the flag bits, so a tuple list sent as 0x8001 (nested, type 1) is found under key 1.
  std::map<int, Bytes> out;
  while (len >= NLA_HDRLEN) {
    struct nlattr a;
    std::memcpy(&a, data, sizeof(a));
    if (a.nla_len < NLA_HDRLEN || a.nla_len > len) {
      break;
    }
    out[a.nla_type & NLA_TYPE_MASK] = Bytes(data + NLA_HDRLEN, data + a.nla_len);
    // The last attribute may lack its padding: with 6 bytes left and nla_len 6, the aligned step
    // of 8 would wrap the unsigned len, so the step is capped at 6.
    size_t step = std::min<size_t>(NLA_ALIGN(a.nla_len), len);
    data += step;
    len -= step;
  }
  return out;
}

// Unpacks two levels: each list element wraps an attribute of type 1 that holds the tuple bytes.
// The element's own type is ignored, and an element without an inner type 1 adds nothing.
std::vector<Bytes> tuplesOf(const Bytes& list) {
  std::vector<Bytes> out;
  const uint8_t* data = list.data();
  size_t len = list.size();
  while (len >= NLA_HDRLEN) {
    struct nlattr a;
    std::memcpy(&a, data, sizeof(a));
    if (a.nla_len < NLA_HDRLEN || a.nla_len > len) {
      break;
    }
    auto inner = attributesOf(data + NLA_HDRLEN, a.nla_len - NLA_HDRLEN);
    if (inner.count(1) != 0) {
      out.push_back(inner[1]);
    }
    size_t step = std::min<size_t>(NLA_ALIGN(a.nla_len), len);
    data += step;
    len -= step;
  }
  return out;
}

// Accepts text with or without a terminating NUL, as strnlen stops at the attribute's end. A
// missing attribute reads as an empty string.
std::string textOf(const std::map<int, Bytes>& attrs, int type) {
  auto it = attrs.find(type);
  if (it == attrs.end()) {
    return "";
  }
  return std::string(reinterpret_cast<const char*>(it->second.data()),
                     strnlen(reinterpret_cast<const char*>(it->second.data()), it->second.size()));
}

// Copies the two bytes as they lie, without swapping, so a port still needs ntohs. Missing or
// shorter values read as 0.
uint16_t u16Of(const std::map<int, Bytes>& attrs, int type) {
  auto it = attrs.find(type);
  uint16_t v = 0;
  if (it != attrs.end() && it->second.size() >= 2) {
    std::memcpy(&v, it->second.data(), 2);
  }
  return v;
}

}  // namespace

FakeRmnetWlan::FakeRmnetWlan() {
  // The handler captures this, so it stays tied to this object's address.
  kernel_.setHandler(
      [this](int protocol, const Bytes& request) { return handle(protocol, request); });
}

std::vector<uint8_t> FakeRmnetWlan::commands() const {
  std::vector<uint8_t> out;
  for (const Request& r : requests_) {
    out.push_back(r.command);
  }
  return out;
}

std::vector<Bytes> FakeRmnetWlan::handle(int protocol, const Bytes& request) {
  if (protocol != NETLINK_GENERIC && otherProtocols_) {
    return otherProtocols_(protocol, request);
  }
  if (protocol != NETLINK_GENERIC || request.size() < NLMSG_HDRLEN + GENL_HDRLEN) {
    return {errorMessage(request, -EINVAL)};
  }
  struct nlmsghdr header;
  std::memcpy(&header, request.data(), sizeof(header));
  const uint8_t cmd = request[NLMSG_HDRLEN];
  size_t end = std::min<size_t>(header.nlmsg_len, request.size());
  auto attrs =
      attributesOf(request.data() + NLMSG_HDRLEN + GENL_HDRLEN, end - NLMSG_HDRLEN - GENL_HDRLEN);
  if (header.nlmsg_type == GENL_ID_CTRL) {
    // An absent family and an unknown name get the same ENOENT.
    if (absent_ || cmd != CTRL_CMD_GETFAMILY ||
        textOf(attrs, CTRL_ATTR_FAMILY_NAME) != kDatapathProxyFamily) {
      return {errorMessage(request, -ENOENT)};
    }
    struct genlmsghdr genl {};
    genl.cmd = CTRL_CMD_NEWFAMILY;
    uint16_t id = kFamilyId;
    return {NetlinkBuilder(GENL_ID_CTRL, 0)
                .payload(&genl, sizeof(genl))
                .attrText(CTRL_ATTR_FAMILY_NAME, kDatapathProxyFamily)
                .attr(CTRL_ATTR_FAMILY_ID, &id, sizeof(id))
                .build()};
  }
  if (header.nlmsg_type != kFamilyId) {
    return {errorMessage(request, -ENOENT)};
  }
  std::vector<Bytes> tuples;
  if (attrs.count(DATAPATH_PROXY_ATTR_TUPLES) != 0) {
    tuples = tuplesOf(attrs[DATAPATH_PROXY_ATTR_TUPLES]);
  }
  // Recorded before the injected failure and before apply(), so refused requests are listed too;
  // family lookups are not.
  requests_.push_back({cmd, tuples});
  if (failNext_ != 0) {
    int32_t code = failNext_;
    // Cleared on use, so one request fails, with the tables unchanged, and the next is handled
    // normally.
    failNext_ = 0;
    return {errorMessage(request, code)};
  }
  if (cmd == DATAPATH_PROXY_GET_TUPLES) {
    NetlinkBuilder reply(kFamilyId, 0);
    struct genlmsghdr genl {};
    genl.cmd = cmd;
    genl.version = 1;
    reply.payload(&genl, sizeof(genl));
    Bytes list;
    for (const Bytes& t : tuples_) {
      // Lengths include the headers: an 8-byte tuple gives an inner length of 12 and an element
      // length of 16. Both are multiples of 4, so no padding is needed between elements.
      struct nlattr innerAttr {
        static_cast<uint16_t>(NLA_HDRLEN + t.size()), 1
      };
      struct nlattr element {
        static_cast<uint16_t>(2 * NLA_HDRLEN + t.size()), 1
      };
      const auto* e = reinterpret_cast<const uint8_t*>(&element);
      const auto* i = reinterpret_cast<const uint8_t*>(&innerAttr);
      list.insert(list.end(), e, e + NLA_HDRLEN);
      list.insert(list.end(), i, i + NLA_HDRLEN);
      list.insert(list.end(), t.begin(), t.end());
    }
    reply.attr(DATAPATH_PROXY_ATTR_TUPLES | NLA_F_NESTED, list.data(), list.size());
    // The data message goes first and the acknowledgement, error code 0, closes the exchange.
    return {reply.build(), errorMessage(request, 0)};
  }
  return {errorMessage(request, apply(cmd, attrs, tuples))};
}

int32_t FakeRmnetWlan::apply(uint8_t command, const std::map<int, Bytes>& attrs,
                             const std::vector<Bytes>& tuples) {
  auto netType = [&attrs]() -> uint8_t {
    auto it = attrs.find(DATAPATH_PROXY_ATTR_NET_TYPE);
    return it != attrs.end() && !it->second.empty() ? it->second[0] : 0;
  };
  switch (command) {
    case DATAPATH_PROXY_ADD_TUPLES:
      for (const Bytes& t : tuples) {
        // Tuples compare by all their bytes. One already held is skipped and the command still
        // succeeds; deleting one that is not held succeeds as well.
        if (std::find(tuples_.begin(), tuples_.end(), t) == tuples_.end()) {
          tuples_.push_back(t);
        }
      }
      return 0;
    case DATAPATH_PROXY_DEL_TUPLES:
      for (const Bytes& t : tuples) {
        tuples_.erase(std::remove(tuples_.begin(), tuples_.end(), t), tuples_.end());
      }
      return 0;
    case DATAPATH_PROXY_SET_DEV:
      // Setting a known device again replaces its network type.
      devices_[textOf(attrs, DATAPATH_PROXY_ATTR_DEV)] = netType();
      return 0;
    case DATAPATH_PROXY_UNSET_DEV:
      return devices_.erase(textOf(attrs, DATAPATH_PROXY_ATTR_DEV)) != 0 ? 0 : -ENOENT;
    case DATAPATH_PROXY_ADD_FWD_INFO: {
      auto key = std::make_tuple(netType(), textOf(attrs, DATAPATH_PROXY_ATTR_FWD_DEV),
                                 textOf(attrs, DATAPATH_PROXY_ATTR_FWD_ADDR));
      // All three parts form the key, so the same address on another interface or network type is
      // a separate forwarding.
      return forwardings_.insert(key).second ? 0 : -EEXIST;
    }
    case DATAPATH_PROXY_DEL_FWD_INFO: {
      auto key = std::make_tuple(netType(), textOf(attrs, DATAPATH_PROXY_ATTR_FWD_DEV),
                                 textOf(attrs, DATAPATH_PROXY_ATTR_FWD_ADDR));
      return forwardings_.erase(key) != 0 ? 0 : -ENOENT;
    }
    case DATAPATH_PROXY_SET_ENCAP_PORT:
      // The port arrives in network order and is kept in host order: bytes 11 94 become 4500.
      encapPort_ = ntohs(u16Of(attrs, DATAPATH_PROXY_ATTR_ENCAP_PORT));
      return 0;
    case DATAPATH_PROXY_UNSET_ENCAP_PORT:
      // The pass or drop action outlives the port; a reset puts it back to pass.
      encapPort_ = 0;
      return 0;
    case DATAPATH_PROXY_ENCAP_PORT_ACT_PASS:
      encapDrop_ = false;
      return 0;
    case DATAPATH_PROXY_ENCAP_PORT_ACT_DROP:
      encapDrop_ = true;
      return 0;
    case DATAPATH_PROXY_RESET:
      tuples_.clear();
      forwardings_.clear();
      devices_.clear();
      encapPort_ = 0;
      encapDrop_ = false;
      return 0;
    case DATAPATH_PROXY_LL_ADDR_ADD:
    case DATAPATH_PROXY_LL_ADDR_DEL:
      // Acknowledged without storing anything, so the accessors show no trace of these addresses.
      return 0;
    default:
      return -EOPNOTSUPP;
  }
}

}  // namespace Ifmx::testing
