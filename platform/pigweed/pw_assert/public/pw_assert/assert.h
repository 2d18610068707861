#pragma once

// Lightweight assertion usable from any header: the message is
// "Check failed: " and the expression.
#include "pw_assert/internal/handler.h"

#define PW_ASSERT(condition)                                              \
  do {                                                                    \
    if (!(condition)) [[unlikely]] {                                      \
      ::pw::assert_internal::CheckFailed(__FILE__, __LINE__, #condition); \
    }                                                                     \
  } while (0)
