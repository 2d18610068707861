#pragma once

// The parts of the language runtime the firmware replaces at link time
// (MCU images wrap the runtime's symbols with these; see CMakeLists.txt):
// assertions, stack-protector failures, the standard library's throw points
// and 64-bit division. Every fatal one ends in the crash path.

#include <cstdint>

namespace vek::runtime {

// "Assertion failed: %s" with the expression, as a fatal string log.
[[noreturn]] void AssertFailed(const char* file, int line, const char* function,
                               const char* expression);
// "Crash: Stack corruption in thread: '%s'" (a task runs) or
// "Crash: Stack corruption on main stack".
[[noreturn]] void StackCorruption();
// "Crash: std::<name>" for a standard-library throw point such as
// "throw_bad_alloc".
[[noreturn]] void ThrowPoint(const char* name);
// Unsigned 64-bit division; a zero divisor gives 0 and leaves `remainder`
// unwritten.
uint64_t UDivModDI4(uint64_t n, uint64_t d, uint64_t* remainder);

}  // namespace vek::runtime

extern "C" {
void __xrb_assert_func(const char* file, int line, const char* expression)
    __attribute__((noreturn));
void SablenInternalLogFatal(const char* file, int line, const char* format, ...)
    __attribute__((noreturn, format(printf, 3, 4)));
}

namespace xrb::log {
[[noreturn]] void HandleFatalLog(const char* message, const char* file, int line, bool tokenized);
}
namespace xrb::platform {
[[noreturn]] void FatalError(const char* message, const char* file, int line);
}
