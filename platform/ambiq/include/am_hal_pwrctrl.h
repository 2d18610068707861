#pragma once

// Power control: low-power set-up, memory power configuration, temperature
// dependent trims.

#include <stdbool.h>
#include <stdint.h>

#include "am_hal_pwrctrl_periph.h"

#ifdef __cplusplus
extern "C" {
#endif

// The GPU's performance mode (3: high performance); set while its domain is
// off or before the GPU runs.
uint32_t am_hal_pwrctrl_gpu_mode_select(uint32_t eMode);

// Controls of am_hal_pwrctrl_control.
typedef enum {
  AM_HAL_PWRCTRL_CONTROL_BUCK_INIT = 0,  // start the core voltage regulator (no argument)
} am_hal_pwrctrl_control_e;

// MCU memory configuration, one byte per field.
typedef struct {
  uint8_t eROMMode;               // byte 0
  uint8_t eDTCMCfg;               // byte 1: DTCM banks powered
  uint8_t eRetainDTCM;            // byte 2: DTCM banks kept in deep sleep
  uint8_t eNVMCfg;                // byte 3: non-volatile memory banks powered
  uint8_t bKeepNVMOnInDeepSleep;  // byte 4
} am_hal_pwrctrl_mcu_memory_config_t;

// Shared SRAM configuration, one byte per field.
typedef struct {
  uint8_t eSRAMCfg;         // byte 0: banks powered
  uint8_t eActiveWithMCU;   // byte 1
  uint8_t eActiveWithGFX;   // byte 2
  uint8_t eActiveWithDISP;  // byte 3
  uint8_t eSRAMRetain;      // byte 4: banks kept in deep sleep
} am_hal_pwrctrl_sram_memcfg_t;

// Temperature band (degrees Celsius) inside which the current trims hold.
typedef struct {
  float fLowThresh;
  float fHighThresh;
} am_hal_pwrctrl_temp_thresh_t;

// Performance modes of the MCU: low power (96 MHz) and high performance
// (250 MHz).
typedef enum {
  AM_HAL_PWRCTRL_MCU_MODE_LOW_POWER = 1,
  AM_HAL_PWRCTRL_MCU_MODE_HIGH_PERFORMANCE = 2,
} am_hal_pwrctrl_mcu_mode_e;

uint32_t am_hal_pwrctrl_low_power_init(void);
uint32_t am_hal_pwrctrl_mcu_mode_select(am_hal_pwrctrl_mcu_mode_e ePowerMode);
// The performance mode the MCU runs in now.
uint32_t am_hal_pwrctrl_mcu_mode_status(am_hal_pwrctrl_mcu_mode_e* peCurrentPowerMode);
uint32_t am_hal_pwrctrl_control(am_hal_pwrctrl_control_e eControl, void* pArgs);
uint32_t am_hal_pwrctrl_mcu_memory_config(const am_hal_pwrctrl_mcu_memory_config_t* psConfig);
uint32_t am_hal_pwrctrl_sram_config(const am_hal_pwrctrl_sram_memcfg_t* psConfig);
// Applies the power trims for the die temperature `fCurTemp` and returns the
// band in which they stay valid.
uint32_t am_hal_pwrctrl_temp_update(float fCurTemp, am_hal_pwrctrl_temp_thresh_t* psTempThresh);

#ifdef __cplusplus
}
#endif
