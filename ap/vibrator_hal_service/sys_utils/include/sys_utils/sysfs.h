#pragma once

// The chip's kernel-driver attributes in sysfs. SysfsController finds the
// chip's device folder from its input event node and reads and writes
// attributes relative to it. SysfsMonitorBuilder gathers attributes to watch;
// start() runs one watcher thread that calls an attribute's listener with its
// new, trimmed text after each change the kernel signals, until the
// SysfsMonitorHandle is released.
//
// Every system path opens under the path root (platform/pathroot); the
// controller holds the system path. An attribute on sysfs is watched for
// POLLPRI, as the kernel notifies it; one on another file system (a regular
// file, as the simulated chip writes it) never raises POLLPRI and is watched
// with inotify for the close of a write instead: the seam is chosen per
// attribute at start(), from statfs.
//
// Threads: controller calls run on the caller's thread and share nothing.
// Listeners and the error handler run on the watcher thread, one at a time; a
// listener that needs shared state takes its own lock. Releasing the handle
// blocks until the thread ends: never release it from a listener.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "sys_utils/unique_fd.h"
#include "vibhal/error.h"

namespace sys_utils {

class SysfsController {
 public:
  // A controller on the existing folder `base_path`. Fails "Path not found:
  // {}" or "Path is not a directory: {}".
  static vibhal::Result<SysfsController> create(const std::string& base_path);
  // The controller of the device behind the input event node `event_path`
  // ("/dev/input/event3"): the canonical path of
  // "/sys/class/input/event3/device/device".
  static vibhal::Result<SysfsController> new_from_event_devnode(const std::string& event_path);

  // The attribute's text without white space at both ends.
  vibhal::Result<std::string> read(const std::string& rel_path) const;
  // Writes exactly the bytes of `value` to an existing attribute (no
  // creation or newline), which then holds that value: on sysfs the store
  // replaces it; a regular file standing in for an attribute is emptied
  // first.
  vibhal::Status write(const std::string& rel_path, const std::string& value) const;

  const std::string& base_path() const { return base_path_; }
  // base_path joined with `rel_path` (an absolute `rel_path` stands alone).
  std::string Join(const std::string& rel_path) const;

 private:
  explicit SysfsController(std::string base_path) : base_path_(std::move(base_path)) {}
  std::string base_path_;
};

using SysfsListener = std::function<void(std::string)>;
using SysfsErrorHandler = std::function<void(vibhal::Error)>;

// Stops and joins the watcher thread when released.
class SysfsMonitorHandle {
 public:
  SysfsMonitorHandle(SysfsMonitorHandle&& other) noexcept;
  SysfsMonitorHandle& operator=(SysfsMonitorHandle&& other) noexcept;
  ~SysfsMonitorHandle();

 private:
  friend class SysfsMonitorBuilder;
  SysfsMonitorHandle(UniqueFd shutdown, std::thread thread);
  void Release();

  UniqueFd shutdown_;
  std::thread thread_;
};

class SysfsMonitorBuilder {
 public:
  // Refers to `controller`, which must outlive the builder (not the handle).
  explicit SysfsMonitorBuilder(const SysfsController& controller) : controller_(&controller) {}
  SysfsMonitorBuilder(SysfsMonitorBuilder&&) noexcept = default;
  SysfsMonitorBuilder& operator=(SysfsMonitorBuilder&&) noexcept = default;

  // The builder with one more attribute, opened read-only now; on failure
  // the builder and the listener are released.
  static vibhal::Result<SysfsMonitorBuilder> add_listener(SysfsMonitorBuilder builder,
                                                          const std::string& rel_path,
                                                          SysfsListener listener);
  // Starts the watcher thread with the listeners gathered so far.
  static vibhal::Result<SysfsMonitorHandle> start(SysfsMonitorBuilder builder,
                                                  SysfsErrorHandler on_error);

  struct Entry {
    UniqueFd file;     // open read-only for the monitor's life
    std::string path;  // the host path, for the inotify seam
    SysfsListener listener;
  };

 private:
  const SysfsController* controller_;
  std::map<int, Entry> listeners_;  // by descriptor number
};

}  // namespace sys_utils
