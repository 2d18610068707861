#include "flowprid/flowprid_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flowprid/flowprid_server.h"
#include "pathroot/pathroot.h"

namespace {

constexpr int kAnswerTimeoutMs = 5000;
constexpr int kReconnectIntervalMs = 100;

struct Client {
  std::mutex mutex;  // everything below
  int fd = -1;
  int wake[2] = {-1, -1};
  std::thread watcher;
};

// Never destroyed: a client may end its registration while the process exits.
Client& client() {
  static Client* c = new Client;
  return *c;
}

// A connection to the service, or -errno.
int connectService() {
  const std::string path = vek::pathroot::Resolve(flowprid::kSocketPath);
  struct sockaddr_un address {};
  if (path.size() >= sizeof(address.sun_path)) {
    return -ENAMETOOLONG;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -errno;
  }
  if (::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

// One message and its answer: the service's status or an error number.
int exchange(int fd, uint32_t type, const void* request, uint32_t request_len, void* reply,
             uint32_t reply_len) {
  if (reply_len > flowprid::kMaxReply || request_len > flowprid::kDeleteLength) {
    return EINVAL;
  }
  std::vector<uint8_t> message(8 + request_len);
  std::memcpy(message.data(), &type, 4);
  std::memcpy(message.data() + 4, &reply_len, 4);
  if (request_len != 0) {
    std::memcpy(message.data() + 8, request, request_len);
  }
  if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(message.size())) {
    return ECONNRESET;
  }
  struct pollfd wait = {fd, POLLIN, 0};
  const int ready = ::poll(&wait, 1, kAnswerTimeoutMs);
  if (ready == 0) {
    return ETIMEDOUT;
  }
  std::vector<uint8_t> answer(4 + reply_len);
  const ssize_t n = ready > 0 ? ::recv(fd, answer.data(), answer.size(), 0) : -1;
  if (n < 4) {
    return ECONNRESET;
  }
  int32_t status = 0;
  std::memcpy(&status, answer.data(), 4);
  if (reply != nullptr) {
    std::memset(reply, 0, reply_len);
    std::memcpy(reply, answer.data() + 4, static_cast<size_t>(n) - 4);
  }
  return status;
}

// Waits for the service to close the connection, then for it to accept
// connections again, and tells the client; ends early when woken.
void watch(int fd, int wake, flowprid_event_cb callback, void* context) {
  struct pollfd fds[2] = {{wake, POLLIN, 0}, {fd, 0, 0}};
  while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  if (fds[0].revents != 0) {
    return;
  }
  for (;;) {
    struct pollfd woken = {wake, POLLIN, 0};
    if (::poll(&woken, 1, kReconnectIntervalMs) > 0) {
      return;
    }
    const int probe = connectService();
    if (probe >= 0) {
      ::close(probe);
      callback(1, nullptr, 0, context);
      return;
    }
  }
}

}  // namespace

int flowprid_client_init(flowprid_event_cb callback, void* context) {
  if (callback == nullptr) {
    return EINVAL;
  }
  Client& c = client();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.fd >= 0) {
    return EALREADY;
  }
  const int fd = connectService();
  if (fd < 0) {
    return -fd;
  }
  const int rc = exchange(fd, flowprid::kRegister, nullptr, 0, nullptr, 0);
  if (rc != 0 || ::pipe2(c.wake, O_CLOEXEC) != 0) {
    ::close(fd);
    return rc != 0 ? rc : errno;
  }
  c.fd = fd;
  c.watcher = std::thread(watch, fd, c.wake[0], callback, context);
  return 0;
}

void flowprid_client_exit() {
  Client& c = client();
  std::thread watcher;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.fd < 0) {
      return;
    }
    const char byte = 0;
    (void)!::write(c.wake[1], &byte, 1);
    watcher = std::move(c.watcher);
  }
  // The watcher may be the caller (a client ending its registration from
  // the restart callback).
  if (watcher.get_id() == std::this_thread::get_id()) {
    watcher.detach();
  } else if (watcher.joinable()) {
    watcher.join();
  }
  std::lock_guard<std::mutex> lock(c.mutex);
  for (int* fd : {&c.fd, &c.wake[0], &c.wake[1]}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

int flowprid_client_send(uint32_t type, const void* request, uint32_t request_len, void* reply,
                         uint32_t reply_len) {
  Client& c = client();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.fd < 0) {
    return ENOTCONN;
  }
  if (request == nullptr) {
    return EINVAL;
  }
  return exchange(c.fd, type, request, request_len, reply, reply_len);
}
