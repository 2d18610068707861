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
// manager; stand-ins), in start order. The board's chips on the default
// worker: device_mgrs.h.
pw::span<vek::sensors::DeviceMgrBase* const> GetAlgoWorkerDeviceMgrs();

}  // namespace vek::device::hollin::system
