#pragma once

// The board variant's wiring of the display service and of the sensor
// device managers. Each is built on first use, once the composition root's
// link objects exist.

#include "pw_span/span.h"
#include "vek/mf_services/display/v3/display_service_v3.h"
#include "vek/sensors/device_mgr_base.h"

namespace vek::device::hollin::system {

// Builds, in this order: the display-control data link on the application
// processor's transport (message service 3), the metric group
// "dov3_display_control", the framebuffer and the display service over the
// board's display.
mf_services::display::v3::DisplayServiceV3& GetDisplayServiceV3();

// The managers the sensor manager starts on the algorithm worker (15: the
// virtual sensors' managers, then the front end's operation telemetry
// manager) and on the default worker (4: ambient light, barometer, power
// monitor, skin temperature), in start order.
pw::span<vek::sensors::DeviceMgrBase* const> GetAlgoWorkerDeviceMgrs();
pw::span<vek::sensors::DeviceMgrBase* const> GetDefaultWorkerDeviceMgrs();

}  // namespace vek::device::hollin::system
