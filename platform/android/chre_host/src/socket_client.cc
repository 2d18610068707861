/*
 * Keeps a packet connection to a named local socket open from one background thread, which
 * connects, reads, reports through callbacks and starts again after a pause when the link drops.
 * mutex_ guards the descriptor and the stop flag that callers share with that thread. disconnect
 * sets the flag, wakes the thread from its read or pause and, unless called on that thread, waits
 * for it to end.
 */
#include "chre_host/socket_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "pathroot/pathroot.h"

namespace android::chre {

std::string SocketClient::SocketPath(const char* name) {
  return vek::pathroot::Resolve(std::string("/dev/socket/") + name);
}

SocketClient::~SocketClient() { disconnect(); }

bool SocketClient::connectInBackground(const char* socketName,
                                       const std::shared_ptr<ICallbacks>& callbacks) {
  if (socketName == nullptr || socketName[0] == '\0' || callbacks == nullptr) return false;
  std::lock_guard lock(mutex_);
  // Still joinable means an earlier connect has not been undone; disconnect must come first.
  if (receiver_.joinable()) return false;
  path_ = SocketPath(socketName);
  callbacks_ = callbacks;
  stopping_ = false;
  receiver_ = std::thread([this] { ReceiveLoop(); });
  return true;
}

void SocketClient::disconnect() {
  std::thread receiver;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Makes a blocked recvmsg return but leaves the closing to the receive loop, so the number
    // cannot be reused while the loop still reads from it.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    // Moved out so that the join runs without mutex_, which the loop needs to close its socket
    // before it can end.
    receiver = std::move(receiver_);
  }
  stop_cv_.notify_all();
  if (receiver.joinable()) {
    // From a callback the thread ends by itself once it returns.
    if (receiver.get_id() == std::this_thread::get_id()) {
      receiver.detach();
    } else {
      receiver.join();
    }
  }
  std::lock_guard lock(mutex_);
  callbacks_.reset();
}

bool SocketClient::sendMessage(const void* data, size_t length) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0 || !connected_.load() || data == nullptr) return false;
  ssize_t sent = send(fd_, data, length, MSG_NOSIGNAL);
  return sent >= 0 && static_cast<size_t>(sent) == length;
}

bool SocketClient::Pause(int ms) {
  std::unique_lock lock(mutex_);
  // The flag is tested under the lock before sleeping, so a stop that came earlier is not missed.
  stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
  return !stopping_;
}

bool SocketClient::TryConnect() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: with the 108 bytes of Linux, 107 characters are the longest
  // path.
  if (path_.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return false;
  }
  std::lock_guard lock(mutex_);
  // disconnect may have run during connect, when fd_ was still -1 and there was nothing to shut
  // down. Without this check the loop would block in recvmsg and the join would hang.
  if (stopping_) {
    close(fd);
    return false;
  }
  fd_ = fd;
  connected_.store(true);
  return true;
}

void SocketClient::ReceiveLoop() {
  std::shared_ptr<ICallbacks> callbacks;
  {
    std::lock_guard lock(mutex_);
    callbacks = callbacks_;
  }
  std::vector<uint8_t> buffer(kMaxPacketSize);
  int delay_ms = 10;
  for (;;) {
    if (!TryConnect()) {
      if (!Pause(delay_ms)) return;
      // Failed attempts wait 10, 20, 40 and so on up to 640 ms, then 1000 ms each; a successful
      // connect goes back to 10.
      delay_ms = std::min(delay_ms * 2, 1000);
      continue;
    }
    delay_ms = 10;
    callbacks->onConnected();
    int fd;
    {
      std::lock_guard lock(mutex_);
      fd = fd_;
    }
    for (;;) {
      iovec io{buffer.data(), buffer.size()};
      msghdr header{};
      header.msg_iov = &io;
      header.msg_iovlen = 1;
      ssize_t n = recvmsg(fd, &header, 0);
      if (n <= 0) break;
      if ((header.msg_flags & MSG_TRUNC) != 0) continue;  // longer than any message
      callbacks->onMessageReceived(buffer.data(), static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      // Cleared together with fd_ under the lock, so sendMessage cannot pick up a closed
      // descriptor.
      connected_.store(false);
      close(fd_);
      fd_ = -1;
    }
    callbacks->onDisconnected();
    if (!Pause(delay_ms)) return;
  }
}

}  // namespace android::chre
