#pragma once

// Loaded nanoapp code run on an emulated Cortex-M core (host builds). The
// image's imports reach the runtime's real functions through trampolines;
// a fault of the loaded code stops that call (logged) and marks its image
// faulted, so the platform can unload the nanoapp while the firmware runs
// on. Only the event-loop thread calls loaded code.

#include <cstddef>
#include <cstdint>

namespace chre {

struct LoadedCodeEmulationLimits {
  // Instructions one call into the nanoapp may run before it counts as a
  // runaway loop.
  // 10 million: 50 ms of the MCU's core; about a second emulated under
  // the address sanitizer.
  uint64_t instructionBudget = 10'000'000;
  // Wall-clock time in microseconds one outermost call may run before it
  // counts as a runaway loop too (0: no limit). The emulated core runs far
  // slower than the MCU's, and a loaded or instrumented host slower still:
  // the budget alone let a runaway hold the context hub's loop for seconds
  // under the address sanitizer while the host's messages piled up.
  uint64_t timeLimitUs = 100'000;
};

// Starts the core; from then on every call of loaded code is emulated.
// False (logged) when the core cannot start.
bool enableLoadedCodeEmulation(const LoadedCodeEmulationLimits& limits = {});
bool emulatingLoadedCode();

// Runs the loaded function at `address` with `count` 32-bit argument words
// and gives r0 (low) and r1 (high); 0 when it faults or its image faulted.
uint64_t emulateLoadedCall(uintptr_t address, const uint32_t* words, size_t count);

// Whether the image holding `address` has faulted.
bool loadedCodeFaulted(uintptr_t address);

// Event data as the core reads it, in `guestData`: the loaded nanoapps' own
// memory (an event one of them sent) as it is; a timer's cookie as it is;
// the runtime's data copied into the core's memory in the ARM layout, valid
// until the next event. False: the event is not to be delivered (its kind
// has no layout for the core, or its data does not fit), logged once for
// each event type.
bool loadedCodeEventData(uint16_t eventType, const void* data, const void** guestData);

// The loader's announcements of mapped images (via noteMappedImage).
void emulatorNoteImage(uintptr_t base, size_t span);
void emulatorForgetImage(uintptr_t base);

}  // namespace chre
