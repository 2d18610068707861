#pragma once

// Interrupt numbers and the registers of the MCU that firmware code reads or
// writes directly. On the MCU the register blocks sit at their addresses; on
// the host they are words of the simulator (platform/ambiq/sim) that tests
// set and read.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// External interrupt numbers (vector table entry 16 + n).
#define WDT_IRQn 1
#define STIMER_CMPR0_IRQn 32  // compare A; B-H follow at 33-39
#define STIMER_CMPR7_IRQn 39
#define STIMER_OVF_IRQn 40
#define TIMER0_IRQn 67

// MCU control block: identification of the chip.
typedef struct {
  volatile uint32_t CHIPPN;   // 0x00 part number
  volatile uint32_t CHIPID0;  // 0x04
  volatile uint32_t CHIPID1;  // 0x08
  volatile uint32_t CHIPREV;  // 0x0C revision: bits 7-4 major, bits 3-0 minor
} MCUCTRL_Type;

#define MCUCTRL_BASE 0x40020000UL
#define MCUCTRL_CHIPREV_REVISION_Msk 0xFFUL

// The MCU control register (sleep and debug behaviour of the core).
#define AM_REG_MCU_CONTROL_ADDR 0x40021050UL

#if defined(VEK_MCU)
#define MCUCTRL ((MCUCTRL_Type*)MCUCTRL_BASE)
#define AM_REG_MCU_CONTROL (*(volatile uint32_t*)AM_REG_MCU_CONTROL_ADDR)
#else
typedef struct {
  MCUCTRL_Type mcuctrl;
  volatile uint32_t mcu_control;
} am_sim_registers_t;
extern am_sim_registers_t am_sim_regs;
#define MCUCTRL (&am_sim_regs.mcuctrl)
#define AM_REG_MCU_CONTROL (am_sim_regs.mcu_control)
#endif

#ifdef __cplusplus
}
#endif
