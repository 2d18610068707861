#pragma once

// The host log back end: formats each entry and hands it to a sink. The
// default sink prints "<LVL> [<module>] <message>" lines to standard output.
// Tests install a sink to capture entries.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pw::log_host {

struct Entry {
  int level;
  std::string_view module;
  unsigned flags;
  std::string_view file;
  int line;
  std::string_view message;
};

using Sink = std::function<void(const Entry&)>;

// Installs `sink` (an empty one restores the default) and returns the old one.
Sink SetSink(Sink sink);

// Three-letter name of a level ("DBG", "INF", "WRN", "ERR", "CRT", "FTL").
const char* LevelName(int level);

// Prints "<level> [<module>] <message>" ("<level> <message>" without a
// module) and a line break to standard output in one write, after what stdio
// still holds. Processes that share one output file, as the simulated
// watch's do, cannot cut into each other's lines.
void PrintLine(std::string_view level, std::string_view module, std::string_view message);

// The message of one entry is at most this long (longer ones are cut).
inline constexpr size_t kMaxMessageLength = 512;

// Captures entries for the lifetime of the object (for tests).
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  // Every captured message, one per line.
  std::string Text() const;
  bool Contains(std::string_view text) const;
  size_t Count(std::string_view text) const;

 private:
  struct Impl;
  Impl* impl_;
  Sink previous_;
};

}  // namespace pw::log_host
