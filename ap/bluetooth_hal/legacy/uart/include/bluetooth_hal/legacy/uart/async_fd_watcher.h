#pragma once

// One thread, real-time FIFO priority where it is granted, that waits with
// select until a watched descriptor is readable and calls its reader. The
// first registration starts the thread; registering a descriptor again
// replaces its reader. A stop wakes the thread through a pipe, joins it and
// forgets every registration, so the next registration starts a new thread.
// Readers run with the watch mutex held and must not call back into the
// watcher. Descriptors must be below FD_SETSIZE.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace android::hardware::bluetooth::async {

class AsyncFdWatcher {
 public:
  using ReadCallback = std::function<void(int)>;

  AsyncFdWatcher() = default;
  ~AsyncFdWatcher();
  AsyncFdWatcher(const AsyncFdWatcher&) = delete;
  AsyncFdWatcher& operator=(const AsyncFdWatcher&) = delete;

  // 0 when the thread runs, -1 when it could not be started (or `fd` is out
  // of the select range).
  int WatchFdForNonBlockingReads(int fd, const ReadCallback& on_read_fd_ready_callback);
  // Always 0.
  int StopWatchingFileDescriptors();

 private:
  int tryStartThread();
  int stopThread();
  void ThreadRoutine();

  std::atomic_bool running_{false};
  std::thread thread_;
  std::mutex internal_mutex_;
  std::map<int, ReadCallback> watched_fds_;
  int notification_listen_fd_ = -1;
  int notification_write_fd_ = -1;
};

}  // namespace android::hardware::bluetooth::async
