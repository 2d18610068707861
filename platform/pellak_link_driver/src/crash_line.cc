/*
 * Passes crash signals from a datagram socket on to clients of a stream socket, as GPIO edge
 * events. One thread polls both sockets: a new connection joins the request list, and a datagram
 * makes Raise send an event to each listed client. The mutex guards that list, since Raise and the
 * count can also be called from outside the thread. Stop joins the thread before it closes the
 * sockets the thread polls.
 */
#include "pellak/crash_line.h"

#include <linux/gpio.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "pathroot/pathroot.h"

namespace pellak {
namespace {

bool Address(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters is the
  // longest path accepted.
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether something answers on the stream socket at `path`.
bool Served(const std::string& path) {
  sockaddr_un address;
  if (!Address(path, &address)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answered =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return answered;
}

// A socket of `type` bound at the system path `system_path` (under the
// root), a stale file there replaced; -1 on failure.
int Bind(const char* system_path, int type) {
  vek::pathroot::MakeParentDirs(system_path);
  const std::string path = vek::pathroot::Resolve(system_path);
  sockaddr_un address;
  if (!Address(path, &address)) return -1;
  std::error_code error;
  // bind fails on a path that exists, even when no process serves it any more.
  std::filesystem::remove(path, error);
  const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      (type == SOCK_STREAM && listen(fd, 8) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool CrashLine::Start() {
  // Bind removes whatever file is at the path, so a live server must be detected first or it would
  // lose its socket.
  if (Served(vek::pathroot::Resolve(kCrashGpioChip))) {
    std::fprintf(stderr, "pellak: %s is served already; the crash line is left to it\n",
                 kCrashGpioChip);
  } else {
    chip_ = Bind(kCrashGpioChip, SOCK_STREAM);
  }
  mcu_ = Bind(kMcuCrashLineSocket, SOCK_DGRAM);
  // One working socket is enough to start: poll skips a negative descriptor and leaves its revents
  // zero.
  if (chip_ < 0 && mcu_ < 0) return false;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void CrashLine::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  for (int fd : requests_) close(fd);
  requests_.clear();
  for (int* fd : {&chip_, &mcu_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

int CrashLine::Raise() {
  ++edges_;
  gpio_v2_line_event event{};
  static_assert(sizeof(event) == 48);
  event.id = GPIO_V2_LINE_EVENT_RISING_EDGE;
  event.offset = 19;
  event.line_seqno = static_cast<uint32_t>(edges_.load());
  event.seqno = event.line_seqno;
  std::lock_guard lock(mutex_);
  int sent = 0;
  for (auto it = requests_.begin(); it != requests_.end();) {
    // The mutex is held here, so a send must not block; a client whose buffer is full is dropped
    // like one that closed.
    if (send(*it, &event, sizeof(event), MSG_NOSIGNAL | MSG_DONTWAIT) ==
        static_cast<ssize_t>(sizeof(event))) {
      ++sent;
      ++it;
    } else {
      close(*it);  // the request went away
      it = requests_.erase(it);
    }
  }
  return sent;
}

size_t CrashLine::requests() {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void CrashLine::Run() {
  while (!stop_) {
    pollfd fds[2] = {{chip_, POLLIN, 0}, {mcu_, POLLIN, 0}};
    // The 50 ms limit lets the loop notice stop_ when nothing arrives.
    if (poll(fds, 2, 50) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int request = accept4(chip_, nullptr, nullptr, SOCK_CLOEXEC);
      if (request >= 0) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
    }
    if (fds[1].revents & POLLIN) {
      char level[16];
      // The content is ignored: even an empty datagram, where recv returns 0, raises the line.
      if (recv(mcu_, level, sizeof(level), 0) >= 0) {
        const int sent = Raise();
        std::fprintf(stderr, "pellak: the MCU raised its crash line (%d request%s)\n", sent,
                     sent == 1 ? "" : "s");
      }
    }
  }
}

}  // namespace pellak
