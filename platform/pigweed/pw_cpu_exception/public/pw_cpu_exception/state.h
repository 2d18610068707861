#pragma once

// The CPU state saved by the exception entry (Cortex-M, 112 bytes): the
// extended registers the entry reads, the callee-saved registers it pushes,
// and the frame the core stacked.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t cfsr;
  uint32_t mmfar;
  uint32_t bfar;
  uint32_t icsr;
  uint32_t hfsr;
  uint32_t shcsr;
  uint32_t exc_return;
  uint32_t msp;
  uint32_t psp;
  uint32_t msplim;
  uint32_t psplim;
  uint32_t control;
} pw_cpu_exception_cortex_m_ExtraRegisters;

typedef struct {
  uint32_t r4;
  uint32_t r5;
  uint32_t r6;
  uint32_t r7;
  uint32_t r8;
  uint32_t r9;
  uint32_t r10;
  uint32_t r11;
} pw_cpu_exception_cortex_m_CalleeSaved;

typedef struct {
  uint32_t r0;
  uint32_t r1;
  uint32_t r2;
  uint32_t r3;
  uint32_t r12;
  uint32_t lr;
  uint32_t pc;
  uint32_t psr;
} pw_cpu_exception_cortex_m_ExceptionFrame;

typedef struct pw_cpu_exception_State {
  pw_cpu_exception_cortex_m_ExtraRegisters extended;
  pw_cpu_exception_cortex_m_CalleeSaved callee_saved;
  pw_cpu_exception_cortex_m_ExceptionFrame base;
} pw_cpu_exception_State;

// Entry of every fault vector: saves the state next to the stacked frame and
// calls pw_cpu_exception_DefaultHandler; when that returns, restores the
// state and returns from the exception. On the host the firmware supplies it
// over the simulated core.
void pw_cpu_exception_Entry(void);

// Supplied by the firmware.
void pw_cpu_exception_DefaultHandler(pw_cpu_exception_State* state);

#ifdef __cplusplus
}
static_assert(sizeof(pw_cpu_exception_State) == 112);
#endif
