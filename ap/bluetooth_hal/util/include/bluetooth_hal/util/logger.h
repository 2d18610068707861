#pragma once

// Time stamps of the HAL log and copies of lines to the kernel log.

#include <string>
#include <string_view>

namespace bluetooth_hal::util {

class Logger {
 public:
  // The local time as "HH:MM:SS:mmm".
  static std::string GetLogFormatTimestamp();
  // Writes "bluetooth_hal: " + text + a line feed to "/dev/kmsg".
  static void WriteToKernelLog(std::string_view text);
};

}  // namespace bluetooth_hal::util
