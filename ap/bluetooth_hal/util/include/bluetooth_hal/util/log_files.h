#pragma once

// File routines of the HAL's loggers.

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

namespace bluetooth_hal::util {

// Flushes and closes an open stream; a failed close sets its fail state.
void CloseLogFileStream(std::ofstream& stream);

// Keeps the `files_to_keep` newest regular files of `directory` (those whose
// names start with `file_prefix`, when given) and deletes the others. A
// directory that cannot be listed or a file that cannot be removed is
// logged and skipped.
void DeleteOldestFiles(const std::string& directory, const std::optional<std::string>& file_prefix,
                       size_t files_to_keep);

}  // namespace bluetooth_hal::util
