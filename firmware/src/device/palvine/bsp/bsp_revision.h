#pragma once

// What the hardware revision changes in the board support: UART 0's pins
// and the MIPI supply switch. The "nff1" unit (am_bsp_revision_nff1.cc) is
// part of palvine_bsp; the "p1" and "evt1" images link palvine_bsp_p1
// (am_bsp_revision_p1.cc) ahead of it.

#include <cstdint>
#include <initializer_list>

#include "am_bsp.h"
#include "am_bsp_revision.h"

namespace vek::device::palvine::bsp {

struct PinCfg {
  uint32_t pin;
  const am_hal_gpio_pincfg_t& config;
};

inline void Apply(std::initializer_list<PinCfg> pins) {
  for (const PinCfg& p : pins) am_hal_gpio_pinconfig(p.pin, p.config);
}

inline void Disable(std::initializer_list<uint32_t> pins) {
  for (uint32_t pin : pins) am_hal_gpio_pinconfig(pin, am_hal_gpio_pincfg_disabled);
}

// Level 1 written, then the pin made an output.
inline void DriveHigh(std::initializer_list<uint32_t> pins) {
  for (uint32_t pin : pins) {
    am_hal_gpio_state_write(pin, AM_HAL_GPIO_OUTPUT_SET);
    am_hal_gpio_pinconfig(pin, am_hal_gpio_pincfg_output);
  }
}

void Uart0PinsEnable();
void Uart0PinsSleep();
void Uart0PinsDisable();
void Vdd18Switch(bool on);

}  // namespace vek::device::palvine::bsp
