#pragma once

// System timer (STIMER): a 32-bit up-counter on a low-frequency clock with
// eight compare channels (A-H) and an overflow interrupt. Compare channel n
// raises external interrupt STIMER_CMPR0_IRQn + n, the overflow
// STIMER_OVF_IRQn.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Configuration word.
#define AM_HAL_STIMER_CFG_CLKSEL_Pos 0U
#define AM_HAL_STIMER_CFG_CLKSEL_Msk 0xFU
#define AM_HAL_STIMER_CFG_COMPARE_A_ENABLE (1U << 8)  // B-H: shifted left by 1-7
#define AM_HAL_STIMER_CFG_COMPARE_ENABLE_Msk (0xFFU << 8)
#define AM_HAL_STIMER_CFG_FREEZE (1U << 30)  // counter stopped
#define AM_HAL_STIMER_CFG_CLEAR (1U << 31)   // counter held at 0

// Clock sources (CLKSEL field).
#define AM_HAL_STIMER_NO_CLK 0U
#define AM_HAL_STIMER_LFRC_1KHZ 1U   // 1 024 Hz
#define AM_HAL_STIMER_XTAL_16KHZ 2U  // 16 384 Hz
#define AM_HAL_STIMER_XTAL_32KHZ 3U  // 32 768 Hz

// Interrupt bits.
#define AM_HAL_STIMER_INT_COMPAREA (1U << 0)  // B-H: shifted left by 1-7
#define AM_HAL_STIMER_INT_COMPARE_Msk 0xFFU
#define AM_HAL_STIMER_INT_OVERFLOW (1U << 8)

#define AM_HAL_STIMER_COMPARE_COUNT 8U

// Writes the configuration word and returns the previous one.
uint32_t am_hal_stimer_config(uint32_t ui32STimerConfig);
uint32_t am_hal_stimer_config_get(void);
uint32_t am_hal_stimer_counter_get(void);
// Sets the counter to 0.
void am_hal_stimer_counter_clear(void);
// Sets compare channel `ui32CmprInstance` (0-7) to the counter plus `ui32Delta`;
// the channel matches when the counter reaches that value (a delta of 0
// matches at once). A match sets the channel's interrupt status while its
// compare is enabled in the configuration word.
uint32_t am_hal_stimer_compare_delta_set(uint32_t ui32CmprInstance, uint32_t ui32Delta);
uint32_t am_hal_stimer_compare_get(uint32_t ui32CmprInstance);

void am_hal_stimer_int_enable(uint32_t ui32Interrupt);
uint32_t am_hal_stimer_int_enable_get(void);
void am_hal_stimer_int_disable(uint32_t ui32Interrupt);
void am_hal_stimer_int_set(uint32_t ui32Interrupt);
void am_hal_stimer_int_clear(uint32_t ui32Interrupt);
uint32_t am_hal_stimer_int_status_get(bool bEnabledOnly);

#ifdef __cplusplus
}
#endif
