#pragma once

// Multi-bit SPI controllers. Module 0 carries the external PSRAM, mapped at
// AM_HAL_MSPI0_XIP_BASE while execute-in-place is on.

#include <stdbool.h>
#include <stdint.h>

#include "am_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AM_HAL_MSPI_MAX_MODULES 4U
#define AM_HAL_MSPI0_XIP_BASE 0x60000000UL

typedef enum {
  AM_HAL_MSPI_REQ_XIP_EN = 0,   // map the device into the address space
  AM_HAL_MSPI_REQ_XIP_DIS = 1,
} am_hal_mspi_request_e;

// Device types: the data width and the chip select a device is wired to.
typedef enum {
  AM_HAL_MSPI_FLASH_SERIAL_CE0 = 0,
  AM_HAL_MSPI_FLASH_SERIAL_CE1 = 1,
  AM_HAL_MSPI_FLASH_QUAD_CE0 = 2,
  AM_HAL_MSPI_FLASH_QUAD_CE1 = 3,
  AM_HAL_MSPI_FLASH_OCTAL_CE0 = 4,
  AM_HAL_MSPI_FLASH_OCTAL_CE1 = 5,
  AM_HAL_MSPI_FLASH_HEX_DDR_CE0 = 6,
  AM_HAL_MSPI_FLASH_HEX_DDR_CE1 = 7,
  AM_HAL_MSPI_FLASH_MAX = 8,
} am_hal_mspi_device_e;

uint32_t am_hal_mspi_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t am_hal_mspi_deinitialize(void* pHandle);
uint32_t am_hal_mspi_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                   bool bRetainState);
uint32_t am_hal_mspi_enable(void* pHandle);
uint32_t am_hal_mspi_disable(void* pHandle);
uint32_t am_hal_mspi_control(void* pHandle, am_hal_mspi_request_e eRequest, void* pConfig);

#ifdef __cplusplus
}
#endif
