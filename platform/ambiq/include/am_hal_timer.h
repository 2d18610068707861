#pragma once

// General-purpose timers. TIMER0 runs as a free-running 32-bit up-counter
// with two compare registers; a compare match sets its interrupt status and
// raises external interrupt TIMER0_IRQn while enabled.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Input clocks: the 96 MHz high-frequency oscillator divided.
typedef enum {
  AM_HAL_TIMER_CLOCK_OFF = 0,
  AM_HAL_TIMER_CLOCK_HFRC_DIV4 = 1,     // 24 MHz
  AM_HAL_TIMER_CLOCK_HFRC_DIV16 = 2,    // 6 MHz
  AM_HAL_TIMER_CLOCK_HFRC_DIV64 = 3,    // 1.5 MHz
  AM_HAL_TIMER_CLOCK_HFRC_DIV256 = 4,   // 375 kHz
  AM_HAL_TIMER_CLOCK_HFRC_DIV1024 = 5,  // 93.75 kHz
} am_hal_timer_clock_e;

typedef enum {
  AM_HAL_TIMER_FN_UPCOUNT = 0,  // counts up and wraps at 2^32
} am_hal_timer_function_e;

typedef struct {
  am_hal_timer_clock_e eInputClock;
  am_hal_timer_function_e eFunction;
  uint32_t ui32Compare0;
  uint32_t ui32Compare1;
} am_hal_timer_config_t;

// Interrupt mask bits: two per timer.
#define AM_HAL_TIMER_COMPARE0 1U
#define AM_HAL_TIMER_COMPARE1 2U
#define AM_HAL_TIMER_COMPARE_BOTH 3U
#define AM_HAL_TIMER_MASK(timer, compare) ((uint32_t)(compare) << ((timer)*2U))

uint32_t am_hal_timer_default_config_set(am_hal_timer_config_t* psTimerConfig);
// Applies a configuration; the timer is left stopped with its counter at 0.
uint32_t am_hal_timer_config(uint32_t ui32TimerNumber, const am_hal_timer_config_t* psTimerConfig);
uint32_t am_hal_timer_enable(uint32_t ui32TimerNumber);   // clock gate on
uint32_t am_hal_timer_disable(uint32_t ui32TimerNumber);  // clock gate off, counting stops
uint32_t am_hal_timer_start(uint32_t ui32TimerNumber);
uint32_t am_hal_timer_stop(uint32_t ui32TimerNumber);
// Stops the timer and sets its counter to 0.
uint32_t am_hal_timer_clear(uint32_t ui32TimerNumber);
uint32_t am_hal_timer_read(uint32_t ui32TimerNumber);
uint32_t am_hal_timer_compare0_set(uint32_t ui32TimerNumber, uint32_t ui32CompareValue);
uint32_t am_hal_timer_compare1_set(uint32_t ui32TimerNumber, uint32_t ui32CompareValue);

uint32_t am_hal_timer_interrupt_enable(uint32_t ui32InterruptMask);
uint32_t am_hal_timer_interrupt_disable(uint32_t ui32InterruptMask);
uint32_t am_hal_timer_interrupt_clear(uint32_t ui32InterruptMask);
uint32_t am_hal_timer_interrupt_status_get(bool bEnabledOnly, uint32_t* pui32IntStatus);

#ifdef __cplusplus
}
#endif
