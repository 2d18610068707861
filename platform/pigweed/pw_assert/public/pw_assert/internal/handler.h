#pragma once

#include <cstdarg>

namespace pw::assert_internal {

[[noreturn]] void CheckFailed(const char* file, int line, const char* expression);
[[noreturn]] void CheckFailed(const char* file, int line, const char* expression,
                              const char* format, ...) __attribute__((format(printf, 4, 5)));
[[noreturn]] void Crash(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace pw::assert_internal
