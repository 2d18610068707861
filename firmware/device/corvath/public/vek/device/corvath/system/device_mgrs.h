#pragma once

// The second board's chips the sensor manager starts on its default
// worker, in start order: ambient light (TCS3701), skin temperature
// (TMP11x), barometer (CDPB22). No Corvath build carries the power monitor.

#include "pw_span/span.h"
#include "vek/sensors/device_mgr_base.h"

namespace vek::device::corvath::system {

pw::span<vek::sensors::DeviceMgrBase* const> GetDefaultWorkerDeviceMgrs();

}  // namespace vek::device::corvath::system
