#pragma once

// The daemon's netlink listener: a socket of one netlink protocol joined to
// a mask of multicast groups, and one thread that hands every message it
// receives to the listener's callback as an Ifmx::Event. The callback runs on
// that thread; the destructor stops and joins it.

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace Ifmx {

// The user's context of a listener (an opaque value the daemon keeps).
class Context {
 public:
  explicit Context(uintptr_t value) : value_(value) {}
  uintptr_t value() const { return value_; }

 private:
  uintptr_t value_;
};

// One netlink message as received.
class Event {
 public:
  Event(const struct nlmsghdr* message) : message_(message) {}
  uint16_t getMsgType() const { return message_->nlmsg_type; }
  const struct nlmsghdr* getMessage() const { return message_; }

 private:
  const struct nlmsghdr* message_;
};

class Messenger {
 public:
  using Callback = std::function<void(Event*)>;
  virtual ~Messenger() = default;
  // Starts the listener thread; -1 when the socket could not be made.
  virtual int listenerInit(Context* context, Callback callback, void* user_data) = 0;
};

class NetlinkMessenger : public Messenger {
 public:
  NetlinkMessenger(int protocol, uint32_t groups);
  ~NetlinkMessenger() override;
  NetlinkMessenger(const NetlinkMessenger&) = delete;
  NetlinkMessenger& operator=(const NetlinkMessenger&) = delete;

  int listenerInit(Context* context, Callback callback, void* user_data) override;

 private:
  int protocol_;
  uint32_t groups_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace Ifmx
