#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "copro_fw_update/zlink_device.h"
#include "pathroot/pathroot.h"

namespace {

// The packet a descriptor is part-way through.
struct Pending {
  std::vector<uint8_t> bytes;
  size_t used = 0;
};

std::mutex& PendingMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<int, Pending>& PendingPackets() {
  static std::map<int, Pending> packets;
  return packets;
}

// The largest packet a node carries; longer ones are cut by the socket.
constexpr size_t kMaxPacket = 64 * 1024;

}  // namespace

int zlink_device_open(const char* path) {
  const std::string resolved = vek::pathroot::Resolve(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (resolved.size() >= sizeof(address.sun_path)) return -ENAMETOOLONG;
  std::memcpy(address.sun_path, resolved.c_str(), resolved.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -errno;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno == ECONNREFUSED ? ENODEV : errno;
    ::close(fd);
    return -error;
  }
  return fd;
}

ssize_t zlink_device_read(int fd, uint8_t* buffer, size_t length) {
  std::lock_guard<std::mutex> guard(PendingMutex());
  Pending& pending = PendingPackets()[fd];
  if (pending.used >= pending.bytes.size()) {
    pending.bytes.resize(kMaxPacket);
    ssize_t got;
    do {
      got = ::recv(fd, pending.bytes.data(), pending.bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      const int error = errno;
      pending.bytes.clear();
      pending.used = 0;
      return -error;
    }
    pending.bytes.resize(static_cast<size_t>(got));
    pending.used = 0;
    if (got == 0) return 0;
  }
  const size_t left = pending.bytes.size() - pending.used;
  const size_t take = length < left ? length : left;
  std::memcpy(buffer, pending.bytes.data() + pending.used, take);
  pending.used += take;
  return static_cast<ssize_t>(take);
}

void zlink_device_drop_packet(int fd) {
  std::lock_guard<std::mutex> guard(PendingMutex());
  PendingPackets().erase(fd);
}

bool zlink_device_pending(int fd) {
  std::lock_guard<std::mutex> guard(PendingMutex());
  auto it = PendingPackets().find(fd);
  return it != PendingPackets().end() && it->second.used < it->second.bytes.size();
}

ssize_t zlink_device_write(int fd, const uint8_t* data, size_t length) {
  ssize_t sent;
  do {
    sent = ::send(fd, data, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? -errno : sent;
}

int zlink_device_close(int fd) {
  zlink_device_drop_packet(fd);
  return ::close(fd) == 0 ? 0 : -errno;
}
