#pragma once

// Fatal checks of the application processor's data-link code. A failure
// logs one fatal line under the given Android log tag and ends the process:
// "Check failed: <expression>. <message>", "Assert failed: <expression>" or
// "Crash: <message>".

#include <android/log.h>

#define DL_CHECK(tag, condition, format, ...)                                        \
  do {                                                                               \
    if (!(condition)) [[unlikely]] {                                                 \
      __android_log_assert(#condition, tag, "Check failed: " #condition ". " format, \
                           ##__VA_ARGS__);                                           \
    }                                                                                \
  } while (0)

#define DL_ASSERT(tag, condition)                                          \
  do {                                                                     \
    if (!(condition)) [[unlikely]] {                                       \
      __android_log_assert(#condition, tag, "Assert failed: " #condition); \
    }                                                                      \
  } while (0)

#define DL_CRASH(tag, format, ...) \
  __android_log_assert(nullptr, tag, "Crash: " format, ##__VA_ARGS__)

// A fatal line with no prefix.
#define DL_FATAL(tag, format, ...) __android_log_assert(nullptr, tag, format, ##__VA_ARGS__)

namespace vek::shared::data_link {
// The Android log tag of all data-link code.
inline constexpr const char kLogTag[] = "data_link";
}  // namespace vek::shared::data_link
