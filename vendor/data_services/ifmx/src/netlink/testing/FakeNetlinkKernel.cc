#include "ifmx/FakeNetlinkKernel.h"

#include <linux/netlink.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

namespace Ifmx::testing {
namespace {

void append(Bytes& out, const void* data, size_t len) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + len);
}

void pad4(Bytes& out) {
  while (out.size() % 4 != 0) {
    out.push_back(0);
  }
}

}  // namespace

NetlinkBuilder& NetlinkBuilder::payload(const void* data, size_t len) {
  append(body_, data, len);
  pad4(body_);
  return *this;
}

NetlinkBuilder& NetlinkBuilder::attr(uint16_t type, const void* data, size_t len) {
  struct nlattr head {};
  head.nla_len = static_cast<uint16_t>(NLA_HDRLEN + len);
  head.nla_type = type;
  append(body_, &head, sizeof(head));
  append(body_, data, len);
  pad4(body_);
  return *this;
}

Bytes NetlinkBuilder::build() const {
  struct nlmsghdr head {};
  head.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body_.size());
  head.nlmsg_type = type_;
  head.nlmsg_flags = flags_;
  Bytes out;
  append(out, &head, sizeof(head));
  out.insert(out.end(), body_.begin(), body_.end());
  return out;
}

Bytes errorMessage(const Bytes& request, int32_t code, bool capped, const std::string& extackText) {
  uint16_t flags = 0;
  if (capped) {
    flags |= 0x100;
  }
  if (!extackText.empty()) {
    flags |= 0x200;
  }
  NetlinkBuilder b(NLMSG_ERROR, flags);
  Bytes body;
  append(body, &code, sizeof(code));
  size_t echoed = capped ? NLMSG_HDRLEN : request.size();
  body.insert(body.end(), request.begin(),
              request.begin() + static_cast<long>(std::min(echoed, request.size())));
  b.payload(body.data(), body.size());
  if (!extackText.empty()) {
    b.attrText(NLMSGERR_ATTR_MSG, extackText);
  }
  return b.build();
}

Bytes doneMessage(int32_t status) {
  return NetlinkBuilder(NLMSG_DONE, NLM_F_MULTI).payload(&status, sizeof(status)).build();
}

Bytes concat(const std::vector<Bytes>& messages) {
  Bytes out;
  for (const Bytes& m : messages) {
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

FakeNetlinkKernel::FakeNetlinkKernel() : previous_(NetlinkMessage::setSocketOps(this)) {}

FakeNetlinkKernel::~FakeNetlinkKernel() { NetlinkMessage::setSocketOps(previous_); }

void FakeNetlinkKernel::ackEverything() {
  handler_ = [](int, const Bytes& request) { return std::vector<Bytes>{errorMessage(request, 0)}; };
}

int FakeNetlinkKernel::socket(int protocol) {
  int fd = nextFd_++;
  queues_[fd] = Socket{protocol, {}};
  ++opened_;
  return fd;
}

int FakeNetlinkKernel::enableExtAck(int fd) { return queues_.count(fd) != 0 ? 0 : -1; }

int FakeNetlinkKernel::bind(int fd) { return queues_.count(fd) != 0 ? 0 : -1; }

ssize_t FakeNetlinkKernel::sendmsg(int fd, const struct msghdr* msg) {
  auto it = queues_.find(fd);
  if (it == queues_.end()) {
    errno = EBADF;
    return -1;
  }
  Bytes datagram;
  for (size_t i = 0; i < msg->msg_iovlen; ++i) {
    append(datagram, msg->msg_iov[i].iov_base, msg->msg_iov[i].iov_len);
  }
  sent_.push_back({it->second.protocol, datagram});
  if (handler_) {
    for (Bytes& reply : handler_(it->second.protocol, datagram)) {
      it->second.replies.push_back(std::move(reply));
    }
  }
  return static_cast<ssize_t>(datagram.size());
}

ssize_t FakeNetlinkKernel::recv(int fd, void* buf, size_t len) {
  auto it = queues_.find(fd);
  if (it == queues_.end()) {
    errno = EBADF;
    return -1;
  }
  if (it->second.replies.empty()) {
    errno = EAGAIN;
    return -1;
  }
  Bytes reply = std::move(it->second.replies.front());
  it->second.replies.pop_front();
  size_t n = std::min(len, reply.size());
  if (n > 0) {
    std::memcpy(buf, reply.data(), n);
  }
  return static_cast<ssize_t>(n);
}

int FakeNetlinkKernel::close(int fd) { return queues_.erase(fd) != 0 ? 0 : -1; }

}  // namespace Ifmx::testing
