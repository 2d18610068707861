/*
 * Listens on a netlink socket and passes each received message to a callback on a background
 * thread. listenerInit() opens the socket and a wake pipe, then starts the thread; the destructor
 * writes to the pipe, joins the thread and only then closes the descriptors.
 */
#include "ifmx/NetlinkMessenger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ifmx/LogMgr.h"

namespace Ifmx {
namespace {
constexpr int kLogError = 4;
constexpr size_t kReceiveBuffer = 16384;
}  // namespace

NetlinkMessenger::NetlinkMessenger(int protocol, uint32_t groups)
    : protocol_(protocol), groups_(groups) {}

NetlinkMessenger::~NetlinkMessenger() {
  if (thread_.joinable()) {
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : {fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

int NetlinkMessenger::listenerInit(Context* /*context*/, Callback callback, void* /*user_data*/) {
  // One listener per object: a second call while the thread exists fails and leaves the first
  // running.
  if (thread_.joinable() || callback == nullptr) {
    return -1;
  }
  fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol_);
  struct sockaddr_nl local;
  std::memset(&local, 0, sizeof(local));
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups_;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<struct sockaddr*>(&local), sizeof(local)) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): netlink listener for groups 0x%x failed [%d - %s]", groups_, error,
             strerror(error));
    return -1;
  }
  thread_ = std::thread([this, callback] {
    // Aligned because the bytes are read in place as nlmsghdr structures.
    alignas(NLMSG_ALIGNTO) static thread_local char buffer[kReceiveBuffer];
    for (;;) {
      struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) {
          continue;
        }
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) {
        return;
      }
      const ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
      if (got <= 0) {
        continue;
      }
      const auto length = static_cast<size_t>(got);
      for (size_t offset = 0; offset + sizeof(struct nlmsghdr) <= length;) {
        auto* message = reinterpret_cast<struct nlmsghdr*>(buffer + offset);
        // Stops at a length that runs past the received data or is smaller than a header; a length
        // of 0 would otherwise never advance the offset.
        if (message->nlmsg_len < sizeof(struct nlmsghdr) || message->nlmsg_len > length - offset) {
          break;
        }
        // The message lies in the receive buffer, which the next recv() overwrites.
        Event event(message);
        callback(&event);
        // Messages start on 4-byte boundaries, so a length of 30 advances the offset by 32.
        offset += NLMSG_ALIGN(message->nlmsg_len);
      }
    }
  });
  return 0;
}

}  // namespace Ifmx
