// The socket side of the OVRTR stand-in: Unix datagram sockets under the
// path root that speak to the router.
#include "ovrtr/ovrtr.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "ovrtr_paths.h"
#include "pathroot/pathroot.h"

namespace {

// Together with the process id this makes each socket path distinct: in process 812 the first two
// sockets are "ep-812-0" and "ep-812-1". Atomic, so threads that open at once draw different
// numbers.
std::atomic<uint32_t> next_socket{0};

void PutWord(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

int SendToRouter(int fd, const uint8_t* datagram, size_t len) {
  sockaddr_un router{};
  if (!ovrtr::SocketAddress(ovrtr::kRouterPath, router)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  ssize_t sent =
      sendto(fd, datagram, len, 0, reinterpret_cast<const sockaddr*>(&router), sizeof(router));
  return sent == static_cast<ssize_t>(len) ? 0 : -1;
}

// Sends all 28 bytes for each control type; HELLO and BYE leave the name words 0. The node word
// stays 0 from the initializer.
int SendControl(int fd, uint32_t type, uint32_t port, uint32_t service, uint32_t version,
                uint32_t instance) {
  uint8_t datagram[OVRTR_CONTROL_SIZE] = {};
  PutWord(datagram, type);
  PutWord(datagram + 8, port);
  PutWord(datagram + 16, service);
  PutWord(datagram + 20, version);
  PutWord(datagram + 24, instance);
  return SendToRouter(fd, datagram, sizeof(datagram));
}

}  // namespace

namespace ovrtr {

bool SocketAddress(const std::string& system_path, sockaddr_un& address) {
  std::string path = vek::pathroot::Resolve(system_path);
  // The test is >= because the terminating zero needs a byte too: with a 108-byte sun_path the
  // longest path that fits has 107 characters.
  if (path.size() >= sizeof(address.sun_path)) return false;
  address = {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace ovrtr

extern "C" {

int ovrtr_open(int port) {
  std::string path = std::string(ovrtr::kSocketFolder) + "ep-" + std::to_string(getpid()) + "-" +
                     std::to_string(next_socket.fetch_add(1));
  sockaddr_un address{};
  if (port < 0 || !ovrtr::SocketAddress(path, address)) {
    errno = EINVAL;
    return -1;
  }
  vek::pathroot::MakeParentDirs(path);
  // A file left by an earlier process with the same id would make bind fail with EADDRINUSE.
  unlink(address.sun_path);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind comes before HELLO because the router knows a socket by the path its datagrams come from.
  // The call does not wait for the router to handle HELLO; a lookup sent right after is still read
  // later, as the router's queue keeps the order.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      SendControl(fd, OVRTR_TYPE_HELLO, static_cast<uint32_t>(port), 0, 0, 0) != 0) {
    // close and unlink may change errno, so the cause of the failure is kept for the caller.
    int error = errno;
    close(fd);
    unlink(address.sun_path);
    errno = error;
    return -1;
  }
  return fd;
}

void ovrtr_close(int fd) {
  if (fd < 0) return;
  // Goes out while the descriptor is still open and bound, since the sender's path tells the
  // router who leaves. If it is lost, the router's probe finds the socket gone.
  SendControl(fd, OVRTR_TYPE_BYE, 0, 0, 0, 0);
  sockaddr_un address{};
  socklen_t len = sizeof(address);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) == 0 &&
      address.sun_path[0] != '\0') {
    unlink(address.sun_path);
  }
  close(fd);
}

int ovrtr_new_lookup(int fd, uint32_t service, uint16_t version, uint16_t instance) {
  return SendControl(fd, OVRTR_TYPE_NEW_LOOKUP, 0, service, version, instance);
}

int ovrtr_remove_lookup(int fd, uint32_t service, uint16_t version, uint16_t instance) {
  return SendControl(fd, OVRTR_TYPE_DEL_LOOKUP, 0, service, version, instance);
}

int ovrtr_new_server(int fd, uint32_t service, uint16_t version, uint16_t instance) {
  return SendControl(fd, OVRTR_TYPE_NEW_SERVER, 0, service, version, instance);
}

int ovrtr_sendto(int fd, uint32_t node, uint32_t port, const void* data, size_t len) {
  // The payload limit is 65536 - 16 = 65520 bytes. A null pointer is accepted with length 0, which
  // sends a bare header.
  if ((data == nullptr && len != 0) || len > OVRTR_MAX_DATAGRAM - OVRTR_HEADER_SIZE) {
    errno = EINVAL;
    return -1;
  }
  uint8_t datagram[OVRTR_MAX_DATAGRAM];
  PutWord(datagram, OVRTR_TYPE_DATA);
  PutWord(datagram + 4, node);
  PutWord(datagram + 8, port);
  PutWord(datagram + 12, 0);
  if (len != 0) memcpy(datagram + OVRTR_HEADER_SIZE, data, len);
  return SendToRouter(fd, datagram, OVRTR_HEADER_SIZE + len);
}

// `data` points into `buffer`, so the packet is good only while the buffer lives unchanged. A
// 19-byte data packet gives data_len 3, a 16-byte one gives 0. Fields a type does not use are 0.
int ovrtr_decode(struct ovrtr_packet* packet, const void* buffer, size_t len) {
  if (packet == nullptr || buffer == nullptr || len < OVRTR_HEADER_SIZE) return -1;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  *packet = {};
  packet->type = static_cast<int>(GetWord(bytes));
  packet->node = GetWord(bytes + 4);
  packet->port = GetWord(bytes + 8);
  if (packet->type == OVRTR_TYPE_DATA) {
    packet->data = bytes + OVRTR_HEADER_SIZE;
    packet->data_len = len - OVRTR_HEADER_SIZE;
  } else if (packet->type == OVRTR_TYPE_NEW_SERVER || packet->type == OVRTR_TYPE_DEL_SERVER) {
    if (len < OVRTR_CONTROL_SIZE) return -1;
    packet->service = GetWord(bytes + 16);
    packet->version = GetWord(bytes + 20);
    packet->instance = GetWord(bytes + 24);
  }
  return 0;
}

}  // extern "C"
