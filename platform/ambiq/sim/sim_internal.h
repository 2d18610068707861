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
void ResetAudio();
void ResetCrc();
void ResetUarts();
// The ADC, the random generator and the peripheral power domains
// (small_peripherals_sim.cc).
void ResetSmallPeripherals();
void ResetIom();
// The power-management IC on IOM1 (after ResetIom).
void ResetPmic();
// The side button's sensor and the touch controller on IOM0 (after ResetIom).
void ResetInputChips();
void ResetMspi();
// The OTP block's power domain (mram_sim.cc), for am_hal_pwrctrl_periph_*.
uint32_t OtpPowerEnable();
uint32_t OtpPowerDisable();
uint32_t OtpPowerEnabled(bool* enabled);
// MRAM programming, the factory data, INFO1 and the OTP power (after
// ResetMemory).
void ResetMram();
// True when an enabled external interrupt is pending in the NVIC.
bool AnyEnabledIrqPending();

// Whether the PSRAM window is reachable (MSPI0 on with execute-in-place).
bool PsramMapped();

// While one lives on a thread, the pad changes a device model makes from
// that thread (GpioDrive, GpioRelease, GpioPulse) wait, in order, until the
// outermost one ends. A bus that calls its device models with its own lock
// held makes one before taking the lock, so that the changes (and the
// interrupts they raise, which take the edge and interrupt locks) come after
// the lock is released: an edge's interrupt handler that reads the bus would
// otherwise wait for that lock while the bus waited for the edge's.
class DeferredPadChanges {
 public:
  DeferredPadChanges();
  ~DeferredPadChanges();
  DeferredPadChanges(const DeferredPadChanges&) = delete;
  DeferredPadChanges& operator=(const DeferredPadChanges&) = delete;
};

}  // namespace am_sim::internal
