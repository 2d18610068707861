#pragma once

// I/O slave (IOS): the MCU's SPI responder peripherals. Instance 0 serves
// the DSP link; instances 1 and 2 together form the full-duplex responder of
// the link to the application processor (instance 1 takes MOSI, instance 2
// drives MISO, both clocked by the one initiator).
//
// The responder cannot clock the bus: it arms a DMA and the initiator's clock
// moves the bytes. A full-duplex DMA of n bytes completes when the initiator
// has clocked n bytes: the receive half on the receiving instance, the
// transmit half on the transmitting one. Each half sets AM_HAL_IOS_INT_DCMP
// in its instance's interrupt status (the transmitting instance also
// AM_HAL_IOS_INT_FDTX); am_hal_ios_interrupt_service then calls that half's
// completion callback with its status.

#include <stdbool.h>
#include <stdint.h>

#include "am_hal_sysctrl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AM_HAL_IOS_MAX_MODULES 3U

// External interrupt numbers of the instances.
#define IOSLAVE_IRQn 4      // instance 0
#define IOSLAVEFD0_IRQn 96  // instance 1
#define IOSLAVEFD1_IRQn 98  // instance 2
#define AM_HAL_IOS_IRQ_NUMBER(module) \
  ((module) == 0 ? IOSLAVE_IRQn : (module) == 1 ? IOSLAVEFD0_IRQn : IOSLAVEFD1_IRQn)

// Interrupt status bits.
#define AM_HAL_IOS_INT_FSIZE (1U << 0)   // FIFO size threshold
#define AM_HAL_IOS_INT_FOVFL (1U << 1)   // FIFO overflow (bytes clocked in with nowhere to go)
#define AM_HAL_IOS_INT_FUNDFL (1U << 2)  // FIFO underflow (bytes clocked out of an empty FIFO)
#define AM_HAL_IOS_INT_DERR (1U << 3)    // DMA error
#define AM_HAL_IOS_INT_DCMP (1U << 6)    // DMA complete
#define AM_HAL_IOS_INT_FDTX (1U << 10)   // full-duplex transmit finished
#define AM_HAL_IOS_INT_FDERR (1U << 11)  // full-duplex transfer error
#define AM_HAL_IOS_INT_ALL 0xFFFFFFFFU

typedef struct {
  uint32_t ui32InterfaceSelect;  // 1: SPI mode 0 (the only mode used here)
  uint32_t ui32ROBase;           // read-only area base (8-byte units)
  uint32_t ui32FIFOBase;         // FIFO base (8-byte units)
  uint32_t ui32RAMBase;          // direct-access RAM base (8-byte units)
  uint32_t ui32FIFOThreshold;    // FIFO size interrupt threshold
  uint8_t* pui8SRAMBuffer;       // software FIFO extension (none: null)
  uint32_t ui32SRAMBufferCap;
  uint8_t ui8FullDuplex;  // 1: the instance is half of a full-duplex pair
} am_hal_ios_config_t;

typedef enum {
  AM_HAL_IOS_REQ_FIFO_RESET = 0,  // empties the instance's FIFO
} am_hal_ios_request_e;

// A completion: context and the HAL status of the DMA half.
typedef void (*am_hal_ios_callback_t)(void* pCallbackCtxt, uint32_t ui32Status);

typedef struct {
  uint8_t* pui8RxBuffer;        // filled from MOSI
  const uint8_t* pui8TxBuffer;  // sent on MISO
  uint32_t ui32NumBytes;
  am_hal_ios_callback_t pfnRxComplete;
  am_hal_ios_callback_t pfnTxComplete;
  void* pCallbackCtxt;
} am_hal_ios_fd_transfer_t;

uint32_t am_hal_ios_initialize(uint32_t ui32Module, void** ppHandle);
uint32_t am_hal_ios_uninitialize(void* pHandle);
uint32_t am_hal_ios_power_ctrl(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                               bool bRetainState);
uint32_t am_hal_ios_configure(void* pHandle, const am_hal_ios_config_t* psConfig);
uint32_t am_hal_ios_control(void* pHandle, am_hal_ios_request_e eRequest, void* pArgs);

uint32_t am_hal_ios_interrupt_enable(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_ios_interrupt_disable(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_ios_interrupt_clear(void* pHandle, uint32_t ui32IntMask);
uint32_t am_hal_ios_interrupt_status_get(void* pHandle, bool bEnabledOnly,
                                         uint32_t* pui32IntStatus);
// Completes the DMA work the status shows (runs completion callbacks).
uint32_t am_hal_ios_interrupt_service(void* pHandle, uint32_t ui32IntMask);

// Arms one full-duplex DMA on a pair of configured instances: `pRxHandle`
// receives, `pTxHandle` transmits.
uint32_t am_hal_ios_fd_dma_transfer(void* pRxHandle, void* pTxHandle,
                                    const am_hal_ios_fd_transfer_t* psTransfer);
// Disarms it; completions not yet serviced are dropped.
uint32_t am_hal_ios_fd_dma_abort(void* pRxHandle, void* pTxHandle);

// One-direction DMA of a single instance (instance 0): the initiator's next
// transfer fills `pui8Buffer` from MOSI (receive) or clocks it out on MISO
// (transmit). `pui32BytesMoved` (optional) gets the number of bytes the DMA
// moved in its direction. The completion runs from the interrupt service
// routine, as for the full-duplex DMA.
typedef struct {
  uint8_t* pui8Buffer;
  uint32_t ui32NumBytes;
  bool bTransmit;
  volatile uint32_t* pui32BytesMoved;
  am_hal_ios_callback_t pfnComplete;
  void* pCallbackCtxt;
} am_hal_ios_dma_transfer_t;

uint32_t am_hal_ios_dma_transfer(void* pHandle, const am_hal_ios_dma_transfer_t* psTransfer);
uint32_t am_hal_ios_dma_abort(void* pHandle);

#ifdef __cplusplus
}
#endif
