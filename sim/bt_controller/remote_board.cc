// Connects the MCU-side UART and its control lines to a controller at the other end of a Unix
// socket. Callbacks set in the constructor turn UART bytes and line changes into frames, while a
// reader thread started by Connect feeds incoming frames to the UART and the host-wake line. Until
// Connect has stored the descriptor, outgoing frames are dropped.
#define PW_LOG_MODULE_NAME "BTSIM"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "bt_controller/sim_uart.h"
#include "bt_controller/wire.h"
#include "pw_log/log.h"

namespace bt_sim {

RemoteBtBoard::RemoteBtBoard() {
  uart_.set_to_controller([this](const uint8_t* bytes, size_t size) {
    Send(static_cast<uint8_t>(wire::Kind::kUartToController), bytes, size);
  });
  reg_on_.set_on_change([this](bool) { SendLines(); });
  dev_wake_.set_on_change([this](bool) { SendLines(); });
}

RemoteBtBoard::~RemoteBtBoard() {
  // Shutdown makes a blocked read return, so the reader can be joined. The descriptor is closed
  // last, since its number could otherwise be reused while the thread still reads from it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool RemoteBtBoard::Connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path would leave no room for the terminating zero that the copy below
  // includes.
  if (path.size() >= sizeof(address.sun_path)) {
    ::close(fd);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // Line changes before this point were dropped by Send, so the current levels are sent once now.
  SendLines();
  reader_ = std::thread([this] { ReadLoop(); });
  PW_LOG_INFO("Bluetooth controller joined over its socket");
  return true;
}

void RemoteBtBoard::SendLines() {
  const uint8_t lines[3] = {static_cast<uint8_t>(reg_on_.active() ? 1 : 0),
                            static_cast<uint8_t>(dev_wake_.active() ? 1 : 0), 0};
  Send(static_cast<uint8_t>(wire::Kind::kMcuLines), lines, sizeof(lines));
}

void RemoteBtBoard::Send(uint8_t kind, const uint8_t* bytes, size_t size) {
  // Keeps frames sent from different threads from interleaving on the socket.
  std::lock_guard lock(send_lock_);
  if (fd_ < 0) return;
  wire::WriteFrame(fd_, static_cast<wire::Kind>(kind), std::vector<uint8_t>(bytes, bytes + size));
}

void RemoteBtBoard::ReadLoop() {
  wire::FrameReader reader;
  uint8_t buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    // End of stream or a read error ends the thread.
    if (n <= 0) return;
    reader.Append(buffer, static_cast<size_t>(n));
    // One read may bring part of a frame or several, so the reader keeps the remainder and is
    // drained each time.
    while (auto frame = reader.Next()) {
      if (frame->kind == wire::Kind::kUartToMcu) {
        uart_.FromController(frame->bytes);
      } else if (frame->kind == wire::Kind::kHostWake && !frame->bytes.empty()) {
        host_wake_.Drive(frame->bytes[0] != 0);
      }
    }
  }
}

}  // namespace bt_sim
