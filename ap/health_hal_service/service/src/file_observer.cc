#include "health_service/file_observer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vendor::norvale_hathwick::healthservices::implementation {

FileObserver::FileObserver() {
  inotify_fd_ = inotify_init1(IN_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
}

FileObserver::~FileObserver() {
  Stop();
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void FileObserver::Stop() {
  stop_ = true;
  if (wake_fd_ >= 0) {
    uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof(one));
  }
  if (watcher_.joinable()) watcher_.join();
}

void FileObserver::StartWatching(std::string_view path, Callback callback) {
  if (inotify_fd_ < 0 || wake_fd_ < 0) return;
  if (watcher_.joinable()) {
    // A second watch replaces the first: end the earlier thread first.
    Stop();
    uint64_t drained = 0;
    (void)!::read(wake_fd_, &drained, sizeof(drained));
  }
  stop_ = false;
  path_ = std::string(path);
  callback_ = std::move(callback);
  // The watch is in place before this returns, so that no change made right
  // after the start is missed; a path that cannot be watched starts nothing.
  if (inotify_add_watch(inotify_fd_, path_.c_str(), IN_ALL_EVENTS) < 0) return;
  watcher_ = std::thread([this] { RunPoll(); });
}

void FileObserver::RunPoll() {
  // Room for several events with names of the longest length.
  alignas(inotify_event) char buffer[4096];
  while (!stop_) {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (stop_ || (fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    ssize_t n = ::read(inotify_fd_, buffer, sizeof(buffer));
    if (n <= 0) return;
    size_t at = 0;
    while (at + sizeof(inotify_event) <= static_cast<size_t>(n)) {
      inotify_event header;
      std::memcpy(&header, buffer + at, sizeof(header));
      size_t end = at + sizeof(inotify_event) + header.len;
      if (end > static_cast<size_t>(n)) break;
      const char* name = buffer + at + sizeof(inotify_event);
      std::string_view view(name, header.len == 0 ? 0 : strnlen(name, header.len));
      if (callback_) callback_(static_cast<int>(header.mask), view);
      at = end;
    }
  }
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
