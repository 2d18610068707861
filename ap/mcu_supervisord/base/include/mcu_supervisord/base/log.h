#pragma once

// Log lines of mcu_supervisord's own code, under the tag "mcu_supervisord".
// SUP_FATAL writes a fatal line and ends the process.

#include <android/log.h>

namespace mcu_supervisord {
inline constexpr const char kLogTag[] = "mcu_supervisord";
}  // namespace mcu_supervisord

#define SUP_LOG(priority, ...) \
  __android_log_print(ANDROID_LOG_##priority, ::mcu_supervisord::kLogTag, __VA_ARGS__)
#define SUP_FATAL(...) __android_log_assert(nullptr, ::mcu_supervisord::kLogTag, __VA_ARGS__)
