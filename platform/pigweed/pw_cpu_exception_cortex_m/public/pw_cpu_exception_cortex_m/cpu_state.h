#pragma once

// Reading a saved Cortex-M exception state: fault status bits, which stack
// was active, the exception number, the analysis log and the crash text.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "pw_cpu_exception/state.h"
#include "pw_protobuf/encoder.h"
#include "pw_status/status.h"

namespace pw::cpu_exception::cortex_m {

// CFSR bits.
inline constexpr uint32_t kCfsrIaccviol = 1u << 0;
inline constexpr uint32_t kCfsrDaccviol = 1u << 1;
inline constexpr uint32_t kCfsrMunstkerr = 1u << 3;
inline constexpr uint32_t kCfsrMstkerr = 1u << 4;
inline constexpr uint32_t kCfsrMlsperr = 1u << 5;
inline constexpr uint32_t kCfsrMmarvalid = 1u << 7;
inline constexpr uint32_t kCfsrMemFaultMask = 0xFF;
inline constexpr uint32_t kCfsrIbuserr = 1u << 8;
inline constexpr uint32_t kCfsrPreciserr = 1u << 9;
inline constexpr uint32_t kCfsrImpreciserr = 1u << 10;
inline constexpr uint32_t kCfsrUnstkerr = 1u << 11;
inline constexpr uint32_t kCfsrStkerr = 1u << 12;
inline constexpr uint32_t kCfsrLsperr = 1u << 13;
inline constexpr uint32_t kCfsrBfarvalid = 1u << 15;
inline constexpr uint32_t kCfsrUndefinstr = 1u << 16;
inline constexpr uint32_t kCfsrInvstate = 1u << 17;
inline constexpr uint32_t kCfsrInvpc = 1u << 18;
inline constexpr uint32_t kCfsrNocp = 1u << 19;
inline constexpr uint32_t kCfsrStkof = 1u << 20;
inline constexpr uint32_t kCfsrUnaligned = 1u << 24;
inline constexpr uint32_t kCfsrDivbyzero = 1u << 25;
// HFSR bits.
inline constexpr uint32_t kHfsrForced = 1u << 30;
// EXC_RETURN: bit 2 set when the thread stack (PSP) was active, bit 3 set
// when the exception interrupted thread mode, bit 4 clear when the frame
// holds floating-point registers.
inline constexpr uint32_t kExcReturnStackMask = 1u << 2;
inline constexpr uint32_t kExcReturnModeMask = 1u << 3;
inline constexpr uint32_t kExcReturnBasicFrameMask = 1u << 4;
// xPSR bit 9: the core aligned the stack by one padding word.
inline constexpr uint32_t kPsrStackAlignMask = 1u << 9;

// Exception numbers (ICSR VECTACTIVE).
inline constexpr uint32_t kNmi = 2;
inline constexpr uint32_t kHardFault = 3;
inline constexpr uint32_t kMemManage = 4;
inline constexpr uint32_t kBusFault = 5;
inline constexpr uint32_t kUsageFault = 6;
inline constexpr uint32_t kSecureFault = 7;
inline constexpr uint32_t kDebugMonitor = 12;
inline constexpr uint32_t kFirstExternalInterrupt = 16;

inline uint32_t ActiveException(const pw_cpu_exception_State& state) {
  return state.extended.icsr & 0x1FF;
}
// The stack pointer the exception interrupted (after its frame).
inline uint32_t ActiveStackPointer(const pw_cpu_exception_State& state) {
  return (state.extended.exc_return & kExcReturnStackMask) ? state.extended.psp
                                                           : state.extended.msp;
}
inline uint32_t ActiveStackLimit(const pw_cpu_exception_State& state) {
  return (state.extended.exc_return & kExcReturnStackMask) ? state.extended.psplim
                                                           : state.extended.msplim;
}
inline bool InterruptedHandlerMode(const pw_cpu_exception_State& state) {
  return (state.extended.exc_return & kExcReturnModeMask) == 0;
}

// Logs the registers and the fault status bits that are set.
void LogExceptionAnalysis(const pw_cpu_exception_State& state);

// Describes the fault and hands the text to the back end's crash handler
// (pw_cpu_exception_cortex_m_Crash). Never returns.
[[noreturn]] void AnalyzeCpuStateAndCrash(const pw_cpu_exception_State& state,
                                          const char* optional_thread_name);

// The state as an `ArmV7mCpuState` message (field numbers of the snapshot
// schema).
void SnapshotCpuState(const pw_cpu_exception_State& state, protobuf::MemoryEncoder& encoder);

}  // namespace pw::cpu_exception::cortex_m

// Back end of AnalyzeCpuStateAndCrash: supplied by the firmware.
[[noreturn]] void pw_cpu_exception_cortex_m_Crash(const pw_cpu_exception_State& state,
                                                  const char* format, ...)
    __attribute__((format(printf, 2, 3)));
