#pragma once

// The path root: places every absolute device, sysfs and data path the
// system opens ("/dev/...", "/sys/...", "/data/vendor/...") under a root
// folder chosen by a test or by the simulated watch. Code keeps the system's
// own paths and opens them through these calls.
//
// The root is, in order: the one set with SetRoot (tests), else the value of
// the environment variable VEK_SIM_ROOT, else none (paths are used as they
// stand). A relative path is never changed.

#include <cstdio>
#include <string>
#include <string_view>

namespace vek::pathroot {

// Sets the root for this process; an empty string clears it (the
// environment applies again). Returns the root set before ("" when none).
std::string SetRoot(std::string_view root);
// The root in use ("" when none).
std::string Root();

// The host path of a system path: root + path for absolute paths.
std::string Resolve(std::string_view path);

// open(2), fopen(3) and the like on the resolved path.
int Open(const char* path, int flags, int mode = 0);
std::FILE* FOpen(const char* path, const char* mode);
// Opens a device node under the root, close-on-exec, repeating while it
// fails with EINTR. A node that is a Unix socket (a driver stand-in's channel
// node on the host) is connected as a sequenced-packet socket instead, with
// the flags' non-blocking meaning; a socket nobody serves fails with ENOENT.
int OpenNode(const char* path, int flags);
// Creates the parent folders of a system path under the root (for tests and
// the simulated watch laying out device and data folders).
bool MakeParentDirs(std::string_view path);

// Sets the root for a scope and restores the previous one (for tests).
class ScopedRoot {
 public:
  explicit ScopedRoot(std::string_view root) : previous_(SetRoot(root)) {}
  ~ScopedRoot() { SetRoot(previous_); }
  ScopedRoot(const ScopedRoot&) = delete;
  ScopedRoot& operator=(const ScopedRoot&) = delete;

 private:
  std::string previous_;
};

// A fresh folder under the system's temporary folder ("<prefix>XXXXXX"),
// the root for a scope; the folder and what was put in it are removed at the
// end (for tests, benchmarks and fuzz targets).
class TempRoot {
 public:
  explicit TempRoot(std::string_view prefix);
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace vek::pathroot
