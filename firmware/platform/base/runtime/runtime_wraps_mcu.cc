// The runtime's symbols as an MCU image replaces them (linked with the
// --wrap options of vek_runtime_wraps).
#include <cstdint>

#include "vek/base/runtime.h"

extern "C" {

// The linker's --wrap=symbol sends references to `symbol` to `__wrap_symbol`, so each name must
// match its target letter for letter.
void __wrap___assert_func(const char* file, int line, const char* function,
                          const char* expression) {
  vek::runtime::AssertFailed(file, line, function, expression);
}

uint64_t __wrap___udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) {
  return vek::runtime::UDivModDI4(n, d, remainder);
}

// Instrumented functions copy this value into their frame on entry and call __stack_chk_fail if
// the copy differs on return.
uintptr_t __stack_chk_guard = 0xA5E1F00D;
void __stack_chk_fail(void) { vek::runtime::StackCorruption(); }

void __wrap__ZSt17__throw_bad_allocv() { vek::runtime::ThrowPoint("throw_bad_alloc"); }
// The C++ targets appear under their mangled names, which extern "C" keeps from being mangled
// again. The text argument is dropped; only the throw point's name is logged.
void __wrap__ZSt19__throw_logic_errorPKc(const char*) {
  vek::runtime::ThrowPoint("throw_logic_error");
}
void __wrap__ZSt20__throw_length_errorPKc(const char*) {
  vek::runtime::ThrowPoint("throw_length_error");
}
void __wrap__ZSt20__throw_system_errori(int) { vek::runtime::ThrowPoint("throw_system_error"); }
void __wrap__ZSt24__throw_out_of_range_fmtPKcz(const char*, ...) {
  vek::runtime::ThrowPoint("throw_out_of_range_fmt");
}
void __wrap__ZSt25__throw_bad_function_callv() {
  vek::runtime::ThrowPoint("throw_bad_function_call");
}
void __wrap__ZSt21__throw_bad_exceptionv() { vek::runtime::ThrowPoint("throw_bad_exception"); }

}  // extern "C"
