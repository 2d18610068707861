#pragma once

// Clock generator requests.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  // Argument: a uint32_t adjustment word for the high-frequency RC oscillator.
  AM_HAL_CLKGEN_CONTROL_HFADJ_ENABLE = 2,
} am_hal_clkgen_control_e;

uint32_t am_hal_clkgen_control(am_hal_clkgen_control_e eControl, void* pArgs);

#ifdef __cplusplus
}
#endif
