/*
 * Serves local clients over a Unix sequenced-packet socket from one background thread. start()
 * binds the socket and launches serve(), which hands each accepted connection to handle(); that
 * checks the peer's user, reads one message, then either answers and closes or keeps the
 * descriptor as a subscriber. broadcast() sends events to the subscribers on its caller's thread,
 * so mutex_ guards the list. stop() wakes the thread through a pipe, joins it and closes what is
 * left.
 */
#include "ifmx/ClientServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ifmx/ClientProtocol.h"
#include "ifmx/LogMgr.h"
#include "pathroot/pathroot.h"

namespace Ifmx {
namespace {

using namespace client;
constexpr int kLogDebug = 2;
constexpr int kLogError = 4;

// The kernel records these credentials when the client connects, so nothing in the client's
// message can change them. If they cannot be read, the peer is refused.
bool peerAllowed(int fd) {
  struct ucred peer;
  socklen_t length = sizeof(peer);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return false;
  }
  return peer.uid == 0 || peer.uid == geteuid();
}

}  // namespace

ClientServer::ClientServer(CommandHandler commands, VendorHandler vendor)
    : commands_(std::move(commands)), vendor_(std::move(vendor)) {}

ClientServer::~ClientServer() { stop(); }

bool ClientServer::start() {
  const std::string path = vek::pathroot::Resolve(kClientSocketPath);
  vek::pathroot::MakeParentDirs(kClientSocketPath);
  struct sockaddr_un address;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    IFMX_LOG(kLogError, "%s(): socket path too long [%s]", path.c_str());
    return false;
  }
  // The zeroed address supplies the terminating null, for which the length check leaves room: with
  // Linux's 108-byte sun_path, the longest accepted path has 107 characters.
  std::memcpy(address.sun_path, path.c_str(), path.size());
  listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    return false;
  }
  // A socket file left by an earlier run would make bind() fail with EADDRINUSE.
  unlink(path.c_str());
  // chmod() comes before listen(), so the mode is in place before a client can connect.
  if (bind(listen_fd_, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0 ||
      chmod(path.c_str(), 0660) != 0 || listen(listen_fd_, 8) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    const int error = errno;
    IFMX_LOG(kLogError, "%s(): cannot serve clients at %s [%d - %s]", path.c_str(), error,
             strerror(error));
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  thread_ = std::thread([this] { serve(); });
  IFMX_LOG(kLogDebug, "%s(): serving clients at %s", kClientSocketPath);
  return true;
}

void ClientServer::stop() {
  if (thread_.joinable()) {
    const char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    // The thread must end before the descriptors it polls are closed below. Setting them to -1 and
    // emptying the list lets stop() run again from the destructor.
    thread_.join();
  }
  for (int& fd : wake_) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    listen_fd_ = -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (int fd : subscribers_) {
    close(fd);
  }
  subscribers_.clear();
}

void ClientServer::serve() {
  for (;;) {
    struct pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Checked ahead of the listening socket, so a stop request wins over a waiting connection.
    if ((fds[1].revents & POLLIN) != 0) {
      return;
    }
    if ((fds[0].revents & POLLIN) == 0) {
      continue;
    }
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      handle(fd);
    }
  }
}

void ClientServer::handle(int fd) {
  if (!peerAllowed(fd)) {
    IFMX_LOG(kLogError, "%s(): refused a client of another user");
    close(fd);
    return;
  }
  // A client that does not send its first message at once is dropped.
  struct pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, 2000) != 1) {
    close(fd);
    return;
  }
  alignas(8) uint8_t message[sizeof(ClientMessageHeader) + kRequestSize] = {};
  const ssize_t got = recv(fd, message, sizeof(message), 0);
  ClientMessageHeader header{};
  if (got >= static_cast<ssize_t>(sizeof(header))) {
    std::memcpy(&header, message, sizeof(header));
  }
  // A message shorter than the header leaves header.kind at 0, which matches no branch below and
  // ends as malformed. A full client command is 8 + 288 = 296 bytes, which gives a body of 288.
  const size_t body = got > 0 ? static_cast<size_t>(got) - sizeof(header) : 0;
  if (header.kind == kKindClientCommand && body == kRequestSize) {
    alignas(8) uint8_t response[kResponseSize] = {};
    commands_(header.command, message + sizeof(header), response);
    (void)send(fd, response, sizeof(response), MSG_NOSIGNAL);
  } else if (header.kind == kKindVendorCommand && body == kVendorRecordSize) {
    alignas(8) uint8_t response[kVendorRecordSize] = {};
    vendor_(message + sizeof(header), response);
    (void)send(fd, response, sizeof(response), MSG_NOSIGNAL);
  } else if (header.kind == kKindSubscribe && body == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropGoneSubscribersNolock();
    if (subscribers_.size() < kMaxSubscribers) {
      // The list now owns the descriptor, so this path returns before the close() at the end.
      subscribers_.push_back(fd);
      IFMX_LOG(kLogDebug, "%s(): client subscribed (%zu)", subscribers_.size());
      return;
    }
    IFMX_LOG(kLogError, "%s(): no room for another subscriber");
  } else {
    IFMX_LOG(kLogError, "%s(): malformed client message (kind %u, %zd bytes)", header.kind, got);
  }
  close(fd);
}

void ClientServer::broadcast(const IfmxEventInfo& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    // MSG_DONTWAIT keeps a slow subscriber from blocking the caller: when its buffer is full it
    // misses this event but stays listed. Other send errors close and remove it.
    const ssize_t sent = send(*it, &event, sizeof(event), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      close(*it);
      it = subscribers_.erase(it);
      continue;
    }
    ++it;
  }
}

size_t ClientServer::subscriberCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  dropGoneSubscribersNolock();
  return subscribers_.size();
}

void ClientServer::dropGoneSubscribersNolock() {
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    // Callers hold mutex_. POLLRDHUP has to be requested, while POLLHUP and POLLERR are reported
    // regardless; the zero timeout makes this a check without waiting.
    struct pollfd gone = {*it, POLLRDHUP, 0};
    if (poll(&gone, 1, 0) == 1 && (gone.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      close(*it);
      it = subscribers_.erase(it);
      continue;
    }
    ++it;
  }
}

}  // namespace Ifmx
