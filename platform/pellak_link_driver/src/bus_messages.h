/*
 * Frames typed messages on a stream socket. Send and Receive build on WriteAll and ReadAll, which
 * loop because a stream may move fewer bytes than asked.
 */
#pragma once

// The messages of the wire between the processes (pellak/socket_bus.h).

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace pellak::bus {

inline bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which by
    // default ends the process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

inline bool ReadAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the stream, so a message cut short fails as a whole.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

inline bool Send(int fd, std::mutex& mutex, char type, const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return false;
  uint8_t header[3] = {static_cast<uint8_t>(type), static_cast<uint8_t>(size & 0xFF),
                       static_cast<uint8_t>(size >> 8)};
  // Header and payload go out under one lock, so threads sharing the mutex cannot mix their
  // messages. A size of 300 (0x012C) travels as 2C 01.
  std::lock_guard lock(mutex);
  return fd >= 0 && WriteAll(fd, header, 3) && WriteAll(fd, data, size);
}

// One message; false when the peer went away or sent nonsense.
inline bool Receive(int fd, char& type, std::vector<uint8_t>& payload) {
  uint8_t header[3];
  if (!ReadAll(fd, header, 3)) return false;
  type = static_cast<char>(header[0]);
  payload.resize(header[1] | (header[2] << 8));
  return ReadAll(fd, payload.data(), payload.size());
}

inline sockaddr_un Address(const std::string& path, bool& ok) {
  sockaddr_un address{};
  // Strictly smaller, to leave room for the closing NUL; a longer path leaves the address zeroed.
  ok = path.size() < sizeof(address.sun_path);
  if (ok) {
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  }
  return address;
}

}  // namespace pellak::bus
