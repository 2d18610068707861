#pragma once

// The board's skin-temperature chips: two on "vek_i2c_12" (bottom at 0x48,
// top at 0x4A), both required, configured from "/dev/tmp11x/0". The sensor
// manager brings them up on the default worker.

#include "vek/sensors/skintemp/tmp11x/sensor.h"

namespace vek::device::palvine::skintemp {

sensors::skintemp::tmp11x::DeviceMgrImpl& GetDeviceMgr();

}  // namespace vek::device::palvine::skintemp
