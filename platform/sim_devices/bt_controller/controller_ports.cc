/*
 * Carries traffic between an McuUartLink and a controller, either in this process or behind a Unix
 * stream socket. MCU bytes and line levels enter through FromMcu and McuLines, which turn them
 * into queued jobs in one class and into wire frames in the other. The way back runs on a thread
 * each port owns, which calls FromController and DriveHostWake on the link. Both destructors stop
 * and join that thread before the members it uses go away.
 */
#include "bt_controller/controller_ports.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "bt_controller/wire.h"

namespace bt_sim {

// thread_ is declared last, so the lock, queue and flags that Loop reads are initialised before it
// starts.
LocalControllerPort::LocalControllerPort(McuUartLink& link)
    : link_(link),
      controller_([this](const Bytes& bytes) { link_.FromController(bytes); },
                  [this](bool active) { link_.DriveHostWake(active); }),
      thread_([this] { Loop(); }) {}

LocalControllerPort::~LocalControllerPort() {
  {
    std::lock_guard lock(lock_);
    // Loop tests stop_ before taking a job: a running job finishes, those still queued are
    // dropped.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void LocalControllerPort::FromMcu(const uint8_t* bytes, size_t size) {
  // The job runs after this call returns, so it owns a copy of the bytes.
  Run([packet = Bytes(bytes, bytes + size)](Controller& controller) {
    controller.Receive(packet.data(), packet.size());
  });
}

void LocalControllerPort::McuLines(bool reg_on, bool dev_wake) {
  Run([reg_on, dev_wake](Controller& controller) {
    controller.SetPowered(reg_on);
    controller.SetDeviceWake(dev_wake);
  });
}

void LocalControllerPort::Run(std::function<void(Controller&)> job) {
  {
    std::lock_guard lock(lock_);
    jobs_.push_back([this, job = std::move(job)] { job(controller_); });
  }
  changed_.notify_all();
}

void LocalControllerPort::WaitIdle() {
  std::unique_lock lock(lock_);
  // A job leaves the queue before it runs, so an empty queue alone doesn't mean idle. Called from
  // inside a job, this would wait forever.
  changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void LocalControllerPort::Loop() {
  std::unique_lock lock(lock_);
  while (true) {
    changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // Unlocked while the job runs, so Run can queue more meanwhile, even from the job itself.
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

SocketControllerPort::~SocketControllerPort() {
  // Shutdown ends a blocked read so the join can return; closing waits until the reader no longer
  // uses the descriptor.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool SocketControllerPort::Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too, as the terminating NUL needs a byte.
  if (path.size() >= sizeof(address.sun_path)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return false;
  }
  {
    std::lock_guard lock(send_lock_);
    fd_ = fd;
  }
  reader_ = std::thread([this] { ReadLoop(); });
  return true;
}

void SocketControllerPort::FromMcu(const uint8_t* bytes, size_t size) {
  Send(static_cast<uint8_t>(wire::Kind::kUartToController), bytes, size);
}

void SocketControllerPort::McuLines(bool reg_on, bool dev_wake) {
  const uint8_t lines[3] = {static_cast<uint8_t>(reg_on ? 1 : 0),
                            static_cast<uint8_t>(dev_wake ? 1 : 0), 0};
  Send(static_cast<uint8_t>(wire::Kind::kMcuLines), lines, sizeof(lines));
}

// Holding the lock across the loop keeps one write's frames together: 70000 bytes go as 65535 and
// then 4465. Size 0 still sends one empty frame, and before Connect succeeds everything is
// dropped.
void SocketControllerPort::Send(uint8_t kind, const uint8_t* bytes, size_t size) {
  std::lock_guard lock(send_lock_);
  if (fd_ < 0) return;
  // A write larger than a frame holds is sent as several frames.
  do {
    const size_t part = size < 0xFFFF ? size : 0xFFFF;
    wire::WriteFrame(fd_, static_cast<wire::Kind>(kind), std::vector<uint8_t>(bytes, bytes + part));
    bytes += part;
    size -= part;
  } while (size > 0);
}

void SocketControllerPort::ReadLoop() {
  wire::FrameReader reader;
  uint8_t buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n <= 0) return;
    reader.Append(buffer, static_cast<size_t>(n));
    // One read may end mid-frame or hold several frames, so this drains the complete ones and
    // leaves the rest in the reader.
    while (auto frame = reader.Next()) {
      if (frame->kind == wire::Kind::kUartToMcu) {
        link_.FromController(frame->bytes);
      } else if (frame->kind == wire::Kind::kHostWake && !frame->bytes.empty()) {
        link_.DriveHostWake(frame->bytes[0] != 0);
      }
    }
  }
}

}  // namespace bt_sim
