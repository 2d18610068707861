#pragma once

// The board variant's wiring of the display service and of the sensor
// device managers. Each is built on first use, once the composition root's
// link objects exist.

#include "pw_span/span.h"
#include "vek/device/palvine/display_services.h"
#include "vek/sensors/device_mgr_base.h"

namespace vek::device::hollin::system {

// The display service: display_services.h.

// The managers the sensor manager starts on the algorithm worker (15: the
// virtual sensors' managers, then the front end's operation telemetry
// manager; stand-ins, board_wiring.cc) and the board's chips on the default
// worker (ambient light, barometer, the power monitor in the build that
// carries it, skin temperature: hollin_device_mgrs.cc), in start order.
pw::span<vek::sensors::DeviceMgrBase* const> GetAlgoWorkerDeviceMgrs();
pw::span<vek::sensors::DeviceMgrBase* const> GetDefaultWorkerDeviceMgrs();

}  // namespace vek::device::hollin::system
