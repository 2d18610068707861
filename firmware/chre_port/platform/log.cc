#include <cstdarg>
#include <cstdio>

#include "chre/platform/log.h"

namespace chre {

void platformLogStringVa(int level, const char* module, const char* format, va_list args) {
  char message[256];
  std::vsnprintf(message, sizeof(message), format, args);
  // Already formatted: a plain-string log (no token).
  pw_log_backend_Log(0, level, module, 0, "", 0, "%s", message);
}

}  // namespace chre
