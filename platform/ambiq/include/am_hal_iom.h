#pragma once

// I/O masters (IOM 0-6): the MCU's I2C and SPI bus controllers.
//
// Transfers carry no instruction bytes here (ui32InstrLen 0): a register
// address is part of the written data. A transfer with bContinue set ends
// without a stop condition (I2C) or keeps chip select asserted (SPI), so
// the next transfer continues the same bus transaction.
//
// - Blocking transfers move 32-bit words: their buffers must be 4-byte
//   aligned (AM_HAL_STATUS_INVALID_ARG otherwise).
// - Non-blocking transfers go to the command queue, which the controller
//   works through by DMA. The queue holds (buffer length in bytes) / 96
//   transactions; a full queue refuses with AM_HAL_STATUS_OUT_OF_RANGE. A
//   transaction queued with a callback sets AM_HAL_IOM_INT_CMDCMP when it
//   ends; am_hal_iom_interrupt_service, called from the IOM's vector with
//   that status, calls the callbacks of ended transactions in order with
//   their status: AM_HAL_STATUS_SUCCESS, AM_HAL_IOM_ERR_I2C_NAK (no target
//   answered) or AM_HAL_IOM_ERR_TIMEOUT.
// - am_hal_iom_CQAbort drops every queued transaction without callbacks.

#include <stdbool.h>
#include <stdint.h>

#include "am_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AM_REG_IOM_NUM_MODULES 7U

// External interrupt number of IOM `module`.
#define AM_HAL_IOM_IRQ_NUMBER(module) (6 + (module))

// Interrupt bits.
#define AM_HAL_IOM_INT_CMDCMP (1U << 0)  // command complete
#define AM_HAL_IOM_INT_DCMP (1U << 10)   // DMA complete
#define AM_HAL_IOM_INT_ALL 0xFFFFFFFFU

// Transaction statuses beyond am_hal_status_e.
#define AM_HAL_IOM_ERR_TIMEOUT 0x08000001U
#define AM_HAL_IOM_ERR_I2C_NAK 0x08000002U

// The largest transfer the controller moves at once.
#define AM_HAL_IOM_MAX_TXNSIZE 0xFFFU
// Command-queue bytes one transaction takes.
#define AM_HAL_IOM_CQ_ENTRY_BYTES 96U

typedef enum {
  AM_HAL_IOM_SPI_MODE = 0,
  AM_HAL_IOM_I2C_MODE = 1,
} am_hal_iom_mode_e;

// SPI clock polarity and phase as the HAL numbers them.
typedef enum {
  AM_HAL_IOM_SPI_MODE_0 = 0,  // CPOL 0, CPHA 0
  AM_HAL_IOM_SPI_MODE_1 = 1,  // CPOL 1, CPHA 0
  AM_HAL_IOM_SPI_MODE_2 = 2,  // CPOL 0, CPHA 1
  AM_HAL_IOM_SPI_MODE_3 = 3,  // CPOL 1, CPHA 1
} am_hal_iom_spi_mode_e;

typedef struct {
  am_hal_iom_mode_e eInterfaceMode;
  uint32_t ui32ClockFreq;
  am_hal_iom_spi_mode_e eSpiMode;
  uint32_t* pNBTxnBuf;          // command-queue buffer
  uint32_t ui32NBTxnBufLength;  // in 32-bit words
} am_hal_iom_config_t;

typedef enum {
  AM_HAL_IOM_TX = 0,
  AM_HAL_IOM_RX = 1,
  AM_HAL_IOM_FULLDUPLEX = 2,
} am_hal_iom_dir_e;

typedef struct {
  union {
    uint32_t ui32SpiChipSelect;
    uint32_t ui32I2CDevAddr;  // 7-bit address
  } uPeerInfo;
  uint32_t ui32InstrLen;
  uint64_t ui64Instr;
  uint32_t ui32NumBytes;
  am_hal_iom_dir_e eDirection;
  uint32_t* pui32TxBuffer;
  uint32_t* pui32RxBuffer;
  bool bContinue;
} am_hal_iom_transfer_t;

typedef enum {
  AM_HAL_IOM_REQ_SPI_LSB = 0,  // argument: bool*, least significant bit first
} am_hal_iom_request_e;

typedef void (*am_hal_iom_callback_t)(void* pCallbackCtxt, uint32_t transactionStatus);

uint32_t am_hal_iom_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t am_hal_iom_uninitialize(void* pHandle);
uint32_t am_hal_iom_power_ctrl(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                               bool bRetainState);
uint32_t am_hal_iom_configure(void* pHandle, const am_hal_iom_config_t* psConfig);
uint32_t am_hal_iom_enable(void* pHandle);
uint32_t am_hal_iom_disable(void* pHandle);
uint32_t am_hal_iom_control(void* pHandle, am_hal_iom_request_e eReq, void* pArgs);

uint32_t am_hal_iom_blocking_transfer(void* pHandle, am_hal_iom_transfer_t* psTransaction);
uint32_t am_hal_iom_nonblocking_transfer(void* pHandle, am_hal_iom_transfer_t* psTransaction,
                                         am_hal_iom_callback_t pfnCallback, void* pCallbackCtxt);
uint32_t am_hal_iom_spi_blocking_fullduplex(void* pHandle, am_hal_iom_transfer_t* psTransaction);
uint32_t am_hal_iom_CQAbort(void* pHandle);

uint32_t am_hal_iom_interrupt_enable(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_iom_interrupt_disable(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_iom_interrupt_clear(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_iom_interrupt_status_get(void* pHandle, bool bEnabledOnly,
                                         uint32_t* pui32IntStatus);
uint32_t am_hal_iom_interrupt_service(void* pHandle, uint32_t ui32IntMask);

// Registers of the IOM blocks (base 0x40050000 + module x 0x1000).
#define AM_REG_IOM_BASE(module) (0x40050000UL + (module)*0x1000UL)
// I2C timing: bits 8-11 and 12-15 the clock's high and low counts, bits
// 16-23 the data hold time.
#define AM_REG_IOM_I2C_TIMING 0x2C0U

#if defined(VEK_MCU)
#define AM_REG_IOM(module, offset) (*(volatile uint32_t*)(AM_REG_IOM_BASE(module) + (offset)))
#else
// On the host a word of the simulator.
volatile uint32_t* am_sim_iom_register(uint32_t ui32Module, uint32_t ui32Offset);
#define AM_REG_IOM(module, offset) (*am_sim_iom_register(module, offset))
#endif

#ifdef __cplusplus
}
#endif
