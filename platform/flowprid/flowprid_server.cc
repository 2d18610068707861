#include "flowprid/flowprid_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pathroot/pathroot.h"

namespace flowprid {

namespace {

constexpr size_t kHeader = 8;
constexpr size_t kMaxRequest = kHeader + kDeleteLength;

uint32_t u32At(const uint8_t* bytes, size_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes + offset, sizeof(v));
  return v;
}

bool sameUser(int fd) {
  struct ucred peer {};
  socklen_t length = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         (peer.uid == geteuid() || peer.uid == 0);
}

}  // namespace

bool Server::start() {
  const std::string path = vek::pathroot::Resolve(kSocketPath);
  if (!vek::pathroot::MakeParentDirs(kSocketPath) || path.size() >= sizeof(sockaddr_un::sun_path)) {
    return false;
  }
  ::unlink(path.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(path.c_str(), 0660) != 0 || ::listen(listen_fd_, 8) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "flowprid: cannot serve %s: %s\n", path.c_str(), std::strerror(errno));
    stop();
    return false;
  }
  thread_ = std::thread([this] { serve(); });
  return true;
}

void Server::stop() {
  if (thread_.joinable()) {
    const char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [fd, client] : clients_) {
    (void)client;
    ::close(fd);
  }
  clients_.clear();
  flows_.clear();
  for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

void Server::serve() {
  for (;;) {
    std::vector<struct pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [fd, client] : clients_) {
        (void)client;
        fds.push_back({fd, POLLIN, 0});
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[0].revents != 0) {
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0 && !sameUser(fd)) {
        std::printf("flowprid: a peer of another user refused\n");
        std::fflush(stdout);
        ::close(fd);
      } else if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        clients_[fd];
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) {
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = clients_.find(fds[i].fd);
      if (it != clients_.end() && !handle(it->first, it->second)) {
        ::close(it->first);
        clients_.erase(it);
      }
    }
  }
}

bool Server::handle(int fd, Client& client) {
  uint8_t request[kMaxRequest];
  const ssize_t n = ::recv(fd, request, sizeof(request), MSG_DONTWAIT | MSG_TRUNC);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    return true;
  }
  if (n < static_cast<ssize_t>(kHeader) || n > static_cast<ssize_t>(sizeof(request))) {
    return false;  // closed, or not a message of the protocol
  }
  const uint32_t type = u32At(request, 0);
  const uint32_t reply_length = u32At(request, 4);
  const uint8_t* body = request + kHeader;
  const size_t length = static_cast<size_t>(n) - kHeader;
  if (reply_length > kMaxReply) {
    return false;
  }
  int32_t status = 0;
  if (type == kRegister) {
    ++registrations_;
    status = registration_result_;
    client.registered = status == 0;
  } else if (!client.registered) {
    status = ENOTCONN;
  } else if (type == kAddFlow && length == kAddLength) {
    Flow flow;
    std::memcpy(&flow.family, body + 4, 4);
    std::memcpy(flow.source.data(), body + 8, 16);
    std::memcpy(flow.destination.data(), body + 24, 16);
    std::memcpy(&flow.port, body + 40, 2);
    if (flow.family != 2 && flow.family != 10) {
      status = EINVAL;
    } else {
      flows_[u32At(body, 0)] = flow;
      std::printf("flowprid: flow %u added family %d port %u\n", u32At(body, 0), flow.family,
                  flow.port);
    }
  } else if (type == kDeleteFlow && length == kDeleteLength && body[0] == 1) {
    if (flows_.erase(u32At(body, 4)) == 0) {
      status = ENOENT;
    } else {
      std::printf("flowprid: flow %u deleted\n", u32At(body, 4));
    }
  } else {
    status = EINVAL;
  }
  std::fflush(stdout);
  std::vector<uint8_t> answer(sizeof(status) + reply_length, 0);
  std::memcpy(answer.data(), &status, sizeof(status));
  return ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(answer.size());
}

std::map<uint32_t, Flow> Server::flows() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flows_;
}

int Server::registrations() {
  std::lock_guard<std::mutex> lock(mutex_);
  return registrations_;
}

bool Server::registered() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [fd, client] : clients_) {
    (void)fd;
    if (client.registered) {
      return true;
    }
  }
  return false;
}

void Server::setRegistrationResult(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  registration_result_ = result;
}

}  // namespace flowprid
