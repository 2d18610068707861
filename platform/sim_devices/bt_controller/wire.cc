/*
 * Encodes frames and writes them whole to the socket, and on the receiving side buffers chunks of
 * any size until Next can cut out the oldest complete frame.
 */
#include "bt_controller/wire.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace bt_sim::wire {

std::vector<uint8_t> Encode(Kind kind, const uint8_t* bytes, size_t size) {
  // The two length bytes need a size of at most 0xFFFF, which WriteFrame checks before it calls
  // this. A size of 300 becomes 0x2C, 0x01.
  std::vector<uint8_t> frame{static_cast<uint8_t>(kind), static_cast<uint8_t>(size & 0xFF),
                             static_cast<uint8_t>(size >> 8)};
  frame.insert(frame.end(), bytes, bytes + size);
  return frame;
}

bool WriteFrame(int fd, Kind kind, const std::vector<uint8_t>& bytes) {
  if (bytes.size() > 0xFFFF) return false;
  const std::vector<uint8_t> frame = Encode(kind, bytes.data(), bytes.size());
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = ::write(fd, frame.data() + sent, frame.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void FrameReader::Append(const uint8_t* bytes, size_t size) {
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

std::optional<Frame> FrameReader::Next() {
  if (buffer_.size() < 3) return std::nullopt;
  const size_t size = buffer_[1] | (buffer_[2] << 8);
  // Nothing is consumed until the payload is complete: a length of 5 waits for 8 buffered bytes.
  if (buffer_.size() < 3 + size) return std::nullopt;
  Frame frame{static_cast<Kind>(buffer_[0]),
              std::vector<uint8_t>(buffer_.begin() + 3, buffer_.begin() + 3 + size)};
  buffer_.erase(buffer_.begin(), buffer_.begin() + 3 + size);
  return frame;
}

std::string SocketPath() {
  const char* root = std::getenv("VEK_SIM_ROOT");
  // An empty variable counts as unset.
  return std::string(root != nullptr && root[0] != '\0' ? root : "/tmp") + "/" + kSocketName;
}

}  // namespace bt_sim::wire
