/*
 * Dispatches epoll events to handlers looked up by descriptor, and uses a pipe in the same epoll
 * set to wake the loop for a stop. The wait runs without the mutex, so other threads can register
 * and remove descriptors while the loop sleeps; lookup and handler call run under it. Stop sets a
 * flag and writes to the pipe, and Loop tests the flag before each wait.
 */
#include "mcu_supervisord/io_loop/io_loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mcu_supervisord/data_link/ap_check.h"

namespace mcu_supervisord {
namespace {
constexpr const char kTag[] = "mcu_supervisord";
}

IoLoop::IoLoop() {
  epfd_ = epoll_create1(0);
  DL_CHECK(kTag, epfd_ >= 0, "Failed to create epoll set: %s", strerror(errno));
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    DL_FATAL(kTag, "Failed to create signal pipe: %s", strerror(errno));
  }
  read_signal_pipe_fd_ = fds[0];
  write_signal_pipe_fd_ = fds[1];
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = read_signal_pipe_fd_;
  if (epoll_ctl(epfd_, EPOLL_CTL_ADD, read_signal_pipe_fd_, &event) != 0) {
    DL_FATAL(kTag, "Failed to set up epoll to listen to signal pipe: %s", strerror(errno));
  }
}

IoLoop::~IoLoop() {
  if (write_signal_pipe_fd_ >= 0) close(write_signal_pipe_fd_);
  if (read_signal_pipe_fd_ >= 0) close(read_signal_pipe_fd_);
  if (epfd_ >= 0) close(epfd_);
}

bool IoLoop::addHandler(int fd, Handler handler, uint32_t events) {
  // Held across both steps, so an event that arrives right after registration cannot be looked up
  // before its handler is stored.
  std::lock_guard lock(mutex_);
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
  handlers_[fd] = std::move(handler);
  return true;
}

bool IoLoop::removeHandler(int fd) {
  std::lock_guard lock(mutex_);
  handlers_.erase(fd);
  return epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr) == 0;
}

void IoLoop::Loop() {
  for (;;) {
    if (stop_requested_.load()) return;
    PollOnce();
  }
}

void IoLoop::PollOnce() {
  int count;
  do {
    count = epoll_wait(epfd_, events_, kMaxEventsPerWait, -1);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    DL_FATAL(kTag, "Unexpected error from epoll_wait(): %s", strerror(errno));
  }
  for (int i = 0; i < count; ++i) {
    // Taken anew for each event, so the lookup sees removals made by earlier handlers of the same
    // batch and skips those descriptors.
    std::lock_guard lock(mutex_);
    const int fd = events_[i].data.fd;
    // The stop byte is never read: every later wait returns at once.
    if (fd == read_signal_pipe_fd_) return;
    auto it = handlers_.find(fd);
    if (it == handlers_.end()) continue;
    // A copy: the handler may remove itself while it runs.
    Handler handler = it->second;
    handler(events_[i].events);
  }
}

void IoLoop::Stop() {
  // Set before the write, so a loop woken by the pipe finds the flag already up.
  stop_requested_ = true;
  if (write_signal_pipe_fd_ >= 0) {
    const char zero = 0;
    ssize_t n;
    do {
      n = write(write_signal_pipe_fd_, &zero, 1);
    } while (n < 0 && errno == EINTR);
  }
}

}  // namespace mcu_supervisord
