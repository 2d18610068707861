/*
 * Stores properties either in a map of this process or, when a path root is set, as one file per
 * property, and picks between the two on each access. Read and Write hold that choice, and the
 * public functions check the name, take the one mutex and call them. The typed getters parse what
 * GetProperty returns, so a missing and an empty value look alike to them. Waiting is polling: a
 * change made by another program sends no notification here, so the loops look again after a short
 * sleep.
 */
#include "android-base/properties.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "pathroot/pathroot.h"
#include "pw_chrono/system_clock.h"

namespace android::base {
namespace {

constexpr char kPropertyDir[] = "/dev/__properties__/";

// Not recursive: Read and Write expect the caller to hold it, and a public function that locks it
// must not call another that does.
std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}
// Notified whenever this program sets a property.
std::condition_variable& Changed() {
  static std::condition_variable changed;
  return changed;
}
// Allocated once and not freed, so code that runs while the process exits can still use the map.
std::map<std::string, std::string>& LocalProperties() {
  static auto* properties = new std::map<std::string, std::string>();
  return *properties;
}

// The key becomes a file name, so a slash, "." or ".." would lead out of the property directory or
// name a directory. The limit of 200 also leaves room for the temporary file's suffix.
bool ValidName(const std::string& key) {
  if (key.empty() || key.size() > 200) return false;
  for (char c : key) {
    if (c == '/' || c == '\0') return false;
  }
  return key != "." && key != "..";
}

// False means the property does not exist, and `value` is then left alone; an existing empty
// property gives true.
bool Read(const std::string& key, std::string* value) {
  if (vek::pathroot::Root().empty()) {
    auto it = LocalProperties().find(key);
    if (it == LocalProperties().end()) return false;
    *value = it->second;
    return true;
  }
  const std::string path = vek::pathroot::Resolve(std::string(kPropertyDir) + key);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[kPropertyValueMax * 4];
  const size_t n = std::fread(buffer, 1, sizeof(buffer), file);
  std::fclose(file);
  value->assign(buffer, n);
  return true;
}

// Counts writes to the local map only; under a path root GetPropertySerial hashes the files
// instead.
uint32_t& LocalSerial() {
  static uint32_t serial = 0;
  return serial;
}

bool Write(const std::string& key, const std::string& value) {
  if (vek::pathroot::Root().empty()) {
    LocalProperties()[key] = value;
    ++LocalSerial();
    return true;
  }
  const std::string system_path = std::string(kPropertyDir) + key;
  vek::pathroot::MakeParentDirs(system_path);
  const std::string path = vek::pathroot::Resolve(system_path);
  // Written beside the property and renamed over it, so a reader in another
  // program sees the old value or the new one, never a part.
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(value.data(), 1, value.size(), file) == value.size();
  // Buffered bytes may reach the file only at the close, so a full disk can show up here and not
  // in fwrite.
  const bool closed = std::fclose(file) == 0;
  // The rename runs only after a complete write and close; on failure the old value stays in place
  // and the temporary file goes.
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string GetProperty(const std::string& key, const std::string& default_value) {
  if (!ValidName(key)) return default_value;
  std::lock_guard<std::mutex> lock(Mutex());
  std::string value;
  if (!Read(key, &value) || value.empty()) return default_value;
  return value;
}

bool GetBoolProperty(const std::string& key, bool default_value) {
  const std::string value = GetProperty(key, "");
  if (value == "1" || value == "y" || value == "yes" || value == "on" || value == "true") {
    return true;
  }
  if (value == "0" || value == "n" || value == "no" || value == "off" || value == "false") {
    return false;
  }
  return default_value;
}

int64_t GetIntProperty(const std::string& key, int64_t default_value, int64_t min, int64_t max) {
  const std::string value = GetProperty(key, "");
  if (value.empty()) return default_value;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(value.c_str(), &end, 0);
  // The whole text must be a number: "0x10" gives 16 and "010" gives 8, but "12ms" stops at the
  // "m" and gives the default.
  if (errno != 0 || end == value.c_str() || *end != '\0') return default_value;
  if (parsed < min || parsed > max) return default_value;
  return static_cast<int64_t>(parsed);
}

bool SetProperty(const std::string& key, const std::string& value) {
  if (!ValidName(key)) return false;
  const bool read_only = key.rfind("ro.", 0) == 0;
  // The constant counts the terminator, so 91 characters pass and 92 are refused.
  if (!read_only && value.size() >= kPropertyValueMax) return false;
  std::lock_guard<std::mutex> lock(Mutex());
  std::string current;
  // Checked under the same lock as the write, so two threads of this program cannot both find a
  // "ro." property unset.
  if (read_only && Read(key, &current)) return false;
  const bool written = Write(key, value);
  Changed().notify_all();
  return written;
}

bool SetPropertyForTesting(const std::string& key, const std::string& value) {
  if (!ValidName(key)) return false;
  std::lock_guard<std::mutex> lock(Mutex());
  return Write(key, value);
}

uint32_t GetPropertySerial() {
  std::lock_guard<std::mutex> lock(Mutex());
  if (vek::pathroot::Root().empty()) return LocalSerial();
  // Every property's name and value, hashed (FNV-1a).
  uint32_t hash = 2166136261u;
  auto mix = [&hash](const std::string& bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
    // Ends each string with a byte that UTF-8 text does not contain, so that "ab" then "c" hashes
    // differently from "a" then "bc".
    hash = (hash ^ 0xff) * 16777619u;
  };
  std::error_code error;
  const std::filesystem::path dir = vek::pathroot::Resolve(kPropertyDir);
  // Directory order is unspecified; sorting by name gives the same hash for the same contents.
  std::map<std::string, std::string> all;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) continue;
    std::string value;
    if (Read(name, &value)) all[name] = value;
  }
  for (const auto& [name, value] : all) {
    mix(name);
    mix(value);
  }
  return hash;
}

uint32_t WaitForPropertySerialChange(uint32_t serial) {
  while (true) {
    const uint32_t now = GetPropertySerial();
    if (now != serial) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitForProperty(const std::string& key, const std::string& expected_value,
                     std::chrono::milliseconds relative_timeout) {
  // The maximum stands for no time limit; adding it to the current time would overflow.
  const bool forever = relative_timeout == std::chrono::milliseconds::max();
  const auto deadline =
      forever ? pw::chrono::SystemClock::time_point::max()
              : pw::chrono::SystemClock::now() +
                    std::chrono::duration_cast<pw::chrono::SystemClock::duration>(relative_timeout);
  while (true) {
    // Tested before the deadline, so a zero time-out still gets one look. An expected empty string
    // also matches a missing property.
    if (GetProperty(key, "") == expected_value) return true;
    if (!forever && pw::chrono::SystemClock::now() >= deadline) return false;
    std::unique_lock<std::mutex> lock(Mutex());
    // A set that falls between the check above and this wait is missed by the notification; the 10
    // ms limit bounds the delay.
    Changed().wait_for(lock, std::chrono::milliseconds(10));
  }
}

}  // namespace android::base
