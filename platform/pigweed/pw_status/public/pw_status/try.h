#pragma once

#include "pw_status/status.h"

// Returns from the enclosing function when `expr` (a Status or a Result) is
// not OK.
#define PW_TRY(expr)                                                         \
  do {                                                                       \
    if (::pw::Status _pw_try_status = ::pw::internal::ConvertToStatus(expr); \
        !_pw_try_status.ok()) {                                              \
      return _pw_try_status;                                                 \
    }                                                                        \
  } while (0)

#define _PW_TRY_CONCAT_IMPL(a, b) a##b
#define _PW_TRY_CONCAT(a, b) _PW_TRY_CONCAT_IMPL(a, b)

// Assigns the value of a Result to `lhs`, or returns its status.
#define PW_TRY_ASSIGN(lhs, expression) \
  _PW_TRY_ASSIGN_IMPL(_PW_TRY_CONCAT(_pw_try_result_, __LINE__), lhs, expression)
#define _PW_TRY_ASSIGN_IMPL(result, lhs, expression) \
  auto result = (expression);                        \
  if (!result.ok()) {                                \
    return ::pw::internal::ConvertToStatus(result);  \
  }                                                  \
  lhs = ::pw::internal::ConvertToValue(result)
