#pragma once

// Register map of the peripherals behind this HAL's calls (MCU build only;
// the host build has the simulator instead).

#include <stdint.h>

#define AM_RW volatile uint32_t

typedef struct {
  AM_RW CFG;        // 0x00 configuration word (am_hal_stimer_config)
  AM_RW TMR;        // 0x04 counter (read only)
  AM_RW CLEAR;      // 0x08 write 1: counter to 0
  AM_RW RESERVED0;  // 0x0C
  AM_RW CMPR[8];    // 0x10 compare values
  AM_RW INTEN;      // 0x30
  AM_RW INTSTAT;    // 0x34
  AM_RW INTCLR;     // 0x38 write 1 to clear
  AM_RW INTSET;     // 0x3C write 1 to set
} am_stimer_regs_t;

typedef struct {
  AM_RW CTRL;   // 0x00 bit 0 enable, bit 1 start, bit 2 clear, bits 11-8 clock
  AM_RW TIMER;  // 0x04 counter
  AM_RW CMP0;   // 0x08
  AM_RW CMP1;   // 0x0C
  AM_RW RESERVED[4];
} am_timer_regs_t;

typedef struct {
  am_timer_regs_t TMR[16];  // 0x000
  AM_RW INTEN;              // 0x200
  AM_RW INTSTAT;            // 0x204
  AM_RW INTCLR;             // 0x208
} am_timers_regs_t;

typedef struct {
  AM_RW LOWPOWERINIT;  // 0x00 write 1
  AM_RW CONTROL;       // 0x04 control request
  AM_RW MCUMEMCFG0;    // 0x08 bytes 0-3 of the MCU memory configuration
  AM_RW MCUMEMCFG1;    // 0x0C byte 4
  AM_RW SRAMCFG0;      // 0x10 bytes 0-3 of the SRAM configuration
  AM_RW SRAMCFG1;      // 0x14 byte 4
  AM_RW TEMPTRIM;      // 0x18 die temperature the trims are set for (centi-degrees, signed)
  AM_RW SPOTPROFILE;   // 0x1C power-state manager profile
  AM_RW MSPI0PWR;      // 0x20 bit 0 powered, bit 1 retain
} am_pwrctrl_regs_t;

typedef struct {
  AM_RW XTALHS;     // 0x00 frequency, 0 when absent
  AM_RW XTALLS;     // 0x04
  AM_RW EXTREF;     // 0x08
  AM_RW RESERVED;   // 0x0C
  AM_RW CLKCFG[8];  // 0x10 requested frequency per clock (0: default)
  AM_RW CLKCFGSET;  // 0x30 write: apply clock n
} am_clkmgr_regs_t;

typedef struct {
  AM_RW CTRL;  // 0x00 bit 0 enable, bit 1 execute-in-place
} am_mspi_regs_t;

typedef struct {
  AM_RW CFG;      // 0x00 bit 0 enable, bit 1 interrupt, bit 2 reset, bits 15-8 reset
                  //      count, bits 23-16 interrupt count, bits 26-24 clock select
  AM_RW RSTRT;    // 0x04 write AM_WDT_RESTART_KEY: count back to 0
  AM_RW LOCK;     // 0x08 write AM_WDT_LOCK_KEY: configuration frozen until reset
  AM_RW COUNT;    // 0x0C
  AM_RW INTEN;    // 0x10
  AM_RW INTSTAT;  // 0x14
  AM_RW INTCLR;   // 0x18 write ones to clear
} am_wdt_regs_t;

#define AM_WDT_RESTART_KEY 0xB2U
#define AM_WDT_LOCK_KEY 0x3AU

#undef AM_RW

#define AM_STIMER ((am_stimer_regs_t*)0x40008800UL)
#define AM_TIMERS ((am_timers_regs_t*)0x40008000UL)
#define AM_PWRCTRL ((am_pwrctrl_regs_t*)0x40022000UL)
#define AM_CLKMGR ((am_clkmgr_regs_t*)0x40004000UL)
#define AM_MSPI0 ((am_mspi_regs_t*)0x40060000UL)
#define AM_WDT ((am_wdt_regs_t*)0x40024000UL)
