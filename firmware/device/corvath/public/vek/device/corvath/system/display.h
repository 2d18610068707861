#pragma once

// The second board's display: the AMB133HA02 panel over the board's DSI
// host, built as the first board builds its panel (its brightness
// configuration, DBV scales and command values).

#include "vek/device/corvath/display/amb133ha02_display.h"

namespace vek::device::corvath::system {

// Built on first use.
display::AMB133HA02Display& GetDisplay();

}  // namespace vek::device::corvath::system
