/*
 * Declares the C interface for streaming audio words out of memory. am_hal_i2s_initialize gives
 * the handle through its second argument, and the other calls take that handle first. One format
 * struct serves both am_hal_i2s_configure and am_hal_i2s_dma_configure, and one transfer struct
 * both sets up the DMA and starts it.
 */
#pragma once

// I2S: the serial audio interface, transmitting from memory with DMA. A
// transfer sends one buffer of 32-bit words; its completion sets the
// transmit DMA-complete interrupt. am_hal_i2s_dma_transfer_continue hands
// the DMA the next buffer.

#include <stdbool.h>
#include <stdint.h>

#include "am_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define I2S0_IRQn 44

#define AM_HAL_I2S_INT_TXDMACPL (1U << 0)
#define AM_HAL_I2S_INT_TXFIFO_UNDERFLOW (1U << 1)
// Both bits above together (1 | 2 = 3); a new interrupt bit must be added here too.
#define AM_HAL_I2S_INT_ALL 0x3U

typedef struct {
  uint32_t ui32SampleRateHz;
  uint32_t ui32BitsPerSample;
  uint32_t ui32Channels;
} am_hal_i2s_config_t;

typedef struct {
  // Only the address is held here, not the words themselves.
  const uint32_t* pui32TxTargetAddr;
  // A buffer of 1024 bytes counts as 256.
  uint32_t ui32TxTotalCount;  // words
} am_hal_i2s_transfer_t;

uint32_t am_hal_i2s_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t am_hal_i2s_deinitialize(void* pHandle);
uint32_t am_hal_i2s_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                  bool bRetainState);
uint32_t am_hal_i2s_configure(void* pHandle, const am_hal_i2s_config_t* psConfig);
uint32_t am_hal_i2s_enable(void* pHandle);
uint32_t am_hal_i2s_disable(void* pHandle);
uint32_t am_hal_i2s_dma_configure(void* pHandle, const am_hal_i2s_config_t* psConfig,
                                  const am_hal_i2s_transfer_t* psTransfer);
uint32_t am_hal_i2s_dma_transfer_start(void* pHandle, const am_hal_i2s_transfer_t* psTransfer);
// Takes the address and word count directly, not a transfer struct.
uint32_t am_hal_i2s_dma_transfer_continue(void* pHandle, const uint32_t* pui32Words,
                                          uint32_t ui32Words);
uint32_t am_hal_i2s_dma_transfer_complete(void* pHandle);
uint32_t am_hal_i2s_interrupt_enable(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_i2s_interrupt_disable(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_i2s_interrupt_clear(void* pHandle, uint32_t ui32IntMask);
// The interrupt bits come back through pui32Status; the return value is separate.
uint32_t am_hal_i2s_interrupt_status_get(void* pHandle, uint32_t* pui32Status, bool bEnabledOnly);
uint32_t am_hal_i2s_interrupt_service(void* pHandle, uint32_t ui32IntMask);

#ifdef __cplusplus
}
#endif
