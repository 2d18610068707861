#pragma once

// Power domains of the peripherals.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  AM_HAL_PWRCTRL_PERIPH_GFX = 0x12,
  AM_HAL_PWRCTRL_PERIPH_CRYPTO = 0x15,
  AM_HAL_PWRCTRL_PERIPH_OTP = 0x1B,
  AM_HAL_PWRCTRL_PERIPH_DISP = 0x1C,
  AM_HAL_PWRCTRL_PERIPH_DISPPHY = 0x1D,
  AM_HAL_PWRCTRL_PERIPH_MAX = 0x40,
} am_hal_pwrctrl_periph_e;

uint32_t am_hal_pwrctrl_periph_enable(am_hal_pwrctrl_periph_e ePeripheral);
uint32_t am_hal_pwrctrl_periph_disable(am_hal_pwrctrl_periph_e ePeripheral);
uint32_t am_hal_pwrctrl_periph_enabled(am_hal_pwrctrl_periph_e ePeripheral, bool* bEnabled);

#ifdef __cplusplus
}
#endif
