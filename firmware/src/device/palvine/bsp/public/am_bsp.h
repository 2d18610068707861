#pragma once

// The board support package of the palvine board: the pads each peripheral
// uses and the functions that route them to it. Unknown instance numbers are
// returned as the result without touching a pad.

#include <stdbool.h>
#include <stdint.h>

#include "am_bsp_pins.h"
#include "am_hal_mspi.h"

#ifdef __cplusplus
extern "C" {
#endif

// UART 0 (debug console), 1 (WLAN sideband), 2 (Bluetooth controller).
uint32_t am_bsp_uart_pins_enable(uint32_t ui32Module);
uint32_t am_bsp_uart_pins_wake(uint32_t ui32Module);
uint32_t am_bsp_uart_pins_sleep(uint32_t ui32Module);
uint32_t am_bsp_uart_pins_disable(uint32_t ui32Module);

// I/O masters: I2C on 0, 1, 5 and 6, SPI on 2 and 4; 3 is not on the board.
uint32_t am_bsp_iom_pins_enable(uint32_t ui32Module);
uint32_t am_bsp_iom_pins_disable(uint32_t ui32Module);

// I/O slaves in SPI mode (1): instance 0 the DSP link, 1 the link to the
// application processor.
#define AM_BSP_IOS_MODE_SPI 1U
uint32_t am_bsp_ios_pins_enable(uint32_t ui32Module, uint32_t ui32Mode);
uint32_t am_bsp_ios_pins_disable(uint32_t ui32Module, uint32_t ui32Mode);

// MSPI 0 (the PSRAM) for a chip-select-0 device of 1, 4, 8 or 16 data lines.
uint32_t am_bsp_mspi_pins_enable(uint32_t ui32Module, am_hal_mspi_device_e eMSPIDevice);
uint32_t am_bsp_mspi_pins_disable(uint32_t ui32Module, am_hal_mspi_device_e eMSPIDevice);

void am_bsp_pdm_pins_enable(void);
void am_bsp_pdm_pins_disable(void);

uint32_t am_bsp_i2s_pins_enable(uint32_t ui32Module);
uint32_t am_bsp_i2s_pins_disable(uint32_t ui32Module);

// The display's 1.8 V supply switch.
void am_bsp_external_vdd18_switch(bool bState);

#ifdef __cplusplus
}
#endif
