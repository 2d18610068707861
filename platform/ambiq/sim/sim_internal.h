#pragma once

// Shared by the simulator's modules.

#include <mutex>
#include <string>

#include "am_sim/sim.h"

namespace am_sim::internal {

// Guards the recorded state and the call log. Never held while an interrupt
// is raised (handlers call back into the HAL).
std::recursive_mutex& StateMutex();
State& MutableState();
// Records a call in the log: the format (a string literal) and its arguments
// are kept; the text is made when the log is read.
void LogCall(const char* format, ...) __attribute__((format(printf, 1, 2)));

void ResetMemory();
void ResetStimer();
void ResetTimers();
void ResetMisc();
void ResetGpio();
void ResetIos();
void ResetCrc();
void ResetUarts();
// True when an enabled external interrupt is pending in the NVIC.
bool AnyEnabledIrqPending();

// Whether the PSRAM window is reachable (MSPI0 on with execute-in-place).
bool PsramMapped();

}  // namespace am_sim::internal
