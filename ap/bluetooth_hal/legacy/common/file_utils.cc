/*
 * Wraps file operations and local-time text for callers that pass system paths. Existence checks,
 * renames and removals go through the path root, while pruning is handed to the shared log-file
 * helper. Both timestamp functions build on one clock helper, and no state is kept between calls.
 */
#include "bluetooth_hal/legacy/common/file_utils.h"

#include <android/log.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bluetooth_hal/util/log_files.h"
#include "pathroot/pathroot.h"

namespace android::hardware::bluetooth::os {
namespace {

constexpr char kTag[] = "veder.files";

// Seconds and milliseconds come from a single clock reading, so they describe the same instant;
// two readings could straddle a second boundary. At 1700000000123 ms since the epoch, the
// remainder stored is 123.
std::tm LocalNow(std::chrono::milliseconds* milliseconds) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  if (milliseconds != nullptr) {
    *milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  }
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace

// Tests by opening, so a file that exists but may not be read also gives false.
bool FileExists(const std::string& path) {
  std::FILE* file = vek::pathroot::FOpen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (std::rename(vek::pathroot::Resolve(from).c_str(), vek::pathroot::Resolve(to).c_str()) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "unable to rename file from '%s' to '%s', error: %s", from.c_str(),
                        to.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// A path that is already absent counts as a failure and is logged.
bool RemoveFile(const std::string& path) {
  if (std::remove(vek::pathroot::Resolve(path).c_str()) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "unable to remove file '%s', error: %s",
                        path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

void DeleteOldestFiles(const std::string& directory, const std::optional<std::string>& file_prefix,
                       size_t files_to_keep) {
  bluetooth_hal::util::DeleteOldestFiles(directory, file_prefix, files_to_keep);
}

std::string log_message_timestamp() {
  std::chrono::milliseconds milliseconds{};
  const std::tm local = LocalNow(&milliseconds);
  char text[32];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d:%03d", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(milliseconds.count()));
  return text;
}

std::string get_datetime_for_filename() {
  const std::tm local = LocalNow(nullptr);
  char text[40];
  // The result takes 19 characters plus the terminator, well within the buffer; strftime leaves
  // the contents unspecified when the text does not fit.
  std::strftime(text, sizeof(text), "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

std::string Format(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  // The size bound includes the terminator, so a 200-character result keeps its first 127.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

}  // namespace android::hardware::bluetooth::os
