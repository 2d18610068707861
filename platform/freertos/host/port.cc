// The CPU half of the port on the host: critical sections and interrupt
// masking on hostsim's interrupt mask, taken from the kernel's BASEPRI level
// (configMAX_SYSCALL_INTERRUPT_PRIORITY), the
// inside-interrupt test and yield. The timer half (tick, tickless sleep) is
// the firmware's.

#include <thread>

#include "FreeRTOS.h"
#include "hostsim/interrupts.h"
#include "task.h"

namespace {

constexpr uint32_t kMaskLevel = configMAX_SYSCALL_INTERRUPT_PRIORITY;

// Per thread: on the MCU only the running task can be inside a critical
// section; here every task thread keeps its own nesting.
thread_local uint32_t ulCriticalNesting = 0;
// Mask levels taken through ulSetInterruptMask and not yet cleared.
thread_local uint32_t t_mask_levels = 0;

}  // namespace

extern "C" {

void vPortEnterCritical(void) {
  if (ulCriticalNesting == 0) configASSERT(xPortIsInsideInterrupt() == pdFALSE);
  hostsim::MaskInterrupts(kMaskLevel);
  ++ulCriticalNesting;
}

void vPortExitCritical(void) {
  configASSERT(ulCriticalNesting);
  --ulCriticalNesting;
  hostsim::UnmaskInterrupts(kMaskLevel);
}

uint32_t ulSetInterruptMask(void) {
  const uint32_t previous =
      (t_mask_levels > 0 || ulCriticalNesting > 0) ? configMAX_SYSCALL_INTERRUPT_PRIORITY : 0;
  hostsim::MaskInterrupts(kMaskLevel);
  ++t_mask_levels;
  return previous;
}

void vClearInterruptMask(uint32_t ulMask) {
  if (t_mask_levels == 0) return;  // nothing was masked through this call pair
  if (ulMask != 0) {
    // Back to a masked state held by an outer caller: drop this level only.
    --t_mask_levels;
    hostsim::UnmaskInterrupts(kMaskLevel);
    return;
  }
  while (t_mask_levels > 0) {
    --t_mask_levels;
    hostsim::UnmaskInterrupts(kMaskLevel);
  }
}

BaseType_t xPortIsInsideInterrupt(void) { return hostsim::InInterruptContext() ? pdTRUE : pdFALSE; }

void vPortYield(void) { std::this_thread::yield(); }

}  // extern "C"
