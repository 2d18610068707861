/*
 * Declares the calls that configure a numbered pad and write its output level, with shared
 * constant configurations to hand to the first of them.
 */
#pragma once

// GPIO pins: configuration and output levels.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  AM_HAL_GPIO_PIN_FUNCTION_DISABLED = 0,
  AM_HAL_GPIO_PIN_FUNCTION_OUTPUT = 1,
  AM_HAL_GPIO_PIN_FUNCTION_INPUT = 2,
} am_hal_gpio_pin_function_e;

// Passed to am_hal_gpio_pinconfig by value, so a constant below can be given directly.
typedef struct {
  am_hal_gpio_pin_function_e eFunction;
} am_hal_gpio_pincfg_t;

extern const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_output;
extern const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_input;
extern const am_hal_gpio_pincfg_t am_hal_gpio_pincfg_disabled;

typedef enum {
  AM_HAL_GPIO_OUTPUT_CLEAR = 0,
  AM_HAL_GPIO_OUTPUT_SET = 1,
  // The result depends on the present level, unlike clear and set.
  AM_HAL_GPIO_OUTPUT_TOGGLE = 2,
} am_hal_gpio_write_type_e;

#define AM_HAL_GPIO_MAX_PADS 224

uint32_t am_hal_gpio_pinconfig(uint32_t ui32GpioNum, am_hal_gpio_pincfg_t sPincfg);
uint32_t am_hal_gpio_state_write(uint32_t ui32GpioNum, am_hal_gpio_write_type_e eWriteType);

#ifdef __cplusplus
}
#endif
