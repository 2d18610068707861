/*
 * Runs one thread that sleeps in select until a watched descriptor is readable and then calls its
 * callback. The map of descriptors is shared under mutex_, running_ tells the thread whether to go
 * on, and a pipe gets it out of select when it has to stop. Callbacks run on that thread with
 * mutex_ held, so they should be short and must not call StartWatching, which takes the same
 * mutex.
 */
#include "bluetooth_hal/util/fd_watcher.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::util {
namespace {
constexpr char kTag[] = "bluetooth_hal.fd_watcher";
}  // namespace

FdWatcher::FdWatcher() : impl_(std::make_unique<FdWatcherImpl>()) {}
FdWatcher::~FdWatcher() = default;

int FdWatcher::StartWatching(int fd, std::function<void(int)> callback) {
  return impl_->StartWatching(fd, std::move(callback));
}

void FdWatcher::StopWatching() { impl_->StopThread(); }

FdWatcherImpl::~FdWatcherImpl() {
  // The thread waits on the pipe, so it is stopped before the ends are closed.
  StopThread();
  SystemCallWrapper& system = SystemCallWrapper::GetWrapper();
  if (notify_read_ >= 0) system.Close(notify_read_);
  if (notify_write_ >= 0) system.Close(notify_write_);
}

int FdWatcherImpl::StartWatching(int fd, std::function<void(int)> callback) {
  {
    std::lock_guard lock(mutex_);
    watched_.emplace(fd, std::move(callback));
  }
  if (running_) return 0;
  running_ = true;
  SystemCallWrapper& system = SystemCallWrapper::GetWrapper();
  if (notify_read_ < 0) {
    int fds[2];
    // Non-blocking, so that reading an empty pipe cannot hang the thread. The pipe is kept for
    // later restarts.
    if (system.CreatePipe(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      running_ = false;
      return -1;
    }
    notify_read_ = fds[0];
    notify_write_ = fds[1];
  }
  // Assigning to a std::thread that is still joinable would terminate the process.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread([this] { ThreadRoutine(); });
  return 0;
}

void FdWatcherImpl::ThreadRoutine() {
  sched_param param{};
  param.sched_priority = 1;
  // Returns the error number instead of setting errno. A refusal is only logged and the thread
  // runs on at its normal priority.
  const int status = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  if (status != 0) {
    Log(LogSeverity::kWarning, kTag,
        std::string("ThreadRoutine: Failed to set SCHED_FIFO: ") + std::strerror(status) + ".");
  }
  SystemCallWrapper& system = SystemCallWrapper::GetWrapper();
  while (running_) {
    fd_set read_fds;
    // select overwrites the set with its result, so it is rebuilt on each pass.
    system.FdZero(&read_fds);
    system.FdSet(notify_read_, &read_fds);
    int max_fd = notify_read_;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [fd, callback] : watched_) {
        system.FdSet(fd, &read_fds);
        if (fd > max_fd) max_fd = fd;
      }
    }
    // select wants the highest descriptor plus one: with the pipe at 5 and a port at 9 it gets 10.
    const int result = system.Select(max_fd + 1, &read_fds, nullptr, nullptr, nullptr);
    if (result < 0) {
      if (errno == EINTR) continue;
      Log(LogSeverity::kError, kTag,
          std::string("ThreadRoutine: select() failed: ") + std::strerror(errno) + ".");
      return;
    }
    // The pipe is looked at first, so a stop request goes back to the running_ test without
    // running another callback. Data waiting on other descriptors is not lost, as select reports
    // it again.
    if (system.FdIsSet(notify_read_, &read_fds)) {
      char byte;
      while (system.Read(notify_read_, &byte, 1) < 0 && errno == EINTR) {
      }
      continue;
    }
    std::lock_guard lock(mutex_);
    for (const auto& [fd, callback] : watched_) {
      if (system.FdIsSet(fd, &read_fds)) callback(fd);
    }
  }
}

void FdWatcherImpl::NotifyThread() {
  SystemCallWrapper& system = SystemCallWrapper::GetWrapper();
  const char byte = 0;
  ssize_t written;
  do {
    written = system.Write(notify_write_, &byte, 1);
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    Log(LogSeverity::kError, kTag,
        std::string("NotifyThread: Failed to write to notification pipe: ") + std::strerror(errno) +
            ".");
  }
}

void FdWatcherImpl::StopThread() {
  // The exchange lets just one caller do the stopping. The flag falls before the pipe is written,
  // so the woken thread already finds it false.
  if (running_.exchange(false)) {
    NotifyThread();
    if (thread_.joinable()) {
      if (thread_.get_id() == std::this_thread::get_id()) {
        // Stopped from a callback: the thread ends on its own once the
        // callback returns and sees the flag.
        thread_.detach();
      } else {
        thread_.join();
      }
    }
  }
  std::unique_lock lock(mutex_, std::defer_lock);
  // From a callback the mutex is already held by this thread.
  if (lock.try_lock()) watched_.clear();
}

}  // namespace bluetooth_hal::util
