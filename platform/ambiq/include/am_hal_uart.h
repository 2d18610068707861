#pragma once

// The MCU's UARTs (modules 0-3): polled transfers. A blocking write returns
// once every byte is in the transmitter; tx_flush waits until the last one
// has left the wire.

#include <stdbool.h>
#include <stdint.h>

#include "am_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AM_REG_UART_NUM_MODULES 4

typedef enum {
  AM_HAL_UART_DATA_BITS_5 = 0,
  AM_HAL_UART_DATA_BITS_6 = 1,
  AM_HAL_UART_DATA_BITS_7 = 2,
  AM_HAL_UART_DATA_BITS_8 = 3,
} am_hal_uart_data_bits_e;

typedef enum {
  AM_HAL_UART_PARITY_NONE = 0,
  AM_HAL_UART_PARITY_ODD = 1,
  AM_HAL_UART_PARITY_EVEN = 2,
} am_hal_uart_parity_e;

typedef enum {
  AM_HAL_UART_ONE_STOP_BIT = 0,
  AM_HAL_UART_TWO_STOP_BITS = 1,
} am_hal_uart_stop_bits_e;

typedef enum {
  AM_HAL_UART_FLOW_CTRL_NONE = 0,
  AM_HAL_UART_FLOW_CTRL_RTS_CTS = 1,
} am_hal_uart_flow_control_e;

typedef struct {
  uint32_t ui32BaudRate;
  am_hal_uart_data_bits_e eDataBits;
  am_hal_uart_parity_e eParity;
  am_hal_uart_stop_bits_e eStopBits;
  am_hal_uart_flow_control_e eFlowControl;
} am_hal_uart_config_t;

typedef enum {
  AM_HAL_UART_BLOCKING_WRITE = 0,
  AM_HAL_UART_BLOCKING_READ = 1,
} am_hal_uart_transfer_type_e;

typedef struct {
  am_hal_uart_transfer_type_e eType;
  uint8_t* pui8Data;
  uint32_t ui32NumBytes;
  uint32_t ui32TimeoutMs;
  uint32_t* pui32BytesTransferred;  // optional
} am_hal_uart_transfer_t;

uint32_t am_hal_uart_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t am_hal_uart_deinitialize(void* pHandle);
uint32_t am_hal_uart_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                   bool bRetainState);
uint32_t am_hal_uart_configure(void* pHandle, const am_hal_uart_config_t* psConfig);
uint32_t am_hal_uart_transfer(void* pHandle, const am_hal_uart_transfer_t* psTransfer);
uint32_t am_hal_uart_tx_flush(void* pHandle);

#ifdef __cplusplus
}
#endif
