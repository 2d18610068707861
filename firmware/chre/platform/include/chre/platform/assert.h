#pragma once

// Assertions of the runtime. A failed assertion reports the file, the line
// and the expression to the firmware's assertion handler, which logs it and
// enters the crash handler; it never returns.

#include <cstdint>

#include "chre/platform/log.h"

extern "C" [[noreturn]] void __xrb_assert_func(const char* file, int line, const char* expression);

#define CHRE_ASSERT(condition)                           \
  do {                                                   \
    if (!(condition)) [[unlikely]] {                     \
      __xrb_assert_func(__FILE__, __LINE__, #condition); \
    }                                                    \
  } while (0)

// Logs "Assert: " and the formatted text at error level before asserting.
#define CHRE_ASSERT_LOG(condition, fmt, ...)             \
  do {                                                   \
    if (!(condition)) [[unlikely]] {                     \
      LOGE("Assert: " fmt __VA_OPT__(, ) __VA_ARGS__);   \
      __xrb_assert_func(__FILE__, __LINE__, #condition); \
    }                                                    \
  } while (0)

#define CHRE_ASSERT_NOT_NULL(ptr) CHRE_ASSERT((ptr) != nullptr)
