#include "bluetooth_hal/transport/sim_controller_transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "bluetooth_hal/util/log.h"
#include "bt_controller/wire.h"

namespace bluetooth_hal::transport {
namespace {

using util::Log;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.sim_transport";

// Header length after the type byte, and the payload length it gives.
bool HeaderLength(uint8_t type, size_t* header) {
  switch (type) {
    case 0x01:
      *header = 3;
      return true;  // command: opcode, length
    case 0x02:
      *header = 4;
      return true;  // ACL: handle, length (2)
    case 0x03:
      *header = 3;
      return true;  // SCO: handle, length
    case 0x04:
      *header = 2;
      return true;  // event: code, length
    case 0x05:
      *header = 4;
      return true;  // ISO: handle, length (14 bits)
    default:
      return false;
  }
}

size_t PayloadLength(const std::vector<uint8_t>& p) {
  switch (p[0]) {
    case 0x01:
      return p[3];
    case 0x02:
      return static_cast<size_t>(p[3] | (p[4] << 8));
    case 0x03:
      return p[3];
    case 0x04:
      return p[2];
    case 0x05:
      return static_cast<size_t>(p[3] | ((p[4] & 0x3F) << 8));
    default:
      return 0;
  }
}

}  // namespace

std::vector<hci::HalPacket> H4StreamFramer::Append(const uint8_t* bytes, size_t size) {
  std::vector<hci::HalPacket> packets;
  for (size_t i = 0; i < size; ++i) {
    size_t header = 0;
    if (partial_.empty() && !HeaderLength(bytes[i], &header)) continue;
    partial_.push_back(bytes[i]);
    HeaderLength(partial_[0], &header);
    if (partial_.size() < 1 + header) continue;
    if (partial_.size() == 1 + header + PayloadLength(partial_)) {
      packets.emplace_back(std::move(partial_));
      partial_.clear();
    }
  }
  return packets;
}

SimControllerTransport::SimControllerTransport(std::string socket_path)
    : socket_path_(std::move(socket_path)) {}

SimControllerTransport::~SimControllerTransport() { Cleanup(); }

bool SimControllerTransport::Initialize(TransportInstanceCallback* callback) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path_.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    Log(LogSeverity::kError, kTag,
        "Initialize: cannot reach the controller at " + socket_path_ + ": " + std::strerror(errno));
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  // Regulator on, device awake, RTS not held.
  if (!bt_sim::wire::WriteFrame(fd_, bt_sim::wire::Kind::kMcuLines, {1, 1, 0})) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  callback_ = callback;
  active_ = true;
  reader_ = std::thread([this] { ReadLoop(); });
  return true;
}

void SimControllerTransport::Cleanup() {
  if (fd_ < 0) return;
  active_ = false;
  ::shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  ::close(fd_);
  fd_ = -1;
  if (callback_) callback_->OnTransportClosed();
  callback_ = nullptr;
}

bool SimControllerTransport::Send(const hci::HalPacket& packet) {
  if (!active_ || fd_ < 0) return false;
  return bt_sim::wire::WriteFrame(fd_, bt_sim::wire::Kind::kUartToController,
                                  std::vector<uint8_t>(packet.begin(), packet.end()));
}

void SimControllerTransport::ReadLoop() {
  bt_sim::wire::FrameReader frames;
  H4StreamFramer framer;
  uint8_t buffer[4096];
  while (active_) {
    const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    frames.Append(buffer, static_cast<size_t>(n));
    while (auto frame = frames.Next()) {
      if (frame->kind != bt_sim::wire::Kind::kUartToMcu) continue;
      for (const hci::HalPacket& packet : framer.Append(frame->bytes.data(), frame->bytes.size())) {
        if (active_ && callback_) callback_->OnTransportPacketReady(packet);
      }
    }
  }
}

}  // namespace bluetooth_hal::transport
