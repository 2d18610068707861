#pragma once

// The MCU's UARTs (modules 0-3).
//
// Blocking transfers: a blocking write returns once every byte is in the
// transmitter (tx_flush waits until the last one has left the wire); a
// blocking read takes what has arrived, up to its length, within its
// time-out.
//
// Non-blocking transfers run under the UART's interrupt: the transfer
// starts at once and completes later; the completion sets interrupt status
// (AM_HAL_UART_INT_TX for a write, AM_HAL_UART_INT_RX for a read), and
// am_hal_uart_interrupt_service, called from the UART's vector with that
// status, calls the transfer's callback with its HAL status. A DMA transfer
// moves the bytes without the CPU and completes with AM_HAL_UART_INT_DMACP
// (AM_HAL_UART_INT_DMAERR when it failed). While a transfer runs, the
// count behind pui32BytesTransferred grows with its bytes. An abort stops
// the direction's transfer without a callback; the count keeps the bytes
// moved before it.

#include <stdbool.h>
#include <stdint.h>

#include "am_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AM_REG_UART_NUM_MODULES 4

// External interrupt number of UART `module`.
#define AM_HAL_UART_IRQ_NUMBER(module) (15 + (module))

// Interrupt bits.
#define AM_HAL_UART_INT_RX (1U << 4)        // receive (a non-blocking read completed)
#define AM_HAL_UART_INT_TX (1U << 5)        // transmit (a non-blocking write completed)
#define AM_HAL_UART_INT_RX_TMOUT (1U << 6)  // receive time-out
#define AM_HAL_UART_INT_DMACP (1U << 11)    // DMA complete
#define AM_HAL_UART_INT_DMAERR (1U << 12)   // DMA error
#define AM_HAL_UART_INT_ALL 0xFFFFFFFFU

// Flag register bits.
#define AM_HAL_UART_FR_CTS (1U << 0)   // clear to send
#define AM_HAL_UART_FR_RXFE (1U << 4)  // receive FIFO empty
#define AM_HAL_UART_FR_TXFF (1U << 5)  // transmit FIFO full
#define AM_HAL_UART_FR_RXFF (1U << 6)  // receive FIFO full
#define AM_HAL_UART_FR_TXFE (1U << 7)  // transmit FIFO empty

// The receive FIFO's depth.
#define AM_HAL_UART_FIFO_DEPTH 32U

typedef enum {
  AM_HAL_UART_DATA_BITS_5 = 0,
  AM_HAL_UART_DATA_BITS_6 = 1,
  AM_HAL_UART_DATA_BITS_7 = 2,
  AM_HAL_UART_DATA_BITS_8 = 3,
} am_hal_uart_data_bits_e;

typedef enum {
  AM_HAL_UART_PARITY_ODD = 0,
  AM_HAL_UART_PARITY_EVEN = 1,
  AM_HAL_UART_PARITY_NONE = 2,
} am_hal_uart_parity_e;

typedef enum {
  AM_HAL_UART_ONE_STOP_BIT = 0,
  AM_HAL_UART_TWO_STOP_BITS = 1,
} am_hal_uart_stop_bits_e;

// The control register's flow-control enables.
typedef enum {
  AM_HAL_UART_FLOW_CTRL_NONE = 0,
  AM_HAL_UART_FLOW_CTRL_RTS_ONLY = 0x4000,
  AM_HAL_UART_FLOW_CTRL_CTS_ONLY = 0x8000,
  AM_HAL_UART_FLOW_CTRL_RTS_CTS = 0xC000,
} am_hal_uart_flow_control_e;

// FIFO interrupt levels (codes 0-4: 1/8 to 7/8 full).
typedef enum {
  AM_HAL_UART_FIFO_LEVEL_4 = 0,
  AM_HAL_UART_FIFO_LEVEL_8 = 1,
  AM_HAL_UART_FIFO_LEVEL_16 = 2,
  AM_HAL_UART_FIFO_LEVEL_24 = 3,
  AM_HAL_UART_FIFO_LEVEL_28 = 4,
} am_hal_uart_fifo_level_e;

typedef struct {
  uint32_t ui32BaudRate;
  am_hal_uart_data_bits_e eDataBits;
  am_hal_uart_parity_e eParity;
  am_hal_uart_stop_bits_e eStopBits;
  am_hal_uart_flow_control_e eFlowControl;
  am_hal_uart_fifo_level_e eTXFifoLevel;
  am_hal_uart_fifo_level_e eRXFifoLevel;
} am_hal_uart_config_t;

typedef enum {
  AM_HAL_UART_BLOCKING_WRITE = 0,
  AM_HAL_UART_BLOCKING_READ = 1,
  AM_HAL_UART_NONBLOCKING_WRITE = 2,
  AM_HAL_UART_NONBLOCKING_READ = 3,
} am_hal_uart_transfer_type_e;

// A completion (interrupt context): the transfer's HAL status and context.
typedef void (*am_hal_uart_callback_t)(uint32_t ui32Status, void* pvContext);

typedef struct {
  am_hal_uart_transfer_type_e eType;
  uint8_t* pui8Data;
  uint32_t ui32NumBytes;
  uint32_t ui32TimeoutMs;
  uint32_t* pui32BytesTransferred;     // optional
  am_hal_uart_callback_t pfnCallback;  // non-blocking transfers
  void* pvContext;
} am_hal_uart_transfer_t;

uint32_t am_hal_uart_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t am_hal_uart_deinitialize(void* pHandle);
uint32_t am_hal_uart_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                   bool bRetainState);
uint32_t am_hal_uart_configure(void* pHandle, const am_hal_uart_config_t* psConfig);
uint32_t am_hal_uart_transfer(void* pHandle, const am_hal_uart_transfer_t* psTransfer);
// A non-blocking transfer through DMA (eType AM_HAL_UART_NONBLOCKING_READ or
// _WRITE): the buffer must stay untouched by the CPU until it completes.
uint32_t am_hal_uart_dma_transfer(void* pHandle, const am_hal_uart_transfer_t* psTransfer);
uint32_t am_hal_uart_tx_flush(void* pHandle);
uint32_t am_hal_uart_tx_abort(void* pHandle);
uint32_t am_hal_uart_rx_abort(void* pHandle);
// Takes up to ui32NumBytes from the receive FIFO without waiting.
uint32_t am_hal_uart_fifo_read(void* pHandle, uint8_t* pui8Data, uint32_t ui32NumBytes,
                               uint32_t* pui32NumBytesRead);
uint32_t am_hal_uart_flags_get(void* pHandle, uint32_t* pui32Flags);

uint32_t am_hal_uart_interrupt_enable(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_uart_interrupt_disable(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_uart_interrupt_clear(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_uart_interrupt_status_get(void* pHandle, uint32_t* pui32Status, bool bEnabledOnly);
uint32_t am_hal_uart_interrupt_enable_get(void* pHandle, uint32_t* pui32IntMask);
uint32_t am_hal_uart_interrupt_service(void* pHandle, uint32_t ui32Status);

// The UART registers the drivers read for diagnostics: offsets in the block
// of module m at AM_REG_UART_BASE(m).
#define AM_REG_UART_BASE(module) (0x40039000UL + (module)*0x1000UL)
#define AM_REG_UART_DR 0x00U        // data
#define AM_REG_UART_RSR 0x04U       // receive status: framing, parity, break, overrun (bits 0-3)
#define AM_REG_UART_FR 0x18U        // flags (AM_HAL_UART_FR_*)
#define AM_REG_UART_CR 0x30U        // control: RTS bit 11, RTSEN bit 14, CTSEN bit 15
#define AM_REG_UART_IER 0x38U       // interrupt enables
#define AM_REG_UART_MIS 0x40U       // masked interrupt status
#define AM_REG_UART_DCR 0x48U       // DMA control: RXDMAE bit 0, TXDMAE bit 1
#define AM_REG_UART_COUNT 0x4CU     // DMA bytes left
#define AM_REG_UART_TARGADDR 0x50U  // DMA target address

#if defined(VEK_MCU)
#define AM_REG_UART_READ(module, offset) \
  (*(const volatile uint32_t*)(AM_REG_UART_BASE(module) + (offset)))
#else
// On the host the simulator computes the word from the module's state.
uint32_t am_sim_uart_register_read(uint32_t ui32Module, uint32_t ui32Offset);
#define AM_REG_UART_READ(module, offset) am_sim_uart_register_read(module, offset)
#endif

#ifdef __cplusplus
}
#endif
