#pragma once

// Core sleep and power states.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AM_HAL_SYSCTRL_SLEEP_NORMAL false
#define AM_HAL_SYSCTRL_SLEEP_DEEP true

// Power states of a peripheral's power_control call.
typedef enum {
  AM_HAL_SYSCTRL_WAKE = 0,
  AM_HAL_SYSCTRL_NORMALSLEEP = 1,
  AM_HAL_SYSCTRL_DEEPSLEEP = 2,
} am_hal_sysctrl_power_state_e;

// Waits for an interrupt (normal or deep sleep). Returns when an enabled
// interrupt is pending, even with interrupts masked (the handler runs once
// they are unmasked).
void am_hal_sysctrl_sleep(bool bSleepDeep);

#ifdef __cplusplus
}
#endif
