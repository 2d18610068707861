#pragma once

// MCU control requests.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  // Argument: a bool, whether the external 32 768 Hz clock runs.
  AM_HAL_MCUCTRL_CONTROL_EXTCLK32K_ENABLE = 0,
} am_hal_mcuctrl_control_e;

uint32_t am_hal_mcuctrl_control(am_hal_mcuctrl_control_e eControl, void* pArgs);

#ifdef __cplusplus
}
#endif
