#pragma once

// The HAL's one way to the operating system's calls: each operation passes
// its arguments to the call it names and returns its result unchanged (-1
// and errno on failure). Paths are the system's own; they open under the
// path root.

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace bluetooth_hal::util {

class SystemCallWrapper {
 public:
  virtual ~SystemCallWrapper() = default;

  // The process-wide instance (a test may replace it, see below).
  static SystemCallWrapper& GetWrapper();
  // For tests: makes `wrapper` the instance (nullptr: the real one again).
  static void SetWrapperForTesting(SystemCallWrapper* wrapper);

  virtual int Select(int nfds, fd_set* read_fds, fd_set* write_fds, fd_set* error_fds,
                     timeval* timeout) = 0;
  virtual ssize_t Send(int fd, const void* data, size_t length, int flags) = 0;
  virtual ssize_t Recv(int fd, void* buffer, size_t length, int flags) = 0;
  virtual ssize_t Write(int fd, const void* data, size_t length) = 0;
  virtual ssize_t Writev(int fd, const iovec* vector, int count) = 0;
  virtual ssize_t Read(int fd, void* buffer, size_t length) = 0;
  virtual int Accept(int fd, sockaddr* address, socklen_t* address_length) = 0;
  virtual int Open(const char* path, int flags) = 0;
  virtual int Close(int fd) = 0;
  virtual int Unlink(const char* path) = 0;
  virtual int InotifyInit() = 0;
  virtual int InotifyAddWatch(int fd, const char* path, uint32_t mask) = 0;
  virtual int Socket(int domain, int type, int protocol) = 0;
  virtual int Bind(int fd, const sockaddr* address, socklen_t length) = 0;
  virtual int Listen(int fd, int backlog) = 0;
  virtual int Stat(const char* path, struct stat* status) = 0;
  virtual bool IsSocketFile(mode_t mode) = 0;
  virtual int CreatePipe(int fds[2], int flags) = 0;
  virtual bool FdIsSet(int fd, fd_set* set) = 0;
  virtual void FdSet(int fd, fd_set* set) = 0;
  virtual void FdZero(fd_set* set) = 0;
  virtual int Kill(pid_t pid, int signal) = 0;
  // The platform wake-lock library: takes or drops the named system wake
  // lock (`lock` 1 is a partial wake lock); 0 on success.
  virtual int AcquireWakeLock(int lock, const char* id) = 0;
  virtual int ReleaseWakeLock(const char* id) = 0;
};

// The one implementation (tests derive doubles from it).
class SystemCallWrapperImpl : public SystemCallWrapper {
 public:
  int Select(int nfds, fd_set* read_fds, fd_set* write_fds, fd_set* error_fds,
             timeval* timeout) override;
  ssize_t Send(int fd, const void* data, size_t length, int flags) override;
  ssize_t Recv(int fd, void* buffer, size_t length, int flags) override;
  ssize_t Write(int fd, const void* data, size_t length) override;
  ssize_t Writev(int fd, const iovec* vector, int count) override;
  ssize_t Read(int fd, void* buffer, size_t length) override;
  int Accept(int fd, sockaddr* address, socklen_t* address_length) override;
  int Open(const char* path, int flags) override;
  int Close(int fd) override;
  int Unlink(const char* path) override;
  int InotifyInit() override;
  int InotifyAddWatch(int fd, const char* path, uint32_t mask) override;
  int Socket(int domain, int type, int protocol) override;
  int Bind(int fd, const sockaddr* address, socklen_t length) override;
  int Listen(int fd, int backlog) override;
  int Stat(const char* path, struct stat* status) override;
  bool IsSocketFile(mode_t mode) override;
  int CreatePipe(int fds[2], int flags) override;
  bool FdIsSet(int fd, fd_set* set) override;
  void FdSet(int fd, fd_set* set) override;
  void FdZero(fd_set* set) override;
  int Kill(pid_t pid, int signal) override;
  int AcquireWakeLock(int lock, const char* id) override;
  int ReleaseWakeLock(const char* id) override;
};

}  // namespace bluetooth_hal::util
