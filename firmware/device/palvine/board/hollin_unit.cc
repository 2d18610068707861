// The first board's unit: its AMB149HB02 panel and 480 x 480 screen. Its
// own archive member, so that an image linking another board's unit never
// pulls it.

#include "vek/device/hollin/system/display.h"
#include "vek/device/palvine/board_unit.h"

namespace vek::device::palvine::board_unit {

hardware::display::DsiDisplay& Display() { return hollin::system::GetDisplay(); }

uint32_t ScreenSize() { return 480; }

}  // namespace vek::device::palvine::board_unit
