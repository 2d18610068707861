/*
 * Runs a device file or socket on a thread of its own, which waits with epoll on the device and on
 * a signal pipe. Other threads ask for work by writing one-letter requests to the pipe, and the
 * serving thread turns them and device events into client callbacks. A session runs from Open
 * through HandleOpen and the serving loop to HandleClose, and a client may open the next session
 * from within HandleClose. mutex_ guards the device descriptor, the client and the run flags,
 * while signal_mutex_ guards the write end of the pipe. The datagram transport at the end adds its
 * own way of reading on top of this.
 */
#include "mcu_supervisord/data_link/file_transport.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "android/log.h"
#include "mcu_supervisord/data_link/ap_check.h"
#include "pathroot/pathroot.h"

namespace vek::shared::data_link {
namespace internal {

int FileDescriptorInterface::open(const char* path, int flags) {
  return pathroot::OpenNode(path, flags);
}

// Keeps errno so that a caller can clean up and still report the original failure. Setting the
// caller's descriptor to -1 makes a second close do nothing.
void FileDescriptorInterface::close(int& fd) {
  const int saved_errno = errno;
  if (fd >= 0) ::close(fd);
  fd = -1;
  errno = saved_errno;
}

ssize_t FileDescriptorInterface::read(int fd, void* buffer, size_t count) {
  return ::read(fd, buffer, count);
}

ssize_t FileDescriptorInterface::write(int fd, const void* buffer, size_t count) {
  return ::write(fd, buffer, count);
}

FileDescriptorInterface& FileDescriptorInterface::Default() {
  static FileDescriptorInterface* instance = new FileDescriptorInterface;
  return *instance;
}

}  // namespace internal

FileTransport::FileTransport(std::string path, std::string logging_name, uint32_t device_events,
                             internal::FileDescriptorInterface& fd_interface, bool wake_on_signals)
    : path_(std::move(path)),
      logging_name_(std::move(logging_name)),
      device_events_(device_events),
      fd_interface_(fd_interface),
      wake_on_signals_(wake_on_signals) {}

FileTransport::~FileTransport() {
  // The flag is cleared by Close or by the session ending by itself; either one lets the thread
  // finish so that the join below can return.
  if (client_must_call_close_.load()) {
    DL_FATAL(kLogTag, "FileTransport must be closed before destroying (channel %s)",
             logging_name());
  }
  // Must not be reached on the transport thread, which cannot join itself.
  if (thread_.joinable()) thread_.join();
  // The thread closed its descriptors; these are left only if it never ran.
  std::lock_guard lock(mutex_);
  if (device_fd_ >= 0) fd_interface_.close(device_fd_);
}

void FileTransport::Open(Client& client) {
  client_must_call_close_ = true;
  std::lock_guard lock(mutex_);
  if (client_ != nullptr) {
    DL_FATAL(kLogTag, "FileTransport instance already open (channel %s)", logging_name());
  }
  client_ = &client;
  // should_run_ is cleared together with client_ when a session ends, so finding it set here means
  // the two are out of step.
  if (should_run_) {
    DL_FATAL(kLogTag, "Cannot open FileTransport if previous thread is not cleared  (channel %s)",
             logging_name());
  }
  should_run_ = true;
  // The thread is still serving (this call comes from one of its client
  // callbacks during a close): it serves the new session.
  if (in_serving_loop_) return;
  // An ended thread does not take the mutex again, so it can be joined here.
  if (thread_.joinable()) thread_.join();
  // The new thread starts by taking mutex_, so it waits until this function has returned.
  thread_ = std::thread([this] { Run(); });
  if (!thread_.joinable()) DL_FATAL(kLogTag, "thread constructor failed");
}

// Wakes the serving thread with a one-byte request. The lock keeps the descriptor from being
// closed, and its number reused, during the write. Without a pipe the request is dropped.
void FileTransport::Signal(char request) {
  std::lock_guard lock(signal_mutex_);
  if (signal_write_fd_ < 0) return;
  ssize_t result;
  do {
    result = ::write(signal_write_fd_, &request, 1);
  } while (result < 0 && errno == EINTR);
  // A full pipe (EAGAIN) already holds requests that wake the thread, and
  // the close request is also a flag the thread checks after each event.
}

void FileTransport::Close() {
  // The flag is set before the byte is sent, so the thread finds it when it wakes. The flag also
  // covers the time before the pipe exists and while the device is still being opened.
  close_requested_ = true;
  client_must_call_close_ = false;
  Signal('C');
}

// The letter carries no data: the client's handler looks at its own state to see what is waiting.
void FileTransport::RequestReadEnqueuedData() { Signal('R'); }
void FileTransport::RequestWriteEnqueuedData() { Signal('W'); }

// Returns the number of bytes taken, which may be fewer than given, -1 with errno on failure, or 0
// if the device is not open. Holding the mutex keeps the descriptor from being closed during the
// write.
ssize_t FileTransport::Write(pw::span<const std::byte> data) {
  std::lock_guard lock(mutex_);
  if (device_fd_ < 0) return 0;
  ssize_t result;
  do {
    result = fd_interface_.write(device_fd_, data.data(), data.size());
  } while (result < 0 && errno == EINTR);
  return result;
}

// Opens the device and registers it and the signal pipe with a new epoll set. On failure,
// descriptors already opened stay in the members, and the caller must close them.
bool FileTransport::OpenTransportFileAndSetupEpoll() {
  int fd = fd_interface_.open(path_.c_str(), O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to open %s (channel %s): %s",
                        path_.c_str(), logging_name(),
                        error == ENOENT ? "not ready" : strerror(error));
    return false;
  }
  epoll_fd_ = epoll_create1(0);
  {
    std::lock_guard lock(mutex_);
    // Stored before the epoll result is checked, so that the cleanup also closes the device when
    // epoll could not be created.
    device_fd_ = fd;
  }
  if (epoll_fd_ < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to configure epoll (channel %s): %s",
                        logging_name(), strerror(errno));
    return false;
  }
  epoll_event device_event{};
  device_event.events = device_events_;
  device_event.data.fd = fd;
  epoll_event pipe_event{};
  // EPOLLWAKEUP keeps the system from suspending while an event is being handled. The pipe is
  // level-triggered, so unread requests keep waking the thread.
  pipe_event.events = wake_on_signals_ ? (EPOLLIN | EPOLLWAKEUP) : EPOLLIN;
  pipe_event.data.fd = signal_read_fd_;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &device_event) != 0 ||
      epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, signal_read_fd_, &pipe_event) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to configure epoll (channel %s): %s",
                        logging_name(), strerror(errno));
    return false;
  }
  return true;
}

// Undoes one open attempt but leaves the signal pipe alone, so requests queued between attempts
// are still there for the next one.
void FileTransport::CloseTransportFileAndEpoll() {
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  epoll_fd_ = -1;
  std::lock_guard lock(mutex_);
  if (device_fd_ >= 0) fd_interface_.close(device_fd_);
}

// Each turn of the loop is one session. Failures clear should_run_ through the shared cleanup, so
// the next turn ends the thread unless the client reopened from HandleClose.
void FileTransport::Run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!should_run_) {
        // Decided under the mutex: Open either sees the flag set and leaves the new session to
        // this thread, or sees it cleared and starts a new thread.
        in_serving_loop_ = false;
        return;
      }
      in_serving_loop_ = true;
      if (client_ == nullptr) {
        DL_FATAL(kLogTag, "No client set for transport thread (channel %s)", logging_name());
      }
    }
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Failed to create signal pipe: %s",
                          strerror(errno));
      CloseFilesAndClientFromRunThread();
      continue;
    }
    // Signalling threads must never block on a full pipe.
    fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
    signal_read_fd_ = pipe_fds[0];
    {
      // Other threads use the write end, so it is published under the lock; the read end is used
      // by this thread alone.
      std::lock_guard lock(signal_mutex_);
      signal_write_fd_ = pipe_fds[1];
    }
    if (!OpenTransportFileAndSetupEpoll()) {
      CloseFilesAndClientFromRunThread();
      continue;
    }
    // A close that arrived during the opening ends the session here, so the client gets
    // HandleClose without a HandleOpen.
    if (close_requested_.exchange(false)) {
      CloseFilesAndClientFromRunThread();
      continue;
    }
    Client* client;
    {
      std::lock_guard lock(mutex_);
      client = client_;
    }
    if (!client->HandleOpen()) {
      CloseFilesAndClientFromRunThread();
      continue;
    }
    while (ServeOneEvent()) {
    }
    CloseFilesAndClientFromRunThread();
  }
}

// Waits for one event and handles it; false ends the session. Taking a single event per call means
// the close flag is looked at before each one is handled.
bool FileTransport::ServeOneEvent() {
  epoll_event event;
  int count;
  do {
    count = epoll_wait(epoll_fd_, &event, 1, -1);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    if (errno == EBADF) {
      DL_FATAL(kLogTag, "Poll error (channel %s): %s", logging_name(), strerror(errno));
    }
    __android_log_print(ANDROID_LOG_ERROR, kLogTag, "Poll error (channel %s): %s", logging_name(),
                        strerror(errno));
    return true;
  }
  if (count == 0) return true;
  // Tested before the event is examined, so a close takes effect even when the device, not the
  // pipe, woke the thread.
  if (close_requested_.exchange(false)) return false;
  Client* client;
  {
    std::lock_guard lock(mutex_);
    client = client_;
  }
  if (event.data.fd == signal_read_fd_) {
    if ((event.events & EPOLLIN) == 0) {
      DL_FATAL(kLogTag, "Unexpected signal pipe event 0x%x (channel %s)", event.events,
               logging_name());
    }
    char request;
    ssize_t n;
    do {
      n = ::read(signal_read_fd_, &request, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
      DL_FATAL(kLogTag, "Failed to read signal pipe (channel %s): %s", logging_name(),
               n < 0 ? strerror(errno) : "no byte");
    }
    switch (request) {
      case 'R':
        // The handler's result becomes the loop's, so a client that returns false ends the
        // session.
        return client->HandleRequestReadEnqueuedData();
      case 'W':
        return client->HandleRequestWriteEnqueuedData();
      case 'C':
        return false;
      default:
        return true;
    }
  }
  // epoll reports a hang-up without being asked to. It is tested before EPOLLIN, so it ends the
  // session even when both arrive in one event.
  if (event.events & EPOLLHUP) {
    __android_log_print(ANDROID_LOG_WARN, kLogTag, "Received hang up event (channel %s)",
                        logging_name());
    return false;
  }
  if (event.events & EPOLLIN) return ReadReceivedData();
  return true;
}

// Ends the session on the serving thread: first the pipe's write end, so that further signals are
// dropped, then the other descriptors and the flags, and last the client's callback.
void FileTransport::CloseFilesAndClientFromRunThread() {
  {
    std::lock_guard lock(signal_mutex_);
    if (signal_write_fd_ >= 0) ::close(signal_write_fd_);
    signal_write_fd_ = -1;
  }
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  epoll_fd_ = -1;
  if (signal_read_fd_ >= 0) ::close(signal_read_fd_);
  signal_read_fd_ = -1;
  // Both flags are reset before HandleClose, because an Open made inside it sets up the next
  // session, which an old close request must not end.
  close_requested_ = false;
  client_must_call_close_ = false;
  Client* client;
  {
    std::lock_guard lock(mutex_);
    if (device_fd_ >= 0) fd_interface_.close(device_fd_);
    client = client_;
    // Cleared along with client_, since Open refuses to start while either is still set.
    should_run_ = false;
    client_ = nullptr;
  }
  // Called without the mutex, which Open takes if the client reopens from here.
  if (client != nullptr) client->HandleClose();
}

// Registered without EPOLLET, so a datagram still waiting raises another event and a single read
// per event is enough.
ApPellakTransport::ApPellakTransport(std::string path, std::string logging_name,
                                     internal::FileDescriptorInterface& fd_interface)
    : FileTransport(std::move(path), std::move(logging_name), EPOLLIN | EPOLLWAKEUP, fd_interface,
                    /*wake_on_signals=*/true) {}

void ApPellakTransport::Open(Transport::Client& client) {
  auto* pellak_client = dynamic_cast<PellakTransport::Client*>(&client);
  if (pellak_client == nullptr) {
    DL_FATAL(kLogTag, "Pellak transport needs a datagram client (channel %s)", logging_name());
  }
  {
    // Stored before the base class opens, because the thread it starts may need the typed client
    // on its first input.
    std::lock_guard lock(mutex_);
    pellak_client_ = pellak_client;
  }
  FileTransport::Open(client);
}

bool ApPellakTransport::ReadReceivedData() {
  Datagram datagram;
  PellakTransport::Client* client;
  {
    std::lock_guard lock(mutex_);
    if (device_fd_ < 0 || client_ == nullptr) return true;
    client = pellak_client_;
    // Grown to full capacity so that read() can fill it, then cut to the bytes received: a read of
    // 40 leaves a datagram of size 40.
    datagram.resize(datagram.capacity());
    ssize_t n;
    do {
      n = fd_interface().read(device_fd_, datagram.data(), datagram.capacity());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      // The wakeup had nothing to read, which is not an error, so the session goes on.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      __android_log_print(ANDROID_LOG_FATAL, kLogTag, "Error reading datagram (channel %s): %s",
                          logging_name(), strerror(errno));
      return false;
    }
    datagram.resize(static_cast<size_t>(n));
  }
  // Called after the mutex is released, so the handler can use Write, which takes the same mutex.
  return client->HandleReceivedDatagram(std::move(datagram));
}

}  // namespace vek::shared::data_link
