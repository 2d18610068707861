#pragma once

// Direct register access by address, for blocks the firmware drives without
// a HAL call (the ADC's FIFO count, the crypto block's random generator). On
// the MCU a register is the word at its address; on the host the simulator
// models the registers behind these calls.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VEK_MCU)
static inline uint32_t am_hal_reg_read(uint32_t ui32Address) {
  return *(volatile uint32_t*)(uintptr_t)ui32Address;
}
static inline void am_hal_reg_write(uint32_t ui32Address, uint32_t ui32Value) {
  *(volatile uint32_t*)(uintptr_t)ui32Address = ui32Value;
}
#else
uint32_t am_hal_reg_read(uint32_t ui32Address);
void am_hal_reg_write(uint32_t ui32Address, uint32_t ui32Value);
#endif

#ifdef __cplusplus
}
#endif
