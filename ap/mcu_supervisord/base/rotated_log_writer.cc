/*
 * Appends to a log file and, once enough bytes are written or a write fails, shifts the older
 * generations up by one and starts afresh. Writing, rotation and the inotify handler share the
 * descriptor and byte count under one mutex. With an I/O loop, each rotation also replaces the
 * watch, because a watch follows the renamed file and not the path.
 */
#include "mcu_supervisord/base/rotated_log_writer.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "mcu_supervisord/base/log.h"
#include "pathroot/pathroot.h"

namespace mcu_supervisord {
namespace {

std::string Generation(const std::string& path, int n) {
  return n == 0 ? path : path + "." + std::to_string(n);
}

}  // namespace

RotatedLogWriter::RotatedLogWriter(std::string path, int rotations, uint32_t max_bytes)
    : RotatedLogWriter(nullptr, std::move(path), rotations, max_bytes) {}

RotatedLogWriter::RotatedLogWriter(IoLoop* io_loop, std::string path, int rotations,
                                   uint32_t max_bytes)
    : io_loop_(io_loop), path_(std::move(path)), rotations_(rotations), max_bytes_(max_bytes) {
  // Needed even during construction: once RotateLogs has registered the watch, the loop's thread
  // can enter HandleEvents.
  std::lock_guard<std::mutex> lock(mutex_);
  RotateLogs();
}

RotatedLogWriter::~RotatedLogWriter() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseInotify();
  if (output_fd_ >= 0) close(output_fd_);
  output_fd_ = -1;
}

void RotatedLogWriter::CloseInotify() {
  const int fd = inotify_fd_;
  if (fd < 0) return;
  // Taken off the loop before the close, or the loop could poll a number already reused for
  // another file.
  if (io_loop_ != nullptr) io_loop_->removeHandler(fd);
  inotify_fd_ = -1;
  close(fd);
}

void RotatedLogWriter::RotateLogs() {
  // Raised before the watch is removed. The removal waits for a running handler, and that handler,
  // finding the mutex taken, leaves on this flag and does not spin.
  rotating_ = true;
  if (output_fd_ >= 0) close(output_fd_);
  output_fd_ = -1;
  CloseInotify();
  const std::string host_path = vek::pathroot::Resolve(path_);
  // Runs from the highest number down, so no file lands on one that has yet to move. With 6
  // rotations, .5 replaces .6, then .4 becomes .5, and last the plain path becomes .1. Gaps give
  // ENOENT and are normal.
  for (int n = rotations_ - 1; n >= 0; --n) {
    const std::string from = Generation(host_path, n);
    const std::string to = Generation(host_path, n + 1);
    if (std::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) {
      SUP_LOG(ERROR, "Error while rotating debug log '%s': %s", Generation(path_, n + 1).c_str(),
              strerror(errno));
    }
  }
  int fd;
  do {
    fd = vek::pathroot::Open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SUP_LOG(ERROR, "Couldn't open debug log output '%s'", path_.c_str());
    rotating_ = false;
    return;
  }
  output_fd_ = fd;
  // Comes after the open, because inotify can only watch a file that exists.
  SetupInotify();
  bytes_written_ = 0;
  rotating_ = false;
}

void RotatedLogWriter::SetupInotify() {
  if (io_loop_ == nullptr) return;
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    SUP_LOG(ERROR, "Couldn't create inotify fd");
    return;
  }
  const std::string host_path = vek::pathroot::Resolve(path_);
  // IN_ATTRIB is what reports a deletion here: while output_fd_ holds the file open, unlink only
  // changes its link count, and IN_DELETE_SELF waits for the last close.
  if (inotify_add_watch(fd, host_path.c_str(), IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
    SUP_LOG(ERROR, "Couldn't add '%s' to inotify", path_.c_str());
    close(fd);
    return;
  }
  inotify_fd_ = fd;
  if (!io_loop_->addHandler(
          fd, [this, fd](uint32_t events) { HandleEvents(fd, events); }, EPOLLIN)) {
    SUP_LOG(ERROR, "Failed to register debug log inotify with IO loop");
    inotify_fd_ = -1;
    close(fd);
  }
}

void RotatedLogWriter::HandleEvents(int fd, uint32_t /*events*/) {
  // The loop runs this under its own lock, and a rotation on another thread
  // removes the watch from the loop while holding the writer's mutex: so the
  // mutex is only tried here, and a rotation under way is left to finish
  // (it recreates the file). `fd` stays open while the handler runs, since
  // its removal waits for the handler.
  alignas(inotify_event) char buffer[4096];
  // Empties the queue so that the loop is not woken again for the same events. Their contents
  // don't matter, as the file's state is checked directly.
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  const std::string host_path = vek::pathroot::Resolve(path_);
  if (access(host_path.c_str(), W_OK) == 0) return;
  while (!mutex_.try_lock()) {
    if (rotating_) return;
    std::this_thread::yield();
  }
  std::lock_guard<std::mutex> lock(mutex_, std::adopt_lock);
  // Checked again under the mutex, since another thread may have recreated the file in between.
  if (access(host_path.c_str(), W_OK) != 0) RotateLogs();
}

ssize_t RotatedLogWriter::WriteToFd(int fd, pw::span<const std::byte> data) {
  ssize_t n;
  do {
    n = write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  return n;
}

void RotatedLogWriter::Write(pw::span<const std::byte> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (output_fd_ < 0) return;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = WriteToFd(output_fd_, data.subspan(done));
    if (n < 0) {
      const int error = errno;
      SUP_LOG(ERROR, "Error writing to debug log file '%s': %s", path_.c_str(), strerror(error));
      RotateLogs();
      // After EBADF the remaining bytes go to the new file. After other errors, such as a full
      // disk, they are dropped.
      if (output_fd_ >= 0 && error == EBADF) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
  // Counted after the whole write, so the size limit never splits a record, but a file can exceed
  // it: with a limit of 100 and 90 written, a 50-byte record makes 140 and then rotates.
  bytes_written_ += static_cast<uint32_t>(data.size());
  if (bytes_written_ >= max_bytes_) RotateLogs();
}

}  // namespace mcu_supervisord
