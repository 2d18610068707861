#pragma once

// The first board's chips the sensor manager starts on its default worker,
// in start order: ambient light (TCS3701), barometer (CDPB22), the power
// monitor (PAC1934) in the build that carries it, skin temperature (TMP11x).

#include "pw_span/span.h"
#include "vek/sensors/device_mgr_base.h"

namespace vek::device::hollin::system {

pw::span<vek::sensors::DeviceMgrBase* const> GetDefaultWorkerDeviceMgrs();

}  // namespace vek::device::hollin::system
