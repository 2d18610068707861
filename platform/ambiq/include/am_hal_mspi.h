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
// NVIC line of module 0; module n is line + n.
#define AM_HAL_MSPI0_IRQ 20U

// Interrupt status bits.
#define AM_HAL_MSPI_INT_CMDCMP 0x0001U
#define AM_HAL_MSPI_INT_ERR 0x0080U
#define AM_HAL_MSPI_INT_SCRERR 0x0200U
#define AM_HAL_MSPI_INT_DQS_ERR 0x0800U
#define AM_HAL_MSPI_INT_CQERR 0x1000U

typedef enum {
  AM_HAL_MSPI_REQ_XIP_EN = 0,  // map the device into the address space
  AM_HAL_MSPI_REQ_XIP_DIS = 1,
  AM_HAL_MSPI_REQ_XIP_CONFIG = 2,       // am_hal_mspi_xip_config_t
  AM_HAL_MSPI_REQ_XIP_MISC_CONFIG = 3,  // am_hal_mspi_xip_misc_t
  AM_HAL_MSPI_REQ_DQS = 4,              // am_hal_mspi_dqs_t
  AM_HAL_MSPI_REQ_RXCFG = 5,            // am_hal_mspi_rxcfg_t
  AM_HAL_MSPI_REQ_DDR_EN = 6,
  AM_HAL_MSPI_REQ_DDR_DIS = 7,
  AM_HAL_MSPI_REQ_BIG_ENDIAN = 8,  // data bytes most significant first
  AM_HAL_MSPI_REQ_LITTLE_ENDIAN = 9,
} am_hal_mspi_request_e;

// Device types: the data width, the data rate and the chip select a device
// is wired to.
typedef enum {
  AM_HAL_MSPI_FLASH_SERIAL_CE0 = 0,
  AM_HAL_MSPI_FLASH_SERIAL_CE1 = 1,
  AM_HAL_MSPI_FLASH_DUAL_CE0 = 2,
  AM_HAL_MSPI_FLASH_DUAL_CE1 = 3,
  AM_HAL_MSPI_FLASH_QUAD_CE0 = 4,
  AM_HAL_MSPI_FLASH_QUAD_CE1 = 5,
  AM_HAL_MSPI_FLASH_OCTAL_CE0 = 6,
  AM_HAL_MSPI_FLASH_OCTAL_CE1 = 7,
  AM_HAL_MSPI_FLASH_OCTAL_DDR_CE0 = 8,
  AM_HAL_MSPI_FLASH_OCTAL_DDR_CE1 = 9,
  AM_HAL_MSPI_FLASH_HEX_DDR_CE0 = 10,
  AM_HAL_MSPI_FLASH_HEX_DDR_CE1 = 11,
  AM_HAL_MSPI_FLASH_MAX = 12,
} am_hal_mspi_device_e;

// Controller configuration (command queue memory; zero: none).
typedef struct {
  uint32_t ui32TCBSize;
  uint32_t* pTCB;
  bool bClkonD4;
} am_hal_mspi_config_t;

// Device configuration, 22 bytes, one field per byte unless noted.
typedef struct {
  uint8_t ui8TurnAround;      // 0: read latency cycles
  uint8_t eAddrCfg;           // 1: address bytes - 1
  uint8_t eInstrCfg;          // 2: instruction bytes - 1
  uint8_t eClockFreq;         // 3: clock divider code
  uint8_t eSpiMode;           // 4
  uint8_t bSendAddr;          // 5
  uint8_t bSendInstr;         // 6
  uint8_t bTurnaround;        // 7
  uint8_t eDeviceConfig;      // 8: am_hal_mspi_device_e
  uint8_t ui8WriteLatency;    // 9
  uint8_t bEnWriteLatency;    // 10
  uint8_t ui8DeviceTiming;    // 11: timing code of the device's clocking
  uint8_t bEmulateDDR;        // 12
  uint8_t ui8ReadInstr;       // 13
  uint8_t ui8WriteInstr;      // 14
  uint8_t bSeparateIO;        // 15
  uint8_t bDDR;               // 16: double data rate
  uint8_t bNewDTCM;           // 17
  uint16_t ui16DMATimeLimit;  // 18-19
  uint8_t eDMABoundary;       // 20
  uint8_t bAddrPadding;       // 21
} am_hal_mspi_dev_config_t;

// Execute-in-place aperture.
typedef struct {
  uint32_t ui32APBaseAddr;
  uint8_t eAPMode;  // 0 read-only, 1 read-write
  uint8_t eAPSize;  // aperture size code
  uint8_t scramblingStartAddr;
  uint8_t scramblingEndAddr;
} am_hal_mspi_xip_config_t;

typedef struct {
  uint32_t ui32CEBreak;
  bool bXIPBoundary;
  bool bXIPOdd;
  bool bAppndOdd;
  bool bBEOn;
  uint8_t eBEPolarity;
} am_hal_mspi_xip_misc_t;

// DQS timing, 10 bytes.
typedef struct {
  uint8_t bDQSEnable;          // 0
  uint8_t bDQSSyncNeg;         // 1
  uint8_t bEnableFineDelay;    // 2
  uint8_t ui8TxDQSDelay;       // 3
  uint8_t ui8RxDQSDelay;       // 4
  uint8_t ui8RxDQSDelayNeg;    // 5
  uint8_t bRxDQSDelayNegEN;    // 6
  uint8_t ui8RxDQSDelayHi;     // 7
  uint8_t ui8RxDQSDelayNegHi;  // 8
  uint8_t bRxDQSDelayHiEN;     // 9
} am_hal_mspi_dqs_t;

// Receive timing.
typedef struct {
  uint8_t ui8DQSturn;
  bool bRxHI;
  bool bTaForth;
  bool bHyperIO;
  uint8_t ui8RxSmp;
  bool bRBX;
  bool bWBX;
  bool bSCLKRxHalt;
  bool bRxCapEXT;
  uint8_t ui8Sfturn;
} am_hal_mspi_rxcfg_t;

typedef enum {
  AM_HAL_MSPI_RX = 0,
  AM_HAL_MSPI_TX = 1,
} am_hal_mspi_dir_e;

// One programmed-I/O transfer: instruction, address, then the data.
typedef struct {
  uint32_t ui32NumBytes;
  bool bScrambling;
  am_hal_mspi_dir_e eDirection;
  bool bSendAddr;
  uint32_t ui32DeviceAddr;
  bool bSendInstr;
  uint16_t ui16DeviceInstr;
  bool bTurnaround;  // reads: wait the turnaround and latency cycles
  bool bDCX;
  bool bEnWRLatency;
  bool bContinue;
  uint32_t* pui32Buffer;  // 4-byte aligned
} am_hal_mspi_pio_transfer_t;

uint32_t am_hal_mspi_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t am_hal_mspi_deinitialize(void* pHandle);
uint32_t am_hal_mspi_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                   bool bRetainState);
uint32_t am_hal_mspi_configure(void* pHandle, const am_hal_mspi_config_t* psConfig);
uint32_t am_hal_mspi_device_configure(void* pHandle, const am_hal_mspi_dev_config_t* psConfig);
uint32_t am_hal_mspi_enable(void* pHandle);
uint32_t am_hal_mspi_disable(void* pHandle);
uint32_t am_hal_mspi_control(void* pHandle, am_hal_mspi_request_e eRequest, void* pConfig);
// Runs one transfer to its end; `ui32Timeout` bounds the wait (in the HAL's
// polling unit).
uint32_t am_hal_mspi_blocking_transfer(void* pHandle, am_hal_mspi_pio_transfer_t* psTransaction,
                                       uint32_t ui32Timeout);
uint32_t am_hal_mspi_interrupt_clear(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_mspi_interrupt_enable(void* pHandle, uint32_t ui32IntMask);

#ifdef __cplusplus
}
#endif
