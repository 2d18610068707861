#pragma once

// What the hardware revision changes in the board's construction: the
// debug LED and the configuration of the first digital input on pin 97.
// The "nff1" unit is part of palvine_bsp; the "p1" and "evt1" images link
// palvine_bsp_p1 ahead of it.

#include "am_bsp.h"

namespace vek::device::palvine::bsp {

// Whether the board has the debug LED (pin 134): "nff1" only.
bool HasDebugLed();

// The first digital input on pin 97: the front end's interrupt 1 on
// "nff1", the second magnetometer's unfitted interrupt elsewhere.
const am_hal_gpio_pincfg_t& Pin97InputConfig();

}  // namespace vek::device::palvine::bsp
