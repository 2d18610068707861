/*
 * Reads and writes files that must already exist, and trims the matches of a glob pattern to the
 * last few. Both transfers open through one helper and loop over short transfers and interruptions
 * until they are done or fail. The trimming resolves its pattern to a host path first, because it
 * calls glob and unlink directly.
 */
#include "mcu_supervisord/base/file_utils.h"

#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/data_link/file_transport.h"
#include "pathroot/pathroot.h"

namespace mcu_supervisord {
namespace {

// Through the data link's descriptor interface: under the path root, and a
// channel node of the link driver stand-in (a Unix socket) is connected.
int OpenExisting(const std::string& path, int access, bool follow_symlinks) {
  // Neither O_CREAT nor O_TRUNC is set: a missing file fails with ENOENT, and a short write leaves
  // the old tail, so "1" over "23" gives "13".
  const int flags = access | O_CLOEXEC | (follow_symlinks ? 0 : O_NOFOLLOW);
  return vek::shared::data_link::internal::FileDescriptorInterface::Default().open(path.c_str(),
                                                                                   flags);
}

}  // namespace

bool WriteStringToExistingFile(const std::string& content, const std::string& path,
                               bool follow_symlinks) {
  const int fd = OpenExisting(path, O_WRONLY, follow_symlinks);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too; otherwise a descriptor that accepts nothing would keep the
    // loop spinning.
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // close may overwrite errno, so the value from a failed write is kept for the caller.
  const int saved = errno;
  if (close(fd) != 0) ok = false;
  errno = saved;
  return ok;
}

bool ReadStringFromExistingFile(std::string* content, const std::string& path,
                                bool follow_symlinks) {
  const int fd = OpenExisting(path, O_RDONLY, follow_symlinks);
  if (fd < 0) return false;
  // Cleared only after the open: a failed open leaves the caller's string alone, while a failed
  // read leaves the part read so far.
  content->clear();
  char buffer[4096];
  bool ok = true;
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    content->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

void DeleteOlderFiles::Run(const std::string& pattern, size_t keep) {
  glob_t matches{};
  const std::string host_pattern = vek::pathroot::Resolve(pattern);
  // Without GLOB_NOSORT the matches come sorted, which the deletion relies on. GLOB_MARK ends
  // directories with a slash, the sign they are filtered out by.
  const int result = glob(host_pattern.c_str(), GLOB_MARK, nullptr, &matches);
  if (result == GLOB_NOMATCH) {
    globfree(&matches);
    return;
  }
  if (result != 0) {
    SUP_LOG(ERROR, "Error %d reading glob: %s", result, pattern.c_str());
    globfree(&matches);
    return;
  }
  std::vector<std::string> files;
  for (size_t i = 0; i < matches.gl_pathc; ++i) {
    std::string match = matches.gl_pathv[i];
    if (!match.empty() && match.back() != '/') files.push_back(std::move(match));
  }
  globfree(&matches);
  // Guards the unsigned subtraction below: 3 files with keep 10 would wrap to a huge count. With
  // 12 files and keep 10, indexes 0 and 1 are deleted.
  if (files.size() <= keep) return;
  for (size_t i = 0; i < files.size() - keep; ++i) {
    if (unlink(files[i].c_str()) != 0) {
      SUP_LOG(ERROR, "Could not delete file: %s", files[i].c_str());
    }
  }
}

}  // namespace mcu_supervisord
