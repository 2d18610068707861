#pragma once

// The data-services daemon's logger. Every call passes a level (1 trace to 4
// failure), the source unit and line, and a printf-style format whose first
// argument is the name of the reporting operation. Lines are written to
// standard error as "<level> <unit>:<line> <text>" and the most recent ones
// are kept so that tests can read what was reported.

#include <cstddef>
#include <string>
#include <vector>

namespace Ifmx {

class LogMgr {
 public:
  static constexpr int kTrace = 1;
  static constexpr int kDebug = 2;
  static constexpr int kInfo = 3;
  static constexpr int kError = 4;
  // Lines kept; older ones are dropped first.
  static constexpr std::size_t kKeptLines = 512;

  static void log(int level, const char* unit, int line, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // The kept lines' texts (without level and unit), oldest first.
  static std::vector<std::string> lines();
  // True when a kept line contains `text`.
  static bool contains(const std::string& text);
  static void clear();
  // Lines below this level are neither printed nor kept (default 1).
  static void setMinLevel(int level);
};

}  // namespace Ifmx

#define IFMX_LOG(level, format, ...) \
  ::Ifmx::LogMgr::log((level), __FILE__, __LINE__, (format), __func__, ##__VA_ARGS__)
