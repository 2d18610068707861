/*
 * Renders VX_LOG messages for DHP_debug when DHP_debug_v2 is absent.
 */
#include "voice/vx_log.h"

#include <cstdio>

namespace vx {

void VLogFallback(const char* unit, uint32_t level, uint32_t line, const char* format,
                  va_list args) {
  char message[DHP_DEBUG_MESSAGE_MAX];
  // The size bound includes the NUL, so longer messages lose their tail.
  std::vsnprintf(message, sizeof(message), format, args);
  DHP_debug(message, level, unit, line);
}

}  // namespace vx
