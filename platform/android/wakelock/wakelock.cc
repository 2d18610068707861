/*
 * Keeps two lists of names in files, those held and those released, and moves a name from one to
 * the other on each acquire or release. Both calls first run the test hook and then end in Update,
 * with the two paths swapped. Update does its read, change and write under a mutex and a file
 * lock, so threads and processes don't lose each other's changes.
 */
#include "hardware_legacy/power.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "hardware_legacy/power_testing.h"
#include "pathroot/pathroot.h"

namespace {

std::mutex hook_mutex;
vek::wakelock::CallHook& Hook() {
  static vek::wakelock::CallHook* hook = new vek::wakelock::CallHook();
  return *hook;
}

// The hook runs outside its lock, so that a hook that blocks holds back
// only its own call.
void RunHook(const char* call, const char* id) {
  // A copy, so replacing the hook meanwhile doesn't destroy the one being run.
  vek::wakelock::CallHook hook;
  {
    std::lock_guard<std::mutex> guard(hook_mutex);
    hook = Hook();
  }
  if (hook) hook(call, id);
}

constexpr char kWakeLock[] = "/sys/power/wake_lock";
constexpr char kWakeUnlock[] = "/sys/power/wake_unlock";
// A file of its own, because WriteNames replaces the list files by rename, and a lock on a
// replaced file would no longer keep others out.
constexpr char kLockFile[] = "/sys/power/.wake_lock.lock";

std::vector<std::string> ReadNames(const std::string& path) {
  std::vector<std::string> names;
  // A list file that doesn't exist yet reads as an empty list.
  std::ifstream in(path);
  std::string name;
  while (in >> name) names.push_back(name);
  return names;
}

bool WriteNames(const std::string& path, const std::vector<std::string>& names) {
  // Written aside and renamed, so a reader sees the old list or the new one, never half of it. The
  // fixed name is enough because Update holds the lock.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const std::string& name : names) out << name << '\n';
    if (!out.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Moves `id` into the list of `to` and out of that of `from`.
int Update(const char* id, const char* to, const char* from) {
  // Names are read back split at blanks, so a name containing one would return as two.
  if (id == nullptr || id[0] == '\0' || std::strpbrk(id, " \t\n") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  static std::mutex mutex;
  std::lock_guard<std::mutex> guard(mutex);
  vek::pathroot::MakeParentDirs(kLockFile);
  const int lock_fd = vek::pathroot::Open(kLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd < 0) return -1;
  while (flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  const std::string to_path = vek::pathroot::Resolve(to);
  const std::string from_path = vek::pathroot::Resolve(from);
  // Named from the view of an acquire; for a release, "held" contains the names in wake_unlock and
  // "released" those in wake_lock.
  std::vector<std::string> held = ReadNames(to_path);
  std::vector<std::string> released = ReadNames(from_path);
  // Names aren't counted: acquiring one twice lists it once, and a single release removes it.
  if (std::find(held.begin(), held.end(), id) == held.end()) held.push_back(id);
  released.erase(std::remove(released.begin(), released.end(), id), released.end());
  const bool ok = WriteNames(to_path, held) && WriteNames(from_path, released);
  // close may change errno, so the value of a failed write is kept for the caller.
  const int saved = errno;
  // Closing the descriptor also gives up the file lock.
  close(lock_fd);
  if (!ok) {
    errno = saved;
    return -1;
  }
  return static_cast<int>(std::strlen(id));
}

}  // namespace

namespace vek::wakelock {

CallHook SetCallHookForTesting(CallHook hook) {
  std::lock_guard<std::mutex> guard(hook_mutex);
  CallHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

}  // namespace vek::wakelock

extern "C" int acquire_wake_lock(int lock, const char* id) {
  // Runs before the checks, so the hook sees refused calls too.
  RunHook("acquire_wake_lock", id);
  if (lock != PARTIAL_WAKE_LOCK) {
    errno = EINVAL;
    return -1;
  }
  return Update(id, kWakeLock, kWakeUnlock);
}

extern "C" int release_wake_lock(const char* id) {
  RunHook("release_wake_lock", id);
  return Update(id, kWakeUnlock, kWakeLock);
}
