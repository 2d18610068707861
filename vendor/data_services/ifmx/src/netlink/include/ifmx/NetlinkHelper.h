#pragma once

// One netlink request: header, family header (the payload), attributes in
// order with nests, sent as one gather write on the object's own socket and
// completed as a transaction (ACK), a query (replies to a callback until it is
// done) or a dump (every message of a multipart reply until NLMSG_DONE).

#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Ifmx {

enum IfmxNetlinkQueryReturn : int {
  IFMX_NETLINK_QUERY_FAILURE = 0,
  IFMX_NETLINK_QUERY_DONE = 1,
  IFMX_NETLINK_QUERY_CONTINUE = 2,
};

using NetlinkQueryCb = IfmxNetlinkQueryReturn (*)(struct nlmsghdr* msg, void* ctx);
using NetlinkDumpCb = void (*)(struct nlmsghdr* msg, void* ctx);

// Filled by startNestedNLAttribute, read by endNestedNLAttribute.
struct NetlinkNestHandle {
  uint32_t total = 0;  // attribute total at the start of the nest
  uint32_t index = 0;  // index of the nest's own attribute
};

// The socket calls of a message. The default goes to the kernel; a test or a
// peer that speaks netlink in-process installs its own with
// NetlinkMessage::setSocketOps. Each call returns what the system call would
// (and sets errno on failure).
class NetlinkSocketOps {
 public:
  virtual ~NetlinkSocketOps() = default;
  virtual int socket(int protocol) = 0;
  virtual int enableExtAck(int fd) = 0;
  virtual int bind(int fd) = 0;
  virtual ssize_t sendmsg(int fd, const struct msghdr* msg) = 0;
  // One datagram of at most `len` bytes (the rest of a longer one is lost).
  virtual ssize_t recv(int fd, void* buf, size_t len) = 0;
  virtual int close(int fd) = 0;
};

class NetlinkMessage {
 public:
  static constexpr size_t kReceiveBufferSize = 4096;
  static constexpr uint16_t kNestedFlag = 0x8000;

  NetlinkMessage();
  virtual ~NetlinkMessage();
  NetlinkMessage(const NetlinkMessage&) = delete;
  NetlinkMessage& operator=(const NetlinkMessage&) = delete;

  void setNLMsgHeader(int protocol, uint16_t type, uint16_t flags);
  void addMsgPayload(int length, const void* data);
  int clearMsgPayload();

  void addNLAttribute(int type, int length, const void* data);
  void addNLAttribute(int type, uint8_t value);
  void addNLAttribute(int type, uint16_t value);
  void addNLAttribute(int type, uint32_t value);
  void addNLAttribute(int type, char* text);
  void addNLAttribute(int type, const char* text);
  void addNLAttribute(int type, std::string& text);
  void startNestedNLAttribute(int type, NetlinkNestHandle* handle);
  void endNestedNLAttribute(NetlinkNestHandle* handle);
  int clearAttributes();

  int openSocket();
  int messageSend();
  int messageTransact();
  void setQueryCb(NetlinkQueryCb cb, void* ctx, bool responseRequired);
  int messageQuery();
  int messageQuery(NetlinkQueryCb cb, void* ctx, bool responseRequired);
  void setDumpCb(NetlinkDumpCb cb, void* ctx);
  int messageDump();
  int messageDump(NetlinkDumpCb cb, void* ctx);
  int getKernelError() const { return kernelError_; }

  // Indexes the run of `len` bytes of attributes starting at `first` by type
  // (flag bits cleared), keeping types up to `maxType`.
  static void parseAttributes(struct nlattr* first, std::map<int, struct nlattr*>& attrs,
                              unsigned int len, uint16_t maxType);
  // Logs the text of the extended acknowledgement of a kernel error message.
  static void extack(const struct nlmsghdr* err);

  // Installs the socket calls used by messages created afterwards; nullptr
  // restores the kernel's. Returns the previous ones.
  static NetlinkSocketOps* setSocketOps(NetlinkSocketOps* ops);
  static NetlinkSocketOps& kernelSocketOps();

 private:
  struct Attribute {
    uint8_t* data;  // header and data at the rounded size
    uint32_t rounded;
  };

  int ensureOpen();
  int walkError(const struct nlmsghdr* msg);

  NetlinkSocketOps* ops_;
  int protocol_ = -1;
  int socket_ = -1;
  int kernelError_ = 0;
  NetlinkQueryCb queryCb_ = nullptr;
  void* queryCtx_ = nullptr;
  bool responseRequired_ = false;
  NetlinkDumpCb dumpCb_ = nullptr;
  void* dumpCtx_ = nullptr;
  struct nlmsghdr header_ {};
  uint8_t* payload_ = nullptr;
  uint32_t payloadLength_ = 0;
  uint32_t attributeTotal_ = 0;
  std::vector<Attribute> attributes_;
};

// Resolves a generic netlink family name to its id: 0 and the id, or -1.
int queryGenericNetlinkFamily(std::string& name, uint8_t version, uint16_t* familyId);

}  // namespace Ifmx
