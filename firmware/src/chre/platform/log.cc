/*
 * Formats a message into a 256-byte stack buffer, cutting longer text to 255 characters, and logs
 * it.
 */
#include <cstdarg>
#include <cstdio>

#include "chre/platform/log.h"

namespace chre {

void platformLogStringVa(int level, const char* module, const char* format, va_list args) {
  char message[256];
  std::vsnprintf(message, sizeof(message), format, args);
  // Passed as an argument, so percent signs in the message aren't read as conversions.
  pw_log_backend_Log(level, module, 0, "", 0, "%s", message);
}

}  // namespace chre
