#pragma once

// What the crash path needs from the board. The board (or a test) defines
// these; the crash path calls them with interrupts locked out, so none may
// block, allocate or rely on the scheduler.

#include <cstdint>

namespace xrb {
class CrashTimeTty;
}
namespace vek::hardware {
class RandomGenerator;
}

namespace vek::crash::platform {

// The debug UART switched to its crash-time driver (enabled on first use; a
// failed enable is fatal, which counts as a nested crash).
xrb::CrashTimeTty& GetCrashTimeTty();
// A 10 ms pulse on the MCU-to-SoC wake line.
void CrashTimeWakeUpAp();
// The generator of the boot UUID; null when the board has none.
hardware::RandomGenerator* GetRandomGenerator();
// Whether the PSRAM (and so the core dump buffer) is reachable.
bool IsPsramEnabled();
// Whether `address` lies in the PSRAM while its interface sleeps; ExitSleep
// wakes it.
bool IsPsramAsleepAt(uint32_t address);
void PsramExitSleep();

}  // namespace vek::crash::platform
