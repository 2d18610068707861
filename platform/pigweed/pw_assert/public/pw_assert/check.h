#pragma once

// Checks that end in the crash path when they fail. The message starts with
// "Check failed: " and the expression; binary checks add both values.

#include <cstdio>

#include "pw_assert/internal/handler.h"

#define PW_CHECK(condition, ...)                                                 \
  do {                                                                           \
    if (!(condition)) [[unlikely]] {                                             \
      ::pw::assert_internal::CheckFailed(__FILE__, __LINE__,                     \
                                         #condition __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                            \
  } while (0)

#define _PW_CHECK_BINARY(a, op, b, type, fmt, ...)                                                 \
  do {                                                                                             \
    type _pw_a = static_cast<type>(a);                                                             \
    type _pw_b = static_cast<type>(b);                                                             \
    if (!(_pw_a op _pw_b)) [[unlikely]] {                                                          \
      char _pw_expr[192];                                                                          \
      std::snprintf(_pw_expr, sizeof(_pw_expr), #a " (=" fmt ") " #op " " #b " (=" fmt ")", _pw_a, \
                    _pw_b);                                                                        \
      ::pw::assert_internal::CheckFailed(__FILE__, __LINE__, _pw_expr __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                              \
  } while (0)

#define PW_CHECK_INT_LE(a, b, ...) _PW_CHECK_BINARY(a, <=, b, int, "%d" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_INT_LT(a, b, ...) _PW_CHECK_BINARY(a, <, b, int, "%d" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_INT_GE(a, b, ...) _PW_CHECK_BINARY(a, >=, b, int, "%d" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_INT_GT(a, b, ...) _PW_CHECK_BINARY(a, >, b, int, "%d" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_INT_EQ(a, b, ...) _PW_CHECK_BINARY(a, ==, b, int, "%d" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_INT_NE(a, b, ...) _PW_CHECK_BINARY(a, !=, b, int, "%d" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_UINT_LE(a, b, ...) \
  _PW_CHECK_BINARY(a, <=, b, unsigned, "%u" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_UINT_LT(a, b, ...) \
  _PW_CHECK_BINARY(a, <, b, unsigned, "%u" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_UINT_GE(a, b, ...) \
  _PW_CHECK_BINARY(a, >=, b, unsigned, "%u" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_UINT_GT(a, b, ...) \
  _PW_CHECK_BINARY(a, >, b, unsigned, "%u" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_UINT_EQ(a, b, ...) \
  _PW_CHECK_BINARY(a, ==, b, unsigned, "%u" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_UINT_NE(a, b, ...) \
  _PW_CHECK_BINARY(a, !=, b, unsigned, "%u" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_PTR_EQ(a, b, ...) \
  _PW_CHECK_BINARY(a, ==, b, const void*, "%p" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_PTR_NE(a, b, ...) \
  _PW_CHECK_BINARY(a, !=, b, const void*, "%p" __VA_OPT__(, ) __VA_ARGS__)
#define PW_CHECK_NOTNULL(p, ...) PW_CHECK((p) != nullptr __VA_OPT__(, ) __VA_ARGS__)

#define PW_CHECK_OK(status, ...)                                                                   \
  do {                                                                                             \
    ::pw::Status _pw_status = (status);                                                            \
    if (!_pw_status.ok()) [[unlikely]] {                                                           \
      char _pw_expr[192];                                                                          \
      std::snprintf(_pw_expr, sizeof(_pw_expr), #status " (=%s) == OkStatus() (=OK)",              \
                    _pw_status.str());                                                             \
      ::pw::assert_internal::CheckFailed(__FILE__, __LINE__, _pw_expr __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                              \
  } while (0)

// Ends in the crash path with "Crash: " and the formatted reason.
#define PW_CRASH(...) ::pw::assert_internal::Crash(__FILE__, __LINE__, __VA_ARGS__)

// Debug checks are kept on every build of this system.
#define PW_DCHECK(...) PW_CHECK(__VA_ARGS__)
#define PW_DCHECK_INT_EQ(...) PW_CHECK_INT_EQ(__VA_ARGS__)
#define PW_DCHECK_INT_GE(...) PW_CHECK_INT_GE(__VA_ARGS__)
#define PW_DCHECK_INT_LT(...) PW_CHECK_INT_LT(__VA_ARGS__)
#define PW_DCHECK_UINT_LT(...) PW_CHECK_UINT_LT(__VA_ARGS__)
#define PW_DCHECK_OK(...) PW_CHECK_OK(__VA_ARGS__)
#define PW_DCHECK_NOTNULL(...) PW_CHECK_NOTNULL(__VA_ARGS__)

#include "pw_status/status.h"
