/*
 * Formats the wall clock for log lines and sends single lines to the kernel log through the system
 * call wrapper, so a test's wrapper sees the open, write and close.
 */
#include "bluetooth_hal/util/logger.h"

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::util {

std::string Logger::GetLogFormatTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder drops the whole seconds: 1234567 ms since the epoch gives 567.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // The text takes 12 characters and a terminating null, which fits in 16.
  char text[16];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d:%03d", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis));
  return text;
}

void Logger::WriteToKernelLog(std::string_view text) {
  Log(LogSeverity::kInfo, kDefaultLogTag, "WriteToKernelLog");
  SystemCallWrapper& system = SystemCallWrapper::GetWrapper();
  const int fd = system.Open("/dev/kmsg", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    Log(LogSeverity::kError, kDefaultLogTag, "WriteToKernelLog: Failed to open /dev/kmsg");
    return;
  }
  const std::string line = "bluetooth_hal: " + std::string(text) + "\n";
  // A short write counts as a failure too; either way the descriptor is closed below.
  if (system.Write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    Log(LogSeverity::kError, kDefaultLogTag, "WriteToKernelLog: Failed to write to /dev/kmsg");
  }
  system.Close(fd);
}

}  // namespace bluetooth_hal::util
