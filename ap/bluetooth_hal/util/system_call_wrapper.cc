/*
 * Passes system calls through a replaceable object, so that tests can put their own in place of
 * the real one. GetWrapper picks the test's object if one is set and the real one otherwise, whose
 * methods forward to the system and leave its result and errno to the caller. Path strings are
 * first resolved through pathroot. The wake-lock methods write the lock's name to a kernel node
 * and report failure in the same style, as -1 with errno set.
 */
#include "bluetooth_hal/util/system_call_wrapper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "pathroot/pathroot.h"

namespace bluetooth_hal::util {
namespace {

// Not owned; null means that the real wrapper is used.
std::atomic<SystemCallWrapper*> replacement{nullptr};

// The platform wake-lock library keeps its locks in these kernel nodes: the
// name written to one takes the lock, to the other drops it.
constexpr char kWakeLockNode[] = "/sys/power/wake_lock";
constexpr char kWakeUnlockNode[] = "/sys/power/wake_unlock";

int WriteName(const char* node, const char* id) {
  if (id == nullptr || id[0] == '\0') {
    errno = EINVAL;
    return -1;
  }
  // Without O_CREAT the node must already exist; if the open fails, its errno is left for the
  // caller.
  const int fd = vek::pathroot::Open(node, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const size_t length = std::strlen(id);
  const ssize_t written = write(fd, id, length);
  // close may overwrite errno, so the value from write is saved first.
  const int saved = errno;
  close(fd);
  if (written != static_cast<ssize_t>(length)) {
    // A short write sets no errno, so it is given EIO: if 6 bytes of a 10-byte id are taken, the
    // call fails and does not send the rest.
    errno = written < 0 ? saved : EIO;
    return -1;
  }
  return 0;
}

}  // namespace

SystemCallWrapper& SystemCallWrapper::GetWrapper() {
  static SystemCallWrapper* real = new SystemCallWrapperImpl();
  SystemCallWrapper* test = replacement.load();
  return test != nullptr ? *test : *real;
}

// The caller keeps ownership and must pass null before the object goes away. References handed out
// earlier still point to the former wrapper.
void SystemCallWrapper::SetWrapperForTesting(SystemCallWrapper* wrapper) {
  replacement.store(wrapper);
}

// select rewrites the fd sets, and on Linux the timeout as well, so callers must set them up again
// before each call.
int SystemCallWrapperImpl::Select(int nfds, fd_set* read_fds, fd_set* write_fds, fd_set* error_fds,
                                  timeval* timeout) {
  return select(nfds, read_fds, write_fds, error_fds, timeout);
}
ssize_t SystemCallWrapperImpl::Send(int fd, const void* data, size_t length, int flags) {
  return sendto(fd, data, length, flags, nullptr, 0);
}
ssize_t SystemCallWrapperImpl::Recv(int fd, void* buffer, size_t length, int flags) {
  return recvfrom(fd, buffer, length, flags, nullptr, nullptr);
}
// May write fewer bytes than asked; the count is passed on and the rest is left to the caller.
ssize_t SystemCallWrapperImpl::Write(int fd, const void* data, size_t length) {
  return write(fd, data, length);
}
ssize_t SystemCallWrapperImpl::Writev(int fd, const iovec* vector, int count) {
  return writev(fd, vector, count);
}
ssize_t SystemCallWrapperImpl::Read(int fd, void* buffer, size_t length) {
  return read(fd, buffer, length);
}
int SystemCallWrapperImpl::Accept(int fd, sockaddr* address, socklen_t* address_length) {
  return accept(fd, address, address_length);
}
// The mode 0644 matters only when flags ask for a file to be created.
int SystemCallWrapperImpl::Open(const char* path, int flags) {
  return vek::pathroot::Open(path, flags, 0644);
}
int SystemCallWrapperImpl::Close(int fd) { return close(fd); }
int SystemCallWrapperImpl::Unlink(const char* path) {
  // The resolved temporary lives until the full call is done, so its c_str stays valid throughout.
  return unlink(vek::pathroot::Resolve(path).c_str());
}
int SystemCallWrapperImpl::InotifyInit() { return inotify_init(); }
int SystemCallWrapperImpl::InotifyAddWatch(int fd, const char* path, uint32_t mask) {
  return inotify_add_watch(fd, vek::pathroot::Resolve(path).c_str(), mask);
}
int SystemCallWrapperImpl::Socket(int domain, int type, int protocol) {
  return socket(domain, type, protocol);
}
int SystemCallWrapperImpl::Bind(int fd, const sockaddr* address, socklen_t length) {
  return bind(fd, address, length);
}
int SystemCallWrapperImpl::Listen(int fd, int backlog) { return listen(fd, backlog); }
int SystemCallWrapperImpl::Stat(const char* path, struct stat* status) {
  return stat(vek::pathroot::Resolve(path).c_str(), status);
}
// Expects the st_mode that Stat fills in.
bool SystemCallWrapperImpl::IsSocketFile(mode_t mode) { return S_ISSOCK(mode); }
int SystemCallWrapperImpl::CreatePipe(int fds[2], int flags) { return pipe2(fds, flags); }
bool SystemCallWrapperImpl::FdIsSet(int fd, fd_set* set) { return FD_ISSET(fd, set); }
// fd must lie between 0 and FD_SETSIZE - 1; a larger one would write outside the set.
void SystemCallWrapperImpl::FdSet(int fd, fd_set* set) { FD_SET(fd, set); }
void SystemCallWrapperImpl::FdZero(fd_set* set) { FD_ZERO(set); }
int SystemCallWrapperImpl::Kill(pid_t pid, int signal) { return kill(pid, signal); }
int SystemCallWrapperImpl::AcquireWakeLock(int lock, const char* id) {
  // 1 is the one lock value accepted; another fails with EINVAL before the node is touched.
  if (lock != 1) {
    errno = EINVAL;
    return -1;
  }
  return WriteName(kWakeLockNode, id);
}
int SystemCallWrapperImpl::ReleaseWakeLock(const char* id) {
  return WriteName(kWakeUnlockNode, id);
}

}  // namespace bluetooth_hal::util
