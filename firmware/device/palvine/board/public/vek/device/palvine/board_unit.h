#pragma once

// What the shared board code takes from the image's board unit: the first
// board's (hollin_unit.cc, in this library) unless the image links another
// board's unit (firmware/device/corvath) ahead of it.

#include <cstdint>

#include "pw_span/span.h"
#include "vek/hardware/display/dsi_display.h"

namespace vek::sensors {
class DeviceMgrBase;
}  // namespace vek::sensors

namespace vek::device::palvine::board_unit {

// The board's panel: its GetDisplay(), built on first use.
hardware::display::DsiDisplay& Display();

// The side of the board's square screen in picture elements (480 on the
// first board, 426 on the second): the framebuffer's, the GPU's and the UI
// engine's size.
uint32_t ScreenSize();

// The board's chips the sensor manager starts on its default worker, in
// start order: its GetDefaultWorkerDeviceMgrs() (the first board's in the
// system library, hollin_device_mgrs.cc).
pw::span<sensors::DeviceMgrBase* const> DefaultWorkerDeviceMgrs();

}  // namespace vek::device::palvine::board_unit
