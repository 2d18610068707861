// Debug logging of the voice modules. Each source unit has a name and a
// fallback formatter that is used when the SDK's DHP_debug_v2 is absent at run
// time: it formats the message into 256 bytes and hands it to DHP_debug.
#ifndef VOICE_VX_LOG_H_
#define VOICE_VX_LOG_H_

#include <cstdarg>
#include <cstdint>

#include "trfw/dhp_debug.h"

namespace vx {

using LogFallbackFn = void (*)(uint32_t level, uint32_t line, const char* format, ...);

struct LogUnit {
  const char* name;
  LogFallbackFn fallback;
};

// Formats into DHP_DEBUG_MESSAGE_MAX bytes (truncating) and calls DHP_debug.
void VLogFallback(const char* unit, uint32_t level, uint32_t line, const char* format,
                  va_list args);

}  // namespace vx

// Defines a unit's fallback formatter; forced_level < 0 keeps each message's
// own level.
#define VX_DEFINE_LOG_FALLBACK(fn, unit_name, forced_level)                                    \
  void fn(uint32_t level, uint32_t line, const char* format, ...) {                            \
    va_list args;                                                                              \
    va_start(args, format);                                                                    \
    ::vx::VLogFallback((unit_name),                                                            \
                       (forced_level) < 0 ? level : static_cast<uint32_t>(forced_level), line, \
                       format, args);                                                          \
    va_end(args);                                                                              \
  }

#define VX_LOG(unit, level, ...)                                 \
  do {                                                           \
    if (DHP_debug_v2 != nullptr) {                               \
      DHP_debug_v2((level), (unit).name, __LINE__, __VA_ARGS__); \
    } else {                                                     \
      (unit).fallback((level), __LINE__, __VA_ARGS__);           \
    }                                                            \
  } while (0)

#endif  // VOICE_VX_LOG_H_
