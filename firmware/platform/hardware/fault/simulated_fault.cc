#include "hardware/fault/simulated_fault.h"

#include <execinfo.h>

#include <cstring>

#include "FreeRTOS.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "pw_assert/check.h"
#include "pw_cpu_exception_cortex_m/cpu_state.h"
#include "task.h"

extern "C" char __executable_start;

namespace vek::crash {
namespace {

namespace cm = pw::cpu_exception::cortex_m;
using hardware::ambiq::apollo5::DeviceAddressOf;
using hardware::ambiq::apollo5::DeviceMemory;

constexpr uint32_t kThumb = 1u << 24;
constexpr uint32_t kFrameWords = 8;
// Room the faulting function's own frame takes above the exception frame.
constexpr uint32_t kCallerFrameBytes = 64;

// The return addresses of the host's call stack, from the caller of the
// function that calls this one; 0 where there is none.
void HostCallers(int skip, uintptr_t* first, uintptr_t* second) {
  void* frames[16];
  const int n = backtrace(frames, 16);
  // frames[0] is this function, frames[1] its caller.
  const int at = 2 + skip;
  *first = at < n ? reinterpret_cast<uintptr_t>(frames[at]) : 0;
  *second = at + 1 < n ? reinterpret_cast<uintptr_t>(frames[at + 1]) : 0;
}

}  // namespace

uint32_t SimulatedCodeAddress(uintptr_t host) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(&__executable_start);
  constexpr uint32_t kWindow = VEK_MRAM_CODE_END - VEK_MRAM_CODE_START;
  const uintptr_t offset = host >= start ? host - start : host;
  return VEK_MRAM_CODE_START + static_cast<uint32_t>(offset % kWindow);
}

pw_cpu_exception_State SimulatedFaultState(const SimulatedFault& fault, int skip) {
  pw_cpu_exception_State state = {};
  uintptr_t pc = 0, lr = 0;
  HostCallers(skip, &pc, &lr);

  state.extended.icsr = fault.exception;
  state.extended.cfsr = fault.cfsr;
  state.extended.hfsr = fault.hfsr;
  state.extended.shcsr = SCB->SHCSR;
  if (fault.fault_address.has_value()) {
    if (fault.cfsr & cm::kCfsrMmarvalid) state.extended.mmfar = *fault.fault_address;
    if (fault.cfsr & cm::kCfsrBfarvalid) state.extended.bfar = *fault.fault_address;
  }
  // The fault as the simulated core's status registers hold it.
  SCB->CFSR = SCB->CFSR | fault.cfsr;
  SCB->HFSR = SCB->HFSR | fault.hfsr;
  if (fault.cfsr & cm::kCfsrMmarvalid) SCB->MMFAR = state.extended.mmfar;
  if (fault.cfsr & cm::kCfsrBfarvalid) SCB->BFAR = state.extended.bfar;

  state.base.r0 = fault.operands[0];
  state.base.r1 = fault.operands[1];
  state.base.r2 = fault.operands[2];
  state.base.r3 = fault.operands[3];
  state.base.pc = SimulatedCodeAddress(pc) & ~1u;
  state.base.lr = lr != 0 ? SimulatedCodeAddress(lr) | 1u : 0xFFFFFFFFu;
  // The context the fault interrupted: the handler running now, unless the
  // exception taken is that handler itself (the fault vectors' entry runs
  // as the exception's handler), whose interrupted context is thread mode.
  const uint32_t active = __get_IPSR();
  const uint32_t interrupted = active == fault.exception ? 0 : active;
  state.base.psr = kThumb | (interrupted & 0x1FF);

  state.extended.msp = VEK_MAIN_STACK_END;
  state.extended.msplim = VEK_MAIN_STACK_START;
  const bool in_task = interrupted == 0 && xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED &&
                       xTaskGetCurrentTaskHandle() != nullptr;
  uint32_t* frame = nullptr;
  if (in_task) {
    // Thread mode on the task's process stack.
    TaskStatus_t task = {};
    vTaskGetInfo(xTaskGetCurrentTaskHandle(), &task, pdFALSE, eRunning);
    state.extended.exc_return = 0xFFFFFFFD;
    state.extended.control = 2;
    if (task.pxStackBase != nullptr && task.pxEndOfStack != nullptr) {
      auto* top = reinterpret_cast<uint8_t*>(task.pxEndOfStack);
      auto* at = top - kCallerFrameBytes - kFrameWords * 4;
      at -= reinterpret_cast<uintptr_t>(at) & 7;
      if (fault.at_stack_limit) at = reinterpret_cast<uint8_t*>(task.pxStackBase);
      if (at >= reinterpret_cast<uint8_t*>(task.pxStackBase)) {
        frame = reinterpret_cast<uint32_t*>(at);
        state.extended.psp = static_cast<uint32_t>(DeviceAddressOf(at, kFrameWords * 4));
      }
      state.extended.psplim = static_cast<uint32_t>(DeviceAddressOf(task.pxStackBase, 4));
    }
  } else {
    // Handler mode, or thread mode before the scheduler: the main stack.
    state.extended.exc_return = interrupted != 0 ? 0xFFFFFFF1 : 0xFFFFFFF9;
    const uint32_t sp = fault.at_stack_limit
                            ? VEK_MAIN_STACK_START
                            : VEK_MAIN_STACK_END - kCallerFrameBytes - kFrameWords * 4;
    frame = static_cast<uint32_t*>(DeviceMemory(sp, kFrameWords * 4));
    state.extended.msp = sp;
  }
  if (frame != nullptr) {
    const uint32_t words[kFrameWords] = {state.base.r0, state.base.r1,  state.base.r2,
                                         state.base.r3, state.base.r12, state.base.lr,
                                         state.base.pc, state.base.psr};
    std::memcpy(frame, words, sizeof(words));
  }
  return state;
}

void RaiseSimulatedFault(const SimulatedFault& fault) {
  pw_cpu_exception_State state = SimulatedFaultState(fault, 1);
  pw_cpu_exception_DefaultHandler(&state);
  PW_CRASH("fault handler returned");
}

}  // namespace vek::crash
