#pragma once

// Pad configurations of the vendor HAL's GPIO block, built from what a pad
// does: the board's pad table and the drivers' tests build theirs from these.

#include <stdint.h>

#include "am_hal_gpio.h"

namespace vek::hardware::ambiq::apollo5::pad {

enum Direction { kInput, kOutput, kInputOutput };

constexpr uint32_t Word(uint32_t fn, bool input, uint32_t out, uint32_t pull, bool active_high) {
  return (fn << AM_HAL_GPIO_CFG_FNSEL_Pos) | (input ? AM_HAL_GPIO_CFG_INPEN_Msk : 0u) |
         (out << AM_HAL_GPIO_CFG_OUTCFG_Pos) | (pull << AM_HAL_GPIO_CFG_PULL_Pos) |
         (active_high ? AM_HAL_GPIO_CFG_CEPOL_Msk : 0u);
}

// A pad given to its peripheral.
constexpr am_hal_gpio_pincfg_t Peripheral(Direction direction) {
  return {
      Word(AM_HAL_PIN_FN_PERIPHERAL, direction != kOutput,
           direction != kInput ? AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL : AM_HAL_GPIO_PIN_OUTCFG_DISABLE,
           AM_HAL_GPIO_PIN_PULL_NONE, true)};
}

constexpr am_hal_gpio_pincfg_t OpenDrainPeripheral() {
  return {Word(AM_HAL_PIN_FN_PERIPHERAL, true, AM_HAL_GPIO_PIN_OUTCFG_OPENDRAIN,
               AM_HAL_GPIO_PIN_PULL_UP, true)};
}

// A push-pull output that also reads back its pad.
constexpr am_hal_gpio_pincfg_t Output(bool active_high) {
  return {Word(AM_HAL_PIN_FN_GPIO, true, AM_HAL_GPIO_PIN_OUTCFG_PUSHPULL, AM_HAL_GPIO_PIN_PULL_NONE,
               active_high)};
}

constexpr am_hal_gpio_pincfg_t OpenDrain(bool active_high) {
  return {Word(AM_HAL_PIN_FN_GPIO, true, AM_HAL_GPIO_PIN_OUTCFG_OPENDRAIN, AM_HAL_GPIO_PIN_PULL_UP,
               active_high)};
}

// An input; an active-low line has a pull-up so that it rests inactive.
constexpr am_hal_gpio_pincfg_t Input(bool active_high) {
  return {Word(AM_HAL_PIN_FN_GPIO, true, AM_HAL_GPIO_PIN_OUTCFG_DISABLE,
               active_high ? AM_HAL_GPIO_PIN_PULL_NONE : AM_HAL_GPIO_PIN_PULL_UP, active_high)};
}

}  // namespace vek::hardware::ambiq::apollo5::pad
