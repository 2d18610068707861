#pragma once

// An in-process netlink peer behind the socket seam of Ifmx::NetlinkMessage:
// it keeps every datagram sent, byte for byte, and answers each one with the
// datagrams its handler returns (ACKs, errors, dumps), as the kernel would.
// Installed for its lifetime.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ifmx/NetlinkHelper.h"

namespace Ifmx::testing {

using Bytes = std::vector<uint8_t>;

struct SentDatagram {
  int protocol;
  Bytes bytes;
};

// Builders of netlink messages as the kernel writes them.
class NetlinkBuilder {
 public:
  NetlinkBuilder(uint16_t type, uint16_t flags) : type_(type), flags_(flags) {}
  NetlinkBuilder& payload(const void* data, size_t len);
  NetlinkBuilder& attr(uint16_t type, const void* data, size_t len);
  NetlinkBuilder& attrU32(uint16_t type, uint32_t value) { return attr(type, &value, 4); }
  NetlinkBuilder& attrText(uint16_t type, const std::string& text) {
    return attr(type, text.c_str(), text.size() + 1);
  }
  Bytes build() const;

 private:
  uint16_t type_;
  uint16_t flags_;
  Bytes body_;
};

// The kernel's answer to `request`: an error message with `code` (0 = ACK),
// echoing the whole request, or only its header when `capped`, with an
// extended-ACK text when one is given.
Bytes errorMessage(const Bytes& request, int32_t code, bool capped = true,
                   const std::string& extackText = "");
Bytes doneMessage(int32_t status = 0);
Bytes concat(const std::vector<Bytes>& messages);

class FakeNetlinkKernel final : public NetlinkSocketOps {
 public:
  // Returns the datagrams answering one request (none: no answer).
  using Handler = std::function<std::vector<Bytes>(int protocol, const Bytes& request)>;

  FakeNetlinkKernel();
  ~FakeNetlinkKernel() override;
  FakeNetlinkKernel(const FakeNetlinkKernel&) = delete;
  FakeNetlinkKernel& operator=(const FakeNetlinkKernel&) = delete;

  void setHandler(Handler handler) { handler_ = std::move(handler); }
  // Answers every request with an ACK.
  void ackEverything();
  const std::vector<SentDatagram>& sent() const { return sent_; }
  int socketsOpened() const { return opened_; }
  int socketsOpen() const { return static_cast<int>(queues_.size()); }

  int socket(int protocol) override;
  int enableExtAck(int fd) override;
  int bind(int fd) override;
  ssize_t sendmsg(int fd, const struct msghdr* msg) override;
  ssize_t recv(int fd, void* buf, size_t len) override;
  int close(int fd) override;

 private:
  struct Socket {
    int protocol;
    std::deque<Bytes> replies;
  };
  NetlinkSocketOps* previous_;
  Handler handler_;
  std::vector<SentDatagram> sent_;
  std::map<int, Socket> queues_;
  int nextFd_ = 1000;
  int opened_ = 0;
};

}  // namespace Ifmx::testing
