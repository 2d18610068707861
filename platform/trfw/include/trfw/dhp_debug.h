// Debug log of the DSP SDK. DHP_debug_v2 may be absent at run time (it is a
// weak reference); callers then format the message themselves and hand it to
// DHP_debug.
#ifndef TRFW_DHP_DEBUG_H_
#define TRFW_DHP_DEBUG_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DHP_LEVEL_LOW 0u
#define DHP_LEVEL_MEDIUM 1u
#define DHP_LEVEL_HIGH 2u
#define DHP_LEVEL_ERROR 3u
#define DHP_LEVEL_FATAL 4u

#define DHP_DEBUG_MESSAGE_MAX 256u

void DHP_debug_v2(uint32_t level, const char* unit, uint32_t line, const char* format, ...)
    __attribute__((weak, format(printf, 4, 5)));
void DHP_debug(const char* message, uint32_t level, const char* unit, uint32_t line);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TRFW_DHP_DEBUG_H_
