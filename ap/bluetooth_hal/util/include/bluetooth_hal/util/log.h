#pragma once

// The HAL's log calls: one line with a severity and the module's tag
// ("bluetooth_hal." + module) to the platform log. Fatal lines end the
// process.

#include <string_view>

namespace bluetooth_hal::util {

enum class LogSeverity : int {
  kVerbose = 0,
  kDebug = 1,
  kInfo = 2,
  kWarning = 3,
  kError = 4,
  kFatal = 5,
};

void Log(LogSeverity severity, const char* tag, std::string_view text);
// Writes the line at fatal severity and ends the process (abort).
[[noreturn]] void LogFatal(const char* tag, std::string_view text);

// The tag of lines that name no module.
inline constexpr char kDefaultLogTag[] = "bluetooth_hal";

}  // namespace bluetooth_hal::util
