/*
 * Closes log streams and prunes a log directory by listing matching files, sorting them newest
 * first by modification time and removing the tail.
 */
#include "bluetooth_hal/util/log_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "bluetooth_hal/util/log.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::util {

void CloseLogFileStream(std::ofstream& stream) {
  // Closing a stream that is not open would set its fail state, so it is left untouched.
  if (!stream.is_open()) return;
  stream.flush();
  stream.close();
}

void DeleteOldestFiles(const std::string& directory, const std::optional<std::string>& file_prefix,
                       size_t files_to_keep) {
  namespace fs = std::filesystem;
  Log(LogSeverity::kInfo, kDefaultLogTag,
      "DeleteOldestFiles (directory: " + directory + ", file_prefix: " + file_prefix.value_or("") +
          ", files_to_keep: " + std::to_string(files_to_keep) + ")");
  const fs::path host_directory = vek::pathroot::Resolve(directory);
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (fs::directory_iterator it(host_directory, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string name = it->path().filename().string();
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    if (file_prefix && name.rfind(*file_prefix, 0) != 0) continue;
    files.emplace_back(it->last_write_time(error), it->path());
  }
  // A listing that breaks off still leaves the files gathered so far to be pruned below.
  if (error) {
    Log(LogSeverity::kWarning, kDefaultLogTag,
        "DeleteOldestFiles: Cannot list " + directory + ": " + error.message());
  }
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  // With 5 files and 2 to keep, indexes 2, 3 and 4 go; with 5 or more to keep the loop never runs.
  for (size_t i = files_to_keep; i < files.size(); ++i) {
    if (fs::remove(files[i].second, error)) {
      Log(LogSeverity::kInfo, kDefaultLogTag, "Deleted: " + files[i].second.string());
    } else {
      Log(LogSeverity::kWarning, kDefaultLogTag,
          "DeleteOldestFiles: Cannot delete " + files[i].second.string());
    }
  }
}

}  // namespace bluetooth_hal::util
