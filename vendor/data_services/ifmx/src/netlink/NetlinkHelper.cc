/*
 * Builds netlink requests, sends them and reads the replies in one of three ways: waiting for an
 * ACK, passing one datagram to a query callback, or reading datagrams until a dump ends. A
 * NetlinkMessage gathers header, payload and attributes, opens its socket at the first send and
 * keeps it until it is destroyed. The header must be set before sending, because it also supplies
 * the protocol for the socket. System calls go through a replaceable NetlinkSocketOps that each
 * message picks up when it is constructed. queryGenericNetlinkFamily() at the end is built on the
 * query path.
 */
#include "ifmx/NetlinkHelper.h"

#include <linux/genetlink.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "ifmx/LogMgr.h"

namespace Ifmx {
namespace {

// Netlink aligns messages and attributes to 4 bytes: 5 becomes 8, and 8 stays 8.
constexpr uint32_t roundUp4(uint32_t n) { return (n + 3U) & ~3U; }
constexpr int kExtAckOption = 11;  // NETLINK_EXT_ACK
constexpr int kSolNetlink = 270;   // SOL_NETLINK
// Set on an error reply when attributes follow the echoed request; extack() looks for text only
// then.
constexpr uint16_t kAckTlvs = 0x200;
// Set when the error reply echoes just the header of the request, which moves the start of the
// attributes.
constexpr uint16_t kCapped = 0x100;
// 16 + 4 + 16 bytes.
constexpr uint32_t kErrorMinLength = 36;  // header, code, echoed header

// Passes each call straight to the kernel, leaving return values and errno as the system call set
// them.
class KernelSocketOps final : public NetlinkSocketOps {
 public:
  int socket(int protocol) override {
    return ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
  }
  int enableExtAck(int fd) override {
    int on = 1;
    return ::setsockopt(fd, kSolNetlink, kExtAckOption, &on, sizeof(on));
  }
  int bind(int fd) override {
    // The port id stays 0, so the kernel assigns one. That lets several messages have sockets open
    // at once, as when a delete is sent from a dump callback.
    struct sockaddr_nl addr {};
    addr.nl_family = AF_NETLINK;
    return ::bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr));
  }
  ssize_t sendmsg(int fd, const struct msghdr* msg) override { return ::sendmsg(fd, msg, 0); }
  ssize_t recv(int fd, void* buf, size_t len) override { return ::recv(fd, buf, len, 0); }
  int close(int fd) override { return ::close(fd); }
};

KernelSocketOps g_kernel_ops;
// Read once per message, in the constructor. A swap therefore affects messages created later,
// while existing ones go on using the object they started with.
std::atomic<NetlinkSocketOps*> g_ops{&g_kernel_ops};

// The errno of a negative kernel code (any value a peer may send).
int positiveErrno(int32_t code) {
  // Negating INT32_MIN would overflow, which is undefined for signed integers, so it maps to the
  // largest positive value.
  if (code == INT32_MIN) {
    return INT32_MAX;
  }
  return code < 0 ? -code : code;
}

// Reads the 4 bytes after the header, which hold the code of an error message and also the status
// of a dump's final message. The caller must have checked that nlmsg_len is at least 20.
int32_t errorCode(const struct nlmsghdr* msg) {
  int32_t code;
  std::memcpy(&code, reinterpret_cast<const uint8_t*>(msg) + NLMSG_HDRLEN, sizeof(code));
  return code;
}

}  // namespace

// Null restores the kernel functions. The previous object is returned so that the caller can put
// it back. A replacement must outlive the messages created under it, since their destructors still
// call close() on it.
NetlinkSocketOps* NetlinkMessage::setSocketOps(NetlinkSocketOps* ops) {
  return g_ops.exchange(ops != nullptr ? ops : &g_kernel_ops);
}

NetlinkSocketOps& NetlinkMessage::kernelSocketOps() { return g_kernel_ops; }

NetlinkMessage::NetlinkMessage() : ops_(g_ops.load()) {}

NetlinkMessage::~NetlinkMessage() {
  clearMsgPayload();
  clearAttributes();
  if (socket_ >= 0) {
    ops_->close(socket_);
  }
}

// The protocol takes effect when the socket is opened; once this message has one, a different
// protocol here doesn't reopen it.
void NetlinkMessage::setNLMsgHeader(int protocol, uint16_t type, uint16_t flags) {
  protocol_ = protocol;
  header_.nlmsg_type = type;
  header_.nlmsg_flags = flags;
}

// Copies the data and replaces an earlier payload. A length of zero or less just clears it, and
// null data gives a zero-filled payload.
void NetlinkMessage::addMsgPayload(int length, const void* data) {
  clearMsgPayload();
  if (length <= 0) {
    return;
  }
  // The buffer is rounded up and zeroed, so the padding is sent as zeros: 5 bytes of data take 8
  // on the wire.
  uint32_t rounded = roundUp4(static_cast<uint32_t>(length));
  payload_ = new (std::nothrow) uint8_t[rounded]();
  if (payload_ == nullptr) {
    IFMX_LOG(LogMgr::kError, "%s(): adding payload failed");
    return;
  }
  if (data != nullptr) {
    std::memcpy(payload_, data, static_cast<size_t>(length));
  }
  payloadLength_ = rounded;
}

int NetlinkMessage::clearMsgPayload() {
  delete[] payload_;
  payload_ = nullptr;
  payloadLength_ = 0;
  return 0;
}

// Appends one attribute in a buffer of its own, which the message owns until clearAttributes().
// Null data leaves the value zeroed.
void NetlinkMessage::addNLAttribute(int type, int length, const void* data) {
  // nla_len has 16 bits and includes the 4-byte header, so a value can have at most 65531 bytes. A
  // longer one is dropped without a log line.
  if (length < 0 || length > 0xFFFF - NLA_HDRLEN) {
    return;
  }
  uint32_t size = NLA_HDRLEN + static_cast<uint32_t>(length);
  uint32_t rounded = roundUp4(size);
  uint8_t* buffer = new (std::nothrow) uint8_t[rounded]();
  if (buffer == nullptr) {
    IFMX_LOG(LogMgr::kError, "%s(): adding attribute of type %d failed", type);
    return;
  }
  struct nlattr attr {};
  // The length field holds the size without padding, while the buffer and the running total use
  // the rounded one. A 2-byte value has nla_len 6 and takes 8 bytes.
  attr.nla_len = static_cast<uint16_t>(size);
  attr.nla_type = static_cast<uint16_t>(type);
  std::memcpy(buffer, &attr, sizeof(attr));
  if (length > 0 && data != nullptr) {
    std::memcpy(buffer + NLA_HDRLEN, data, static_cast<size_t>(length));
  }
  attributes_.push_back({buffer, rounded});
  attributeTotal_ += rounded;
}

// In the integer overloads the argument's type sets the size of the value sent, so callers must
// pass exactly the width the kernel expects for that attribute.
void NetlinkMessage::addNLAttribute(int type, uint8_t value) {
  addNLAttribute(type, sizeof(value), &value);
}
void NetlinkMessage::addNLAttribute(int type, uint16_t value) {
  addNLAttribute(type, sizeof(value), &value);
}
void NetlinkMessage::addNLAttribute(int type, uint32_t value) {
  addNLAttribute(type, sizeof(value), &value);
}
void NetlinkMessage::addNLAttribute(int type, char* text) {
  addNLAttribute(type, static_cast<const char*>(text));
}
void NetlinkMessage::addNLAttribute(int type, const char* text) {
  if (text == nullptr) {
    return;
  }
  // The terminating NUL is sent too: "lo" makes a 3-byte value and nla_len 7.
  addNLAttribute(type, static_cast<int>(std::strlen(text) + 1), text);
}
void NetlinkMessage::addNLAttribute(int type, std::string& text) {
  addNLAttribute(type, static_cast<int>(text.size() + 1), text.c_str());
}

// Opens a nest by adding a header without a value and noting its position and the total before it.
// Attributes added from now on belong to the nest until endNestedNLAttribute() is called with the
// same handle.
void NetlinkMessage::startNestedNLAttribute(int type, NetlinkNestHandle* handle) {
  handle->total = attributeTotal_;
  size_t before = attributes_.size();
  addNLAttribute(type | kNestedFlag, 0, nullptr);
  handle->index = static_cast<uint32_t>(attributes_.size() == before ? attributes_.size() : before);
}

void NetlinkMessage::endNestedNLAttribute(NetlinkNestHandle* handle) {
  // Catches a handle whose header is no longer in the list, as after clearAttributes().
  if (handle->index >= attributes_.size()) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid attribute handle %zu: %s",
             static_cast<size_t>(handle->index), "beyond the attribute list");
    return;
  }
  struct nlattr attr;
  std::memcpy(&attr, attributes_[handle->index].data, sizeof(attr));
  // The nest's length is what the total grew by since the start, its own header included. A nest
  // holding one uint32_t has 4 + 8 = 12. It must therefore be closed after its last child and
  // before the next attribute that doesn't belong to it.
  attr.nla_len = static_cast<uint16_t>(attributeTotal_ - handle->total);
  std::memcpy(attributes_[handle->index].data, &attr, sizeof(attr));
}

int NetlinkMessage::clearAttributes() {
  for (Attribute& attr : attributes_) {
    delete[] attr.data;
  }
  attributes_.clear();
  attributeTotal_ = 0;
  return 0;
}

int NetlinkMessage::openSocket() {
  if (protocol_ < 0) {
    IFMX_LOG(LogMgr::kError, "%s(): NL protocol not yet set. Aborting");
    return -1;
  }
  int fd = ops_->socket(protocol_);
  if (fd < 0) {
    // Saved first, because the logging call may change errno.
    int err = errno;
    IFMX_LOG(LogMgr::kError, "%s(): opening NL socket failed: errno=[%d, %s]", err,
             std::strerror(err));
    return -1;
  }
  // Extended error text is optional, so a kernel without it doesn't stop the request.
  if (ops_->enableExtAck(fd) != 0) {
    IFMX_LOG(LogMgr::kInfo, "%s(): EXTACK not supported");
  }
  if (ops_->bind(fd) != 0) {
    int err = errno;
    IFMX_LOG(LogMgr::kError, "%s(): binding NL socket failed: errno=[%d, %s]", err,
             std::strerror(err));
    // fd isn't in socket_ yet and the destructor closes just that one, so it has to be closed
    // here.
    ops_->close(fd);
    socket_ = -1;
    return -1;
  }
  socket_ = fd;
  return 0;
}

// Sends header, payload and attributes in one sendmsg() without joining them in a buffer first.
// The iovecs point into the message's own storage.
int NetlinkMessage::messageSend() {
  std::vector<struct iovec> iov;
  iov.reserve(attributes_.size() + 2);
  // Payload and attributes are counted with their padding, so the length matches the bytes in the
  // iovecs.
  header_.nlmsg_len = roundUp4(NLMSG_HDRLEN + payloadLength_ + attributeTotal_);
  iov.push_back({&header_, NLMSG_HDRLEN});
  if (payload_ != nullptr) {
    iov.push_back({payload_, payloadLength_});
  }
  for (Attribute& attr : attributes_) {
    struct nlattr head;
    std::memcpy(&head, attr.data, sizeof(head));
    // A nest's buffer holds just its 4-byte header, although its nla_len counts the children too.
    // They follow as iovecs of their own, so nla_len can't serve as the size here.
    iov.push_back({attr.data, (head.nla_type & kNestedFlag) != 0 ? NLA_HDRLEN : attr.rounded});
  }
  struct msghdr msg {};
  msg.msg_iov = iov.data();
  msg.msg_iovlen = iov.size();
  ssize_t sent = ops_->sendmsg(socket_, &msg);
  if (sent < 0) {
    int err = errno;
    IFMX_LOG(LogMgr::kError, "%s(): sending NL message failed. errno=[%d, %s]", err,
             std::strerror(err));
    return -1;
  }
  if (static_cast<size_t>(sent) < header_.nlmsg_len) {
    IFMX_LOG(LogMgr::kError, "%s(): sending full NL message failed: %d of %u",
             static_cast<int>(sent), header_.nlmsg_len);
    return -1;
  }
  return 0;
}

// Opens the socket if needed and then also sends the request, so every successful call puts one
// message on the wire. The three completion methods start with it and go straight on to receiving.
int NetlinkMessage::ensureOpen() {
  if (socket_ < 0 && openSocket() != 0) {
    return -1;
  }
  return messageSend();
}

// Logs an error reply with its extended text and keeps the code, with the kernel's sign, in
// kernelError_. It returns -1 whatever the code is, so messageTransact() sorts out ACKs, which
// have code zero, before calling it.
int NetlinkMessage::walkError(const struct nlmsghdr* msg) {
  if (msg->nlmsg_len < kErrorMinLength) {
    IFMX_LOG(LogMgr::kError, "%s(): invalid NL error received");
    return -1;
  }
  int32_t code = errorCode(msg);
  IFMX_LOG(LogMgr::kError, "%s(): kernel reports error %d", code);
  extack(msg);
  kernelError_ = code;
  return -1;
}

// Sends the request and looks for its ACK in a single datagram. Messages of other types in front
// of the ACK are skipped.
int NetlinkMessage::messageTransact() {
  if (ensureOpen() != 0) {
    return -1;
  }
  if ((header_.nlmsg_flags & NLM_F_ACK) == 0) {
    IFMX_LOG(LogMgr::kDebug, "%s(): not requesting ACK for NL message\n");
    return 0;
  }
  // Aligned because the bytes are read through an nlmsghdr pointer. Offsets grow in multiples of
  // 4, so later messages in the buffer stay aligned too.
  alignas(4) uint8_t buffer[kReceiveBufferSize] = {};
  ssize_t got = ops_->recv(socket_, buffer, sizeof(buffer));
  if (got < 0) {
    int err = errno;
    IFMX_LOG(LogMgr::kError, "%s(): receiving NL ACK from kernel failed: errno=[%d, %s]", err,
             std::strerror(err));
    return -1;
  }
  size_t offset = 0;
  size_t remaining = static_cast<size_t>(got);
  while (remaining >= NLMSG_HDRLEN) {
    auto* msg = reinterpret_cast<struct nlmsghdr*>(buffer + offset);
    // A length shorter than the header would stall the walk, and one beyond the received bytes
    // would lead it out of the data.
    if (msg->nlmsg_len < NLMSG_HDRLEN || msg->nlmsg_len > remaining) {
      break;
    }
    if (msg->nlmsg_type == NLMSG_ERROR) {
      if (msg->nlmsg_len < kErrorMinLength) {
        IFMX_LOG(LogMgr::kError, "%s(): invalid NL error received");
        return -1;
      }
      if (errorCode(msg) != 0) {
        return walkError(msg);
      }
      IFMX_LOG(LogMgr::kInfo, "%s(): NL ACK received form kernel");
      return 0;
    }
    size_t step = roundUp4(msg->nlmsg_len);
    // The last message may come without its padding: with 18 bytes left and a length of 17 the
    // step is 20. Stopping here keeps the unsigned remaining from wrapping.
    if (step >= remaining) {
      break;
    }
    offset += step;
    remaining -= step;
  }
  IFMX_LOG(LogMgr::kError, "%s(): no NL ACK received from kernel");
  return -1;
}

// The callback and its context are kept as plain pointers, so ctx must stay valid until the query
// is over.
void NetlinkMessage::setQueryCb(NetlinkQueryCb cb, void* ctx, bool responseRequired) {
  queryCb_ = cb;
  queryCtx_ = ctx;
  responseRequired_ = responseRequired;
}

int NetlinkMessage::messageQuery(NetlinkQueryCb cb, void* ctx, bool responseRequired) {
  setQueryCb(cb, ctx, responseRequired);
  return messageQuery();
}

// Sends the request and offers the messages of one datagram to the callback until it reports DONE
// or FAILURE. CONTINUE moves on to the next message.
int NetlinkMessage::messageQuery() {
  if (queryCb_ == nullptr) {
    IFMX_LOG(LogMgr::kError, "%s(): attempting to query without valid callback. Aborting");
    return -1;
  }
  if (ensureOpen() != 0) {
    return -1;
  }
  alignas(4) uint8_t buffer[kReceiveBufferSize] = {};
  ssize_t got = ops_->recv(socket_, buffer, sizeof(buffer));
  if (got < 0) {
    int err = errno;
    IFMX_LOG(LogMgr::kError, "%s(): receiving query response from kernel failed: errno=[%d, %s]",
             err, std::strerror(err));
    return -1;
  }
  size_t offset = 0;
  size_t remaining = static_cast<size_t>(got);
  while (remaining >= NLMSG_HDRLEN) {
    auto* msg = reinterpret_cast<struct nlmsghdr*>(buffer + offset);
    if (msg->nlmsg_len < NLMSG_HDRLEN || msg->nlmsg_len > remaining) {
      break;
    }
    if (msg->nlmsg_type == NLMSG_ERROR) {
      // Unlike in messageTransact(), an error message with code zero also ends the query with -1.
      return walkError(msg);
    }
    IfmxNetlinkQueryReturn verdict = queryCb_(msg, queryCtx_);
    if (verdict == IFMX_NETLINK_QUERY_DONE) {
      return 0;
    }
    if (verdict == IFMX_NETLINK_QUERY_FAILURE) {
      IFMX_LOG(LogMgr::kError, "%s(): netlink query cb reports failure");
      return -1;
    }
    size_t step = roundUp4(msg->nlmsg_len);
    if (step >= remaining) {
      break;
    }
    offset += step;
    remaining -= step;
  }
  // Reached when the callback accepted no message. Whether that is a failure is up to the caller:
  // addrlabelPurge() allows it, queryGenericNetlinkFamily() doesn't.
  if (responseRequired_) {
    IFMX_LOG(LogMgr::kError, "%s(): netlink query response not found");
    return -1;
  }
  return 0;
}

void NetlinkMessage::setDumpCb(NetlinkDumpCb cb, void* ctx) {
  dumpCb_ = cb;
  dumpCtx_ = ctx;
}

int NetlinkMessage::messageDump(NetlinkDumpCb cb, void* ctx) {
  setDumpCb(cb, ctx);
  return messageDump();
}

// Receives datagrams until the final message, an error or a failed recv(), because a dump may be
// spread over many of them. The callback runs between reads and has no return value, so it can't
// stop the dump.
int NetlinkMessage::messageDump() {
  if (dumpCb_ == nullptr) {
    IFMX_LOG(LogMgr::kError, "%s(): attempting to dump without valid callback. Aborting");
    return -1;
  }
  if (ensureOpen() != 0) {
    return -1;
  }
  for (;;) {
    alignas(4) uint8_t buffer[kReceiveBufferSize] = {};
    ssize_t got = ops_->recv(socket_, buffer, sizeof(buffer));
    if (got < 0) {
      int err = errno;
      IFMX_LOG(LogMgr::kError, "%s(): receiving NL dump failed. errno=[%d %s]", err,
               std::strerror(err));
      return -1;
    }
    size_t offset = 0;
    size_t remaining = static_cast<size_t>(got);
    while (remaining >= NLMSG_HDRLEN) {
      auto* msg = reinterpret_cast<struct nlmsghdr*>(buffer + offset);
      // Leaves just the inner loop: the rest of this datagram is dropped and the next one is read.
      if (msg->nlmsg_len < NLMSG_HDRLEN || msg->nlmsg_len > remaining) {
        break;
      }
      if (msg->nlmsg_type == NLMSG_ERROR) {
        if (msg->nlmsg_len < kErrorMinLength) {
          IFMX_LOG(LogMgr::kError, "%s(): invalid NL ERR received");
          return -1;
        }
        int32_t code = errorCode(msg);
        // With code zero the message isn't an error and goes on to the callback below, which has
        // to check the type itself.
        if (code != 0) {
          int positive = positiveErrno(code);
          IFMX_LOG(LogMgr::kError, "%s(): kernel reports errno [%d, %s]", positive,
                   std::strerror(positive));
          kernelError_ = code;
          return -1;
        }
      } else if (msg->nlmsg_type == NLMSG_DONE) {
        if (msg->nlmsg_len < NLMSG_HDRLEN + sizeof(int32_t)) {
          IFMX_LOG(LogMgr::kError, "%s(): invalid dump done message");
          return -1;
        }
        // The final message carries a status in the same place as an error code. A negative one
        // means that the dump failed, even if entries have already reached the callback.
        int32_t status = errorCode(msg);
        if (status >= 0) {
          return 0;
        }
        IFMX_LOG(LogMgr::kError, "%s(): NL dump reports errno [%d, %s]", positiveErrno(status),
                 std::strerror(positiveErrno(status)));
        return -1;
      }
      // The table changed while it was being dumped, so entries may be missing or appear twice.
      // This is logged and the dump carries on.
      if ((msg->nlmsg_flags & NLM_F_DUMP_INTR) != 0) {
        IFMX_LOG(LogMgr::kInfo, "%s(): NL dump was interrupted");
      }
      dumpCb_(msg, dumpCtx_);
      size_t step = roundUp4(msg->nlmsg_len);
      if (step >= remaining) {
        break;
      }
      offset += step;
      remaining -= step;
    }
  }
}

// Maps attribute types to pointers into the caller's buffer, so the map is good for as long as
// that buffer. An entry is sure to have a whole header and to end within len; whether its value is
// long enough is for the caller to check. With len under 4 nothing is read, so first may point at
// the end of the message.
void NetlinkMessage::parseAttributes(struct nlattr* first, std::map<int, struct nlattr*>& attrs,
                                     unsigned int len, uint16_t maxType) {
  auto* cursor = reinterpret_cast<uint8_t*>(first);
  unsigned int remaining = len;
  while (remaining > 3) {
    struct nlattr head;
    std::memcpy(&head, cursor, sizeof(head));
    if (head.nla_len < NLA_HDRLEN || head.nla_len > remaining) {
      break;
    }
    // The mask removes the nested and byte-order flags, so a nested attribute is found under its
    // plain type.
    int type = head.nla_type & NLA_TYPE_MASK;
    if (type <= maxType) {
      // If a type occurs more than once, the last one wins. Types above maxType are left out.
      attrs[type] = reinterpret_cast<struct nlattr*>(cursor);
    }
    unsigned int step = roundUp4(head.nla_len);
    if (step >= remaining) {
      break;
    }
    cursor += step;
    remaining -= step;
  }
}

// Logs the kernel's text for an error reply, if there is one. It returns nothing and doesn't
// affect the result of the request.
void NetlinkMessage::extack(const struct nlmsghdr* err) {
  if ((err->nlmsg_flags & kAckTlvs) == 0) {
    IFMX_LOG(LogMgr::kInfo, "%s(): No EXTACK content");
    return;
  }
  if (err->nlmsg_len < kErrorMinLength) {
    return;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(err);
  struct nlmsghdr echoed;
  std::memcpy(&echoed, base + NLMSG_HDRLEN + sizeof(int32_t), sizeof(echoed));
  // The attributes follow the 16-byte header, the 4-byte code and the echoed request. A capped
  // reply echoes 16 bytes, so they start at 36; a full echo of a 48-byte request puts them at 68.
  size_t start = NLMSG_HDRLEN + sizeof(int32_t) +
                 ((err->nlmsg_flags & kCapped) != 0 ? NLMSG_HDRLEN : echoed.nlmsg_len);
  // The first test comes first for a reason: it keeps the unsigned subtraction in the second from
  // wrapping when the echoed length points past the message.
  if (start >= err->nlmsg_len || err->nlmsg_len - start < NLA_HDRLEN) {
    return;
  }
  std::map<int, struct nlattr*> attrs;
  auto* first = reinterpret_cast<struct nlattr*>(const_cast<uint8_t*>(base + start));
  parseAttributes(first, attrs, static_cast<unsigned int>(err->nlmsg_len - start), 6);
  auto text = attrs.find(NLMSGERR_ATTR_MSG);
  if (text == attrs.end()) {
    return;
  }
  const char* chars = reinterpret_cast<const char*>(text->second) + NLA_HDRLEN;
  size_t length = text->second->nla_len - NLA_HDRLEN;
  // The text may arrive without a terminating NUL, so the search for one is limited to the
  // attribute's value.
  std::string message(chars, strnlen(chars, length));
  IFMX_LOG(LogMgr::kError, "%s(): EXTACK reports %s", message.c_str());
}

namespace {

// Stores the family id in the int32_t behind ctx and ends the query. A message without a usable id
// is passed over.
IfmxNetlinkQueryReturn genlFamilyCb(struct nlmsghdr* msg, void* ctx) {
  auto* result = static_cast<int32_t*>(ctx);
  // 16 + 4 + 4 bytes, room for at least one attribute header; it also keeps the length passed to
  // parseAttributes() from wrapping.
  if (msg->nlmsg_len < NLMSG_HDRLEN + GENL_HDRLEN + NLA_HDRLEN) {
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  std::map<int, struct nlattr*> attrs;
  auto* first = reinterpret_cast<struct nlattr*>(reinterpret_cast<uint8_t*>(msg) + NLMSG_HDRLEN +
                                                 GENL_HDRLEN);
  NetlinkMessage::parseAttributes(first, attrs, msg->nlmsg_len - NLMSG_HDRLEN - GENL_HDRLEN,
                                  CTRL_ATTR_MCAST_GROUPS);
  auto id = attrs.find(CTRL_ATTR_FAMILY_ID);
  if (id == attrs.end() || id->second->nla_len < NLA_HDRLEN + sizeof(uint16_t)) {
    return IFMX_NETLINK_QUERY_CONTINUE;
  }
  uint16_t value;
  std::memcpy(&value, reinterpret_cast<uint8_t*>(id->second) + NLA_HDRLEN, sizeof(value));
  *result = value;
  return IFMX_NETLINK_QUERY_DONE;
}

}  // namespace

// Asks the generic netlink controller for the id of the family with this name. Returns 0 with
// *familyId set, or -1 with it unchanged.
int queryGenericNetlinkFamily(std::string& name, uint8_t version, uint16_t* familyId) {
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_GENERIC, GENL_ID_CTRL, NLM_F_REQUEST);
  struct genlmsghdr genl {};
  genl.cmd = CTRL_CMD_GETFAMILY;
  genl.version = version;
  msg.addMsgPayload(sizeof(genl), &genl);
  msg.addNLAttribute(CTRL_ATTR_FAMILY_NAME, name);
  // Wider than the 16-bit id, so that -1 can't be mistaken for one.
  int32_t result = -1;
  // A response is required, so a reply without an id makes the query fail instead of returning 0.
  int rc = msg.messageQuery(genlFamilyCb, &result, true);
  if (rc != 0) {
    IFMX_LOG(LogMgr::kError, "%s(): Netlink query failed");
    return rc;
  }
  if (result < 0) {
    IFMX_LOG(LogMgr::kError, "%s(): no response to GENL family ID query");
    return -1;
  }
  *familyId = static_cast<uint16_t>(result);
  return 0;
}

}  // namespace Ifmx
