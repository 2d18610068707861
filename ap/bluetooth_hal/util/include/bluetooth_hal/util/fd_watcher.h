#pragma once

// A thread that calls back when watched descriptors become readable. It
// runs at real-time priority 1 where the system allows it.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace bluetooth_hal::util {

class FdWatcherImpl;

class FdWatcher {
 public:
  FdWatcher();
  ~FdWatcher();
  FdWatcher(const FdWatcher&) = delete;
  FdWatcher& operator=(const FdWatcher&) = delete;

  // 0, or -1 when the watcher thread did not start. A descriptor already
  // watched keeps its first callback.
  int StartWatching(int fd, std::function<void(int)> callback);
  // Stops the thread and forgets every descriptor.
  void StopWatching();

 private:
  std::unique_ptr<FdWatcherImpl> impl_;
};

class FdWatcherImpl {
 public:
  ~FdWatcherImpl();
  int StartWatching(int fd, std::function<void(int)> callback);
  void StopThread();

 private:
  void ThreadRoutine();
  void NotifyThread();

  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<int, std::function<void(int)>> watched_;
  int notify_read_ = -1;
  int notify_write_ = -1;
};

}  // namespace bluetooth_hal::util
