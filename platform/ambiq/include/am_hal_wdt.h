#pragma once

// The MCU's watchdog timer. It counts at the rate of its clock select; when
// the count reaches the interrupt value it raises the watchdog interrupt,
// when it reaches the reset value (with resets enabled) it resets the chip.
// A count of 0 never matches. A restart sets the count back to 0; a stop
// holds it. Started locked, it can no longer be configured or stopped until
// the next reset. Clock select codes: 1 128 Hz, 2 16 Hz, 3 1 Hz, 4 1/16 Hz
// (any other code does not count).

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Watchdog instances.
#define AM_HAL_WDT_MCU 0U

// Interrupt bit of the MCU watchdog.
#define AM_HAL_WDT_INTERRUPT_MCU 1U

typedef struct {
  uint32_t eClockSource;  // clock select code
  bool bInterruptEnable;
  uint32_t ui32InterruptValue;  // count that raises the interrupt (8 bits)
  bool bResetEnable;
  uint32_t ui32ResetValue;  // count that resets the chip (8 bits)
} am_hal_wdt_config_t;

uint32_t am_hal_wdt_config(uint32_t ui32Timer, const am_hal_wdt_config_t* psConfig);
uint32_t am_hal_wdt_start(uint32_t ui32Timer, bool bLock);
uint32_t am_hal_wdt_restart(uint32_t ui32Timer);
uint32_t am_hal_wdt_stop(uint32_t ui32Timer);
uint32_t am_hal_wdt_interrupt_enable(uint32_t ui32Timer, uint32_t ui32InterruptMask);
uint32_t am_hal_wdt_interrupt_clear(uint32_t ui32Timer, uint32_t ui32InterruptMask);
uint32_t am_hal_wdt_interrupt_status_get(uint32_t ui32Timer, bool bEnabledOnly,
                                         uint32_t* pui32IntStatus);

#ifdef __cplusplus
}
#endif
