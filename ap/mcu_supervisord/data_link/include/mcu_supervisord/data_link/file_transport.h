#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "mcu_supervisord/data_link/transport.h"

namespace vek::shared::data_link {
namespace internal {

// The system calls a file transport makes on its node; tests replace it to
// stand in for the device.
class FileDescriptorInterface {
 public:
  virtual ~FileDescriptorInterface() = default;
  // open(2) of `path` under the path root, repeated while it fails with
  // EINTR. On the host a node that is a Unix socket (the link driver
  // stand-in's channel nodes) is connected as a datagram socket instead.
  virtual int open(const char* path, int flags);
  // Closes `fd`, sets it to -1 and leaves errno as it was.
  virtual void close(int& fd);
  virtual ssize_t read(int fd, void* buffer, size_t count);
  virtual ssize_t write(int fd, const void* buffer, size_t count);

  static FileDescriptorInterface& Default();
};

}  // namespace internal

// A transport on a file descriptor: one thread waits in epoll on the node
// and on a signal pipe that other threads use to ask for read and write
// turns and for the close.
class FileTransport : public virtual Transport {
 public:
  FileTransport(std::string path, std::string logging_name, uint32_t device_events,
                internal::FileDescriptorInterface& fd_interface, bool wake_on_signals);
  ~FileTransport() override;
  FileTransport(const FileTransport&) = delete;
  FileTransport& operator=(const FileTransport&) = delete;

  void Open(Client& client) override;
  void Close() override;
  void RequestReadEnqueuedData() override;
  void RequestWriteEnqueuedData() override;
  ssize_t Write(pw::span<const std::byte> data) override;
  const char* logging_name() const override { return logging_name_.c_str(); }

  // Opens the node and sets up the thread's epoll set; false when it could
  // not (the thread then closes the transport).
  virtual bool OpenTransportFileAndSetupEpoll();

 protected:
  internal::FileDescriptorInterface& fd_interface() { return fd_interface_; }
  // The transport thread's epoll set (-1 while none).
  int epoll_fd() const { return epoll_fd_; }
  // Whether Close was called since the thread last served it.
  bool close_requested() const { return close_requested_.load(); }
  // Closes the node and the epoll set that OpenTransportFileAndSetupEpoll
  // opened, so that it can be tried again (transport thread).
  void CloseTransportFileAndEpoll();

  // Guards the device descriptor, the client and the thread's flags.
  std::mutex mutex_;
  int device_fd_ = -1;
  Client* client_ = nullptr;

 private:
  void Run();
  // Returns false when the loop must close.
  bool ServeOneEvent();
  void CloseFilesAndClientFromRunThread();
  void Signal(char request);

  const std::string path_;
  const std::string logging_name_;
  const uint32_t device_events_;
  internal::FileDescriptorInterface& fd_interface_;
  const bool wake_on_signals_;

  bool should_run_ = false;
  bool in_serving_loop_ = false;
  std::atomic<bool> client_must_call_close_{false};
  std::atomic<bool> close_requested_{false};

  // Used by the thread only, except the pipe's write end, which other
  // threads signal through under signal_mutex_.
  int epoll_fd_ = -1;
  int signal_read_fd_ = -1;
  std::mutex signal_mutex_;
  int signal_write_fd_ = -1;

  std::thread thread_;
};

// The transport of a link built by CreateVekDataLink: a file transport on
// the link's "/dev/pellak..." node whose reads are single datagrams.
class ApPellakTransport final : public PellakTransport, public FileTransport {
 public:
  ApPellakTransport(std::string path, std::string logging_name,
                    internal::FileDescriptorInterface& fd_interface =
                        internal::FileDescriptorInterface::Default());

  void Open(Transport::Client& client) override;
  bool ReadReceivedData() override;
  ssize_t Write(pw::span<const std::byte> data) override { return FileTransport::Write(data); }
  void Close() override { FileTransport::Close(); }
  void RequestReadEnqueuedData() override { FileTransport::RequestReadEnqueuedData(); }
  void RequestWriteEnqueuedData() override { FileTransport::RequestWriteEnqueuedData(); }
  const char* logging_name() const override { return FileTransport::logging_name(); }

 private:
  PellakTransport::Client* pellak_client_ = nullptr;
};

}  // namespace vek::shared::data_link
