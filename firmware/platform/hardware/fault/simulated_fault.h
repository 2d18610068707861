#pragma once

// The host image's fault entry (host builds only). The host has no fault
// hardware: where the MCU would take an exception, the simulated core builds
// what the MCU's exception entry saves, the 112-byte state of the faulting
// context, and hands it to the same handler (pw_cpu_exception_DefaultHandler).
//
// The frame it builds:
// - pc: the instruction that faulted (the call site of the fault in the
//   function that raised it) and lr: its caller's return address, both as
//   addresses in the MCU code window: the host image's text offset placed at
//   VEK_MRAM_CODE_START (modulo the window's size; lr with the Thumb bit), so
//   the crash path's code-address checks and backtraces hold them;
// - r0-r3: the operands of the faulting operation as given (a division's
//   dividend and divisor, the address read); r4-r12 hold nothing the host
//   knows and are 0;
// - xPSR: the Thumb bit and the interrupted context's exception number (the
//   handler running when the fault came, or thread mode when the exception
//   taken is the running handler itself, as in the fault vectors' entry);
// - the stack: the interrupted context's (the running task's stack on the
//   process stack, else the main stack), the frame written on it (at the
//   stack's limit for a stack overflow, where the core stops the stacking
//   and leaves the stack pointer); a task
//   stack outside the simulated memory (the host image keeps them in host
//   memory) is named by the low 32 bits of its host address;
// - the status registers of the fault: CFSR, HFSR, MMFAR or BFAR when valid,
//   and ICSR with the vector taken; they also go to the simulated SCB.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_cpu_exception/state.h"

namespace vek::crash {

struct SimulatedFault {
  uint32_t exception = 0;  // the vector taken (ICSR.VECTACTIVE)
  uint32_t cfsr = 0;
  uint32_t hfsr = 0;
  std::optional<uint32_t> fault_address;  // MMFAR (MemManage) or BFAR (BusFault)
  std::array<uint32_t, 4> operands = {};  // r0-r3
  bool at_stack_limit = false;            // a stack overflow: sp is the stack's limit
};

// The state of `fault` taken in the running context; `skip` more frames of
// the host's call stack lie between the faulting code and this call.
pw_cpu_exception_State SimulatedFaultState(const SimulatedFault& fault, int skip = 0);

// The host's code address `host` as an MCU code address (see above).
uint32_t SimulatedCodeAddress(uintptr_t host);

// Takes the fault: its state into the firmware's handler, which does not
// return (a handler that returns is a failed check).
[[noreturn]] void RaiseSimulatedFault(const SimulatedFault& fault);

}  // namespace vek::crash
