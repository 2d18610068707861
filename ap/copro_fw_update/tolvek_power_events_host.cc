// The host's power-event socket: a datagram node under the path root that
// the co-processor simulator writes (tolvek_power_events.h).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_power_events.h"
#include "pathroot/pathroot.h"

// Success is 0 with the descriptor, failure an errno value with 0.
tolvek_power_event_result tolvek_power_event_open() {
  vek::pathroot::MakeParentDirs(kTolvekPowerEventSocket);
  const std::string path = vek::pathroot::Resolve(kTolvekPowerEventSocket);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that exactly fills sun_path is refused too, as its NUL must fit.
  if (path.size() >= sizeof(address.sun_path)) return {ENAMETOOLONG, 0};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {errno, 0};
  int size = kTolvekUeventBufferSize;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    return {error, 0};
  }
  return {0, static_cast<size_t>(fd)};
}

tolvek_power_event_result tolvek_power_event_recv(int socket, std::span<uint8_t> buffer) {
  // Four extra bytes hold the leading word, which must be 0 for the message to be accepted.
  std::vector<uint8_t> datagram(4 + buffer.size());
  ssize_t got;
  do {
    got = ::recv(socket, datagram.data(), datagram.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return {errno, 0};
  // Cleared before the check, so no bytes of an earlier message remain, even on EIO.
  std::fill(buffer.begin(), buffer.end(), 0);
  if (got < 4 || dfu_read_le32(datagram.data()) != 0) {
    return {EIO, 0};
  }
  // Fits the buffer: for 100 bytes, recv returns at most 104. A datagram of just the word gives
  // length 0.
  const size_t length = static_cast<size_t>(got) - 4;
  std::memcpy(buffer.data(), datagram.data() + 4, length);
  return {0, length};
}
