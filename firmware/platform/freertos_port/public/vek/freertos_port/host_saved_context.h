#pragma once

// Host builds: the saved context of a task that has left the CPU. The MCU's
// kernel saves a switched-out task's registers on its stack and keeps the
// stack pointer in the first word of its control block; the host's tasks run
// on host threads, whose registers the host keeps. At each switch-out the
// port's hook (vek_freertos_TaskSwitchOut) writes the context the MCU's
// switch would have left, in the MCU's layout, at the top of the task's
// stack: PSPLIM, EXC_RETURN (thread mode, process stack, no
// floating point), R4-R11, then the exception frame R0-R3, R12, LR, PC and
// xPSR. PC is where the task left the CPU (the switch-out call in the
// kernel, as an MCU code address); the other general registers hold nothing
// the host knows and are 0.

#include <cstdint>

#include "FreeRTOS.h"
#include "task.h"
#if !defined(VEK_MCU)
#include "freertos_host.h"
#endif

namespace vek::freertos_port {

inline constexpr uint32_t kHostSavedContextWords = 18;
inline constexpr uint32_t kHostSavedExcReturn = 0xFFFFFFFD;

#if !defined(VEK_MCU)
// A new task's context, as the MCU's port lays out a task's stack at its
// creation: PC its function (the host image's task-created hook).
void SaveHostInitialContext(TaskHandle_t task);
#endif

// The words of the context saved at the task's last switch-out (host
// builds), or nullptr when the task has none (it never left the CPU, or the
// build is the MCU's, whose contexts the kernel saves itself).
inline const uint32_t* HostSavedContext(TaskHandle_t task) {
#if defined(VEK_MCU)
  (void)task;
  return nullptr;
#else
  StackType_t* base = nullptr;
  StackType_t* top = nullptr;
  if (vek_freertos_host_GetTaskStack(task, &base, &top) != pdTRUE) return nullptr;
  const auto* context = reinterpret_cast<const uint32_t*>(top) - kHostSavedContextWords;
  if (reinterpret_cast<const StackType_t*>(context) < base) return nullptr;
  return context[1] == kHostSavedExcReturn ? context : nullptr;
#endif
}

}  // namespace vek::freertos_port
