#include "dumpstate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "android-base/properties.h"
#include "android/log.h"
#include "dumpstateutil/dumpstate_util.h"
#include "pathroot/pathroot.h"

namespace aidl::android::hardware::dumpstate {

using ::android::os::dumpstate::CommandOptions;
using ::android::os::dumpstate::RunCommandToFd;

namespace {
constexpr size_t kCopyBufferSize = 65536;
}  // namespace

bool Dumpstate::getVerboseLoggingEnabledImpl() {
  return ::android::base::GetBoolProperty(kVerboseLoggingProperty, false);
}

bool Dumpstate::createDumpstateBin(int fd, int fdBin) {
  __android_log_print(ANDROID_LOG_DEBUG, nullptr, "Going to compress logs\n");
  RunCommandToFd(fd, "TAR LOG",
                 {"/vendor/bin/tar", "cvf", kDumpstateArchive, "-C", kDumpstateLogDir, "."},
                 CommandOptions::WithTimeout(20).Build());
  // Readable and writable by the service alone: the archive holds the
  // device's logs.
  RunCommandToFd(fd, "CHG PERM", {"/vendor/bin/chmod", "u+rw,go-rwx", kDumpstateArchive},
                 CommandOptions::WithTimeout(2).Build());

  auto buffer = std::make_unique<char[]>(kCopyBufferSize);
  int archive;
  do {
    archive = vek::pathroot::Open(kDumpstateArchive, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (archive < 0 && errno == EINTR);
  const int open_error = errno;
  __android_log_print(ANDROID_LOG_DEBUG, nullptr, "Goind to write dumpstate board binary\n");
  bool whole = false;
  if (archive < 0) {
    __android_log_print(ANDROID_LOG_ERROR, nullptr, "Failed to open '%s': %s", kDumpstateArchive,
                        strerror(open_error));
  } else {
    while (true) {
      ssize_t bytes_read;
      do {
        bytes_read = read(archive, buffer.get(), kCopyBufferSize);
      } while (bytes_read < 0 && errno == EINTR);
      if (bytes_read == 0) {
        whole = true;
        break;
      }
      if (bytes_read < 0) {
        __android_log_print(ANDROID_LOG_DEBUG, nullptr, "read(%s): %s\n", kDumpstateArchive,
                            strerror(errno));
        break;
      }
      const ssize_t written =
          vek::dumpstateutil::WriteFully(fdBin, buffer.get(), static_cast<size_t>(bytes_read));
      if (written != bytes_read) {
        const int write_error = errno;
        __android_log_print(ANDROID_LOG_DEBUG, nullptr,
                            "Failed to write %zd bytes, actually written: %zd\n", bytes_read,
                            written == 0 ? static_cast<ssize_t>(-1) : written);
        __android_log_print(ANDROID_LOG_ERROR, nullptr, "Writing the dumpstate board binary: %s",
                            strerror(write_error));
        break;
      }
    }
    close(archive);
  }

  __android_log_print(ANDROID_LOG_DEBUG, nullptr, "Goind to remove dumpstate temp folder\n");
  RunCommandToFd(fd, "RM DUMPSTATE BIN DIR", {"/vendor/bin/rm", "-r", kDumpstateDir},
                 CommandOptions::WithTimeout(2).Build());
  return whole;
}

}  // namespace aidl::android::hardware::dumpstate
