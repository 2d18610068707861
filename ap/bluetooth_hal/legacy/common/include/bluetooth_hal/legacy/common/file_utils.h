#pragma once

// Small file and time utilities of the legacy generation. Paths are the
// system's own; they open under the path root.

#include <cstddef>
#include <optional>
#include <string>

namespace android::hardware::bluetooth::os {

// Whether the file can be opened for reading.
bool FileExists(const std::string& path);
// Each logs a failure at error level and returns false.
bool RenameFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Keeps the `files_to_keep` newest regular files of `directory` whose names
// begin with `file_prefix` (all, without one) and removes the others.
void DeleteOldestFiles(const std::string& directory, const std::optional<std::string>& file_prefix,
                       size_t files_to_keep);

// Local time of day, "HH:MM:SS:mmm".
std::string log_message_timestamp();
// Local date and time for file names, "YYYY-MM-DD_HH-MM-SS".
std::string get_datetime_for_filename();

// printf-style text cut at 127 characters, as the legacy log and record
// lines are.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace android::hardware::bluetooth::os
