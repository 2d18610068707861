#pragma once

// The display of this board variant: the AMB149HB02 panel over the board's
// DSI host, with the board's brightness configuration and DBV scales.

#include "vek/hardware/display/amb149hb02_display.h"

namespace vek::device::hollin::system {

// The board's brightness scales.
inline constexpr uint16_t kMaxNormalDbv = 4095;
inline constexpr uint16_t kMaxIdleDbv = 2047;

// Built on first use.
display::AMB149HB02Display& GetDisplay();

// The board's brightness scales: normal DBV 0-4095, idle DBV 0-2047.
uint16_t ConvertDbv(uint16_t dbv, bool to_idle);

}  // namespace vek::device::hollin::system
