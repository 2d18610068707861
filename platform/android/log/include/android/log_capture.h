#pragma once

// Host-only test hook of the log stand-in: records the entries written while
// a capture is alive (entries still reach standard error unless muted).

#include <string>
#include <vector>

namespace vek::android_log {

struct Entry {
  int priority;
  std::string tag;
  std::string text;
};

class ScopedCapture {
 public:
  // With `mute` the entries are only recorded, not printed.
  explicit ScopedCapture(bool mute = true);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<Entry> Entries() const;
  // Texts of the entries with this tag, in order.
  std::vector<std::string> Texts(const std::string& tag) const;
  // Whether some entry's text contains `needle`.
  bool Contains(const std::string& needle) const;
  void Clear();
};

}  // namespace vek::android_log
