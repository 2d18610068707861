#pragma once

// Global interrupt enable (PRIMASK).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Each returns the previous PRIMASK value (1: interrupts were disabled).
uint32_t am_hal_interrupt_master_enable(void);
uint32_t am_hal_interrupt_master_disable(void);
// Restores a value returned by the two calls above.
void am_hal_interrupt_master_set(uint32_t ui32InterruptState);

#ifdef __cplusplus
}
#endif
