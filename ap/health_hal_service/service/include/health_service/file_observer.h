#pragma once

// Watches one path with inotify on a thread of its own and hands each event's
// mask and file name to a callback (on that thread).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace vendor::norvale_hathwick::healthservices::implementation {

class FileObserver {
 public:
  using Callback = std::function<void(int mask, std::string_view name)>;

  FileObserver();
  // Stops watching: wakes the watcher thread and joins it.
  ~FileObserver();
  FileObserver(const FileObserver&) = delete;
  FileObserver& operator=(const FileObserver&) = delete;

  // Does nothing when inotify could not be set up.
  void StartWatching(std::string_view path, Callback callback);
  bool watching() const { return watcher_.joinable(); }

 private:
  void RunPoll();
  void Stop();

  std::string path_;
  int inotify_fd_ = -1;
  int wake_fd_ = -1;  // an eventfd that ends the watcher's wait
  Callback callback_;
  std::thread watcher_;
  bool stop_ = false;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
