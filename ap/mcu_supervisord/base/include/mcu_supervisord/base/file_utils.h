#pragma once

// The daemon's small file helpers. Every path is a system path, opened
// through the path root.

#include <cstddef>
#include <string>

namespace mcu_supervisord {

// Open an existing file (never created) write-only or read-only, close-on-
// exec and, unless `follow_symlinks`, without following a final symbolic
// link; write all of `content` or read the whole file into `content`. False
// when any step failed; a failed open leaves errno as the open set it.
bool WriteStringToExistingFile(const std::string& content, const std::string& path,
                               bool follow_symlinks);
bool ReadStringFromExistingFile(std::string* content, const std::string& path,
                                bool follow_symlinks);

// Keeps the newest files of a glob pattern: of the regular matches, in
// ascending byte order, all but the last `keep` are deleted. Held through a
// pointer so that tests can replace it.
class DeleteOlderFiles {
 public:
  virtual ~DeleteOlderFiles() = default;
  virtual void Run(const std::string& pattern, size_t keep);
};

}  // namespace mcu_supervisord
