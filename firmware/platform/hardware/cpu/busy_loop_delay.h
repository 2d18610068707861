#pragma once

// A busy wait, usable with interrupts off.

#include <chrono>

namespace vek::hardware::cpu {

// Spins for at least `delay` (nothing for zero or negative delays).
void BusyLoopDelayFor(std::chrono::microseconds delay);

}  // namespace vek::hardware::cpu
