#pragma once

// The info-message level of the lumcal adapters and the HDR library, and
// their Android-log macros (tag "TDMX", prefix "<class>::<function>():<line> ").
// The level comes from "vendor.display.hdrloglevel", read once when the
// library is loaded: 1 when unset or empty, else the text's leading decimal
// integer (0 when it has none) if that is 0, 1 or 2, else 1.

#include <android/log.h>

namespace tdmx {

inline constexpr char kHdrLogLevelProperty[] = "vendor.display.hdrloglevel";
inline constexpr char kLogTag[] = "TDMX";

// The level that `text` (null: unset) gives.
int ParseHdrLogLevel(const char* text);
// The level read when the library was loaded.
int HdrLogLevel();

}  // namespace tdmx

#define TDMX_LOG_AT(prio, cls, fmt, ...)                                        \
  __android_log_print(prio, ::tdmx::kLogTag, "%s::%s():%d " fmt, cls, __func__, \
                      __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define TDMX_LOGE(cls, fmt, ...) TDMX_LOG_AT(ANDROID_LOG_ERROR, cls, fmt __VA_OPT__(, ) __VA_ARGS__)
// Info messages at level 1 and more, verbose (detailed) ones at level 2.
#define TDMX_LOGI(cls, fmt, ...)                                          \
  do {                                                                    \
    if (::tdmx::HdrLogLevel() >= 1)                                       \
      TDMX_LOG_AT(ANDROID_LOG_INFO, cls, fmt __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)
#define TDMX_LOGV(cls, fmt, ...)                                          \
  do {                                                                    \
    if (::tdmx::HdrLogLevel() >= 2)                                       \
      TDMX_LOG_AT(ANDROID_LOG_INFO, cls, fmt __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)
// Warnings begin "<function>():<line> " and carry their own tag.
#define TDMX_LOGW_TAG(tag, fmt, ...)                                   \
  __android_log_print(ANDROID_LOG_WARN, tag, "%s():%d " fmt, __func__, \
                      __LINE__ __VA_OPT__(, ) __VA_ARGS__)
