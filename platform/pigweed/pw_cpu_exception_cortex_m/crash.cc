/*
 * Builds the crash text from the thread name, pc and first CFSR fault, then passes control to the
 * firmware.
 */
#include "pw_cpu_exception_cortex_m/cpu_state.h"

#include "fault_bits.h"

namespace pw::cpu_exception::cortex_m {

void AnalyzeCpuStateAndCrash(const pw_cpu_exception_State& state,
                             const char* optional_thread_name) {
  // Passing null to %s would be undefined, so a placeholder stands in.
  const char* thread = optional_thread_name != nullptr ? optional_thread_name : "?";
  pw_cpu_exception_cortex_m_Crash(state, "%s thread exception at pc 0x%08x: %s", thread,
                                  static_cast<unsigned>(state.base.pc),
                                  FirstFault(state.extended.cfsr));
}

}  // namespace pw::cpu_exception::cortex_m
