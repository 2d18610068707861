#pragma once

// The platform's dumpstate utility library on the host: writes the sections
// of a bug report into a descriptor. Each section starts with the header line
// "------ <title> ------"; a command's output (standard output and standard
// error) or a file's contents follow.
//
// Paths: the program, every argument and every word of a "-c" script that
// begins with "/data/", "/sys/", "/d/", "/mnt/", "/vendor/", "/proc/" or
// "/dev/" is placed under the path root (platform/pathroot), so the commands
// keep the device's paths and never reach the host's own files. Under a root
// the programs of "/vendor/bin/" are the links sim/vendor-bin.sh lays out.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace android::os::dumpstate {

class CommandOptions {
 public:
  // Ten seconds, the time-out of a step that names none.
  static const CommandOptions DEFAULT;

  class CommandOptionsBuilder {
   public:
    CommandOptions Build() const { return CommandOptions(timeout_s_); }

   private:
    friend class CommandOptions;
    explicit CommandOptionsBuilder(int64_t timeout_s) : timeout_s_(timeout_s) {}
    int64_t timeout_s_;
  };

  // A time-out of whole seconds; a command still running then is killed
  // with its process group.
  static CommandOptionsBuilder WithTimeout(int64_t timeout_s) {
    return CommandOptionsBuilder(timeout_s);
  }

  int64_t Timeout() const { return timeout_s_; }

 private:
  explicit CommandOptions(int64_t timeout_s) : timeout_s_(timeout_s) {}
  int64_t timeout_s_;
};

// Runs full_command[0] with the other elements as its arguments (no shell),
// its output into fd. Returns its exit status, or -1 when it could not start,
// was killed at the time-out or fd refused the header.
int RunCommandToFd(int fd, const std::string& title, const std::vector<std::string>& full_command,
                   const CommandOptions& options = CommandOptions::DEFAULT);

// Writes the header and the file's contents into fd; 0 on success, else -1
// after writing "*** <path>: <error>" in place of the contents.
int DumpFileToFd(int fd, const std::string& title, const std::string& path);

class PropertiesHelper {
 public:
  // "ro.build.type" is "user"; asked anew on every call.
  static bool IsUserBuild();
};

}  // namespace android::os::dumpstate

namespace vek::dumpstateutil {

// Writes all `size` bytes to fd, continuing short writes and retrying
// interrupted ones, without ever raising SIGPIPE (a reader that has gone is
// the error EPIPE). Returns the bytes written; less than `size` only on an
// error, with errno set.
ssize_t WriteFully(int fd, const void* data, size_t size);

// The host form of a command line: the root placed before the program, each
// argument and each word of a script given to "sh -c" that names a device
// path. Empty when a script would need the root quoted (the root holds a
// character a shell reads specially).
std::vector<std::string> RootedCommand(const std::vector<std::string>& full_command);

}  // namespace vek::dumpstateutil
