#include "pellak/socket_bus.h"

#include "bus_messages.h"
#include "pathroot/pathroot.h"

namespace pellak {

using bus::Address;
using bus::Receive;
using bus::Send;

// --- The application processor's end ---------------------------------------------------

SocketInitiatorPort::~SocketInitiatorPort() { Close(); }

bool SocketInitiatorPort::Connect(const std::string& path) {
  bool ok;
  const sockaddr_un address = Address(path, ok);
  if (!ok) return false;
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  closed_ = false;
  reader_ = std::thread([this] { Read(); });
  return true;
}

void SocketInitiatorPort::Close() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SocketInitiatorPort::Read() {
  char type;
  std::vector<uint8_t> payload;
  while (Receive(fd_, type, payload)) {
    if (type == 'R' && payload.size() == 1) {
      std::function<void(bool)> listener;
      {
        std::lock_guard lock(mutex_);
        responder_ = payload[0] != 0;
        listener = listener_;
      }
      if (listener) listener(payload[0] != 0);
    } else if (type == 'X') {
      std::lock_guard lock(mutex_);
      reply_ = payload;
      replied_.notify_all();
    }
  }
  std::lock_guard lock(mutex_);
  closed_ = true;
  replied_.notify_all();
}

bool SocketInitiatorPort::SendMessage(char type, const uint8_t* data, size_t size) {
  return Send(fd_, write_mutex_, type, data, size);
}

void SocketInitiatorPort::SetInitiatorSignal(bool active) {
  const uint8_t level = active ? 1 : 0;
  SendMessage('I', &level, 1);
}

bool SocketInitiatorPort::ResponderSignal() {
  std::lock_guard lock(mutex_);
  return responder_;
}

void SocketInitiatorPort::SetResponderSignalListener(std::function<void(bool)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

bool SocketInitiatorPort::Transfer(const uint8_t* tx, uint8_t* rx, size_t size) {
  {
    std::lock_guard lock(mutex_);
    reply_.reset();
  }
  if (!SendMessage('T', tx, size)) return false;
  std::unique_lock lock(mutex_);
  replied_.wait(lock, [&] { return reply_.has_value() || closed_; });
  if (!reply_ || reply_->size() != size) return false;
  std::memcpy(rx, reply_->data(), size);
  return true;
}

}  // namespace pellak
