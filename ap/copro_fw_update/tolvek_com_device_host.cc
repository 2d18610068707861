/*
 * Carries the control device's open, request and close over a Unix SOCK_SEQPACKET socket at the
 * node's path under the path root. The peer speaks first with a status packet; after that each
 * request is one packet out and one answer back, and the socket type keeps packet boundaries, so
 * no length is sent. Failures come back as negative errno values, which the callers' retry logic
 * depends on.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_com_device.h"
#include "pathroot/pathroot.h"

namespace {

ssize_t ReceivePacket(int fd, uint8_t* buffer, size_t size) {
  ssize_t got;
  do {
    got = ::recv(fd, buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

int tolvek_com_device_open(const char* path, int /*flags*/) {
  const std::string resolved = vek::pathroot::Resolve(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equality is refused too, since the copy below adds a NUL.
  if (resolved.size() >= sizeof(address.sun_path)) return -ENAMETOOLONG;
  std::memcpy(address.sun_path, resolved.c_str(), resolved.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -errno;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // A socket file with no listener behind it counts as an absent device.
    const int error = errno == ECONNREFUSED ? ENODEV : errno;
    ::close(fd);
    return -error;
  }
  uint8_t status[4];
  if (ReceivePacket(fd, status, sizeof(status)) != sizeof(status)) {
    ::close(fd);
    return -ENODEV;
  }
  // The peer sends a positive errno: EBUSY becomes -EBUSY here, which makes open_device try again.
  const int32_t error = static_cast<int32_t>(dfu_read_le32(status));
  if (error != 0) {
    ::close(fd);
    return -error;
  }
  return fd;
}

int tolvek_com_device_request(int fd, uint32_t code, const tolvek_com_arg& arg,
                              const uint8_t* write, size_t write_len, uint8_t* reply,
                              size_t reply_len) {
  // Both fixed buffers below are sized by these limits.
  if (write_len > kTolvekComMaxWrite || reply_len > kTolvekComMaxReply) return -EINVAL;
  uint8_t request[4 + kTolvekComArgSize + kTolvekComMaxWrite];
  dfu_write_le32(request, code);
  std::memcpy(request + 4, &arg, kTolvekComArgSize);
  if (write_len > 0) std::memcpy(request + 4 + kTolvekComArgSize, write, write_len);
  const size_t size = 4 + kTolvekComArgSize + write_len;
  if (::send(fd, request, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) return -EIO;
  uint8_t answer[4 + kTolvekComMaxReply];
  const ssize_t got = ReceivePacket(fd, answer, sizeof(answer));
  if (got < 4) return -EIO;
  const size_t reply_bytes = static_cast<size_t>(got) - 4;
  if (reply != nullptr && reply_len > 0) {
    // A short reply leaves the rest of the buffer zero; a long one is cut to reply_len.
    std::memset(reply, 0, reply_len);
    std::memcpy(reply, answer + 4, reply_bytes < reply_len ? reply_bytes : reply_len);
  }
  return static_cast<int32_t>(dfu_read_le32(answer));
}

void tolvek_com_device_close(int fd) { ::close(fd); }
