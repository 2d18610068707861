#pragma once

// PDM: the digital microphone interface with DMA. One block is armed at a
// time; when the microphone has filled it the DMA-complete interrupt is set
// and am_hal_pdm_interrupt_service finishes it. Samples are 24-bit values in
// 32-bit words.

#include <stdbool.h>
#include <stdint.h>

#include "am_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PDM0_IRQn 48

#define AM_HAL_PDM_INT_DERR (1U << 0)  // DMA error
#define AM_HAL_PDM_INT_DCMP (1U << 1)  // DMA complete
#define AM_HAL_PDM_INT_UNDFL (1U << 2)
#define AM_HAL_PDM_INT_OVF (1U << 3)
#define AM_HAL_PDM_INT_ALL 0xFU

typedef struct {
  uint32_t eClkDivider;
  uint32_t eLeftGain;  // gain register value
  uint32_t eRightGain;
  uint32_t ui32DecimationRate;
  uint32_t ePDMClkSpeed;  // clock speed setting
} am_hal_pdm_config_t;

typedef struct {
  uint32_t* pui32TargetAddr;  // the block
  uint32_t ui32TotalCount;    // bytes
} am_hal_pdm_transfer_t;

uint32_t am_hal_pdm_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t am_hal_pdm_deinitialize(void* pHandle);
uint32_t am_hal_pdm_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                  bool bRetainState);
uint32_t am_hal_pdm_configure(void* pHandle, const am_hal_pdm_config_t* psConfig);
uint32_t am_hal_pdm_enable(void* pHandle);
uint32_t am_hal_pdm_disable(void* pHandle);
// Arms the next block (the DMA moves into it once the current one is done).
uint32_t am_hal_pdm_dma_start(void* pHandle, const am_hal_pdm_transfer_t* psTransfer);
uint32_t am_hal_pdm_dma_stop(void* pHandle);
uint32_t am_hal_pdm_interrupt_enable(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_pdm_interrupt_disable(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_pdm_interrupt_clear(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_pdm_interrupt_status_get(void* pHandle, uint32_t* pui32Status, bool bEnabledOnly);
uint32_t am_hal_pdm_interrupt_service(void* pHandle, uint32_t ui32IntMask);

#ifdef __cplusplus
}
#endif
