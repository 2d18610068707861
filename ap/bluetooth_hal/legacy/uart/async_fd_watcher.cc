/*
 * Runs one background thread that waits in select on a set of descriptors and calls the stored
 * callback of each one that becomes readable. Registering a descriptor puts its callback in
 * watched_fds_ and starts the thread if none runs. A pipe is watched beside them, so that stopping
 * can wake a select that has no timeout. internal_mutex_ guards the map, while running_ decides
 * who starts, who stops and when the loop ends.
 */
#include "bluetooth_hal/legacy/uart/async_fd_watcher.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "android/log.h"

namespace android::hardware::bluetooth::async {
namespace {
constexpr char kTag[] = "veder.async_fd_watcher";
}  // namespace

AsyncFdWatcher::~AsyncFdWatcher() { StopWatchingFileDescriptors(); }

int AsyncFdWatcher::WatchFdForNonBlockingReads(int fd,
                                               const ReadCallback& on_read_fd_ready_callback) {
  // FD_SET on a descriptor at or above FD_SETSIZE would write outside the fd_set, so such values
  // never enter the map.
  if (fd < 0 || fd >= FD_SETSIZE) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: descriptor %d out of range",
                        "WatchFdForNonBlockingReads", fd);
    return -1;
  }
  {
    std::lock_guard lock(internal_mutex_);
    watched_fds_[fd] = on_read_fd_ready_callback;
  }
  return tryStartThread();
}

int AsyncFdWatcher::StopWatchingFileDescriptors() { return stopThread(); }

int AsyncFdWatcher::tryStartThread() {
  // The exchange lets one caller create the pipe and thread; while it runs, further calls return 0
  // at once.
  if (running_.exchange(true)) return 0;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK) != 0) return -1;
  notification_listen_fd_ = fds[0];
  notification_write_fd_ = fds[1];
  thread_ = std::thread([this] { ThreadRoutine(); });
  return thread_.joinable() ? 0 : -1;
}

int AsyncFdWatcher::stopThread() {
  if (!running_.exchange(false)) return 0;
  if (notification_write_fd_ >= 0) {
    const char zero = 0;
    ssize_t n;
    do {
      n = write(notification_write_fd_, &zero, 1);
    } while (n < 0 && errno == EINTR);
  }
  if (thread_.joinable()) {
    if (std::this_thread::get_id() != thread_.get_id()) {
      // Joined before the pipe is closed, since the loop still selects on its read end.
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  {
    std::lock_guard lock(internal_mutex_);
    watched_fds_.clear();
  }
  if (notification_listen_fd_ >= 0) close(notification_listen_fd_);
  if (notification_write_fd_ >= 0) close(notification_write_fd_);
  notification_listen_fd_ = notification_write_fd_ = -1;
  return 0;
}

void AsyncFdWatcher::ThreadRoutine() {
  sched_param param{};
  param.sched_priority = 1;
  const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  // pthread_setschedparam returns its error number instead of setting errno. A refusal is only
  // logged and the thread carries on.
  if (rc != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "%s unable to set SCHED_FIFO for pid %d, tid %d, error %s", "ThreadRoutine",
                        static_cast<int>(getpid()), static_cast<int>(syscall(SYS_gettid)),
                        strerror(rc));
  }
  const int listen_fd = notification_listen_fd_;
  while (running_) {
    // select overwrites the set with its results, so it is rebuilt on each pass.
    fd_set read_fds;
    FD_ZERO(&read_fds);
    FD_SET(listen_fd, &read_fds);
    int nfds = listen_fd;
    {
      std::lock_guard lock(internal_mutex_);
      for (const auto& [fd, reader] : watched_fds_) {
        FD_SET(fd, &read_fds);
        if (fd > nfds) nfds = fd;
      }
    }
    // select wants the highest descriptor plus one: with the pipe at 5 and a watched descriptor at
    // 9, it gets 10.
    if (select(nfds + 1, &read_fds, nullptr, nullptr, nullptr) < 0) continue;
    if (FD_ISSET(listen_fd, &read_fds)) {
      char buffer;
      ssize_t n;
      do {
        n = read(listen_fd, &buffer, 1);
      } while (n < 0 && errno == EINTR);
      continue;
    }
    std::lock_guard lock(internal_mutex_);
    for (const auto& [fd, reader] : watched_fds_) {
      if (FD_ISSET(fd, &read_fds)) reader(fd);
    }
  }
}

}  // namespace android::hardware::bluetooth::async
