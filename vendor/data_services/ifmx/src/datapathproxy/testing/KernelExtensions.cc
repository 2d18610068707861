/*
 * Splits netlink traffic between the real kernel and in-process answers, one request at a time.
 * Every socket is a real kernel descriptor; XFRM and generic ones also get an entry in sockets_.
 * sendmsg() inspects the request, answers it here or passes it on, and notes the choice, which
 * recv() then follows, so replies must be read before the next request goes out on that socket.
 * The tables are used under mutex_, while calls to the real kernel for sending, receiving and
 * closing are made after it is released.
 */
#include "ifmx/KernelExtensions.h"

#include <arpa/inet.h>
#include <linux/genetlink.h>
#include <linux/netlink.h>
#include <linux/xfrm.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace Ifmx::testing {

namespace {

// Picks out the messages about states; policy messages return false and so reach the real kernel.
// Some types listed here, such as XFRM_MSG_ALLOCSPI, are claimed only to be refused by xfrm().
bool isStateMessage(uint16_t type) {
  switch (type) {
    case XFRM_MSG_NEWSA:
    case XFRM_MSG_DELSA:
    case XFRM_MSG_GETSA:
    case XFRM_MSG_UPDSA:
    case XFRM_MSG_NEWAE:
    case XFRM_MSG_GETAE:
    case XFRM_MSG_FLUSHSA:
    case XFRM_MSG_ALLOCSPI:
      return true;
    default:
      return false;
  }
}

// The name a generic netlink family query asks for ("" when it is none).
std::string queriedFamily(const Bytes& request) {
  if (request.size() < NLMSG_HDRLEN + GENL_HDRLEN) {
    return "";
  }
  size_t at = NLMSG_HDRLEN + GENL_HDRLEN;
  while (at + NLA_HDRLEN <= request.size()) {
    struct nlattr a;
    std::memcpy(&a, request.data() + at, sizeof(a));
    if (a.nla_len < NLA_HDRLEN || at + a.nla_len > request.size()) {
      break;
    }
    if ((a.nla_type & NLA_TYPE_MASK) == CTRL_ATTR_FAMILY_NAME) {
      const char* text = reinterpret_cast<const char*>(request.data() + at + NLA_HDRLEN);
      return std::string(text, strnlen(text, a.nla_len - NLA_HDRLEN));
    }
    // Alignment can carry the offset past the end of the request; the loop condition then ends the
    // search.
    at += NLA_ALIGN(a.nla_len);
  }
  return "";
}

// Whether the in-process peer answers this request.
bool forStandIn(int protocol, const Bytes& request) {
  if (request.size() < NLMSG_HDRLEN) {
    return false;
  }
  struct nlmsghdr header;
  std::memcpy(&header, request.data(), sizeof(header));
  if (protocol == NETLINK_XFRM) {
    return isStateMessage(header.nlmsg_type);
  }
  if (protocol == NETLINK_GENERIC) {
    // Lookups for all families share GENL_ID_CTRL, so the name decides: only a query for this
    // family is answered here, and others go to the real kernel.
    return header.nlmsg_type == FakeRmnetWlan::kFamilyId ||
           (header.nlmsg_type == GENL_ID_CTRL && queriedFamily(request) == kDatapathProxyFamily);
  }
  return false;
}

std::string addressText(uint16_t family, const xfrm_address_t& address) {
  // Zeroed first, so a family that inet_ntop does not support gives an empty string.
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, &address, text, sizeof(text));
  return text;
}

// The value of a 32-bit attribute after the payload of `offset` bytes.
bool u32Attribute(const Bytes& message, size_t offset, uint16_t type, uint32_t* value) {
  // Attributes start after the aligned fixed payload. When nothing matches, the value is left
  // untouched, so callers keep their default.
  size_t at = NLMSG_HDRLEN + NLMSG_ALIGN(offset);
  while (at + NLA_HDRLEN <= message.size()) {
    struct nlattr a;
    std::memcpy(&a, message.data() + at, sizeof(a));
    if (a.nla_len < NLA_HDRLEN || at + a.nla_len > message.size()) {
      return false;
    }
    if ((a.nla_type & NLA_TYPE_MASK) == type && a.nla_len >= NLA_HDRLEN + 4) {
      std::memcpy(value, message.data() + at + NLA_HDRLEN, 4);
      return true;
    }
    at += NLA_ALIGN(a.nla_len);
  }
  return false;
}

}  // namespace

KernelExtensions::KernelExtensions(std::string listing)
    : listing_(std::move(listing)),
      previous_(NetlinkMessage::setSocketOps(this)),
      kernel_(NetlinkMessage::kernelSocketOps()) {
  // Writes a first listing, so the file is there before any request is made.
  writeListing();
}

// The destructor body runs before the members are destroyed, so the earlier socket operations are
// back in place while the tables still exist.
KernelExtensions::~KernelExtensions() { NetlinkMessage::setSocketOps(previous_); }

int KernelExtensions::socket(int protocol) {
  const int fd = kernel_.socket(protocol);
  // Sockets of other protocols, such as routing, get no entry, and their traffic goes straight to
  // the real kernel.
  if (fd < 0 || (protocol != NETLINK_XFRM && protocol != NETLINK_GENERIC)) {
    return fd;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Socket& s = sockets_[fd];
  s.protocol = protocol;
  if (protocol == NETLINK_GENERIC) {
    // Only generic netlink needs a partner socket; XFRM answers wait in the entry's own reply
    // queue.
    s.standIn = rmnetWlan_.kernel().socket(protocol);
  }
  return fd;
}

int KernelExtensions::enableExtAck(int fd) { return kernel_.enableExtAck(fd); }

int KernelExtensions::bind(int fd) { return kernel_.bind(fd); }

ssize_t KernelExtensions::sendmsg(int fd, const struct msghdr* msg) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sockets_.find(fd);
    if (it != sockets_.end()) {
      // A request may be spread over several buffers, so they are joined before the headers and
      // attributes are read.
      Bytes datagram;
      for (size_t i = 0; i < msg->msg_iovlen; ++i) {
        const auto* base = static_cast<const uint8_t*>(msg->msg_iov[i].iov_base);
        datagram.insert(datagram.end(), base, base + msg->msg_iov[i].iov_len);
      }
      // Decided anew for each request: one generic socket can look up another family in the real
      // kernel and then talk to RMNET_WLAN here.
      it->second.lastToStandIn = forStandIn(it->second.protocol, datagram);
      if (it->second.lastToStandIn) {
        ssize_t sent = static_cast<ssize_t>(datagram.size());
        if (it->second.protocol == NETLINK_XFRM) {
          for (Bytes& reply : xfrm(datagram)) {
            it->second.replies.push_back(std::move(reply));
          }
        } else {
          sent = rmnetWlan_.kernel().sendmsg(it->second.standIn, msg);
        }
        // The request's key bytes go no further.
        std::fill(datagram.begin(), datagram.end(), 0);
        // Runs under the lock and before returning, so the listing already reflects the request
        // when the sender continues.
        writeListing();
        return sent;
      }
    }
  }
  return kernel_.sendmsg(fd, msg);
}

ssize_t KernelExtensions::recv(int fd, void* buf, size_t len) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sockets_.find(fd);
    if (it != sockets_.end() && it->second.lastToStandIn && it->second.protocol == NETLINK_XFRM) {
      if (it->second.replies.empty()) {
        // An empty queue reports EAGAIN at once instead of waiting, since replies are queued only
        // by sendmsg().
        errno = EAGAIN;
        return -1;
      }
      Bytes reply = std::move(it->second.replies.front());
      it->second.replies.pop_front();
      // One call takes one whole reply. If the buffer is shorter, the rest is lost, because the
      // reply has already left the queue.
      const size_t n = std::min(len, reply.size());
      std::memcpy(buf, reply.data(), n);
      return static_cast<ssize_t>(n);
    }
    if (it != sockets_.end() && it->second.lastToStandIn) {
      return rmnetWlan_.kernel().recv(it->second.standIn, buf, len);
    }
  }
  return kernel_.recv(fd, buf, len);
}

int KernelExtensions::close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sockets_.find(fd);
    if (it != sockets_.end()) {
      if (it->second.standIn >= 0) {
        rmnetWlan_.kernel().close(it->second.standIn);
      }
      // The entry goes before the descriptor is closed: once closed, its number can be given to a
      // new socket, whose entry must not be the one erased here.
      sockets_.erase(it);
    }
  }
  return kernel_.close(fd);
}

// Applies one state request to states_ and returns the messages to queue for it. The caller holds
// mutex_ and has checked that a full netlink header is present.
std::vector<Bytes> KernelExtensions::xfrm(const Bytes& request) {
  struct nlmsghdr header;
  std::memcpy(&header, request.data(), sizeof(header));
  auto keyOf = [](const xfrm_usersa_id& id) {
    return StateKey{id.family,
                    std::string(reinterpret_cast<const char*>(&id.daddr), sizeof(id.daddr)), id.spi,
                    id.proto};
  };
  switch (header.nlmsg_type) {
    case XFRM_MSG_NEWSA:
    case XFRM_MSG_UPDSA: {
      if (request.size() < NLMSG_HDRLEN + sizeof(xfrm_usersa_info)) {
        return {errorMessage(request, -EINVAL)};
      }
      xfrm_usersa_info info;
      std::memcpy(&info, request.data() + NLMSG_HDRLEN, sizeof(info));
      // Rebuilt in the form that delete requests carry, so both kinds of request produce the same
      // key.
      xfrm_usersa_id id{};
      id.daddr = info.id.daddr;
      id.spi = info.id.spi;
      id.family = info.family;
      id.proto = info.id.proto;
      const StateKey key = keyOf(id);
      const bool known = states_.count(key) != 0;
      if (header.nlmsg_type == XFRM_MSG_NEWSA && known) {
        return {errorMessage(request, -EEXIST)};
      }
      if (header.nlmsg_type == XFRM_MSG_UPDSA && !known) {
        return {errorMessage(request, -ESRCH)};
      }
      // Starts from an empty State, so an update that carries no mark drops the mark held before.
      State state;
      state.info = info;
      state.marked = u32Attribute(request, sizeof(info), XFRMA_SET_MARK, &state.mark);
      u32Attribute(request, sizeof(info), XFRMA_SET_MARK_MASK, &state.mask);
      states_[key] = state;
      return {errorMessage(request, 0)};
    }
    case XFRM_MSG_DELSA:
    case XFRM_MSG_NEWAE: {
      xfrm_usersa_id id{};
      // xfrm_aevent_id begins with an xfrm_usersa_id, so after the size check the same copy serves
      // both messages.
      const size_t size =
          header.nlmsg_type == XFRM_MSG_DELSA ? sizeof(xfrm_usersa_id) : sizeof(xfrm_aevent_id);
      if (request.size() < NLMSG_HDRLEN + size) {
        return {errorMessage(request, -EINVAL)};
      }
      std::memcpy(&id, request.data() + NLMSG_HDRLEN, sizeof(id));
      auto it = states_.find(keyOf(id));
      if (it == states_.end()) {
        return {errorMessage(request, -ESRCH)};
      }
      // XFRM_MSG_NEWAE only confirms that the state exists; its values are not kept.
      if (header.nlmsg_type == XFRM_MSG_DELSA) {
        states_.erase(it);
      }
      return {errorMessage(request, 0)};
    }
    case XFRM_MSG_GETSA: {
      // NLM_F_DUMP consists of two bits, so the test compares both instead of checking for
      // non-zero. Requests for a single state are refused.
      if ((header.nlmsg_flags & NLM_F_DUMP) != NLM_F_DUMP) {
        return {errorMessage(request, -EOPNOTSUPP)};
      }
      std::vector<Bytes> replies;
      for (const auto& [key, state] : states_) {
        (void)key;
        NetlinkBuilder reply(XFRM_MSG_NEWSA, NLM_F_MULTI);
        reply.payload(&state.info, sizeof(state.info));
        if (state.marked) {
          reply.attrU32(XFRMA_SET_MARK, state.mark).attrU32(XFRMA_SET_MARK_MASK, state.mask);
        }
        replies.push_back(reply.build());
      }
      // The done message ends the multipart reply; with no states it is the only message.
      replies.push_back(doneMessage());
      return replies;
    }
    case XFRM_MSG_FLUSHSA:
      // Removes all states, whatever protocol the request names.
      states_.clear();
      return {errorMessage(request, 0)};
    default:
      return {errorMessage(request, -EOPNOTSUPP)};
  }
}

void KernelExtensions::writeListing() {
  // An empty path turns the listing off.
  if (listing_.empty()) {
    return;
  }
  std::string text;
  char line[256];
  for (const auto& [key, state] : states_) {
    (void)key;
    const xfrm_usersa_info& info = state.info;
    // The SPI is held in network order, so ntohl makes bytes 00 00 20 02 print as 0x00002002.
    std::snprintf(line, sizeof(line), "xfrm-state spi 0x%08x proto %u src %s dst %s",
                  ntohl(info.id.spi), info.id.proto, addressText(info.family, info.saddr).c_str(),
                  addressText(info.family, info.id.daddr).c_str());
    text += line;
    if (state.marked) {
      std::snprintf(line, sizeof(line), " mark 0x%x/0x%x", state.mark, state.mask);
      text += line;
    }
    text += "\n";
  }
  for (const Bytes& tuple : rmnetWlan_.tuples()) {
    text += "datapath-tuple ";
    // Printed byte by byte in wire order: 1194000004110000 is port 4500, two zero bytes, IP
    // version 4, protocol 17 and two reserved bytes.
    for (uint8_t byte : tuple) {
      std::snprintf(line, sizeof(line), "%02x", byte);
      text += line;
    }
    text += "\n";
  }
  for (const auto& [device, type] : rmnetWlan_.devices()) {
    std::snprintf(line, sizeof(line), "datapath-device %s type %u\n", device.c_str(), type);
    text += line;
  }
  for (const auto& [type, device, address] : rmnetWlan_.forwardings()) {
    std::snprintf(line, sizeof(line), "datapath-forwarding type %u dev %s addr %s\n", type,
                  device.c_str(), address.c_str());
    text += line;
  }
  // Port 0 stands for unset, so the action is listed only while a port is set.
  if (rmnetWlan_.encapPort() != 0) {
    std::snprintf(line, sizeof(line), "datapath-encap-port %u %s\n", rmnetWlan_.encapPort(),
                  rmnetWlan_.encapDrop() ? "drop" : "pass");
    text += line;
  }
  // Written whole, then renamed: a reader never sees half a listing.
  const std::string part = listing_ + ".part";
  {
    // The inner scope closes the stream, which flushes the text before the rename.
    std::ofstream out(part, std::ios::trunc);
    out << text;
  }
  std::rename(part.c_str(), listing_.c_str());
}

}  // namespace Ifmx::testing
