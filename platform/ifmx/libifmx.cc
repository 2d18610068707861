/*
 * Talks to the daemon over a local socket in two ways. A command opens a connection of its own,
 * sends a header and body, waits for one reply and closes it. A subscription keeps its connection
 * open, and a reader thread passes each record to the callback until the connection ends or the
 * handle is released. The exported functions only check arguments and choose the message kind and
 * sizes.
 */
#include "ifmx/libifmx.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "ifmx/ClientProtocol.h"
#include "pathroot/pathroot.h"

namespace {

using namespace Ifmx::client;

struct Subscription {
  int fd = -1;
  ifmx_client_cb callback = nullptr;
  void* user_data = nullptr;
  std::thread reader;
};

int connectDaemon() {
  const std::string path = vek::pathroot::Resolve(kClientSocketPath);
  struct sockaddr_un address;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // An equal length is refused too, as the copy below omits the terminating zero and relies on the
  // cleared byte after the path.
  if (path.size() >= sizeof(address.sun_path)) {
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size());
  // SOCK_SEQPACKET keeps message boundaries, so one recv yields one whole record and its length
  // can be checked.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request and its reply of exactly `reply_size` bytes.
int exchange(uint32_t kind, uint32_t command, const void* body, size_t body_size, void* reply,
             size_t reply_size) {
  const int fd = connectDaemon();
  if (fd < 0) {
    return -1;
  }
  // Sized for the largest body, so body_size must not exceed kRequestSize.
  char message[sizeof(ClientMessageHeader) + kRequestSize];
  ClientMessageHeader header{kind, command};
  std::memcpy(message, &header, sizeof(header));
  std::memcpy(message + sizeof(header), body, body_size);
  int result = -1;
  const size_t length = sizeof(header) + body_size;
  // MSG_NOSIGNAL makes a vanished daemon a failed send instead of a SIGPIPE that would kill the
  // client process. After a short reply the result is -1, though reply may already be partly
  // written.
  if (send(fd, message, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length) &&
      recv(fd, reply, reply_size, 0) == static_cast<ssize_t>(reply_size)) {
    result = 0;
  }
  close(fd);
  return result;
}

ifmx_client_hndl subscribe(ifmx_client_cb callback, void* user_data) {
  if (callback == nullptr) {
    return nullptr;
  }
  const int fd = connectDaemon();
  if (fd < 0) {
    return nullptr;
  }
  ClientMessageHeader header{kKindSubscribe, 0};
  if (send(fd, &header, sizeof(header), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(header))) {
    close(fd);
    return nullptr;
  }
  auto* subscription = new Subscription{fd, callback, user_data, {}};
  subscription->reader = std::thread([subscription] {
    alignas(8) char record[kResponseSize];
    for (;;) {
      const ssize_t got = recv(subscription->fd, record, sizeof(record), 0);
      // Zero means the daemon closed the connection or release shut it down. The thread ends, but
      // the subscription stays allocated until it is released.
      if (got <= 0) {
        return;
      }
      if (static_cast<size_t>(got) == sizeof(record)) {
        subscription->callback(record, subscription->user_data);
      }
    }
  });
  return subscription;
}

void release(ifmx_client_hndl handle) {
  auto* subscription = static_cast<Subscription*>(handle);
  if (subscription == nullptr) {
    return;
  }
  // Wakes a reader blocked in recv, which close alone would not do reliably; without it the join
  // could wait forever.
  shutdown(subscription->fd, SHUT_RDWR);
  if (subscription->reader.joinable()) {
    if (subscription->reader.get_id() == std::this_thread::get_id()) {
      subscription->reader.detach();
    } else {
      subscription->reader.join();
    }
  }
  close(subscription->fd);
  delete subscription;
}

}  // namespace

extern "C" {

ifmx_client_hndl ifmx_client_init(ifmx_client_cb callback, void* user_data) {
  return subscribe(callback, user_data);
}

void ifmx_client_release(ifmx_client_hndl handle) { release(handle); }

int ifmx_send_client_cmd(ifmx_client_hndl handle, uint32_t command, void* request, void* response) {
  // The handle is only tested for null; the command does not travel over its connection.
  if (handle == nullptr || request == nullptr || response == nullptr) {
    return -1;
  }
  return exchange(kKindClientCommand, command, request, kRequestSize, response, kResponseSize);
}

ifmx_client_hndl vh_event_client_register(ifmx_client_cb callback, void* user_data, int /*flags*/) {
  return subscribe(callback, user_data);
}

void vh_event_client_release(ifmx_client_hndl handle) { release(handle); }

int vh_event_send_client_cmd(ifmx_client_hndl handle, void* request, void* response) {
  if (handle == nullptr || request == nullptr || response == nullptr) {
    return -1;
  }
  return exchange(kKindVendorCommand, 0, request, kVendorRecordSize, response, kVendorRecordSize);
}
}
