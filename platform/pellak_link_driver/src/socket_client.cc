#include "pellak/socket_bus.h"

#include <chrono>
#include <thread>

#include "bus_messages.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"

namespace pellak {

using bus::Address;
using bus::Receive;
using bus::Send;

// --- The application processor's end ---------------------------------------------------

SocketInitiatorPort::SocketInitiatorPort() {
  alarm_ = hostsim::VirtualClock::Get().CreateAlarm([this] {
    std::lock_guard lock(mutex_);
    reply_late_ = true;
    replied_.notify_all();
  });
}

SocketInitiatorPort::~SocketInitiatorPort() {
  Close();
  hostsim::VirtualClock::Get().CancelAlarm(alarm_);
}

int SocketInitiatorPort::Open(const std::string& path) {
  bool ok;
  const sockaddr_un address = Address(path, ok);
  if (!ok) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SocketInitiatorPort::Connect(const std::string& path) {
  const int fd = Open(path);
  if (fd < 0) return false;
  StartReader(path, fd);
  return true;
}

void SocketInitiatorPort::Join(const std::string& path) {
  // Without a wire yet (-1), the reader waits for one as after the MCU's end
  // went away.
  StartReader(path, Open(path));
}

void SocketInitiatorPort::StartReader(const std::string& path, int fd) {
  path_ = path;
  fd_ = fd;
  stopping_ = false;
  closed_ = fd < 0;
  reader_ = std::thread([this] { Read(); });
}

void SocketInitiatorPort::Close() {
  stopping_ = true;
  {
    std::lock_guard lock(write_mutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  for (int fd : retired_fds_) {
    if (fd >= 0) ::close(fd);
  }
  retired_fds_.clear();
}

void SocketInitiatorPort::Read() {
  while (!stopping_) {
    char type;
    std::vector<uint8_t> payload;
    while (Receive(fd_, type, payload)) {
      if (type == 'R' && payload.size() == 1) {
        std::lock_guard call(listener_mutex_);
        std::function<void(bool)> listener;
        {
          std::lock_guard lock(mutex_);
          responder_ = payload[0] != 0;
          listener = listener_;
        }
        if (listener) listener(payload[0] != 0);
      } else if (type == 'X') {
        std::lock_guard lock(mutex_);
        if (stale_replies_ > 0) {
          --stale_replies_;  // the transfer it answers has failed already
          continue;
        }
        reply_ = payload;
        replied_.notify_all();
      }
    }
    std::unique_lock call(listener_mutex_);
    std::function<void(bool)> listener;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      const bool was_active = responder_;
      responder_ = false;
      if (was_active) listener = listener_;
      replied_.notify_all();
    }
    if (listener) listener(false);
    call.unlock();
    // The MCU's end went away: wait for its wire to come back.
    int fd = -1;
    while (!stopping_ && (fd = Open(path_)) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) break;
    {
      // Open before the new descriptor is published, so that a transfer
      // sent on it waits for its answer.
      std::lock_guard lock(mutex_);
      closed_ = false;
      stale_replies_ = 0;  // a new wire owes nothing of the old one
    }
    {
      // A sender may still hold the old descriptor: it stays open (and
      // fails) until Close().
      std::lock_guard lock(write_mutex_);
      retired_fds_.push_back(fd_.exchange(fd));
      if (stopping_) ::shutdown(fd, SHUT_RDWR);
    }
    // The restarted MCU's end reads the suspend-state line as it stands.
    if (const int level = ap_awake_; level >= 0) {
      const uint8_t byte = static_cast<uint8_t>(level);
      SendMessage('P', &byte, 1);
    }
  }
}

bool SocketInitiatorPort::SendMessage(char type, const uint8_t* data, size_t size) {
  return Send(fd_, write_mutex_, type, data, size);
}

void SocketInitiatorPort::SetApAwake(bool awake) {
  const uint8_t level = awake ? 1 : 0;
  ap_awake_ = level;
  SendMessage('P', &level, 1);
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
  std::lock_guard call(listener_mutex_);
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

bool SocketInitiatorPort::Transfer(const uint8_t* tx, uint8_t* rx, size_t size) {
  return Clock('T', tx, rx, size);
}

bool SocketInitiatorPort::TransferLost(const uint8_t* tx, uint8_t* rx, size_t size) {
  return Clock('L', tx, rx, size);
}

bool SocketInitiatorPort::Clock(char type, const uint8_t* tx, uint8_t* rx, size_t size) {
  auto& clock = hostsim::VirtualClock::Get();
  {
    std::lock_guard lock(mutex_);
    reply_.reset();
    reply_late_ = false;
  }
  if (!SendMessage(type, tx, size)) return false;
  clock.SetAlarm(alarm_, clock.Now() + kReplyTimeoutTicks);
  std::unique_lock lock(mutex_);
  replied_.wait(lock, [&] { return reply_.has_value() || closed_ || reply_late_; });
  clock.CancelAlarm(alarm_);
  if (!reply_ && !closed_) {
    // The MCU's end may still answer: that answer is not the next one's.
    ++stale_replies_;
    return false;
  }
  if (!reply_ || reply_->size() != size) return false;
  std::memcpy(rx, reply_->data(), size);
  return true;
}

}  // namespace pellak
