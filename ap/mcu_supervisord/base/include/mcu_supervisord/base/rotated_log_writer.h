#pragma once

// An appending log file rotated by size: once `max_bytes` have been written
// since it was opened, path.N-1 becomes path.N ... path becomes path.1 and
// an empty path is started. Construction rotates at once, so every writer
// starts a new file. With an I/O loop the writer also watches its file and
// recreates it when another program deletes or moves it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "mcu_supervisord/io_loop/io_loop.h"
#include "pw_span/span.h"

namespace mcu_supervisord {

class RotatedLogWriter {
 public:
  RotatedLogWriter(std::string path, int rotations, uint32_t max_bytes);
  RotatedLogWriter(IoLoop* io_loop, std::string path, int rotations, uint32_t max_bytes);
  virtual ~RotatedLogWriter();
  RotatedLogWriter(const RotatedLogWriter&) = delete;
  RotatedLogWriter& operator=(const RotatedLogWriter&) = delete;

  // Appends `data`; dropped while the file could not be opened.
  void Write(pw::span<const std::byte> data);
  // Rotates and reopens; the caller holds mutex().
  void RotateLogs();

  std::mutex& mutex() { return mutex_; }
  const std::string& path() const { return path_; }

 protected:
  // Writes to a descriptor, retrying while interrupted; replaceable in tests.
  virtual ssize_t WriteToFd(int fd, pw::span<const std::byte> data);

 private:
  void SetupInotify();
  void CloseInotify();
  void HandleEvents(int fd, uint32_t events);

  IoLoop* const io_loop_;
  const std::string path_;
  const int rotations_;
  const uint32_t max_bytes_;
  std::mutex mutex_;
  int output_fd_ = -1;
  uint32_t bytes_written_ = 0;
  std::atomic<int> inotify_fd_{-1};
  // Set while RotateLogs runs: the inotify handler then leaves the file to it.
  std::atomic<bool> rotating_{false};
};

}  // namespace mcu_supervisord
