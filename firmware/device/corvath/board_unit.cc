// The second board's unit, linked into the Corvath images ahead of the
// board library (whose first-board unit it replaces): the AMB133HA02 panel
// and the 426 x 426 screen.

#include "vek/device/palvine/board_unit.h"
#include "vek/device/corvath/display/amb133ha02_display.h"
#include "vek/device/corvath/system/display.h"

namespace vek::device::palvine::board_unit {

hardware::display::DsiDisplay& Display() { return corvath::system::GetDisplay(); }

uint32_t ScreenSize() { return corvath::display::AMB133HA02Display::kPanelSize; }

}  // namespace vek::device::palvine::board_unit
