#pragma once

// Interrupt emulation on the host.
//
// The MCU has one core: an interrupt handler never runs while interrupts
// are masked, and handlers do not run concurrently. Here a single global,
// recursive "interrupt mask" lock stands for PRIMASK/BASEPRI: code that
// masks interrupts (critical sections, spin locks) holds it, and every
// simulated handler runs while holding it, with a thread-local flag set that
// InInterruptContext() reports. Pending and enable state of the external
// interrupts live in the NVIC register file (cmsis_core.h); priorities too.
//
// An interrupt raised while the raising thread has interrupts masked stays
// pending and runs when that thread unmasks. Raised from elsewhere it runs at
// once on the raising thread (after waiting for whoever holds the mask, at
// most half a second of wall time: then the interrupt stays pending for that
// thread, so a core spinning masked stops neither the raiser nor, when the
// raiser is the clock, time).
// Several pending interrupts run in priority order (lower value first, then
// lower number).
//
// Priority masking: a mask may be taken from a priority level, as BASEPRI
// masks on the MCU (the kernel's critical sections do). With priority
// masking on, an interrupt more urgent than the level the masking thread
// holds off (numerically below it; a running handler holds off its own
// priority and below) pre-empts that thread: it runs at once on the raising
// thread, and masking inside it does not wait for the pre-empted thread.
// That thread keeps running on the host meanwhile (the host cannot stop it),
// so pre-empting handlers are for the ones that never hand back, like the
// watchdog's crash. A mask taken without a level (PRIMASK, InterruptMask)
// holds off every interrupt. Priority masking is off at power-on
// (ResetInterrupts): every mask then holds off every interrupt.

#include <cstdint>

namespace hostsim {

using IrqHandler = void (*)();

// Handler of external interrupt `irq` (the vector table entry 16 + irq).
void SetIrqHandler(int irq, IrqHandler handler);
IrqHandler GetIrqHandler(int irq);

// Marks `irq` pending and runs pending handlers if it can.
void RaiseIrq(int irq);

// Runs every pending, enabled handler that may run now.
void DispatchPending();

// Masking, nested per thread. `from_priority` 0 holds off every interrupt;
// another level holds off the interrupts at that priority value and above.
// Unmask with the level the mask was taken with.
void MaskInterrupts(uint32_t from_priority = 0);
void UnmaskInterrupts(uint32_t from_priority = 0);

// Turns priority masking on or off (see above).
void SetPriorityMasking(bool on);
bool InterruptsMaskedByThisThread();

// True inside a simulated handler (and inside RunAsInterrupt).
bool InInterruptContext();

// Runs `fn` as if it were an interrupt handler: masked, flagged.
template <typename Fn>
void RunAsInterrupt(Fn&& fn);

// Clears every handler, pending bit, enable and priority (a power-on reset of
// the interrupt controller, for tests).
void ResetInterrupts();

namespace internal {
void EnterInterrupt();
void ExitInterrupt();
}  // namespace internal

template <typename Fn>
void RunAsInterrupt(Fn&& fn) {
  internal::EnterInterrupt();
  fn();
  internal::ExitInterrupt();
}

// RAII masking.
class InterruptMask {
 public:
  InterruptMask() { MaskInterrupts(); }
  ~InterruptMask() { UnmaskInterrupts(); }
  InterruptMask(const InterruptMask&) = delete;
  InterruptMask& operator=(const InterruptMask&) = delete;
};

}  // namespace hostsim
