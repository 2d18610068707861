/*
 * Finds a device's sysfs folder from its input event node, reads and writes attributes there, and
 * watches attributes for changes on a thread of its own. System paths are mapped to host paths
 * through pathroot just before use, so the same code runs on a simulated tree. A monitor is built
 * by adding listeners, each with its own open file, and then started, which moves the table into a
 * Watcher owned by the thread. The watcher waits in poll, gathers the changed descriptors, rereads
 * those files and calls their listeners. The returned handle shares an eventfd with the thread and
 * uses it to stop and join it.
 */
#include "sys_utils/sysfs.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "pathroot/pathroot.h"
#include "vibhal/text.h"
#include "vibhal/tracing.h"

namespace sys_utils {
namespace {

using vibhal::Error;
using vibhal::Result;
using vibhal::Status;
using vibhal::tracing::Level;
using vibhal::tracing::Span;

// Mask of the flags poll may report without the watcher calling them unknown.
constexpr char kTarget[] = "sys_utils::sysfs";
// The poll flags the watcher knows (POLLIN 0x001 to POLLWRBAND 0x200).
constexpr short kKnownPollFlags = 0x3FF;

// The canonical system path of `system_path`: every symbolic link followed
// on the host, the path root taken off again. A path that leads out of the
// root fails.
Result<std::string> Canonicalize(const std::string& system_path) {
  const std::string host = vek::pathroot::Resolve(system_path);
  char* resolved = ::realpath(host.c_str(), nullptr);
  if (resolved == nullptr) return SystemError(errno);
  std::string canonical(resolved);
  std::free(resolved);
  const std::string root = vek::pathroot::Root();
  if (root.empty()) return canonical;
  // The root is resolved as well, because a symbolic link inside its own path would otherwise make
  // the prefix test below fail.
  char* resolved_root = ::realpath(root.c_str(), nullptr);
  if (resolved_root == nullptr) return SystemError(errno);
  std::string canonical_root(resolved_root);
  std::free(resolved_root);
  if (canonical == canonical_root) return std::string("/");
  // The added slash keeps a sibling out: with root /tmp/r, /tmp/r2/x does not match, while
  // /tmp/r/sys/x becomes /sys/x.
  if (canonical.rfind(canonical_root + "/", 0) != 0) {
    return Error("the path leads out of the simulation root: " + canonical);
  }
  return canonical.substr(canonical_root.size());
}

// The whole file from its current offset.
Result<std::string> ReadToEnd(int fd) {
  std::string bytes;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError(errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  // Tested on the whole text, since a character of several bytes may be split between two reads of
  // the buffer.
  if (!vibhal::IsUtf8(bytes)) return Error("stream did not contain valid UTF-8");
  return bytes;
}

// A failed fstatfs also gives false, so such a file is handled as one off sysfs.
bool OnSysfs(int fd) {
  struct statfs info {};
  return ::fstatfs(fd, &info) == 0 && info.f_type == SYSFS_MAGIC;
}

// The watcher thread's state: the listener table, the error handler and its
// copy of the shutdown event; all released when the thread ends.
struct Watcher {
  // Keyed by the number of the descriptor that the entry itself holds open.
  std::map<int, SysfsMonitorBuilder::Entry> listeners;
  SysfsErrorHandler on_error;
  // A duplicate of the handle's eventfd. Both refer to one counter, so a write to the handle's end
  // wakes the poll here.
  UniqueFd shutdown;
  // Attributes off sysfs: one inotify instance, its watches by descriptor.
  UniqueFd inotify;
  // From inotify watch descriptor to the attribute's file descriptor, the key into listeners.
  std::map<int, int> fd_of_watch;

  // Loops until the shutdown event fires. Listeners and the error handler are called from this
  // thread, one after another, so a slow one delays the rest as well as the stop.
  void Run() {
    std::vector<int> ready;
    while (true) {
      // The poll list: POLLPRI attributes in table order, then inotify, then
      // the shutdown event last.
      std::vector<pollfd> fds;
      for (const auto& [fd, entry] : listeners) {
        // These files report their changes through inotify, so they get no slot of their own.
        if (fd_of_watch_contains(fd)) continue;
        fds.push_back({fd, POLLPRI, 0});
      }
      // Both the number of attribute slots and the index of the inotify slot, if there is one.
      // With two sysfs attributes and inotify, slots 0 and 1 are attributes, 2 is inotify and 3 is
      // shutdown.
      const size_t attributes = fds.size();
      if (inotify.valid()) fds.push_back({inotify.get(), POLLIN, 0});
      fds.push_back({shutdown.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno != EINTR) on_error(SystemError(errno));
        continue;
      }
      // Looked at before the attributes, so a stop wins over changes reported by the same poll,
      // which are then not delivered. The event need not be drained, as the thread ends here.
      if (fds.back().revents != 0) {
        vibhal::tracing::Emit(Level::kInfo, kTarget, "Stop Signal Received for Polling thread!");
        return;
      }
      ready.clear();
      for (size_t i = 0; i < attributes; ++i) {
        const pollfd& entry = fds[i];
        if ((entry.revents & ~kKnownPollFlags) != 0) {
          vibhal::tracing::Emit(Level::kWarn, kTarget,
                                "Received unknown event flags for fd: " + std::to_string(entry.fd));
          continue;
        }
        // Known flags other than POLLPRI count too, since sysfs raises POLLERR together with it.
        if (entry.revents != 0) ready.push_back(entry.fd);
      }
      if (inotify.valid() && fds[attributes].revents != 0) ReadInotify(ready);
      for (int fd : ready) Deliver(fd);
    }
  }

  bool fd_of_watch_contains(int fd) const {
    for (const auto& [watch, watched_fd] : fd_of_watch) {
      if (watched_fd == fd) return true;
    }
    return false;
  }

  // The attributes whose writes have closed since the last pass, each once.
  void ReadInotify(std::vector<int>& ready) {
    // The buffer is read through inotify_event pointers below and so needs that type's alignment.
    // One read may return several events.
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(inotify.get(), buffer, sizeof(buffer));
    if (n < 0) {
      // The inotify descriptor does not block, so EAGAIN just means that nothing is queued.
      if (errno != EINTR && errno != EAGAIN) on_error(SystemError(errno));
      return;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // An event is a fixed header followed by len bytes of name. The step is taken before the
      // lookup, so that skipping an unknown watch still moves on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      auto watched = fd_of_watch.find(event->wd);
      // Covers events tied to no watch, such as a queue overflow, whose descriptor is -1.
      if (watched == fd_of_watch.end()) continue;
      // Several closes of one file in a batch lead to a single call, with the text the file holds
      // when it is read.
      bool seen = false;
      for (int fd : ready) seen = seen || fd == watched->second;
      if (!seen) ready.push_back(watched->second);
    }
  }

  // Rereads one attribute and hands the trimmed text to its listener. A failed seek or read goes
  // to the error handler instead, and the watch carries on.
  void Deliver(int fd) {
    auto entry = listeners.find(fd);
    if (entry == listeners.end()) return;
    // The descriptor stays open between changes, so without the seek the next read would start at
    // the old end. On sysfs, reading again from the start also rearms POLLPRI.
    if (::lseek(fd, 0, SEEK_SET) < 0) {
      on_error(SystemError(errno));
      return;
    }
    Result<std::string> text = ReadToEnd(fd);
    if (!text.ok()) {
      on_error(std::move(text.error()));
      return;
    }
    entry->second.listener(std::string(vibhal::TrimWhitespace(text.value())));
  }
};

}  // namespace

// Turns an errno value into an error with both text and number, such as "No such file or directory
// (errno 2)" for ENOENT.
vibhal::Error SystemError(int error_number) {
  return Error(std::string(std::strerror(error_number)) + " (errno " +
               std::to_string(error_number) + ")");
}

Result<SysfsController> SysfsController::create(const std::string& base_path) {
  Span span(Level::kInfo, kTarget, "new", {{"base_path", base_path}});
  struct stat info {};
  if (::stat(vek::pathroot::Resolve(base_path).c_str(), &info) != 0) {
    return Error("Path not found: " + base_path);
  }
  if (!S_ISDIR(info.st_mode)) return Error("Path is not a directory: " + base_path);
  // The system path is kept, not the host path, because read, write and add_listener map it
  // themselves.
  return SysfsController(base_path);
}

Result<SysfsController> SysfsController::new_from_event_devnode(const std::string& event_path) {
  Span span(Level::kInfo, kTarget, "new_from_event_devnode", {{"event_path", event_path}});
  const std::string name = std::filesystem::path(event_path).filename().string();
  // A path ending in a slash has an empty filename, and a dot name would lead to a folder other
  // than an event's.
  if (name.empty() || name == "." || name == "..") {
    return Error("event_path does not contain a valid filename: " + event_path);
  }
  // The first device link leads from the event folder to its input device, the second from there
  // to the chip. For /dev/input/event3 the walk starts at /sys/class/input/event3.
  const std::string device = "/sys/class/input/" + name + "/device/device";
  Result<std::string> canonical = Canonicalize(device);
  if (!canonical.ok()) {
    return std::move(canonical.error()).Context("Failed to canonicalize path " + device);
  }
  return create(canonical.value());
}

std::string SysfsController::Join(const std::string& rel_path) const {
  // rel_path must be relative: the path operator drops the base when the right side is absolute.
  return (std::filesystem::path(base_path_) / rel_path).string();
}

Result<std::string> SysfsController::read(const std::string& rel_path) const {
  Span span(Level::kInfo, kTarget, "read", {{"rel_path", rel_path}});
  const std::string path = Join(rel_path);
  UniqueFd file(vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Open and read failures meet here, so both get the same context with the cause beneath it.
  Result<std::string> text = file.valid() ? ReadToEnd(file.get()) : SystemError(errno);
  if (!text.ok()) return std::move(text.error()).Context("Failed to read from " + path);
  return std::string(vibhal::TrimWhitespace(text.value()));
}

Status SysfsController::write(const std::string& rel_path, const std::string& value) const {
  Span span(Level::kInfo, kTarget, "write", {{"rel_path", rel_path}, {"value", value}});
  const std::string path = Join(rel_path);
  // Opened without O_CREAT, so a missing attribute is an error and no file is made in its place.
  UniqueFd file(vek::pathroot::Open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file.valid()) return SystemError(errno).Context("Failed to open " + path + " for writing");
  // A sysfs store replaces the attribute's value; a regular file standing
  // in for one (the simulated chip's) is emptied to do the same.
  if (!OnSysfs(file.get()) && ::ftruncate(file.get(), 0) != 0) {
    return SystemError(errno).Context("Failed to write to " + path);
  }
  size_t written = 0;
  while (written < value.size()) {
    // A write may take just part of the value, so the loop goes on from the count already written.
    const ssize_t n = ::write(file.get(), value.data() + written, value.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno has a meaning only for a negative result; a write of zero bytes gets its own
      // message.
      Error error = n == 0 ? Error("failed to write whole buffer") : SystemError(errno);
      return std::move(error).Context("Failed to write to " + path);
    }
    written += static_cast<size_t>(n);
  }
  return {};
}

// The builder is taken by value and handed back on success. On failure it is destroyed along with
// the listeners added so far.
Result<SysfsMonitorBuilder> SysfsMonitorBuilder::add_listener(SysfsMonitorBuilder builder,
                                                              const std::string& rel_path,
                                                              SysfsListener listener) {
  Span span(Level::kInfo, kTarget, "add_listener", {{"rel_path", rel_path}});
  const std::string path = builder.controller_->Join(rel_path);
  const std::string host = vek::pathroot::Resolve(path);
  UniqueFd file(::open(host.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid())
    return SystemError(errno).Context("Failed to open " + path + " for monitoring");
  // Noted before the file is moved into the entry, because the same number serves as the entry's
  // key.
  const int fd = file.get();
  builder.listeners_.erase(fd);
  // The host path is stored too, since an inotify watch is set by path and not by descriptor.
  builder.listeners_.emplace(fd, Entry{std::move(file), host, std::move(listener)});
  return builder;
}

// Everything that can report an error is set up before the thread exists, so an early return just
// releases the descriptors made so far.
Result<SysfsMonitorHandle> SysfsMonitorBuilder::start(SysfsMonitorBuilder builder,
                                                      SysfsErrorHandler on_error) {
  Span span(Level::kInfo, kTarget, "start");
  if (builder.listeners_.empty()) return Error("Cannot start a monitor with no listeners.");
  UniqueFd shutdown(::eventfd(0, EFD_CLOEXEC));
  if (!shutdown.valid()) return SystemError(errno).Context("Failed to create shutdown eventfd");
  // The lower bound of 3 keeps the copy off the standard streams' numbers.
  UniqueFd copy(::fcntl(shutdown.get(), F_DUPFD_CLOEXEC, 3));
  if (!copy.valid()) {
    return SystemError(errno).Context("Failed to clone shutdown eventfd for polling thread");
  }
  auto watcher = std::make_unique<Watcher>();
  // Attributes off sysfs never raise POLLPRI: inotify tells of their writes.
  for (const auto& [fd, entry] : builder.listeners_) {
    if (OnSysfs(fd)) continue;
    // Made for the first attribute off sysfs. If there is none it stays invalid, and Run leaves
    // out its slot.
    if (!watcher->inotify.valid()) {
      watcher->inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
      if (!watcher->inotify.valid()) {
        return SystemError(errno).Context("Failed to create inotify instance");
      }
    }
    // IN_CLOSE_WRITE fires when a writer closes the file, so the listener is not called for a file
    // just emptied and still being written.
    const int watch =
        ::inotify_add_watch(watcher->inotify.get(), entry.path.c_str(), IN_CLOSE_WRITE);
    if (watch < 0) return SystemError(errno).Context("Failed to watch " + entry.path);
    watcher->fd_of_watch[watch] = fd;
  }
  // Moved after the loop above, which still reads the builder's table.
  watcher->listeners = std::move(builder.listeners_);
  watcher->on_error = std::move(on_error);
  watcher->shutdown = std::move(copy);
  std::thread thread([watcher = std::move(watcher)]() mutable {
    pthread_setname_np(pthread_self(), "sysfs_monitor");
    watcher->Run();
    // Destroyed inside the thread function, so the watched files are closed by the time join
    // returns.
    watcher.reset();
  });
  return SysfsMonitorHandle(std::move(shutdown), std::move(thread));
}

SysfsMonitorHandle::SysfsMonitorHandle(UniqueFd shutdown, std::thread thread)
    : shutdown_(std::move(shutdown)), thread_(std::move(thread)) {}

// The source's thread is no longer joinable afterwards, so its destructor does nothing.
SysfsMonitorHandle::SysfsMonitorHandle(SysfsMonitorHandle&& other) noexcept
    : shutdown_(std::move(other.shutdown_)), thread_(std::move(other.thread_)) {}

SysfsMonitorHandle& SysfsMonitorHandle::operator=(SysfsMonitorHandle&& other) noexcept {
  // Without this test, self-assignment would stop the monitor it is meant to keep. The old thread
  // is released first because assigning over a joinable std::thread terminates the program.
  if (this != &other) {
    Release();
    shutdown_ = std::move(other.shutdown_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

SysfsMonitorHandle::~SysfsMonitorHandle() { Release(); }

// Signals, joins, then closes, and does nothing on a handle without a thread. It waits for a
// listener call in progress, so it must not be run from a listener or the error handler: the
// thread would be joining itself.
void SysfsMonitorHandle::Release() {
  if (!thread_.joinable()) return;
  // An eventfd takes writes of eight bytes, added to its counter; a nonzero counter makes the poll
  // return.
  const uint64_t one = 1;
  if (::write(shutdown_.get(), &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one))) {
    vibhal::tracing::Emit(Level::kError, kTarget, "Failed to signal polling thread to shut down.");
  }
  thread_.join();
  shutdown_.reset();
}

}  // namespace sys_utils
